#include "vecteurs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace tarvenn::mls::test {

Octets hex(const std::string& texte) {
    auto valeur = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    Octets sortie;
    if (texte.size() % 2 != 0) throw std::invalid_argument("hex impair");
    for (std::size_t i = 0; i < texte.size(); i += 2) {
        const int h = valeur(texte[i]);
        const int b = valeur(texte[i + 1]);
        if (h < 0 || b < 0) throw std::invalid_argument("hex invalide");
        sortie.push_back(static_cast<std::uint8_t>(h * 16 + b));
    }
    return sortie;
}

std::string en_hex(const Octets& octets) {
    static const char chiffres[] = "0123456789abcdef";
    std::string s;
    for (std::uint8_t o : octets) {
        s += chiffres[o >> 4];
        s += chiffres[o & 15];
    }
    return s;
}

nlohmann::json charger(const std::string& chemin) {
    const std::string complet = std::string(TARVENN_DONNEES_TEST) + "/" + chemin;
    std::ifstream f(complet);
    if (!f) {
        ADD_FAILURE() << "fichier de vecteurs illisible : " << complet;
        return nlohmann::json::array();
    }
    return nlohmann::json::parse(f);
}

nlohmann::json entrees_suite1(const std::string& chemin) {
    nlohmann::json toutes = charger(chemin);
    nlohmann::json retenues = nlohmann::json::array();
    for (auto& entree : toutes) {
        // Other suites are out of this engine's scope: skipped on purpose.
        if (entree.contains("cipher_suite") && entree["cipher_suite"] != 1) continue;
        retenues.push_back(entree);
    }
    EXPECT_FALSE(retenues.empty()) << chemin;
    return retenues;
}

}  // namespace tarvenn::mls::test
