#include "outils_moteur.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>
#include <fstream>
#include <sstream>

#include "fakes/attente.h"

namespace tarvenn::moteur::test {

namespace {

// If the socket cannot be created, bind fails on the invalid descriptor and the port counts as
// taken.
bool liable(int type, uint16_t port) {
    int s = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    bool ok = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return ok;
}

// Binding to port 0 lets the kernel choose, and getsockname reads its choice back. If the bind
// fails the result is 0, which `port_libre` skips.
uint16_t port_ephemere() {
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t t = sizeof a;
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &t);
    close(s);
    return ntohs(a.sin_port);
}

}  // namespace

bool port_disponible(uint16_t port) {
    return liable(SOCK_DGRAM, port) && liable(SOCK_STREAM, port);
}

uint16_t port_libre(bool paire) {
    for (int essai = 0; essai < 200; ++essai) {
        uint16_t p = port_ephemere();
        // 65535 has no following port: `p + 1` would be 65536, which wraps to 0 in 16 bits, and
        // binding to 0 succeeds on any free port.
        if (p == 0 || p == 65535) continue;
        bool ok = liable(SOCK_DGRAM, p) && liable(SOCK_STREAM, p);
        if (paire) ok = ok && liable(SOCK_DGRAM, p + 1) && liable(SOCK_STREAM, p + 1);
        if (ok) return p;
    }
    return 0;
}

std::optional<asio::ip::tcp::socket> connecter_controle(asio::io_context& contexte, uint16_t port) {
    std::optional<asio::ip::tcp::socket> relie;
    essai::attendre_que(
        [&] {
            // Each attempt uses a new socket, so a refused connection leaves nothing behind for
            // the next one.
            asio::ip::tcp::socket flux(contexte);
            std::error_code ec;
            flux.connect({asio::ip::make_address("127.0.0.1"), port}, ec);
            if (ec) return false;
            flux.set_option(asio::ip::tcp::no_delay(true), ec);
            relie.emplace(std::move(flux));
            return true;
        },
        std::chrono::seconds(5));
    return relie;
}

bool ecoute_udp(uint16_t port) {
    // /proc/net/udp writes the address as a little-endian word in hexadecimal: port 5060 gives
    // "0100007F:13C4". A socket bound to all addresses shows 00000000 and does not match.
    const auto local = fmt::format("0100007F:{:04X}", port);
    std::ifstream f("/proc/net/udp");
    std::string ligne;
    while (std::getline(f, ligne)) {
        std::istringstream mots(ligne);
        std::string numero, adresse;
        mots >> numero >> adresse;
        if (adresse == local) return true;
    }
    return false;
}

bool attendre_ecoute_udp(uint16_t port, std::chrono::milliseconds limite) {
    return essai::attendre_que([&] { return ecoute_udp(port); }, limite);
}

std::vector<std::string> ecoutes_tcp(uint16_t port) {
    std::vector<std::string> adresses;
    const auto suffixe = fmt::format(":{:04X}", port);
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream f(table);
        std::string ligne;
        std::getline(f, ligne);
        while (std::getline(f, ligne)) {
            std::istringstream mots(ligne);
            std::string numero, local, distant, etat;
            mots >> numero >> local >> distant >> etat;
            // State 0A is LISTEN. The five characters removed are the colon and four port digits,
            // such as ":13C4".
            if (etat == "0A" && local.ends_with(suffixe))
                adresses.push_back(local.substr(0, local.size() - 5));
        }
    }
    return adresses;
}

std::vector<int> processus_contenant(const std::string& texte) {
    std::vector<int> trouves;
    for (const auto& entree : std::filesystem::directory_iterator("/proc")) {
        auto nom = entree.path().filename().string();
        if (nom.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string ligne;
        try {
            std::ifstream f(entree.path() / "cmdline");
            ligne.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        } catch (const std::ios_base::failure&) {
            continue;  // the process ended while its command line was read
        }
        for (auto& c : ligne) {
            if (c == '\0') c = ' ';
        }
        // The caller is left out, as its own command line may hold the text.
        if (ligne.find(texte) != std::string::npos && std::stoi(nom) != getpid())
            trouves.push_back(std::stoi(nom));
    }
    return trouves;
}

}  // namespace tarvenn::moteur::test
