/*
 * Runs HTTP requests on one engine thread that drives a curl multi handle, for callers that are
 * coroutines or blocked threads. A caller's thread queues a request or a cancellation under
 * `mutex` and wakes the engine, which empties both queues on each pass, moves the transfers on and
 * concludes those that ended. Each request carries an `Issue`, which delivers a single outcome
 * even when completion, cancellation and shutdown compete. Stopping sets a flag, joins the thread,
 * then fails what was still queued.
 */
#include "execution/http/moteur_http.h"

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <expected>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

namespace tarvenn::execution::http {

namespace {

// Where a request's outcome goes; taken once, by the engine or by the canceller, whoever comes first.
class Issue {
  public:
    using Achevement = std::move_only_function<void(ResultatHttp)>;
    explicit Issue(Achevement a) : achevement_(std::move(a)) {}

    // Takes the completion out under the lock but calls it after release, so foreign code does not
    // run with the mutex held. Whoever comes second finds it empty and gets false, its result
    // dropped.
    bool conclure(ResultatHttp resultat) {
        Achevement a;
        {
            std::lock_guard verrou(mutex_);
            a = std::move(achevement_);
            // A moved-from `std::move_only_function` is left in an unspecified state; the explicit
            // null is what makes the emptiness test reliable.
            achevement_ = nullptr;
        }
        if (!a) return false;
        a(std::move(resultat));
        return true;
    }

    bool conclue() const {
        std::lock_guard verrou(mutex_);
        return !achevement_;
    }

  private:
    mutable std::mutex mutex_;
    Achevement achevement_;
};

ErreurHttp moteur_arrete() {
    return erreur_http(GenreErreurHttp::annulee, "moteur arrêté");
}

}  // namespace

struct MoteurHttp::Noyau {
    struct Demande {
        uint64_t id;
        RequeteHttp requete;
        std::shared_ptr<Issue> issue;
    };
    struct Actif {
        std::unique_ptr<Transfert> transfert;
        std::shared_ptr<Issue> issue;
    };
    // `bibliotheque`: libcurl's run-time name or path, empty for the program's own.
    explicit Noyau(std::string bibliotheque)
        : bibliotheque(std::move(bibliotheque)), autorites(ConfianceSysteme::depuis_environnement()) {}

    ~Noyau() {
        if (multi != nullptr) curl->multi_cleanup(multi);
    }

    // The order matters: the flag goes up before the wake-up, so the loop sees it on its next
    // pass. Once the thread is joined, nothing else takes from `nouvelles`, and the requests the
    // loop left there are failed here.
    void arreter() {
        CURLM* a_reveiller = nullptr;
        {
            std::lock_guard verrou(mutex);
            arret = true;
            a_reveiller = multi;
        }
        if (a_reveiller != nullptr) curl->multi_wakeup(a_reveiller);
        if (fil.joinable()) fil.join();
        std::vector<Demande> restantes;
        {
            std::lock_guard verrou(mutex);
            restantes.swap(nouvelles);
        }
        for (auto& d : restantes)
            d.issue->conclure(std::unexpected(moteur_arrete()));
    }

    uint64_t reserver_id() { return ++derniere_id; }

    // The first request starts the engine thread, which loads curl: a program that sends nothing never maps
    // it.
    void soumettre(uint64_t id, RequeteHttp requete, std::shared_ptr<Issue> issue) {
        std::optional<ErreurHttp> refus;
        CURLM* a_reveiller = nullptr;
        {
            // Checking the state, queueing and starting the thread share one lock, so two
            // simultaneous first requests start one thread. A refusal is concluded after release,
            // as its completion is the caller's code.
            std::lock_guard verrou(mutex);
            if (arret) {
                refus = moteur_arrete();
            } else if (panne) {
                refus = *panne;
            } else {
                nouvelles.push_back(Demande{id, std::move(requete), issue});
                issue.reset();
                if (!fil.joinable()) fil = std::thread([this] { demarrer_et_boucler(); });
                // Still null while the engine thread loads curl; no wake-up is needed then, since
                // its first pass reads the queue.
                a_reveiller = multi;
            }
        }
        if (refus) {
            issue->conclure(std::unexpected(std::move(*refus)));
            return;
        }
        if (a_reveiller != nullptr) curl->multi_wakeup(a_reveiller);
    }

    void annuler(uint64_t id) {
        CURLM* a_reveiller = nullptr;
        {
            std::lock_guard verrou(mutex);
            if (arret || panne) return;
            // The id may belong to a request that is finished or not yet queued. `retirer` ignores
            // ids it does not know, and `lancer` skips a request whose issue is already concluded.
            annulations.push_back(id);
            a_reveiller = multi;
        }
        if (a_reveiller != nullptr) curl->multi_wakeup(a_reveiller);
    }

    // Engine thread only from here. Loads curl and makes the multi handle, or fails every request, present
    // and to come, with the reason.
    void demarrer_et_boucler() {
        // A library named by the caller is kept in `curl_propre`, because `curl` will point into
        // it for the rest of the engine's life.
        const auto& charge = bibliotheque.empty()
                                 ? commun::fonctions_curl()
                                 : curl_propre.emplace(commun::charger_curl(bibliotheque.c_str()));
        CURLM* m = charge ? charge->multi_init() : nullptr;
        std::vector<Demande> refusees;
        {
            std::lock_guard verrou(mutex);
            if (m != nullptr) {
                curl = &*charge;
                multi = m;
            } else {
                // Setting `panne` and emptying the queue under the same lock leaves no gap: a
                // request is either in `refusees` or sees `panne` when submitted.
                panne = erreur_http(GenreErreurHttp::autre,
                                    charge ? std::string("curl_multi_init")
                                           : "bibliothèque réseau indisponible : " + charge.error());
                refusees.swap(nouvelles);
            }
        }
        for (auto& d : refusees)
            d.issue->conclure(std::unexpected(*panne));
        if (m != nullptr) boucle();
    }

    void boucle() {
        for (;;) {
            std::vector<Demande> a_demarrer;
            std::vector<uint64_t> a_retirer;
            {
                std::lock_guard verrou(mutex);
                // Leaves before taking the queue, whose requests `arreter` then fails; the active
                // ones are withdrawn after the loop.
                if (arret) break;
                a_demarrer.swap(nouvelles);
                a_retirer.swap(annulations);
            }
            for (auto& d : a_demarrer)
                lancer(std::move(d));
            for (uint64_t id : a_retirer)
                retirer(id, std::unexpected(erreur_http(GenreErreurHttp::annulee)));

            int en_cours = 0;
            curl->multi_perform(multi, &en_cours);
            int restants = 0;
            while (CURLMsg* message = curl->multi_info_read(multi, &restants)) {
                if (message->msg != CURLMSG_DONE) continue;
                // The handle and the code are copied out first: curl's message does not survive
                // the removal of its handle, which `finir` performs.
                CURL* easy = message->easy_handle;
                const CURLcode code = message->data.result;
                void* prive = nullptr;
                curl->easy_getinfo(easy, CURLINFO_PRIVATE, &prive);
                finir(static_cast<Transfert*>(prive), code);
            }
            // Sleeps until there is network activity, a curl timeout, a wake-up or one second
            // passes. A wake-up sent before this call still ends it at once, so a request queued
            // since the swap does not wait.
            curl->multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
        // The ids are copied because `retirer` erases from `actifs`, which would invalidate the
        // iteration.
        std::vector<uint64_t> ids;
        for (const auto& [id, actif] : actifs)
            ids.push_back(id);
        for (uint64_t id : ids)
            retirer(id, std::unexpected(moteur_arrete()));
    }

    void lancer(Demande d) {
        if (d.issue->conclue()) return;  // cancelled before it started
        auto transfert = Transfert::preparer(*curl, std::move(d.requete), autorites);
        if (!transfert) {
            d.issue->conclure(std::unexpected(transfert.error()));
            return;
        }
        if (curl->multi_add_handle(multi, (*transfert)->easy()) != CURLM_OK) {
            d.issue->conclure(std::unexpected(erreur_http(GenreErreurHttp::autre, "curl_multi_add_handle")));
            return;
        }
        // The raw pointer stays a valid key after the move below, which hands over the
        // `unique_ptr` and not the transfer itself. Both maps gain and lose their entries
        // together.
        par_transfert[transfert->get()] = d.id;
        actifs.emplace(d.id, Actif{std::move(*transfert), std::move(d.issue)});
    }

    // The pointer serves as a lookup key, so an unknown one is ignored. The handle leaves the
    // multi before `terminer` builds the result and before `actif` destroys the transfer.
    void finir(Transfert* transfert, CURLcode code) {
        auto cle = par_transfert.find(transfert);
        if (cle == par_transfert.end()) return;
        auto it = actifs.find(cle->second);
        par_transfert.erase(cle);
        Actif actif = std::move(it->second);
        actifs.erase(it);
        curl->multi_remove_handle(multi, actif.transfert->easy());
        actif.issue->conclure(actif.transfert->terminer(code));
    }

    void retirer(uint64_t id, ResultatHttp resultat) {
        auto it = actifs.find(id);
        if (it == actifs.end()) return;
        Actif actif = std::move(it->second);
        actifs.erase(it);
        par_transfert.erase(actif.transfert.get());
        curl->multi_remove_handle(multi, actif.transfert->easy());
        // After a caller's cancellation the issue is already concluded and this result is dropped;
        // at shutdown it is the one delivered.
        actif.issue->conclure(std::move(resultat));
    }

    const std::string bibliotheque;
    std::atomic<uint64_t> derniere_id{0};

    std::mutex mutex;
    // Set once by the engine thread, under `mutex`; read without it by the engine thread, and by any thread
    // that has seen `multi` set under it.
    const commun::FonctionsCurl* curl = nullptr;
    CURLM* multi = nullptr;
    std::optional<ErreurHttp> panne;  // curl could not be loaded: every request fails with it
    std::thread fil;                  // started by the first request
    bool arret = false;
    std::vector<Demande> nouvelles;
    std::vector<uint64_t> annulations;

    // Engine thread only.
    std::optional<std::expected<commun::FonctionsCurl, std::string>> curl_propre;  // from `bibliotheque`
    Autorites autorites;  // read ahead from the engine's start
    std::unordered_map<uint64_t, Actif> actifs;
    std::unordered_map<const Transfert*, uint64_t> par_transfert;
};

namespace {

// Concludes the request on the cancelling thread, without waiting for the engine, then asks the
// engine to drop the transfer. The weak references keep neither the engine nor the outcome alive.
struct AnnulationRequete {
    std::weak_ptr<MoteurHttp::Noyau> noyau;
    std::weak_ptr<Issue> issue;
    uint64_t id;

    void operator()(asio::cancellation_type) const {
        auto i = issue.lock();
        if (!i || !i->conclure(std::unexpected(erreur_http(GenreErreurHttp::annulee)))) return;
        if (auto n = noyau.lock()) n->annuler(id);
    }
};

// Runs when the calling coroutine awaits: hands the request to the engine and ties it to the caller's
// cancellation.
struct InitiationRequete {
    std::shared_ptr<MoteurHttp::Noyau> noyau;
    RequeteHttp requete;

    template <class Gestionnaire>
    void operator()(Gestionnaire gestionnaire) {
        // The slot and the executor are read before the handler is moved into the issue.
        auto emplacement = asio::get_associated_cancellation_slot(gestionnaire);
        auto executeur = asio::get_associated_executor(gestionnaire);
        auto issue =
            std::make_shared<Issue>([g = std::move(gestionnaire), executeur](ResultatHttp r) mutable {
                // Posting resumes the coroutine on its own executor, not on the engine thread or
                // inside the cancelling call.
                asio::post(executeur,
                           [g = std::move(g), r = std::move(r)]() mutable { std::move(g)(std::move(r)); });
            });
        const uint64_t id = noyau->reserver_id();
        if (emplacement.is_connected()) {
            // Installed before submission: afterwards the engine may conclude at any moment, and
            // the resumed coroutine may be using its slot again.
            emplacement.template emplace<AnnulationRequete>(AnnulationRequete{noyau, issue, id});
        }
        noyau->soumettre(id, std::move(requete), std::move(issue));
    }
};

}  // namespace

MoteurHttp::MoteurHttp() : noyau_(std::make_shared<Noyau>(std::string())) {}

MoteurHttp::MoteurHttp(std::string bibliotheque) : noyau_(std::make_shared<Noyau>(std::move(bibliotheque))) {}

MoteurHttp::~MoteurHttp() {
    // An awaitable not yet awaited may still share the core; awaited after this, it gets "moteur
    // arrêté".
    noyau_->arreter();
}

asio::awaitable<ResultatHttp> MoteurHttp::executer(RequeteHttp requete) {
    return asio::async_initiate<const asio::use_awaitable_t<>&, void(ResultatHttp)>(
        InitiationRequete{noyau_, std::move(requete)}, asio::use_awaitable);
}

// Blocks the calling thread until the issue is concluded, be it by a result, a refusal or the
// engine's stop. No cancellation is tied to it.
ResultatHttp MoteurHttp::executer_bloquant(RequeteHttp requete) {
    auto promesse = std::make_shared<std::promise<ResultatHttp>>();
    auto futur = promesse->get_future();
    auto issue = std::make_shared<Issue>([promesse](ResultatHttp r) { promesse->set_value(std::move(r)); });
    noyau_->soumettre(noyau_->reserver_id(), std::move(requete), std::move(issue));
    return futur.get();
}

}  // namespace tarvenn::execution::http
