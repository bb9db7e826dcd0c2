// Holding calls and taking them back, one transaction per call at a time with the engine.
#include "coeur/attente_appel.h"

#include <algorithm>

#include "coeur/coeur.h"
#include "coeur/evenements_appel.h"
#include "moteur/refus_moteur.h"

namespace tarvenn::coeur {
namespace {

// Whether the phase asks the wire to hold the call (none: the phase asks nothing of the wire).
std::optional<bool> tenu_voulu(PhaseAppel phase) {
    if (phase == PhaseAppel::attente || phase == PhaseAppel::transfert) return true;
    if (phase == PhaseAppel::en_cours) return false;
    return std::nullopt;
}

Effets demander(Appel& appel) {
    const auto tenir = tenu_voulu(appel.vue.phase);
    if (!appel.id_moteur || !tenir || appel.vue.bascule_en_cours) return {};
    appel.vue.bascule_en_cours = true;
    appel.attente_envoyee = *tenir;
    return Effets{commande(moteur::Attente{*appel.id_moteur, *tenir})};
}

bool vivant(const Appel& a) {
    return a.ouvert() && a.id_moteur && a.vue.phase == PhaseAppel::en_cours;
}

}  // namespace

Effets vouloir_attente(Appel& appel, PhaseAppel phase) {
    appel.vue.phase = phase;
    if (phase == PhaseAppel::en_cours) appel.tenu_pour.reset();
    return demander(appel);
}

std::vector<Appel*> appels_ensemble(TableAppels& table, Appel& appel) {
    std::vector<Appel*> ensemble{&appel};
    if (appel.vue.conference)
        for (auto& autre : table.appels)
            if (&autre != &appel && autre.ouvert() && autre.vue.conference) ensemble.push_back(&autre);
    return ensemble;
}

Effets tenir_les_autres(TableAppels& table, Appel* garde, const std::optional<std::string>& pour) {
    std::vector<Appel*> gardes;
    if (garde) gardes = appels_ensemble(table, *garde);
    Effets effets;
    for (auto& a : table.appels) {
        if (!vivant(a) || std::ranges::find(gardes, &a) != gardes.end()) continue;
        for (auto& e : vouloir_attente(a, PhaseAppel::attente))
            effets.push_back(std::move(e));
        a.tenu_pour = pour;
    }
    return effets;
}

Effets attente_repondue(TableAppels& table, std::string_view id_moteur,
                        const std::optional<std::string>& refus) {
    for (auto& a : table.appels) {
        if (!a.ouvert() || a.id_moteur != id_moteur || !a.vue.bascule_en_cours) continue;
        // The other side is gone: the call's end follows, and tells the user what it was on its way to.
        if (refus && moteur::genre_refus(*refus) == moteur::GenreRefus::correspondant_perdu) return {};
        a.vue.bascule_en_cours = false;
        if (refus) {
            // A call the engine no longer has ends by its own report.
            if (moteur::genre_refus(*refus) == moteur::GenreRefus::appel_introuvable) return {};
            const bool tenir = a.attente_envoyee.value_or(false);
            // The wire keeps what it had before the refused request: the call shows that, whatever was
            // clicked meanwhile, and nothing more is asked of the engine for it.
            a.attente_envoyee = !tenir;
            const auto nom = nom_ou_votre_correspondant(a);
            // Who refused: the other phone (its answer on the wire), else the engine.
            const auto par = moteur::genre_refus(*refus) == moteur::GenreRefus::refus_distant
                                 ? std::string("par l'autre téléphone")
                                 : std::string("par le moteur SIP");
            const auto raison = resumer_erreur_moteur(*refus);
            if (tenir) {
                if (a.vue.phase == PhaseAppel::attente) a.vue.phase = PhaseAppel::en_cours;
                a.tenu_pour.reset();
                return Effets{effets::Message{"Mise en attente refusée " + par + " (" + raison + ") : " + nom +
                                              " vous entend toujours."}};
            }
            if (a.vue.phase == PhaseAppel::en_cours) a.vue.phase = PhaseAppel::attente;
            return Effets{
                effets::Message{"Reprise refusée " + par + " (" + raison + ") : " + nom + " reste en attente."}};
        }
        const auto tenir = tenu_voulu(a.vue.phase);
        if (tenir && a.attente_envoyee != *tenir) return demander(a);
        return {};
    }
    return {};
}

Effets reprendre_tenus_pour(TableAppels& table, const Appel& abandonne) {
    Effets effets;
    std::vector<Appel*> tenus;
    for (auto& a : table.appels)
        if (a.ouvert() && a.tenu_pour == abandonne.vue.id) {
            a.tenu_pour.reset();
            if (a.vue.phase == PhaseAppel::attente) tenus.push_back(&a);
        }
    if (tenus.empty() || std::ranges::any_of(table.appels, vivant)) return {};
    // A call that went through leaves them held until the user takes them back, however soon it ended: the
    // user, whom nobody talks to any more, is told who waits.
    if (abandonne.decroche()) {
        std::vector<std::string> noms;
        for (const auto* a : tenus)
            noms.push_back(nom_ou_votre_correspondant(*a));
        return Effets{
            effets::Message{texte_appels_toujours_en_attente(nom_ou_votre_correspondant(abandonne), noms)}};
    }
    // One call, or the members of one conference, were live before the answer: they are live again.
    for (auto* a : tenus)
        for (auto& e : vouloir_attente(*a, PhaseAppel::en_cours))
            effets.push_back(std::move(e));
    return effets;
}

}  // namespace tarvenn::coeur
