// Entry point of Tarvenn Phone.
#include "lancement.h"

int main(int argc, char** argv) {
    return tarvenn::lancer_application({argv, argv + argc});
}
