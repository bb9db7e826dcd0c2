// Relay look-ups of numbers for the call history.
#include "suivi/noms_contacts.h"

#include <fmt/format.h>

#include "coeur/construction_etat.h"
#include "coeur/historique_noms.h"
#include "coeur/numero.h"
#include "coeur/operations_coeur.h"
#include "commun/texte.h"
#include "commun/url.h"

namespace tarvenn::suivi {
namespace {

// The comparison is exact: any other text, including a different case, counts as `INDISPONIBLE`.
StatutContact statut_de(std::string_view texte) {
    if (texte == "CONNU") return StatutContact::CONNU;
    if (texte == "PLUSIEURS") return StatutContact::PLUSIEURS;
    if (texte == "INCONNU") return StatutContact::INCONNU;
    return StatutContact::INDISPONIBLE;
}

}  // namespace

std::string url_admin(std::string_view origine, std::string_view url) {
    // A browser reads "//" and "/\" at the start of an address as the beginning of a host name, so
    // such a link would leave the firm's origin.
    if (url.starts_with('/') && (url == "/" || !(url.starts_with("//") || url.starts_with("/\\"))))
        return fmt::format("{}{}", origine, url);
    // The prefix alone is not enough: an origin followed by ".autre/x" starts with the origin but
    // names another host. The rest must begin with "/".
    if (url == origine || (url.starts_with(origine) && url.substr(origine.size()).starts_with('/')))
        return std::string(url);
    return fmt::format("{}/admin", origine);
}

asio::awaitable<ResultatContact> chercher_contact(coeur::CoeurPartage c, std::string numero,
                                                  DemandeContact demander) {
    const auto relais = c->ports().relais();
    if (!relais || !demander) co_return ResultatContact{};
    const std::string indicatif = coeur::copie_reglages(*c).indicatif;
    // A number that cannot be normalised is asked as it was given; the same text goes into the
    // fallback link.
    const auto x = coeur::normaliser_numero(numero, indicatif).value_or(numero);
    auto demande = demander(*relais, x);
    auto reponse = co_await std::move(demande);
    if (!reponse)
        co_return ResultatContact{
            // The relay's error text is dropped; the caller gets a page to open instead.
            std::nullopt,
            fmt::format("{}/admin/appel-entrant?num={}", relais->origine, commun::encoder_composant_url(x)),
            StatutContact::INDISPONIBLE};
    ResultatContact r;
    r.statut = statut_de(reponse->statut);
    r.nom = reponse->nom;
    // The relay's link is never passed on raw, only through `url_admin`.
    if (reponse->url) r.url = url_admin(relais->origine, *reponse->url);
    co_return r;
}

asio::awaitable<void> identifier_numeros(coeur::CoeurPartage c, std::vector<std::string> numeros,
                                         DemandeContact demander) {
    bool change = false;
    for (const auto& numero : numeros) {
        {
            // Tested before each number, so a call that rings during a look-up lets that one
            // finish and stops the next.
            const auto vues = coeur::copie_vues_appels(*c);
            if (std::any_of(vues.begin(), vues.end(),
                            [](const coeur::VueAppel& v) { return v.phase == coeur::PhaseAppel::sonne; }))
                break;
        }
        {
            // The time, in seconds, is noted before the request, so a failed look-up leaves its
            // mark too. The inner block releases the lock before the `co_await`, which would
            // otherwise hold it for the whole request.
            auto r = c->recherches_noms.verrouiller();
            (*r)[numero] = c->maintenant() / 1000;
        }
        auto recherche = chercher_contact(c, numero, demander);
        auto r = co_await std::move(recherche);
        // With `PLUSIEURS` the number does not point to one contact, so no name is stored.
        if (r.statut != StatutContact::CONNU || !r.nom) continue;
        const auto nom = commun::rogner(*r.nom);
        if (nom.empty()) continue;
        coeur::memoriser_noms(*c, numero, nom, r.url);
        change = true;
    }
    // The `break` above also leads here, so a batch stopped by a ringing call still clears the
    // flag.
    c->recherche_noms_en_cours.store(false);
    // One revision for the whole batch, however many names were learnt.
    if (change) coeur::relever_revision_historique(*c);
}

}  // namespace tarvenn::suivi
