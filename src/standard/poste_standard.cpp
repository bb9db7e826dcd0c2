// Writing poste-standard.json.
#include "standard/poste_standard.h"

#include <nlohmann/json.hpp>

#include "coffre/ecriture_atomique.h"

namespace tarvenn::standard {

std::expected<void, std::string> ecrire_poste_standard(const std::filesystem::path& chemin,
                                                       const coeur::FichePoste& fiche) {
    nlohmann::ordered_json o;
    o["cabinet"] = fiche.cabinet;
    o["libelle"] = fiche.libelle;
    o["nomTransfert"] = fiche.nom_transfert;
    o["agences"] = fiche.agences;
    o["cabinets"] = fiche.cabinets;
    o["transfertsSeulement"] = fiche.transferts_seulement
                                   ? nlohmann::ordered_json(*fiche.transferts_seulement)
                                   : nlohmann::ordered_json(nullptr);
    o["mobile"] = fiche.mobile;
    return coffre::ecrire_fichier_atomique(
        chemin, o.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

}  // namespace tarvenn::standard
