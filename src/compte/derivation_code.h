// Account module: the Argon2id derivation of the application lock code and the records the vault keeps for
// it (the stored hash with its costs, and the count of failed attempts with the wait still due).
#pragma once

#include "compte/etat_compte.h"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvenn::compte {

inline constexpr const char* texte_parametres_invalides = "paramètres de dérivation invalides";
inline constexpr const char* texte_derivation_impossible = "dérivation impossible";
inline constexpr const char* texte_code_illisible = "code illisible";

using Empreinte = std::array<std::uint8_t, 32>;

// Argon2id, version 0x13, no secret and no associated data: 32 bytes, or one of the two texts above. Slow on
// purpose (19 MiB with the default costs): never on the main thread.
std::expected<Empreinte, std::string> deriver_code_app(const ParametresDerivation& parametres,
                                                       std::string_view code,
                                                       std::span<const std::uint8_t> sel);

// Both 32 bytes and equal, every byte compared.
bool egal_temps_constant(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

// The stored code, the vault item `code-app`.
struct EmpreinteRangee {
    ParametresDerivation parametres;
    std::vector<std::uint8_t> sel;
    Empreinte empreinte{};
};

// {"v":1,"m":…,"t":…,"p":…,"sel":…,"empreinte":…}, compact, Base64 with padding.
std::string json_empreinte_rangee(const EmpreinteRangee& rangee);
// "code illisible" for anything but version 1 with a salt of 8 bytes or more and a 32-byte hash.
std::expected<EmpreinteRangee, std::string> lire_empreinte_rangee(std::string_view texte);

// The attempt record, the vault item `code-app-essais`.
struct Essais {
    std::uint32_t erreurs = 0;
    std::uint64_t restant_ms = 0;
    std::optional<std::uint64_t> repere_ms;
    bool operator==(const Essais&) const = default;
};

inline constexpr std::uint32_t limite_erreurs_code = 10;
// The record an unreadable item stands for: locked.
inline constexpr Essais essais_verrouilles{limite_erreurs_code, 0, std::nullopt};

std::string json_essais(const Essais& essais);
// None when the text is not a valid record.
std::optional<Essais> lire_essais(std::string_view texte);

// The wait still due at monotonic `maintenant` (0: none). A reading below the mark counts as wholly elapsed.
std::uint64_t attente_code_restante(const Essais& essais, std::optional<std::uint64_t> maintenant);

// The wait after a failure that follows `erreurs_avant` consecutive ones, in ms.
std::uint64_t attente_apres_echec(std::uint32_t erreurs_avant);

}  // namespace tarvenn::compte
