// The credential store under the vault: named text items of the service "Tarvenn Phone", read, written and
// deleted one by one. The session keyring is the product's store; a file store serves banc and the tests.
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tarvenn::coffre {

inline constexpr std::string_view service_coffre = "Tarvenn Phone";

inline constexpr std::string_view element_secrets = "secrets";
inline constexpr std::string_view element_relais = "secrets-relais";
// Single items of earlier versions, in migration order.
inline constexpr std::array<std::string_view, 5> anciens_elements{
    "compte-sip", "compte-standard", "dorsaline-poste", "cle-chiffrement-locale", "dorsaline-identification"};

inline constexpr std::string_view prefixe_lecture = "coffre illisible : ";
inline constexpr std::string_view prefixe_ecriture = "écriture dans le coffre impossible : ";

class MagasinElements {
  public:
    virtual ~MagasinElements() = default;

    // The item's text, nothing when it does not exist, or "coffre illisible : …" (data that is not UTF-8
    // included).
    virtual std::expected<std::optional<std::string>, std::string> charger_element(
        std::string_view element) = 0;
    // Creates the item or replaces its text; failure: "écriture dans le coffre impossible : …".
    virtual std::expected<void, std::string> ecrire_element(std::string_view element,
                                                            std::string_view texte) = 0;
    // Deletes the item; a missing item is a success. Failures: "coffre : élément introuvable (code {})" when
    // the search fails, "effacement dans le coffre impossible (code {})" when the delete does.
    virtual std::expected<void, std::string> effacer_element(std::string_view element) = 0;
};

}  // namespace tarvenn::coffre
