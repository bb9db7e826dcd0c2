// Addresses handed to the system opener: telephone links, the listed sites, the paired firm's pages and the
// update folder, each checked on its bytes and on its parsed host; and the fixed permission answers.
#include "bureau/adresses_permises.h"
#include "bureau/commandes_liens.h"
#include "coeur/coeur.h"
#include "dorsaline/acces_dorsaline.h"
#include "dorsaline/module_dorsaline.h"
#include "maj/porte_greffons.h"
#include "ouvreur_enregistreur.h"
#include "preparation/commandes_appli.h"
#include "preparation/liste_modules.h"

#include <gtest/gtest.h>

namespace tarvenn {
namespace {

struct Cas {
    std::string adresse;
    bool permise;
};

TEST(LiensExternes, TelephoneEtSitesListes) {
    const std::vector<Cas> cas = {
        {"tel:123", true},  // 7 bytes
        {"tel:+33612345678#*", true},
        {"tel:" + std::string(20, '1'), true},  // 24 bytes
        {"tel:12", false},                      // 6 bytes
        {"tel:" + std::string(21, '1'), false},
        {"tel:06-12", false},
        {"tel:06 12 34", false},
        {"TEL:0612345678", false},  // not "tel:", and not https
        {"https://tarvenn.example", true},
        {"https://a.b.tarvenn.example/x", true},
        {"https://tarvenn.example:8443/p?q=1", true},
        {"https://TARVENN.example/", true},
        {"https://tile.openstreetmap.org/1/2/3.png", true},
        {"http://tarvenn.example/", false},
        {"https://moi@tarvenn.example/", false},
        {"https://moi:secret@tarvenn.example/", false},
        {"https://xtarvenn.example/", false},  // a longer name, no separating dot
        {"https://tarvenn.example.evil.example/", false},
        {"https://tarvenn.example\n/", false},
        {"javascript:alert(1)", false},
        {"", false},
    };
    for (const auto& c : cas)
        EXPECT_EQ(lien_externe_permis(c.adresse).has_value(), c.permise) << c.adresse;
    EXPECT_EQ(lien_externe_permis("tel:12"), std::unexpected(std::string("Adresse refusée.")));
    EXPECT_EQ(domaines_autorises().size(), 6u);
}

TEST(LiensExternes, PagesDuCabinetAppaire) {
    const std::string a = "https://cabinet.dorsaline.example";
    const std::vector<Cas> cas = {
        {a, true},
        {a + "/", true},
        {a + "/dossiers/12?onglet=notes", true},
        {a + "x.example", false},  // a longer host name
        {a + ".evil.example/", false},
        {a.substr(0, a.size() - 1), false},
        {a + "@evil.example/", false},
        {"http://cabinet.dorsaline.example/", false},
        {"https://dorsaline.example/", false},
    };
    for (const auto& c : cas)
        EXPECT_EQ(adresse_cabinet_permise(a, c.adresse).has_value(), c.permise) << c.adresse;
    EXPECT_EQ(adresse_cabinet_permise(a, "https://autre.example"),
              std::unexpected(std::string("Adresse refusée : elle n'appartient pas au cabinet appairé.")));
}

TEST(LiensExternes, DossierDesMisesAJourEtPageDeTelechargement) {
    const std::string dossier = "https://tarvenn.example/maj/";
    const std::string page = "https://tarvenn.example/application";
    const std::vector<Cas> cas = {
        {dossier, true},
        {dossier + "tarvenn-phone-0.2.13.tar.gz", true},
        {page, true},
        {page + "/", false},
        {page + "?v=2", false},
        {"http://tarvenn.example/maj/", false},
        {"HTTPS://tarvenn.example/maj/x", false},
        {"https://www.tarvenn.example/maj/", false},
        {"https://autre.example/maj/", false},
        {"https://tarvenn.example/ma", false},
    };
    for (const auto& c : cas)
        EXPECT_EQ(adresse_maj_permise(dossier, page, c.adresse, true).has_value(), c.permise) << c.adresse;
    // Installing takes only the update folder, never the download page.
    EXPECT_FALSE(adresse_maj_permise(dossier, page, page, false));
}

struct CommandesLiens : testing::Test {
    execution::Runtime runtime;
    std::shared_ptr<cadre::EtatsApplication> etats = std::make_shared<cadre::EtatsApplication>();
    commandes::Repartiteur repartiteur{etats, runtime};
    std::shared_ptr<OuvreurEnregistreur> ouvreur = std::make_shared<OuvreurEnregistreur>();

    CommandesLiens() {
        enregistrer_commandes_appli(repartiteur);
        etats->placer<Ouvreur>(ouvreur);
    }
    ~CommandesLiens() override { runtime.arreter(); }
    std::string executer(const std::string& commande, commun::Json corps = commun::Json::object()) {
        return texte(executer_commande(repartiteur, commande, std::move(corps)));
    }
};

TEST_F(CommandesLiens, OuvrirExterneNOuvreQueLesAdressesPermises) {
    EXPECT_EQ(executer("ouvrir_externe", {{"url", "https://aide.tarvenn.example/a?b=c"}}), "null");
    EXPECT_EQ(executer("ouvrir_externe", {{"url", "tel:+3312"}}), "null");
    EXPECT_EQ(executer("ouvrir_externe", {{"url", "https://xtarvenn.example/"}}), "erreur: Adresse refusée.");
    EXPECT_EQ(ouvreur->ouvertes,
              (std::vector<std::string>{"https://aide.tarvenn.example/a?b=c", "tel:+3312"}));
    ouvreur->resultat_ouverture = std::unexpected(std::string("pas de navigateur"));
    EXPECT_EQ(executer("ouvrir_externe", {{"url", "https://tarvenn.example/"}}),
              "erreur: L'adresse ne s'ouvre pas.");
}

TEST_F(CommandesLiens, OuvrirMajEtInstallerMaj) {
    const std::string dossier = "https://maj.tarvenn.example/maj/";
    EXPECT_EQ(executer("ouvrir_maj", {{"url", dossier + "notes.html"}}), "null");
    EXPECT_EQ(executer("ouvrir_maj", {{"url", "https://tarvenn.example/application"}}), "null");
    EXPECT_EQ(executer("ouvrir_maj", {{"url", "https://tarvenn.example/application/"}}),
              "erreur: Adresse refusée : elle n'est pas sur le dossier des mises à jour.");
    EXPECT_EQ(ouvreur->ouvertes.size(), 2u);
    EXPECT_EQ(executer("installer_maj", {{"url", dossier + "a.tar.gz"}}),
              "erreur: La mise à jour dans l'application n'existe que sur Android.");
    EXPECT_EQ(executer("installer_maj", {{"url", "http://maj.tarvenn.example/maj/a.tar.gz"}}),
              "erreur: Adresse refusée : elle n'est pas sur le dossier des mises à jour.");
    EXPECT_EQ(executer("etat_maj"), "erreur: La mise à jour dans l'application n'existe que sur Android.");
    EXPECT_EQ(executer("version_appli"), "\"0.2.12\"");
    EXPECT_EQ(ouvreur->ouvertes.size(), 2u);
}

TEST_F(CommandesLiens, OuvrirUrlSeulementSurLeCabinetAppaire) {
    auto coeur = coeur::Coeur::creer(coeur::ParametresCoeur{});
    preparation::attacher_modules(*coeur);
    etats->placer(coeur);
    repartiteur.gerer_etat('c', [] { return true; });
    EXPECT_EQ(executer("ouvrir_url", {{"url", "https://cabinet.dorsaline.example/"}}),
              "erreur: Poste non appairé à Dorsaline.");
    dorsaline::lien_dorsaline(*coeur).verrouiller()->statut.domaine = "https://cabinet.dorsaline.example";
    EXPECT_EQ(executer("ouvrir_url", {{"url", "https://cabinet.dorsaline.example"}}), "null");
    EXPECT_EQ(executer("ouvrir_url", {{"url", "https://cabinet.dorsaline.example/dossiers/7"}}), "null");
    EXPECT_EQ(executer("ouvrir_url", {{"url", "https://cabinet.dorsaline.examplex/"}}),
              "erreur: Adresse refusée : elle n'appartient pas au cabinet appairé.");
    EXPECT_EQ(ouvreur->ouvertes, (std::vector<std::string>{"https://cabinet.dorsaline.example/",
                                                           "https://cabinet.dorsaline.example/dossiers/7"}));
}

TEST_F(CommandesLiens, AutorisationsEtCommandesDuTelephone) {
    for (const commun::Json& demander : {commun::Json(true), commun::Json(false), commun::Json()}) {
        EXPECT_EQ(executer("autoriser_micro", {{"demander", demander}}), "\"accordee\"");
        EXPECT_EQ(executer("autoriser_visio", {{"demander", demander}}), "\"accordee\"");
    }
    EXPECT_EQ(executer("autoriser_micro"), "\"accordee\"");
    EXPECT_EQ(executer("demander_autorisation", {{"genre", "camera"}}), "\"accordee\"");
    for (const char* nom : {"autorisations_telephone", "sms_ecouter", "sms_arreter"})
        EXPECT_EQ(executer(nom), "null");
    EXPECT_EQ(executer("haut_parleur_mobile", {{"actif", true}}), "erreur: sans objet sur cette plateforme");

    EXPECT_EQ(executer("ouvrir_autorisation", {{"quoi", "photos"}}), "null");
    EXPECT_EQ(executer("ouvrir_autorisation", {{"quoi", "Micro"}}), "erreur: réglage inconnu");
    EXPECT_TRUE(ouvreur->lances.empty());
    EXPECT_EQ(executer("ouvrir_autorisation", {{"quoi", "micro"}}), "null");
    ASSERT_EQ(ouvreur->lances.size(), 1u);
    EXPECT_EQ(ouvreur->lances[0], (std::vector<std::string>{"gnome-control-center", "sound"}));
    ouvreur->resultat_lancement = std::unexpected(std::string("Permission non accordée"));
    EXPECT_EQ(executer("ouvrir_autorisation", {{"quoi", "micro"}}), "erreur: Permission non accordée");
    EXPECT_TRUE(ouvreur->ouvertes.empty());
}

TEST_F(CommandesLiens, LaPorteDesGreffonsLaissePasserLeResteEtRefuseCeQuiNEstPasPermis) {
    auto suite = std::make_shared<commandes::Repartiteur>(etats, runtime);
    enregistrer_commandes_appli(*suite);
    PorteGreffons porte(etats, runtime, suite);
    auto appeler = [&](const std::string& fenetre, const std::string& commande) {
        std::optional<cadre::ReponseCommande> r;
        const bool connue = porte.traiter({fenetre, commande, commun::Json::object()},
                                          [&r](cadre::ReponseCommande reponse) { r = std::move(reponse); });
        return connue && r ? texte(*r) : std::string("inconnue");
    };
    EXPECT_EQ(appeler("main", "version_appli"), "\"0.2.12\"");
    EXPECT_EQ(appeler("main", "plugin:process|exit"), "erreur: opération refusée : plugin:process|exit");
    EXPECT_EQ(appeler("visio", "plugin:process|restart"),
              "erreur: opération refusée : plugin:process|restart");
    EXPECT_EQ(appeler("main", "plugin:opener|open_url"),
              "erreur: opération refusée : plugin:opener|open_url");
}

}  // namespace
}  // namespace tarvenn
