#include "reglages/ecriture_reglages.h"

#include "coffre/ecriture_atomique.h"
#include "reglages/lecture_reglages.h"

#include <nlohmann/json.hpp>

namespace tarvenn {

using commun::Json;

Json json_destinataire(const Destinataire& d) {
    return commun::valeur_json(d);
}

Json json_reglages_valeur(const Reglages& r) {
    return commun::valeur_json(r);
}

std::string texte_reglages(const Reglages& reglages) {
    // Texts that are not UTF-8 cannot be JSON: their bad bytes become U+FFFD rather than failing the save.
    return json_reglages_valeur(reglages).dump(2, ' ', false, Json::error_handler_t::replace);
}

std::expected<void, std::string> ecrire_reglages(const std::filesystem::path& chemin,
                                                 const Reglages& reglages) {
    return coffre::ecrire_fichier_atomique(chemin, texte_reglages(reglages));
}

std::expected<void, std::string> ecrire_reglages(const coffre::RangEcriture& rang, const Reglages& reglages) {
    return coffre::ecrire_fichier_atomique(rang, texte_reglages(reglages));
}

}  // namespace tarvenn
