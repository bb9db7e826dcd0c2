// Helpers for the MLS tests: hex decoding and reading the shared test-vector files as typed records.
// The vector folder is fixed at compile time (TARVENN_DONNEES_TEST).
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mls/erreur.h"

namespace tarvenn::mls::test {

Octets hex(const std::string& texte);
std::string en_hex(const Octets& octets);

// One record of a vector file, or a part of one, read field by field with the type the test expects. A field
// that is absent or of another type fails the test with its place in the file (for example
// "mls/key-schedule.json[0].epochs[2].joiner_secret : champ absent"); the read then gives an empty value so
// the test goes on to its own checks.
class Enregistrement {
  public:
    Enregistrement() = default;
    Enregistrement(nlohmann::json valeur, std::string lieu);

    // Where the record stands in its file, for the messages of the test.
    const std::string& lieu() const { return lieu_; }
    // The field is there and is not null.
    bool present(std::string_view nom) const;
    std::size_t nombre_champs() const;

    Octets octets(std::string_view nom) const;  // a hex string
    std::string texte(std::string_view nom) const;
    std::uint64_t entier(std::string_view nom) const;
    Enregistrement objet(std::string_view nom) const;
    // An array field: its elements as records, as hex strings or as node indexes (null: none).
    std::vector<Enregistrement> liste(std::string_view nom) const;
    // The record itself when it is an array (an element of an array of arrays).
    std::vector<Enregistrement> elements() const;
    std::vector<std::optional<Octets>> liste_octets(std::string_view nom) const;
    std::vector<std::optional<std::uint32_t>> liste_indices(std::string_view nom) const;
    std::vector<std::vector<std::uint32_t>> liste_listes(std::string_view nom) const;

  private:
    // The field, or none after a failure naming it.
    const nlohmann::json* champ(std::string_view nom) const;
    template <class T>
    T lire(std::string_view nom, T defaut) const;

    nlohmann::json valeur_;
    std::string lieu_;
};

// The records of `<TARVENN_DONNEES_TEST>/<chemin>` (a JSON array); fails the test if the file cannot be read.
std::vector<Enregistrement> enregistrements(const std::string& chemin);
// The same, keeping the records for cipher suite 1 (files without a suite field are returned whole).
std::vector<Enregistrement> enregistrements_suite1(const std::string& chemin);

}  // namespace tarvenn::mls::test
