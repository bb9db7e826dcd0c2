/*
 * Turns the raw inventory of the sound server into the lists shown to the user, and checks a saved
 * choice against such a list. Both sides rest on identifiant_peripherique: the lists carry its
 * result as `id`, and a choice is compared with that `id`, not with the server's name.
 */
#include "audio/peripheriques.h"

#include "commun/texte.h"

#include <algorithm>

namespace tarvenn::audio {
namespace {

constexpr std::size_t longueur_texte_max = 511;

bool texte_lisible(std::string_view t) {
    // The limit counts bytes, not characters. NUL has a test of its own because it is valid UTF-8.
    return !t.empty() && t.size() <= longueur_texte_max && t.find('\0') == std::string_view::npos &&
           commun::est_utf8_valide(t);
}

std::vector<PeripheriqueAudio> lister(const std::vector<PeripheriqueBrut>& bruts,
                                      const std::optional<std::string>& par_defaut, bool entrees) {
    std::vector<PeripheriqueAudio> liste;
    for (const auto& b : bruts) {
        if (entrees && b.moniteur) continue;
        if (b.nom_serveur.starts_with(prefixe_peripheriques_appels)) continue;
        if (!texte_lisible(b.nom_serveur) || !texte_lisible(b.description)) continue;
        // The default is matched on the server's raw name, before spaces are replaced. When that
        // device was filtered out, no entry is marked as default.
        liste.push_back({identifiant_peripherique(b.nom_serveur), b.description,
                         par_defaut.has_value() && *par_defaut == b.nom_serveur});
    }
    return liste;
}

}  // namespace

std::string identifiant_peripherique(std::string_view nom_serveur) {
    std::string id(nom_serveur);
    std::replace(id.begin(), id.end(), ' ', '_');
    return id;
}

ListesPeripheriques construire_listes(const InventaireAudio& inventaire) {
    return {lister(inventaire.entrees, inventaire.entree_par_defaut, true),
            lister(inventaire.sorties, inventaire.sortie_par_defaut, false),
            {}};
}

std::optional<std::string> choix_peripherique_retenu(const std::optional<std::string>& choix,
                                                     const std::vector<PeripheriqueAudio>& liste) {
    if (!choix) return std::nullopt;
    const std::string_view rogne = commun::rogner(*choix);
    // Identifiers contain no spaces, so "a b" could not match one; rejecting it here also keeps it
    // from passing through the empty-list case below.
    if (rogne.empty() || commun::contient_controle_ou_espace(rogne)) return std::nullopt;
    if (liste.empty()) return std::string(rogne);
    for (const auto& p : liste)
        if (p.id == rogne) return std::string(rogne);
    return std::nullopt;
}

}  // namespace tarvenn::audio
