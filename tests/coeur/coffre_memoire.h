// A vault held in memory for the tests; a read or a change can be made to fail, as a locked keyring would.
// Nothing is written anywhere.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "coffre/coffre.h"

namespace tarvenn::coeur {

class CoffreMemoire final : public Coffre {
  public:
    std::expected<std::optional<std::string>, std::string> charger_secret(std::string_view nom) override {
        ++lectures;
        if (lecture_en_erreur) return std::unexpected(std::string("trousseau verrouillé"));
        auto it = secrets.find(std::string(nom));
        if (it == secrets.end()) return std::optional<std::string>{};
        return std::optional<std::string>(it->second);
    }
    std::expected<void, std::string> ecrire_secret(std::string_view nom, std::string_view valeur) override {
        if (avant_changement) avant_changement();
        fil_changement = std::this_thread::get_id();
        if (changement_refuse) return std::unexpected(*changement_refuse);
        secrets[std::string(nom)] = std::string(valeur);
        return {};
    }
    std::expected<void, std::string> effacer_secret(std::string_view nom) override {
        if (avant_changement) avant_changement();
        fil_changement = std::this_thread::get_id();
        if (changement_refuse) return std::unexpected(*changement_refuse);
        secrets.erase(std::string(nom));
        return {};
    }
    std::map<std::string, std::string> secrets;
    bool lecture_en_erreur = false;
    // The refusal every write and removal gives, when set.
    std::optional<std::string> changement_refuse;
    // Run before every write or removal: a vault that holds its answer (its unlock prompt waiting).
    std::function<void()> avant_changement;
    // The thread of the last write or removal.
    std::optional<std::thread::id> fil_changement;
    // Reads asked so far.
    std::atomic<std::size_t> lectures{0};
};

}  // namespace tarvenn::coeur
