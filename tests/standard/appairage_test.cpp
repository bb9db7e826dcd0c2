// Pairing against the fake pairing service: code forms, the answer read strictly, the configuration applied
// in order (block, account, station file, directory, relay), failures that change nothing, relay fallback.
#include <fstream>

#include "essai_standard.h"
#include "services_standard_factices.h"
#include "standard/acces_standard.h"
#include "standard/appairage.h"
#include "standard/module_standard.h"
#include "supervision/acces_supervision.h"
#include "supervision/module_supervision.h"

namespace tarvenn::standard {
namespace {

TEST(CodeAppairage, FormesNormales) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cas = {
        {" qor-a73b-k9qx ", "QOR-A73B-K9QX"},
        {"QORA73BK9QX", "QOR-A73B-K9QX"},
        {"qor a73b k9qx", "QOR-A73B-K9QX"},
        {"k7qm 3xhd", "K7QM3XHD"},
        {"K7QM-3XHD", "K7QM3XHD"},
        {"K7QM\u00A03XHD", "K7QM3XHD"},
        {"ilo0-abcd", "1100ABCD"},
        {"QOI-A73B-K9QX", "QOI-A73B-K9QX"},
        {"QOR-A73B-K9QU", std::nullopt},
        {"Q_R-A73B-K9QX", std::nullopt},
        {"K7QM3XHDA", std::nullopt},
        {"K7QM3XHDAB", std::nullopt},
        {"K7QM3XHé", std::nullopt},
        {std::string(60, ' ') + "K7QM3XHD", std::nullopt},
    };
    for (const auto& [texte, attendu] : cas)
        EXPECT_EQ(normaliser_code_appairage(texte), attendu) << texte;
    EXPECT_EQ(code_appairage_court("k7qm 3xhd"), "K7QM3XHD");
    EXPECT_FALSE(code_appairage_court("QOR-A73B-K9QX"));
}

TEST(CodeAppairage, NomNettoye) {
    EXPECT_FALSE(nettoyer_nom_appairage(std::string("  \t \x01 ")));
    EXPECT_FALSE(nettoyer_nom_appairage(std::string()));
    EXPECT_EQ(nettoyer_nom_appairage(std::string("  Poste\t  accueil\n2 ")), "Poste accueil 2");
    EXPECT_EQ(nettoyer_nom_appairage(std::string(70, 'n')), std::string(60, 'n'));
}

constexpr const char* reponse_complete = R"({
  "version": 1, "cabinet": "Cabinet Hoarau", "serveur": "sip:pbx.example:5070", "identifiant": "p-12",
  "motDePasse": "s3cret", "libelle": "Accueil", "nomTransfert": "Accueil RDC", "agences": ["Nord"],
  "cabinets": ["c1"], "transfertsSeulement": null, "mobile": true, "inconnu": 5,
  "lignes": [{"etablissement": "e1", "active": true, "agence": "Nord"}],
  "chiffrement": null,
  "annuaire": {"version": "7", "chiffrement": {"version": 1, "serveur": "pbx.example:5070"},
               "cabinets": [{"cabinet": "c1", "postes": [{"cible": "201"}]}]},
  "reseau": {"stun": " stun:relais.example:3478 "}
})";

class AppairageTest : public EssaiStandard {
  protected:
    AppairageTest() { client->services = faux; }
    std::expected<commun::Json, std::string> appairer(const std::string& code,
                                                      std::optional<std::string> nom = std::nullopt) {
        return executer(appairer_poste(client, code, std::move(nom)));
    }
    std::shared_ptr<ServicesStandardFactices> faux = std::make_shared<ServicesStandardFactices>();
};

TEST_F(AppairageTest, ConfigurationAppliqueeDansLOrdre) {
    api.ajouter("POST /postes/appairage", {200, reponse_complete});
    auto r = appairer(" qor-a73b-k9qx ", "  Poste  accueil ");
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(
        r->dump(),
        R"({"cabinet":"Cabinet Hoarau","libelle":"Accueil","agences":["Nord"],"standard":true,)"
        R"("dorsaline":null,"lignes":[{"etablissement":"e1","agence":"Nord","cabinet":"","active":true}]})");
    auto demande = api.recues("/postes/appairage").at(0);
    EXPECT_EQ(demande.corps, R"({"code":"QOR-A73B-K9QX","nom":"Poste accueil"})");
    EXPECT_EQ(demande.entete("content-type"), "application/json");
    EXPECT_FALSE(demande.a_entete("authorization"));
    // The block of the directory, for the normalised server, never with a restart (before the account is
    // saved, then again when the directory is stored).
    ASSERT_EQ(faux->adoptions.size(), 2u);
    for (const auto& a : faux->adoptions) {
        EXPECT_EQ(a.bloc["version"], 1);
        EXPECT_EQ(a.serveur, "pbx.example:5070");
        EXPECT_FALSE(a.redemarrage_permis);
    }
    EXPECT_EQ(coffre->secrets.at("compte-standard"),
              R"({"serveur":"pbx.example:5070","utilisateur":"p-12","motDePasse":"s3cret"})");
    coeur->ecrivain.vider();
    std::ifstream fichier(dossier.chemin() / "poste-standard.json");
    std::string texte((std::istreambuf_iterator<char>(fichier)), {});
    EXPECT_NE(texte.find("\"nomTransfert\": \"Accueil RDC\""), std::string::npos);
    EXPECT_NE(texte.find("\"transfertsSeulement\": null"), std::string::npos);
    const auto vue = supervision::copie_vue_standard(*coeur);
    ASSERT_TRUE(vue.fiche.has_value());
    EXPECT_EQ(vue.fiche->libelle, "Accueil");
    EXPECT_TRUE(vue.fiche->mobile);
    const auto garde = (*standard::cache_standard(*coeur).verrouiller())->annuaire_garde;
    ASSERT_TRUE(garde.annuaire.has_value());
    EXPECT_EQ(garde.version, "7");
    EXPECT_FALSE(garde.etag.has_value());
    EXPECT_EQ(garde.schema, 2u);
    EXPECT_EQ(garde.annuaire->stun, "stun:relais.example:3478");
    EXPECT_TRUE(std::filesystem::exists(dossier.chemin() / "annuaire-standard.json"));
    EXPECT_TRUE(api.recues("/postes/annuaire").empty());
}

// A switch that names the firm and the station with megabytes: the names are cut at a character's end before
// the card, its file and the answer take them.
TEST_F(AppairageTest, NomsDeLaFicheBornes) {
    auto reponse = nlohmann::json::parse(reponse_complete);
    std::string long_nom;
    for (int i = 0; i < 1'000'000; ++i)
        long_nom += "é";
    reponse["cabinet"] = long_nom;
    reponse["libelle"] = long_nom;
    reponse["nomTransfert"] = long_nom;
    api.ajouter("POST /postes/appairage", {200, reponse.dump()});
    auto r = appairer("QOR-A73B-K9QX");
    ASSERT_TRUE(r.has_value()) << r.error();
    const auto borne = long_nom.substr(0, 120 * std::string_view("é").size());
    EXPECT_EQ((*r)["cabinet"], borne);
    EXPECT_EQ((*r)["libelle"], borne);
    const auto vue = supervision::copie_vue_standard(*coeur);
    ASSERT_TRUE(vue.fiche.has_value());
    EXPECT_EQ(vue.fiche->cabinet, borne);
    EXPECT_EQ(vue.fiche->libelle, borne);
    coeur->ecrivain.vider();
    EXPECT_LT(std::filesystem::file_size(dossier.chemin() / "poste-standard.json"), 4096u);
}

TEST_F(AppairageTest, EchecsSansRienChanger) {
    struct Cas {
        ReponseScriptee reponse;
        std::string message;
    };
    const std::vector<Cas> cas = {
        {{400, "{}"}, "Code invalide ou expiré. Demandez un nouveau code au cabinet."},
        {{404, R"({"erreur":"code"})"}, "Code invalide ou expiré. Demandez un nouveau code au cabinet."},
        {{404, "<html></html>", "text/html"}, texte_service_introuvable},
        {{429, "{}"}, "Trop d'essais depuis ce réseau. Réessayez dans un quart d'heure."},
        {{500, "{}"}, "Le service d'appairage ne répond pas. Réessayez dans un instant."},
        {{302, "", "text/plain", {{"Location", "https://127.0.0.1:1/"}}},
         "Le service d'appairage ne répond pas. Réessayez dans un instant."},
        {{200, "n'importe quoi"}, "Réponse du service illisible."},
        {{200, R"({"version":1,"serveur":"pbx.example","identifiant":"p"})"},
         "Réponse du service illisible."},
        {{200, R"({"version":1,"serveur":"a","serveur":"b","identifiant":"p","motDePasse":"m"})"},
         "Réponse du service illisible."},
        {{200, R"({"version":1,"serveur":"pbx.example","identifiant":"p","motDePasse":"m","mobile":"oui"})"},
         "Réponse du service illisible."},
        {{200,
          R"({"version":1,"serveur":"pbx.example","identifiant":"p","motDePasse":"m","dorsaline":{"code":"x"}})"},
         "Réponse du service illisible."},
        {{200, R"({"version":2,"serveur":"pbx.example","identifiant":"p","motDePasse":"m"})"},
         "Cette version de l'application est trop ancienne : mettez-la à jour."},
    };
    for (const auto& c : cas) {
        api.ajouter("POST /postes/appairage", c.reponse);
        auto r = appairer("QOR-A73B-K9QX");
        ASSERT_FALSE(r.has_value()) << c.message;
        EXPECT_EQ(r.error(), c.message);
    }
    EXPECT_EQ(appairer("pas un code").error(), texte_code_illisible);
    EXPECT_EQ(api.recues().size(), cas.size());
    EXPECT_TRUE(coffre->secrets.empty());
    EXPECT_TRUE(faux->relais.empty());
    coeur->ecrivain.vider();
    EXPECT_FALSE(std::filesystem::exists(dossier.chemin() / "poste-standard.json"));
    EXPECT_FALSE(supervision::vue_standard(*coeur).verrouiller()->fiche.has_value());
}

TEST_F(AppairageTest, CodeCourtEssayeAupresDuRelais) {
    faux->cabinet_relais = "Cabinet D";
    api.ajouter("POST /postes/appairage", {404, "<html></html>", "text/html"});
    auto r = appairer("k7qm-3xhd");
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->dump(), R"({"cabinet":"Cabinet D","libelle":"","agences":[],"standard":false,)"
                         R"("dorsaline":{"appaire":true,"cabinet":"Cabinet D","erreur":null},"lignes":[]})");
    ASSERT_EQ(faux->relais.size(), 1u);
    EXPECT_EQ(faux->relais[0], client->configuration.origine_dorsaline + " K7QM3XHD");
    EXPECT_TRUE(coffre->secrets.empty());

    faux->refus_relais = "Trop d'essais : patientez une minute.";
    api.ajouter("POST /postes/appairage", {400, "{}"});
    EXPECT_EQ(appairer("K7QM3XHD").error(), "Code invalide ou expiré. Demandez un nouveau code au cabinet.");
    EXPECT_EQ(faux->relais.size(), 2u);
}

TEST_F(AppairageTest, SansAnnuaireRelectureEtRelaisIllisible) {
    api.toujours("GET /postes/annuaire", {200, R"({"version":"9"})"});
    api.ajouter(
        "POST /postes/appairage",
        {200,
         R"({"version":1,"serveur":"pbx.example","identifiant":"p","motDePasse":"m",)"
         R"("reseau":{"stun":"stun:x.example"},"dorsaline":{"code":"K7QM3XHD","domaine":"http://cab.example"}})"});
    auto r = appairer("QOR-A73B-K9QX");
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ((*r)["standard"], true);
    EXPECT_EQ(
        (*r)["dorsaline"].dump(),
        R"({"appaire":false,"cabinet":null,"erreur":"Le code Dorsaline reçu est illisible : appairez Dorsaline dans Réglages › Dorsaline."})");
    EXPECT_TRUE(faux->relais.empty());
    ASSERT_TRUE(hote->attendre([&](auto&) {
        return (*standard::cache_standard(*coeur).verrouiller())->annuaire_garde.version == "9";
    }));
    EXPECT_FALSE(
        (*standard::cache_standard(*coeur).verrouiller())->annuaire_garde.annuaire->stun.has_value());
    EXPECT_EQ(api.recues("/postes/annuaire").size(), 1u);
}

}  // namespace
}  // namespace tarvenn::standard
