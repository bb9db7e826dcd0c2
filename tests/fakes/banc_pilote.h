// banc driven line by line from a test: commands written on a pipe that stays open, every output line kept
// in order, answers and snapshots awaited with a bound.
#pragma once

#include "fakes/processus_essai.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarvenn::essai {

class BancPilote {
  public:
    // `banc` is the program's path; `arguments` follow "--donnees {dossier}/donnees"; `environnement` as
    // `Lancement` takes it.
    BancPilote(const std::string& banc, const std::filesystem::path& dossier,
               std::vector<std::string> arguments = {}, std::vector<std::string> environnement = {}) {
        const auto fifo = dossier / "entree";
        // A banc started before on this folder has its end of the pipe open already: the new one gets its
        // own.
        ::unlink(fifo.c_str());
        if (::mkfifo(fifo.c_str(), 0600) != 0) return;
        // Opened for reading and writing, so neither side waits for the other and banc reads its end of
        // input only when this side closes.
        entree_ = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
        int tube[2];
        if (entree_ < 0 || ::pipe2(tube, O_CLOEXEC) != 0) return;
        std::vector<std::string> ligne_commande{banc, "--donnees", (dossier / "donnees").string()};
        ligne_commande.insert(ligne_commande.end(), arguments.begin(), arguments.end());
        Lancement l{std::move(ligne_commande), std::move(environnement)};
        l.entree = fifo.string();
        l.sortie_fd = tube[1];
        l.erreur = (dossier / "banc.err").string();
        banc_ = Fils(demarrer(l));
        ::close(tube[1]);
        lecteur_ = std::thread([this, sortie = tube[0]] { lire(sortie); });
    }

    ~BancPilote() {
        fermer_entree();
        banc_.arreter();
        if (lecteur_.joinable()) lecteur_.join();
    }

    bool demarre() const { return banc_.pid() > 0; }
    pid_t pid() const { return banc_.pid(); }

    void envoyer(const std::string& commande, nlohmann::json args) {
        const auto ligne = nlohmann::json{{"commande", commande}, {"args", std::move(args)}}.dump() + "\n";
        ASSERT_EQ(::write(entree_, ligne.data(), ligne.size()), static_cast<ssize_t>(ligne.size()));
    }

    // The answer to the next `commande` not yet looked at.
    std::optional<nlohmann::json> reponse(const std::string& commande,
                                          std::chrono::milliseconds limite = std::chrono::seconds(20)) {
        return attendre(
            [&](const nlohmann::json& l) {
                return l.value("commande", "") == commande && !l.contains("evenement");
            },
            limite);
    }

    // The next answer not yet looked at to any of `commandes`, whatever the order in which they come.
    std::optional<nlohmann::json> reponse_parmi(const std::vector<std::string>& commandes,
                                                std::chrono::milliseconds limite = std::chrono::seconds(20)) {
        return attendre(
            [&](const nlohmann::json& l) {
                return !l.contains("evenement") && std::find(commandes.begin(), commandes.end(),
                                                             l.value("commande", "")) != commandes.end();
            },
            limite);
    }

    // The first snapshot after those already looked at that satisfies `condition`.
    template <class F>
    std::optional<nlohmann::json> etat(F condition,
                                       std::chrono::milliseconds limite = std::chrono::seconds(20)) {
        return evenement("etat", condition, limite);
    }

    // The data of the first event `nom` after the lines already looked at that satisfies `condition`.
    template <class F>
    std::optional<nlohmann::json> evenement(const std::string& nom, F condition,
                                            std::chrono::milliseconds limite = std::chrono::seconds(20)) {
        auto ligne = attendre(
            [&](const nlohmann::json& l) {
                return l.value("evenement", "") == nom && condition(l["donnees"]);
            },
            limite);
        if (!ligne) return std::nullopt;
        return (*ligne)["donnees"];
    }

    // Kills banc at once (SIGKILL, as a crash or a power cut would end it) and waits until its last output
    // line has been read.
    void tuer() {
        banc_.tuer_seul();
        fermer_entree();
        if (lecteur_.joinable()) lecteur_.join();
    }

    // Every output line read so far, in order.
    std::vector<nlohmann::json> lignes() {
        std::lock_guard garde(verrou_);
        return lignes_;
    }

    // Sends banc `signal` with its input still open and waits for its exit status (-1 when the signal killed
    // it, or when it did not end).
    int signaler(int signal) {
        if (::kill(banc_.pid(), signal) != 0) return -1;
        const int statut = attendre_fin(banc_.pid(), std::chrono::seconds(20));
        if (statut >= 0) banc_ = Fils();
        return statut;
    }

    // Closes banc's input and waits for its exit status.
    int terminer() {
        fermer_entree();
        const int statut = attendre_fin(banc_.pid(), std::chrono::seconds(20));
        if (statut >= 0) banc_ = Fils();
        return statut;
    }

  private:
    void lire(int sortie) {
        std::string reste;
        char tampon[8192];
        ssize_t n;
        while ((n = ::read(sortie, tampon, sizeof tampon)) > 0) {
            reste.append(tampon, static_cast<std::size_t>(n));
            for (std::size_t fin; (fin = reste.find('\n')) != std::string::npos; reste.erase(0, fin + 1)) {
                auto ligne = nlohmann::json::parse(reste.substr(0, fin), nullptr, false);
                std::lock_guard garde(verrou_);
                lignes_.push_back(std::move(ligne));
                nouvelle_.notify_all();
            }
        }
        ::close(sortie);
    }

    template <class F>
    std::optional<nlohmann::json> attendre(F accepte, std::chrono::milliseconds limite) {
        std::unique_lock garde(verrou_);
        const auto fin = std::chrono::steady_clock::now() + limite;
        do {
            for (; lus_ < lignes_.size(); ++lus_)
                if (accepte(lignes_[lus_])) return lignes_[lus_++];
        } while (nouvelle_.wait_until(garde, fin) != std::cv_status::timeout || lus_ < lignes_.size());
        return std::nullopt;
    }

    void fermer_entree() {
        if (entree_ >= 0) ::close(entree_);
        entree_ = -1;
    }

    static int attendre_fin(pid_t pid, std::chrono::milliseconds limite) {
        int statut = 0;
        if (!attendre_que([&] { return ::waitpid(pid, &statut, WNOHANG) == pid; }, limite)) return -1;
        return WIFEXITED(statut) ? WEXITSTATUS(statut) : -1;
    }

    int entree_ = -1;
    Fils banc_;
    std::thread lecteur_;
    std::mutex verrou_;
    std::condition_variable nouvelle_;
    std::vector<nlohmann::json> lignes_;
    std::size_t lus_ = 0;
};

}  // namespace tarvenn::essai
