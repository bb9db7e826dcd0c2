// Call recording: once a recorded call has ended, the engine's WAV files of both directions become one sealed
// two-channel FLAC file (left = received, right = sent), an upload entry is queued in the sealed upload
// queue, the history line shows the outcome, and the engine's WAV files are removed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "coeur/coeur.h"
#include "coffre/fichier_scelle.h"
#include "reglages/listes_persistees.h"
#include "suivi/audio_appel.h"
#include "suivi/scellement_flac.h"

namespace tarvenn::suivi {

inline constexpr std::size_t taille_flac_max = 62'914'560;  // 60 MiB

// The whole finalisation of one ended call; blocking (run it on the blocking pool, never under the state
// lock). Consent false: the WAV files are removed and nothing else happens. Otherwise the outcome is written
// to the history line (`aucun`, `erreur`, `en_attente` or `local`), the upload queue and the snapshot. This
// is what `ServicesCoeur::finaliser_enregistrement` does in the program.
void finaliser_enregistrement(coeur::Coeur& c, const coeur::effets::FinaliserEnregistrement& charge);

// Start-up work: the engine's recording folder is emptied of the files an earlier run left (the engine never
// announces them again). Only plain files directly inside it go; failures are ignored.
void vider_enregistrements_en_cours(const std::filesystem::path& dossier);

// Seals the compact JSON array of the entries under the key and replaces the file atomically.
std::expected<void, std::string> ecrire_televersements(const std::filesystem::path& chemin,
                                                       const CleScellement& cle,
                                                       const std::vector<Televersement>& entrees);

// "%Y%m%d-%H%M%S.flac" of the instant in UTC (wall-clock milliseconds, floored to the second).
std::string nom_fichier_enregistrement(std::int64_t instant_ms);

// The sealed recording of a call: <data folder>/enregistrements/<id>.flac.kzv.
std::filesystem::path chemin_enregistrement_scelle(const std::filesystem::path& dossier_donnees,
                                                   const std::string& id_appel);

}  // namespace tarvenn::suivi
