// The setup without windows: the states placed in their order, and the commands of every subsystem built so
// far registered on the dispatcher with the core.
#include "preparation/preparation.h"
#include "coeur/acces_coeur.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "coeur/coffre_memoire.h"
#include "coeur/historique_noms.h"
#include "coeur/hote_factice.h"
#include "coeur/placement_appel.h"
#include "coffre/coffre_trousseau.h"
#include "coffre/magasin_fichier.h"
#include "dorsaline/identification/notes_client.h"
#include "e2e/fichiers_e2e.h"
#include "fakes/processus_essai.h"
#include "lancement.h"
#include "natif/etat_natif.h"
#include "reglages/ecriture_listes.h"
#include "reglages/ecriture_reglages.h"
#include "standard/acces_standard.h"
#include "standard/fichier_annuaire.h"
#include "standard/module_standard.h"
#include "supervision/comptes.h"
#include "supervision/module_supervision.h"

namespace tarvenn::preparation {
namespace {

TEST(Preparation, EtatsEtCommandes) {
    ::setenv("TARVENN_BARESIP", "/nulle/part/baresip", 1);
    execution::Runtime runtime;
    auto etats = std::make_shared<cadre::EtatsApplication>();
    auto repartiteur = creer_repartiteur(etats, runtime);
    EntreesPreparation entrees;
    entrees.dossier = std::filesystem::path(essai::dossier_temporaire()) / "donnees";
    entrees.runtime = &runtime;
    entrees.coffre = std::make_shared<coeur::CoffreMemoire>();
    entrees.hote = std::make_shared<coeur::HoteFactice>();
    entrees.repartiteur = repartiteur;
    auto prepare = preparer_coeur(etats, std::move(entrees));
    ASSERT_TRUE(prepare) << prepare.error();
    EXPECT_EQ(etats->obtenir<coeur::Coeur>(), prepare->coeur);
    EXPECT_EQ(etats->obtenir<e2e::EtatE2e>(), prepare->e2e);
    EXPECT_TRUE(etats->obtenir<natif::EtatNatif>());
    EXPECT_EQ(prepare->coeur->chemin_moteur, "/nulle/part/baresip");
    EXPECT_FALSE(prepare->coeur->source_moteur);
    EXPECT_EQ(prepare->coeur->effacements.verrouiller()->size(), 2u);

    // Every command of the table has exactly one body: none registered twice, none missing.
    const auto inscriptions = repartiteur->verifier_inscriptions();
    EXPECT_TRUE(inscriptions) << inscriptions.error();
    EXPECT_EQ(repartiteur->commandes_sans_corps(), std::vector<std::string_view>{});
    arreter_moteurs(*prepare->coeur);
    runtime.arreter();
}

// Nothing keeps the core once the states, the dispatcher and the runtime are gone. Disabled: the background
// tasks suspended on the clock's waits are not dropped when the runtime stops, and their frames hold the
// core.
TEST(Preparation, LeCoeurEstLibereALaFin) {
    std::weak_ptr<coeur::Coeur> coeur_prepare;
    {
        ::setenv("TARVENN_BARESIP", "/nulle/part/baresip", 1);
        execution::Runtime runtime;
        auto etats = std::make_shared<cadre::EtatsApplication>();
        EntreesPreparation entrees;
        entrees.dossier = std::filesystem::path(essai::dossier_temporaire()) / "donnees";
        entrees.runtime = &runtime;
        entrees.coffre = std::make_shared<coeur::CoffreMemoire>();
        entrees.hote = std::make_shared<coeur::HoteFactice>();
        entrees.repartiteur = creer_repartiteur(etats, runtime);
        auto prepare = preparer_coeur(etats, std::move(entrees));
        ASSERT_TRUE(prepare) << prepare.error();
        coeur_prepare = prepare->coeur;
        arreter_moteurs(*prepare->coeur);
        runtime.arreter();
    }
    EXPECT_TRUE(coeur_prepare.expired());
}

std::string contenu(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// A second start on the data folder of a first one finds every file that run kept, as it left it, and
// nothing of a write that run did not finish. The vault is a file of the data folder, as in banc; the
// start-up code runs without its background tasks, which may rewrite files for reasons of their own.
TEST(Preparation, UnDeuxiemeDemarrageGardeLesFichiers) {
    ::setenv("TARVENN_BARESIP", "/nulle/part/baresip", 1);
    const auto dossier = std::filesystem::path(essai::dossier_temporaire()) / "donnees";
    const auto demarrer = [&] {
        EntreesPreparation entrees;
        entrees.dossier = dossier;
        entrees.coffre = std::make_shared<CoffreTrousseau>(
            coffre::creer_magasin_fichier(dossier / "coffre-banc.json"), std::nullopt);
        entrees.hote = std::make_shared<coeur::HoteFactice>();
        return preparer_coeur(std::make_shared<cadre::EtatsApplication>(), std::move(entrees));
    };

    auto premier = demarrer();
    ASSERT_TRUE(premier) << premier.error();
    auto& c = *premier->coeur;
    ASSERT_TRUE(c.coffre->ecrire_secret("compte-sip", R"({"utilisateur":"u","domaine":"sip.exemple.fr"})"));
    Reglages reglages = reglages_par_defaut();
    reglages.presence_note = "k-1";
    ASSERT_TRUE(ecrire_reglages(dossier / "reglages.json", reglages));
    LigneHistorique ligne;
    ligne.id = "appel-1";
    ligne.debut = "2026-12-13T10:00:00Z";
    ASSERT_TRUE(coeur::ecrire_historique_scelle(*coeur::fichier_scelle(c, c.fichier_historique), {ligne}));
    ASSERT_TRUE(coeur::fichier_scelle(c, c.fichier_noms)->ecrire(json_cache_noms({})));
    ASSERT_TRUE(coeur::fichier_scelle(c, c.fichier_file)->ecrire(json_file_evenements({})));
    ASSERT_TRUE(coeur::fichier_scelle(c, c.fichier_televersements)->ecrire(json_televersements({})));
    ASSERT_TRUE(dorsaline::ecrire_notes_locales(*coeur::fichier_scelle(c, c.fichier_notes),
                                                {{"appel-1", {}, "rappeler", "x"}}));
    ASSERT_TRUE(e2e::sceller_fichier_e2e(dossier / "e2e", *c.coffre, "{}", e2e::fichier_etat));
    ASSERT_TRUE(e2e::sceller_fichier_e2e(dossier / "e2e", *c.coffre, "[]", e2e::fichier_attente));
    for (const char* nom : {"chiffrement-standard.json", "poste-standard.json", "annuaire-standard.json",
                            "appareil.json", "standard-ca.pem", "erreurs-interface.log"})
        std::ofstream(dossier / nom) << "[]";
    std::map<std::filesystem::path, std::string> avant;
    for (const auto& f : std::filesystem::recursive_directory_iterator(dossier))
        if (f.is_regular_file()) avant[f.path()] = contenu(f.path());
    for (const char* nom : {"coffre-banc.json", "reglages.json", "historique.kzv", "noms.kzv", "file.kzv",
                            "televersements.kzv", "notes.kzv", "e2e/etat.bin", "e2e/attente.bin"})
        ASSERT_TRUE(avant.contains(dossier / nom)) << nom;
    premier->coeur.reset();
    // A save killed before its rename left its temporary file: the next start removes it.
    const auto reste = dossier / "reglages.tmp.0123456789abcdef";
    std::ofstream(reste) << "{";

    auto second = demarrer();
    ASSERT_TRUE(second) << second.error();
    for (const auto& [chemin, octets] : avant) {
        EXPECT_TRUE(std::filesystem::exists(chemin)) << chemin;
        EXPECT_EQ(contenu(chemin), octets) << chemin;
    }
    EXPECT_FALSE(std::filesystem::exists(reste));
    // The stored outside account shows whole in the snapshot from the start, not only once saved again.
    EXPECT_EQ(supervision::copie_vues_compte_sip(*second->coeur).compte,
              (coeur::VueCompteSip{true, "u@sip.exemple.fr", "sip.exemple.fr"}));
    auto e = tarvenn::coeur::etat_coeur(*second->coeur).verrouiller();
    EXPECT_EQ(e->reglages.presence_note, "k-1");
    // The call table holds the account's domain, so that a typed number to transfer to or to invite becomes
    // an address on it.
    EXPECT_EQ(e->appels.compte_sip, "sip.exemple.fr");
    EXPECT_EQ(coeur::uri_cible(e->appels, "703"), "sip:703@sip.exemple.fr");
    ASSERT_EQ(e->historique.size(), 1u);
    EXPECT_EQ(e->historique[0].id, "appel-1");
}

// The switch's directory kept by the previous run is read at start-up into the phone-API cache, for a
// station with a switch account only.
TEST(Preparation, AnnuaireDuStandardReluAuDemarrage) {
    ::setenv("TARVENN_BARESIP", "/nulle/part/baresip", 1);
    const auto dossier = std::filesystem::path(essai::dossier_temporaire()) / "donnees";
    auto coffre = std::make_shared<coeur::CoffreMemoire>();
    const auto annuaire_au_demarrage = [&] {
        EntreesPreparation entrees;
        entrees.dossier = dossier;
        entrees.coffre = coffre;
        entrees.hote = std::make_shared<coeur::HoteFactice>();
        auto prepare = preparer_coeur(std::make_shared<cadre::EtatsApplication>(), std::move(entrees));
        EXPECT_TRUE(prepare) << prepare.error();
        if (!prepare) return coeur::AnnuaireGarde{};
        return (*standard::cache_standard(*prepare->coeur).verrouiller())->annuaire_garde;
    };
    EXPECT_EQ(annuaire_au_demarrage(), coeur::AnnuaireGarde{});
    coeur::AnnuairePostes annuaire;
    annuaire.version = "12";
    const coeur::AnnuaireGarde garde{"12", "\"t-12\"", annuaire, 2};
    std::ofstream(dossier / "annuaire-standard.json") << standard::texte_annuaire_garde(garde);
    EXPECT_EQ(annuaire_au_demarrage(), coeur::AnnuaireGarde{});
    coffre->secrets["compte-standard"] =
        supervision::texte_compte_standard({"pbx.example:5070", "poste-12", "s3cret"});
    EXPECT_EQ(annuaire_au_demarrage(), garde);
}

}  // namespace
}  // namespace tarvenn::preparation
