/*
 * Runs one control connection as two coroutines: one only reads bytes into a shared box, the other
 * does everything else. Both bytes and new batches ring the same doorbell, that of the command
 * queue, so the main loop has a single place to wait. Each turn handles what was received, drains
 * the command queue, then writes the stop or the next ordinary request, and sleeps only when none
 * of these has work. Answers are matched by token and complete the reply that travelled with the
 * request, while events go straight to the event queue. Whatever ends the loop, the same closing
 * step answers what is left and reports the end.
 */
#include "moteur/client_controle.h"

#include <array>
#include <asio/buffer.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "journal/journal.h"
#include "moteur/message_moteur.h"
#include "moteur/trame.h"

namespace tarvenn::moteur {

namespace {

// Bounds one read, not one frame: pieces are handed in order to the connection's single frame
// cutter.
constexpr std::size_t taille_lecture = 16'384;

// What the reading task hands to the connection task (both run on the connection's strand).
struct BoiteReception {
    std::deque<std::string> morceaux;
    // Set after the last piece was queued, so the pieces already in the box are still handled
    // before the link ends.
    bool fin = false;
};

// Runs detached, so it shares ownership of the socket, box and doorbell and may outlive the
// `Connexion`. It ends when a read fails, which closing the socket in `terminer` also brings
// about.
asio::awaitable<void> lire_flux(std::shared_ptr<asio::ip::tcp::socket> flux,
                                std::shared_ptr<BoiteReception> boite,
                                std::shared_ptr<execution::SignalReveil> sonnette) {
    std::array<char, taille_lecture> zone;
    while (true) {
        std::error_code erreur;
        auto n = co_await flux->async_read_some(asio::buffer(zone),
                                                asio::redirect_error(asio::use_awaitable, erreur));
        // A close by the peer and a real failure are treated alike: both simply mark the end.
        if (erreur || n == 0) {
            boite->fin = true;
            sonnette->reveiller();
            co_return;
        }
        boite->morceaux.emplace_back(zone.data(), n);
        sonnette->reveiller();
    }
}

// A request written and not yet answered. `reste` holds the batch's commands still to be sent, and
// `reponse` moves along with them until the batch succeeds or fails.
struct RequeteEnVol {
    std::string jeton;
    std::vector<PaireCommande> reste;
    EnvoiReponse reponse;
};

// A pending reply sits in one place at a time (waiting list, in flight, stop, or failed write) and
// is moved between them, which is how each requester gets a single answer.
class Connexion {
  public:
    Connexion(std::shared_ptr<asio::ip::tcp::socket> flux, RecepteurCommandes commandes,
              EmetteurEvenements evenements)
        : flux_(std::move(flux)), commandes_(std::move(commandes)), evenements_(std::move(evenements)) {}

    asio::awaitable<void> executer() {
        auto sonnette = commandes_.sonnette();
        auto boite = std::make_shared<BoiteReception>();
        asio::co_spawn(co_await asio::this_coro::executor, lire_flux(flux_, boite, sonnette), asio::detached);
        // Keeps the reply of a request whose write failed, so that it alone is answered as
        // disconnected; the others get the stopped text from `terminer`.
        std::optional<EnvoiReponse> echec_ecriture;
        while (true) {
            if (!traiter_reception(*boite)) break;
            if (boite->fin && boite->morceaux.empty()) break;
            // The queue is emptied before anything is written, so a stop queued behind other
            // batches is seen first. With a dial, a hangup and a quit queued, the first two fail
            // and only the quit is written.
            while (auto lot = commandes_.essayer_recevoir())
                recevoir_lot(std::move(*lot));
            if (arret_) {
                if (!co_await envoyer_arret(echec_ecriture)) break;
                // The write suspended this coroutine, so bytes or batches may have come meanwhile:
                // everything is looked at again before sleeping.
                continue;
            }
            if (!en_vol_ && !attente_.empty()) {
                if (!co_await envoyer_suivant(echec_ecriture)) break;
                continue;
            }
            // With every sender gone the link ends even if an answer is still awaited; `terminer`
            // then completes that reply.
            if (commandes_.fini()) break;
            if (co_await sonnette->attendre() == execution::FinAttente::annulee) break;
        }
        if (echec_ecriture) echec_ecriture->repondre(std::unexpected(std::string(texte_moteur_deconnecte)));
        terminer();
    }

  private:
    // The engine's stop does not queue: it leaves at once, beside a request still waiting for its answer
    // (one the other side of a call keeps waiting), since the engine is given only a short time to end. What
    // was still to be sent, and whatever is asked after it, fails as the engine stopping.
    void recevoir_lot(LotCommandes lot) {
        if (arret_demande_) {
            lot.reponse.repondre(std::unexpected(std::string(texte_moteur_arrete)));
            return;
        }
        // The stop is recognised by its content: the whole batch must equal `commandes_quitter()`.
        if (lot.commandes != commandes_quitter()) {
            attente_.push_back(std::move(lot));
            return;
        }
        arret_demande_ = true;
        for (auto& attendu : attente_)
            attendu.reponse.repondre(std::unexpected(std::string(texte_moteur_arrete)));
        attente_.clear();
        arret_ = std::move(lot);
    }

    asio::awaitable<bool> envoyer_arret(std::optional<EnvoiReponse>& echec) {
        LotCommandes lot = std::move(*arret_);
        // Moving out of an optional leaves it engaged, so it is reset here; otherwise the loop
        // would take the stop as still to be written.
        arret_.reset();
        auto envoyee = co_await ecrire(std::move(lot), echec);
        if (!envoyee) co_return false;
        arret_en_vol_ = std::move(*envoyee);
        co_return true;
    }

    // Cuts and handles what was read; false on a framing error.
    bool traiter_reception(BoiteReception& boite) {
        while (!boite.morceaux.empty()) {
            decoupeur_.ajouter(boite.morceaux.front());
            boite.morceaux.pop_front();
            auto charges = decoupeur_.decouper();
            if (!charges) {
                journal("tarvenn_phone_lib::moteur::baresip")
                    ->warn("trame de contrôle invalide : liaison close");
                return false;
            }
            for (const auto& charge : *charges)
                traiter_charge(charge);
        }
        return true;
    }

    void traiter_charge(std::string_view charge) {
        auto message = lire_message(charge);
        if (auto* reponse = std::get_if<ReponseRecue>(&message)) {
            // The stop has its own slot because an ordinary request may be in flight at the same
            // time. Its `reste` is not looked at, since `commandes_quitter` gives a single
            // command.
            if (arret_en_vol_ && reponse->jeton == arret_en_vol_->jeton) {
                auto requete = std::move(*arret_en_vol_);
                arret_en_vol_.reset();
                if (reponse->ok)
                    requete.reponse.repondre(std::move(reponse->donnees));
                else
                    requete.reponse.repondre(std::unexpected(std::move(reponse->donnees)));
                return;
            }
            // An answer whose token matches neither slot is ignored, and the request in flight
            // goes on waiting.
            if (!en_vol_ || reponse->jeton != en_vol_->jeton) return;
            auto requete = std::move(*en_vol_);
            en_vol_.reset();
            // A refused command ends its batch: the commands left in `reste` are not sent.
            if (!reponse->ok) {
                requete.reponse.repondre(std::unexpected(std::move(reponse->donnees)));
            } else if (!requete.reste.empty() && arret_demande_) {
                requete.reponse.repondre(std::unexpected(std::string(texte_moteur_arrete)));
            } else if (!requete.reste.empty()) {
                // Put back at the front so that no other batch slips between the two halves, such
                // as "callfind" and the "mute" that relies on it. The requester sees only the last
                // command's data.
                attente_.push_front(LotCommandes{std::move(requete.reste), std::move(requete.reponse)});
            } else {
                requete.reponse.repondre(std::move(reponse->donnees));
            }
        } else if (auto* evenement = std::get_if<EvenementMoteur>(&message)) {
            envoyer_evenement(evenements_, std::move(*evenement));
        }
    }

    // Writes the next request; false when the write failed (its reply is then in `echec`).
    asio::awaitable<bool> envoyer_suivant(std::optional<EnvoiReponse>& echec) {
        // `ecrire` needs at least one command, so empty batches are answered here as successes
        // with empty text.
        while (!attente_.empty() && attente_.front().commandes.empty()) {
            attente_.front().reponse.repondre(std::string());
            attente_.pop_front();
        }
        if (attente_.empty()) co_return true;
        LotCommandes lot = std::move(attente_.front());
        attente_.pop_front();
        auto envoyee = co_await ecrire(std::move(lot), echec);
        if (!envoyee) co_return false;
        // An answer arriving before this assignment is not missed: it waits in the box, which only
        // this coroutine's loop empties.
        en_vol_ = std::move(*envoyee);
        co_return true;
    }

    // Writes the first request of `lot`; what waits for its answer, or none when the write failed (the reply
    // is then in `echec`).
    asio::awaitable<std::optional<RequeteEnVol>> ecrire(LotCommandes lot, std::optional<EnvoiReponse>& echec) {
        PaireCommande paire = std::move(lot.commandes.front());
        lot.commandes.erase(lot.commandes.begin());
        // The counter is shared by ordinary requests and the stop ("t1", "t2", ...), so two
        // requests in flight never carry the same token.
        std::string jeton = "t" + std::to_string(++compteur_);
        std::string trame = encoder_trame(formuler_requete(paire.commande, paire.params, jeton));
        std::error_code erreur;
        auto n = co_await asio::async_write(*flux_, asio::buffer(trame),
                                            asio::redirect_error(asio::use_awaitable, erreur));
        if (erreur || n != trame.size()) {
            echec.emplace(std::move(lot.reponse));
            co_return std::nullopt;
        }
        co_return RequeteEnVol{std::move(jeton), std::move(lot.commandes), std::move(lot.reponse)};
    }

    // Completes the replies held here first, then closes the command queue, then reports the end
    // and closes the socket.
    void terminer() {
        for (auto* requete : {&en_vol_, &arret_en_vol_})
            if (*requete) {
                (*requete)->reponse.repondre(std::unexpected(std::string(texte_moteur_arrete)));
                requete->reset();
            }
        if (arret_) arret_->reponse.repondre(std::unexpected(std::string(texte_moteur_arrete)));
        arret_.reset();
        for (auto& lot : attente_)
            lot.reponse.repondre(std::unexpected(std::string(texte_moteur_arrete)));
        attente_.clear();
        // Closing returns the batches not yet taken and makes later sends fail, in which case
        // `envoyer_lot` answers them itself.
        for (auto& lot : commandes_.fermer())
            lot.reponse.repondre(std::unexpected(std::string(texte_moteur_arrete)));
        envoyer_evenement(evenements_, MoteurArrete{});
        std::error_code ignore;
        flux_->shutdown(asio::ip::tcp::socket::shutdown_both, ignore);
        flux_->close(ignore);
        // Released after `MoteurArrete` was queued, so the reader gets that event before it can
        // see the queue finished.
        evenements_.liberer();
    }

    std::shared_ptr<asio::ip::tcp::socket> flux_;
    RecepteurCommandes commandes_;
    EmetteurEvenements evenements_;
    // Batches not yet started, and at the front the remainder of one whose first command
    // succeeded.
    std::deque<LotCommandes> attente_;
    std::optional<RequeteEnVol> en_vol_;
    // The stop, once asked: still to be written, then waiting for its answer.
    bool arret_demande_ = false;
    std::optional<LotCommandes> arret_;
    std::optional<RequeteEnVol> arret_en_vol_;
    uint64_t compteur_ = 0;
    DecoupeurTrames decoupeur_;
};

}  // namespace

void envoyer_evenement(const EmetteurEvenements& evenements, EvenementMoteur evenement) {
    (void)evenements.envoyer(std::move(evenement));
}

asio::awaitable<void> client_controle(asio::ip::tcp::socket flux, RecepteurCommandes commandes,
                                      EmetteurEvenements evenements) {
    // The socket becomes shared because the detached reader needs it too.
    Connexion connexion(std::make_shared<asio::ip::tcp::socket>(std::move(flux)), std::move(commandes),
                        std::move(evenements));
    co_await connexion.executer();
}

// The connection lives as long as some copy of the returned `commandes` does, unless the link ends
// first; dropping the last copy ends it.
LiaisonControle lancer_client_controle(execution::Runtime& runtime, asio::ip::tcp::socket flux) {
    auto [emetteur_commandes, recepteur_commandes] = creer_canal<LotCommandes>();
    auto [emetteur_evenements, recepteur_evenements] = creer_canal<EvenementMoteur>();
    runtime.lancer(
        client_controle(std::move(flux), std::move(recepteur_commandes), std::move(emetteur_evenements)));
    return {std::move(emetteur_commandes), std::move(recepteur_evenements)};
}

}  // namespace tarvenn::moteur
