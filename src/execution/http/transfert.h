// One request in flight inside the HTTP engine: its curl easy handle, what it sends and what it has received.
// Owned by the engine thread once handed over; built from a `RequeteHttp` that is checked first.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "commun/bibliotheque_curl.h"
#include "execution/http/autorites.h"
#include "execution/http/erreur_http.h"
#include "execution/http/reponse_http.h"
#include "execution/http/requete_http.h"

namespace tarvenn::execution::http {

using ResultatHttp = std::expected<ReponseHttp, ErreurHttp>;

class Transfert {
  public:
    // `curl`: the loaded library, which outlives the transfer.
    static std::expected<std::unique_ptr<Transfert>, ErreurHttp> preparer(const commun::FonctionsCurl& curl,
                                                                          RequeteHttp requete,
                                                                          Autorites& autorites);
    ~Transfert();
    Transfert(const Transfert&) = delete;
    Transfert& operator=(const Transfert&) = delete;

    CURL* easy() const { return easy_; }

    // The outcome once curl reports the transfer done with `code`.
    ResultatHttp terminer(CURLcode code);

  private:
    explicit Transfert(const commun::FonctionsCurl& curl) : curl_(curl) {}
    std::expected<void, ErreurHttp> configurer(Autorites& autorites);

    static size_t recevoir_corps(char* donnees, size_t taille, size_t nombre, void* soi);
    static size_t recevoir_en_tete(char* donnees, size_t taille, size_t nombre, void* soi);
    // Called by curl each time the request is about to leave; refuses a second sending of a request that is
    // not idempotent.
    static int avant_envoi(void* soi, char* ip_distante, char* ip_locale, int port_distant, int port_local);
    // Called by curl as it sets up a TLS connection, the authorities it was given loaded: puts the ready
    // store of the same authorities and the system's in place of its own.
    static CURLcode installer_autorites(CURL* easy, void* contexte_ssl, void* soi);

    const commun::FonctionsCurl& curl_;
    RequeteHttp requete_;
    CURL* easy_ = nullptr;
    curl_slist* en_tetes_ = nullptr;
    std::string
        autorites_;  // the request's own authorities, or the system's and its own where curl loads both
    std::shared_ptr<const MagasinAutorites> magasin_;  // the ready store each connection takes, if any
    ReponseHttp reponse_;
    bool trop_grande_ = false;
    bool rejouable_ = false;      // idempotent: curl may send it again
    int envois_ = 0;              // times curl was about to send it
    bool renvoi_refuse_ = false;  // a second sending was stopped
    char erreur_[CURL_ERROR_SIZE] = {};
};

}  // namespace tarvenn::execution::http
