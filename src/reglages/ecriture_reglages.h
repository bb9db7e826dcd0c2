// Writing of the settings record: the JSON value (members in record order, empty TURN password and absent
// optional entries of a directory entry left out) and the text of reglages.json, replaced atomically.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "coffre/ecriture_atomique.h"
#include "commun/json_lecture.h"
#include "reglages/reglages.h"

namespace tarvenn {

inline constexpr std::string_view nom_fichier_reglages = "reglages.json";

// The record as a JSON object with exactly the members of the file.
commun::Json json_reglages_valeur(const Reglages& reglages);
// The file's text: two spaces per level, UTF-8 unescaped, no line break after the final brace.
std::string texte_reglages(const Reglages& reglages);
// Writes the text to `chemin` atomically; the error is the write's French text.
[[nodiscard]] std::expected<void, std::string> ecrire_reglages(const std::filesystem::path& chemin,
                                                               const Reglages& reglages);
// The same at a rank taken where the record was copied, under the core lock: of two saves running at once,
// the file ends with the later record.
[[nodiscard]] std::expected<void, std::string> ecrire_reglages(const coffre::RangEcriture& rang,
                                                               const Reglages& reglages);

commun::Json json_destinataire(const Destinataire& destinataire);

}  // namespace tarvenn
