#include "chiffrement-perso/primitives/identite.h"

#include <gtest/gtest.h>

#include "commun/base64.h"
#include "commun/hex.h"

namespace tarvenn::chiffrement {
namespace {

std::vector<std::uint8_t> hex(std::string_view h) {
    return *commun::decoder_hex(h);
}

// Master public keys of the RFC 8032 test keys 2 and 3.
const std::vector<std::uint8_t> cle_a =
    hex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
const std::vector<std::uint8_t> cle_b =
    hex("fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025");
const IdentiteCompte a{"cpt_1", cle_a};
const IdentiteCompte b{"cpt_2", cle_b};

constexpr std::string_view qr_a_pour_b =
    "AbIGzCE1fyINa0K-Yk0ps9PSZamlGzc-6uPdAq0GAdHTYOeg7-OQ84YE1LBVU1UjfB1VsZ3SPlsyuxnBLg";

TEST(Identite, VecteursDeReference) {
    EXPECT_EQ(chiffres_empreinte(empreinte_numerique(a)), "198295136210355773818723566113");
    EXPECT_EQ(chiffres_empreinte(empreinte_numerique(b)), "081921130295155566931282792046");
    const std::string numero = "08192 11302 95155 56693 12827 92046 19829 51362 10355 77381 87235 66113";
    EXPECT_EQ(numero_securite(a, b), numero);
    EXPECT_EQ(numero_securite(b, a), numero);
    EXPECT_EQ(charge_qr_securite(a, b), qr_a_pour_b);
}

TEST(Identite, ChiffresParMorceau) {
    struct Cas {
        std::array<std::uint8_t, 5> morceau;
        const char* chiffres;
    };
    for (const Cas& c : {Cas{{0, 0, 0, 0, 1}, "00001"}, Cas{{0xff, 0xff, 0xff, 0xff, 0xff}, "27775"},
                         Cas{{0, 0, 0x01, 0x86, 0xa0}, "00000"}, Cas{{0, 0, 0x01, 0x86, 0x9f}, "99999"}}) {
        EmpreinteNumerique e{};
        std::copy(c.morceau.begin(), c.morceau.end(), e.begin() + 25);  // last chunk
        EXPECT_EQ(chiffres_empreinte(e), std::string(25, '0') + c.chiffres);
    }
}

TEST(Identite, EmpreinteDependDeLIdentifiantEtAccepteLeVide) {
    const IdentiteCompte vide{"", cle_a};
    const IdentiteCompte autre{"cpt_1 ", cle_a};
    EXPECT_NE(empreinte_numerique(vide), empreinte_numerique(a));
    EXPECT_NE(empreinte_numerique(autre), empreinte_numerique(a));
    // Identifier and key are not one concatenated string: moving a byte between them changes the result.
    const std::vector<std::uint8_t> cle_courte(cle_a.begin(), cle_a.end() - 1);
    const std::string id_long = std::string(1, static_cast<char>(cle_a.back())) + "cpt_1";
    EXPECT_NE(empreinte_numerique(IdentiteCompte{id_long, cle_courte}), empreinte_numerique(a));
}

TEST(Identite, IdentitesEgalesDonnentDeuxFoisLesMemesChiffres) {
    const std::string chiffres = chiffres_empreinte(empreinte_numerique(a));
    const std::string numero = numero_securite(a, a);
    ASSERT_EQ(numero.size(), longueur_numero_securite);
    std::string sans_espaces;
    for (std::size_t i = 0; i < numero.size(); ++i) {
        if (i % 6 == 5)
            EXPECT_EQ(numero[i], ' ');
        else
            sans_espaces.push_back(numero[i]);
    }
    EXPECT_EQ(sans_espaces, chiffres + chiffres);
}

TEST(Identite, ChargeQrCroisee) {
    const std::string b_pour_a = charge_qr_securite(b, a);
    // Swapping the sides swaps the halves.
    const auto octets_ab =
        *commun::decoder_base64(qr_a_pour_b, commun::AlphabetBase64::url, commun::RemplissageLu::interdit);
    const auto octets_ba =
        *commun::decoder_base64(b_pour_a, commun::AlphabetBase64::url, commun::RemplissageLu::interdit);
    ASSERT_EQ(octets_ba.size(), taille_charge_qr);
    EXPECT_EQ(octets_ba[0], 0x01);
    EXPECT_TRUE(std::equal(octets_ab.begin() + 1, octets_ab.begin() + 31, octets_ba.begin() + 31));
    EXPECT_TRUE(std::equal(octets_ab.begin() + 31, octets_ab.end(), octets_ba.begin() + 1));
    for (const std::string& c : {std::string(qr_a_pour_b), b_pour_a}) {
        EXPECT_EQ(c.size(), 82u);
        EXPECT_EQ(c.find_first_of("=+/"), std::string::npos);
    }

    // Shown by A for B: B's check accepts it, A's own check refuses it.
    EXPECT_TRUE(verifier_qr_securite(qr_a_pour_b, b, a));
    EXPECT_FALSE(verifier_qr_securite(qr_a_pour_b, a, b));
    EXPECT_TRUE(verifier_qr_securite(b_pour_a, a, b));
    // Same identity on both sides: the own check matches its own payload.
    EXPECT_TRUE(verifier_qr_securite(charge_qr_securite(a, a), a, a));
}

TEST(Identite, ChargesMalFormeesRefusees) {
    auto octets =
        *commun::decoder_base64(qr_a_pour_b, commun::AlphabetBase64::url, commun::RemplissageLu::interdit);
    auto encoder = [](const std::vector<std::uint8_t>& o) {
        return commun::encoder_base64(o, commun::AlphabetBase64::url, commun::Remplissage::sans);
    };
    auto version = octets;
    version[0] = 0x02;
    ASSERT_EQ(octets.size(), taille_charge_qr);
    const std::vector<std::uint8_t> courte(octets.begin(), octets.begin() + 60);
    auto longue = octets;
    longue.push_back(0);
    auto derniere = octets;
    derniere.back() ^= 1;
    std::string standard =
        commun::encoder_base64(octets, commun::AlphabetBase64::standard, commun::Remplissage::sans);
    ASSERT_NE(standard, qr_a_pour_b);  // the vector holds "-", so the standard alphabet writes "+"
    const std::string refusees[] = {encoder(version),
                                    encoder(courte),
                                    encoder(longue),
                                    encoder(derniere),
                                    standard,
                                    std::string(qr_a_pour_b) + "==",
                                    std::string(qr_a_pour_b.substr(0, 81)) + "h",  // trailing bits
                                    "",
                                    "pas du base64 !"};
    for (const std::string& t : refusees)
        EXPECT_FALSE(verifier_qr_securite(t, b, a)) << t;
}

}  // namespace
}  // namespace tarvenn::chiffrement
