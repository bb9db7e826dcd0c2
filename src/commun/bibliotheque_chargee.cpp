/*
 * Thin layer over dlopen, dlsym and dlclose that the header's templates call.
 */
#include "commun/bibliotheque_chargee.h"

#include <dlfcn.h>

namespace tarvenn::commun {

void* Liaison::chercher(const char* nom) const {
    return ::dlsym(bibliotheque_, nom);
}

std::expected<void*, std::string> ouvrir_bibliotheque(const char* nom) {
    void* b = ::dlopen(nom, RTLD_NOW | RTLD_LOCAL);
    if (!b) {
        // dlerror may return null, from which no std::string can be built, hence the fallback
        // text.
        const char* texte = ::dlerror();
        return std::unexpected(texte ? std::string(texte) : std::string(nom) + " : chargement impossible");
    }
    return b;
}

void fermer_bibliotheque(void* bibliotheque) {
    if (bibliotheque) ::dlclose(bibliotheque);
}

}  // namespace tarvenn::commun
