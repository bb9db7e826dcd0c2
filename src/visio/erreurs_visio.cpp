// Error answers of the video endpoints.
#include "visio/erreurs_visio.h"
#include "commun/json_analyse.h"

#include <nlohmann/json.hpp>

#include "visio/appel_visio.h"

namespace tarvenn::visio {

standard::ErreurStandard erreur_visio(uint16_t statut, std::string_view corps) {
    auto doc = commun::analyser_json_borne<nlohmann::json>(corps);
    std::optional<std::string> erreur;
    if (!doc.is_discarded()) erreur = texte_json_borne(doc, "erreur");
    const bool porte_texte =
        statut == 400 || statut == 404 || statut == 409 || statut == 410 || statut == 422;
    // The switch's own text is shown only for these five statuses. With any other, such as 500,
    // the general reading below applies even if the body has an "erreur" text.
    if (erreur && porte_texte) return {std::move(*erreur), statut};
    // A 404 without a usable text means the endpoint itself is absent, not the call.
    if (!erreur && statut == 404) return {texte_visio_hors_service, statut};
    return standard::erreur_reponse_standard(statut, corps);
}

}  // namespace tarvenn::visio
