// The gateway's own lines, on its standard error: what it could not do, and where it acted without the
// knowledge it normally acts on.
#pragma once

#include <cstdio>
#include <string_view>

namespace tarvenn::moteur::passerelle {

inline void signaler(std::string_view texte) {
    std::fprintf(stderr, "tarvenn-moteur : %.*s\n", static_cast<int>(texte.size()), texte.data());
}

}  // namespace tarvenn::moteur::passerelle
