// What the program's modules may ask of the windows without depending on the window toolkit: open a window
// from its description, destroy one. The application implements it; a run without windows has none.
#pragma once

#include "cadre/contexte.h"

#include <expected>
#include <string>
#include <string_view>

namespace tarvenn::cadre {

class HoteFenetres {
  public:
    virtual ~HoteFenetres() = default;

    // Creates and shows a window on an outside page (main thread); the descriptor's `page` plays no part.
    // The error is the framework's text.
    virtual std::expected<void, std::string> ouvrir_page_exterieure(const DescripteurFenetre& descripteur,
                                                                    PageExterieure page) = 0;
    // Destroys the window of that label, if any, as its close button would: its destruction hook runs, and
    // the label is free at once for a new window (main thread).
    virtual void detruire_fenetre(std::string_view label) = 0;
};

}  // namespace tarvenn::cadre
