// Writing poste-standard.json.
#include "standard/poste_standard.h"

#include <nlohmann/json.hpp>

#include "coeur/coeur.h"
#include "commun/json_ecriture.h"

namespace tarvenn::standard {

// Builds the JSON text of the station record and hands its saving to the core. The deferred save
// owns its copy of the record, so later changes to the caller's do not alter what is written.
std::string texte_poste_standard(const coeur::FichePoste& fiche) {
    nlohmann::ordered_json o;
    o["cabinet"] = fiche.cabinet;
    o["libelle"] = fiche.libelle;
    o["nomTransfert"] = fiche.nom_transfert;
    o["agences"] = fiche.agences;
    o["cabinets"] = fiche.cabinets;
    o["transfertsSeulement"] = commun::valeur_ou_nul(fiche.transferts_seulement);
    o["mobile"] = fiche.mobile;
    // With `replace`, invalid UTF-8 in a name becomes a replacement character instead of making
    // dump throw.
    return o.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void ecrire_poste_standard_differe(coeur::Coeur& c, coeur::FichePoste fiche) {
    coeur::ecrire_fichier(c, c.dossier_donnees / nom_fichier_poste,
                          [fiche = std::move(fiche)] { return texte_poste_standard(fiche); });
}

}  // namespace tarvenn::standard
