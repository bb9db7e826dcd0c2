// Finalisation of a call recording: read, resample, interleave, encode, seal, queue, mark the history line.
#include "suivi/enregistrement.h"

#include <openssl/evp.h>

#include <algorithm>
#include <ctime>
#include <system_error>

#include "coeur/historique_noms.h"
#include "coffre/ecriture_atomique.h"
#include "coffre/fichiers_locaux.h"
#include "commun/hex.h"
#include "journal.h"
#include "reglages/ecriture_listes.h"
#include "suivi/audio_appel.h"
#include "suivi/encodage_flac.h"

namespace tarvenn::suivi {
namespace {

namespace fs = std::filesystem;
using coeur::FichierEnregistrement;

auto journal_suivi() {
    return journal("tarvenn_phone_lib::suivi");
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

std::string empreinte_sha256(const std::vector<std::uint8_t>& octets) {
    std::vector<std::uint8_t> condensat(EVP_MAX_MD_SIZE);
    unsigned int taille = 0;
    EVP_Digest(octets.data(), octets.size(), condensat.data(), &taille, EVP_sha256(), nullptr);
    condensat.resize(taille);
    return commun::encoder_hex(condensat);
}

void retirer_fichiers(const fs::path& dossier, const std::vector<FichierEnregistrement>& fichiers) {
    for (const auto& f : fichiers) {
        if (!coffre::chemin_dans_dossier(dossier, f.chemin)) continue;
        std::error_code ec;
        fs::remove(f.chemin, ec);
    }
}

// Sets the recording state of the history line `id`, saves the history, wakes the uploads and publishes.
void conclure(coeur::Coeur& c, const std::string& id, EtatEnregistrement etat) {
    {
        auto e = c.etat.verrouiller();
        auto it = std::find_if(e->historique.begin(), e->historique.end(),
                               [&](const LigneHistorique& l) { return l.id == id; });
        if (it != e->historique.end()) {
            it->enregistrement = etat;
            ++e->revision_historique;
            coeur::sauver_historique(c, e->historique, [](std::expected<void, std::string> r) {
                if (!r) journal_suivi()->info("historique non écrit : {}", r.error());
            });
        }
    }
    c.reveil_televersements.reveiller();
    coeur::publier_etat(c);
}

struct Resultat {
    EtatEnregistrement etat;
    bool wav_a_retirer;
};

Resultat encoder_et_ranger(coeur::Coeur& c, const coeur::effets::FinaliserEnregistrement& charge) {
    std::vector<std::string> envoyes, recus;
    for (const auto& f : charge.fichiers) {
        if (!coffre::chemin_dans_dossier(c.dossier_enregistrements, f.chemin)) continue;
        (f.voie == 0 ? envoyes : recus).push_back(f.chemin);
    }
    auto envoi = lire_wav(envoyes);
    auto reception = lire_wav(recus);
    if (!envoi || !reception) {
        journal_suivi()->info("enregistrement {} : {}", charge.id_appel,
                              !envoi ? envoi.error() : reception.error());
        return {EtatEnregistrement::erreur, false};
    }
    if (!*envoi && !*reception) return {EtatEnregistrement::aucun, false};
    std::uint32_t frequence = 0;
    if (*envoi) frequence = (*envoi)->frequence;
    if (*reception) frequence = std::max(frequence, (*reception)->frequence);
    std::vector<std::int16_t> gauche, droite;
    if (*reception) gauche = reechantillonner((*reception)->echantillons, (*reception)->frequence, frequence);
    if (*envoi) droite = reechantillonner((*envoi)->echantillons, (*envoi)->frequence, frequence);

    auto flac = encoder_flac_stereo(gauche, droite, frequence);
    if (!flac) {
        journal_suivi()->info("enregistrement {} : {}", charge.id_appel, flac.error());
        return {EtatEnregistrement::erreur, false};
    }
    if (flac->size() > taille_flac_max) {
        journal_suivi()->info("enregistrement {} : FLAC de {} octets, au-delà de 60 Mio", charge.id_appel,
                              flac->size());
        return {EtatEnregistrement::erreur, false};
    }
    if (!c.fichier_televersements || !identifiant_sur(charge.id_appel))
        return {EtatEnregistrement::erreur, false};
    const auto& cle = c.fichier_televersements->cle;
    // The atomic write makes the missing folders, private (0700).
    const auto chemin = chemin_enregistrement_scelle(c.dossier_donnees, charge.id_appel);
    if (auto r = coffre::ecrire_fichier_atomique(chemin, sceller_fichier(cle, *flac)); !r) {
        journal_suivi()->info("enregistrement {} non écrit : {}", charge.id_appel, r.error());
        return {EtatEnregistrement::erreur, false};
    }

    const auto maintenant = c.maintenant();
    Televersement entree;
    entree.id_appel = charge.id_appel;
    entree.fichier = chemin.string();
    entree.nom_fichier = nom_fichier_enregistrement(maintenant);
    entree.taille = flac->size();
    entree.empreinte = empreinte_sha256(*flac);
    entree.cree_le = secondes_plancher(maintenant);
    {
        auto e = c.etat.verrouiller();
        auto accord = e->accords_enregistrement.find(charge.id_appel);
        entree.accepte = accord != e->accords_enregistrement.end() && accord->second;
        e->televersements.push_back(entree);
        sauver_televersements(c, e->televersements);
    }
    return {entree.accepte ? EtatEnregistrement::en_attente : EtatEnregistrement::local, true};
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

std::expected<void, std::string> enregistrer_televersements(const fs::path& chemin, const CleScellement& cle,
                                                            const std::vector<Televersement>& entrees) {
    return FichierScelle{chemin, cle}.ecrire(formuler_televersements(entrees));
}

void sauver_televersements(coeur::Coeur& c, const std::vector<Televersement>& entrees) {
    coeur::ecrire_scelle(c, c.fichier_televersements,
                         [copie = entrees] { return formuler_televersements(copie); });
}

void finaliser_enregistrement(coeur::Coeur& c, const coeur::effets::FinaliserEnregistrement& charge) {
    if (!charge.consentement) {
        retirer_fichiers(c.dossier_enregistrements, charge.fichiers);
        return;
    }
    const auto [etat, wav_a_retirer] = encoder_et_ranger(c, charge);
    if (wav_a_retirer) retirer_fichiers(c.dossier_enregistrements, charge.fichiers);
    conclure(c, charge.id_appel, etat);
}

}  // namespace tarvenn::suivi
