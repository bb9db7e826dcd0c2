#include "compte/effacement.h"

#include "cadre/porte_commandes.h"
#include "coeur/appels_ouverts.h"
#include "coeur/controle_appel.h"
#include "coeur/historique_noms.h"
#include "coeur/operations_coeur.h"
#include "coffre/cle_locale.h"
#include "coffre/echecs_sauvegarde.h"
#include "coffre/ecriture_atomique.h"
#include "coffre/fichiers_illisibles.h"
#include "coffre/fichiers_mis_de_cote.h"
#include "commun/json_ecriture.h"
#include "compte/session.h"
#include "journal/journal.h"
#include "moteur/moteur_sip.h"
#include "natif/etat_natif.h"

#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <system_error>

namespace tarvenn::compte {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view cible_journal_effacement = "tarvenn_phone_lib::compte";

// The first failure of the wipe's removals: each is logged and the wipe goes on with its other steps, but a
// wipe that left some of the account behind is not done.
class EchecsRetrait {
  public:
    void noter(std::string_view quoi, std::expected<void, std::string> resultat) {
        if (!coffre::noter_suppression(cible_journal_effacement, quoi, resultat) && !premier_)
            premier_ = std::move(resultat.error());
    }
    // A failure already logged where it happened.
    void retenir(std::expected<void, std::string> resultat) {
        if (!resultat && !premier_) premier_ = std::move(resultat.error());
    }
    std::expected<void, std::string> resultat() const {
        if (premier_) return std::unexpected(*premier_);
        return {};
    }

  private:
    std::optional<std::string> premier_;
};

// A folder of the data folder with everything in it, set aside in one step so that a save running at the
// same time either goes with it or starts a new folder (coffre::retirer_dossier).
void retirer(EchecsRetrait& echecs, const fs::path& chemin) {
    echecs.noter(chemin.filename().string(), coffre::retirer_dossier(chemin));
}

// How long the wipe waits for the engine's answers to the hang-ups of the account's calls, all together.
constexpr std::chrono::milliseconds attente_raccrochages_effacement{3000};

// The account's calls end with it, on the wire first (each party hears the call end), then the engine stops
// for good: the modules first retire whatever runs on it and empty the accounts' views that go with it; the
// calls still open then end in the core, their lines under the account's key still in force, and none is
// left to show or to be noted open (an emptied list written now, under that key).
void arreter_moteur(coeur::Coeur& c) {
    coeur::raccrocher_appels_du_compte(c, attente_raccrochages_effacement);
    c.modules.diffuser(
        c, coeur::evenements::EffacementCompte{coeur::evenements::EffacementCompte::Etape::moteur});
    if (auto moteur = coeur::prendre_moteur(c)) moteur->arreter_moteur();
    coeur::retirer_appels_du_compte(c);
    coeur::noter_appels_ouverts(c);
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

bool effacement_interrompu(const std::filesystem::path& dossier_donnees) {
    struct stat etat {};
    return !dossier_donnees.empty() &&
           ::lstat((dossier_donnees / std::string(nom_marque_effacement)).c_str(), &etat) == 0;
}

std::optional<std::expected<void, std::string>> reprendre_effacement(coeur::Coeur& c) {
    if (!effacement_interrompu(c.dossier_donnees)) return std::nullopt;
    journal(cible_journal_effacement)->warn("effacement du compte précédent interrompu : repris");
    auto r = effacer_donnees_compte(c);
    if (!r)
        journal(cible_journal_effacement)->warn("effacement du compte précédent non terminé : {}", r.error());
    return r;
}

std::expected<void, std::string> effacer_donnees_compte(coeur::Coeur& c) {
    const auto marque = c.dossier_donnees / std::string(nom_marque_effacement);
    if (!c.dossier_donnees.empty())
        if (auto r = coffre::ecrire_fichier_atomique(marque, std::string_view()); !r) return r;
    // The lock code goes first: a wipe cut short must not leave the previous account's code to lock the next
    // start, which finishes the wipe before anything is shown.
    if (auto r = effacer_secrets_code_app(*c.coffre); !r) return r;
    std::vector<coeur::RappelEffacement> rappels = *c.effacements.verrouiller();
    for (auto& rappel : rappels)
        if (auto r = rappel(); !r) return r;
    for (const char* nom : secrets_effaces)
        if (auto r = c.coffre->effacer_secret(nom); !r) return r;
    // A new local key, before the lists are written empty: nothing sealed for the previous account opens with
    // the key the next one uses. Stored first; a failure stops the wipe as a secret's deletion does.
    auto cle = coffre::creer_cle_locale(*c.coffre);
    if (!cle) return std::unexpected(std::move(cle.error()));
    // The calls end before the key changes: what they leave is sealed for the account they belonged to, and
    // goes with its lists.
    arreter_moteur(c);
    coeur::changer_cle_locale(c, *cle);
    // The TURN password is among the secrets removed.
    coeur::noter_mot_de_passe_turn(c, false);
    EchecsRetrait echecs;
    retirer(echecs, c.dossier_donnees / "e2e");
    retirer(echecs, c.dossier_donnees / "moteur");
    // The engine's audio goes before the modules empty their records: a recording handed over after the
    // upload queue's wipe generation is raised finds no audio, one handed over before is dropped by that
    // generation when it comes to be queued.
    retirer(echecs, c.dossier_donnees / "enregistrements-en-cours");
    // The modules' files are emptied, or removed where they cannot be written (a full disk).
    coffre::SuiviSauvegardes vidages(cible_journal_effacement);
    c.modules.diffuser(c, coeur::evenements::EffacementCompte{
                              coeur::evenements::EffacementCompte::Etape::donnees, &vidages});
    retirer(echecs, c.dossier_donnees / "enregistrements");
    // The lists stay empty in memory whatever the disk says.
    const auto vide = coeur::vider_historique_local(c);
    echecs.retenir(vidages.attendre(c.ecrivain));
    // A file of the account that did not read was not written over (coffre/fichiers_illisibles.h): it goes
    // whole, which reads nothing. The emptying refused for another reason (a full disk), the emptied files go
    // whole too: an absent file reads as an empty list.
    const std::optional<coeur::EmplacementScelle>* fichiers[] = {
        &c.fichier_historique, &c.fichier_notes, &c.fichier_noms, &c.fichier_file, &c.fichier_televersements};
    // The copies set aside of those files (found damaged at an earlier start) hold the account too; they go
    // with the notices that name them.
    for (const auto* fichier : fichiers)
        if (*fichier) {
            const auto nom = (*fichier)->chemin.filename().string();
            echecs.noter(nom, coffre::retirer_si_illisible((*fichier)->chemin));
            echecs.noter(nom, coffre::retirer_copies_mises_de_cote((*fichier)->chemin));
        }
    if (!vide)
        for (const auto* fichier : {&c.fichier_historique, &c.fichier_notes, &c.fichier_noms})
            if (*fichier)
                echecs.noter((*fichier)->chemin.filename().string(),
                             coffre::supprimer_fichier(coffre::reserver_rang_ecriture((*fichier)->chemin)));
    // The calls that were open when the program last died under them.
    if (c.fichier_historique)
        echecs.noter(coeur::nom_appels_ouverts,
                     coffre::supprimer_avec_copies(coffre::reserver_rang_ecriture(
                         c.fichier_historique->chemin.parent_path() / coeur::nom_appels_ouverts)));
    // Something of the account is still there: the mark stays, and the next start (or sign-in) goes on.
    if (auto r = echecs.resultat(); !r) return r;
    if (!c.dossier_donnees.empty())
        coffre::noter_suppression(cible_journal_effacement, nom_marque_effacement,
                                  coffre::supprimer_fichier(coffre::reserver_rang_ecriture(marque)));
    return {};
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
