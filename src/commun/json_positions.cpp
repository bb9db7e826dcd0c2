/*
 * Walks a parsed JSON tree and its source text in step, noting the byte range of each value and
 * the end of each member's key, then indexes where the lines start. Results are keyed by node
 * address, so a caller that holds a node can look up its range and turn an offset into a line and
 * column. No syntax is checked on the way: the walk steps over punctuation by trusting that text
 * and tree agree, members being visited in the order they are written.
 */
#include "commun/json_positions.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace tarvenn::commun {

namespace {

class Releveur {
  public:
    Releveur(std::string_view texte, std::unordered_map<const Json*, EtendueJson>& sortie,
             std::unordered_map<const Json*, std::size_t>& fins_de_cles)
        : texte_(texte), sortie_(sortie), fins_de_cles_(fins_de_cles) {
        // A leading UTF-8 byte order mark is stepped over but still counted, so offsets stay
        // relative to the whole text.
        if (texte_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
    }

    // The text is known to be valid JSON matching the tree, and nesting is bounded by the parser.
    void valeur(const Json& noeud) {
        espaces();
        // Taken after the blanks, so the range starts on the value itself; `fin` is only right
        // once the children have been walked.
        EtendueJson e{pos_, pos_};
        if (noeud.is_object()) {
            ++pos_;  // {
            bool premier = true;
            // The members themselves, duplicates included.
            for (const auto& membre : noeud.get_ref<const Json::object_t&>()) {
                espaces();
                if (!premier) {
                    ++pos_;  // ,
                    espaces();
                }
                premier = false;
                chaine();
                // Keyed by the member's value rather than its key, because the value is the node
                // that `fin_de_cle` is asked about.
                fins_de_cles_[&membre.second] = pos_;
                espaces();
                ++pos_;  // :
                valeur(membre.second);
            }
            espaces();
            ++pos_;  // }
        } else if (noeud.is_array()) {
            ++pos_;  // [
            bool premier = true;
            for (const auto& element : noeud) {
                espaces();
                if (!premier) ++pos_;  // ,
                premier = false;
                valeur(element);
            }
            espaces();
            ++pos_;  // ]
        } else if (noeud.is_string()) {
            chaine();
        } else {
            // Numbers, `true`, `false` and `null` carry no closing mark: they run up to a blank, a
            // comma, a closing bracket or the end of the text.
            while (pos_ < texte_.size() && !fin_de_litteral(texte_[pos_]))
                ++pos_;
        }
        e.fin = pos_;
        sortie_[&noeud] = e;
    }

  private:
    static bool fin_de_litteral(char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == ']' || c == '}';
    }
    void espaces() {
        while (pos_ < texte_.size() &&
               (texte_[pos_] == ' ' || texte_[pos_] == '\t' || texte_[pos_] == '\n' || texte_[pos_] == '\r'))
            ++pos_;
    }
    void chaine() {
        ++pos_;  // opening quote
        while (pos_ < texte_.size() && texte_[pos_] != '"')
            pos_ += texte_[pos_] == '\\' ? 2 : 1;
        ++pos_;  // closing quote
    }

    std::string_view texte_;
    std::unordered_map<const Json*, EtendueJson>& sortie_;
    std::unordered_map<const Json*, std::size_t>& fins_de_cles_;
    std::size_t pos_ = 0;
};

}  // namespace

PositionsJson PositionsJson::relever(std::string_view texte, const Json& racine) {
    PositionsJson p;
    Releveur(texte, p.etendues_, p.fins_de_cles_).valeur(racine);
    // The first line starts at 0 even in an empty text, so the search in `ligne_colonne` has an
    // entry at or before any offset.
    p.debuts_lignes_.push_back(0);
    for (std::size_t i = 0; i < texte.size(); ++i) {
        if (texte[i] == '\n') p.debuts_lignes_.push_back(i + 1);
    }
    return p;
}

const EtendueJson* PositionsJson::etendue(const Json& noeud) const {
    const auto it = etendues_.find(&noeud);
    return it == etendues_.end() ? nullptr : &it->second;
}

const std::size_t* PositionsJson::fin_de_cle(const Json& valeur_du_membre) const {
    const auto it = fins_de_cles_.find(&valeur_du_membre);
    return it == fins_de_cles_.end() ? nullptr : &it->second;
}

LigneColonne PositionsJson::ligne_colonne(std::size_t decalage) const {
    // Lines are counted by the newlines read before the offset; the column by the bytes read since the last.
    const auto it = std::upper_bound(debuts_lignes_.begin(), debuts_lignes_.end(), decalage);
    const std::size_t ligne = static_cast<std::size_t>(it - debuts_lignes_.begin());
    return {ligne, decalage - *(it - 1)};
}

LigneColonne ligne_colonne(std::string_view texte, std::size_t decalage) {
    // An offset past the end is read as the end of the text, which bounds the scan below.
    decalage = std::min(decalage, texte.size());
    LigneColonne lc;
    std::size_t debut = 0;
    for (std::size_t i = 0; i < decalage; ++i) {
        if (texte[i] == '\n') {
            ++lc.ligne;
            debut = i + 1;
        }
    }
    lc.colonne = decalage - debut;
    return lc;
}

}  // namespace tarvenn::commun
