// The fake end-to-end service as a program, for checks run from a shell: it serves the model over HTTPS on
// 127.0.0.1 on a free port, prints one JSON line {"port": P, "ca": "FILE"} and serves until SIGINT or
// SIGTERM. Arguments: `jeton=compte` pairs naming the accepted tokens and their accounts.
#include <csignal>
#include <iostream>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "fakes/e2e/service_e2e_factice.h"

int main(int argc, char** argv) {
    std::map<std::string, std::string> jetons;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const auto egal = argument.find('=');
        if (egal == std::string::npos || egal == 0) {
            std::cerr << "usage: service-e2e-factice [jeton=compte ...]\n";
            return 2;
        }
        jetons[argument.substr(0, egal)] = argument.substr(egal + 1);
    }

    sigset_t signaux;
    sigemptyset(&signaux);
    sigaddset(&signaux, SIGINT);
    sigaddset(&signaux, SIGTERM);
    // Blocked before the server's threads start, so that they inherit the mask and only sigwait sees them.
    pthread_sigmask(SIG_BLOCK, &signaux, nullptr);

    tarvenn::fakes::ServiceE2eFactice service;
    service.activer_modele(std::move(jetons));
    const std::string base = service.base();
    const int port = std::stoi(base.substr(base.rfind(':') + 1));
    std::cout << nlohmann::ordered_json{{"port", port}, {"ca", service.fichier_ca()}}.dump() << std::endl;

    int recu = 0;
    sigwait(&signaux, &recu);
    return 0;
}
