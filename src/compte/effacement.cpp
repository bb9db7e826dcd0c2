#include "compte/effacement.h"

#include "cadre/porte_commandes.h"
#include "coffre/echecs_sauvegarde.h"
#include "coffre/ecriture_atomique.h"
#include "commun/json_ecriture.h"
#include "dorsaline/module_dorsaline.h"
#include "moteur/moteur_sip.h"
#include "natif/etat_natif.h"
#include "postes/module_postes.h"
#include "reglages/ecriture_listes.h"
#include "standard/module_standard.h"

#include <system_error>

namespace tarvenn::compte {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view cible_journal_effacement = "tarvenn_phone_lib::compte";

// A folder of the data folder with everything in it, set aside in one step so that a save running at the
// same time either goes with it or starts a new folder (coffre::retirer_dossier); a failure is logged and
// the wipe goes on.
void retirer(const fs::path& chemin) {
    coffre::noter_suppression(cible_journal_effacement, chemin.filename().string(),
                              coffre::retirer_dossier(chemin));
}

// Step 4: the engine stops for good and every account view of the core ends empty. Hands back the rank of
// the station file's removal, taken with its view.
coffre::RangEcriture arreter_comptes(coeur::Coeur& c, EtatCompte& compte) {
    if (compte.pieces.relever_generation_moteur) compte.pieces.relever_generation_moteur(c);
    std::shared_ptr<moteur::MoteurSip> moteur;
    std::optional<coffre::RangEcriture> retrait_fiche;
    {
        auto e = c.etat.verrouiller();
        moteur = std::move(e->moteur);
        e->moteur.reset();
        e->inscription = {};
        e->compte_sip = {};
        e->confort = {};
    }
    {
        auto vue = standard::vue_standard(c).verrouiller();
        *vue = {};
        // After any save of the station record decided under its view.
        retrait_fiche = coffre::reserver_rang_ecriture(c.dossier_donnees / "poste-standard.json");
    }
    if (moteur) moteur->arreter_moteur();
    return std::move(*retrait_fiche);
}

// The upload queue in memory and in its file, and the recording folders. The engine's audio goes first: a
// recording handed over after the generation is raised finds no audio, one handed over before is dropped by
// that generation when it comes to be queued.
void oublier_enregistrements(coeur::Coeur& c) {
    retirer(c.dossier_donnees / "enregistrements-en-cours");
    {
        coffre::EcrivainDiffere::Depart sauvegarde;  // let go after the lock below
        auto lien = dorsaline::lien_dorsaline(c).verrouiller();
        lien->televersements.clear();
        ++lien->generation_effacement;
        sauvegarde =
            coeur::preparer_scelle(c, c.fichier_televersements, [] { return json_televersements({}); });
    }
    retirer(c.dossier_donnees / "enregistrements");
}

}  // namespace

void ajouter_rappel_effacement(coeur::Coeur& c, coeur::RappelEffacement rappel) {
    c.effacements.verrouiller()->push_back(std::move(rappel));
}

coeur::RappelEffacement rappel_effacer_cle_appareil(std::weak_ptr<cadre::EtatsApplication> etats) {
    return [etats = std::move(etats)]() -> std::expected<void, std::string> {
        auto e = etats.lock();
        if (!e) return std::unexpected(std::string(natif::texte_services_indisponibles));
        auto services = natif::services_natifs(*e);
        if (!services) return std::unexpected(std::move(services.error()));
        return (*services)->effacer_cle_appareil();
    };
}

std::expected<void, std::string> effacer_donnees_compte(coeur::Coeur& c, EtatCompte& compte) {
    std::vector<coeur::RappelEffacement> rappels = *c.effacements.verrouiller();
    for (auto& rappel : rappels)
        if (auto r = rappel(); !r) return r;
    for (const char* nom : secrets_effaces)
        if (auto r = c.coffre->effacer_secret(nom); !r) return r;
    // The TURN password is among the secrets removed.
    c.etat.verrouiller()->turn_mot_de_passe_present = false;
    retirer(c.dossier_donnees / "e2e");
    const auto retrait_fiche = arreter_comptes(c, compte);
    dorsaline::cle_identification(c).verrouiller()->reset();
    retirer(c.dossier_donnees / "moteur");
    // After any save of the station record decided before; a failure leaves the file as before (ignored).
    coffre::noter_suppression(cible_journal_effacement, retrait_fiche.chemin().filename().string(),
                              coffre::supprimer_fichier(retrait_fiche));
    oublier_enregistrements(c);
    oublier_annuaire_standard(c, compte.pieces);
    if (auto r = oublier_appairage_dorsaline(c); !r) return r;
    vider_historique_local(c);
    return {};
}

void oublier_annuaire_standard(coeur::Coeur& c, const PiecesEffacement& pieces) {
    std::optional<coffre::RangEcriture> retrait;
    {
        // The directory is saved under this lock: the removal comes after every save decided before.
        auto cache = standard::cache_standard(c).verrouiller();
        retrait = coffre::reserver_rang_ecriture(c.dossier_donnees / "annuaire-standard.json");
    }
    {
        auto derive = postes::annuaire_derive(c).verrouiller();
        (*derive)->poste = {};
        (*derive)->destinataires_standard.clear();
        (*derive)->membres.clear();
    }
    postes::occupant_poste(c).verrouiller()->reset();
    coffre::noter_suppression(cible_journal_effacement, retrait->chemin().filename().string(),
                              coffre::supprimer_fichier(*retrait));
    if (pieces.oublier_jeton_occupant) pieces.oublier_jeton_occupant(c);
    coffre::noter_suppression(cible_journal_effacement, "occupant-poste",
                              c.coffre->effacer_secret("occupant-poste"));
}

std::expected<void, std::string> oublier_appairage_dorsaline(coeur::Coeur& c,
                                                             coffre::EcrivainDiffere::Fin fin) {
    if (auto r = c.coffre->effacer_secret("dorsaline-poste"); !r) return r;
    dorsaline::relais_dorsaline(c).verrouiller()->reset();
    coffre::EcrivainDiffere::Depart sauvegarde;  // let go once the link's lock is released
    coeur::modifier_et_publier(c, dorsaline::lien_dorsaline(c), [&](dorsaline::LienDorsaline& lien) {
        lien.statut = {};
        lien.file_evenements.elements.clear();
        sauvegarde = dorsaline::ecrire_file_evenements(c, lien, std::move(fin));
    });
    return {};
}

void vider_historique_local(coeur::Coeur& c) {
    {
        auto e = c.etat.verrouiller();
        e->historique.clear();
        ++e->revision_historique;
        coeur::ecrire_scelle(c, c.fichier_historique,
                             [] { return json_historique(std::vector<LigneHistorique>{}); });
    }
    // Through the notes' owner, which writes the file under the lock that every note write takes.
    c.services->vider_notes_locales(c);
    coeur::modifier_et_publier(c, c.cache_noms, [&](CacheNoms& noms) {
        noms = {};
        coeur::ecrire_scelle(c, c.fichier_noms, [] { return json_cache_noms({}); });
    });
}

std::expected<void, std::string> ecrire_notes_locales(const FichierScelle& cible,
                                                      const std::vector<NoteLocale>& notes) {
    commun::Json liste = commun::Json::array();
    for (const auto& n : notes) {
        commun::Json j = commun::Json::object();
        j["idAppel"] = n.id_appel;
        j["numero"] = commun::texte_ou_nul(n.numero);
        j["texte"] = n.texte;
        j["creeLe"] = n.cree_le;
        liste.push_back(std::move(j));
    }
    std::string texte;
    try {
        texte = liste.dump();
    } catch (const std::exception&) {
        return std::unexpected(std::string("note illisible"));
    }
    return cible.ecrire(texte);
}

}  // namespace tarvenn::compte
