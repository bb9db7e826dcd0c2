// The vocabulary of owner confirmation shared with the interface: the outcome words, the prompt text of a
// confirmation command and the French text of each refusal.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvenn::natif {

namespace issue {
inline constexpr const char* annule = "annule";
inline constexpr const char* bloque = "bloque";
inline constexpr const char* biometrie_absente = "biometrie_absente";
inline constexpr const char* sans_verrouillage = "sans_verrouillage";
inline constexpr const char* erreur = "erreur";
inline constexpr const char* indisponible = "indisponible";
}  // namespace issue

// How long the owner has to answer one confirmation.
inline constexpr long long limite_confirmation_ms = 180'000;

inline constexpr const char* texte_sans_verrouillage =
    "Cet appareil n'a pas de verrouillage (ni biométrie ni code) : la confirmation biométrique est "
    "impossible.";

// The text trimmed of Unicode white space and cut to 120 scalar values; "Confirmer votre identité" when
// empty.
std::string raison_confirmation(std::string_view texte);

// The French text of a refusal, by outcome word.
std::string message_refus_biometrique(const std::optional<std::string>& raison);

}  // namespace tarvenn::natif
