// The relay's watch over the switches of the accounts: the probes run beside the worker, their outcome tells
// the program of a lost switch and queues the registration again once the switch answers.
#include <nlohmann/json.hpp>

#include "commun/json_membres.h"
#include "moteur/passerelle/regles_moteur10.h"

namespace tarvenn::moteur::passerelle {

void ReglesMoteur10::veiller_compte(const CompteLigne& compte) {
    auto& v = veilles_[compte.aor];
    if (v.sonde) v.sonde->fermer();
    v = VeilleCompte{};
    v.numero = ++numeros_veille_;
    v.sonde = std::make_shared<SondeServeur>(fil_.executeur(), compte, parametres_.reponse_veille_standard);
    fil_.lancer([this, aor = compte.aor, numero = v.numero]() { return sonder_standard(aor, numero); });
}

void ReglesMoteur10::cesser_veille(const std::string& aor) {
    auto it = veilles_.find(aor.substr(0, aor.find(';')));
    if (it == veilles_.end()) return;
    if (it->second.sonde) it->second.sonde->fermer();
    veilles_.erase(it);
}

void ReglesMoteur10::noter_inscription(const std::string& type, const std::string& aor) {
    auto it = veilles_.find(aor);
    if (it == veilles_.end()) return;
    if (type == "REGISTER_OK") it->second.inscrit = true;
    if (type == "REGISTER_FAIL" || type == "UNREGISTERING") it->second.inscrit = false;
}

void ReglesMoteur10::programmer_sonde(std::string aor, uint64_t numero) {
    // The probe itself runs beside the worker: the worker only starts it.
    fil_.suivre_apres(parametres_.pas_veille_standard,
                      [this, aor, numero]() { return lancer_sonde(this, aor, numero); });
}

asio::awaitable<void> ReglesMoteur10::lancer_sonde(ReglesMoteur10* regles, std::string aor, uint64_t numero) {
    regles->fil_.lancer([regles, aor, numero]() { return regles->sonder_standard(aor, numero); });
    co_return;
}

asio::awaitable<void> ReglesMoteur10::sonder_standard(std::string aor, uint64_t numero) {
    auto present = [&]() -> VeilleCompte* {
        auto it = veilles_.find(aor);
        if (fil_.ferme() || fil_.moteur_fini() || it == veilles_.end() || it->second.numero != numero)
            return nullptr;
        return &it->second;
    };
    auto* v = present();
    if (!v) co_return;
    const auto sonde = v->sonde;
    const auto issue = co_await sonde->sonder();
    v = present();
    if (!v) co_return;
    switch (v->joignabilite.apres_sonde(issue)) {
        case ActionVeille::annoncer_perte:
            // The engine believes the account registered: the program hears of the loss now, as the engine
            // would tell it a failed registration, rather than at the engine's next refresh.
            if (v->inscrit) {
                v->inscrit = false;
                au_programme(nlohmann::json{{"event", true},
                                            {"type", "REGISTER_FAIL"},
                                            {"class", "register"},
                                            {"accountaor", aor},
                                            {"param", v->joignabilite.raison_perte()}}
                                 .dump());
            }
            break;
        case ActionVeille::reinscrire:
            v->reinscription_due = true;
            break;
        case ActionVeille::rien:
            break;
    }
    if (v->reinscription_due && !appel_ouvert_sur(aor)) {
        v->reinscription_due = false;
        fil_.suivre([this, aor]() { return reinscrire_compte(aor); }, false);
    }
    programmer_sonde(aor, numero);
}

asio::awaitable<void> ReglesMoteur10::reinscrire_compte(std::string aor) {
    const auto* compte = comptes_.trouver(aor);
    if (!compte) co_return;
    // Removing an account ends its calls: a call opened meanwhile puts the registration off again.
    if (appel_ouvert_sur(aor)) {
        if (auto it = veilles_.find(aor); it != veilles_.end()) it->second.reinscription_due = true;
        co_return;
    }
    const auto ligne = compte->ligne;
    (void)co_await fil_.demander("uadel", aor);
    (void)co_await fil_.demander("uanew", ligne);
    // The engine is never left without a current account, and dials from the one it chose last.
    if (!comptes_.vide()) {
        const auto premier = comptes_.comptes().front().aor;
        if (co_await fil_.demander("uafind", premier)) conference_.compte_choisi(premier);
    }
}

bool ReglesMoteur10::appel_ouvert_sur(const std::string& aor) const {
    for (const auto& [id, a] : appels_)
        if (a.ouvert && commun::texte_membre(*a.ouvert, "accountaor") == aor) return true;
    return false;
}

}  // namespace tarvenn::moteur::passerelle
