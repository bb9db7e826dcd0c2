// Account module: the application lock code of four digits: setting, checking and removing it, the growing
// waits after failed attempts and the lock after ten. Every operation here takes the lock-code mutex; those
// that derive run on the blocking pool.
#pragma once

#include "cadre/porte_commandes.h"
#include "compte/derivation_code.h"
#include "compte/etat_compte.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tarvenn::coeur {
class Coeur;
}

namespace tarvenn::compte {

// The refusal words the interface turns into its own messages.
namespace mots_code {
inline constexpr const char* session_requise = "SESSION_REQUISE";
inline constexpr const char* format = "FORMAT";
inline constexpr const char* faible = "FAIBLE";
inline constexpr const char* bloque = "BLOQUE";
inline constexpr const char* verrouille = "VERROUILLE";
inline constexpr const char* ancien_requis = "ANCIEN_REQUIS";
inline constexpr const char* ancien_faux = "ANCIEN_FAUX";
inline constexpr const char* aucun_code = "AUCUN_CODE";
}  // namespace mots_code

// How long after a successful check one change or removal needs no old code.
inline constexpr std::uint64_t fenetre_changement_ms = 60'000;

struct ResultatVerification {
    bool ok = false;
    std::optional<std::int64_t> bloque_jusqua;  // wall-clock ms at which the running wait ends
    std::optional<std::uint32_t> essais_restants;
    bool verrouille = false;
};

struct EtatCodeApp {
    bool defini = false;
    std::optional<std::int64_t> bloque_jusqua;
    bool verrouille = false;
};

commun::Json json_resultat_verification(const ResultatVerification& r);
commun::Json json_etat_code_app(const EtatCodeApp& e);

// Exactly four ASCII digits.
bool code_bien_forme(std::string_view code);
// All equal, a rising or falling run, ABAB, a too common code, or a year from 1940 to 2030.
bool code_faible(std::string_view code);

// Sets or changes the code (old code, or a recent successful check, needed when one exists).
std::expected<void, std::string> definir_code_app(coeur::Coeur& c, EtatCompte& compte, std::string code,
                                                  std::optional<std::string> ancien);
// Checks a candidate; every attempt is counted before the derivation.
std::expected<ResultatVerification, std::string> verifier_code_app(coeur::Coeur& c, EtatCompte& compte,
                                                                   std::string code);
// Removes the code; needs a clean attempt record and the old code (or a recent successful check).
std::expected<void, std::string> effacer_code_app(coeur::Coeur& c, EtatCompte& compte,
                                                  std::optional<std::string> ancien);
// Whether a code is set, the running wait and the lock; derives nothing.
std::expected<EtatCodeApp, std::string> etat_code_app(coeur::Coeur& c, EtatCompte& compte);

}  // namespace tarvenn::compte
