/*
 * Reads and changes the core's shared record, which sits behind a single state lock.
 * `verrouiller()` gives a guard used as a pointer to the record; the lock lasts as long as that
 * guard, either one statement or one scope. Readers return copies made before the guard goes. A
 * history change that must reach the disk raises the revision and ranks its save under the lock,
 * and the save departs only after the release. Where the snapshot is published, that too comes
 * once the guard is gone.
 */
#include "coeur/operations_coeur.h"

#include <algorithm>

#include "coeur/acces_coeur.h"
#include "coeur/construction_etat.h"
#include "reglages/ecriture_listes.h"

namespace tarvenn::coeur {

TableAppels copie_appels(Coeur& c) {
    // The temporary guard lives until the end of the full expression, so the copy is complete
    // before the lock is released. The other one-line readers rely on the same rule.
    return etat_coeur(c).verrouiller()->appels;
}

std::vector<VueAppel> copie_vues_appels(Coeur& c) {
    auto e = etat_coeur(c).verrouiller();
    // The views are built from the calls in place, under the lock, which spares a copy of the
    // whole table.
    return vues_appels(e->appels.appels, c.maintenant());
}

bool appel_ouvert(Coeur& c) {
    auto e = etat_coeur(c).verrouiller();
    return std::any_of(e->appels.appels.begin(), e->appels.appels.end(),
                       [](const Appel& a) { return a.ouvert(); });
}

bool ne_pas_deranger_effectif(Coeur& c) {
    return etat_coeur(c).verrouiller()->appels.ne_pas_deranger_effectif;
}

std::optional<std::string> hote_standard(Coeur& c) {
    // Passing the record itself selects the overload that works on a state already locked; it does
    // not call this function again.
    return hote_standard(*etat_coeur(c).verrouiller());
}

std::optional<std::string> compte_standard_appels(Coeur& c) {
    return etat_coeur(c).verrouiller()->appels.compte_standard;
}

ChoixEnregistrement choix_enregistrement_appels(Coeur& c) {
    return etat_coeur(c).verrouiller()->appels.choix_enregistrement;
}

void noter_sortie_fermee(Coeur& c, bool fermee) {
    etat_coeur(c).verrouiller()->appels.sortie_fermee = fermee;
}

std::vector<Destinataire> destinataires_transfert(Coeur& c, const AnnuairePostes* annuaire,
                                                  const std::vector<Destinataire>& derives) {
    return destinataires_transfert(*etat_coeur(c).verrouiller(), annuaire, derives);
}

Reglages copie_reglages(Coeur& c) {
    return etat_coeur(c).verrouiller()->reglages;
}

bool reglages_non_lus(Coeur& c) {
    return etat_coeur(c).verrouiller()->reglages_non_lus;
}

void noter_reglages_enregistres(Coeur& c) {
    etat_coeur(c).verrouiller()->reglages_non_lus = false;
}

ReglagesEtTurn copie_reglages_et_turn(Coeur& c) {
    auto e = etat_coeur(c).verrouiller();
    // Both values come from one hold of the lock, so no change can slip in between them.
    return {e->reglages, e->turn_mot_de_passe_present};
}

void noter_mot_de_passe_turn(Coeur& c, bool present) {
    etat_coeur(c).verrouiller()->turn_mot_de_passe_present = present;
}

std::optional<coffre::RangEcriture> remplacer_reglages(Coeur& c, const Reglages& attendus,
                                                       const Reglages& nouveaux,
                                                       std::optional<bool> turn_present) {
    auto e = etat_coeur(c).verrouiller();
    // Noted before the comparison, so it is kept even when the replacement is refused.
    if (turn_present) e->turn_mot_de_passe_present = *turn_present;
    // Compare and replace under one lock: a caller that worked from an outdated copy gets nothing
    // back and overwrites nobody's change.
    if (e->reglages != attendus) return std::nullopt;
    e->reglages = nouveaux;
    // Taken while the lock still covers the change, so that no other replacement can come between
    // the new settings and their rank.
    auto rang = rang_reglages(c);
    // The calls' table has its own copies of these two settings; they must change with the record
    // or calls would follow the old values.
    e->appels.indicatif = nouveaux.indicatif;
    e->appels.double_appel = nouveaux.double_appel;
    return rang;
}

std::shared_ptr<moteur::MoteurSip> moteur_courant(Coeur& c) {
    return etat_coeur(c).verrouiller()->moteur;
}

bool installer_moteur(Coeur& c, std::shared_ptr<moteur::MoteurSip> moteur,
                      const std::function<bool()>& tient) {
    auto e = etat_coeur(c).verrouiller();
    // Asked under the same lock as the change below, so the answer cannot go stale before the
    // engine is installed. When it is false the record is left untouched.
    if (!tient()) return false;
    e->moteur = std::move(moteur);
    return true;
}

std::shared_ptr<moteur::MoteurSip> prendre_moteur(Coeur& c, const std::function<void()>& avant) {
    auto e = etat_coeur(c).verrouiller();
    // An empty callable is allowed and skipped. Run before the exchange, its effect and the
    // removal are seen as one step by whoever takes the lock.
    if (avant) avant();
    // Leaves null in the record, so a second caller gets no engine and only one caller receives
    // the record's reference.
    return std::exchange(e->moteur, nullptr);
}

std::optional<std::shared_ptr<moteur::MoteurSip>> prendre_moteur_si(Coeur& c,
                                                                    const std::function<bool()>& tient) {
    auto e = etat_coeur(c).verrouiller();
    // Two different results: an empty optional means `tient` refused and the engine stays in
    // place, while an optional holding a null pointer means it agreed but no engine was there.
    if (!tient()) return std::nullopt;
    return std::exchange(e->moteur, nullptr);
}

void noter_compte_sip(Coeur& c, std::optional<std::string> domaine) {
    etat_coeur(c).verrouiller()->appels.compte_sip = std::move(domaine);
}

void noter_compte_standard(Coeur& c, std::optional<std::string> aor) {
    etat_coeur(c).verrouiller()->appels.compte_standard = std::move(aor);
}

audio::ListesPeripheriques copie_peripheriques(Coeur& c) {
    // Both lists are copied under one lock, so they come from the same `noter_peripheriques`.
    auto e = etat_coeur(c).verrouiller();
    audio::ListesPeripheriques listes;
    listes.micros = e->micros;
    listes.hautParleurs = e->haut_parleurs;
    return listes;
}

void noter_peripheriques(Coeur& c, audio::ListesPeripheriques listes) {
    auto e = etat_coeur(c).verrouiller();
    e->micros = std::move(listes.micros);
    e->haut_parleurs = std::move(listes.hautParleurs);
}

bool noter_fenetre_au_premier_plan(Coeur& c, bool active) {
    // The old value is read and the new one written in a single hold of the lock, so two callers
    // cannot both see the same transition.
    return std::exchange(etat_coeur(c).verrouiller()->fenetre_au_premier_plan, active);
}

bool fenetre_au_premier_plan(Coeur& c) {
    return etat_coeur(c).verrouiller()->fenetre_au_premier_plan;
}

void ajouter_ligne_historique(Coeur& c, LigneHistorique ligne) {
    coffre::EcrivainDiffere::Depart sauvegarde;  // let go after the lock below
    {
        auto e = etat_coeur(c).verrouiller();
        // The newest line goes to the head, and the bound is applied afterwards so that it counts
        // this line too.
        e->historique.insert(e->historique.begin(), std::move(ligne));
        limiter_historique(e->historique);
        ++e->revision_historique;
        // Ranked under the lock, as every history save, so that a concurrent change is never overwritten by
        // an older copy.
        sauvegarde = ecrire_historique_differe(c, *e);
    }
    // The inner block has closed, so the lock is free both for the publication and for the
    // departure that follows.
    publier_etat(c);
    sauvegarde.lancer();
}

bool marquer_enregistrement_historique(Coeur& c, std::string_view id, EtatEnregistrement etat) {
    coffre::EcrivainDiffere::Depart sauvegarde;  // let go after the lock below
    // Declared after `sauvegarde` on purpose: locals are destroyed in reverse order, so the lock
    // is released before the departure is destroyed. Swapping the two declarations would reverse
    // that.
    auto e = etat_coeur(c).verrouiller();
    auto ligne = std::find_if(e->historique.begin(), e->historique.end(),
                              [&](const LigneHistorique& l) { return l.id == id; });
    if (ligne == e->historique.end()) return false;
    ligne->enregistrement = etat;
    ++e->revision_historique;
    sauvegarde = ecrire_historique_differe(c, *e);
    return true;
}

void lire_enregistrements_historique(Coeur& c,
                                     std::map<std::string, std::optional<EtatEnregistrement>>& lignes) {
    // Nothing to fill, so the lock is not taken.
    if (lignes.empty()) return;
    auto e = etat_coeur(c).verrouiller();
    // An entry that already has a value is left alone, and one whose call has no history line
    // stays empty.
    for (const auto& l : e->historique)
        if (auto it = lignes.find(l.id); it != lignes.end() && !it->second) it->second = l.enregistrement;
}

void relever_revision_historique(Coeur& c) {
    ++etat_coeur(c).verrouiller()->revision_historique;
    publier_etat(c);
}

std::optional<std::string> numero_appel_ou_ligne(Coeur& c, std::string_view id) {
    auto e = etat_coeur(c).verrouiller();
    // A call still in the table but without a number does not end the search; its history line is
    // tried next.
    if (auto* a = e->appels.par_id(id); a && a->vue.numero) return a->vue.numero;
    for (const auto& l : e->historique)
        if (l.id == id) return l.numero;
    return std::nullopt;
}

MarqueNote marquer_note_historique(Coeur& c, const std::string& id, coffre::EcrivainDiffere::Fin fin) {
    MarqueNote r;
    {
        auto e = etat_coeur(c).verrouiller();
        bool marquee = false;
        // Only the first line with this id is marked. Its former mark is read before being
        // overwritten, since the caller is told about it.
        for (auto& l : e->historique)
            if (l.id == id) {
                r.deja_marquee = l.note;
                l.note = true;
                marquee = true;
                break;
            }
        if (marquee) {
            ++e->revision_historique;
            // Ranked even when the line was already marked, so that `fin` goes with a save
            // whenever a line exists.
            r.sauvegarde = ecrire_historique_differe(c, *e, std::move(fin));
        } else {
            // No line has this id yet: the id is remembered instead, no save is ranked, and
            // `r.sauvegarde` stays empty.
            e->notes_ecrites.insert(id);
        }
    }
    publier_etat(c);
    return r;
}

void retirer_note_historique(Coeur& c, std::string_view id) {
    {
        auto e = etat_coeur(c).verrouiller();
        for (auto& l : e->historique)
            if (l.id == id) {
                l.note = false;
                // The revision rises without a save, so the removal lives in memory until some
                // later save of the history writes it.
                ++e->revision_historique;
                break;
            }
    }
    publier_etat(c);
}

}  // namespace tarvenn::coeur
