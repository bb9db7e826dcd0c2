// A vault in memory for the end-to-end tests, whose reads, writes and deletions can each be made to fail.
// Nothing is written anywhere.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "coffre/coffre.h"

namespace tarvenn::e2e::essai {

// Keeps the secrets in a map and takes one mutex in each method, so code under test may use it
// from another thread while a test looks on. The three overrides check their failure flag before
// touching the map, so a simulated failure leaves the stored secrets as they were. The two plain
// accessors ignore the flags, which lets a test inspect the contents even while reads are set to
// fail. The fields are public for seeding and switching; direct access bypasses the mutex and
// belongs where no other thread uses the vault.
class CoffreEssai final : public Coffre {
  public:
    std::expected<std::optional<std::string>, std::string> charger_secret(std::string_view nom) override {
        std::lock_guard g(verrou);
        if (lecture_en_erreur) return std::unexpected(std::string("trousseau verrouillé"));
        auto it = secrets.find(std::string(nom));
        // Absence is a success holding an empty optional, so a caller can tell a missing secret
        // from a vault that cannot be read.
        if (it == secrets.end()) return std::optional<std::string>{};
        return std::optional<std::string>(it->second);
    }
    std::expected<void, std::string> ecrire_secret(std::string_view nom, std::string_view valeur) override {
        std::lock_guard g(verrou);
        if (ecriture_en_erreur) return std::unexpected(std::string("trousseau en lecture seule"));
        secrets[std::string(nom)] = std::string(valeur);
        return {};
    }
    std::expected<void, std::string> effacer_secret(std::string_view nom) override {
        std::lock_guard g(verrou);
        if (effacement_en_erreur) return std::unexpected(std::string("effacement refusé"));
        // Erasing a name that is not stored still succeeds, so a deletion can be repeated.
        secrets.erase(std::string(nom));
        return {};
    }
    std::string secret(const std::string& nom) {
        std::lock_guard g(verrou);
        auto it = secrets.find(nom);
        // A missing name and a stored empty string look the same here; contient tells them apart.
        return it == secrets.end() ? std::string() : it->second;
    }
    bool contient(const std::string& nom) {
        std::lock_guard g(verrou);
        return secrets.contains(nom);
    }

    std::mutex verrou;
    std::map<std::string, std::string> secrets;
    bool lecture_en_erreur = false;
    bool ecriture_en_erreur = false;
    bool effacement_en_erreur = false;
};

}  // namespace tarvenn::e2e::essai
