// Debian's linphone-cli as a SIP user agent of the tests: registered on the test registrar under its own user
// (password: the user followed by "pw"), answering every call by itself, playing files instead of a sound
// card. Its console reads commands from a terminal, which the helper holds.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "fakes/processus_essai.h"

namespace tarvenn::fakes::sip {

inline constexpr const char* linphonec = "/usr/bin/linphonec";

class Linphone {
  public:
    // Starts it under `dossier`/`utilisateur` and waits until the registrar at `registrar` ("host:port") has
    // its registration.
    static std::expected<Linphone, std::string> lancer(const std::filesystem::path& dossier,
                                                       const std::string& utilisateur,
                                                       const std::string& registrar);

    Linphone(Linphone&& autre) noexcept;
    Linphone& operator=(Linphone&&) = delete;
    ~Linphone();

    // One console command.
    void commande(const std::string& texte);
    // The phone vanishes (killed: nothing more leaves it, not even a hang-up).
    void tuer();
    // The phone out of reach (stopped: what reaches it waits unread), or back.
    void figer(bool fige);
    // The port its audio stream listens on.
    uint16_t port_audio() const { return port_audio_; }
    // What the console printed so far.
    std::string sortie() const;
    // Waits until the console printed `texte` after the first `depuis` bytes.
    bool attendre_sortie(const std::string& texte, std::size_t depuis = 0,
                         std::chrono::milliseconds limite = std::chrono::seconds(15));

  private:
    Linphone(essai::Fils fils, int terminal, std::filesystem::path sortie, uint16_t port_audio)
        : fils_(std::move(fils)), terminal_(terminal), sortie_(std::move(sortie)), port_audio_(port_audio) {}

    essai::Fils fils_;
    int terminal_ = -1;
    std::filesystem::path sortie_;
    uint16_t port_audio_ = 0;
};

}  // namespace tarvenn::fakes::sip
