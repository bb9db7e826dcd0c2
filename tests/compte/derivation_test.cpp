// The lock code's derivation and records: fixed vectors, the `argon2` command as an independent derivation,
// the parameter bounds, unreadable records, the waits and the weak-code rules.
#include "commun/hex.h"
#include "compte/code_app.h"
#include "compte/derivation_code.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

namespace tarvenn::compte {
namespace {

// The characters become the salt bytes as they are, with no terminator, which matches how the
// `argon2` command takes its text salt.
std::vector<std::uint8_t> octets_derivation(std::string_view texte) {
    return {texte.begin(), texte.end()};
}

// Counts up from 0 with `n` excluded: `de_0_a(16)` gives 00 to 0f, the bytes stored as
// "AAECAwQFBgcICQoLDA0ODw==" in the records below.
std::vector<std::uint8_t> de_0_a(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>(i);
    return v;
}

// The raw hash printed by the `argon2` command for `code` under the text salt `sel`.
std::optional<std::string> argon2_commande(const std::string& code, const std::string& sel) {
    // `printf` adds no newline, which would otherwise be hashed as part of the code. Both values
    // reach the shell unquoted, so callers must pass only letters and digits. The costs must stay
    // equal to the defaults of `ParametresDerivation`, or the comparison test fails.
    const std::string commande =
        "printf " + code + " | argon2 " + sel + " -id -t 2 -k 19456 -p 1 -l 32 -r 2>/dev/null";
    FILE* f = ::popen(commande.c_str(), "r");
    if (!f) return std::nullopt;
    char tampon[256] = {};
    std::string sortie;
    while (std::fgets(tampon, sizeof tampon, f))
        sortie += tampon;
    // The status is that of the pipeline's last command, so a missing `argon2` gives a nonzero
    // value and ends as nullopt, which the comparison test turns into a skip.
    if (::pclose(f) != 0) return std::nullopt;
    while (!sortie.empty() && (sortie.back() == '\n' || sortie.back() == ' '))
        sortie.pop_back();
    return sortie;
}

TEST(DerivationCode, VecteursFixesEtRangee) {
    const ParametresDerivation p;
    auto binaire = deriver_code_app(p, "4826", de_0_a(16));
    ASSERT_TRUE(binaire);
    EXPECT_EQ(commun::encoder_hex(*binaire),
              "18dd18380654f2ba735c477ce56efad9c8a83d3470c1ea17fed06479a9c9115e");
    // Compared as exact text: the member order and the base64 padding are part of the stored
    // format.
    EXPECT_EQ(json_empreinte_rangee({p, de_0_a(16), *binaire}),
              R"({"v":1,"m":19456,"t":2,"p":1,"sel":"AAECAwQFBgcICQoLDA0ODw==",)"
              R"("empreinte":"GN0YOAZU8rpzXEd85W762cioPTRwweoX/tBkeanJEV4="})");
    auto texte = deriver_code_app(p, "4826", octets_derivation("0123456789abcdef"));
    ASSERT_TRUE(texte);
    EXPECT_EQ(commun::encoder_hex(*texte),
              "cfa653e3c7cad64b8e03bb595329143f6d932889f30c59ba3300854d3be5f794");

    // The record reads back to the same costs, salt and hash.
    auto relue = lire_empreinte_rangee(json_empreinte_rangee({p, de_0_a(16), *binaire}));
    ASSERT_TRUE(relue);
    EXPECT_EQ(relue->sel, de_0_a(16));
    EXPECT_EQ(relue->empreinte, *binaire);
    EXPECT_EQ(relue->parametres.m, 19456u);
}

TEST(DerivationCode, MemeResultatQueLaCommandeArgon2) {
    // A trial run with an eight-character salt, the shortest Argon2 accepts, tells whether the
    // command is there.
    if (!argon2_commande("1234", "abcdefgh")) GTEST_SKIP() << "commande argon2 absente";
    // The seed changes at each run, so the failure message prints the code and the salt needed to
    // replay a case.
    std::mt19937 alea(std::random_device{}());
    for (int i = 0; i < 3; ++i) {
        std::string code, sel;
        for (int j = 0; j < 4; ++j)
            code.push_back(static_cast<char>('0' + alea() % 10));
        for (int j = 0; j < 16; ++j)
            sel.push_back("abcdefghijklmnopqrstuvwxyz0123456789"[alea() % 36]);
        auto attendu = argon2_commande(code, sel);
        ASSERT_TRUE(attendu);
        auto derive = deriver_code_app({}, code, octets_derivation(sel));
        ASSERT_TRUE(derive);
        EXPECT_EQ(commun::encoder_hex(*derive), *attendu) << code << " " << sel;
    }
}

TEST(DerivationCode, ParametresHorsBornes) {
    // Argon2 needs at least 8 KiB per lane: 7 is under 8 for one lane, 15 under 16 for two. Then
    // come zero passes, zero lanes, and 1 << 24 lanes, one above the maximum, with memory large
    // enough that only the lane count is at fault.
    const std::vector<ParametresDerivation> refuses = {
        {7, 2, 1}, {15, 2, 2}, {19456, 0, 1}, {19456, 2, 0}, {0xFFFFFFFFu, 1, 1u << 24}};
    for (const auto& p : refuses) {
        auto r = deriver_code_app(p, "4826", de_0_a(16));
        EXPECT_EQ(r, std::unexpected(std::string("paramètres de dérivation invalides")))
            << p.m << " " << p.t << " " << p.p;
    }
    // The smallest accepted costs still derive.
    EXPECT_TRUE(deriver_code_app({8, 1, 1}, "4826", de_0_a(16)));
    // The costs pass the bounds here; the four-byte salt, under Argon2's minimum of eight, makes
    // the derivation itself fail, hence the other message.
    EXPECT_EQ(deriver_code_app({8, 1, 1}, "4826", de_0_a(4)),
              std::unexpected(std::string("dérivation impossible")));
}

TEST(DerivationCode, RangeesIllisibles) {
    const std::string bonne_empreinte = "GN0YOAZU8rpzXEd85W762cioPTRwweoX/tBkeanJEV4=";
    // Past the empty text and the array, each record spoils one thing: version, hash length, salt
    // length, a negative cost, the salt's padding, a missing `p`. All give the same error.
    const std::vector<std::string> illisibles = {
        "",
        "[]",
        R"({"v":2,"m":19456,"t":2,"p":1,"sel":"AAECAwQFBgcICQoLDA0ODw==","empreinte":")" + bonne_empreinte +
            "\"}",
        // 31 bytes of hash
        R"({"v":1,"m":19456,"t":2,"p":1,"sel":"AAECAwQFBgcICQoLDA0ODw==","empreinte":"GN0YOAZU8rpzXEd85W762cioPTRwweoX/tBkeanJEQ=="})",
        // 7 bytes of salt
        R"({"v":1,"m":19456,"t":2,"p":1,"sel":"AAECAwQFBg==","empreinte":")" + bonne_empreinte + "\"}",
        R"({"v":1,"m":-1,"t":2,"p":1,"sel":"AAECAwQFBgcICQoLDA0ODw==","empreinte":")" + bonne_empreinte +
            "\"}",
        R"({"v":1,"m":19456,"t":2,"p":1,"sel":"AAECAwQFBgcICQoLDA0ODw","empreinte":")" + bonne_empreinte +
            "\"}",
        R"({"v":1,"m":19456,"t":2,"sel":"AAECAwQFBgcICQoLDA0ODw==","empreinte":")" + bonne_empreinte + "\"}",
    };
    for (const auto& texte : illisibles)
        EXPECT_EQ(lire_empreinte_rangee(texte), std::unexpected(std::string("code illisible"))) << texte;
}

TEST(EssaisCode, LectureEtAttentes) {
    EXPECT_EQ(lire_essais(json_essais({3, 30'000, 5})), (Essais{3, 30'000, 5}));
    EXPECT_EQ(json_essais({2, 0, std::nullopt}), R"({"erreurs":2,"restant_ms":0,"repere_ms":null})");
    // `repere_ms` must be present even when null, and the count must be an unsigned integer: 1.0
    // is refused, as is 4294967296, one past 32 bits.
    for (const char* texte : {"", "x", "{}", R"({"erreurs":1,"restant_ms":0})",
                              R"({"erreurs":-1,"restant_ms":0,"repere_ms":null})",
                              R"({"erreurs":1.0,"restant_ms":0,"repere_ms":null})",
                              R"({"erreurs":4294967296,"restant_ms":0,"repere_ms":null})"})
        EXPECT_FALSE(lire_essais(texte)) << texte;

    // Remaining wait: elapsed since the mark; a reading below the mark counts wholly.
    EXPECT_EQ(attente_code_restante({3, 30'000, 1'000}, 11'000), 20'000u);
    EXPECT_EQ(attente_code_restante({3, 30'000, 1'000}, 31'000), 0u);
    // 12'000 is below the mark of 100'000, so it counts as 12'000 elapsed: 30'000 - 12'000 =
    // 18'000.
    EXPECT_EQ(attente_code_restante({3, 30'000, 100'000}, 12'000), 18'000u);
    // Without a mark, or without a reading as in the next check, nothing can be deducted and the
    // full wait remains.
    EXPECT_EQ(attente_code_restante({3, 30'000, std::nullopt}, 50'000), 30'000u);
    EXPECT_EQ(attente_code_restante({3, 30'000, 1'000}, std::nullopt), 30'000u);

    // After the k-th consecutive failure.
    const std::vector<std::uint64_t> attentes = {0, 0, 30, 60, 300, 900, 3600, 3600, 3600};
    for (std::uint32_t k = 1; k <= attentes.size(); ++k)
        EXPECT_EQ(attente_apres_echec(k - 1), attentes[k - 1] * 1000) << k;
}

TEST(CodeApp, FormeEtCodesFaibles) {
    // The last one is four Arabic-Indic digits: only ASCII digits count.
    for (const char* code : {"123", "12345", "12a4", " 123", "١٢٣٤"})
        EXPECT_FALSE(code_bien_forme(code)) << code;
    // Repeated digits, rising and falling runs, a doubled pair, then years, with 1940 and 2030 as
    // the inclusive ends.
    for (const char* code : {"1111", "0123", "2345", "6789", "3210", "8765", "3737", "1986", "1940", "2030"})
        EXPECT_TRUE(code_faible(code)) << code;
    // 1939 and 2031 fall just outside the range of years; the others follow no refused pattern.
    for (const char* code : {"1939", "2031", "4826", "0918", "5791"})
        EXPECT_FALSE(code_faible(code)) << code;
}

}  // namespace
}  // namespace tarvenn::compte
