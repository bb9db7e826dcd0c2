// A vault held in memory for the tests; a read can be made to fail, as a locked keyring would.
// Nothing is written anywhere.
#pragma once

#include <atomic>
#include <map>
#include <string>

#include "coffre/coffre.h"

namespace tarvenn::coeur {

class CoffreMemoire final : public Coffre {
  public:
    std::expected<std::optional<std::string>, std::string> lire_secret(std::string_view nom) override {
        ++lectures;
        if (lecture_en_erreur) return std::unexpected(std::string("trousseau verrouillé"));
        auto it = secrets.find(std::string(nom));
        if (it == secrets.end()) return std::optional<std::string>{};
        return std::optional<std::string>(it->second);
    }
    std::expected<void, std::string> ecrire_secret(std::string_view nom, std::string_view valeur) override {
        secrets[std::string(nom)] = std::string(valeur);
        return {};
    }
    std::expected<void, std::string> effacer_secret(std::string_view nom) override {
        secrets.erase(std::string(nom));
        return {};
    }
    std::map<std::string, std::string> secrets;
    bool lecture_en_erreur = false;
    // Reads asked so far.
    std::atomic<std::size_t> lectures{0};
};

}  // namespace tarvenn::coeur
