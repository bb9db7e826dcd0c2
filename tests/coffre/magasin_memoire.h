// A store kept in memory for the vault's tests: items by name, failures chosen per item and operation, and
// the list of the changes made, to see what a load wrote or deleted.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "coffre/magasin_elements.h"

namespace tarvenn::coffre {

struct EtatMagasin {
    std::map<std::string, std::string, std::less<>> elements;
    std::set<std::string, std::less<>> lecture_refusee, ecriture_refusee, effacement_refuse;
    bool service_absent = false;           // every operation fails
    std::string ecriture_alteree;          // the item whose writes store other text
    std::vector<std::string> changements;  // "écrit x", "effacé x"
};

class MagasinMemoire final : public MagasinElements {
  public:
    explicit MagasinMemoire(EtatMagasin& etat) : e_(etat) {}

    std::expected<std::optional<std::string>, std::string> charger_element(
        std::string_view element) override {
        if (e_.service_absent || e_.lecture_refusee.contains(element))
            return std::unexpected(std::string(prefixe_lecture) + "refusé");
        auto it = e_.elements.find(element);
        if (it == e_.elements.end()) return std::optional<std::string>{};
        return std::optional<std::string>(it->second);
    }
    std::expected<void, std::string> ecrire_element(std::string_view element,
                                                    std::string_view texte) override {
        if (e_.service_absent || e_.ecriture_refusee.contains(element))
            return std::unexpected(std::string(prefixe_ecriture) + "refusé");
        e_.elements.insert_or_assign(std::string(element),
                                     element == e_.ecriture_alteree ? std::string("?") : std::string(texte));
        e_.changements.push_back("écrit " + std::string(element));
        return {};
    }
    std::expected<void, std::string> effacer_element(std::string_view element) override {
        if (e_.service_absent) return std::unexpected("coffre : élément introuvable (code 2)");
        if (e_.effacement_refuse.contains(element))
            return std::unexpected("effacement dans le coffre impossible (code 1)");
        auto it = e_.elements.find(element);
        if (it == e_.elements.end()) return {};
        e_.elements.erase(it);
        e_.changements.push_back("effacé " + std::string(element));
        return {};
    }

  private:
    EtatMagasin& e_;
};

}  // namespace tarvenn::coffre
