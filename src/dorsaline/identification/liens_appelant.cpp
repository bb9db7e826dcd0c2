// The two commands that open a call's client links.
#include "dorsaline/identification/liens_appelant.h"

#include "coeur/construction_etat.h"
#include "coeur/operations_coeur.h"
#include "dorsaline/identification/fil_conversation.h"

namespace tarvenn::dorsaline {

// Opens in the browser a link stored with a call, either its card's or that of one history entry.
// The link is looked up from the ids in the core's state; when the call, the entry or the link is
// missing, a French text is returned and nothing is opened.
std::expected<commun::Json, std::string> ouvrir_fiche_appelant(coeur::Coeur& c, std::string_view id_appel) {
    std::optional<std::string> lien;
    for (const auto& vue : coeur::copie_vues_appels(c)) {
        if (vue.id != id_appel) continue;
        if (vue.client) lien = vue.client->url;
        // The first view with this id decides, with or without a card.
        break;
    }
    if (!lien) return std::unexpected(std::string(texte_aucune_fiche));
    c.hote->ouvrir_navigateur(*lien);
    return commun::Json();
}

std::expected<commun::Json, std::string> ouvrir_echange_appelant(coeur::Coeur& c, std::string_view id_appel,
                                                                 std::string_view entree) {
    auto trouvee = entree_historique_appel(c, id_appel, entree);
    if (!trouvee || !trouvee->url) return std::unexpected(std::string(texte_aucun_lien_echange));
    c.hote->ouvrir_navigateur(*trouvee->url);
    return commun::Json();
}

}  // namespace tarvenn::dorsaline
