// A screen reader beside the program's window in the tests: a process of its own (lecteur_atspi.py) that
// reads the session's accessibility tree, its focus changes and what changes inside its live regions over
// AT-SPI, as a screen reader gets them. The window
// test reads what it heard at each of its readings, without ever waiting on it: the program answers AT-SPI
// from the same main loop as the test.
#pragma once

#include "commun/json.h"

#include <sys/types.h>
#include <optional>
#include <string>
#include <vector>

namespace tarvenn::interface::essai {

// Lets GTK put the window in the session's accessibility tree: call it before the application is built
// (the desktop script of the tests turns the bridge off for every other window test).
void activer_accessibilite();

class LecteurEcran {
  public:
    LecteurEcran();
    ~LecteurEcran();
    LecteurEcran(const LecteurEcran&) = delete;
    LecteurEcran& operator=(const LecteurEcran&) = delete;

    // Whether the reader started and listens.
    bool pret();

    // Takes in what the reader told since the last call: focus changes, live regions' changes, the tree
    // asked.
    void lire();

    // Asks for the whole tree; `arbre()` has it once a later `lire()` got it.
    void demander_arbre();

    struct Focus {
        std::string role, nom;
    };
    const std::vector<Focus>& focus() const { return focus_; }
    // A change of children or text whose source is in a live region: the AT-SPI event's type
    // ("object:children-changed:add", "object:text-changed:insert"…), the source's live attribute ("polite",
    // "assertive"), its role, and the text added (a child's text or name, the text inserted or deleted).
    struct Changement {
        std::string type, live, role, texte;
    };
    const std::vector<Changement>& changements() const { return changements_; }
    // The last tree received, in depth-first order: each node's "role", "nom", "texte", "attributs",
    // "profondeur".
    const std::optional<commun::Json>& arbre() const { return arbre_; }
    void oublier_arbre() { arbre_.reset(); }

  private:
    pid_t pid_ = -1;
    int entree_ = -1, sortie_ = -1;
    std::string tampon_;
    bool pret_ = false;
    std::vector<Focus> focus_;
    std::vector<Changement> changements_;
    std::optional<commun::Json> arbre_;
};

// The nodes of `arbre` whose name or text holds `texte`, each as "role: name | text" with the live attribute
// of the nearest live ancestor (itself included) after " · live=", when it has one.
std::vector<std::string> noeuds_disant(const commun::Json& arbre, const std::string& texte);

}  // namespace tarvenn::interface::essai
