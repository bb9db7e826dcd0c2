// The lock code through its four commands, with the real derivation, on a manual clock: refusal words in
// their order, the old-code rule and its one-minute window, the waits after failures, the lock after ten, and
// records that cannot be read.
#include "compte/derivation_code.h"
#include "essai_compte.h"

namespace tarvenn::compte {
namespace {

using commun::Json;

class CodeApplication : public SocleCompte {
  protected:
    CodeApplication() { coffre->secrets["compte-titulaire"] = "compte-A"; }

    std::string definir(const std::string& code, const Json& ancien = nullptr) {
        return executer("code_app_definir", {{"code", code}, {"ancien", ancien}});
    }
    std::string verifier(const std::string& code) { return executer("code_app_verifier", {{"code", code}}); }
    std::string effacer(const Json& ancien = nullptr) {
        return executer("code_app_effacer", {{"ancien", ancien}});
    }
    std::string etat() { return executer("code_app_etat"); }
    std::string bloque(std::int64_t dans_ms, int restants) {
        return R"({"ok":false,"bloqueJusqua":)" + std::to_string(horloge->maintenant_ms() + dans_ms) +
               R"(,"essaisRestants":)" + std::to_string(restants) + R"(,"verrouille":false})";
    }
    std::string echec(int restants) {
        return R"({"ok":false,"bloqueJusqua":null,"essaisRestants":)" + std::to_string(restants) +
               R"(,"verrouille":false})";
    }
    const std::string ok = R"({"ok":true,"bloqueJusqua":null,"essaisRestants":null,"verrouille":false})";
    const std::string verrouille = R"({"ok":false,"bloqueJusqua":null,"essaisRestants":0,"verrouille":true})";
};

TEST_F(CodeApplication, RefusDansLeurOrdre) {
    for (const char* code : {"123", "12345", "12a4", " 123"}) {
        EXPECT_EQ(definir(code), "!FORMAT") << code;
        EXPECT_EQ(verifier(code), "!FORMAT") << code;
    }
    for (const char* code : {"1111", "2345", "8765", "3737", "1986", "2030"})
        EXPECT_EQ(definir(code), "!FAIBLE");
    EXPECT_EQ(verifier("4826"), "!AUCUN_CODE");
    EXPECT_EQ(effacer(), "null");
    // Without an owner or a session, the account comes first, even for a malformed code.
    coffre->secrets.clear();
    EXPECT_EQ(definir("12a4"), "!SESSION_REQUISE");
    EXPECT_EQ(etat(), R"({"defini":false,"bloqueJusqua":null,"verrouille":false})");
}

TEST_F(CodeApplication, DefinirChangerEtRetirer) {
    // First setting: the old code given is ignored; the owner comes from the session when there is none.
    coffre->secrets = {{"session-mobile", R"({"jeton":"j","compteId":"compte-S"})"}};
    EXPECT_EQ(definir("4826", "0000"), "null");
    EXPECT_EQ(secret("compte-titulaire"), "compte-S");
    EXPECT_EQ(etat(), R"({"defini":true,"bloqueJusqua":null,"verrouille":false})");
    auto rangee = lire_empreinte_rangee(*secret("code-app"));
    ASSERT_TRUE(rangee);
    EXPECT_EQ(rangee->sel.size(), 16u);
    EXPECT_EQ(rangee->parametres.m, 19456u);

    EXPECT_EQ(definir("1939"), "!ANCIEN_REQUIS");
    EXPECT_EQ(definir("1939", "4826"), "null");
    EXPECT_EQ(verifier("1939"), ok);
    // One change without the old code within the minute after a successful check, not two.
    horloge->avancer(59'999);
    EXPECT_EQ(definir("2031"), "null");
    EXPECT_EQ(definir("4826"), "!ANCIEN_REQUIS");
    EXPECT_EQ(verifier("2031"), ok);
    horloge->avancer(60'000);
    EXPECT_EQ(effacer(), "!ANCIEN_REQUIS");

    // A wrong old code counts as a failure; removal then needs a successful check first.
    EXPECT_EQ(definir("4826", "1111"), "!ANCIEN_FAUX");
    EXPECT_EQ(effacer("2031"), "!BLOQUE");
    EXPECT_EQ(verifier("2031"), ok);
    EXPECT_EQ(effacer(), "null");
    EXPECT_FALSE(secret("code-app"));
    EXPECT_EQ(verifier("2031"), "!AUCUN_CODE");
}

TEST_F(CodeApplication, AttentesPuisVerrou) {
    ASSERT_EQ(definir("4826"), "null");
    EXPECT_EQ(verifier("0000"), echec(9));
    EXPECT_EQ(verifier("0000"), echec(8));
    EXPECT_EQ(verifier("0000"), bloque(30'000, 7));
    // Within the wait: the candidate is not looked at and nothing is counted.
    horloge->avancer(29'999);
    EXPECT_EQ(verifier("4826"), bloque(1, 7));
    EXPECT_EQ(verifier("12a4"), bloque(1, 7));
    EXPECT_EQ(definir("1939", "4826"), "!BLOQUE");
    EXPECT_EQ(etat(), R"({"defini":true,"bloqueJusqua":)" + std::to_string(horloge->maintenant_ms() + 1) +
                          R"(,"verrouille":false})");
    horloge->avancer(1);
    EXPECT_EQ(verifier("4826"), ok);
    EXPECT_FALSE(secret("code-app-essais"));

    // Ten failures in a row, each after the previous wait has run out.
    const std::vector<std::int64_t> attentes = {0, 0, 30, 60, 300, 900, 3600, 3600, 3600};
    for (std::size_t k = 0; k < attentes.size(); ++k) {
        const int restants = static_cast<int>(9 - k);
        EXPECT_EQ(verifier("0000"), attentes[k] ? bloque(attentes[k] * 1000, restants) : echec(restants))
            << k;
        horloge->avancer(static_cast<std::uint64_t>(attentes[k]) * 1000);
    }
    EXPECT_EQ(verifier("0000"), verrouille);
    EXPECT_EQ(verifier("4826"), verrouille);
    EXPECT_EQ(verifier("xx"), verrouille);
    EXPECT_EQ(definir("1939", "4826"), "!VERROUILLE");
    EXPECT_EQ(effacer("4826"), "!VERROUILLE");
    EXPECT_EQ(etat(), R"({"defini":true,"bloqueJusqua":null,"verrouille":true})");
}

TEST_F(CodeApplication, RangeesIllisiblesEtRedemarrage) {
    // An unreadable attempt record locks.
    coffre->secrets["code-app-essais"] = "n'importe quoi";
    EXPECT_EQ(etat(), R"({"defini":false,"bloqueJusqua":null,"verrouille":true})");
    coffre->secrets.erase("code-app-essais");

    // An unreadable stored code is refused before anything is counted.
    ASSERT_EQ(definir("4826"), "null");
    auto j = Json::parse(*secret("code-app"));
    for (const auto& [cle, valeur] : {std::pair<std::string, Json>{"v", 2},
                                      {"empreinte", "GN0YOAZU8rpzXEd85W762cioPTRwweoX/tBkeanJEQ=="}}) {
        auto alteree = j;
        alteree[cle] = valeur;
        coffre->secrets["code-app"] = alteree.dump();
        EXPECT_EQ(verifier("4826"), "!code illisible") << cle;
        EXPECT_FALSE(secret("code-app-essais"));
    }
    coffre->secrets["code-app"] = j.dump();

    // A wait kept across a restart: the clock now reads below the mark, so its whole reading has elapsed.
    auto redemarre = std::make_shared<execution::HorlogeManuelle>(100'000);
    coeur->horloge = redemarre;
    coffre->secrets["code-app-essais"] = R"({"erreurs":7,"restant_ms":3600000,"repere_ms":5000000})";
    EXPECT_EQ(etat(), R"({"defini":true,"bloqueJusqua":)" +
                          std::to_string(redemarre->maintenant_ms() + 3'500'000) + R"(,"verrouille":false})");
    EXPECT_EQ(secret("code-app-essais"), R"({"erreurs":7,"restant_ms":3500000,"repere_ms":100000})");
    // A record without a mark takes the clock's reading as its mark.
    coffre->secrets["code-app-essais"] = R"({"erreurs":3,"restant_ms":30000,"repere_ms":null})";
    EXPECT_EQ(etat(), R"({"defini":true,"bloqueJusqua":)" +
                          std::to_string(redemarre->maintenant_ms() + 30'000) + R"(,"verrouille":false})");
    EXPECT_EQ(secret("code-app-essais"), R"({"erreurs":3,"restant_ms":30000,"repere_ms":100000})");
}

}  // namespace
}  // namespace tarvenn::compte
