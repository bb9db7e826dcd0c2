// What the phone core asks of the subsystems around it that run outside its lock: caller identification,
// the practice-management relay, the caller-name cache, recording finalisation. Each operation starts its own
// work and returns at once; the defaults do nothing, so a core runs before those subsystems are present.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "coeur/effet.h"
#include "reglages/listes_persistees.h"

namespace tarvenn::coeur {

class Coeur;

// The stored pairing with the firm's practice-management relay.
struct Appairage {
    std::string origine;
    std::string identifiant;
    std::string cle;
    std::optional<std::string> cabinet;
    std::optional<std::string> poste;
    std::optional<std::string> collaborateur;
};

class ServicesCoeur {
  public:
    virtual ~ServicesCoeur() = default;

    // Asks the identification API for the caller of call `id_appel` (number already normalised).
    virtual void identifier_appelant(Coeur&, std::string_view /*id_appel*/, std::string_view /*numero*/,
                                     std::string_view /*adresse*/, std::string_view /*cle*/) {}
    // Asks the paired relay for the contact of `numero` (as the call holds it).
    virtual void identifier_par_relais(std::shared_ptr<const Appairage>, Coeur&,
                                       std::string_view /*id_appel*/, std::string_view /*numero*/,
                                       std::string_view /*indicatif*/) {}
    // Completes a history line's name from the cache (called with the state and the cache locked).
    virtual void completer_noms_historique(LigneHistorique&, const CacheNoms&,
                                           std::string_view /*indicatif*/) {}
    // The cached name of a normalised number.
    virtual std::optional<std::string> nom_en_cache(const CacheNoms& cache, std::string_view numero) {
        auto it = cache.entrees.find(std::string(numero));
        if (it == cache.entrees.end()) return std::nullopt;
        return it->second.nom;
    }
    // Encodes, keeps or deletes a call's recording files (runs on the blocking pool).
    virtual void finaliser_enregistrement(Coeur&, const effets::FinaliserEnregistrement&) {}
};

}  // namespace tarvenn::coeur
