// The fake engine as a program, started like the real one: `tarvenn-moteur-factice -f DIR`. It listens on the
// control port named by "ctrl_tcp_listen" in DIR/config and follows DIR/factice.json:
//   {"mode": "sortir" | "ignorer_quit" | "sans_ecoute" | "quitter", "delai_sortie_ms": 0, "delai_ecoute_ms": 0,
//    "reponses": [{"command": "...", "params": "...", "ok": true, "data": "..."}],
//    "evenements": [{"apres": "...", "params": "...", "envoyer": [{event}, ...]}]}
// Every request is appended to DIR/factice-requetes.jsonl as {"command", "params", "token"}. Once a request
// named by "apres" (with those "params", when given) is answered, the events of "envoyer" follow in order.
// "quitter" ends the program at once with status 1, as an engine that cannot start; "delai_ecoute_ms" waits
// that long before listening, as an engine slow to start on a loaded machine.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

#include "fakes/moteur/moteur_factice.h"

namespace {

std::string lire(const std::string& chemin) {
    std::ifstream f(chemin);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

uint16_t port_controle(const std::string& config) {
    std::istringstream lignes(config);
    std::string ligne;
    while (std::getline(lignes, ligne)) {
        std::istringstream mots(ligne);
        std::string cle, valeur;
        mots >> cle >> valeur;
        if (cle != "ctrl_tcp_listen") continue;
        auto deux_points = valeur.rfind(':');
        if (deux_points == std::string::npos) return 0;
        return static_cast<uint16_t>(std::atoi(valeur.c_str() + deux_points + 1));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::string(argv[1]) != "-f") {
        std::cerr << "usage: tarvenn-moteur-factice -f DIR\n";
        return 2;
    }
    const std::string dossier = argv[2];
    auto script = nlohmann::json::parse(lire(dossier + "/factice.json"), nullptr, false);
    if (!script.is_object()) script = nlohmann::json::object();
    const std::string mode = script.value("mode", "sortir");
    const int delai_sortie = script.value("delai_sortie_ms", 0);
    uint16_t port = port_controle(lire(dossier + "/config"));
    if (mode == "quitter") return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(script.value("delai_ecoute_ms", 0)));
    if (mode == "sans_ecoute") {
        // The control port is held without listening: every connection is refused, and no other program on
        // the machine can take the port and answer in its place.
        const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in adresse{};
        adresse.sin_family = AF_INET;
        adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        adresse.sin_port = htons(port);
        if (s >= 0) (void)bind(s, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse);
        while (true)
            pause();
    }
    if (port == 0) return 3;
    std::mutex journal;
    std::ofstream requetes(dossier + "/factice-requetes.jsonl", std::ios::app);
    // The script and the record are in place before the first request is read: the supervisor connects as
    // soon as the port listens, however late this program gets to run.
    tarvenn::fakes::MoteurFactice moteur(port, [&](tarvenn::fakes::MoteurFactice& m) {
        if (script.contains("reponses") && script["reponses"].is_array()) {
            for (const auto& r : script["reponses"]) {
                tarvenn::fakes::ReponseScriptee reponse;
                reponse.ok = r.value("ok", true);
                reponse.donnees = r.value("data", "");
                std::optional<std::string> params;
                if (r.contains("params")) params = r.value("params", "");
                m.scripter(r.value("command", ""), params, reponse);
            }
        }
        m.sur_requete([&](const tarvenn::fakes::RequeteRecue& r) {
            {
                std::lock_guard verrou(journal);
                requetes << nlohmann::json{{"command", r.commande}, {"params", r.params}, {"token", r.jeton}}
                                .dump()
                         << std::endl;
            }
            if (script.contains("evenements") && script["evenements"].is_array())
                for (const auto& suite : script["evenements"]) {
                    if (!suite.is_object() || suite.value("apres", "") != r.commande) continue;
                    if (suite.contains("params") && suite.value("params", "") != r.params) continue;
                    std::thread([&m, envoyer = suite.value("envoyer", nlohmann::json::array())] {
                        // After the answer has been written.
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                        for (const auto& evenement : envoyer)
                            m.injecter_evenement(evenement);
                    }).detach();
                }
            if (r.commande != "quit" || mode != "sortir") return;
            std::thread([&m, delai_sortie] {
                // After the answer to "quit" has been written.
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                m.injecter_evenement({{"event", true}, {"type", "SHUTDOWN"}, {"class", "application"}});
                m.injecter_evenement({{"event", true}, {"type", "EXIT"}, {"class", "application"}});
                std::this_thread::sleep_for(std::chrono::milliseconds(delai_sortie));
                std::_Exit(0);
            }).detach();
        });
    });
    while (true)
        pause();
}
