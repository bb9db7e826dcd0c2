// A fake practice-management relay on 127.0.0.1 (plain HTTP): it checks every signed request's identifier,
// timestamp and HMAC signature on its own (401 on a mismatch), keeps a log of what it received and answers
// from a script the test sets.
#pragma once

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "fakes/serveur_factice.h"

namespace tarvenn::dorsaline {

// One request as the relay saw it. traiter stores header names in lower case, so look them up in
// lower case. Refused requests are logged too, with signature_valide left false.
struct RequeteRecue {
    std::string methode;
    std::string cible;  // path and query as sent
    std::string corps;
    std::multimap<std::string, std::string> en_tetes;
    bool signature_valide = false;

    // An absent header and an empty one both come back as an empty string; a_en_tete tells them
    // apart.
    std::string en_tete(const std::string& nom) const {
        auto it = en_tetes.find(nom);
        return it == en_tetes.end() ? std::string() : it->second;
    }
    bool a_en_tete(const std::string& nom) const { return en_tetes.count(nom) > 0; }
};

// Left as it is, this answers 200 with an empty JSON object, which is also what a correctly signed
// request gets when no script matches its route.
struct ReponseScriptee {
    int statut = 200;
    std::string corps = "{}";
    std::vector<std::pair<std::string, std::string>> en_tetes;
};

inline std::string hex_minuscule(const unsigned char* octets, std::size_t n) {
    std::string s;
    // Two hex digits and the terminating zero that snprintf writes.
    char tampon[3];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(tampon, sizeof tampon, "%02x", octets[i]);
        s += tampon;
    }
    return s;
}

// The signature the relay expects, computed here independently of the program's code.
inline std::string signature_attendue(const std::string& cle, const std::string& horodatage,
                                      const std::string& methode, const std::string& cible,
                                      const std::string& corps) {
    // The body enters the signed text as its SHA-256 in hex, even when it is empty. The text is
    // four fields joined by dots: timestamp, method, target with its query, body digest. For a
    // bodiless GET it starts "1700000000.GET./api/webhooks".
    unsigned char empreinte[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(corps.data()), corps.size(), empreinte);
    const std::string texte =
        horodatage + "." + methode + "." + cible + "." + hex_minuscule(empreinte, sizeof empreinte);
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    // The key goes in with its length in bytes, so a key with accented letters is used as its
    // UTF-8 bytes.
    HMAC(EVP_sha256(), cle.data(), static_cast<int>(cle.size()),
         reinterpret_cast<const unsigned char*>(texte.data()), texte.size(), mac, &n);
    return "sha256=" + hex_minuscule(mac, n);
}

class RelaisFactice {
  public:
    using Script = std::function<ReponseScriptee(const RequeteRecue&)>;

    // The routes are set before the server starts, so the first request already finds its handler.
    // GET, POST and PUT all end in traiter, which picks the answer.
    RelaisFactice(std::string identifiant, std::string cle)
        : identifiant_(std::move(identifiant)), cle_(std::move(cle)) {
        auto gestion = [this](const httplib::Request& req, httplib::Response& rep) { traiter(req, rep); };
        serveur_.routes().Get(".*", gestion);
        serveur_.routes().Post(".*", gestion);
        serveur_.routes().Put(".*", gestion);
        serveur_.demarrer();
    }

    std::string origine() const { return serveur_.url(""); }

    // Answers in order for one "METHOD /path-without-query" (after the relay prefix); the last one stays.
    void scripter(const std::string& cle, std::vector<ReponseScriptee> reponses) {
        // Replaces what was left of the route's earlier script. An empty list puts the route back
        // on the default answer.
        std::lock_guard v(mutex_);
        scripts_[cle] = std::deque<ReponseScriptee>(reponses.begin(), reponses.end());
    }
    // A function answering every request (used before the per-route scripts).
    void scripter_tout(Script script) {
        std::lock_guard v(mutex_);
        script_ = std::move(script);
    }
    // The pairing route is unsigned: its requests are logged without a check.
    void accepter_sans_signature(std::string chemin) {
        std::lock_guard v(mutex_);
        sans_signature_.push_back(std::move(chemin));
    }
    // Identifier and key change under one lock, so a request is checked against the old pair or
    // the new one, not a mix.
    void changer_cle(std::string identifiant, std::string cle) {
        std::lock_guard v(mutex_);
        identifiant_ = std::move(identifiant);
        cle_ = std::move(cle);
    }

    // Returns a copy, which stays valid while the server thread goes on logging.
    std::vector<RequeteRecue> journal() const {
        std::lock_guard v(mutex_);
        return journal_;
    }
    std::size_t nombre() const {
        std::lock_guard v(mutex_);
        return journal_.size();
    }

    static constexpr const char* prefixe = "/api/webhooks/telephonie/poste/v1";

  private:
    // Runs on the server's side: copies the request, checks and logs it, then chooses the answer
    // in this order: 401, the global script, the route's script, the default.
    void traiter(const httplib::Request& req, httplib::Response& rep) {
        RequeteRecue r;
        r.methode = req.method;
        r.cible = req.target;
        r.corps = req.body;
        for (const auto& [nom, valeur] : req.headers) {
            std::string n = nom;
            for (auto& x : n)
                x = static_cast<char>(std::tolower(static_cast<unsigned char>(x)));
            r.en_tetes.emplace(n, valeur);
        }
        ReponseScriptee reponse;
        {
            std::lock_guard v(mutex_);
            std::string chemin = req.path;
            // The prefix is taken off for the script lookup alone; the signature covers the full
            // target in r.cible.
            if (chemin.starts_with(prefixe)) chemin = chemin.substr(std::string(prefixe).size());
            bool libre = false;
            for (const auto& s : sans_signature_)
                if (s == chemin) libre = true;
            r.signature_valide = r.en_tete("x-poste-id") == identifiant_ &&
                                 r.en_tete("x-telephonie-signature") ==
                                     signature_attendue(cle_, r.en_tete("x-telephonie-horodatage"), r.methode,
                                                        r.cible, r.corps);
            // Logged before the verdict, so journal and nombre also count requests answered 401.
            journal_.push_back(r);
            if (!libre && !r.signature_valide) {
                reponse = {401, R"({"error":"signature invalide"})", {}};
            } else if (script_) {
                // The script runs with mutex_ held. It must not call methods of this class that
                // lock it, such as journal or nombre, as the mutex is not recursive.
                reponse = script_(r);
            } else if (auto it = scripts_.find(r.methode + " " + chemin);
                       it != scripts_.end() && !it->second.empty()) {
                reponse = it->second.front();
                // With two answers, 201 then 200, the first request gets 201 and those after it
                // 200.
                if (it->second.size() > 1) it->second.pop_front();
            }
        }
        rep.status = reponse.statut;
        for (const auto& [nom, valeur] : reponse.en_tetes)
            rep.set_header(nom, valeur);
        rep.set_content(reponse.corps, "application/json");
    }

    mutable std::mutex mutex_;
    std::string identifiant_;
    std::string cle_;
    std::map<std::string, std::deque<ReponseScriptee>> scripts_;
    Script script_;
    std::vector<std::string> sans_signature_;
    std::vector<RequeteRecue> journal_;
    // Last, so that it stops before the members its handlers use go.
    fakes::ServeurHttpFactice serveur_;
};

}  // namespace tarvenn::dorsaline
