// Running one piece of work on a thread of its own with a chosen stack size, and waiting for it.
#include "cadre/fil.h"

#include <pthread.h>

#include "commun/erreur_systeme.h"

namespace tarvenn::cadre {

std::expected<void, std::string> executer_sur_fil(std::size_t taille_pile, std::function<void()> travail) {
    pthread_attr_t attributs;
    if (int e = pthread_attr_init(&attributs); e != 0)
        return std::unexpected(commun::texte_erreur_systeme(e));
    if (int e = pthread_attr_setstacksize(&attributs, taille_pile); e != 0) {
        pthread_attr_destroy(&attributs);
        return std::unexpected(commun::texte_erreur_systeme(e));
    }
    pthread_t fil;
    int e = pthread_create(
        &fil, &attributs,
        [](void* d) -> void* {
            (*static_cast<std::function<void()>*>(d))();
            return nullptr;
        },
        &travail);
    pthread_attr_destroy(&attributs);
    if (e != 0) return std::unexpected(commun::texte_erreur_systeme(e));
    pthread_join(fil, nullptr);
    return {};
}

}  // namespace tarvenn::cadre
