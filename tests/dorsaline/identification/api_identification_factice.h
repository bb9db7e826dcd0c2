// A fake identification API over TLS on 127.0.0.1: it refuses any request without the expected bearer key
// (401), logs what it received and answers each path from a script; an answer can be held back until the
// test releases it, delayed, or cut in the middle of its body.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fakes/serveur_factice.h"

namespace tarvenn::dorsaline {

struct AppelApi {
    std::string cible;  // path and query as sent
    std::string autorisation;
    std::string accept;
};

struct ReponseApi {
    int statut = 200;
    std::string corps = "{}";
    std::chrono::milliseconds delai{0};
    bool retenue = false;  // held until `liberer`
    bool coupee = false;   // the connection closes in the middle of the body
};

class ApiIdentificationFactice {
  public:
    explicit ApiIdentificationFactice(std::string cle) : cle_(std::move(cle)) {
        serveur_.routes().Get(".*",
                              [this](const httplib::Request& q, httplib::Response& r) { traiter(q, r); });
        serveur_.demarrer();
    }
    ~ApiIdentificationFactice() {
        liberer();
        serveur_.arreter();
    }

    std::string base() const { return "https://127.0.0.1:" + std::to_string(serveur_.port()); }
    const std::string& fichier_ca() const { return serveur_.fichier_ca(); }

    void repondre(const std::string& chemin, ReponseApi reponse) {
        std::lock_guard v(mutex_);
        reponses_[chemin] = std::move(reponse);
    }
    void liberer() {
        {
            std::lock_guard v(mutex_);
            libere_ = true;
        }
        changement_.notify_all();
    }
    std::vector<AppelApi> appels() {
        std::lock_guard v(mutex_);
        return appels_;
    }
    bool attendre_appels(std::size_t n) {
        std::unique_lock v(mutex_);
        return changement_.wait_for(v, std::chrono::seconds(10), [&] { return appels_.size() >= n; });
    }

  private:
    void traiter(const httplib::Request& q, httplib::Response& r) {
        ReponseApi reponse{404, R"({"error":"introuvable"})"};
        {
            std::unique_lock v(mutex_);
            appels_.push_back({q.target, q.get_header_value("authorization"), q.get_header_value("accept")});
            if (auto it = reponses_.find(q.path); it != reponses_.end()) reponse = it->second;
            if (q.get_header_value("authorization") != "Bearer " + cle_)
                reponse = {401, R"({"error":"cle"})"};
            changement_.notify_all();
            if (reponse.retenue) changement_.wait_for(v, std::chrono::seconds(10), [&] { return libere_; });
        }
        if (reponse.delai.count() > 0) std::this_thread::sleep_for(reponse.delai);
        r.status = reponse.statut;
        if (reponse.coupee) {
            // Announced twice as long as what is sent, then the connection closes.
            r.set_content_provider(
                reponse.corps.size() * 2, "application/json",
                [corps = reponse.corps](std::size_t debut, std::size_t, httplib::DataSink& puits) {
                    if (debut == 0) puits.write(corps.data(), corps.size());
                    return debut == 0;
                });
            return;
        }
        r.set_content(reponse.corps, "application/json");
    }

    std::string cle_;
    std::mutex mutex_;
    std::condition_variable changement_;
    std::map<std::string, ReponseApi> reponses_;
    std::vector<AppelApi> appels_;
    bool libere_ = false;
    fakes::ServeurHttpsFactice serveur_;
};

}  // namespace tarvenn::dorsaline
