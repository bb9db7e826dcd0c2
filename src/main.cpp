// Entry point of Tarvenn Phone.
#include "commun/memoire.h"
#include "lancement.h"

int main(int argc, char** argv) {
    tarvenn::commun::regler_allocateur();
    return tarvenn::lancer_application({argv, argv + argc});
}
