// Relay look-ups of numbers for the call history.
#include "suivi/noms_contacts.h"

#include <fmt/format.h>

#include "coeur/construction_etat.h"
#include "coeur/historique_noms.h"
#include "coeur/numero.h"
#include "commun/texte.h"
#include "commun/url.h"

namespace tarvenn::suivi {
namespace {

StatutContact statut_de(std::string_view texte) {
    if (texte == "CONNU") return StatutContact::CONNU;
    if (texte == "PLUSIEURS") return StatutContact::PLUSIEURS;
    if (texte == "INCONNU") return StatutContact::INCONNU;
    return StatutContact::INDISPONIBLE;
}

}  // namespace

std::string url_admin(std::string_view origine, std::string_view url) {
    if (url.starts_with('/') && (url == "/" || !(url.starts_with("//") || url.starts_with("/\\"))))
        return fmt::format("{}{}", origine, url);
    if (url == origine || (url.starts_with(origine) && url.substr(origine.size()).starts_with('/')))
        return std::string(url);
    return fmt::format("{}/admin", origine);
}

asio::awaitable<ResultatContact> chercher_contact(coeur::CoeurPartage c, std::string numero,
                                                  DemandeContact demander) {
    const auto relais = c->ports().relais();
    if (!relais || !demander) co_return ResultatContact{};
    std::string indicatif;
    {
        auto e = c->etat.verrouiller();
        indicatif = e->reglages.indicatif;
    }
    const auto x = coeur::normaliser_numero(numero, indicatif).value_or(numero);
    auto demande = demander(*relais, x);
    auto reponse = co_await std::move(demande);
    if (!reponse)
        co_return ResultatContact{
            std::nullopt,
            fmt::format("{}/admin/appel-entrant?num={}", relais->origine, commun::encoder_composant_url(x)),
            StatutContact::INDISPONIBLE};
    ResultatContact r;
    r.statut = statut_de(reponse->statut);
    r.nom = reponse->nom;
    if (reponse->url) r.url = url_admin(relais->origine, *reponse->url);
    co_return r;
}

asio::awaitable<void> identifier_numeros(coeur::CoeurPartage c, std::vector<std::string> numeros,
                                         DemandeContact demander) {
    bool change = false;
    for (const auto& numero : numeros) {
        {
            auto e = c->etat.verrouiller();
            const auto vues = coeur::vues_appels(e->appels.appels, c->maintenant());
            if (std::any_of(vues.begin(), vues.end(),
                            [](const coeur::VueAppel& v) { return v.phase == coeur::PhaseAppel::sonne; }))
                break;
        }
        {
            auto r = c->recherches_noms.verrouiller();
            (*r)[numero] = c->maintenant() / 1000;
        }
        auto recherche = chercher_contact(c, numero, demander);
        auto r = co_await std::move(recherche);
        if (r.statut != StatutContact::CONNU || !r.nom) continue;
        const auto nom = commun::rogner(*r.nom);
        if (nom.empty()) continue;
        coeur::memoriser_noms(*c, numero, nom, r.url);
        change = true;
    }
    c->recherche_noms_en_cours.store(false);
    if (change) coeur::modifier_et_publier(*c, [](coeur::EtatCoeur& e) { ++e.revision_historique; });
}

}  // namespace tarvenn::suivi
