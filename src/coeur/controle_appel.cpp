// Commands on one call.
#include "coeur/controle_appel.h"
#include "coeur/acces_coeur.h"

#include <algorithm>

#include "coeur/attente_appel.h"
#include "coeur/construction_etat.h"
#include "coeur/evenements_appel.h"
#include "coeur/operations_coeur.h"
#include "coeur/placement_appel.h"
#include "moteur/moteur_sip.h"

namespace tarvenn::coeur {

// Turns a request about a call into engine commands decided under the state lock, or into a text
// when the request is refused. The user's operations hand a lambda to operation_appel; it finds
// the open call by id, checks its engine id or phase where that matters, sets marks on the call
// and returns the effects. Checks about the video room's microphone come before that step, because
// building a snapshot takes the lock itself. On a change of account, raccrocher_appels_du_compte
// runs while the engine still answers, and retirer_appels_du_compte once it has stopped, to end
// and remove what is left.
std::expected<Appel*, std::string> trouver_appel_ouvert(std::vector<Appel>& appels, std::string_view id) {
    // An ended call with the same id is passed over. The pointer aims into the vector, so it is
    // good only until a call is added or removed.
    for (auto& a : appels)
        if (a.vue.id == id && a.ouvert()) return &a;
    return std::unexpected(std::string(texte_appel_termine));
}

std::expected<Effets, std::string> raccrocher_appel(std::vector<Appel>& appels, std::string_view id) {
    auto a = trouver_appel_ouvert(appels, id);
    if (!a) return std::unexpected(a.error());
    auto& appel = **a;
    // Without an engine id no command can name the call. The mark is read when AppelSortant brings
    // the id, and the hang-up is sent then; until that moment the call stays open.
    if (!appel.id_moteur) {
        appel.raccrocher_demande = true;
        return Effets{};
    }
    // The refuse mark also counts later: AppelTermine may hold back the end of a ringing call from
    // the standard, but not of one the user refused.
    if (appel.vue.phase == PhaseAppel::sonne) {
        appel.refuse = true;
        return Effets{commande(moteur::RefuserOccupe{*appel.id_moteur})};
    }
    return Effets{commande(moteur::Raccrocher{*appel.id_moteur})};
}

std::expected<Effets, std::string> appliquer_muet(TableAppels& table, std::string_view id, bool actif) {
    auto a = trouver_appel_ouvert(table.appels, id);
    if (!a) return std::unexpected(a.error());
    if (!(*a)->id_moteur) return std::unexpected(std::string(texte_pas_etabli));
    (*a)->vue.muet = actif;
    // In a conference the microphone is the conference's: the engine mutes it for every joined call (see
    // `moteur::Muet`), and every leg shows it.
    if ((*a)->vue.conference)
        for (auto& autre : table.appels)
            if (autre.ouvert() && autre.vue.conference) autre.vue.muet = actif;
    return Effets{commande(moteur::Muet{*(*a)->id_moteur, actif})};
}

std::optional<std::string> refus_visio_reprise(Coeur& c, std::string_view id) {
    if (!visio_tient_micro(c)) return std::nullopt;
    // The snapshot is built only when the video room does hold the microphone, since it locks the
    // state and runs the modules' contributors.
    const auto instantane = construire_etat(c);
    for (const auto& v : instantane.appels)
        if (v.id == id) {
            // Only a number recognised as an emergency lifts the refusal. A call with no number,
            // or an id absent from the snapshot, goes on to the general rule below.
            if (v.numero && est_urgence(*v.numero)) return std::nullopt;
            break;
        }
    return refus_visio_micro(true, GesteMicro::reprendre, false);
}

std::optional<std::string> decrocher_appel(Coeur& c, std::string_view id) {
    // Settled before any call is looked up, so a refusal here puts no other call on hold.
    if (auto refus = refus_visio_micro(visio_tient_micro(c), GesteMicro::repondre, false)) return refus;
    return operation_appel(c, [&](EtatCoeur& e) -> std::expected<Effets, std::string> {
        auto a = trouver_appel_ouvert(e.appels.appels, id);
        if (!a) return std::unexpected(a.error());
        auto* appel = *a;
        // Only a ringing incoming call is answered: the user's own call rings at the other end, a held one
        // is taken back.
        if (appel->vue.phase == PhaseAppel::numerotation)
            return std::unexpected(std::string(texte_decrocher_sortant));
        if (appel->vue.phase == PhaseAppel::attente)
            return std::unexpected(std::string(texte_decrocher_en_attente));
        // Tested after the two phases above, so that an outgoing or held call gets its own
        // explanation first.
        if (!appel->id_moteur) return std::unexpected(std::string(texte_appel_inconnu_moteur));
        // Answered once: a key repeated, or a second click while the engine answers, asks nothing more.
        if (appel->vue.phase != PhaseAppel::sonne || appel->vue.decrocher_demande) return Effets{};
        // The calls in progress wait on hold while the user talks with this caller.
        auto effets = tenir_les_autres(e.appels, appel, appel->vue.id);
        // Pushed behind the holds: the effects run in order, so the other calls are asked to wait
        // before this one is answered.
        effets.push_back(commande(moteur::Accepter{*appel->id_moteur}));
        // The phase stays at sonne until AppelEtabli arrives; this mark stops a second Accepter
        // meanwhile. It also makes AppelRecuRemplacant accept a replacing leg when the user had
        // already answered.
        appel->vue.decrocher_demande = true;
        return effets;
    });
}

std::optional<std::string> raccrocher(Coeur& c, std::string_view id) {
    return operation_appel(c, [&](EtatCoeur& e) { return raccrocher_appel(e.appels.appels, id); });
}

std::optional<std::string> mettre_en_attente(Coeur& c, std::string_view id, bool active) {
    // Only taking a call back needs the microphone. The check builds a snapshot, so it has to stay
    // outside the locked lambda.
    if (!active)
        if (auto refus = refus_visio_reprise(c, id)) return refus;
    return operation_appel(c, [&](EtatCoeur& e) -> std::expected<Effets, std::string> {
        auto a = trouver_appel_ouvert(e.appels.appels, id);
        if (!a) return std::unexpected(a.error());
        auto& appel = **a;
        if (!appel.id_moteur) return std::unexpected(std::string(texte_pas_etabli));
        if (appel.vue.phase == PhaseAppel::sonne || appel.vue.phase == PhaseAppel::numerotation)
            return std::unexpected(
                std::string(active ? texte_pas_decroche_attente : texte_pas_decroche_reprise));
        // A conference goes on hold and comes back whole.
        const auto ensemble = appels_ensemble(e.appels, appel);
        // The phase the request starts from: en_cours to hold, attente to take back. A call in
        // another phase gives neither commands nor an error, which makes a repeated click
        // harmless.
        const auto depart = active ? PhaseAppel::en_cours : PhaseAppel::attente;
        if (appel.vue.phase != depart) return Effets{};
        // Taken back, the call is the one the user is with: any other call in progress waits on hold first.
        auto effets = active ? Effets{} : tenir_les_autres(e.appels, &appel, appel.vue.id);
        // Members of one conference can be in different phases; only those still in the starting
        // phase are switched.
        for (auto* membre : ensemble)
            if (membre->vue.phase == depart)
                for (auto& ef : vouloir_attente(*membre, active ? PhaseAppel::attente : PhaseAppel::en_cours))
                    effets.push_back(std::move(ef));
        return effets;
    });
}

std::optional<std::string> rendre_muet(Coeur& c, std::string_view id, bool actif) {
    return operation_appel(c, [&](EtatCoeur& e) { return appliquer_muet(e.appels, id, actif); });
}

std::optional<std::string> envoyer_dtmf(Coeur& c, std::string_view id, std::string_view touches) {
    // Keeps digits, star, hash and capital A to D, and drops the rest without an error: "1-2 a#"
    // becomes "12#".
    std::string gardees;
    for (char t : touches)
        if ((t >= '0' && t <= '9') || t == '*' || t == '#' || (t >= 'A' && t <= 'D')) gardees += t;
    return operation_appel(c, [&](EtatCoeur& e) -> std::expected<Effets, std::string> {
        // With no key left the request succeeds before the call is looked up, so even an ended
        // call gives no error here.
        if (gardees.empty()) return Effets{};
        auto a = trouver_appel_ouvert(e.appels.appels, id);
        if (!a) return std::unexpected(a.error());
        if (!(*a)->id_moteur) return std::unexpected(std::string(texte_pas_etabli));
        if ((*a)->vue.phase == PhaseAppel::attente)
            return std::unexpected(std::string(texte_dtmf_en_attente));
        if ((*a)->vue.phase == PhaseAppel::sonne)
            return std::unexpected(std::string(texte_dtmf_pas_decroche));
        return Effets{commande(moteur::Dtmf{*(*a)->id_moteur, gardees})};
    });
}

std::vector<std::string> tenir_appels(Coeur& c, const std::vector<std::string>& ids) {
    std::vector<std::string> tenus;
    (void)operation_appel(c, [&](EtatCoeur& e) -> std::expected<Effets, std::string> {
        Effets effets;
        for (const auto& id : ids) {
            auto a = trouver_appel_ouvert(e.appels.appels, id);
            // An id that cannot be held is skipped rather than reported, and the other ids are
            // still handled.
            if (!a || !(*a)->id_moteur || (*a)->vue.phase != PhaseAppel::en_cours) continue;
            for (auto* membre : appels_ensemble(e.appels, **a)) {
                if (membre->vue.phase != PhaseAppel::en_cours) continue;
                for (auto& ef : vouloir_attente(*membre, PhaseAppel::attente))
                    effets.push_back(std::move(ef));
                // Conference members are listed even when `ids` did not name them.
                // rendre_appels_tenus matches by id alone, so it needs the full list to bring the
                // whole conference back.
                tenus.push_back(membre->vue.id);
            }
        }
        return effets;
    });
    return tenus;
}

std::optional<std::string> rendre_appels_tenus(Coeur& c, const std::vector<std::string>& ids) {
    std::vector<std::string> noms;
    (void)operation_appel(c, [&](EtatCoeur& e) -> std::expected<Effets, std::string> {
        auto& appels = e.appels.appels;
        // A live call blocks the whole return, whether or not it is among `ids`; nothing is
        // changed and `noms` stays empty.
        if (std::ranges::any_of(
                appels, [](const Appel& a) { return a.ouvert() && a.vue.phase == PhaseAppel::en_cours; }))
            return Effets{};
        Effets effets;
        for (auto& a : appels) {
            if (!a.ouvert() || a.vue.phase != PhaseAppel::attente ||
                std::ranges::find(ids, a.vue.id) == ids.end())
                continue;
            for (auto& ef : vouloir_attente(a, PhaseAppel::en_cours))
                effets.push_back(std::move(ef));
            noms.push_back(nom_ou_votre_correspondant(a));
        }
        return effets;
    });
    if (noms.empty()) return std::nullopt;
    return texte_appels_repris(noms);
}

void raccrocher_appels_du_compte(Coeur& c, std::chrono::milliseconds attente) {
    std::vector<moteur::CommandeMoteur> raccrochages;
    std::vector<std::string> noms;
    {
        // The block releases the lock before the commands go out. Waiting for the engine with it
        // held would block recevoir_evenement_appel, which needs the same lock.
        auto e = etat_coeur(c).verrouiller();
        auto& appels = e->appels.appels;
        for (std::size_t i = 0; i < appels.size(); ++i) {
            if (!appels[i].ouvert()) continue;
            noms.push_back(nom_ou_votre_correspondant(appels[i]));
            // Goes through the same decision as the user's hang-up. A call with no engine id
            // yields no command, only its mark, yet its name is already in the list for the user.
            auto effets = raccrocher_appel(appels, appels[i].vue.id);
            if (!effets) continue;
            for (auto& ef : *effets)
                if (auto* cmd = std::get_if<effets::CommandeMoteur>(&ef))
                    raccrochages.push_back(std::move(cmd->commande));
        }
    }
    if (noms.empty()) return;
    c.hote->diffuser_message(texte_appels_finis_par_le_changement_de_compte(noms));
    const auto moteur = moteur_courant(c);
    if (!moteur) return;
    // Every command is sent before the first wait, so the hang-ups proceed side by side.
    std::vector<moteur::ReceptionReponse> reponses;
    for (const auto& commande : raccrochages)
        reponses.push_back(moteur->envoyer_commande(commande));
    const auto limite = std::chrono::steady_clock::now() + attente;
    for (const auto& r : reponses) {
        // One deadline covers all the answers: with `attente` at 2000 ms and a first answer after
        // 1500 ms, the second gets about 500 ms. Once the time is used up, the remaining answers
        // are not awaited.
        const auto reste = std::chrono::duration_cast<std::chrono::milliseconds>(limite - std::chrono::steady_clock::now());
        if (reste <= std::chrono::milliseconds::zero() || !r.attendre_pour(reste)) break;
    }
}

void retirer_appels_du_compte(Coeur& c) {
    Effets effets;
    {
        auto e = etat_coeur(c).verrouiller();
        auto& t = e->appels;
        const auto maintenant = c.maintenant();
        // Every call ends: none waits on hold for another.
        for (auto& a : t.appels)
            if (a.ouvert()) a.tenu_pour.reset();
        for (std::size_t i = 0; i < t.appels.size(); ++i)
            if (t.appels[i].ouvert())
                for (auto& ef : terminer_appel(t, i, std::string(raison_fin_changement_de_compte), maintenant))
                    // The engine is gone: nothing more is asked of it.
                    if (!std::holds_alternative<effets::CommandeMoteur>(ef)) effets.push_back(std::move(ef));
        // Emptied only after the loop, because terminer_appel works on a call through its index in
        // this table.
        t.appels.clear();
    }
    // Run outside the block above, with the lock released.
    executer_effets_et_publier(c, std::move(effets));
}

}  // namespace tarvenn::coeur
