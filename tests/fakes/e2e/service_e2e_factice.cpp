#include "fakes/e2e/service_e2e_factice.h"

namespace tarvenn::fakes {

namespace {
constexpr std::string_view prefixe = "/comptes/v2/e2e";

// Header values reach the handler without their trailing blanks.
std::string sans_blancs_finaux(std::string texte) {
    while (!texte.empty() && texte.back() == ' ')
        texte.pop_back();
    return texte;
}
}  // namespace

ServiceE2eFactice::ServiceE2eFactice(std::string jeton) : jeton_(std::move(jeton)) {
    auto gerer = [this](const httplib::Request& req, httplib::Response& res) { repondre(req, res); };
    const std::string motif = std::string(prefixe) + "(/.*)?";
    serveur_.routes().Get(motif, gerer);
    serveur_.routes().Post(motif, gerer);
    serveur_.routes().Put(motif, gerer);
    serveur_.routes().Delete(motif, gerer);
    serveur_.demarrer();
}

ServiceE2eFactice::~ServiceE2eFactice() {
    serveur_.arreter();
}

void ServiceE2eFactice::scripter(const std::string& methode, const std::string& chemin, Reponse reponse) {
    std::lock_guard garde(verrou_);
    script_.insert_or_assign(methode + " " + chemin, std::move(reponse));
}

void ServiceE2eFactice::scripter_une_fois(const std::string& methode, const std::string& chemin,
                                          Reponse reponse) {
    std::lock_guard garde(verrou_);
    une_fois_.emplace(methode + " " + chemin, std::move(reponse));
}

std::vector<ServiceE2eFactice::Requete> ServiceE2eFactice::requetes() const {
    std::lock_guard garde(verrou_);
    return requetes_;
}

void ServiceE2eFactice::repondre(const httplib::Request& req, httplib::Response& res) {
    std::string chemin = req.target.substr(std::min(req.target.size(), prefixe.size()));
    Reponse reponse{404, R"({"erreur":"inconnu"})"};
    {
        std::lock_guard garde(verrou_);
        requetes_.push_back({req.method, chemin, req.get_header_value("Authorization"), req.body});
        if (sans_blancs_finaux(req.get_header_value("Authorization")) !=
            sans_blancs_finaux("Bearer " + jeton_)) {
            reponse = {401, R"({"erreur":"session"})"};
        } else if (auto unique = une_fois_.find(req.method + " " + chemin); unique != une_fois_.end()) {
            reponse = std::move(unique->second);
            une_fois_.erase(unique);
        } else if (auto it = script_.find(req.method + " " + chemin); it != script_.end()) {
            reponse = it->second;
        } else {
            // "METHOD /prefix*" answers every path that begins with the prefix; the longest one wins.
            std::size_t meilleur = 0;
            for (const auto& [cle, r] : script_) {
                if (cle.empty() || cle.back() != '*') continue;
                const std::string debut = cle.substr(0, cle.size() - 1);
                if ((req.method + " " + chemin).starts_with(debut) && debut.size() > meilleur) {
                    meilleur = debut.size();
                    reponse = r;
                }
            }
        }
    }
    res.status = reponse.statut;
    if (!reponse.corps.empty()) res.set_content(reponse.corps, reponse.type.c_str());
}

}  // namespace tarvenn::fakes
