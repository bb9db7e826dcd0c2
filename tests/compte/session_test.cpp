// The account session through its commands on a manual clock: the 600 s login proof used once, the owner it
// settles, the wipe before another account takes over a device with a lock code, tokens refused by form.
#include "compte/session.h"
#include "compte/effacement.h"
#include "essai_compte.h"

namespace tarvenn::compte {
namespace {

using commun::Json;

const std::string jeton_session_a = "jeton-de-connexion-A-0123456789";
const std::string jeton_session_b = "jeton-de-connexion-B-0123456789";

class Session : public SocleCompte {
  protected:
    void connexion_vue(const std::string& jeton, const Json& compte_id) {
        Json corps = {{"jeton", jeton}};
        if (!compte_id.is_null()) corps["compte"] = compte_id;
        retenir_connexion_verifiee(*coeur, *compte, corps.dump());
    }
    std::string session(const Json& jeton, const Json& compte_id = nullptr) {
        return executer("v2_session", {{"jeton", jeton}, {"compteId", compte_id}});
    }
};

TEST_F(Session, PreuveDeConnexionValable600SecondesEtUneFois) {
    struct Cas {
        std::uint64_t apres_ms;
        bool verifiee;
    };
    for (const Cas c : {Cas{599'000, true}, Cas{600'000, true}, Cas{601'000, false}}) {
        coffre->secrets.clear();
        connexion_vue(jeton_session_a, "compte-A");
        horloge->avancer(c.apres_ms);
        EXPECT_EQ(session(jeton_session_a, "donne"), c.verifiee ? R"({"ouverte":true,"compteId":"compte-A"})"
                                                                : R"({"ouverte":true,"compteId":"donne"})")
            << c.apres_ms;
        EXPECT_EQ(secret("compte-titulaire"),
                  c.verifiee ? std::optional<std::string>("compte-A") : std::nullopt);
    }
    // Used once: the same token again takes the unverified road and leaves the owner alone.
    coffre->secrets.clear();
    connexion_vue(jeton_session_a, "compte-A");
    EXPECT_EQ(session(jeton_session_a), R"({"ouverte":true,"compteId":"compte-A"})");
    EXPECT_EQ(session(jeton_session_a, "autre"), R"({"ouverte":true,"compteId":"autre"})");
    EXPECT_EQ(secret("compte-titulaire"), "compte-A");
    // Another token leaves the proof in place for its own.
    connexion_vue(jeton_session_b, "compte-B");
    EXPECT_EQ(session(jeton_session_a, "compte-A"), R"({"ouverte":true,"compteId":"compte-A"})");
    EXPECT_EQ(session(jeton_session_b), R"({"ouverte":true,"compteId":"compte-B"})");
    EXPECT_EQ(secret("compte-titulaire"), "compte-B");
}

TEST_F(Session, AutreCompteEffaceLAppareilQuandUnCodeExiste) {
    for (const bool avec_code : {true, false}) {
        coffre->secrets = {
            {"compte-titulaire", "compte-A"}, {"compte-sip", "sip"}, {"cle-chiffrement-locale", "k"}};
        if (avec_code)
            coffre->secrets["code-app-essais"] = R"({"erreurs":1,"restant_ms":0,"repere_ms":null})";
        connexion_vue(jeton_session_b, "compte-B");
        EXPECT_EQ(session(jeton_session_b), R"({"ouverte":true,"compteId":"compte-B"})");
        EXPECT_EQ(secret("compte-titulaire"), "compte-B");
        EXPECT_EQ(secret("compte-sip").has_value(), !avec_code) << avec_code;
        // The wipe makes the local key anew.
        EXPECT_EQ(secret("cle-chiffrement-locale") == "k", !avec_code) << avec_code;
        EXPECT_FALSE(secret("code-app-essais"));
        EXPECT_EQ(lire_session_rangee(*secret("session-mobile"))->compte_id, "compte-B");
    }
}

TEST_F(Session, ConnexionSansCompteOuSansTitulaire) {
    // A verified login without an account: the account changes, the owner is forgotten.
    coffre->secrets = {{"compte-titulaire", "compte-A"}, {"code-app", "x"}, {"compte-sip", "sip"}};
    connexion_vue(jeton_session_b, "");
    EXPECT_EQ(session(jeton_session_b, "ignore"), R"({"ouverte":true,"compteId":null})");
    EXPECT_FALSE(secret("compte-titulaire"));
    EXPECT_FALSE(secret("compte-sip"));
    EXPECT_FALSE(secret("code-app"));

    // Unverified, no owner, a lock code: stored without the account id given.
    coffre->secrets = {{"code-app", "x"}};
    EXPECT_EQ(session(jeton_session_a, "compte-A"), R"({"ouverte":true,"compteId":null})");
    EXPECT_EQ(secret("code-app"), "x");

    // The owner falls back to the stored session's account: the same account wipes nothing.
    coffre->secrets = {{"session-mobile", json_session_rangee({jeton_session_a, "compte-A"})},
                       {"code-app", "x"},
                       {"compte-sip", "sip"}};
    connexion_vue(jeton_session_b, "compte-A");
    EXPECT_EQ(session(jeton_session_b), R"({"ouverte":true,"compteId":"compte-A"})");
    EXPECT_EQ(secret("compte-sip"), "sip");
    EXPECT_FALSE(secret("code-app"));
}

TEST_F(Session, EffacementEnEchecNeRangeRien) {
    coffre->secrets = {{"compte-titulaire", "compte-A"}, {"code-app", "x"}};
    ajouter_rappel_effacement(*coeur,
                              [] { return std::expected<void, std::string>(std::unexpected("e2e bloqué")); });
    connexion_vue(jeton_session_b, "compte-B");
    EXPECT_EQ(session(jeton_session_b), "!e2e bloqué");
    EXPECT_EQ(secret("compte-titulaire"), "compte-A");
    EXPECT_FALSE(secret("session-mobile"));
    // The previous account's lock code went with the wipe's first step: the mark left for the next start
    // keeps that account's records out of it, and the resumed wipe goes on from there.
    EXPECT_FALSE(secret("code-app"));
}

TEST_F(Session, FormeDuJetonEtFermeture) {
    for (const std::string& mauvais : {std::string(19, 'a'), std::string("jeton avec espace 0123"),
                                       std::string("jetonaccentuéé0123456789"), std::string(513, 'a')})
        EXPECT_EQ(session(mauvais, "x"), "!Session illisible.") << mauvais;
    EXPECT_EQ(session(std::string(20, 'a') + "-_.~+/=", "x"), R"({"ouverte":true,"compteId":"x"})");
    EXPECT_EQ(session(std::string(512, 'a')), R"({"ouverte":true,"compteId":null})");

    coffre->secrets["compte-titulaire"] = "compte-A";
    EXPECT_EQ(session(nullptr), R"({"ouverte":false,"compteId":null})");
    EXPECT_EQ(session(nullptr), R"({"ouverte":false,"compteId":null})");
    EXPECT_EQ(secret("compte-titulaire"), "compte-A");

    EXPECT_EQ(executer("v2_session_etat"), R"({"ouverte":false,"compteId":null})");
    coffre->secrets["session-mobile"] = R"({"jeton":"j","compteId":"c","autre":1})";
    EXPECT_EQ(executer("v2_session_etat"), R"({"ouverte":true,"compteId":"c"})");
    coffre->secrets["session-mobile"] = "pas du json";
    EXPECT_EQ(executer("v2_session_etat"), R"({"ouverte":false,"compteId":null})");
    coffre->secrets["session-mobile"] = R"({"jeton":"j"})";
    coffre->lecture_en_erreur = true;
    EXPECT_EQ(executer("v2_session_etat"), R"({"ouverte":false,"compteId":null})");
    EXPECT_EQ(session(jeton_session_a), "!trousseau verrouillé");
}

}  // namespace
}  // namespace tarvenn::compte
