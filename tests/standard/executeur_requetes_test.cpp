// The allow-listed executor and the call commands against the fake phone API: refusals that send nothing,
// URLs and bodies as the switch receives them, answers passed on as {statut, corps}.
#include "standard/executeur_requetes.h"
#include "coeur/acces_coeur.h"
#include "coeur/appel.h"
#include "essai_standard.h"
#include "standard/commandes_appel_standard.h"

namespace tarvenn::standard {
namespace {

// Sends requests through the real client to a fake phone API, then compares the refusal text, or
// the target and body that the API recorded. The vault starts empty, so `relier()` has to come
// before any request meant to leave. Calls are written straight into the core's call table; their
// engine id, phase and switch mark decide whether a command goes out and how it names the call.
// Refusals come back as the error side of `std::expected`, and the number of recorded requests
// shows that they stopped before the network.
class ExecuteurTest : public EssaiStandard {
  protected:
    // Blocks until the coroutine has finished, so a test can read `api.recues()` right after it
    // without a wait of its own.
    std::expected<ReponseApi, std::string> poste(std::string methode, std::string chemin,
                                                 PairesRequete paires = {},
                                                 std::optional<nlohmann::json> corps = std::nullopt) {
        return executer(
            api_poste(client, std::move(methode), std::move(chemin), std::move(paires), std::move(corps)));
    }
    // A call of the table with its engine id, phase and switch mark.
    std::string appel(const std::string& id_moteur, coeur::PhaseAppel phase, bool via_standard,
                      std::optional<std::string> organisation = std::nullopt) {
        // The lock is held to the end of the function because `a` refers to an entry inside the
        // shared table; the returned id is copied out before the lock goes.
        auto e = tarvenn::coeur::etat_coeur(*coeur).verrouiller();
        auto& a = coeur::creer_appel(e->appels, Sens::entrant, "sip:0612@x", std::nullopt, std::nullopt, 1);
        // The commands find a call by the returned `vue.id`, but the switch is told this engine
        // id, so the tests expect "1-42@pbx" in what is sent.
        a.id_moteur = id_moteur;
        a.vue.phase = phase;
        a.vue.via_standard = via_standard;
        a.vue.organisation = std::move(organisation);
        return a.vue.id;
    }
};

TEST_F(ExecuteurTest, RefusSansRienEnvoyer) {
    EXPECT_EQ(poste("GET", "/postes/notes").error(), "Ce poste n'est pas relié au standard du cabinet.");
    relier();
    struct Cas {
        std::string methode;
        std::string chemin;
        PairesRequete paires;
    };
    // Methods, paths and keys match exactly: "get", a trailing slash and "Q" are refused. Some
    // pairs are refused here though a dedicated command sends them, such as DELETE on the
    // conference, which `conference_annuler` uses. Values stop at 256 characters, and control
    // characters are refused, including U+0085, written here as its two UTF-8 bytes.
    const std::vector<Cas> cas = {
        {"get", "/postes/notes", {}},
        {"DELETE", "/postes/appel/conference", {}},
        {"POST", "/postes/appel/conference", {}},
        {"GET", "/postes/fiche", {}},
        {"GET", "/postes/client", {}},
        {"POST", "/postes/repondre", {}},
        {"GET", "/postes/historique/vus", {}},
        {"GET", "/postes/notes/", {}},
        {"GET", "/postes/inconnu", {}},
        {"GET", "/postes/recherche", {{"Q", "x"}}},
        {"GET", "/postes/recherche", {{"q", std::string(257, 'a')}}},
        {"GET", "/postes/recherche", {{"q", "a\nb"}}},
        {"GET", "/postes/recherche", {{"q", "a\tb"}}},
        {"GET", "/postes/recherche", {{"q", "a\xC2\x85"}}},
    };
    for (const auto& c : cas) {
        auto r = poste(c.methode, c.chemin, c.paires);
        ASSERT_FALSE(r.has_value()) << c.methode << " " << c.chemin;
        EXPECT_EQ(r.error(), "Demande non prévue par l'application.") << c.methode << " " << c.chemin;
    }
    // Covers the refusal without an account as well as the whole table, since nothing clears the
    // recorded requests in between.
    EXPECT_TRUE(api.recues().empty());
}

TEST_F(ExecuteurTest, RequeteEncodeeEtValeursVidesOmises) {
    relier();
    // 256 times "é" is 512 bytes, so its acceptance shows that the limit on a value counts
    // characters and not bytes.
    std::string e256;
    for (int i = 0; i < 256; ++i)
        e256 += "é";
    struct Cas {
        PairesRequete paires;
        std::string cible;
    };
    // The encoding is that of web forms: a space becomes "+", "*-._" stay as they are and "~"
    // becomes %7E. Repeated keys are kept in order. A pair with an empty value is left out, and
    // the "?" goes too when no pair remains.
    const std::vector<Cas> cas = {
        {{{"limite", "20"}, {"avant", ""}}, "/postes/historique?limite=20"},
        {{{"q", "a b/é*-._~"}}, "/postes/historique?q=a+b%2F%C3%A9*-._%7E"},
        {{{"q", "1"}, {"q", "2"}}, "/postes/historique?q=1&q=2"},
        {{{"avant", ""}}, "/postes/historique"},
        {{{"q", e256}},
         "/postes/historique?q=" +
             [&] {
                 std::string s;
                 // Each "é" is the bytes C3 A9, so the expected value is 256 times six characters.
                 for (int i = 0; i < 256; ++i)
                     s += "%C3%A9";
                 return s;
             }()},
    };
    for (const auto& c : cas) {
        auto r = poste("GET", "/postes/historique", c.paires);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(api.recues().back().cible, c.cible);
    }
}

TEST_F(ExecuteurTest, CorpsTrieCompactEtBorne) {
    relier();
    // Keys are sorted at every depth, while arrays keep their order: in "d" the 1 stays ahead of
    // the object, whose "z" and "y" change places.
    ASSERT_TRUE(poste("POST", "/postes/notes", {},
                      nlohmann::json::parse(R"({"b":1,"a":{"d":[1,{"z":0,"y":1}],"c":2}})")));
    auto recue = api.recues().back();
    EXPECT_EQ(recue.corps, R"({"a":{"c":2,"d":[1,{"y":1,"z":0}]},"b":1})");
    EXPECT_EQ(recue.entete("content-type"), "application/json");

    // {"t":"…"} is 8 bytes around the text.
    auto taille = [](std::size_t n) { return nlohmann::json{{"t", std::string(n - 8, 'x')}}; };
    // 4088 letters plus the 8 bytes around them make exactly 4096, the largest body accepted; one
    // more letter is refused, not cut.
    ASSERT_TRUE(poste("POST", "/postes/notes", {}, taille(4096)));
    EXPECT_EQ(api.recues().back().corps.size(), 4096u);
    EXPECT_EQ(poste("POST", "/postes/notes", {}, taille(4097)).error(), "Texte trop long pour le standard.");
    // The first note and the 4096-byte one; the refused body left no request.
    EXPECT_EQ(api.recues().size(), 2u);
}

TEST_F(ExecuteurTest, ReponsesTransmisesSansInterpretation) {
    relier();
    // Answers queued for the same route are used up in the order they were added, one for each
    // request below.
    api.ajouter("GET /postes/vocal", {200, R"({"z":1,"a":[]})"});
    api.ajouter("GET /postes/vocal", {404, "<html>non</html>", "text/html"});
    api.ajouter("GET /postes/vocal", {500, R"({"erreur":"x"})"});
    auto a = poste("GET", "/postes/vocal");
    ASSERT_TRUE(a);
    EXPECT_EQ(json_reponse_api(*a).dump(), R"({"statut":200,"corps":{"a":[],"z":1}})");
    auto b = poste("GET", "/postes/vocal");
    ASSERT_TRUE(b);
    // A body that is not JSON becomes null, but the status still reaches the caller.
    EXPECT_EQ(json_reponse_api(*b).dump(), R"({"statut":404,"corps":null})");
    auto c = poste("GET", "/postes/vocal");
    ASSERT_TRUE(c);
    // An HTTP error status is an answer like another: the result holds a value, and the error side
    // is kept for requests that got no answer or were refused beforehand.
    EXPECT_EQ(c->statut, 500);
}

TEST_F(ExecuteurTest, FicheAppelantPairesIdentification) {
    relier();
    const std::string id = appel("1-42@pbx", coeur::PhaseAppel::en_cours, true, "cab-1");
    const std::string sans_org = appel("1-43@pbx", coeur::PhaseAppel::en_cours, true);
    // This call gets no engine id. It exists in the table, yet it must be refused like an unknown
    // one, as there is nothing to name it by to the switch.
    const std::string sans_moteur = [&] {
        auto e = tarvenn::coeur::etat_coeur(*coeur).verrouiller();
        return coeur::creer_appel(e->appels, Sens::entrant, "sip:1@x", std::nullopt, std::nullopt, 1).vue.id;
    }();
    struct Cas {
        std::optional<std::string> id, historique, organisation;
        std::string attendu;  // the target sent, or the refusal
    };
    // A call wins over a history entry, and the call's own organisation over the one passed in:
    // the first row sends "cab-1", not "autre". A malformed organisation, too long or with a
    // slash, is dropped and the request still goes out, whereas a malformed history id is refused.
    const std::vector<Cas> cas = {
        {id, "h-1", "autre", "/postes/fiche?appel=1-42%40pbx&organisation=cab-1"},
        {sans_org, std::nullopt, std::string(129, 'o'), "/postes/fiche?appel=1-43%40pbx"},
        {sans_org, std::nullopt, "a/b", "/postes/fiche?appel=1-43%40pbx"},
        {std::nullopt, "h-9", "org.1", "/postes/fiche?historique=h-9&organisation=org.1"},
        {std::nullopt, std::nullopt, std::nullopt, "Fiche inconnue."},
        {std::nullopt, "h 9", std::nullopt, "Fiche inconnue."},
        {"inconnu", std::nullopt, std::nullopt, "Appel inconnu."},
        {sans_moteur, std::nullopt, std::nullopt, "Appel inconnu."},
    };
    for (const auto& c : cas) {
        auto r = executer(demander_fiche_appel(client, "/postes/fiche", c.id, c.historique, c.organisation));
        // Targets start with a slash and refusal texts do not, so the first character picks the
        // branch.
        if (c.attendu.starts_with("/")) {
            ASSERT_TRUE(r.has_value()) << c.attendu;
            EXPECT_EQ(api.recues().back().cible, c.attendu);
        } else {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error(), c.attendu);
        }
    }
}

TEST_F(ExecuteurTest, RepondreClientGetOuPost) {
    relier();
    const std::string id = appel("1-42@pbx", coeur::PhaseAppel::en_cours, true);
    ASSERT_TRUE(executer(repondre_client(client, id, std::nullopt, std::nullopt, std::nullopt)));
    EXPECT_EQ(api.recues().back().cible, "/postes/repondre?appel=1-42%40pbx");
    // An array has no keys to carry the call's identity, so it is refused before sending.
    EXPECT_EQ(
        executer(repondre_client(client, id, std::nullopt, std::nullopt, nlohmann::json::array())).error(),
        "Demande non prévue par l'application.");
    // With a body, the identity moves from the query into the JSON and overwrites what the caller
    // put there: "x" gives way to the engine id, while "texte" is kept.
    ASSERT_TRUE(executer(
        repondre_client(client, id, std::nullopt, "org", nlohmann::json{{"appel", "x"}, {"texte", "ok"}})));
    auto recue = api.recues().back();
    EXPECT_EQ(recue.methode, "POST");
    EXPECT_EQ(recue.cible, "/postes/repondre");
    EXPECT_EQ(recue.corps, R"({"appel":"1-42@pbx","organisation":"org","texte":"ok"})");
}

TEST_F(ExecuteurTest, ConferenceCiblesEtAppelNomme) {
    relier();
    const std::string seul = appel("1-1@pbx", coeur::PhaseAppel::en_cours, true);
    // In progress but outside the switch, so it does not count as a second candidate, and the
    // bodies in the table below need no "appel".
    const std::string externe = appel("1-2@pbx", coeur::PhaseAppel::en_cours, false);
    struct Cas {
        std::string cible;
        std::string attendu;  // the body sent, or the refusal
    };
    const std::string refus = "Ce participant ne peut pas être ajouté (numéro ou poste attendu).";
    // A phone number loses its spaces, dots and brackets but keeps its digits, so "(0)" leaves its
    // 0 in +330612345678. Names starting with "parc-" or "qor-" are refused, as are a text of 81
    // characters and a name with a space.
    const std::vector<Cas> cas = {
        {"06 12 34 56 78", R"({"cible":"0612345678"})"},
        {"+33 (0)6.12.34.56.78", R"({"cible":"+330612345678"})"},
        {"poste-secretariat", R"({"cible":"poste-secretariat"})"},
        {"parc-1", refus},
        {"qor-cab", refus},
        {std::string(81, 'a'), refus},
        {"deux mots", refus},
    };
    for (const auto& c : cas) {
        auto r = executer(conference_ajouter(client, seul, c.cible));
        if (c.attendu.starts_with("{")) {
            ASSERT_TRUE(r.has_value()) << c.cible;
            EXPECT_EQ(api.recues().back().corps, c.attendu);
        } else {
            ASSERT_FALSE(r.has_value()) << c.cible;
            EXPECT_EQ(r.error(), c.attendu);
        }
    }
    EXPECT_EQ(executer(conference_ajouter(client, externe, "112")).error(),
              "Cet appel ne passe pas par le standard du cabinet.");
    // A second switch call, even on hold, makes the target call ambiguous, so from here the body
    // names the engine id of the chosen one.
    appel("1-3@pbx", coeur::PhaseAppel::attente, true);
    ASSERT_TRUE(executer(conference_ajouter(client, seul, "201")));
    EXPECT_EQ(api.recues().back().corps, R"({"appel":"1-1@pbx","cible":"201"})");
    EXPECT_EQ(api.recues().back().cible, "/postes/appel/conference");
    ASSERT_TRUE(executer(conference_annuler(client)));
    EXPECT_EQ(api.recues().back().methode, "DELETE");
}

TEST_F(ExecuteurTest, ParquerPlaceEtParcage) {
    relier();
    const std::string id = appel("1-1@pbx", coeur::PhaseAppel::en_cours, true);
    // The nearest values outside the range 1 to 9, one on each side.
    for (uint8_t place : {0, 10})
        EXPECT_EQ(executer(parquer(client, id, place)).error(), "Place : de 1 à 9.");
    ASSERT_TRUE(executer(parquer(client, id, std::nullopt)));
    // Without a place the body is an empty object, not an absent body.
    EXPECT_EQ(api.recues().back().corps, "{}");
    ASSERT_TRUE(executer(parquer(client, id, 3)));
    EXPECT_EQ(api.recues().back().corps, R"({"place":3})");
    ASSERT_TRUE(executer(parcage(client)));
    EXPECT_EQ(api.recues().back().cible, "/postes/parcage");
    EXPECT_EQ(api.recues().size(), 3u);
}

}  // namespace
}  // namespace tarvenn::standard
