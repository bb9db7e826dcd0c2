// A table of request words for the relay's rules: each word names one handler. A word given twice is refused
// at its registration, and the handler registered first keeps it.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace tarvenn::moteur::passerelle {

template <class Gestionnaire>
class TableMots {
  public:
    std::expected<void, std::string> enregistrer(std::string_view mot, Gestionnaire gestionnaire) {
        if (!mots_.try_emplace(std::string(mot), std::move(gestionnaire)).second)
            return std::unexpected("mot de requête « " + std::string(mot) + " » enregistré deux fois");
        return {};
    }

    // The handler of `mot`; none when the word has no rule.
    const Gestionnaire* trouver(std::string_view mot) const {
        auto it = mots_.find(mot);
        return it == mots_.end() ? nullptr : &it->second;
    }

  private:
    std::map<std::string, Gestionnaire, std::less<>> mots_;
};

}  // namespace tarvenn::moteur::passerelle
