// Reading of the settings record: from the text of reglages.json (duplicate keys and trailing text refused,
// faults placed by line and column) or from a JSON value handed over by the settings commands.
#pragma once

#include <expected>
#include <span>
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

// The tables those readers read: the words of each enumeration, the name and fields of each record. The
// page's typed map of the commands describes the record from them (outils/commandes_ts).
std::span<const commun::MotJson<Theme>> mots_json(commun::TypeJson<Theme>);
std::span<const commun::MotJson<ChoixEnregistrement>> mots_json(commun::TypeJson<ChoixEnregistrement>);
std::span<const commun::MotJson<GenreDestinataire>> mots_json(commun::TypeJson<GenreDestinataire>);
const commun::EnregistrementJson<Raccourcis>& enregistrement_json(commun::TypeJson<Raccourcis>);
const commun::EnregistrementJson<ChoixPeripheriques>& enregistrement_json(
    commun::TypeJson<ChoixPeripheriques>);
const commun::EnregistrementJson<Favori>& enregistrement_json(commun::TypeJson<Favori>);
const commun::EnregistrementJson<Reseau>& enregistrement_json(commun::TypeJson<Reseau>);
const commun::EnregistrementJson<StatutDestinataire>& enregistrement_json(
    commun::TypeJson<StatutDestinataire>);
const commun::EnregistrementJson<Destinataire>& enregistrement_json(commun::TypeJson<Destinataire>);
const commun::EnregistrementJson<HeuresCalmes>& enregistrement_json(commun::TypeJson<HeuresCalmes>);
const commun::EnregistrementJson<Reglages>& enregistrement_json(commun::TypeJson<Reglages>);

}  // namespace tarvenn
