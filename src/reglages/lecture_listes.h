// Reading the sealed lists back at start: each file's JSON with its strict rules (any fault fails the whole
// file), and the load step that sets an unreadable file aside (coffre/fichiers_mis_de_cote.h: never over an
// earlier copy, logged and told to the window) and starts empty.
#pragma once

#include <algorithm>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "coffre/fichier_scelle.h"
#include "coffre/fichiers_mis_de_cote.h"
#include "commun/json_lecture.h"
#include "reglages/listes_persistees.h"

namespace tarvenn {

// The tables the lists are read and written with (ecriture_listes.h): the words of each enumeration, the name
// and fields of each record, in the order the members are written.
std::span<const commun::MotJson<Sens>> mots_json(commun::TypeJson<Sens>);
std::span<const commun::MotJson<IssueAppel>> mots_json(commun::TypeJson<IssueAppel>);
std::span<const commun::MotJson<EtatEnregistrement>> mots_json(commun::TypeJson<EtatEnregistrement>);
const commun::EnregistrementJson<LigneHistorique>& enregistrement_json(commun::TypeJson<LigneHistorique>);
const commun::EnregistrementJson<EntreeNom>& enregistrement_json(commun::TypeJson<EntreeNom>);
const commun::EnregistrementJson<CacheNoms>& enregistrement_json(commun::TypeJson<CacheNoms>);
const commun::EnregistrementJson<ElementFile>& enregistrement_json(commun::TypeJson<ElementFile>);
const commun::EnregistrementJson<File>& enregistrement_json(commun::TypeJson<File>);
const commun::EnregistrementJson<Televersement>& enregistrement_json(commun::TypeJson<Televersement>);

commun::ResultatLecture lire_json(const commun::Json& v, LigneHistorique& cible,
                                  const commun::ContexteLecture& c);
commun::ResultatLecture lire_json(const commun::Json& v, EntreeNom& cible, const commun::ContexteLecture& c);
commun::ResultatLecture lire_json(const commun::Json& v, CacheNoms& cible, const commun::ContexteLecture& c);
commun::ResultatLecture lire_json(const commun::Json& v, ElementFile& cible, const commun::ContexteLecture& c);
commun::ResultatLecture lire_json(const commun::Json& v, File& cible, const commun::ContexteLecture& c);
commun::ResultatLecture lire_json(const commun::Json& v, Televersement& cible,
                                  const commun::ContexteLecture& c);

// Each gives the entries in file order, or a technical description that nobody shows. The history gives its
// first historique_max lines (the newest); the lines past them are not read into records.
std::expected<std::vector<LigneHistorique>, std::string> lire_lignes_historique(
    std::span<const std::uint8_t> contenu);
std::expected<std::map<std::string, EntreeNom>, std::string> lire_cache_noms(
    std::span<const std::uint8_t> contenu);
std::expected<std::vector<ElementFile>, std::string> lire_file_evenements(
    std::span<const std::uint8_t> contenu);
std::expected<std::vector<Televersement>, std::string> lire_televersements(
    std::span<const std::uint8_t> contenu);

namespace reglages {

inline constexpr std::size_t tous_les_elements = std::numeric_limits<std::size_t>::max();

// The most elements of a stored list read from its file: all of them, but for the history's lines, read up
// to historique_max.
template <class Liste>
inline constexpr std::size_t elements_lus = tous_les_elements;
template <>
inline constexpr std::size_t elements_lus<std::vector<LigneHistorique>> = historique_max;

// The part of a JSON text that reading its array's first `nombre` elements needs, kept as the text comes
// in pieces, found by following strings and nesting only: the whole text when its array has `nombre`
// elements or fewer, else the array closed after the `nombre`-th. What the reading refuses anyway is kept up
// to its first character that says so (a text that is not an array, a character after the array's end),
// and the reading judges the rest, so that the kept part is bounded by what is read.
class TeteDeTableau {
  public:
    explicit TeteDeTableau(std::size_t nombre);
    // False once nothing more is kept.
    bool ajouter(std::span<const std::uint8_t> octets);
    std::vector<std::uint8_t> prendre() &&;

  private:
    enum class Etat { debut, dedans, chaine, echappement, apres };
    std::size_t nombre_;
    std::size_t elements_ = 0;
    std::size_t profondeur_ = 0;
    Etat etat_ = Etat::debut;
    bool ferme_ = false;  // nothing more is kept
    std::vector<std::uint8_t> texte_;
};

// The opened content of the sealed file, or nothing: a file that cannot be read is left where it is; one that
// does not open is set aside. Of a JSON array, only the first `elements_lus` elements are kept
// (TeteDeTableau); the rest of the file is only checked against its seal's tag.
std::optional<std::vector<std::uint8_t>> ouvrir_liste(const std::filesystem::path& chemin,
                                                      const CleScellement& cle,
                                                      std::size_t elements_lus = tous_les_elements);
}  // namespace reglages

// Loads one list at start; never fails: a missing or unreadable file gives an empty list, a file that does
// not open or read is set aside and gives an empty list. Of a longer array, the first `elements` only.
template <class Liste>
Liste charger_liste_scellee(const std::filesystem::path& chemin, const CleScellement& cle,
                            std::expected<Liste, std::string> (*lecteur)(std::span<const std::uint8_t>),
                            std::size_t elements = reglages::elements_lus<Liste>) {
    auto clair = reglages::ouvrir_liste(chemin, cle, std::min(elements, reglages::elements_lus<Liste>));
    if (!clair) return Liste{};
    auto liste = lecteur(*clair);
    if (!liste) {
        coffre::mettre_de_cote(chemin);
        return Liste{};
    }
    return std::move(*liste);
}

}  // namespace tarvenn
