#include "execution/http/transfert.h"

#include "commun/fichier_entier.h"

#include <algorithm>
#include <string_view>

namespace tarvenn::execution::http {

namespace {

bool caractere_jeton(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool jeton_valide(std::string_view s) {
    return !s.empty() && std::ranges::all_of(s, caractere_jeton);
}

bool methode_valide(std::string_view s) {
    return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= 'A' && c <= 'Z'; });
}

// Whether sending the request a second time leaves the server as one sending would (the idempotent methods
// of HTTP). Any other method, POST and PATCH first, may act twice: a sending that got no answer is never
// repeated behind the caller's back.
bool methode_idempotente(std::string_view m) {
    return m == "GET" || m == "HEAD" || m == "OPTIONS" || m == "TRACE" || m == "PUT" || m == "DELETE";
}

// A header value may hold visible characters, spaces and tabs; line breaks would smuggle more headers in.
bool valeur_valide(std::string_view s) {
    return std::ranges::none_of(s, [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && c != '\t') || u == 0x7f;
    });
}

// The scheme is written out (curl would otherwise guess one) and no blank or control character hides inside.
bool url_valide(std::string_view url) {
    const auto commence = [&](std::string_view prefixe) {
        return url.size() >= prefixe.size() && egal_sans_casse(url.substr(0, prefixe.size()), prefixe);
    };
    if (!commence("http://") && !commence("https://")) return false;
    return std::ranges::none_of(url, [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7f;
    });
}

std::string_view sans_blancs(std::string_view s) {
    const auto blanc = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blanc(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blanc(s.back()))
        s.remove_suffix(1);
    return s;
}

GenreErreurHttp classer(CURLcode code) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return GenreErreurHttp::delai_depasse;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_HTTP3:
        case CURLE_WEIRD_SERVER_REPLY:
            return GenreErreurHttp::connexion;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_ISSUER_ERROR:
            return GenreErreurHttp::certificat;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_USE_SSL_FAILED:
        case CURLE_SSL_CLIENTCERT:
            return GenreErreurHttp::tls;
        case CURLE_FILESIZE_EXCEEDED:
            return GenreErreurHttp::trop_grande;
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_BAD_FUNCTION_ARGUMENT:
            return GenreErreurHttp::requete_invalide;
        default:
            return GenreErreurHttp::autre;
    }
}

}  // namespace

CURLcode Transfert::installer_autorites(CURL*, void* contexte_ssl, void* soi) {
    return static_cast<Transfert*>(soi)->magasin_->installer(contexte_ssl) ? CURLE_OK
                                                                           : CURLE_SSL_CACERT_BADFILE;
}

std::expected<std::unique_ptr<Transfert>, ErreurHttp> Transfert::preparer(const commun::FonctionsCurl& curl,
                                                                          RequeteHttp requete,
                                                                          Autorites& autorites) {
    if (!url_valide(requete.url)) {
        return std::unexpected(erreur_http(GenreErreurHttp::requete_invalide, "adresse"));
    }
    if (!methode_valide(requete.methode)) {
        return std::unexpected(erreur_http(GenreErreurHttp::requete_invalide, "méthode"));
    }
    for (const auto& [nom, valeur] : requete.en_tetes) {
        if (!jeton_valide(nom) || !valeur_valide(valeur)) {
            return std::unexpected(erreur_http(GenreErreurHttp::requete_invalide, "en-tête"));
        }
    }
    if (!valeur_valide(requete.type_contenu) ||
        (requete.agent_utilisateur && !valeur_valide(*requete.agent_utilisateur))) {
        return std::unexpected(erreur_http(GenreErreurHttp::requete_invalide, "en-tête"));
    }
    std::unique_ptr<Transfert> t(new Transfert(curl));
    t->rejouable_ = methode_idempotente(requete.methode);
    t->requete_ = std::move(requete);
    t->easy_ = curl.easy_init();
    if (t->easy_ == nullptr) return std::unexpected(erreur_http(GenreErreurHttp::autre, "curl_easy_init"));
    if (auto r = t->configurer(autorites); !r) return std::unexpected(r.error());
    return t;
}

Transfert::~Transfert() {
    if (easy_ != nullptr) curl_.easy_cleanup(easy_);
    curl_.slist_free_all(en_tetes_);
}

std::expected<void, ErreurHttp> Transfert::configurer(Autorites& autorites) {
    const RequeteHttp& r = requete_;
    CURLcode code = CURLE_OK;
    const auto regler = [&](CURLoption option, auto valeur) {
        if (code == CURLE_OK) code = curl_.easy_setopt(easy_, option, valeur);
    };

    regler(CURLOPT_ERRORBUFFER, erreur_);
    regler(CURLOPT_PRIVATE, static_cast<void*>(this));
    regler(CURLOPT_NOSIGNAL, 1L);
    regler(CURLOPT_URL, r.url.c_str());
    regler(CURLOPT_PROTOCOLS_STR, r.https_seulement ? "https" : "http,https");
    regler(CURLOPT_REDIR_PROTOCOLS_STR, r.https_seulement ? "https" : "http,https");
    // Credentials never follow a redirect: a 3xx is handed back as it is.
    regler(CURLOPT_FOLLOWLOCATION, 0L);
    regler(CURLOPT_PATH_AS_IS, r.chemin_tel_quel ? 1L : 0L);
    regler(CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<int64_t>(r.limite_totale.count(), 0)));
    regler(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max<int64_t>(r.limite_connexion.count(), 0)));
    regler(CURLOPT_TCP_KEEPALIVE, 1L);
    regler(CURLOPT_TCP_KEEPIDLE, 15L);
    regler(CURLOPT_TCP_KEEPINTVL, 15L);
    // curl sends a request again on a new connection, by itself, when a reused connection ends before the
    // first byte of the answer: the server may well have read it and acted before it closed. A request that
    // is not idempotent therefore opens a connection of its own, which curl never re-sends on, and any other
    // path to a second sending (a retry, a redirect, an authentication round) is stopped before it leaves.
    // Idempotent requests keep the pooled connections and the retry.
    if (r.connexion_privee || !rejouable_) regler(CURLOPT_FRESH_CONNECT, 1L);
    if (r.connexion_privee) regler(CURLOPT_FORBID_REUSE, 1L);
    regler(CURLOPT_PREREQFUNCTION, &Transfert::avant_envoi);
    regler(CURLOPT_PREREQDATA, static_cast<void*>(this));
    if (r.inactivite_max_connexion)
        regler(CURLOPT_MAXAGE_CONN, static_cast<long>(r.inactivite_max_connexion->count()));
    if (r.agent_utilisateur) regler(CURLOPT_USERAGENT, r.agent_utilisateur->c_str());

    // Body and method.
    const bool avec_corps =
        !r.corps.empty() || r.methode == "POST" || r.methode == "PUT" || r.methode == "PATCH";
    if (r.methode == "HEAD") {
        regler(CURLOPT_NOBODY, 1L);
    } else if (avec_corps) {
        regler(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.corps.size()));
        regler(CURLOPT_POSTFIELDS, r.corps.data());
        if (r.methode != "POST") regler(CURLOPT_CUSTOMREQUEST, r.methode.c_str());
    } else if (r.methode == "GET") {
        regler(CURLOPT_HTTPGET, 1L);
    } else {
        regler(CURLOPT_CUSTOMREQUEST, r.methode.c_str());
    }

    // Headers: ours, then the content type, and never an implicit `Expect: 100-continue`.
    bool type_donne = false;
    const auto ajouter = [&](const std::string& ligne) {
        if (auto* l = curl_.slist_append(en_tetes_, ligne.c_str()))
            en_tetes_ = l;
        else
            code = CURLE_OUT_OF_MEMORY;
    };
    for (const auto& [nom, valeur] : r.en_tetes) {
        type_donne = type_donne || egal_sans_casse(nom, "Content-Type");
        ajouter(valeur.empty() ? nom + ";" : nom + ": " + valeur);
    }
    if (!r.type_contenu.empty())
        ajouter("Content-Type: " + r.type_contenu);
    else if (!type_donne)
        ajouter("Content-Type:");
    ajouter("Expect:");
    regler(CURLOPT_HTTPHEADER, en_tetes_);

    // Answer.
    // Refuses early an answer whose announced length is too long (a HEAD answer announces without sending).
    if (r.methode != "HEAD") regler(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(r.taille_max_reponse));
    regler(CURLOPT_WRITEFUNCTION, &Transfert::recevoir_corps);
    regler(CURLOPT_WRITEDATA, static_cast<void*>(this));
    regler(CURLOPT_HEADERFUNCTION, &Transfert::recevoir_en_tete);
    regler(CURLOPT_HEADERDATA, static_cast<void*>(this));

    // Trust. The peer and its host name are always checked.
    regler(CURLOPT_SSL_VERIFYPEER, 1L);
    regler(CURLOPT_SSL_VERIFYHOST, 2L);
    const ConfianceSysteme& systeme = autorites.confiance();
    if (r.certificat_epingle) {
        regler(CURLOPT_CAINFO, r.certificat_epingle->c_str());
        regler(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    } else if (r.fichier_ca_supplementaire) {
        auto propres = commun::charger_texte_entier(*r.fichier_ca_supplementaire);
        if (!propres)
            return std::unexpected(erreur_http(GenreErreurHttp::tls, "fichier d'autorités illisible"));
        // curl still reads the request's own authorities (a few: they also tell its connections apart from
        // those trusting other authorities), then each connection takes the ready store of these and the
        // system's.
        magasin_ = autorites.magasin(curl_, *propres);
        if (!magasin_) {
            autorites_ = autorites.texte();
            if (!autorites_.empty() && autorites_.back() != '\n') autorites_ += '\n';
        }
        autorites_ += *propres;
        curl_blob blob{autorites_.data(), autorites_.size(), CURL_BLOB_NOCOPY};
        regler(CURLOPT_CAINFO_BLOB, &blob);
        regler(CURLOPT_CAPATH, systeme.dossier ? systeme.dossier->c_str() : nullptr);
    } else {
        magasin_ = autorites.magasin(curl_, {});
        const bool fichier_lu_par_curl = !magasin_ && systeme.fichier;
        regler(CURLOPT_CAINFO, fichier_lu_par_curl ? systeme.fichier->c_str() : nullptr);
        regler(CURLOPT_CAPATH, systeme.dossier ? systeme.dossier->c_str() : nullptr);
    }
    if (magasin_) {
        regler(CURLOPT_SSL_CTX_FUNCTION, &Transfert::installer_autorites);
        regler(CURLOPT_SSL_CTX_DATA, static_cast<void*>(this));
    }
    if (r.cle_publique_epinglee) regler(CURLOPT_PINNEDPUBLICKEY, r.cle_publique_epinglee->c_str());

    if (code != CURLE_OK) {
        const GenreErreurHttp genre =
            code == CURLE_OUT_OF_MEMORY ? GenreErreurHttp::autre : GenreErreurHttp::requete_invalide;
        return std::unexpected(erreur_http(genre, curl_.easy_strerror(code)));
    }
    return {};
}

size_t Transfert::recevoir_corps(char* donnees, size_t taille, size_t nombre, void* soi) {
    auto* t = static_cast<Transfert*>(soi);
    const size_t n = taille * nombre;
    if (t->reponse_.corps.size() + n > t->requete_.taille_max_reponse) {
        t->trop_grande_ = true;
        return 0;  // curl stops the transfer
    }
    t->reponse_.corps.append(donnees, n);
    return n;
}

size_t Transfert::recevoir_en_tete(char* donnees, size_t taille, size_t nombre, void* soi) {
    auto* t = static_cast<Transfert*>(soi);
    const size_t n = taille * nombre;
    const std::string_view ligne(donnees, n);
    if (ligne.starts_with("HTTP/")) {
        // A new answer begins (after an interim 1xx one): keep only the final answer's headers.
        t->reponse_.en_tetes.clear();
        return n;
    }
    const auto deux_points = ligne.find(':');
    if (deux_points == std::string_view::npos) return n;
    t->reponse_.en_tetes.emplace_back(std::string(sans_blancs(ligne.substr(0, deux_points))),
                                      std::string(sans_blancs(ligne.substr(deux_points + 1))));
    return n;
}

int Transfert::avant_envoi(void* soi, char*, char*, int, int) {
    auto* t = static_cast<Transfert*>(soi);
    if (++t->envois_ > 1 && !t->rejouable_) {
        t->renvoi_refuse_ = true;
        return CURL_PREREQFUNC_ABORT;
    }
    return CURL_PREREQFUNC_OK;
}

ResultatHttp Transfert::terminer(CURLcode code) {
    if (code == CURLE_OK) {
        long statut = 0;
        curl_.easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &statut);
        reponse_.statut = statut;
        return std::move(reponse_);
    }
    if (renvoi_refuse_)
        return std::unexpected(erreur_http(GenreErreurHttp::connexion, "connexion perdue avant la réponse"));
    const GenreErreurHttp genre =
        (trop_grande_ && code == CURLE_WRITE_ERROR) ? GenreErreurHttp::trop_grande : classer(code);
    auto erreur = erreur_http(genre, erreur_[0] != '\0' ? erreur_ : curl_.easy_strerror(code));
    long statut = 0;
    curl_.easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &statut);
    if (statut >= 200) erreur.statut_recu = statut;
    return std::unexpected(std::move(erreur));
}

}  // namespace tarvenn::execution::http
