// The secret vault as the rest of the program sees it: read, write and delete of a named secret text.
// Implementations keep every secret of the application; callers never learn where.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tarvenn {

class Coffre {
  public:
    virtual ~Coffre() = default;

    // The secret under `nom`, nothing when there is none, or an error text.
    virtual std::expected<std::optional<std::string>, std::string> charger_secret(std::string_view nom) = 0;
    // Stores `valeur` under `nom` (replacing any previous value).
    [[nodiscard]] virtual std::expected<void, std::string> ecrire_secret(std::string_view nom,
                                                                         std::string_view valeur) = 0;
    // Removes `nom`; removing a name that is not there succeeds.
    [[nodiscard]] virtual std::expected<void, std::string> effacer_secret(std::string_view nom) = 0;
};

using CoffrePartage = std::shared_ptr<Coffre>;

}  // namespace tarvenn
