// Entry point of Tarvenn Phone.
#include <cstdio>
#include <cstdlib>

#include "commun/memoire.h"
#include "lancement.h"

int main(int argc, char** argv) {
    tarvenn::commun::regler_allocateur();
    tarvenn::commun::regler_moteur_script();
    const int code = tarvenn::lancer_application({argv, argv + argc});
    // Everything the program writes is written once the application and its runtime are gone. Threads of the
    // web engine and of the libraries it loads outlive them, though (the bus's, GLib's workers): the exit
    // handlers and static destructors of those libraries would run beside them and free what they still use
    // (seen: the heap found corrupt as a worker thread ended while a library's destructor ran). So the process
    // ends here, its standard streams flushed, without them.
    std::fflush(nullptr);
    std::_Exit(code);
}
