// Sealed files against an independent AES-GCM implementation (python3-cryptography): each side opens what the
// other sealed.
#include <cstdio>
#include <fstream>
#include <numeric>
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

}  // namespace
}  // namespace tarvenn
