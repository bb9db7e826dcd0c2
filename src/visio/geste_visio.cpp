// The gesture request.
#include "visio/geste_visio.h"
#include "commun/json_analyse.h"

#include <nlohmann/json.hpp>

#include "visio/erreurs_visio.h"

namespace tarvenn::visio {

asio::awaitable<ResultatVisio> geste_visio(standard::ClientHttp client, standard::LienStandard lien,
                                           std::string appel, std::string geste,
                                           VerificationLien verifier_lien) {
    // Both values are pasted into the request path below, so they are checked before anything is
    // sent. This refusal carries no status, as no answer exists.
    if (!identifiant_visio_valide(appel) || !geste_visio_valide(geste))
        co_return std::unexpected(standard::ErreurStandard{texte_appel_visio_inconnu, std::nullopt});
    auto requete = standard::preparer_requete_standard(
        client, "POST", lien.base + "/postes/visio/appels/" + appel + "/" + geste);
    standard::ajouter_corps_json(requete, "{}");
    auto compte = lien.compte;
    auto envoi = standard::envoyer_requete_standard(std::move(requete), std::move(compte));
    auto reponse = co_await std::move(envoi);
    if (!reponse) co_return std::unexpected(reponse.error());
    // A 409 that carries `etat` still reports the call, so it is read like a 200. A 200 without
    // `etat` falls through to erreur_visio.
    if (reponse->statut == 200 || reponse->statut == 409) {
        auto doc = commun::analyser_json_borne<nlohmann::json>(reponse->corps);
        if (doc.is_object() && doc.contains("etat")) {
            // The body is read again in full, against the call that was asked for and with the
            // caller's link check; a failure here keeps the status.
            auto a = lire_appel_visio(reponse->corps, appel, verifier_lien);
            if (!a)
                co_return std::unexpected(standard::ErreurStandard{texte_reponse_illisible, reponse->statut});
            co_return std::move(*a);
        }
    }
    co_return std::unexpected(erreur_visio(reponse->statut, reponse->corps));
}

}  // namespace tarvenn::visio
