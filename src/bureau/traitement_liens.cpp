// The repeat rule holds the memory's lock only around its comparison; the slot's lock only around its copy.
#include "bureau/traitement_liens.h"

#include "bureau/analyse_liens.h"
#include "bureau/etats_shell.h"
#include "coeur/placement_appel.h"
#include "natif/etat_natif.h"

namespace tarvenn::bureau {
namespace {

// True when the action may go on: not the same as the last accepted one within 2 whole seconds.
bool accepter(Bureau& bureau, const ActionLien& action) {
    auto memoire = bureau.etat<AntiDoublon>();
    if (!memoire) return true;
    const auto maintenant = bureau.horloge ? bureau.horloge->maintenant_monotone_ms() : std::nullopt;
    // Without a clock the instant is 0, so a repeat of the remembered link is refused however late
    // it comes, until a different link is accepted.
    const std::uint64_t instant = maintenant.value_or(0);
    const std::string cle = cle_action(action);
    std::lock_guard garde(memoire->verrou);
    if (memoire->dernier_lien == cle) {
        const bool en_arriere = instant < memoire->instant_ms;
        // The backwards test comes first because the unsigned subtraction would wrap. Division
        // drops the fraction: a repeat after 2999 ms gives 2 and is refused, after 3000 ms gives 3
        // and passes.
        if (en_arriere || (instant - memoire->instant_ms) / 1000 <= 2) return false;
    }
    // Reached only on acceptance, so refused repeats do not extend the delay.
    memoire->dernier_lien = cle;
    memoire->instant_ms = instant;
    return true;
}

void donner_jeton(Bureau& bureau, const actions::Jeton& jeton) {
    // The slot is filled before the event goes out, so a page that reacts by taking the pending
    // link finds it. A newer token replaces one not yet taken.
    if (auto natif = bureau.etat<natif::EtatNatif>()) {
        std::lock_guard garde(natif->lien_en_attente.verrou);
        natif->lien_en_attente.lien = natif::LienRecu{std::string(mot(jeton.genre)), jeton.jeton};
    }
    bureau.sorties->emettre("lien_v2", json_lien(jeton));
}

}  // namespace

void traiter_lien(Bureau& bureau, std::string_view texte) {
    auto action = analyser_lien(texte);
    // Parsing comes first, so unrecognised text never alters the repeat memory.
    if (!action || !accepter(bureau, *action)) return;
    bureau.sorties->montrer_principale();
    if (const auto* jeton = std::get_if<actions::Jeton>(&*action)) {
        donner_jeton(bureau, *jeton);
    } else if (const auto* appel = std::get_if<actions::Appeler>(&*action)) {
        auto coeur = bureau.coeur();
        // With no core the call is dropped, though the window has been shown and the link already
        // counts for the repeat rule.
        if (!coeur) return;
        // When set, this service replaces the direct launch on the core's runtime.
        if (bureau.services.appeler_depuis_lien) {
            bureau.services.appeler_depuis_lien(coeur, appel->numero);
        } else if (coeur->runtime) {
            coeur->runtime->lancer(coeur::appeler_depuis_lien(coeur, appel->numero));
        }
    }
}

void traiter_liens_lancement(Bureau& bureau, const std::vector<std::string>& arguments) {
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (!arguments[i].starts_with("--")) traiter_lien(bureau, arguments[i]);
    }
}

void traiter_seconde_instance(Bureau& bureau, const std::vector<std::string>& arguments) {
    bureau.sorties->montrer_principale();
    for (std::size_t i = 1; i < arguments.size(); ++i)
        traiter_lien(bureau, arguments[i]);
}

commun::Json prendre_lien_en_attente(const cadre::EtatsApplication& etats) {
    auto natif = etats.obtenir<natif::EtatNatif>();
    if (!natif) return nullptr;
    std::optional<natif::LienRecu> lien;
    {
        std::lock_guard garde(natif->lien_en_attente.verrou);
        // Swapping with an empty optional reads and clears the slot under one lock, so two callers
        // cannot both receive the same token.
        lien.swap(natif->lien_en_attente.lien);
    }
    if (!lien) return nullptr;
    commun::Json j = commun::Json::object();
    j["genre"] = lien->genre;
    j["jeton"] = lien->jeton;
    return j;
}

}  // namespace tarvenn::bureau
