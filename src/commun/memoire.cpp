#include "commun/memoire.h"

#include <malloc.h>

namespace tarvenn::commun {

void borner_arenes_malloc() {
    ::mallopt(M_ARENA_MAX, 2);
}

}  // namespace tarvenn::commun
