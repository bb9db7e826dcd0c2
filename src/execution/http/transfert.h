// One request in flight inside the HTTP engine: its curl easy handle, what it sends and what it has received.
// Owned by the engine thread once handed over; built from a `RequeteHttp` that is checked first.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "commun/bibliotheque_curl.h"
#include "execution/http/confiance_systeme.h"
#include "execution/http/erreur_http.h"
#include "execution/http/reponse_http.h"
#include "execution/http/requete_http.h"

namespace tarvenn::execution::http {

using ResultatHttp = std::expected<ReponseHttp, ErreurHttp>;

// The system authorities, read once: as text, for requests that add their own to them, and parsed, for every
// TLS connection to take without reading the bundle again (~140 certificates, most of a short exchange's
// processor time otherwise). Engine thread only.
class AutoritesSysteme {
  public:
    struct Certificats;

    explicit AutoritesSysteme(ConfianceSysteme confiance);
    ~AutoritesSysteme();
    AutoritesSysteme(const AutoritesSysteme&) = delete;
    AutoritesSysteme& operator=(const AutoritesSysteme&) = delete;

    const ConfianceSysteme& confiance() const { return confiance_; }
    const std::string& texte();
    // The bundle's certificates, parsed at the first call; null without a bundle, where it does not read whole
    // as certificates (curl then loads it itself and reports what it finds), or where `curl`, the engine's
    // library for its whole life, does its TLS with another library than the one this program links.
    std::shared_ptr<const Certificats> certificats(const commun::FonctionsCurl& curl);

  private:
    ConfianceSysteme confiance_;
    std::optional<std::string> texte_;
    std::optional<std::shared_ptr<const Certificats>> certificats_;
};

class Transfert {
  public:
    // `curl`: the loaded library, which outlives the transfer.
    static std::expected<std::unique_ptr<Transfert>, ErreurHttp> preparer(const commun::FonctionsCurl& curl,
                                                                          RequeteHttp requete,
                                                                          AutoritesSysteme& autorites);
    ~Transfert();
    Transfert(const Transfert&) = delete;
    Transfert& operator=(const Transfert&) = delete;

    CURL* easy() const { return easy_; }

    // The outcome once curl reports the transfer done with `code`.
    ResultatHttp terminer(CURLcode code);

  private:
    explicit Transfert(const commun::FonctionsCurl& curl) : curl_(curl) {}
    std::expected<void, ErreurHttp> configurer(AutoritesSysteme& autorites);

    static size_t recevoir_corps(char* donnees, size_t taille, size_t nombre, void* soi);
    static size_t recevoir_en_tete(char* donnees, size_t taille, size_t nombre, void* soi);
    // Called by curl each time the request is about to leave; refuses a second sending of a request that is
    // not idempotent.
    static int avant_envoi(void* soi, char* ip_distante, char* ip_locale, int port_distant, int port_local);
    // Called by curl as it sets up a TLS connection, the request's own authorities loaded: adds the system's.
    static CURLcode ajouter_autorites_systeme(CURL* easy, void* contexte_ssl, void* soi);

    const commun::FonctionsCurl& curl_;
    RequeteHttp requete_;
    CURL* easy_ = nullptr;
    curl_slist* en_tetes_ = nullptr;
    std::string autorites_;  // the request's own authorities, or the system's and its own where curl loads both
    std::shared_ptr<const AutoritesSysteme::Certificats> systeme_;  // the system's, added to each connection
    ReponseHttp reponse_;
    bool trop_grande_ = false;
    bool rejouable_ = false;      // idempotent: curl may send it again
    int envois_ = 0;              // times curl was about to send it
    bool renvoi_refuse_ = false;  // a second sending was stopped
    char erreur_[CURL_ERROR_SIZE] = {};
};

}  // namespace tarvenn::execution::http
