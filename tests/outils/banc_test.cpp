// banc: one JSON line per command in, one JSON line per answer out, ending after the pending answers.
#include "fakes/banc_pilote.h"
#include "fakes/json_imbrique.h"
#include "fakes/processus_essai.h"
#include "fakes/serveur_factice.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace tarvenn::essai {
namespace {

// The answer lines, in order; event lines ({"evenement": …}) are left out.
std::vector<nlohmann::json> lignes_json(const std::string& texte) {
    std::vector<nlohmann::json> sortie;
    std::istringstream flux(texte);
    for (std::string l; std::getline(flux, l);) {
        auto ligne = nlohmann::json::parse(l);
        if (!ligne.contains("evenement")) sortie.push_back(std::move(ligne));
    }
    return sortie;
}

TEST(Banc, RepondUneLigneParCommande) {
    const std::string dossier = dossier_temporaire();
    const std::string entree = dossier + "/entree.txt";
    std::ofstream(entree) << R"({"commande": "Etat", "args": {}})"
                             "\n"
                          << "\n"
                          << "pas du json\n"
                          << R"({"commande": "etat "})"
                             "\n";
    Lancement l{{TARVENN_BANC, "--donnees", dossier + "/donnees"}};
    l.entree = entree;
    l.sortie = dossier + "/sortie.txt";
    ASSERT_EQ(executer(l), 0);
    auto lignes = lignes_json(charger_fichier(l.sortie));
    ASSERT_EQ(lignes.size(), 3u);
    EXPECT_EQ(lignes[0], (nlohmann::json{{"commande", "Etat"}, {"erreur", "Command Etat not found"}}));
    EXPECT_TRUE(lignes[1].contains("erreur"));
    EXPECT_EQ(lignes[2], (nlohmann::json{{"commande", "etat "}, {"erreur", "Command etat  not found"}}));

    struct stat s {};
    ASSERT_EQ(stat((dossier + "/donnees").c_str(), &s), 0);
    EXPECT_EQ(s.st_mode & 0777, 0700u);
}

// A line nested far too deep is refused like any unreadable line, and the next command is still answered;
// nesting just under the reader's limit is read.
TEST(Banc, LigneTropProfonde) {
    const auto imbrique = json_imbrique;
    const std::string dossier = dossier_temporaire();
    const std::string entree = dossier + "/entree.txt";
    std::ofstream(entree) << R"({"commande": "Etat", "args": {"x": )" << imbrique(50000, false) << "}}\n"
                          << R"({"commande": "Etat", "args": {"x": )" << imbrique(50000, true) << "}}\n"
                          << R"({"commande": "Etat", "args": {"x": )" << imbrique(125, true) << "}}\n"
                          << R"({"commande": "Etat", "args": {}})"
                             "\n";
    Lancement l{{TARVENN_BANC, "--donnees", dossier + "/donnees"}};
    l.entree = entree;
    l.sortie = dossier + "/sortie.txt";
    ASSERT_EQ(executer(l), 0);
    const auto lignes = lignes_json(charger_fichier(l.sortie));
    const nlohmann::json illisible{
        {"erreur", "ligne illisible : {\"commande\": \"...\", \"args\": {...}} attendu"}};
    const nlohmann::json reponse{{"commande", "Etat"}, {"erreur", "Command Etat not found"}};
    ASSERT_EQ(lignes.size(), 4u);
    EXPECT_EQ(lignes[0], illisible);
    EXPECT_EQ(lignes[1], illisible);
    EXPECT_EQ(lignes[2], reponse);
    EXPECT_EQ(lignes[3], reponse);

    const std::string config = dossier + "/config.json";
    std::ofstream(config) << imbrique(50000, true);
    Lancement c{{TARVENN_BANC, "--config", config, "--donnees", dossier + "/donnees"}};
    c.erreur = dossier + "/erreurs.txt";
    EXPECT_EQ(executer(c), 2);
    EXPECT_NE(charger_fichier(c.erreur).find("configuration illisible"), std::string::npos);
}

// Opening an address is an effect of the window's host: banc writes it as an event line and starts nothing.
TEST(Banc, OuvertureEnLigneDEvenement) {
    const std::string dossier = dossier_temporaire();
    const std::string entree = dossier + "/entree.txt";
    std::ofstream(entree) << R"({"commande": "ouvrir_externe", "args": {"url": "tel:0262123456"}})"
                             "\n";
    Lancement l{{TARVENN_BANC, "--donnees", dossier + "/donnees"}};
    l.entree = entree;
    l.sortie = dossier + "/sortie.txt";
    ASSERT_EQ(executer(l), 0);
    const auto sortie = charger_fichier(l.sortie);
    EXPECT_EQ(lignes_json(sortie),
              (std::vector<nlohmann::json>{{{"commande", "ouvrir_externe"}, {"resultat", nullptr}}}));
    EXPECT_NE(sortie.find(R"({"evenement":"ouvrir","donnees":"tel:0262123456"})"), std::string::npos)
        << sortie;
}

// The phone API on 127.0.0.1 over TLS, with an authority of its own that only the --config file names: the
// station pairs by code on the injected pairing address, then reads the directory from the API base
// derived from it, with the credentials it received.
TEST(Banc, ApiDuStandardInjecteeParLaConfiguration) {
    fakes::ServeurHttpsFactice api;
    std::mutex verrou;
    std::string demande_appairage;
    std::string autorisation_annuaire;
    api.routes().Post("/postes/appairage", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard garde(verrou);
        demande_appairage = req.body;
        res.set_content(R"({"version":1,"cabinet":"Cabinet Hoarau","serveur":"127.0.0.1:5070",)"
                        R"("identifiant":"p-12","motDePasse":"s3cret","libelle":"Accueil",)"
                        R"("transfertsSeulement":null,"chiffrement":null,"annuaire":null,"reseau":null,)"
                        R"("dorsaline":null})",
                        "application/json");
    });
    api.routes().Get("/postes/annuaire", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard garde(verrou);
        autorisation_annuaire = req.get_header_value("authorization");
        res.set_content(
            R"({"version":"7","cabinets":[{"cabinet":"c1","postes":[{"cible":"201","nom":"RDC"}]}]})",
            "application/json");
    });
    api.demarrer();

    fakes::DossierTemporaire dossier;
    const auto config = dossier.ecrire(
        "config.json",
        nlohmann::json{{"adresseAppairage", api.url("/postes/appairage")}, {"fichierCa", api.fichier_ca()}}
            .dump());
    BancPilote banc(TARVENN_BANC, dossier.chemin(), {"--config", config},
                    {"TARVENN_BARESIP=/nulle/part/baresip"});
    ASSERT_TRUE(banc.demarre());
    banc.envoyer("appairer_poste", {{"code", "qor-a73b-k9qx"}});
    const auto appairage = banc.reponse("appairer_poste");
    ASSERT_TRUE(appairage);
    ASSERT_TRUE(appairage->contains("resultat")) << appairage->dump();
    EXPECT_EQ((*appairage)["resultat"]["cabinet"], "Cabinet Hoarau");
    const auto etat = banc.etat([](const nlohmann::json& e) { return e["poste"]["versionAnnuaire"] == "7"; });
    EXPECT_TRUE(etat) << "the directory was not read";
    {
        std::lock_guard garde(verrou);
        EXPECT_EQ(demande_appairage, R"({"code":"QOR-A73B-K9QX"})");
        EXPECT_EQ(autorisation_annuaire, "Basic cC0xMjpzM2NyZXQ=");
    }
    EXPECT_EQ(banc.terminer(), 0);
}

// A member given twice is refused, not settled by whichever value the reader keeps: in a record argument
// whose rule refuses it (the screening's relation), among the command's own arguments, and in the line
// itself (its command or its arguments named twice run nothing).
TEST(Banc, MembreEnDoubleRefuse) {
    const std::string dossier = dossier_temporaire();
    const std::string entree = dossier + "/entree.txt";
    const std::string suite =
        R"("reglages": {"flouterImagesInconnus": true}, "nomAffiche": "Julie", "membreVerifieCabinet": false,)"
        R"( "imageSensible": false, "reputationFaible": false)";
    std::ofstream(entree)
        << R"({"commande": "e2e_moderer", "args": {"relation": {"jAiEcritLePremier": true, "jAiEcritLePremier": false}, "texte": "Salut", )"
        << suite << "}}\n"
        << R"({"commande": "e2e_moderer", "args": {"relation": {}, "texte": "Salut", "texte": "Bonjour", )"
        << suite << "}}\n"
        << R"({"commande": "e2e_moderer", "args": {"relation": {"jAiEcritLePremier": true}, "texte": "Salut", )"
        << suite << "}}\n"
        << R"({"commande": "e2e_moderer", "commande": "version_appli", "args": {}})"
        << "\n"
        << R"({"commande": "version_appli", "args": {}, "args": {"x": 1}})"
        << "\n";
    Lancement l{{TARVENN_BANC, "--donnees", dossier + "/donnees"}};
    l.entree = entree;
    l.sortie = dossier + "/sortie.txt";
    ASSERT_EQ(executer(l), 0);
    const auto lignes = lignes_json(charger_fichier(l.sortie));
    ASSERT_EQ(lignes.size(), 5u);
    // The answers come as the commands end, in any order.
    std::vector<std::string> erreurs;
    const nlohmann::json* resultat = nullptr;
    for (const auto& ligne : lignes) {
        if (ligne.contains("erreur"))
            erreurs.push_back(ligne.value("erreur", ""));
        else
            resultat = &ligne;
    }
    std::ranges::sort(erreurs);
    EXPECT_EQ(
        erreurs,
        (std::vector<std::string>{
            "argument `relation` refusé : membre en double (invalid args `relation` for command "
            "`e2e_moderer`: duplicate field `jAiEcritLePremier`)",
            "argument `texte` refusé : membre en double (invalid args `texte` for command `e2e_moderer`: "
            "duplicate field `texte`)",
            "ligne illisible : duplicate field `args`", "ligne illisible : duplicate field `commande`"}));
    ASSERT_NE(resultat, nullptr);
    EXPECT_EQ((*resultat)["resultat"]["connu"], true) << *resultat;
}

TEST(Banc, ArgumentsManquants) {
    EXPECT_EQ(executer(Lancement({TARVENN_BANC})), 2);
    EXPECT_EQ(executer(Lancement({TARVENN_BANC, "--config", "/nulle/part.json", "--donnees", "/tmp"})), 2);
    // A key that is not one of the configuration's is refused rather than ignored.
    fakes::DossierTemporaire dossier;
    const auto config = dossier.ecrire("config.json", R"({"fichierCA": "/tmp/ca.pem"})");
    EXPECT_EQ(executer(Lancement({TARVENN_BANC, "--config", config, "--donnees", dossier.chemin() / "d"})),
              2);
}

}  // namespace
}  // namespace tarvenn::essai
