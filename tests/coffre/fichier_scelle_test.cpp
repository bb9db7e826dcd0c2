#include "coffre/fichier_scelle.h"

#include <numeric>

#include <gtest/gtest.h>

#include "commun/hex.h"

namespace tarvenn {
namespace {

CleScellement cle_suite() {
    CleScellement cle{};
    std::iota(cle.begin(), cle.end(), std::uint8_t{0});
    return cle;
}

NonceScellement nonce_suite() {
    NonceScellement n{};
    std::iota(n.begin(), n.end(), std::uint8_t{0});
    return n;
}

std::span<const std::uint8_t> octets(std::string_view t) {
    return {reinterpret_cast<const std::uint8_t*>(t.data()), t.size()};
}

// Computed with an independent AES-GCM implementation.
TEST(FichierScelle, VecteursFixes) {
    struct Cas {
        std::string_view clair, attendu;
    };
    const Cas cas[] = {
        {"", "4b5a56763100000102030405060708090a0bf4c2db1dc38805a37b92171c5d0a81cc"},
        {"[]", "4b5a56763100000102030405060708090a0b1c5f15304c90e6fa11cf1afc669f581eeeff"},
    };
    for (const auto& c : cas) {
        const auto scelle = sceller_fichier_avec_nonce(cle_suite(), nonce_suite(), octets(c.clair));
        EXPECT_EQ(commun::encoder_hex(scelle), c.attendu);
        const auto ouvert = ouvrir_fichier_scelle(cle_suite(), scelle);
        ASSERT_TRUE(ouvert.has_value());
        EXPECT_EQ(std::string(ouvert->begin(), ouvert->end()), c.clair);
    }
}

TEST(FichierScelle, NonceNeufAChaqueScellement) {
    const auto a = sceller_fichier(cle_suite(), octets("historique"));
    const auto b = sceller_fichier(cle_suite(), octets("historique"));
    EXPECT_EQ(a.size(), 10 + surcout_scellement);
    EXPECT_NE(a, b);
    const auto ouvert = ouvrir_fichier_scelle(cle_suite(), b).value();
    EXPECT_EQ(std::string(ouvert.begin(), ouvert.end()), "historique");
}

TEST(FichierScelle, ContenusRefuses) {
    const auto bon = sceller_fichier(cle_suite(), octets("[{\"id\":\"1\"}]"));
    auto sans_zero = bon;
    sans_zero[5] = '!';
    auto autre_magie = bon;
    autre_magie[0] = 'k';
    const std::vector<std::uint8_t> trente_trois(bon.begin(), bon.begin() + 33);
    const std::vector<std::uint8_t> vide;
    for (const auto& contenu : {sans_zero, autre_magie, trente_trois, vide})
        EXPECT_EQ(ouvrir_fichier_scelle(cle_suite(), contenu).error(), "fichier chiffré illisible");

    // Every bit from the nonce on is covered by the tag.
    for (std::size_t i = 6; i < bon.size(); ++i) {
        for (int bit = 0; bit < 8; bit += 7) {
            auto altere = bon;
            altere[i] ^= static_cast<std::uint8_t>(1u << bit);
            EXPECT_EQ(ouvrir_fichier_scelle(cle_suite(), altere).error(),
                      "fichier chiffré altéré ou clé différente")
                << "octet " << i;
        }
    }
    auto autre_cle = cle_suite();
    autre_cle[31] ^= 1;
    EXPECT_EQ(ouvrir_fichier_scelle(autre_cle, bon).error(), "fichier chiffré altéré ou clé différente");
    // Cut at the end but still long enough: the tag no longer matches.
    const std::vector<std::uint8_t> tronque(bon.begin(), bon.end() - 1);
    EXPECT_EQ(ouvrir_fichier_scelle(cle_suite(), tronque).error(),
              "fichier chiffré altéré ou clé différente");
}

}  // namespace
}  // namespace tarvenn
