// The engine gateway's entry point: `tarvenn-moteur -f <folder>`.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "moteur/passerelle/passerelle.h"

int main(int argc, char** argv) {
    // A write to a socket or pipe whose other end has closed then fails with an error instead of
    // killing the process.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    auto options = tarvenn::moteur::passerelle::lire_arguments(arguments);
    if (!options) {
        std::fprintf(stderr, "%s\n", options.error().c_str());
        // Status 2 tells a bad command line from the gateway's own failures, which return 1.
        return 2;
    }
    return tarvenn::moteur::passerelle::executer_passerelle(*options);
}
