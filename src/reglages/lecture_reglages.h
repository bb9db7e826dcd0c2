// Reading of the settings record: from the text of reglages.json (duplicate keys and trailing text refused,
// faults placed by line and column) or from a JSON value handed over by the settings commands.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "commun/json_lecture.h"
#include "reglages/reglages.h"

namespace tarvenn {

// The record, or the first fault ending with " at line {} column {}". Missing members take the defaults.
std::expected<Reglages, std::string> lire_reglages_fichier(std::string_view texte);
// The record from a value (consumed), or the first fault without a position.
std::expected<Reglages, std::string> lire_reglages_valeur(commun::Json valeur);

// Readers of the parts, for the modules that receive them alone.
commun::ResultatLecture lire_json(const commun::Json& v, Theme& cible, const commun::ContexteLecture& c);
commun::ResultatLecture lire_json(const commun::Json& v, ChoixEnregistrement& cible,
                                  const commun::ContexteLecture& c);
commun::ResultatLecture lire_json(const commun::Json& v, GenreDestinataire& cible,
                                  const commun::ContexteLecture& c);
commun::ResultatLecture lire_json(const commun::Json& v, Raccourcis& cible, const commun::ContexteLecture& c);
commun::ResultatLecture lire_json(const commun::Json& v, ChoixPeripheriques& cible,
                                  const commun::ContexteLecture& c);
commun::ResultatLecture lire_json(const commun::Json& v, Favori& cible, const commun::ContexteLecture& c);
commun::ResultatLecture lire_json(const commun::Json& v, Reseau& cible, const commun::ContexteLecture& c);
commun::ResultatLecture lire_json(const commun::Json& v, StatutDestinataire& cible,
                                  const commun::ContexteLecture& c);
commun::ResultatLecture lire_json(const commun::Json& v, Destinataire& cible,
                                  const commun::ContexteLecture& c);
commun::ResultatLecture lire_json(const commun::Json& v, HeuresCalmes& cible,
                                  const commun::ContexteLecture& c);
commun::ResultatLecture lire_json(const commun::Json& v, Reglages& cible, const commun::ContexteLecture& c);

}  // namespace tarvenn
