// Entry point of Tarvenn Phone.
#include "commun/memoire.h"
#include "lancement.h"

int main(int argc, char** argv) {
    tarvenn::commun::borner_arenes_malloc();
    return tarvenn::lancer_application({argv, argv + argc});
}
