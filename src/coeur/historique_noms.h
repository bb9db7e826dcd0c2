// The call history and the caller-name cache: their sealed files, the history cap, completing lines with
// cached names, storing identification results, and the history and name commands' operations.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cadre/porte_commandes.h"
#include "coeur/coeur.h"

namespace tarvenn::coeur {

inline constexpr std::size_t cache_noms_max = 5000;
inline constexpr std::size_t noms_numeros_max = 200;
inline constexpr std::size_t recherches_par_lot = 8;
inline constexpr int64_t recherche_delai_s = 21599;

// Keeps the newest 2,000 lines.
void limiter_historique(LignesHistorique& lignes);

// The line of an incoming call missed without ever reaching the engine (an account call, a video call), not
// yet seen: no duration, no recording, no note. `debut`: its start as the history writes it (RFC 3339).
LigneHistorique ligne_appel_manque(std::string id, std::optional<std::string> numero,
                                   std::optional<std::string> nom, std::string debut, bool video);

// Seals and writes the lines or the cache atomically.
std::expected<void, std::string> ecrire_historique_scelle(const FichierScelle& fichier,
                                                          const LignesHistorique::Lignes& lignes);
std::expected<void, std::string> ecrire_cache_noms(const FichierScelle& fichier, const CacheNoms& cache);

// Hands the save of the history's lines (shared, not copied) to historique.kzv to the core's writer: call it
// under the state lock, right after the change, and let the returned departure go once that lock is
// released (the writer is woken then). `fin` receives the result where the write is done (without it, a
// failure is logged); then, when it was written, the snapshot's view of the history moves on to this save
// (`Coeur::historique_ecrit`) and, when the write ran on the blocking pool, the snapshot is published again.
[[nodiscard]] coffre::EcrivainDiffere::Depart ecrire_historique_differe(
    Coeur& c, const EtatCoeur& e, coffre::EcrivainDiffere::Fin fin = {});

// What the user is told, before the write's failure, when the history's lines could not be saved and no
// command answers it ("Historique des appels non enregistré, nouvel essai dans un moment : enregistrement de
// historique.kzv impossible : disque plein"). Told once until a save goes through.
inline constexpr std::string_view texte_historique_refuse =
    "Historique des appels non enregistré, nouvel essai dans un moment : ";
// How long after a refused save of the history it is tried again.
inline constexpr int64_t historique_nouvel_essai_ms = 10'000;

// One tick of call supervision: when a save of the history was refused (`Coeur::historique_refuse`) at
// least `historique_nouvel_essai_ms` ago, the lines in memory are handed to the writer again. Call it
// unlocked.
void reessayer_historique(Coeur& c);

// Waits until the history saves handed over so far have ended (written or failed); it does pending ones in
// the calling thread. Call it unlocked, before answering a change of the history as done.
void attendre_historique_ecrit(Coeur& c);

std::optional<std::string> nom_en_cache(const CacheNoms& cache, std::string_view numero);
std::optional<std::string> fiche_en_cache(const CacheNoms& cache, std::string_view numero);

// Fills missing names and cards of lines from the cache; never overwrites. True when a line changed.
bool completer_ligne_historique(const CacheNoms& cache, LigneHistorique& ligne, std::string_view indicatif);
bool completer_noms_historique(const CacheNoms& cache, LignesHistorique::Lignes& lignes,
                               std::string_view indicatif);

// Stores an identification result (normalised number, name, optional card) in the cache, then completes the
// history from it. True when the history changed. Never holds both locks.
bool memoriser_noms(Coeur& c, std::string_view numero, std::string_view nom,
                    const std::optional<std::string>& fiche);

// The history completed from the cache, newest first (the stored lines are not changed).
commun::Json historique(Coeur& c);
// {number as given: {nom, fiche?}} for the cached numbers among the first 200; unknown numbers may start
// one look-up batch when the relay is paired.
commun::Json noms_numeros(Coeur& c, const std::vector<std::string>& numeros);
// Marks every line seen, publishes, withdraws the application's notifications, then waits for the save of
// historique.kzv (call it unlocked, off the window's thread). A failed save is logged and its text returned;
// the lines stay seen in memory.
std::expected<void, std::string> marquer_manques_vus(Coeur& c);
// Empties the history, the local notes and the name cache, then publishes; waits for the three files'
// saves (call it unlocked, off the window's thread). The history command and the account's wipe both come
// here. A failed save is logged and its text returned; the lists stay empty in memory.
std::expected<void, std::string> vider_historique_local(Coeur& c);

}  // namespace tarvenn::coeur
