/*
 * Turns the shared JSON vector files into records whose fields are read with a chosen type.
 * enregistrements parses a file into records, and each record carries its place, extended by every
 * nested read so that a failure can name the exact field. Reads go through champ, which reports a
 * missing field, and mostly through lire, which reports a wrong type. Problems become non-fatal
 * test failures with an empty value, not exceptions.
 */
#include "vecteurs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

namespace tarvenn::mls::test {

// Both letter cases are accepted and an empty text gives no bytes. An odd length or a foreign
// character throws; octets and liste_octets turn that into a test failure.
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
        // The first digit is the high half: "a7" gives 10 * 16 + 7 = 167.
        sortie.push_back(static_cast<std::uint8_t>(h * 16 + b));
    }
    return sortie;
}

std::string en_hex(const Octets& octets) {
    static const char chiffres[] = "0123456789abcdef";
    std::string s;
    for (std::uint8_t o : octets) {
        // High half first, the reverse of hex: 167 is 0xa7, so 167 >> 4 = 10 gives 'a' and 167 &
        // 15 = 7 gives '7'.
        s += chiffres[o >> 4];
        s += chiffres[o & 15];
    }
    return s;
}

Enregistrement::Enregistrement(nlohmann::json valeur, std::string lieu)
    : valeur_(std::move(valeur)), lieu_(std::move(lieu)) {}

std::size_t Enregistrement::nombre_champs() const {
    return valeur_.is_object() ? valeur_.size() : 0;
}

// Reports no failure, unlike champ, so it suits fields that may be left out.
bool Enregistrement::present(std::string_view nom) const {
    if (!valeur_.is_object()) return false;
    auto it = valeur_.find(nom);
    return it != valeur_.end() && !it->is_null();
}

// The pointer leads into valeur_ and is valid only as long as this record. A null field is still
// found here, and it is lire or the caller that refuses it.
const nlohmann::json* Enregistrement::champ(std::string_view nom) const {
    if (!valeur_.is_object()) {
        ADD_FAILURE() << lieu_ << " : pas un objet, " << nom << " illisible";
        return nullptr;
    }
    auto it = valeur_.find(nom);
    if (it == valeur_.end()) {
        ADD_FAILURE() << lieu_ << "." << nom << " : champ absent";
        return nullptr;
    }
    return &*it;
}

// champ has already reported a missing field, so only a wrong type is reported here: each bad read
// gives one failure.
template <class T>
T Enregistrement::lire(std::string_view nom, T defaut) const {
    const nlohmann::json* j = champ(nom);
    if (j == nullptr) return defaut;
    try {
        return j->get<T>();
    } catch (const nlohmann::json::exception& e) {
        ADD_FAILURE() << lieu_ << "." << nom << " : " << e.what();
        return defaut;
    }
}

Octets Enregistrement::octets(std::string_view nom) const {
    // After a failed read the text is empty, which hex accepts, so the same field is not reported
    // twice.
    const std::string texte = lire<std::string>(nom, {});
    try {
        return hex(texte);
    } catch (const std::invalid_argument& e) {
        ADD_FAILURE() << lieu_ << "." << nom << " : " << e.what();
        return {};
    }
}

std::string Enregistrement::texte(std::string_view nom) const {
    return lire<std::string>(nom, {});
}

std::uint64_t Enregistrement::entier(std::string_view nom) const {
    return lire<std::uint64_t>(nom, 0);
}

Enregistrement Enregistrement::objet(std::string_view nom) const {
    const nlohmann::json* j = champ(nom);
    // A missing field becomes an empty object, so later reads on it report their own field as
    // absent rather than "pas un objet".
    return Enregistrement(j ? *j : nlohmann::json::object(), lieu_ + "." + std::string(nom));
}

std::vector<Enregistrement> Enregistrement::liste(std::string_view nom) const {
    const nlohmann::json* j = champ(nom);
    if (j == nullptr) return {};
    // The temporary record gives the elements their full place, such as "epochs[2]" under the
    // parent. The elements hold copies, so they outlive it.
    return Enregistrement(*j, lieu_ + "." + std::string(nom)).elements();
}

std::vector<Enregistrement> Enregistrement::elements() const {
    std::vector<Enregistrement> lus;
    if (!valeur_.is_array()) {
        ADD_FAILURE() << lieu_ << " : pas une liste";
        return lus;
    }
    for (std::size_t i = 0; i < valeur_.size(); ++i)
        lus.emplace_back(valeur_[i], lieu_ + "[" + std::to_string(i) + "]");
    return lus;
}

// Each array element gives exactly one entry, empty for null or bad hex, so positions still match
// the file and callers can index by leaf.
std::vector<std::optional<Octets>> Enregistrement::liste_octets(std::string_view nom) const {
    std::vector<std::optional<Octets>> elements;
    for (const auto& e : lire<std::vector<nlohmann::json>>(nom, {})) {
        const std::string lieu = lieu_ + "." + std::string(nom) + "[" + std::to_string(elements.size()) + "]";
        if (e.is_null()) {
            elements.emplace_back();
        } else if (!e.is_string()) {
            ADD_FAILURE() << lieu << " : " << e;
            elements.emplace_back();
        } else {
            try {
                elements.emplace_back(hex(e.get<std::string>()));
            } catch (const std::invalid_argument& erreur) {
                ADD_FAILURE() << lieu << " : " << erreur.what();
                elements.emplace_back();
            }
        }
    }
    return elements;
}

std::vector<std::optional<std::uint32_t>> Enregistrement::liste_indices(std::string_view nom) const {
    std::vector<std::optional<std::uint32_t>> elements;
    for (const auto& e : lire<std::vector<nlohmann::json>>(nom, {})) {
        // The parser stores integers without a minus sign as unsigned, so -1, 1.5 or "1" go to the
        // other branch and are reported.
        if (e.is_number_unsigned()) {
            elements.emplace_back(e.get<std::uint32_t>());
        } else {
            if (!e.is_null()) ADD_FAILURE() << lieu_ << "." << nom << "[" << elements.size() << "] : " << e;
            elements.emplace_back();
        }
    }
    return elements;
}

std::vector<std::vector<std::uint32_t>> Enregistrement::liste_listes(std::string_view nom) const {
    return lire<std::vector<std::vector<std::uint32_t>>>(nom, {});
}

std::vector<Enregistrement> enregistrements(const std::string& chemin) {
    const std::string complet = std::string(TARVENN_DONNEES_TEST) + "/" + chemin;
    std::vector<Enregistrement> lus;
    std::ifstream f(complet);
    // With exceptions off, a malformed file gives a discarded value and a missing one gives null.
    // Neither is an array, so the check below covers both.
    auto toutes = f ? nlohmann::json::parse(f, nullptr, false) : nlohmann::json();
    if (!toutes.is_array()) {
        ADD_FAILURE() << "fichier de vecteurs illisible : " << complet;
        return lus;
    }
    for (std::size_t i = 0; i < toutes.size(); ++i)
        lus.emplace_back(std::move(toutes[i]), chemin + "[" + std::to_string(i) + "]");
    return lus;
}

std::vector<Enregistrement> enregistrements_suite1(const std::string& chemin) {
    std::vector<Enregistrement> retenus;
    for (auto& e : enregistrements(chemin)) {
        // Other suites are out of this engine's scope: skipped on purpose.
        if (e.present("cipher_suite") && e.entier("cipher_suite") != 1) continue;
        retenus.push_back(std::move(e));
    }
    // Without this check a file with no usable record would let the loops of the tests pass
    // without testing anything.
    EXPECT_FALSE(retenus.empty()) << chemin;
    return retenus;
}

}  // namespace tarvenn::mls::test
