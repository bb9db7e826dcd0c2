/*
 * Answers HTTPS requests from scripted replies or from a stateful model, after recording them. The
 * constructor routes the account paths to `repondre`, which picks the answer in a fixed order:
 * token refusal, one-time script, exact script, longest prefix, then the model or 404. Server
 * threads and the test's own calls share the scripts, tokens, records and model under `verrou_`.
 * `changement_` wakes the synchronisations that `repondre` holds open while the model has nothing
 * for them.
 */
#include "fakes/e2e/service_e2e_factice.h"

#include <chrono>
#include <thread>

namespace tarvenn::fakes {

namespace {
constexpr std::string_view prefixe = "/comptes/v2/e2e";

// Header values reach the handler without their trailing blanks.
std::string sans_blancs_finaux(std::string texte) {
    // Applied to both sides of the comparison in `repondre`: with an empty token, "Bearer "
    // becomes "Bearer" on each side and still matches.
    while (!texte.empty() && texte.back() == ' ')
        texte.pop_back();
    return texte;
}

// An answer announced and never given: the connection closes after the request was read.
void couper(httplib::Response& res, std::size_t taille = 1, const std::string& type = "application/json") {
    // The provider gives up on its first call, so the announced length is never met. The length
    // must stay above zero, or there would be nothing left to miss.
    res.set_content_provider(taille, type,
                             [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
}
}  // namespace

ServiceE2eFactice::ServiceE2eFactice(std::string jeton) : jeton_(std::move(jeton)) {
    auto gerer = [this](const httplib::Request& req, httplib::Response& res) { repondre(req, res); };
    // The end-to-end paths first; the account service's other paths answer from the script only.
    for (const std::string& motif : {std::string(prefixe) + "(/.*)?", std::string("/comptes/v2/.*")}) {
        serveur_.routes().Get(motif, gerer);
        serveur_.routes().Post(motif, gerer);
        serveur_.routes().Put(motif, gerer);
        serveur_.routes().Delete(motif, gerer);
    }
    // Every other path (registered after the service's own: the first route that matches answers).
    auto ailleurs = [this](const httplib::Request&, httplib::Response& res) {
        if (compte_est_coupe()) {
            couper(res);
            return;
        }
        res.status = 404;
        res.set_content(R"({"erreur":"inconnu"})", "application/json");
    };
    serveur_.routes().Get(".*", ailleurs);
    serveur_.routes().Post(".*", ailleurs);
    // Started last: the handlers capture `this`, and the routes must be in place before a request
    // can arrive.
    serveur_.demarrer();
}

ServiceE2eFactice::~ServiceE2eFactice() {
    {
        std::lock_guard garde(verrou_);
        // Set under the lock so that a held synchronisation cannot test `arret_`, miss the change
        // and then sleep through the notification. Waking them before the server stops spares a
        // wait of up to 25 seconds.
        arret_ = true;
    }
    changement_.notify_all();
    serveur_.arreter();
}

void ServiceE2eFactice::activer_modele(std::map<std::string, std::string> jetons) {
    std::lock_guard garde(verrou_);
    modele_actif_ = true;
    // Replaces the whole map, including tokens given earlier to `ajouter_jeton`; the model's state
    // is kept.
    jetons_ = std::move(jetons);
}

void ServiceE2eFactice::couper_compte(bool coupe) {
    std::lock_guard garde(verrou_);
    compte_coupe_ = coupe;
}

void ServiceE2eFactice::ajouter_jeton(const std::string& jeton, const std::string& compte) {
    std::lock_guard garde(verrou_);
    jetons_[jeton] = compte;
}

void ServiceE2eFactice::avec_modele(const std::function<void(ModeleE2e&)>& f) {
    {
        std::lock_guard garde(verrou_);
        // `f` runs with `verrou_` held and the mutex is not recursive, so `f` must not call this
        // object's locking methods, such as `scripter` or `requetes`.
        f(modele_);
    }
    changement_.notify_all();
}

void ServiceE2eFactice::scripter(const std::string& methode, const std::string& chemin, Reponse reponse) {
    std::lock_guard garde(verrou_);
    script_.insert_or_assign(methode + " " + chemin, std::move(reponse));
}

void ServiceE2eFactice::scripter_une_fois(const std::string& methode, const std::string& chemin,
                                          Reponse reponse) {
    std::lock_guard garde(verrou_);
    // Entries with the same key add up instead of replacing each other: two of them serve two
    // requests.
    une_fois_.emplace(methode + " " + chemin, std::move(reponse));
}

std::vector<ServiceE2eFactice::Requete> ServiceE2eFactice::requetes() const {
    std::lock_guard garde(verrou_);
    return requetes_;
}

bool ServiceE2eFactice::compte_est_coupe() const {
    // Takes `verrou_` itself, so callers must not hold it; `repondre` asks before locking.
    std::lock_guard garde(verrou_);
    return compte_coupe_;
}

void ServiceE2eFactice::repondre(const httplib::Request& req, httplib::Response& res) {
    const bool e2e = req.path == prefixe || req.path.starts_with(std::string(prefixe) + "/");
    // The account service cut: its paths read the request and close without an answer.
    if (!e2e && compte_est_coupe()) {
        couper(res);
        return;
    }
    // `path` lacks the query and decides the routing; `target` keeps it, so
    // "/comptes/v2/e2e/sync?a=1" is looked up as "/sync?a=1".
    std::string chemin = e2e ? req.target.substr(prefixe.size()) : req.target;
    Reponse reponse{404, R"({"erreur":"inconnu"})"};
    std::unique_lock garde(verrou_);
    // Recorded before the token check, so refused requests appear too, but those dropped by a cut
    // account service do not.
    requetes_.push_back({req.method, chemin, req.get_header_value("Authorization"), req.body});
    const std::string autorisation = sans_blancs_finaux(req.get_header_value("Authorization"));
    std::optional<std::string> compte;
    if (autorisation == sans_blancs_finaux("Bearer " + jeton_)) compte = "";
    if (modele_actif_ && autorisation.starts_with("Bearer "))
        if (auto it = jetons_.find(autorisation.substr(7)); it != jetons_.end()) compte = it->second;
    bool au_modele = modele_actif_ && e2e;
    // The account service's other paths check no token: a 401 there would make the program drop its
    // session, which no test of the end-to-end service means.
    if (!e2e) compte = compte.value_or("");
    // Comes before the scripts, so a refused request does not use up a one-time answer.
    if (!compte) {
        reponse = {401, R"({"erreur":"session"})"};
        au_modele = false;
    } else if (auto unique = une_fois_.find(req.method + " " + chemin); unique != une_fois_.end()) {
        reponse = std::move(unique->second);
        une_fois_.erase(unique);
        au_modele = modele_actif_ && e2e && reponse.statut == 0;
    } else if (auto it = script_.find(req.method + " " + chemin); it != script_.end()) {
        reponse = it->second;
        au_modele = modele_actif_ && e2e && reponse.statut == 0;
    } else {
        // "METHOD /prefix*" answers every path that begins with the prefix; the longest one wins.
        std::size_t meilleur = 0;
        for (const auto& [cle, r] : script_) {
            if (cle.empty() || cle.back() != '*') continue;
            const std::string debut = cle.substr(0, cle.size() - 1);
            // For "GET /a/b/c", the keys "GET /a*" and "GET /a/b*" both match with 6 and 8
            // characters, and the second wins whatever the map's order. The choice of the model is
            // made again with each better match.
            if ((req.method + " " + chemin).starts_with(debut) && debut.size() > meilleur) {
                meilleur = debut.size();
                reponse = r;
                au_modele = modele_actif_ && e2e && r.statut == 0;
            }
        }
    }
    if (reponse.delai_ms > 0) {
        // The lock is released so that other requests go on during the delay. `reponse` is a copy,
        // and the model is asked only afterwards, so it answers from its state after the wait.
        garde.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(reponse.delai_ms));
        garde.lock();
    }
    if (au_modele) {
        auto r = modele_.traiter(*compte, req.method, chemin, req.body);
        // A synchronisation with nothing to give is held until the model moves or `attendre` runs out.
        if (req.method == "POST" && chemin == "/sync" && r.statut == 200) {
            const auto corps = nlohmann::json::parse(req.body, nullptr, false);
            std::uint64_t attendre = 0;
            if (corps.is_object() && corps.contains("attendre") && corps["attendre"].is_number_unsigned())
                attendre = std::min<std::uint64_t>(corps["attendre"].get<std::uint64_t>(), 25);
            // Fixed once, so repeated wake-ups do not extend the wait. With no usable `attendre`
            // it is already due and the first answer goes out.
            const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(attendre);
            auto vide = [](const std::string& texte) {
                const auto j = nlohmann::json::parse(texte);
                return j["messages"].empty() && j["welcomes"].empty();
            };
            while (vide(r.corps) && !arret_) {
                // Read after the model has answered, so a change made by this request does not
                // wake it. The wait releases `verrou_`, which lets other requests move the model.
                const std::uint64_t version = modele_.version();
                if (!changement_.wait_until(garde, fin,
                                            [&] { return arret_ || modele_.version() != version; }))
                    break;
                r = modele_.traiter(*compte, req.method, chemin, req.body);
            }
        }
        reponse.statut = r.statut;
        reponse.corps = std::move(r.corps);
        reponse.type = "application/json";
        garde.unlock();
        // Any request given to the model may have changed it; waiters compare versions and sleep
        // again if nothing moved.
        changement_.notify_all();
    } else {
        garde.unlock();
    }
    res.status = reponse.statut;
    if (reponse.coupure) {
        // One byte more than the body is announced, so even an empty body leaves the answer
        // incomplete.
        couper(res, reponse.corps.size() + 1, reponse.type);
        return;
    }
    if (!reponse.corps.empty()) res.set_content(reponse.corps, reponse.type.c_str());
}

}  // namespace tarvenn::fakes
