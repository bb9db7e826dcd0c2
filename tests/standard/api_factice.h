// The fake phone API over TLS for the tests: a cpp-httplib server on 127.0.0.1 with an authority made at
// test time, which records every request (method, raw target, headers, body) and answers from a script.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fakes/serveur_factice.h"

namespace tarvenn::standard {

struct RequeteRecue {
    std::string methode;
    std::string chemin;                          // the path alone
    std::string cible;                           // path and query as sent
    std::map<std::string, std::string> entetes;  // names in lower case
    std::string corps;

    std::string entete(const std::string& nom) const {
        auto it = entetes.find(nom);
        return it == entetes.end() ? std::string() : it->second;
    }
    bool a_entete(const std::string& nom) const { return entetes.count(nom) != 0; }
};

struct ReponseScriptee {
    ReponseScriptee(int s = 200, std::string c = "{}", std::string t = "application/json",
                    std::vector<std::pair<std::string, std::string>> e = {})
        : statut(s), corps(std::move(c)), type(std::move(t)), entetes(std::move(e)) {}
    int statut;
    std::string corps;
    std::string type;
    std::vector<std::pair<std::string, std::string>> entetes;
    // Given only at the next `relacher` after the request came: a long poll held open from its arrival,
    // whatever the test is doing at that moment.
    bool retenue = false;
};

class ApiFactice {
  public:
    ApiFactice() {
        auto traiter = [this](const httplib::Request& req, httplib::Response& res) { repondre(req, res); };
        serveur.routes().Get(".*", traiter);
        serveur.routes().Post(".*", traiter);
        serveur.routes().Put(".*", traiter);
        serveur.routes().Delete(".*", traiter);
        serveur.demarrer();
    }
    // Held requests are let go, then the server stops while the script's lock still exists.
    ~ApiFactice() {
        relacher();
        serveur.arreter();
    }

    // Holds every request for "METHOD /path" (after recording it) until `relacher`: a long poll that the
    // switch keeps open, or a switch that does not answer.
    void retenir(const std::string& cle) {
        std::lock_guard v(mutex);
        retenues.insert(cle);
    }
    void relacher() {
        {
            std::lock_guard v(mutex);
            retenues.clear();
            ++liberations;
        }
        liberation.notify_all();
    }

    // Queues an answer for "METHOD /path"; when the queue is empty the lasting answer (if any) is given,
    // else 404 with an HTML body.
    void ajouter(const std::string& cle, ReponseScriptee r) {
        std::lock_guard v(mutex);
        file[cle].push_back(std::move(r));
    }
    void toujours(const std::string& cle, ReponseScriptee r) {
        std::lock_guard v(mutex);
        durables[cle] = std::move(r);
    }

    std::vector<RequeteRecue> recues() {
        std::lock_guard v(mutex);
        return requetes;
    }
    // Hands over the requests recorded so far and forgets them (a long run that only counts them).
    std::vector<RequeteRecue> prendre() {
        std::lock_guard v(mutex);
        return std::exchange(requetes, {});
    }
    std::vector<RequeteRecue> recues(const std::string& chemin) {
        std::lock_guard v(mutex);
        std::vector<RequeteRecue> r;
        for (const auto& q : requetes)
            if (q.chemin == chemin) r.push_back(q);
        return r;
    }
    bool attendre(std::size_t n, std::chrono::milliseconds limite = std::chrono::seconds(10)) {
        std::unique_lock v(mutex);
        return changement.wait_for(v, limite, [&] { return requetes.size() >= n; });
    }

    std::string base() const { return "https://127.0.0.1:" + std::to_string(serveur.port()); }
    const std::string& fichier_ca() const { return serveur.fichier_ca(); }

    fakes::ServeurHttpsFactice serveur;

  private:
    void repondre(const httplib::Request& req, httplib::Response& res) {
        RequeteRecue r;
        r.methode = req.method;
        r.chemin = req.path;
        r.cible = req.target;
        for (const auto& [nom, valeur] : req.headers) {
            std::string n;
            for (char ch : nom)
                n += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            r.entetes[n] = valeur;
        }
        r.corps = req.body;
        ReponseScriptee reponse{404, "<html>introuvable</html>", "text/html", {}};
        uint64_t liberations_a_l_arrivee = 0;
        {
            std::lock_guard v(mutex);
            const std::string cle = r.methode + " " + r.chemin;
            if (auto it = file.find(cle); it != file.end() && !it->second.empty()) {
                reponse = it->second.front();
                it->second.pop_front();
            } else if (auto d = durables.find(cle); d != durables.end()) {
                reponse = d->second;
            }
            requetes.push_back(std::move(r));
            liberations_a_l_arrivee = liberations;
        }
        changement.notify_all();
        {
            std::unique_lock v(mutex);
            const std::string cle = req.method + " " + req.path;
            liberation.wait(v, [&] {
                return !retenues.contains(cle) &&
                       (!reponse.retenue || liberations != liberations_a_l_arrivee);
            });
        }
        res.status = reponse.statut;
        for (const auto& [n, v] : reponse.entetes)
            res.set_header(n, v);
        if (!reponse.corps.empty() || reponse.statut != 304) res.set_content(reponse.corps, reponse.type);
    }

    std::mutex mutex;
    std::condition_variable changement;
    std::condition_variable liberation;
    std::set<std::string> retenues;
    uint64_t liberations = 0;
    std::map<std::string, std::deque<ReponseScriptee>> file;
    std::map<std::string, ReponseScriptee> durables;
    std::vector<RequeteRecue> requetes;
};

}  // namespace tarvenn::standard
