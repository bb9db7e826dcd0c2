#include "execution/http/autorites.h"

#include <algorithm>
#include <mutex>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "commun/fichier_entier.h"

namespace tarvenn::execution::http {

namespace {

struct LibererX509 {
    void operator()(X509* x) const { X509_free(x); }
};
using Certificat = std::unique_ptr<X509, LibererX509>;

// How many stores adding a request's own authorities an engine keeps: a handful of services at most.
constexpr std::size_t magasins_propres_retenus = 8;

// Every certificate of a PEM text, in order, read as curl reads a bundle; nothing when the text holds none or
// a block does not read (curl refuses such a bundle whole).
std::optional<std::vector<Certificat>> lire_certificats(std::string_view pem) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                  &BIO_free);
    STACK_OF(X509_INFO)* infos = bio ? PEM_X509_INFO_read_bio(bio.get(), nullptr, nullptr, nullptr) : nullptr;
    if (infos == nullptr) {
        ERR_clear_error();
        return std::nullopt;
    }
    std::vector<Certificat> certificats;
    for (int i = 0; i < sk_X509_INFO_num(infos); ++i) {
        X509* x = sk_X509_INFO_value(infos, i)->x509;
        if (x != nullptr && X509_up_ref(x) == 1) certificats.emplace_back(x);
    }
    sk_X509_INFO_pop_free(infos, X509_INFO_free);
    if (certificats.empty()) return std::nullopt;
    return certificats;
}

// Whether `curl` does its TLS with the very library this program links, so that its connections can take
// stores built here.
bool tls_commun(const commun::FonctionsCurl& curl) {
    const curl_version_info_data* v = curl.version_info(CURLVERSION_NOW);
    return v != nullptr && v->ssl_version != nullptr &&
           std::string_view(v->ssl_version) ==
               std::string("OpenSSL/") + OpenSSL_version(OPENSSL_VERSION_STRING);
}

}  // namespace

struct MagasinAutorites::Magasin {
    X509_STORE* magasin;
    ~Magasin() { X509_STORE_free(magasin); }
};

MagasinAutorites::MagasinAutorites(std::unique_ptr<Magasin> magasin) : magasin_(std::move(magasin)) {}

MagasinAutorites::~MagasinAutorites() = default;

bool MagasinAutorites::installer(void* contexte_ssl) const {
    auto* contexte = static_cast<SSL_CTX*>(contexte_ssl);
    // The shared store is never changed: the flags curl set on the store it filled go with the connection's
    // own verification parameters, which OpenSSL joins to the store's as it checks the peer.
    if (const X509_STORE* prepare = SSL_CTX_get_cert_store(contexte)) {
        const unsigned long drapeaux = X509_VERIFY_PARAM_get_flags(X509_STORE_get0_param(prepare));
        if (drapeaux != 0 && X509_VERIFY_PARAM_set_flags(SSL_CTX_get0_param(contexte), drapeaux) != 1) {
            ERR_clear_error();
            return false;
        }
    }
    SSL_CTX_set1_cert_store(contexte, magasin_->magasin);
    return true;
}

namespace {

// A store of `propres` then `systeme`, and of the system's folder of authorities when there is one; null
// where OpenSSL refuses it.
std::shared_ptr<const MagasinAutorites> construire_magasin(const std::vector<Certificat>& propres,
                                                           const std::vector<Certificat>& systeme,
                                                           const std::optional<std::string>& dossier) {
    auto magasin = std::make_unique<MagasinAutorites::Magasin>(X509_STORE_new());
    if (magasin->magasin == nullptr) return nullptr;
    for (const auto* liste : {&propres, &systeme}) {
        for (const auto& c : *liste) {
            // One that both hold is kept once.
            if (X509_STORE_add_cert(magasin->magasin, c.get()) != 1) ERR_clear_error();
        }
    }
    if (dossier && X509_STORE_load_path(magasin->magasin, dossier->c_str()) != 1) {
        ERR_clear_error();
        return nullptr;
    }
    return std::make_shared<const MagasinAutorites>(std::move(magasin));
}

}  // namespace

struct Autorites::Lecture {
    std::vector<Certificat> certificats;  // the bundle's, in order; none where it does not read whole
    std::shared_ptr<const MagasinAutorites> systeme;  // of those alone; null without them
};

namespace {

// The latest bundle read in this process, by its text and the system's folder: the engines reading the same
// share it, and parse it once.
struct LectureRetenue {
    std::string texte;
    std::optional<std::string> dossier;
    std::shared_ptr<const Autorites::Lecture> lecture;
};

struct Retenue {
    std::mutex mutex;  // held through a parsing, so that an engine reading the same bundle waits for it
    std::optional<LectureRetenue> derniere;
};

Retenue& retenue() {
    // Never destroyed: its certificates outlive every engine, and OpenSSL's own end.
    static auto* r = new Retenue;
    return *r;
}

std::shared_ptr<const Autorites::Lecture> lire_systeme(const ConfianceSysteme& confiance) {
    if (!confiance.fichier) return std::make_shared<const Autorites::Lecture>();
    auto texte = commun::charger_texte_entier(*confiance.fichier);
    if (!texte) return std::make_shared<const Autorites::Lecture>();
    auto& r = retenue();
    std::lock_guard verrou(r.mutex);
    if (r.derniere && r.derniere->texte == *texte && r.derniere->dossier == confiance.dossier)
        return r.derniere->lecture;
    auto lecture = std::make_shared<Autorites::Lecture>();
    if (auto liste = lire_certificats(*texte)) {
        lecture->certificats = std::move(*liste);
        lecture->systeme = construire_magasin({}, lecture->certificats, confiance.dossier);
    }
    r.derniere = LectureRetenue{std::move(*texte), confiance.dossier, lecture};
    return lecture;
}

}  // namespace

Autorites::Autorites(ConfianceSysteme confiance)
    : confiance_(std::move(confiance)),
      // Run at the first need instead, where no thread can be started.
      lecture_a_venir_(std::async(std::launch::async | std::launch::deferred,
                                  [c = confiance_] { return lire_systeme(c); })) {}

Autorites::~Autorites() = default;

const std::string& Autorites::texte() {
    if (!texte_) {
        texte_.emplace();
        if (confiance_.fichier) {
            if (auto t = commun::charger_texte_entier(*confiance_.fichier)) texte_ = std::move(*t);
        }
    }
    return *texte_;
}

std::shared_ptr<const MagasinAutorites> Autorites::magasin(const commun::FonctionsCurl& curl,
                                                           std::string_view propres) {
    if (!tls_commun_) tls_commun_ = tls_commun(curl);
    if (!*tls_commun_) return nullptr;
    if (!lecture_) lecture_ = lecture_a_venir_.get();
    if (!lecture_->systeme || propres.empty()) return lecture_->systeme;

    auto deja = std::ranges::find_if(avec_propres_, [&](const auto& m) { return m.first == propres; });
    if (deja != avec_propres_.end()) {
        std::rotate(deja, deja + 1, avec_propres_.end());  // the latest used last
        return avec_propres_.back().second;
    }
    std::shared_ptr<const MagasinAutorites> magasin;
    if (auto liste = lire_certificats(propres))
        magasin = construire_magasin(*liste, lecture_->certificats, confiance_.dossier);
    if (avec_propres_.size() == magasins_propres_retenus) avec_propres_.erase(avec_propres_.begin());
    avec_propres_.emplace_back(std::string(propres), magasin);
    return magasin;
}

}  // namespace tarvenn::execution::http
