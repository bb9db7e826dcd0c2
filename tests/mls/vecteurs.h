// Helpers for the MLS tests: hex decoding and loading the shared test-vector files.
// The vector folder is fixed at compile time (TARVENN_DONNEES_TEST).
#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "mls/erreur.h"

namespace tarvenn::mls::test {

Octets hex(const std::string& texte);
std::string en_hex(const Octets& octets);
// Reads `<TARVENN_DONNEES_TEST>/<chemin>` as JSON; fails the test if it cannot.
nlohmann::json charger(const std::string& chemin);
// The entries of a file for cipher suite 1 (files without a suite field are returned whole).
nlohmann::json entrees_suite1(const std::string& chemin);

}  // namespace tarvenn::mls::test
