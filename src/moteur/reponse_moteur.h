// The one-shot reply to an engine command: the control client answers it once, the requester awaits it (from
// a coroutine or, bounded, from a plain thread). A reply never given reads as "moteur SIP arrêté".
#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace tarvenn::moteur {

// Success with the engine's text, or failure with a French text or the engine's refusal text.
using ResultatCommande = std::expected<std::string, std::string>;

inline constexpr const char* texte_moteur_arrete = "moteur SIP arrêté";
inline constexpr const char* texte_moteur_deconnecte = "moteur SIP déconnecté";

namespace detail {
struct EtatReponse;
}

// The requester's end.
class ReceptionReponse {
  public:
    ReceptionReponse() = default;

    // The reply; failure "moteur SIP arrêté" when the answering end went away without answering.
    asio::awaitable<ResultatCommande> attendre() const;

    // Blocks the calling thread (never a runtime thread) at most `limite`; none when no reply came in time.
    std::optional<ResultatCommande> attendre_pour(std::chrono::milliseconds limite) const;

    // The reply if it is there already.
    std::optional<ResultatCommande> resultat() const;

  private:
    friend std::pair<class EnvoiReponse, ReceptionReponse> creer_reponse();
    explicit ReceptionReponse(std::shared_ptr<detail::EtatReponse> etat) : etat_(std::move(etat)) {}
    std::shared_ptr<detail::EtatReponse> etat_;
};

// The answering end: answers once; dropped unanswered, it answers "moteur SIP arrêté".
class EnvoiReponse {
  public:
    EnvoiReponse() = default;
    EnvoiReponse(EnvoiReponse&&) noexcept = default;
    EnvoiReponse& operator=(EnvoiReponse&& autre) noexcept;
    EnvoiReponse(const EnvoiReponse&) = delete;
    EnvoiReponse& operator=(const EnvoiReponse&) = delete;
    ~EnvoiReponse();

    // Answers; a second answer, or an answer nobody waits for any more, changes nothing.
    void repondre(ResultatCommande resultat);

  private:
    friend std::pair<EnvoiReponse, ReceptionReponse> creer_reponse();
    explicit EnvoiReponse(std::shared_ptr<detail::EtatReponse> etat) : etat_(std::move(etat)) {}
    std::shared_ptr<detail::EtatReponse> etat_;
};

std::pair<EnvoiReponse, ReceptionReponse> creer_reponse();

}  // namespace tarvenn::moteur
