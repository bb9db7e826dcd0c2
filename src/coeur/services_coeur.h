// What the phone core asks of the subsystems around it that run outside its lock: caller identification,
// the practice-management relay, the caller-name cache, recording finalisation. Each operation starts its own
// work and returns at once; the defaults do nothing, so a core runs before those subsystems are present.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
    // Completes a history line's name and card from the cache (called with the state and the cache locked).
    // The default fills what is missing from the entry of the line's normalised number.
    virtual void completer_noms_historique(LigneHistorique& ligne, const CacheNoms& cache,
                                           std::string_view indicatif);
    // The cached name of a normalised number.
    virtual std::optional<std::string> nom_en_cache(const CacheNoms& cache, std::string_view numero) {
        auto it = cache.entrees.find(std::string(numero));
        if (it == cache.entrees.end()) return std::nullopt;
        return it->second.nom;
    }
    // Encodes, keeps or deletes a call's recording files (runs on the blocking pool).
    virtual void finaliser_enregistrement(Coeur&, const effets::FinaliserEnregistrement&) {}

    // Whether an open video room holds the microphone (read under the video state's own lock).
    virtual bool visio_tient_micro(Coeur&) { return false; }
    // Keeps the note of an attended transfer for its end (the switch side normalises and keeps it).
    virtual void retenir_note_transfert(Coeur&, std::string_view /*id_appel*/, std::string_view /*cible*/,
                                        std::string_view /*note*/) {}
    // Starts one batch of name look-ups for these normalised numbers. The batch clears
    // `recherche_noms_en_cours` when it ends; the default looks nothing up and clears it at once.
    virtual void identifier_numeros(Coeur& c, std::vector<std::string> numeros);
    // Empties the locally kept notes (notes.kzv); the default rewrites the file with an empty list. A failed
    // write is logged and its text returned.
    virtual std::expected<void, std::string> vider_notes_locales(Coeur& c);
};

}  // namespace tarvenn::coeur
