// Shared libraries loaded at their first use instead of linked, so that the program's start does not map
// them: the library opened by its run-time name, then a table of its functions filled from it.
#pragma once

#include <expected>
#include <string>

namespace tarvenn::commun {

// Finds the functions of one opened library by name. After the first missing name, nothing more is looked up.
class Liaison {
  public:
    explicit Liaison(void* bibliotheque) : bibliotheque_(bibliotheque) {}

    template <class F>
    void operator()(F& fonction, const char* nom) {
        fonction = nullptr;
        if (manquante_) return;
        fonction = reinterpret_cast<F>(chercher(nom));
        if (!fonction) manquante_ = nom;
    }

    // The name of the first function not found, or null.
    const char* manquante() const { return manquante_; }
    void* bibliotheque() const { return bibliotheque_; }

  private:
    void* chercher(const char* nom) const;

    void* bibliotheque_;
    const char* manquante_ = nullptr;
};

// Opens `nom` (its symbols resolved now, kept out of the global namespace). It stays loaded for the life of
// the process. The error is the loader's text.
std::expected<void*, std::string> ouvrir_bibliotheque(const char* nom);
// Closes a library whose functions turned out incomplete: no function of it may have been called.
void fermer_bibliotheque(void* bibliotheque);

// The library `nom` opened and `Table` filled by `lier(table, liaison)`. A library that cannot be opened or
// lacks one of the functions is an error (the loader's text), and is not kept open in the second case.
template <class Table, class Lier>
std::expected<Table, std::string> charger_bibliotheque(const char* nom, Lier&& lier) {
    auto bibliotheque = ouvrir_bibliotheque(nom);
    if (!bibliotheque) return std::unexpected(std::move(bibliotheque.error()));
    Table table{};
    Liaison liaison(*bibliotheque);
    lier(table, liaison);
    if (const char* manquante = liaison.manquante()) {
        fermer_bibliotheque(*bibliotheque);
        return std::unexpected(std::string(nom) + " : " + manquante + " introuvable");
    }
    return table;
}

}  // namespace tarvenn::commun
