#include "moteur/passerelle/conference_passerelle.h"

#include <algorithm>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "commun/json_membres.h"

namespace tarvenn::moteur::passerelle {

namespace {

// The engine opens its streams before it answers; a slow sound server may show them a little later.
constexpr int regards_flux = 20;
constexpr std::chrono::milliseconds pas_regard{100};

// The streams opened after client `seuil` (all when none).
std::vector<FluxSon> ouverts_apres(const std::vector<FluxSon>& flux, std::optional<uint32_t> seuil) {
    std::vector<FluxSon> r;
    std::copy_if(flux.begin(), flux.end(), std::back_inserter(r),
                 [&](const FluxSon& f) { return !seuil || f.client > *seuil; });
    return r;
}

}  // namespace

bool passe_par_serveur_son(std::string_view peripherique) {
    const auto virgule = peripherique.find(',');
    if (virgule == std::string_view::npos) return false;
    const auto pilote = peripherique.substr(0, virgule);
    const auto nom = peripherique.substr(virgule + 1);
    return pilote == "pulse" || (pilote == "alsa" && (nom == "default" || nom.starts_with("pulse")));
}

void ConferencePasserelle::evenement(const nlohmann::json& objet) {
    const auto appel = commun::texte_membre(objet, "id");
    if (appel.empty()) return;
    const auto type = commun::texte_membre(objet, "type");
    if (type == "CALL_ESTABLISHED") {
        etablis_[appel] = commun::texte_membre(objet, "accountaor");
    } else if (type == "CALL_CLOSED") {
        etablis_.erase(appel);
        if (joints_.contains(appel)) {
            // The one left goes back to the user's own devices.
            mixage_.reset();
            joints_.clear();
        }
    }
}

asio::awaitable<ResultatCommande> ConferencePasserelle::joindre(Demande demander) {
    if (etablis_.size() != 2) co_return std::unexpected(std::string(texte_conference_deux_appels));
    if (reglages_.moteur <= 0 || !passe_par_serveur_son(reglages_.lecteur) ||
        !passe_par_serveur_son(reglages_.source))
        co_return std::unexpected(std::string(texte_conference_sans_serveur_son));
    std::vector<std::string> appels;
    std::set<std::string> comptes;
    for (const auto& [appel, compte] : etablis_) {
        appels.push_back(appel);
        comptes.insert(compte);
    }
    // That engine chooses devices for the calls of its current account only.
    if (comptes.size() != 1) co_return std::unexpected(std::string(texte_conference_deux_comptes));
    const std::set<std::string> ensemble(appels.begin(), appels.end());
    if (mixage_ && ensemble == joints_) co_return std::string();
    mixage_.reset();
    joints_.clear();

    auto mixage = MixageConference::ouvrir(reglages_.serveur_son);
    if (!mixage) co_return std::unexpected(mixage.error());
    if (!comptes.begin()->empty())
        if (auto r = co_await demander("uafind", *comptes.begin()); !r) co_return r;

    // The same selections before each device choice, so that the engine goes through its calls in the same
    // order each time (an order of its own, not the same for playback and for recording).
    auto selectionner = [&]() -> asio::awaitable<ResultatCommande> {
        for (const auto& appel : appels)
            if (auto r = co_await demander("callfind", appel); !r) co_return r;
        co_return std::string();
    };
    asio::steady_timer pause(co_await asio::this_coro::executor);
    struct Choix {
        const char* commande;
        const std::string& peripherique;
        const char* ligne;  // how that engine's call report names the device
        bool lecture;
    };
    std::map<std::string, uint32_t> lecture_de;
    std::map<std::string, uint32_t> capture_de;
    uint32_t haut_parleur = 0;
    uint32_t micro = 0;
    for (const Choix& choix : {Choix{"auplay", reglages_.lecteur, "player: none,", true},
                              Choix{"ausrc", reglages_.source, "source: none,", false}}) {
        // A device that cannot open stops the engine at the first call it goes through, which is left
        // without one: its call report names it.
        if (auto r = co_await selectionner(); !r) co_return r;
        (void)co_await demander(choix.commande, std::string(peripherique_absent));
        std::optional<std::string> premier;
        for (const auto& appel : appels) {
            if (!co_await demander("callfind", appel)) break;
            auto rapport = co_await demander("audio_debug", "");
            if (rapport && rapport->find(choix.ligne) != std::string::npos) premier = appel;
        }
        // The same order again with the real device, whatever happened: one new stream per call, the first
        // call's first.
        auto avant = (*mixage)->flux_de(reglages_.moteur);
        std::optional<uint32_t> seuil;
        if (avant)
            for (const auto& f : choix.lecture ? avant->lectures : avant->captures)
                seuil = std::max(seuil.value_or(0), f.client);
        auto selection = co_await selectionner();
        if (auto r = co_await demander(choix.commande, choix.peripherique); !r) co_return r;
        if (!selection) co_return selection;
        if (!avant) co_return std::unexpected(avant.error());
        if (!premier) co_return std::unexpected(std::string(texte_conference_flux));
        std::vector<FluxSon> nouveaux;
        for (int regard = 0; regard < regards_flux; ++regard) {
            auto apres = (*mixage)->flux_de(reglages_.moteur);
            if (!apres) co_return std::unexpected(apres.error());
            nouveaux = ouverts_apres(choix.lecture ? apres->lectures : apres->captures, seuil);
            if (nouveaux.size() == appels.size()) break;
            pause.expires_after(pas_regard);
            std::error_code ignore;
            co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ignore));
        }
        if (nouveaux.size() != appels.size()) co_return std::unexpected(std::string(texte_conference_flux));
        auto& de = choix.lecture ? lecture_de : capture_de;
        de[*premier] = nouveaux.front().client;
        for (const auto& appel : appels)
            if (appel != *premier) de[appel] = nouveaux.back().client;
        (choix.lecture ? haut_parleur : micro) = nouveaux.front().appareil;
    }
    std::vector<AppelMixe> mixes;
    for (const auto& appel : appels)
        mixes.push_back({lecture_de.at(appel), capture_de.at(appel)});
    if (auto r = (*mixage)->joindre(mixes, haut_parleur, micro); !r) co_return std::unexpected(r.error());
    mixage_ = std::move(*mixage);
    joints_ = ensemble;
    co_return std::string();
}

}  // namespace tarvenn::moteur::passerelle
