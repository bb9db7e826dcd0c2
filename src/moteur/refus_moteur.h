// What an engine refusal means to the program. The engine's own words are read here, and nowhere else decides
// on them: the core acts on the kind.
#pragma once

#include <string_view>

namespace tarvenn::moteur {

enum class GenreRefus {
    // The engine has no call of that id (it ended, or never was).
    appel_introuvable,
    // The other side no longer answers within the call: the call's end follows.
    correspondant_perdu,
    // The engine gateway's sound server is gone: no call can be placed or answered until it is back.
    serveur_son_absent,
    // The other side refused the request on the wire: the text is its SIP status line ("488 Not Acceptable
    // Here"), and the call stays as the wire had it.
    refus_distant,
    // Anything else: the text is shown as it is.
    autre,
};

// The kind of a command's failure text (`ResultatCommande`'s error).
GenreRefus genre_refus(std::string_view texte);

}  // namespace tarvenn::moteur
