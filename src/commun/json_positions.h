// Where each value of a parsed JSON text lies in that text, so that reading faults found later on the tree
// can end with " at line {} column {}".
#pragma once

#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "commun/json.h"

namespace tarvenn::commun {

struct EtendueJson {
    std::size_t debut = 0;  // offset of the value's first byte
    std::size_t fin = 0;    // offset just after its last byte
};

struct LigneColonne {
    std::size_t ligne = 1;    // from 1
    std::size_t colonne = 0;  // bytes of that line read up to the offset
};

class PositionsJson {
  public:
    // `texte` must be the text `racine` was parsed from, without duplicate keys; the tree must not change
    // while the positions are used (they are kept per node address).
    static PositionsJson relever(std::string_view texte, const Json& racine);

    const EtendueJson* etendue(const Json& noeud) const;
    // For the value of an object member: the offset just after its key's closing quote.
    const std::size_t* fin_de_cle(const Json& valeur_du_membre) const;
    LigneColonne ligne_colonne(std::size_t decalage) const;

  private:
    std::unordered_map<const Json*, EtendueJson> etendues_;
    std::unordered_map<const Json*, std::size_t> fins_de_cles_;
    std::vector<std::size_t> debuts_lignes_;
};

// Line and column of an offset, counted directly in the text.
LigneColonne ligne_colonne(std::string_view texte, std::size_t decalage);

}  // namespace tarvenn::commun
