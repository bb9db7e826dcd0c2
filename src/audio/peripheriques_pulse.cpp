/*
 * Reads the server's defaults, sinks and sources over a connection opened for that one reading.
 * Three requests run one after the other, and their callbacks fill a shared Collecte on the loop
 * thread while the caller waits. A failure at any step discards what was gathered, so an inventory
 * is either complete or absent.
 */
#include "audio/peripheriques_pulse.h"

#include "audio/connexion_pulse.h"

namespace tarvenn::audio {
namespace {

struct Collecte {
    ConnexionPulse* connexion;
    InventaireAudio inventaire;
};

std::string texte(const char* t) {
    return t == nullptr ? std::string() : std::string(t);
}

// A default the server does not name stays empty, so no device is marked as default for that
// direction.
void sur_serveur(pa_context*, const pa_server_info* info, void* donnees) {
    auto* c = static_cast<Collecte*>(donnees);
    if (info != nullptr) {
        if (info->default_sink_name != nullptr) c->inventaire.sortie_par_defaut = info->default_sink_name;
        if (info->default_source_name != nullptr) c->inventaire.entree_par_defaut = info->default_source_name;
    }
    ConnexionPulse::signaler(c->connexion);
}

void sur_sortie_liste(pa_context*, const pa_sink_info* info, int fin, void* donnees) {
    auto* c = static_cast<Collecte*>(donnees);
    // The closing call has a non-zero `fin` and no entry. Strings are copied because the library's
    // data lasts only for the callback.
    if (fin == 0 && info != nullptr)
        c->inventaire.sorties.push_back({texte(info->name), texte(info->description), false});
    ConnexionPulse::signaler(c->connexion);
}

void sur_entree(pa_context*, const pa_source_info* info, int fin, void* donnees) {
    auto* c = static_cast<Collecte*>(donnees);
    // An ordinary source has PA_INVALID_INDEX here; any other value is the index of the sink it
    // monitors.
    if (fin == 0 && info != nullptr)
        c->inventaire.entrees.push_back(
            {texte(info->name), texte(info->description), info->monitor_of_sink != PA_INVALID_INDEX});
    ConnexionPulse::signaler(c->connexion);
}

}  // namespace

std::optional<InventaireAudio> lire_inventaire_pulse(const std::optional<std::string>& serveur) {
    auto connexion = ConnexionPulse::ouvrir(serveur, limite_serveur_son);
    if (!connexion) return std::nullopt;
    ConnexionPulse& c = **connexion;
    // The callbacks write into this local, which works because attendre_operation returns only
    // once its operation has ended or been cancelled.
    Collecte collecte{&c, {}};
    ConnexionPulse::Verrou verrou(c);
    if (!c.attendre_operation(c.pa().context_get_server_info(c.contexte(), sur_serveur, &collecte),
                              limite_serveur_son))
        return std::nullopt;
    if (!c.attendre_operation(c.pa().context_get_sink_info_list(c.contexte(), sur_sortie_liste, &collecte),
                              limite_serveur_son))
        return std::nullopt;
    if (!c.attendre_operation(c.pa().context_get_source_info_list(c.contexte(), sur_entree, &collecte),
                              limite_serveur_son))
        return std::nullopt;
    // A member of a local is not moved implicitly, so std::move avoids copying both device lists.
    return std::move(collecte.inventaire);
}

ListesPeripheriques lister_peripheriques_audio(const std::optional<std::string>& serveur) {
    auto inventaire = lire_inventaire_pulse(serveur);
    // An unreachable server gives empty lists, with which choix_peripherique_retenu keeps a
    // well-formed saved choice.
    if (!inventaire) return {};
    return construire_listes(*inventaire);
}

}  // namespace tarvenn::audio
