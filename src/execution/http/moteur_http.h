// The one HTTP client engine: a thread of its own drives curl's multi interface; requests come from any
// thread. A request is an awaitable that Asio cancellation ends at once; a blocking form serves the blocking
// pool. The thread, and curl with it, start at the first request; the system's authorities are read and
// parsed ahead, on a thread of their own, as the engine is made.
#pragma once

#include <asio/awaitable.hpp>
#include <memory>
#include <string>

#include "execution/http/erreur_http.h"
#include "execution/http/reponse_http.h"
#include "execution/http/requete_http.h"
#include "execution/http/transfert.h"

namespace tarvenn::execution::http {

class MoteurHttp {
  public:
    MoteurHttp();
    // With libcurl taken from `bibliotheque` (a run-time name or a path) instead of the program's.
    explicit MoteurHttp(std::string bibliotheque);
    // Requests still running end with `annulee`. Destroy the engine before the runtime its callers run on.
    ~MoteurHttp();
    MoteurHttp(const MoteurHttp&) = delete;
    MoteurHttp& operator=(const MoteurHttp&) = delete;

    // Sends `requete` and resumes with the answer or a typed error. Cancelling the calling coroutine (Asio
    // cancellation, e.g. the losing side of `||`) resumes it at once with `annulee`; the transfer is dropped.
    asio::awaitable<ResultatHttp> executer(RequeteHttp requete);

    // The same, blocking the calling thread: for the blocking pool, never for a runtime worker.
    ResultatHttp executer_bloquant(RequeteHttp requete);

    struct Noyau;

  private:
    std::shared_ptr<Noyau> noyau_;
};

}  // namespace tarvenn::execution::http
