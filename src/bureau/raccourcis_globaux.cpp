// Accelerator texts: the settings' form parsed into the key-binding service's form.
#include "bureau/raccourcis_globaux.h"

#include "commun/texte.h"

#include <xkbcommon/xkbcommon.h>

#include <vector>

namespace tarvenn::bureau {
namespace {

// Turns a shortcut typed in the settings into the text the key-binding service registers.
// analyser_accelerateur splits it at each "+", has modificateur translate the words before the
// last and touche the last one, then joins the pieces. A single word its helper does not know
// refuses the whole text.
std::optional<std::string> modificateur(std::string_view mot) {
    const std::string m = commun::minuscules_ascii(mot);
    if (m == "ctrl" || m == "control") return "<Control>";
    if (m == "alt") return "<Alt>";
    if (m == "shift") return "<Shift>";
    if (m == "super") return "<Super>";
    return std::nullopt;
}

std::optional<std::string> touche(std::string_view mot) {
    if (mot.size() == 1) {
        const char c = mot[0];
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return std::string(1, c);
        if (c >= 'A' && c <= 'Z') return std::string(1, static_cast<char>(c - 'A' + 'a'));
    }
    if (mot.size() >= 2 && mot.size() <= 3 && (mot[0] == 'F' || mot[0] == 'f')) {
        int n = 0;
        // A non-digit sinks n to -1000 instead of ending the loop; with at most two characters
        // here, a later digit cannot lift it back: "Fx1" gives -9999.
        for (char c : mot.substr(1))
            n = (c >= '0' && c <= '9') ? n * 10 + (c - '0') : -1000;
        // The zero test keeps "F05" from passing as F5; whatever fails here still gets the name
        // lookup below.
        if (n >= 1 && n <= 24 && mot[1] != '0') return "F" + std::to_string(n);
    }
    const std::string nom(mot);
    // The X key names, as the key-binding service reads them (the keysym table, case-sensitive).
    const xkb_keysym_t valeur = xkb_keysym_from_name(nom.c_str(), XKB_KEYSYM_NO_FLAGS);
    if (valeur != XKB_KEY_VoidSymbol && valeur != XKB_KEY_NoSymbol) return nom;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> analyser_accelerateur(std::string_view texte) {
    std::vector<std::string_view> mots;
    for (std::size_t debut = 0;;) {
        const auto pos = texte.find('+', debut);
        mots.push_back(
            commun::rogner(texte.substr(debut, pos == std::string_view::npos ? pos : pos - debut)));
        if (pos == std::string_view::npos) break;
        debut = pos + 1;
    }
    std::string sortie;
    for (std::size_t i = 0; i + 1 < mots.size(); ++i) {
        auto m = modificateur(mots[i]);
        if (!m) return std::nullopt;
        sortie += *m;
    }
    // An empty text or a trailing "+" ("Ctrl+") leaves an empty last word, refused here without a
    // lookup.
    auto t = mots.back().empty() ? std::nullopt : touche(mots.back());
    if (!t) return std::nullopt;
    return sortie + *t;
}

}  // namespace tarvenn::bureau
