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
    std::set<std::string> appels;
    std::set<std::string> comptes;
    for (const auto& [appel, compte] : etablis_) {
        appels.insert(appel);
        comptes.insert(compte);
    }
    if (mixage_ && appels == joints_) co_return std::string();
    mixage_.reset();
    joints_.clear();

    auto mixage = MixageConference::ouvrir(reglages_.serveur_son);
    if (!mixage) co_return std::unexpected(mixage.error());
    auto avant = (*mixage)->flux_de(reglages_.moteur);
    if (!avant) co_return std::unexpected(avant.error());
    std::optional<uint32_t> seuil;
    for (const auto* liste : {&avant->lectures, &avant->captures})
        for (const auto& f : *liste)
            seuil = std::max(seuil.value_or(0), f.client);

    // Choosing the same devices again makes the engine open a new pair of streams for every call of the
    // current account, one call after the other, in the same order for playback and for recording: the
    // n-th new playback stream and the n-th new recording stream belong to the same call.
    // That engine keeps an account's calls in the order they were last selected and goes through them from
    // the last one: the same selections before each choice give the same order to both kinds of stream.
    for (const auto& compte : comptes) {
        if (!compte.empty())
            if (auto r = co_await demander("uafind", compte); !r) co_return r;
        for (const auto& [commande, peripherique] :
             {std::pair{"auplay", reglages_.lecteur}, std::pair{"ausrc", reglages_.source}}) {
            for (const auto& [appel, de] : etablis_)
                if (de == compte)
                    if (auto r = co_await demander("callfind", appel); !r) co_return r;
            if (auto r = co_await demander(commande, peripherique); !r) co_return r;
        }
    }
    asio::steady_timer pause(co_await asio::this_coro::executor);
    std::vector<FluxSon> lectures;
    std::vector<FluxSon> captures;
    for (int regard = 0; regard < regards_flux; ++regard) {
        auto apres = (*mixage)->flux_de(reglages_.moteur);
        if (!apres) co_return std::unexpected(apres.error());
        lectures = ouverts_apres(apres->lectures, seuil);
        captures = ouverts_apres(apres->captures, seuil);
        if (lectures.size() == appels.size() && captures.size() == appels.size()) break;
        pause.expires_after(pas_regard);
        std::error_code ignore;
        co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ignore));
    }
    if (lectures.size() != appels.size() || captures.size() != appels.size())
        co_return std::unexpected(std::string(texte_conference_flux));
    std::vector<AppelMixe> mixes;
    for (std::size_t k = 0; k < lectures.size(); ++k)
        mixes.push_back({lectures[k].client, captures[k].client});
    if (auto r = (*mixage)->joindre(mixes, lectures.front().appareil, captures.front().appareil); !r)
        co_return std::unexpected(r.error());
    mixage_ = std::move(*mixage);
    joints_ = std::move(appels);
    co_return std::string();
}

}  // namespace tarvenn::moteur::passerelle
