// The authorities the engine's TLS connections trust, parsed before they are needed and shared: the system's
// bundle is read and parsed once, on a thread of its own started with the engine, into one OpenSSL store that
// every connection trusting the system alone takes; a request's own authorities, added to the system's, make
// a store of their own, built at their first connection and kept for the next ones trusting the same. A store
// is never changed once a connection holds it.
#pragma once

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commun/bibliotheque_curl.h"
#include "execution/http/confiance_systeme.h"

namespace tarvenn::execution::http {

// One ready store of trusted authorities (an X509_STORE, shared by reference count).
class MagasinAutorites {
  public:
    struct Magasin;

    explicit MagasinAutorites(std::unique_ptr<Magasin> magasin);
    ~MagasinAutorites();
    MagasinAutorites(const MagasinAutorites&) = delete;
    MagasinAutorites& operator=(const MagasinAutorites&) = delete;

    // Puts this store in place of the one curl filled for the connection `contexte_ssl` (an SSL_CTX of the
    // program's OpenSSL), the checks curl asked of its own store (trusted first, partial chains…) carried
    // over to the connection. False where OpenSSL refuses.
    bool installer(void* contexte_ssl) const;

  private:
    std::unique_ptr<Magasin> magasin_;
};

class Autorites {
  public:
    struct Lecture;

    // Starts reading and parsing the system's bundle on a thread of its own.
    explicit Autorites(ConfianceSysteme confiance);
    // Waits for that reading if it still runs.
    ~Autorites();
    Autorites(const Autorites&) = delete;
    Autorites& operator=(const Autorites&) = delete;

    // From here, engine thread only.
    const ConfianceSysteme& confiance() const { return confiance_; }
    // The bundle's text, for connections where curl loads it itself.
    const std::string& texte();
    // The store for a connection trusting the system's authorities and `propres` (a PEM text, empty for
    // none), waiting for the system's to be read. Null without a bundle, where the bundle or `propres` does
    // not read whole as certificates (curl then loads them itself and reports what it finds), or where
    // `curl`, the engine's library for its whole life, does its TLS with another library than the one this
    // program links.
    std::shared_ptr<const MagasinAutorites> magasin(const commun::FonctionsCurl& curl,
                                                    std::string_view propres);

  private:
    ConfianceSysteme confiance_;
    std::future<std::shared_ptr<const Lecture>> lecture_a_venir_;
    std::shared_ptr<const Lecture> lecture_;  // taken from `lecture_a_venir_` at the first need
    std::optional<std::string> texte_;
    std::optional<bool> tls_commun_;
    // The stores adding a request's own authorities, the latest last, by their text.
    std::vector<std::pair<std::string, std::shared_ptr<const MagasinAutorites>>> avec_propres_;
};

}  // namespace tarvenn::execution::http
