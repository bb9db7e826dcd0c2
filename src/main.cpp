// Entry point of Tarvenn Phone.
#include "commun/memoire.h"
#include "lancement.h"

int main(int argc, char** argv) {
    tarvenn::commun::regler_allocateur();
    tarvenn::commun::regler_moteur_script();
    return tarvenn::lancer_application({argv, argv + argc});
}
