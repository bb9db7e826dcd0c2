// Sealed files against an independent AES-GCM implementation (python3-cryptography): each side opens what the
// other sealed.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "coffre/ecriture_atomique.h"
#include "coffre/fichier_scelle.h"
#include "commun/hex.h"
#include "fakes/dossier_temporaire.h"

namespace tarvenn {
namespace {

namespace fs = std::filesystem;

std::string executer(const std::string& commande) {
    std::string texte;
    FILE* f = ::popen(commande.c_str(), "r");
    if (f == nullptr) return texte;
    char tampon[4096];
    std::size_t n;
    while ((n = std::fread(tampon, 1, sizeof tampon, f)) > 0)
        texte.append(tampon, n);
    ::pclose(f);
    return texte;
}

std::string script(const std::string& action, const CleScellement& cle, const fs::path& a,
                   const fs::path& b = {}) {
    std::string commande = "/usr/bin/python3 " SCRIPT_SCELLE " " + action + " " + commun::encoder_hex(cle) +
                           " '" + a.string() + "'";
    if (!b.empty()) commande += " '" + b.string() + "'";
    return executer(commande + " 2>&1");
}

std::vector<std::uint8_t> lire(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

class LecteurIndependant : public ::testing::Test {
  protected:
    void SetUp() override { std::iota(cle.begin(), cle.end(), std::uint8_t{0x40}); }
    fakes::DossierTemporaire dossier;
    CleScellement cle{};
};

TEST_F(LecteurIndependant, OuvreCeQueNousScellons) {
    const std::string clairs[] = {"", "[]", std::string("\0\xff", 2) + "é", std::string(70000, 'x')};
    for (const auto& clair : clairs) {
        const auto chemin = dossier.chemin() / "historique.kzv";
        ASSERT_TRUE((FichierScelle{chemin, cle}.ecrire(clair)).has_value());
        EXPECT_EQ(script("ouvrir", cle, chemin), commun::encoder_hex(clair) + "\n");
    }
    // Another key: the independent side refuses too.
    auto autre = cle;
    autre[0] ^= 0x80;
    EXPECT_EQ(script("ouvrir", autre, dossier.chemin() / "historique.kzv"), "refuse\n");
}

TEST_F(LecteurIndependant, NousOuvronsCeQuIlScelle) {
    const std::string clair = R"({"entrees":{"+262692000000":{"nom":"Élodie","vu":1}}})";
    const auto source = dossier.ecrire("clair.json", clair);
    const auto scelle = dossier.chemin() / "noms.kzv";
    ASSERT_EQ(script("sceller", cle, source, scelle), "");
    const auto ouvert = ouvrir_fichier_scelle(cle, lire(scelle));
    ASSERT_TRUE(ouvert.has_value()) << ouvert.error();
    EXPECT_EQ(std::string(ouvert->begin(), ouvert->end()), clair);
}

// A streamed file whose start is rewritten at the end: its start's ciphertext and its tag are derived from the
// first pass, not sealed anew. The file must be, byte for byte, what one-shot GCM gives for the final
// plaintext under its nonce, and the independent side must open it. Starts and sizes around the 16-byte blocks,
// so that a wrong power of the hash key or a wrong bit order in the field shows in the tag.
TEST_F(LecteurIndependant, DebutReecritCommeUnScellementDirect) {
    struct Cas {
        std::size_t debut, taille;
    };
    const Cas cas[] = {{1, 1},   {1, 16},  {16, 16},    {16, 17},    {17, 17},   {17, 32},    {17, 33},
                       {42, 20}, {42, 42}, {42, 47},    {42, 48},    {42, 49},   {42, 65536}, {42, 65553},
                       {48, 48}, {48, 64}, {48, 70001}, {33, 200000}};
    std::mt19937 alea(51);
    auto octet = [&] { return static_cast<std::uint8_t>(alea()); };
    for (auto& x : cle)
        x = octet();
    const FichierScelle cible{dossier.chemin() / "appel.flac.kzv", cle};
    for (const auto& c : cas) {
        SCOPED_TRACE(testing::Message() << "début " << c.debut << ", taille " << c.taille);
        std::vector<std::uint8_t> clair(c.taille);
        std::generate(clair.begin(), clair.end(), octet);
        auto e = EcritureScellee::commencer(cible, c.debut);
        ASSERT_TRUE(e.has_value()) << e.error();
        for (std::size_t i = 0; i < clair.size();) {
            const std::size_t n = std::min<std::size_t>(1 + alea() % 9000, clair.size() - i);
            ASSERT_TRUE(e->ajouter(std::span(clair).subspan(i, n)));
            i += n;
        }
        // Every byte of the start changes (its first and last bytes by one bit), in two rewrites.
        const std::size_t debut = std::min(c.debut, c.taille);
        std::vector<std::uint8_t> nouveau(debut);
        for (std::size_t i = 0; i < debut; ++i)
            nouveau[i] = static_cast<std::uint8_t>(clair[i] ^ (i == 0 || i + 1 == debut ? 1 : 1 + alea() % 255));
        const std::size_t moitie = debut / 2;
        ASSERT_TRUE(e->reecrire_debut(moitie, std::span(nouveau).subspan(moitie)));
        ASSERT_TRUE(e->reecrire_debut(0, std::span(nouveau).first(moitie)));
        std::copy(nouveau.begin(), nouveau.end(), clair.begin());

        std::vector<std::uint8_t> parcouru;
        auto r = e->terminer(
            [&](std::span<const std::uint8_t> o) { parcouru.insert(parcouru.end(), o.begin(), o.end()); });
        ASSERT_TRUE(r.has_value()) << r.error();
        EXPECT_TRUE(parcouru == clair);
        const auto scelle = lire(cible.chemin);
        ASSERT_EQ(scelle.size(), c.taille + surcout_scellement);
        NonceScellement nonce{};
        std::copy_n(scelle.begin() + 6, nonce.size(), nonce.begin());
        EXPECT_TRUE(scelle == sceller_fichier_avec_nonce(cle, nonce, clair));
        EXPECT_EQ(script("ouvrir", cle, cible.chemin), commun::encoder_hex(clair) + "\n");
    }
}

}  // namespace
}  // namespace tarvenn
