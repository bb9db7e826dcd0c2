// An environment variable set (or removed, given no value) for the life of the object, its old value put
// back after.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace tarvenn::fakes {

class VariableTemporaire {
  public:
    VariableTemporaire(const char* nom, const char* valeur) : nom_(nom) {
        if (const char* v = std::getenv(nom)) ancienne_ = v;
        if (valeur != nullptr)
            setenv(nom, valeur, 1);
        else
            unsetenv(nom);
    }
    VariableTemporaire(const char* nom, const std::string& valeur)
        : VariableTemporaire(nom, valeur.c_str()) {}
    ~VariableTemporaire() {
        if (ancienne_)
            setenv(nom_, ancienne_->c_str(), 1);
        else
            unsetenv(nom_);
    }
    VariableTemporaire(const VariableTemporaire&) = delete;
    VariableTemporaire& operator=(const VariableTemporaire&) = delete;

  private:
    const char* nom_;
    std::optional<std::string> ancienne_;
};

}  // namespace tarvenn::fakes
