// Finalisation of a call recording: read, resample, interleave, encode, seal, queue, mark the history line.
#include "suivi/enregistrement.h"

#include <algorithm>
#include <ctime>
#include <optional>
#include <system_error>

#include "coeur/historique_noms.h"
#include "coeur/operations_coeur.h"
#include "coffre/echecs_sauvegarde.h"
#include "coffre/ecriture_atomique.h"
#include "coffre/fichiers_locaux.h"
#include "journal/journal.h"
#include "reglages/ecriture_listes.h"
#include "suivi/audio_appel.h"

namespace tarvenn::suivi {
namespace {

namespace fs = std::filesystem;
using coeur::FichierEnregistrement;

constexpr std::string_view cible_journal_enregistrement = "tarvenn_phone_lib::suivi";

auto journal_suivi() {
    return journal(cible_journal_enregistrement);
}

std::int64_t secondes_plancher(std::int64_t ms) {
    return ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
}

// Call ids are our own UUIDs; anything else never becomes a file name.
bool identifiant_sur(std::string_view id) {
    return !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](char x) {
        return (x >= '0' && x <= '9') || (x >= 'a' && x <= 'z') || x == '-';
    });
}

void retirer_fichiers(const fs::path& dossier, const std::vector<FichierEnregistrement>& fichiers) {
    for (const auto& f : fichiers) {
        if (!coffre::chemin_dans_dossier(dossier, f.chemin)) continue;
        std::error_code ec;
        fs::remove(f.chemin, ec);
    }
}

// Hands the finished recording to the practice link, with its sealed file's upload if there is one: the
// link drops the firm's consent it kept for the call and queues the upload. Its answer: whether the upload
// was queued (never when there is none) and accepted.
coeur::evenements::RangementEnregistrement rendre_enregistrement(coeur::Coeur& c, const std::string& id_appel,
                                                                 std::optional<Televersement> televersement,
                                                                 uint64_t generation_effacement) {
    coeur::evenements::RangementEnregistrement reponse;
    c.modules.diffuser(c, coeur::evenements::EnregistrementTermine{id_appel, std::move(televersement),
                                                                   generation_effacement, &reponse});
    return reponse;
}

// Sets the recording state of the history line `id`, saves the history, wakes the uploads and publishes.
void conclure(coeur::Coeur& c, const std::string& id, EtatEnregistrement etat) {
    coeur::marquer_enregistrement_historique(c, id, etat);
    c.reveil_televersements.reveiller();
    coeur::publier_etat(c);
}

struct Resultat {
    EtatEnregistrement etat;
    bool wav_a_retirer;
    // The sealed file's upload, its consent not set; none when nothing was sealed.
    std::optional<Televersement> televersement;
};

Resultat encoder_et_sceller(coeur::Coeur& c, const coeur::effets::FinaliserEnregistrement& charge) {
    std::vector<std::string> envoyes, recus;
    for (const auto& f : charge.fichiers) {
        if (!coffre::chemin_dans_dossier(c.dossier_enregistrements, f.chemin)) continue;
        (f.voie == 0 ? envoyes : recus).push_back(f.chemin);
    }
    auto envoi = LectureFlux::ouvrir(envoyes);
    auto reception = LectureFlux::ouvrir(recus);
    if (!envoi || !reception) {
        journal_suivi()->info("enregistrement {} : {}", charge.id_appel,
                              !envoi ? envoi.error() : reception.error());
        return {EtatEnregistrement::erreur, false, std::nullopt};
    }
    if (envoi->frequence() == 0 && reception->frequence() == 0)
        return {EtatEnregistrement::aucun, false, std::nullopt};
    if (!c.fichier_televersements || !identifiant_sur(charge.id_appel))
        return {EtatEnregistrement::erreur, false, std::nullopt};
    // The atomic write makes the missing folders, private (0700).
    const auto chemin = chemin_enregistrement_scelle(c.dossier_donnees, charge.id_appel);
    auto flac = sceller_flac_appel(
        std::move(*envoi), std::move(*reception),
        FichierScelle{chemin, coeur::fichier_scelle(c, c.fichier_televersements)->cle}, taille_flac_max);
    if (!flac) {
        journal_suivi()->info("enregistrement {} : {}", charge.id_appel, flac.error());
        return {EtatEnregistrement::erreur, false, std::nullopt};
    }

    const auto maintenant = c.maintenant();
    Televersement entree;
    entree.id_appel = charge.id_appel;
    entree.fichier = chemin.string();
    entree.nom_fichier = nom_fichier_enregistrement(maintenant);
    entree.taille = flac->taille;
    entree.empreinte = flac->empreinte;
    entree.cree_le = secondes_plancher(maintenant);
    return {EtatEnregistrement::local, true, std::move(entree)};
}

// Encodes and seals the recording, then hands it to the practice link, sealed or not: the history line's
// state follows its answer.
Resultat encoder_et_ranger(coeur::Coeur& c, const coeur::effets::FinaliserEnregistrement& charge) {
    auto resultat = encoder_et_sceller(c, charge);
    const auto reponse =
        rendre_enregistrement(c, charge.id_appel, resultat.televersement, charge.generation_effacement);
    if (!resultat.televersement) return resultat;
    if (!reponse.range) {
        // The account was wiped since the call ended: its recording goes too.
        const auto retrait = coffre::reserver_rang_ecriture(resultat.televersement->fichier);
        coffre::noter_suppression(cible_journal_enregistrement, retrait.chemin().filename().string(),
                                  coffre::supprimer_fichier(retrait));
        resultat.etat = EtatEnregistrement::aucun;
    } else {
        resultat.etat = reponse.accepte ? EtatEnregistrement::en_attente : EtatEnregistrement::local;
    }
    return resultat;
}

}  // namespace

std::string nom_fichier_enregistrement(std::int64_t instant_ms) {
    const auto t = static_cast<std::time_t>(secondes_plancher(instant_ms));
    std::tm tm{};
    gmtime_r(&t, &tm);
    char tampon[32];
    const auto n = std::strftime(tampon, sizeof tampon, "%Y%m%d-%H%M%S", &tm);
    return std::string(tampon, n) + ".flac";
}

void vider_enregistrements_en_cours(const fs::path& dossier) {
    std::error_code ec;
    for (const auto& entree : fs::directory_iterator(dossier, ec)) {
        std::error_code e2;
        if (entree.is_regular_file(e2) && !entree.is_symlink(e2)) fs::remove(entree.path(), e2);
    }
}

fs::path chemin_enregistrement_scelle(const fs::path& dossier_donnees, const std::string& id_appel) {
    return dossier_donnees / "enregistrements" / (id_appel + ".flac.kzv");
}

std::expected<void, std::string> ecrire_televersements(const fs::path& chemin, const CleScellement& cle,
                                                       const std::vector<Televersement>& entrees) {
    return FichierScelle{chemin, cle}.ecrire(json_televersements(entrees));
}

void finaliser_enregistrement(coeur::Coeur& c, const coeur::effets::FinaliserEnregistrement& charge) {
    if (!charge.consentement) {
        rendre_enregistrement(c, charge.id_appel, std::nullopt, charge.generation_effacement);
        retirer_fichiers(c.dossier_enregistrements, charge.fichiers);
        return;
    }
    const auto resultat = encoder_et_ranger(c, charge);
    if (resultat.wav_a_retirer) retirer_fichiers(c.dossier_enregistrements, charge.fichiers);
    conclure(c, charge.id_appel, resultat.etat);
}

}  // namespace tarvenn::suivi
