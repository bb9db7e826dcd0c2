/*
 * Runs a one-client TCP server on its own thread: `boucle` polls, accepts and reads,
 * `traiter_octets` cuts the stream into frames, and `traiter_requete` records each request, calls
 * the callback and answers from the script. Tests inject output from their own threads through the
 * same `envoyer`. `mutex_` guards the connection, script and records, while `ecriture_` keeps
 * outgoing frames whole. Where both are needed, `ecriture_` is taken first; the reverse order
 * could deadlock.
 */
#include "fakes/moteur/moteur_factice.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace tarvenn::fakes {

MoteurFactice::MoteurFactice(uint16_t port) : MoteurFactice(port, {}) {}

MoteurFactice::MoteurFactice(uint16_t port, const std::function<void(MoteurFactice&)>& preparer) {
    ecoute_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int un = 1;
    // Lets a fixed port be bound again while closed connections of an earlier run linger on it.
    setsockopt(ecoute_, SOL_SOCKET, SO_REUSEADDR, &un, sizeof un);
    sockaddr_in adresse{};
    adresse.sin_family = AF_INET;
    adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    adresse.sin_port = htons(port);
    socklen_t taille = sizeof adresse;
    if (bind(ecoute_, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse) != 0 ||
        listen(ecoute_, 16) != 0 ||
        getsockname(ecoute_, reinterpret_cast<sockaddr*>(&adresse), &taille) != 0 ||
        pipe2(reveil_, O_CLOEXEC) != 0) {
        throw std::runtime_error("moteur factice : écoute impossible");
    }
    // Read back from the socket, since port 0 lets the system choose.
    port_ = ntohs(adresse.sin_port);
    // A connection made meanwhile waits in the listening queue: the loop takes it once this is done.
    if (preparer) preparer(*this);
    fil_ = std::thread([this] { boucle(); });
}

MoteurFactice::~MoteurFactice() {
    // Set before the byte is written: the poll has no timeout, and the loop tests the flag once
    // the pipe wakes it. Descriptors are closed only after the join, when no thread polls them.
    arret_ = true;
    char c = 0;
    (void)!write(reveil_[1], &c, 1);
    fil_.join();
    if (connexion_ >= 0) close(connexion_);
    close(ecoute_);
    close(reveil_[0]);
    close(reveil_[1]);
}

void MoteurFactice::scripter(std::string commande, std::optional<std::string> params,
                             ReponseScriptee reponse) {
    std::lock_guard verrou(mutex_);
    script_.push_back({std::move(commande), std::move(params), std::move(reponse)});
}

void MoteurFactice::sur_requete(std::function<void(const RequeteRecue&)> rappel) {
    std::lock_guard verrou(mutex_);
    rappel_ = std::move(rappel);
}

void MoteurFactice::boucle() {
    char zone[4096];
    while (!arret_) {
        int connexion;
        {
            std::lock_guard verrou(mutex_);
            connexion = connexion_;
        }
        // The descriptor is copied so that `mutex_` is not held during the poll. Without a client,
        // only the first two entries are passed.
        pollfd attente[3] = {{ecoute_, POLLIN, 0}, {reveil_[0], POLLIN, 0}, {connexion, POLLIN, 0}};
        if (poll(attente, connexion >= 0 ? 3 : 2, -1) < 0) continue;
        if (arret_) return;
        if (attente[0].revents & POLLIN) {
            int nouvelle = accept4(ecoute_, nullptr, nullptr, SOCK_CLOEXEC);
            if (nouvelle >= 0) {
                int un = 1;
                // Keeps the single bytes of `octet_par_octet` from being held back and merged.
                setsockopt(nouvelle, IPPROTO_TCP, TCP_NODELAY, &un, sizeof un);
                // Waits for a frame being sent to finish, so its descriptor is not closed, and its
                // number perhaps reused, under the sender.
                std::lock_guard ecriture(ecriture_);
                std::lock_guard verrou(mutex_);
                // The newest connection takes the session.
                if (connexion_ >= 0) close(connexion_);
                connexion_ = nouvelle;
                connecte_ = true;
                // A partial frame from the previous client must not be joined to the new one's
                // bytes.
                tampon_.clear();
                changement_.notify_all();
            }
            // Polls again because `connexion` may now be closed; unread data will be reported
            // again.
            continue;
        }
        if (connexion >= 0 && (attente[2].revents & (POLLIN | POLLHUP | POLLERR))) {
            ssize_t n = recv(connexion, zone, sizeof zone, 0);
            if (n <= 0) {
                std::lock_guard ecriture(ecriture_);
                std::lock_guard verrou(mutex_);
                if (connexion_ == connexion) {
                    close(connexion_);
                    connexion_ = -1;
                    connecte_ = false;
                    changement_.notify_all();
                }
                continue;
            }
            traiter_octets(zone, static_cast<std::size_t>(n));
        }
    }
}

void MoteurFactice::traiter_octets(const char* octets, std::size_t n) {
    tampon_.append(octets, n);
    // One read may hold several frames or part of one. For "2:{}," the colon is at 1, so 1 + 1 + 2
    // + 1 = 5 bytes are needed; the payload starts at 2 and all 5 are erased. The final comma is
    // counted but not checked.
    while (true) {
        auto deux_points = tampon_.find(':');
        if (deux_points == std::string::npos) return;
        std::size_t longueur = 0;
        try {
            longueur = std::stoul(tampon_.substr(0, deux_points));
        } catch (const std::exception&) {
            // An unreadable length leaves no way to find the next frame, so everything buffered is
            // dropped; the connection stays open.
            tampon_.clear();
            return;
        }
        if (tampon_.size() < deux_points + 1 + longueur + 1) return;
        std::string charge = tampon_.substr(deux_points + 1, longueur);
        tampon_.erase(0, deux_points + 1 + longueur + 1);
        traiter_requete(charge);
    }
}

void MoteurFactice::traiter_requete(const std::string& charge) {
    auto json = nlohmann::json::parse(charge, nullptr, false);
    RequeteRecue requete;
    // A payload that is not an object is still recorded and answered, with empty fields.
    if (json.is_object()) {
        requete.commande = json.value("command", "");
        requete.params = json.value("params", "");
        requete.jeton = json.value("token", "");
    }
    ReponseScriptee reponse;
    std::function<void(const RequeteRecue&)> rappel;
    {
        std::lock_guard verrou(mutex_);
        requetes_.push_back(requete);
        // No break, so the last match stays. An entry for any params placed after a precise one
        // hides it; with no match, the default answer applies.
        for (const auto& e : script_) {
            if (e.commande == requete.commande && (!e.params || *e.params == requete.params))
                reponse = e.reponse;
        }
        rappel = rappel_;
        changement_.notify_all();
    }
    // Called on a copy without `mutex_`, so the callback may use this object. An event it injects
    // itself leaves before the answer.
    if (rappel) rappel(requete);
    if (reponse.muette) return;
    // Sleeps on the loop's thread, so later requests and new connections wait too.
    if (reponse.delai.count() > 0) std::this_thread::sleep_for(reponse.delai);
    if (reponse.jeton_errone_d_abord) repondre(requete.jeton + "x", true, "faux");
    repondre(requete.jeton, reponse.ok, reponse.donnees);
}

void MoteurFactice::repondre(const std::string& jeton, bool ok, const std::string& donnees) {
    nlohmann::ordered_json r;
    r["response"] = true;
    r["ok"] = ok;
    r["data"] = donnees;
    r["token"] = jeton;
    auto texte = r.dump();
    envoyer(std::to_string(texte.size()) + ":" + texte + ",");
}

bool MoteurFactice::envoyer(const std::string& octets) {
    // Held for the whole frame, so injected events never land inside an answer. `mutex_` is held
    // only to copy the descriptor, so a blocked send does not stall the record's readers.
    std::lock_guard ecriture(ecriture_);
    int connexion;
    {
        std::lock_guard verrou(mutex_);
        connexion = connexion_;
    }
    if (connexion < 0) return false;
    // A 5-byte frame takes one step normally and five in byte mode; the inner loop finishes short
    // sends.
    std::size_t pas = octet_par_octet_ ? 1 : octets.size();
    for (std::size_t i = 0; i < octets.size(); i += pas) {
        std::size_t morceau = std::min(pas, octets.size() - i);
        std::size_t envoye = 0;
        while (envoye < morceau) {
            // A vanished peer gives an error instead of a SIGPIPE that would end the process.
            ssize_t n = send(connexion, octets.data() + i + envoye, morceau - envoye, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            envoye += static_cast<std::size_t>(n);
        }
    }
    return true;
}

bool MoteurFactice::injecter_evenement(const nlohmann::json& evenement) {
    auto texte = evenement.dump();
    return envoyer(std::to_string(texte.size()) + ":" + texte + ",");
}

bool MoteurFactice::injecter_brut(const std::string& octets) {
    return envoyer(octets);
}

void MoteurFactice::fermer_connexion() {
    std::lock_guard verrou(mutex_);
    // Only shut down here: the loop then reads the end of the stream, closes the descriptor and
    // clears `connecte_`. Use `attendre_deconnexion` to wait for that.
    if (connexion_ >= 0) shutdown(connexion_, SHUT_RDWR);
}

std::vector<RequeteRecue> MoteurFactice::requetes() const {
    std::lock_guard verrou(mutex_);
    return requetes_;
}

bool MoteurFactice::attendre_requetes(std::size_t n, std::chrono::milliseconds limite) const {
    std::unique_lock verrou(mutex_);
    // Counts every request since construction, and may return before the callback or the answer
    // has run.
    return changement_.wait_for(verrou, limite, [&] { return requetes_.size() >= n; });
}

bool MoteurFactice::attendre_connexion(std::chrono::milliseconds limite) const {
    std::unique_lock verrou(mutex_);
    return changement_.wait_for(verrou, limite, [&] { return connecte_; });
}

bool MoteurFactice::attendre_deconnexion(std::chrono::milliseconds limite) const {
    std::unique_lock verrou(mutex_);
    // True at once if no client has connected yet, so wait for the connection first.
    return changement_.wait_for(verrou, limite, [&] { return !connecte_; });
}

}  // namespace tarvenn::fakes
