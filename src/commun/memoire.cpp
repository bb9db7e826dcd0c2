/*
 * Adjusts process-wide state through C library calls: two functions set malloc parameters and an
 * environment default at start-up, while the third can be called again later.
 */
#include "commun/memoire.h"

#include <malloc.h>

#include <cstdlib>

namespace tarvenn::commun {

namespace {
constexpr int arenes_max = 2;
constexpr int seuil_mappage = 1 << 20;
constexpr int seuil_restitution = 2 * seuil_mappage;
}  // namespace

void regler_allocateur() {
    ::mallopt(M_ARENA_MAX, arenes_max);
    ::mallopt(M_MMAP_THRESHOLD, seuil_mappage);
    ::mallopt(M_TRIM_THRESHOLD, seuil_restitution);
}

void regler_moteur_script() {
    ::setenv("JSC_useDFGJIT", "false", 0);
}

void rendre_memoire_libre() {
    ::malloc_trim(0);
}

}  // namespace tarvenn::commun
