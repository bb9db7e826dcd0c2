// Reading the sealed lists back at start: each file's JSON with its strict rules (any fault fails the whole
// file), and the load step that sets an unreadable file aside (coffre/fichiers_mis_de_cote.h: never over an
// earlier copy, logged and told to the window) and starts empty.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "coffre/fichier_scelle.h"
#include "coffre/fichiers_mis_de_cote.h"
#include "reglages/listes_persistees.h"

namespace tarvenn {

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

// The opened content of the sealed file, or nothing: a file that cannot be read is left where it is; one that
// does not open is set aside.
std::optional<std::vector<std::uint8_t>> ouvrir_liste(const std::filesystem::path& chemin,
                                                      const CleScellement& cle);
}  // namespace reglages

// Loads one list at start; never fails: a missing or unreadable file gives an empty list, a file that does
// not open or read is set aside and gives an empty list.
template <class Liste>
Liste charger_liste_scellee(const std::filesystem::path& chemin, const CleScellement& cle,
                            std::expected<Liste, std::string> (*lecteur)(std::span<const std::uint8_t>)) {
    auto clair = reglages::ouvrir_liste(chemin, cle);
    if (!clair) return Liste{};
    auto liste = lecteur(*clair);
    if (!liste) {
        coffre::mettre_de_cote(chemin);
        return Liste{};
    }
    return std::move(*liste);
}

}  // namespace tarvenn
