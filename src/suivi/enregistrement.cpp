// Finalisation of a call recording: read, resample, interleave, encode, seal, queue, mark the history line.
#include "suivi/enregistrement.h"

#include <openssl/evp.h>

#include <algorithm>
#include <ctime>
#include <optional>
#include <system_error>

#include "coeur/historique_noms.h"
#include "coffre/echecs_sauvegarde.h"
#include "coffre/ecriture_atomique.h"
#include "coffre/fichiers_locaux.h"
#include "commun/hex.h"
#include "journal/journal.h"
#include "reglages/ecriture_listes.h"
#include "suivi/audio_appel.h"
#include "suivi/encodage_flac.h"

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

// The FLAC's bytes on their way to the sealed file: its size is capped, and the first write failure is kept
// to tell it from the encoder's own failures.
class SortieFlacScellee final : public SortieFlac {
  public:
    SortieFlacScellee(EcritureScellee& ecriture, std::uint64_t taille_max)
        : ecriture_(ecriture), taille_max_(taille_max) {}

    bool ajouter(std::span<const std::uint8_t> octets) override {
        if (octets.size() > taille_max_ - ecriture_.taille()) {
            depassement_ = true;
            return false;
        }
        auto r = ecriture_.ajouter(octets);
        if (!r) echec_ = std::move(r.error());
        return r.has_value();
    }
    bool reecrire(std::uint64_t position, std::span<const std::uint8_t> octets) override {
        return ecriture_.reecrire_debut(position, octets);
    }
    // The cause of an encoder failure.
    std::string cause(std::string texte_encodeur) const {
        if (depassement_) return "FLAC au-delà de " + std::to_string(taille_max_) + " octets";
        if (!echec_.empty()) return "non écrit : " + echec_;
        return texte_encodeur;
    }

  private:
    EcritureScellee& ecriture_;
    std::uint64_t taille_max_;
    bool depassement_ = false;
    std::string echec_;
};

struct LibererCondensat {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

void retirer_fichiers(const fs::path& dossier, const std::vector<FichierEnregistrement>& fichiers) {
    for (const auto& f : fichiers) {
        if (!coffre::chemin_dans_dossier(dossier, f.chemin)) continue;
        std::error_code ec;
        fs::remove(f.chemin, ec);
    }
}

// Sets the recording state of the history line `id`, saves the history, wakes the uploads and publishes.
// The firm's consent kept for the seal is dropped: the upload entry carries it now, or there is none.
void conclure(coeur::Coeur& c, const std::string& id, EtatEnregistrement etat) {
    {
        coffre::EcrivainDiffere::Depart sauvegarde;  // let go after the lock below
        auto e = c.etat.verrouiller();
        e->accords_enregistrement.erase(id);
        auto it = std::find_if(e->historique.begin(), e->historique.end(),
                               [&](const LigneHistorique& l) { return l.id == id; });
        if (it != e->historique.end()) {
            it->enregistrement = etat;
            ++e->revision_historique;
            sauvegarde = coeur::ecrire_historique_differe(c, *e);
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
    auto envoi = LectureFlux::ouvrir(envoyes);
    auto reception = LectureFlux::ouvrir(recus);
    if (!envoi || !reception) {
        journal_suivi()->info("enregistrement {} : {}", charge.id_appel,
                              !envoi ? envoi.error() : reception.error());
        return {EtatEnregistrement::erreur, false};
    }
    if (envoi->frequence() == 0 && reception->frequence() == 0) return {EtatEnregistrement::aucun, false};
    if (!c.fichier_televersements || !identifiant_sur(charge.id_appel))
        return {EtatEnregistrement::erreur, false};
    // The atomic write makes the missing folders, private (0700).
    const auto chemin = chemin_enregistrement_scelle(c.dossier_donnees, charge.id_appel);
    auto flac = sceller_flac_appel(std::move(*envoi), std::move(*reception),
                                   FichierScelle{chemin, c.fichier_televersements->cle}, taille_flac_max);
    if (!flac) {
        journal_suivi()->info("enregistrement {} : {}", charge.id_appel, flac.error());
        return {EtatEnregistrement::erreur, false};
    }

    const auto maintenant = c.maintenant();
    Televersement entree;
    entree.id_appel = charge.id_appel;
    entree.fichier = chemin.string();
    entree.nom_fichier = nom_fichier_enregistrement(maintenant);
    entree.taille = flac->taille;
    entree.empreinte = flac->empreinte;
    entree.cree_le = secondes_plancher(maintenant);
    std::optional<coffre::RangEcriture> retrait;
    {
        auto e = c.etat.verrouiller();
        if (e->generation_effacement != charge.generation_effacement) {
            // The account was wiped since the call ended: its recording goes too.
            retrait = coffre::reserver_rang_ecriture(chemin);
        } else {
            auto accord = e->accords_enregistrement.find(charge.id_appel);
            entree.accepte = accord != e->accords_enregistrement.end() && accord->second;
            e->televersements.push_back(entree);
            ecrire_televersements_differe(c, e->televersements);
        }
    }
    if (retrait) {
        coffre::noter_suppression(cible_journal_enregistrement, retrait->chemin().filename().string(),
                                  coffre::supprimer_fichier(*retrait));
        return {EtatEnregistrement::aucun, true};
    }
    return {entree.accepte ? EtatEnregistrement::en_attente : EtatEnregistrement::local, true};
}

}  // namespace

std::expected<FlacScelle, std::string> sceller_flac_appel(LectureFlux envoi, LectureFlux reception,
                                                          const FichierScelle& cible,
                                                          std::uint64_t taille_max) {
    const auto frequence = std::max(envoi.frequence(), reception.frequence());
    if (frequence == 0) return std::unexpected(std::string("aucun son à encoder"));
    envoi.convertir_vers(frequence);
    reception.convertir_vers(frequence);
    auto ecriture = EcritureScellee::commencer(cible, taille_entete_flac);
    if (!ecriture) return std::unexpected("non écrit : " + ecriture.error());
    SortieFlacScellee sortie(*ecriture, taille_max);
    auto encodeur = EncodeurFlac::ouvrir(frequence, sortie);
    if (!encodeur) return std::unexpected(sortie.cause(encodeur.error()));

    std::vector<std::int16_t> gauche, droite;
    gauche.reserve(taille_bloc_flac);
    droite.reserve(taille_bloc_flac);
    for (;;) {
        gauche.clear();
        droite.clear();
        reception.lire(gauche, taille_bloc_flac);
        envoi.lire(droite, taille_bloc_flac);
        const auto n = std::max(gauche.size(), droite.size());
        if (n == 0) break;
        // Past the end of the shorter stream, silence.
        gauche.resize(n, 0);
        droite.resize(n, 0);
        if (auto r = encodeur->ajouter(gauche, droite); !r) return std::unexpected(sortie.cause(r.error()));
    }
    if (auto r = encodeur->terminer(); !r) return std::unexpected(sortie.cause(r.error()));

    std::unique_ptr<EVP_MD_CTX, LibererCondensat> condensat(EVP_MD_CTX_new());
    if (!condensat || EVP_DigestInit_ex(condensat.get(), EVP_sha256(), nullptr) != 1)
        return std::unexpected(std::string("empreinte SHA-256 indisponible"));
    const auto taille = ecriture->taille();
    auto r = ecriture->terminer([&](std::span<const std::uint8_t> clair) {
        EVP_DigestUpdate(condensat.get(), clair.data(), clair.size());
    });
    if (!r) return std::unexpected("non écrit : " + r.error());
    std::vector<std::uint8_t> empreinte(EVP_MAX_MD_SIZE);
    unsigned int longueur = 0;
    if (EVP_DigestFinal_ex(condensat.get(), empreinte.data(), &longueur) != 1)
        return std::unexpected(std::string("empreinte SHA-256 indisponible"));
    empreinte.resize(longueur);
    return FlacScelle{taille, commun::encoder_hex(empreinte)};
}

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

void ecrire_televersements_differe(coeur::Coeur& c, const std::vector<Televersement>& entrees) {
    coeur::ecrire_scelle(c, c.fichier_televersements,
                         [copie = entrees] { return json_televersements(copie); });
}

void finaliser_enregistrement(coeur::Coeur& c, const coeur::effets::FinaliserEnregistrement& charge) {
    if (!charge.consentement) {
        c.etat.verrouiller()->accords_enregistrement.erase(charge.id_appel);
        retirer_fichiers(c.dossier_enregistrements, charge.fichiers);
        return;
    }
    const auto [etat, wav_a_retirer] = encoder_et_ranger(c, charge);
    if (wav_a_retirer) retirer_fichiers(c.dossier_enregistrements, charge.fichiers);
    conclure(c, charge.id_appel, etat);
}

}  // namespace tarvenn::suivi
