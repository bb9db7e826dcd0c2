/*
 * Pairing with the relay is checked first as plain functions (code clean-up, request body, answer
 * and stored record), then through the "appairer" and "desappairer" commands sent to a dispatcher
 * and a fake relay. Answers are scripted before the command that needs them, since a successful
 * pairing goes on to read "/etat". Results are then compared in the relay's journal, the vault
 * entry "dorsaline-poste", the shared pairing slot and the link's status. A failed pairing must
 * leave the vault entry and the slot as they were.
 */
#include "dorsaline/appairage_relais.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

#include "dorsaline/acces_dorsaline.h"
#include "dorsaline/appairage_stocke.h"
#include "dorsaline/coeur_relais.h"
#include "dorsaline/etat_poste.h"
#include "dorsaline/module_dorsaline.h"

namespace tarvenn::dorsaline {
namespace {

using commun::Json;

TEST(AppairageRelais, CodesNormalises) {
    // Hyphens, spaces and dots are dropped and letters raised to capitals, after which exactly
    // eight characters must remain: " K7.QM 3X-HD " gives K7QM3XHD, while K7QM-3XHD9 leaves nine
    // and is refused.
    const std::pair<std::string, std::optional<std::string>> cas[] = {
        {"K7QM-3XHD", "K7QM3XHD"},    {"k7qm-3xhd", "K7QM3XHD"},
        {"k7qm 3xhd", "K7QM3XHD"},    {" K7.QM 3X-HD ", "K7QM3XHD"},
        {"K7QM-3XHD9", std::nullopt}, {"K7QM-3XHé", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [texte, attendu] : cas)
        EXPECT_EQ(normaliser_code_relais(texte), attendu) << texte;
}

TEST(AppairageRelais, CorpsEtNomDeLAppareil) {
    // The body is compared as whole text, so key order and the version string count too: a change
    // to either fails here.
    EXPECT_EQ(
        corps_appairage("K7QM3XHD", "Poste"),
        R"({"appareil":{"logiciel":"Tarvenn Phone","nom":"Poste","systeme":"linux","version":"0.2.12"},)"
        R"("code":"K7QM3XHD"})");
    ::unsetenv("COMPUTERNAME");
    // Removing the variable first keeps a value inherited from the machine out of this check of
    // the fallback name.
    EXPECT_EQ(nom_appareil(), "Poste");
    ::setenv("COMPUTERNAME", "Accueil-2", 1);
    EXPECT_EQ(nom_appareil(), "Accueil-2");
    ::setenv("COMPUTERNAME", "\xff\xfe", 1);
    // The bytes 0xff and 0xfe occur in no valid UTF-8 text, so the name falls back to "Poste"
    // instead of carrying them into the JSON body.
    EXPECT_EQ(nom_appareil(), "Poste");
    ::unsetenv("COMPUTERNAME");
}

TEST(AppairageRelais, LectureDeLaReponse) {
    // The three names sit one level down, under "nom" for the firm and the adviser but "libelle"
    // for the station; the unknown key "autre" is ignored.
    auto a = lire_reponse_appairage(
        R"({"identifiant":"p1","cle":"k","cabinet":{"nom":"Martin"},"poste":{"libelle":"Accueil"},)"
        R"("collaborateur":{"nom":"Claire"},"autre":1})");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->identifiant, "p1");
    EXPECT_EQ(a->cle, "k");
    EXPECT_EQ(a->cabinet, "Martin");
    EXPECT_EQ(a->poste, "Accueil");
    EXPECT_EQ(a->collaborateur, "Claire");
    // Display names are optional: a firm given as bare text, or a station without "libelle", reads
    // as absent and does not fail the pairing.
    auto b =
        lire_reponse_appairage(R"({"identifiant":"p1","cle":"k","cabinet":"Martin","poste":{"nom":"x"}})");
    ASSERT_TRUE(b);
    EXPECT_FALSE(b->cabinet);
    EXPECT_FALSE(b->poste);
    // The identifier and the key are both required, as text: a missing, null or numeric one makes
    // the whole answer unreadable.
    for (const char* illisible : {R"({"identifiant":"p1"})", R"({"identifiant":"p1","cle":null})",
                                  R"({"identifiant":1,"cle":"k"})", "[]", "pas du json"})
        EXPECT_FALSE(lire_reponse_appairage(illisible)) << illisible;
}

TEST(AppairageRelais, EnregistrementStocke) {
    coeur::Appairage a{"https://c.example", "p1", "k", "Martin", std::nullopt, "Claire"};
    const auto texte = json_appairage(a);
    // The stored record is flat, unlike the relay's answer: "cabinet" is the name itself, and an
    // absent station is written as null, which must read back as absent.
    EXPECT_EQ(
        texte,
        R"({"origine":"https://c.example","identifiant":"p1","cle":"k","cabinet":"Martin","poste":null,)"
        R"("collaborateur":"Claire"})");
    auto relu = lire_appairage_stocke(texte);
    ASSERT_TRUE(relu);
    EXPECT_EQ(relu->cabinet, "Martin");
    EXPECT_FALSE(relu->poste);
    EXPECT_FALSE(lire_appairage_stocke(R"({"origine":"o","identifiant":"p"})"));
}

// Commands go through the dispatcher as the window would send them, with the relay client of
// CoeurRelais talking to the fake relay.
class AppairageEnLigne : public ::testing::Test {
  protected:
    AppairageEnLigne() {
        // A station has no key before it is paired, so this one route has to be accepted without a
        // signature.
        t.relais.accepter_sans_signature("/appairage");
        repartiteur.gerer_etat('c', [] { return true; });
        enregistrer_commandes_dorsaline(repartiteur, t.c, t.client);
    }

    // Turns the callback answer into a blocking call. The callback holds the promise by reference,
    // so the wait on the future must end before this function returns; a command that never
    // answers would hang the test.
    cadre::ReponseCommande appeler(const std::string& nom, Json corps) {
        std::promise<cadre::ReponseCommande> promesse;
        auto avenir = promesse.get_future();
        EXPECT_TRUE(repartiteur.traiter({"main", nom, std::move(corps)},
                                        [&](cadre::ReponseCommande r) { promesse.set_value(std::move(r)); }));
        return avenir.get();
    }
    // The extra path is deliberate: pairing must keep only the origin, as the checks on the stored
    // record and on the status show.
    std::string adresse() { return t.relais.origine() + "/x"; }
    // The adviser is given as bare text, not as an object with "nom", so pairings made from this
    // answer have none. Arguments are joined in without escaping and must hold no quotes or
    // backslashes.
    static std::string reponse(const std::string& identifiant, const std::string& cle) {
        return R"({"identifiant":")" + identifiant + R"(","cle":")" + cle +
               R"(","cabinet":{"nom":"Cabinet Martin"},"poste":{"libelle":"Accueil"},"collaborateur":"Claire"})";
    }

    // Must stay declared before the dispatcher, which is built on its runtime and has to be
    // destroyed before it.
    CoeurRelais t;
    commandes::Repartiteur repartiteur{std::make_shared<cadre::EtatsApplication>(), t.runtime};
};

TEST_F(AppairageEnLigne, AppaireEtLitLEtat) {
    t.relais.scripter("POST /appairage", {{200, reponse("poste-1", "cle-essai-0123456789"), {}}});
    t.relais.scripter("GET /etat", {{200, R"({"actif":true,"enregistrement":{"accepte":true}})", {}}});
    auto r = appeler("appairer", {{"domaine", adresse()}, {"code", "k7qm 3xhd"}});
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_TRUE(r->is_null());

    // Both requests are already in the journal when the command answers: the state is read before
    // the pairing is reported done.
    const auto j = t.relais.journal();
    ASSERT_EQ(j.size(), 2u);
    EXPECT_EQ(j[0].cible, "/api/webhooks/telephonie/poste/v1/appairage");
    // The device name is computed here rather than written out, as it depends on the environment
    // of the machine running the test.
    EXPECT_EQ(j[0].corps, corps_appairage("K7QM3XHD", nom_appareil()));
    EXPECT_EQ(j[0].en_tete("content-type"), "application/json");
    EXPECT_FALSE(j[0].a_en_tete("x-telephonie-signature"));
    // The state request is signed with the key the pairing answer has just delivered.
    EXPECT_TRUE(j[1].signature_valide);
    EXPECT_EQ(j[1].cible, "/api/webhooks/telephonie/poste/v1/etat");

    EXPECT_EQ(t.coffre->secrets.at("dorsaline-poste"),
              R"({"origine":")" + t.relais.origine() +
                  R"(","identifiant":"poste-1","cle":"cle-essai-0123456789","cabinet":"Cabinet Martin",)"
                  R"("poste":"Accueil","collaborateur":null})");
    auto relais = *relais_dorsaline(*t.c).verrouiller();
    ASSERT_TRUE(relais);
    EXPECT_EQ(relais->origine, t.relais.origine());
    const auto d = statut_dorsaline(*t.c);
    EXPECT_TRUE(d.appaire);
    EXPECT_TRUE(d.en_ligne);
    EXPECT_TRUE(d.actif);
    EXPECT_TRUE(d.enregistrement_accepte);
    EXPECT_EQ(d.domaine, t.relais.origine());
    EXPECT_EQ(d.cabinet, "Cabinet Martin");
    EXPECT_EQ(d.poste, "Accueil");
    EXPECT_FALSE(d.collaborateur);
}

// A relay that names its firm, station and adviser with megabytes: the names are cut at a character's end
// where the answer is read, before the vault, the snapshot and every later start take them.
TEST_F(AppairageEnLigne, NomsDeLAppairageBornes) {
    auto fois = [](std::string_view motif, std::size_t n) {
        std::string t;
        for (std::size_t i = 0; i < n; ++i)
            t += motif;
        return t;
    };
    // In UTF-8 "é" and "ç" take two bytes, so the firm and the station weigh 3 MB each and the
    // adviser 1 MB.
    const Json corps = {{"identifiant", "poste-1"},
                        {"cle", "cle-essai-0123456789"},
                        {"cabinet", {{"nom", fois("é", 1'500'000)}}},
                        {"poste", {{"libelle", fois("p", 3'000'000)}}},
                        {"collaborateur", {{"nom", fois("ç", 500'000)}}}};
    t.relais.scripter("POST /appairage", {{200, corps.dump(), {}}});
    t.relais.scripter("GET /etat", {{200, R"({"actif":true})", {}}});
    auto r = appeler("appairer", {{"domaine", adresse()}, {"code", "K7QM3XHD"}});
    ASSERT_TRUE(r.has_value()) << r.error();

    const auto d = statut_dorsaline(*t.c);
    EXPECT_EQ(d.cabinet, fois("é", 120));
    EXPECT_EQ(d.poste, fois("p", 120));
    EXPECT_EQ(d.collaborateur, fois("ç", 80));
    // The vault must hold the same cut names as the status, or a restart would show different
    // ones.
    const auto relu = lire_appairage_stocke(t.coffre->secrets.at("dorsaline-poste"));
    ASSERT_TRUE(relu);
    EXPECT_EQ(relu->cabinet, d.cabinet);
    EXPECT_EQ(relu->poste, d.poste);
    EXPECT_EQ(relu->collaborateur, d.collaborateur);
    // The cut names take 240 + 120 + 160 = 520 bytes, which leaves ample room for the origin, the
    // key and the field names.
    EXPECT_LT(t.coffre->secrets.at("dorsaline-poste").size(), 1'000u);
}

TEST_F(AppairageEnLigne, EchecsSansRienChanger) {
    struct Cas {
        std::string adresse;
        std::string code;
        // Empty when no request may reach the fake relay; the count of requests below relies on
        // it.
        std::optional<ReponseScriptee> reponse;
        std::string message;
    };
    const std::string a = adresse();
    // The first three are refused before anything is sent. Plain HTTP is refused for a remote
    // host, yet the loopback address of the last case gets as far as the connection. For error
    // statuses, 404 and 429 have fixed texts, 410 passes on the relay's own message, and a 500
    // whose body is not JSON falls back to a general one.
    const Cas cas[] = {
        {"http://cabinet.example.fr", "K7QM3XHD", std::nullopt, "L'adresse du cabinet doit être en HTTPS."},
        {a, "K7QM3XH", std::nullopt, "Le code d'appairage a 8 caractères (ex. K7QM-3XHD)."},
        {a, "K7QM3XHé", std::nullopt, "Le code d'appairage a 8 caractères (ex. K7QM-3XHD)."},
        {a, "K7QM3XHD", ReponseScriptee{404, R"({"error":"inconnu"})", {}}, texte_code_inconnu},
        {a, "K7QM3XHD", ReponseScriptee{429, "", {}}, "Trop d'essais : patientez une minute."},
        {a, "K7QM3XHD", ReponseScriptee{410, R"({"error":"Code révoqué."})", {}}, "Code révoqué."},
        {a, "K7QM3XHD", ReponseScriptee{500, "<html>", {}}, "refus de Dorsaline"},
        {a, "K7QM3XHD", ReponseScriptee{200, R"({"identifiant":"p2"})", {}}, "réponse d'appairage illisible"},
        {"http://127.0.0.1:1", "K7QM3XHD", std::nullopt, "Dorsaline injoignable (connexion impossible)"},
    };
    // A first pairing that each failure must leave in force.
    t.relais.scripter("POST /appairage", {{200, reponse("poste-1", "cle-essai-0123456789"), {}}});
    ASSERT_TRUE(appeler("appairer", {{"domaine", a}, {"code", "K7QM3XHD"}}).has_value());
    const auto secret = t.coffre->secrets.at("dorsaline-poste");
    const auto relais = *relais_dorsaline(*t.c).verrouiller();
    for (const auto& c : cas) {
        const auto avant = t.relais.nombre();
        if (c.reponse) t.relais.scripter("POST /appairage", {*c.reponse});
        auto r = appeler("appairer", {{"domaine", c.adresse}, {"code", c.code}});
        ASSERT_FALSE(r.has_value()) << c.message;
        EXPECT_EQ(r.error(), c.message);
        // Exactly one request for a scripted case: a failed pairing must not go on to read
        // "/etat".
        EXPECT_EQ(t.relais.nombre(), avant + (c.reponse ? 1u : 0u)) << c.message;
        EXPECT_EQ(t.coffre->secrets.at("dorsaline-poste"), secret);
        // Shared pointers compare by address, so the slot must still hold the very same object,
        // not an equal copy.
        EXPECT_EQ(*relais_dorsaline(*t.c).verrouiller(), relais);
    }
    // The first pairing still signs its requests.
    t.executer(relire_etat_poste(t.c, t.client));
    EXPECT_TRUE(t.relais.journal().back().signature_valide);
}

TEST_F(AppairageEnLigne, NouvelAppairageGardeLaFilePuisDesappairage) {
    t.relais.scripter("POST /appairage", {{200, reponse("poste-1", "cle-essai-0123456789"), {}}});
    ASSERT_TRUE(appeler("appairer", {{"domaine", adresse()}, {"code", "K7QM3XHD"}}).has_value());
    {
        // The braces release the link before the next command, which needs the same record.
        auto lien = lien_dorsaline(*t.c).verrouiller();
        lien->file_evenements.elements.push_back(ElementFile{"e1", "a1", "SONNE", "{}", 0, 0});
        lien->televersements.push_back(Televersement{"a1", "f", "n", 1, "x", std::nullopt, 0, 0, true, 0});
    }
    // The fake relay must know the new key before the command runs, because the state request that
    // follows the pairing is already signed with it.
    t.relais.changer_cle("poste-2", "cle-2");
    t.relais.scripter("POST /appairage", {{200, reponse("poste-2", "cle-2"), {}}});
    ASSERT_TRUE(appeler("appairer", {{"domaine", adresse()}, {"code", "AAAA-BBBB"}}).has_value());
    EXPECT_EQ((*relais_dorsaline(*t.c).verrouiller())->identifiant, "poste-2");
    EXPECT_TRUE(t.relais.journal().back().signature_valide);  // "/etat" with the new key
    // Pairing again keeps the events still waiting to be sent; only unpairing empties that queue.
    EXPECT_EQ(lien_dorsaline(*t.c).verrouiller()->file_evenements.elements.size(), 1u);

    auto r = appeler("desappairer", Json::object());
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_TRUE(r->is_null());
    EXPECT_FALSE(t.coffre->secrets.contains("dorsaline-poste"));
    EXPECT_FALSE(*relais_dorsaline(*t.c).verrouiller());
    auto lien = lien_dorsaline(*t.c).verrouiller();
    EXPECT_EQ(lien->statut, coeur::StatutDorsaline{});
    EXPECT_TRUE(lien->file_evenements.elements.empty());
    // Uploads outlive the unpairing, unlike the events.
    EXPECT_EQ(lien->televersements.size(), 1u);
}

// A queue that cannot be saved empty (a folder holds the name file.kzv here) is answered and logged; the
// pairing is forgotten all the same, and calling again saves the queue.
TEST_F(AppairageEnLigne, DesappairageFileNonEnregistree) {
    t.relais.scripter("POST /appairage", {{200, reponse("poste-1", "cle-essai-0123456789"), {}}});
    ASSERT_TRUE(appeler("appairer", {{"domaine", adresse()}, {"code", "K7QM3XHD"}}).has_value());
    lien_dorsaline(*t.c).verrouiller()->file_evenements.elements.push_back(
        ElementFile{"e1", "a1", "SONNE", "{}", 0, 0});
    // Pending saves are finished first, so that none is still writing file.kzv while it is swapped
    // for a folder.
    t.c->ecrivain.vider();
    const auto chemin = t.dossier.chemin() / "file.kzv";
    std::filesystem::remove(chemin);
    // The inner folder makes file.kzv a directory that is not empty, which a saved file cannot
    // replace.
    std::filesystem::create_directories(chemin / "occupe");

    testing::internal::CaptureStderr();
    auto r = appeler("desappairer", Json::object());
    const std::string journal = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(r.has_value());
    // Only the start is compared, as the rest is the reason for the failure.
    EXPECT_TRUE(r.error().starts_with("enregistrement de file.kzv impossible : ")) << r.error();
    EXPECT_NE(journal.find("WARN enregistrement de file.kzv impossible : "), std::string::npos) << journal;
    EXPECT_FALSE(t.coffre->secrets.contains("dorsaline-poste"));
    EXPECT_FALSE(*relais_dorsaline(*t.c).verrouiller());
    EXPECT_TRUE(lien_dorsaline(*t.c).verrouiller()->file_evenements.elements.empty());

    std::filesystem::remove_all(chemin);
    // No pairing is left at this point, so the command must not stop early on that account: it
    // still has to write the empty queue.
    auto encore = appeler("desappairer", Json::object());
    ASSERT_TRUE(encore.has_value()) << encore.error();
    EXPECT_TRUE(std::filesystem::is_regular_file(chemin));
}

}  // namespace
}  // namespace tarvenn::dorsaline
