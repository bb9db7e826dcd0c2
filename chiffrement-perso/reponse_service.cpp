/*
 * Turns a transport result into the JSON body of a 2xx answer, or into an error that keeps an
 * unreachable service apart from a refused status.
 */
#include "chiffrement-perso/reponse_service.h"

namespace tarvenn::chiffrement {

ResultatService<nlohmann::ordered_json> lire_reponse_service(const ReponseTransport& reponse) {
    if (!reponse) return std::unexpected(ErreurService{ErreurService::Injoignable{reponse.error()}});
    if (reponse->statut >= 200 && reponse->statut <= 299) return reponse->corps;
    std::string erreur;
    if (reponse->corps.is_object()) {
        auto it = reponse->corps.find("erreur");
        // A missing or non-string field leaves the text empty; the status is still reported.
        if (it != reponse->corps.end() && it->is_string()) erreur = it->get<std::string>();
    }
    return std::unexpected(ErreurService{ErreurService::Statut{reponse->statut, std::move(erreur)}});
}

}  // namespace tarvenn::chiffrement
