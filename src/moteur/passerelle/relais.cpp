// The relay's wire: the program's link and the engine's, their output queues, the batches written to the
// engine and the matching of its answers, the worker that runs the program's requests and the rules'
// follow-ups one at a time, and the shutdown of both links. What the requests and events mean is the rules'
// (fil_relais.h).
#include "moteur/passerelle/relais.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <array>
#include <asio/any_io_executor.hpp>
#include <asio/buffer.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/detail/socket_option.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <deque>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>
#include <vector>

#include "commun/json_analyse.h"
#include "commun/json_membres.h"
#include "execution/signaux.h"
#include "moteur/message_moteur.h"
#include "moteur/passerelle/fil_relais.h"
#include "moteur/reponse_moteur.h"
#include "moteur/trame.h"

namespace tarvenn::moteur::passerelle {

namespace {

using asio::ip::tcp;
using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

constexpr std::size_t taille_lecture = 16'384;
using accuse_immediat = asio::detail::socket_option::boolean<IPPROTO_TCP, TCP_QUICKACK>;
constexpr std::chrono::milliseconds pas_attente{20};
constexpr const char* texte_sans_reponse = "le moteur ne répond pas";

struct RequeteClient {
    std::string commande;
    std::string params;
    std::string jeton;
};

// What the worker runs: a request of the program, or a follow-up of the rules.
using Tache = std::variant<RequeteClient, FilRelais::Suite>;

// The bytes waiting to be written on one socket, written in order by one writer task.
struct Sortie {
    std::deque<std::string> file;
    std::shared_ptr<execution::SignalReveil> sonnette = std::make_shared<execution::SignalReveil>();
    bool en_ecriture = false;
};

class Relais final : public FilRelais, public std::enable_shared_from_this<Relais> {
  public:
    Relais(tcp::socket client, tcp::socket moteur, ParametresRelais parametres)
        : client_(std::make_shared<tcp::socket>(std::move(client))),
          moteur_(std::make_shared<tcp::socket>(std::move(moteur))),
          parametres_(std::move(parametres)) {}

    void installer(std::unique_ptr<ReglesRelais> regles) { regles_ = std::move(regles); }

    // --- what the wire offers the rules ---

    void dire_au_programme(std::string charge) override {
        ecrire_vers(sortie_client_, encoder_trame(charge));
    }

    void suivre(Suite suite, bool en_tete) override {
        if (arret_ != Arret::non) return;
        if (en_tete)
            taches_.push_front(std::move(suite));
        else
            taches_.push_back(std::move(suite));
        sonnette_taches_->reveiller();
    }

    void suivre_apres(std::chrono::milliseconds delai, Suite suite) override {
        auto attendre = [](std::shared_ptr<Relais> soi, std::chrono::milliseconds delai,
                           Suite suite) -> asio::awaitable<void> {
            auto pause = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor, delai);
            // The relay's end cancels the wait: nothing keeps the relay beyond its links.
            soi->pauses_.push_back(pause);
            std::error_code ignore;
            co_await pause->async_wait(asio::redirect_error(asio::use_awaitable, ignore));
            std::erase(soi->pauses_, pause);
            if (soi->ferme_ || soi->fin_) co_return;
            soi->suivre(std::move(suite), false);
        };
        asio::co_spawn(executeur_, attendre(shared_from_this(), delai, std::move(suite)), asio::detached);
    }

    void lancer(Suite travail) override {
        if (ferme_) return;
        // The work and the relay are kept until the work ends.
        auto mener = []([[maybe_unused]] std::shared_ptr<Relais> soi,
                        Suite travail) -> asio::awaitable<void> { co_await travail(); };
        asio::co_spawn(executeur_, mener(shared_from_this(), std::move(travail)), asio::detached);
    }

    bool moteur_fini() const override { return moteur_fini_; }
    bool ferme() const override { return ferme_; }
    asio::any_io_executor executeur() const override { return executeur_; }

    asio::awaitable<FinRelais> executer() {
        auto soi = shared_from_this();
        auto executeur = co_await asio::this_coro::executor;
        executeur_ = executeur;
        asio::co_spawn(executeur, soi->lire(client_, true), asio::detached);
        asio::co_spawn(executeur, soi->lire(moteur_, false), asio::detached);
        asio::co_spawn(executeur, soi->ecrire(client_, sortie_client_, true), asio::detached);
        asio::co_spawn(executeur, soi->ecrire(moteur_, sortie_moteur_, false), asio::detached);
        regles_->demarrer();
        asio::co_spawn(executeur, soi->travailler(), asio::detached);
        if (parametres_.trace && parametres_.trace_lue)
            asio::co_spawn(executeur, soi->suivre_trace(), asio::detached);
        co_await fin_signal_.attendre();
        const FinRelais fin = fin_.value_or(FinRelais::moteur);
        if (fin == FinRelais::client) {
            if (!moteur_fini_) {
                // The program went without asking the engine to stop (it ended, or was killed): what it
                // still asked no longer matters, and its calls end on the wire by their hang-ups before the
                // engine quits, as at the program's own stop.
                arreter(std::nullopt);
                co_await attendre_que([&] { return arret_ == Arret::fait; }, parametres_.delai_quitter);
                co_await attendre_que([&] { return moteur_fini_; }, parametres_.delai_quitter);
            }
        } else {
            // What the worker still owes the program (the answer to "quit", the failures of pending requests)
            // and the events already read go out before the link closes.
            co_await attendre_que(
                [&] {
                    return !occupe_ && taches_.empty() && arret_ != Arret::en_cours &&
                           sortie_client_.file.empty() && !sortie_client_.en_ecriture;
                },
                std::chrono::milliseconds(1000));
        }
        fermer();
        co_return fin;
    }

  private:
    // Until `condition` holds or `limite` has passed, looking again every `pas`.
    asio::awaitable<void> attendre_que(const std::function<bool()>& condition,
                                       std::chrono::milliseconds limite,
                                       std::chrono::milliseconds pas = pas_attente) {
        asio::steady_timer pause(executeur_);
        const auto fin = std::chrono::steady_clock::now() + limite;
        while (!condition() && std::chrono::steady_clock::now() < fin) {
            pause.expires_after(pas);
            std::error_code ignore;
            co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ignore));
        }
    }

    asio::awaitable<void> lire(std::shared_ptr<tcp::socket> flux, bool cote_client) {
        auto soi = shared_from_this();
        std::array<char, taille_lecture> zone;
        DecoupeurTrames decoupeur;
        while (!ferme_) {
            std::error_code erreur;
            // That engine leaves Nagle's algorithm on: an answer written after another one waits for our
            // acknowledgement of the first, which Linux delays by 40 ms unless told to acknowledge at once
            // (a mode the kernel leaves by itself, hence set again before every read).
            if (!cote_client) flux->set_option(accuse_immediat(true), erreur);
            auto n = co_await flux->async_read_some(asio::buffer(zone),
                                                    asio::redirect_error(asio::use_awaitable, erreur));
            if (erreur || n == 0) break;
            decoupeur.ajouter(std::string_view(zone.data(), n));
            auto charges = decoupeur.decouper();
            if (!charges) break;
            for (const auto& charge : *charges) {
                if (cote_client)
                    recevoir_requete(charge);
                else
                    recevoir_du_moteur(charge);
            }
        }
        terminer(cote_client ? FinRelais::client : FinRelais::moteur);
    }

    asio::awaitable<void> ecrire(std::shared_ptr<tcp::socket> flux, Sortie& sortie, bool cote_client) {
        auto soi = shared_from_this();
        while (!ferme_) {
            if (sortie.file.empty()) {
                co_await sortie.sonnette->attendre();
                continue;
            }
            std::string octets = std::move(sortie.file.front());
            sortie.file.pop_front();
            sortie.en_ecriture = true;
            std::error_code erreur;
            co_await asio::async_write(*flux, asio::buffer(octets),
                                       asio::redirect_error(asio::use_awaitable, erreur));
            sortie.en_ecriture = false;
            if (erreur) {
                terminer(cote_client ? FinRelais::client : FinRelais::moteur);
                break;
            }
        }
    }

    void ecrire_vers(Sortie& sortie, std::string octets) {
        if (ferme_) return;
        sortie.file.push_back(std::move(octets));
        sortie.sonnette->reveiller();
    }

    void terminer(FinRelais cote) {
        if (cote == FinRelais::moteur && !moteur_fini_) {
            moteur_fini_ = true;
            // Every request still waiting for the engine fails with "moteur SIP arrêté".
            attente_.clear();
        }
        if (!fin_) {
            fin_ = cote;
            fin_signal_.declencher();
        }
        sonnette_taches_->reveiller();
    }

    void fermer() {
        ferme_ = true;
        for (auto& pause : pauses_)
            pause->cancel();
        moteur_fini_ = true;
        attente_.clear();
        std::error_code ignore;
        for (auto& flux : {client_, moteur_}) {
            flux->shutdown(tcp::socket::shutdown_both, ignore);
            flux->close(ignore);
        }
        sortie_client_.sonnette->reveiller();
        sortie_moteur_.sonnette->reveiller();
        sonnette_taches_->reveiller();
        if (parametres_.trace_lue) parametres_.trace_lue->reveiller();
    }

    // --- the program's side ---

    void recevoir_requete(std::string_view charge) {
        auto objet = commun::analyser_json_borne<json>(charge);
        if (objet.is_discarded() || !objet.is_object()) return;
        RequeteClient requete{commun::texte_membre(objet, "command"), commun::texte_membre(objet, "params"),
                              commun::texte_membre(objet, "token")};
        regles_->requete_lue(requete.commande, requete.params);
        if (requete.commande == "quit") {
            arreter(std::move(requete));
            return;
        }
        taches_.push_back(std::move(requete));
        sonnette_taches_->reveiller();
    }

    // The engine's stop waits for nothing the worker is on: a request that waits on the other side (a hold
    // until its re-INVITE is answered) or on a sound server that no longer answers would keep the calls'
    // hang-ups from the wire past the time the program gives the engine to end. What was still queued is
    // dropped (the program's requests answered as failed), and the worker takes nothing more.
    void arreter(std::optional<RequeteClient> requete) {
        if (arret_ != Arret::non) {
            if (requete) repondre_client(requete->jeton, std::unexpected(std::string(texte_moteur_arrete)));
            return;
        }
        arret_ = Arret::en_cours;
        for (auto& tache : taches_)
            if (auto* attendue = std::get_if<RequeteClient>(&tache))
                repondre_client(attendue->jeton, std::unexpected(std::string(texte_moteur_arrete)));
        taches_.clear();
        sonnette_taches_->reveiller();
        auto quitter = [](std::shared_ptr<Relais> soi,
                          std::optional<RequeteClient> requete) -> asio::awaitable<void> {
            const std::string commande = "quit";
            const std::string params = requete ? requete->params : std::string();
            auto resultat = co_await soi->regles_->traiter(commande, params);
            if (requete) soi->repondre_client(requete->jeton, resultat);
            soi->arret_ = Arret::fait;
        };
        asio::co_spawn(executeur_, quitter(shared_from_this(), std::move(requete)), asio::detached);
    }

    void repondre_client(const std::string& jeton, const ResultatCommande& resultat) {
        ojson reponse;
        reponse["response"] = true;
        reponse["ok"] = resultat.has_value();
        reponse["data"] = resultat.has_value() ? *resultat : resultat.error();
        reponse["token"] = jeton;
        dire_au_programme(reponse.dump(-1, ' ', false, ojson::error_handler_t::replace));
    }

    asio::awaitable<void> travailler() {
        auto soi = shared_from_this();
        while (!ferme_ && arret_ == Arret::non && !(fin_ && taches_.empty())) {
            if (taches_.empty()) {
                co_await sonnette_taches_->attendre();
                continue;
            }
            Tache tache = std::move(taches_.front());
            taches_.pop_front();
            occupe_ = true;
            if (auto* requete = std::get_if<RequeteClient>(&tache)) {
                auto resultat = co_await regles_->traiter(requete->commande, requete->params);
                repondre_client(requete->jeton, resultat);
            } else {
                // Kept here while it runs: the work may live in the callable itself.
                auto suite = std::get<Suite>(std::move(tache));
                co_await suite();
            }
            occupe_ = false;
        }
    }

    // --- the engine's side ---

    // Several requests in one write (the engine handles them in order, with nothing of ours in between);
    // their answers in the same order.
    asio::awaitable<std::vector<ResultatCommande>> demander_lot(std::vector<RequeteLot> lot) override {
        std::vector<ResultatCommande> resultats;
        if (moteur_fini_) {
            resultats.assign(lot.size(), std::unexpected(std::string(texte_moteur_arrete)));
            co_return resultats;
        }
        std::string octets;
        std::vector<std::pair<std::string, ReceptionReponse>> receptions;
        for (auto& requete : lot) {
            auto jeton = "t" + std::to_string(++compteur_);
            auto [envoi, reception] = creer_reponse();
            attente_.emplace(jeton, std::move(envoi));
            if (requete.a_la_reponse) a_la_reponse_.emplace(jeton, std::move(requete.a_la_reponse));
            octets += encoder_trame(formuler_requete(requete.commande, requete.params, jeton));
            receptions.emplace_back(jeton, std::move(reception));
        }
        ecrire_vers(sortie_moteur_, std::move(octets));
        // An engine that never answers must not hold every later request.
        auto limite = std::make_shared<asio::steady_timer>(executeur_, parametres_.delai_reponse);
        std::vector<std::string> jetons;
        for (const auto& r : receptions)
            jetons.push_back(r.first);
        limite->async_wait([soi = shared_from_this(), jetons](std::error_code ec) {
            if (ec) return;
            for (const auto& jeton : jetons) {
                auto it = soi->attente_.find(jeton);
                if (it == soi->attente_.end()) continue;
                it->second.repondre(std::unexpected(std::string(texte_sans_reponse)));
                soi->attente_.erase(it);
                soi->a_la_reponse_.erase(jeton);
            }
        });
        for (auto& [jeton, reception] : receptions)
            resultats.push_back(co_await reception.attendre());
        limite->cancel();
        co_return resultats;
    }

    asio::awaitable<void> attendre_envoi_au_moteur() override {
        // Bytes leave at once unless the engine no longer reads: then only for a part of its time.
        co_await attendre_que(
            [&] {
                return ferme_ || moteur_fini_ || (sortie_moteur_.file.empty() && !sortie_moteur_.en_ecriture);
            },
            parametres_.delai_sons_quitter, std::chrono::milliseconds(1));
    }

    void recevoir_du_moteur(const std::string& charge) {
        auto objet = commun::analyser_json_borne<json>(charge);
        if (objet.is_discarded() || !objet.is_object()) return;
        auto reponse = objet.find("response");
        if (reponse != objet.end() && reponse->is_boolean() && reponse->get<bool>()) {
            auto it = attente_.find(commun::texte_membre(objet, "token"));
            if (it == attente_.end()) return;
            auto ok = objet.find("ok");
            auto donnees = commun::texte_membre(objet, "data");
            auto envoi = std::move(it->second);
            attente_.erase(it);
            // Some answers date what follows on the link (the rotation of the sound slots): at once, before
            // the next event read.
            if (auto hook = a_la_reponse_.find(commun::texte_membre(objet, "token"));
                hook != a_la_reponse_.end()) {
                auto suite = std::move(hook->second);
                a_la_reponse_.erase(hook);
                suite(ok != objet.end() && ok->is_boolean() && ok->get<bool>());
            }
            if (ok != objet.end() && ok->is_boolean() && ok->get<bool>())
                envoi.repondre(std::move(donnees));
            else
                envoi.repondre(std::unexpected(std::move(donnees)));
            return;
        }
        auto evenement = objet.find("event");
        if (evenement == objet.end()) return;
        if (!((evenement->is_boolean() && evenement->get<bool>()) ||
              (evenement->is_string() && evenement->get<std::string>() == "true")))
            return;
        regles_->evenement(objet, charge);
    }

    // --- what the engine's SIP trace shows ---

    asio::awaitable<void> suivre_trace() {
        auto soi = shared_from_this();
        while (!ferme_) {
            co_await parametres_.trace_lue->attendre();
            if (ferme_) break;
            for (auto& observation : parametres_.trace->prendre_observations())
                regles_->observer(observation);
        }
    }

    std::shared_ptr<tcp::socket> client_;
    std::shared_ptr<tcp::socket> moteur_;
    asio::any_io_executor executeur_;
    ParametresRelais parametres_;
    std::unique_ptr<ReglesRelais> regles_;
    Sortie sortie_client_;
    Sortie sortie_moteur_;
    std::deque<Tache> taches_;
    std::shared_ptr<execution::SignalReveil> sonnette_taches_ = std::make_shared<execution::SignalReveil>();
    bool occupe_ = false;
    // The engine's stop, asked by the program or by the end of its link.
    enum class Arret { non, en_cours, fait };
    Arret arret_ = Arret::non;
    std::map<std::string, EnvoiReponse> attente_;
    std::map<std::string, std::function<void(bool)>> a_la_reponse_;
    // The waits of `suivre_apres` under way.
    std::vector<std::shared_ptr<asio::steady_timer>> pauses_;
    uint64_t compteur_ = 0;
    std::optional<FinRelais> fin_;
    execution::SignalUnique fin_signal_;
    bool moteur_fini_ = false;
    bool ferme_ = false;
};

}  // namespace

asio::awaitable<ResultatCommande> FilRelais::demander(std::string commande, std::string params) {
    std::vector<RequeteLot> lot;
    lot.push_back(RequeteLot{std::move(commande), std::move(params)});
    auto resultats = co_await demander_lot(std::move(lot));
    co_return std::move(resultats.front());
}

asio::awaitable<FinRelais> relayer(tcp::socket client, tcp::socket moteur, ParametresRelais parametres,
                                   FabriqueRegles regles) {
    auto relais = std::make_shared<Relais>(std::move(client), std::move(moteur), std::move(parametres));
    relais->installer(regles(*relais));
    co_return co_await relais->executer();
}

}  // namespace tarvenn::moteur::passerelle
