/*
 * Builds the interface's view of the message thread and the firm's presence, and takes back what
 * the window reports: the thread on screen, notifications dealt with, and coming to or leaving the
 * foreground. The view is made from copies, so the thread's lock is not held while JSON is
 * written. Absent values are written as null rather than left out, which keeps the set of keys
 * stable for the reader. Changes of foreground wake the readers, which fetch on their own.
 */
#include "messagerie/vue_messagerie.h"

#include "commun/json_ecriture.h"
#include "messagerie/acces_messagerie.h"
#include "messagerie/ecriture_message.h"
#include "messagerie/module_messagerie.h"
#include "postes/fiche_poste.h"
#include "postes/module_postes.h"

namespace tarvenn::messagerie {

using J = nlohmann::ordered_json;

namespace {

// Adds its keys to an object the caller has already begun. The JSON type keeps insertion order, so
// the place of the call decides where these keys appear; stations and members share it and so
// expose a status under the same names.
void ecrire_statut_messagerie(J& o, const postes::StatutPresence& s) {
    o["statut"] = commun::texte_ou_nul(s.statut);
    o["ton"] = commun::texte_ou_nul(s.ton);
    o["note"] = commun::texte_ou_nul(s.note);
    o["jusqua"] = commun::texte_ou_nul(s.jusqua);
    o["silencieux"] = s.silencieux;
    o["auto"] = s.automatique;
    o["avertissement"] = commun::texte_ou_nul(s.avertissement);
}

J ecrire_poste_messagerie(const postes::PresencePoste& p) {
    J o = J::object();
    o["id"] = p.id;
    o["libelle"] = p.libelle;
    o["agences"] = p.agences;
    o["secretariat"] = p.secretariat;
    o["etat"] = p.etat;
    o["libelleEtat"] = p.libelle_etat;
    o["manuel"] = commun::texte_ou_nul(p.manuel);
    ecrire_statut_messagerie(o, p.statut);
    // Goes through the same writer as the rest of the messaging code rather than being spelled out
    // here, so an occupant keeps one interface form.
    o["occupant"] = json_occupant(p.occupant);
    o["libelleOccupant"] = commun::texte_ou_nul(p.libelle_occupant);
    o["membre"] = commun::texte_ou_nul(p.membre);
    o["nomMembre"] = commun::texte_ou_nul(p.nom_membre);
    return o;
}

J ecrire_statuts_messagerie(const std::vector<postes::StatutChoix>& statuts) {
    // Started as an explicit array because a default JSON value is null: an empty list must come
    // out as [], not null.
    J a = J::array();
    for (const auto& s : statuts)
        a.push_back(
            J{{"code", s.code}, {"libelle", s.libelle}, {"ton", s.ton}, {"silencieux", s.silencieux}});
    return a;
}

J ecrire_places_messagerie(const std::vector<postes::PlaceParcage>& places) {
    J a = J::array();
    for (const auto& p : places) {
        J o = J::object();
        o["etablissement"] = p.etablissement;
        o["place"] = p.place;
        o["libelle"] = p.libelle;
        o["depuis"] = commun::texte_ou_nul(p.depuis);
        o["parPoste"] = commun::texte_ou_nul(p.par_poste);
        o["appelant"] = commun::texte_ou_nul(p.appelant);
        o["rappel"] = p.rappel;
        a.push_back(std::move(o));
    }
    return a;
}

J ecrire_qor_messagerie(const std::optional<postes::QorPresence>& q) {
    // Null says that nothing is known about calls in progress, which the reader can tell from an
    // object whose count is 0.
    if (!q) return nullptr;
    return J{{"appelsEnCours", q->appels_en_cours}};
}

}  // namespace

J json_presence_messagerie(const postes::Presence& p) {
    J o = J::object();
    o["organisation"] = commun::texte_ou_nul(p.organisation);
    o["organisations"] = p.organisations;
    // The station's own entry has the same shape as those in `postes`, or is null when the reading
    // does not identify it.
    o["moi"] = p.moi ? ecrire_poste_messagerie(*p.moi) : J(nullptr);
    J agences = J::array();
    for (const auto& a : p.agences)
        agences.push_back(J{{"id", a.id}, {"nom", a.nom}});
    o["agences"] = std::move(agences);
    J postes = J::array();
    for (const auto& x : p.postes)
        postes.push_back(ecrire_poste_messagerie(x));
    o["postes"] = std::move(postes);
    // A map from key to label, written as an object; with no labels it stays {} and does not turn
    // into null.
    J libelles = J::object();
    for (const auto& [cle, valeur] : p.libelles)
        libelles[cle] = valeur;
    o["libelles"] = std::move(libelles);
    J membres = J::array();
    for (const auto& m : p.membres) {
        J x = J::object();
        x["id"] = m.id;
        x["libelle"] = m.libelle;
        x["agences"] = m.agences;
        x["poste"] = commun::texte_ou_nul(m.poste);
        x["libelleEtat"] = commun::texte_ou_nul(m.libelle_etat);
        ecrire_statut_messagerie(x, m.statut);
        membres.push_back(std::move(x));
    }
    o["membres"] = std::move(membres);
    J secretariats = J::array();
    for (const auto& s : p.secretariats)
        secretariats.push_back(J{{"etablissement", s.etablissement},
                                 {"libelle", s.libelle},
                                 {"postes", s.postes},
                                 {"membres", s.membres},
                                 {"regle", s.regle}});
    o["secretariats"] = std::move(secretariats);
    o["statuts"] = ecrire_statuts_messagerie(p.statuts);
    o["places"] = ecrire_places_messagerie(p.places);
    o["qor"] = ecrire_qor_messagerie(p.qor);
    return o;
}

// Returns the full state on each call, not a difference from an earlier one. Before any presence
// has been read, `presence` is null while the thread's part is still filled in.
J messagerie(coeur::Coeur& c) {
    std::vector<MessagePoste> messages;
    std::optional<postes::Presence> presence;
    bool disponible = false;
    std::optional<std::string> erreur;
    uint64_t revision = 0;
    uint32_t non_lus = 0;
    // Copied separately from the thread, so the two halves of the view may come from slightly
    // different moments.
    presence = postes::copie_presence_poste(c);
    {
        // Messages, unread count, error and revision are taken under one lock and therefore agree
        // with each other. The lock ends with this block, before the costlier conversion to JSON.
        auto fil = messagerie::etat_messagerie(c).verrouiller();
        const auto& m = **fil;
        messages = m.messages;
        disponible = m.disponible;
        erreur = m.erreur;
        revision = m.revision;
        non_lus = m.non_lus();
    }
    J o = J::object();
    o["disponible"] = disponible;
    J liste = J::array();
    for (const auto& m : messages)
        liste.push_back(json_message_poste(m));
    o["messages"] = std::move(liste);
    o["presence"] = presence ? json_presence_messagerie(*presence) : J(nullptr);
    o["nonLus"] = non_lus;
    o["erreur"] = commun::texte_ou_nul(erreur);
    o["revision"] = revision;
    return o;
}

// An empty name is stored as none, so later readers have a single form of "no thread shown". This
// sets the value under the lock without publishing a snapshot.
void fil_affiche(coeur::Coeur& c, const std::optional<std::string>& fil) {
    (*messagerie::etat_messagerie(c).verrouiller())->fil_affiche = fil && !fil->empty() ? fil : std::nullopt;
}

void oublier_fil_notifie(coeur::Coeur& c) {
    // Both fields are part of the published snapshot, so they are cleared in one change: no
    // snapshot can show the notified thread gone while the thread to open remains.
    coeur::modifier_et_publier(c, messagerie::etat_messagerie(c), [](auto& fil) {
        fil->fil_notifie.reset();
        fil->fil_a_ouvrir.reset();
    });
    // Comes after the state change has been published; a core without a host has no notifications
    // to clear, hence the test.
    if (c.hote) c.hote->effacer_notifications_messages();
}

// Wakes the station's reader and the organisations' one, and returns without waiting for either;
// new messages show up later through the thread.
void relire_messages(coeur::Coeur& c) {
    c.reveil_messages.reveiller();
    c.reveil_organisations.reveiller();
}

void messagerie_premier_plan(const ClientStandardPartage& s, bool visible) {
    auto& c = *s->coeur;
    bool avant = false;
    {
        auto fil = messagerie::etat_messagerie(c).verrouiller();
        // The old value is read and the new one written under the same lock, so two concurrent
        // calls cannot both see the same transition.
        avant = (*fil)->premier_plan;
        (*fil)->premier_plan = visible;
    }
    // A repeated report of the same state stops here. Going from hidden to visible wakes the
    // readers and may reread the directory; going from visible to hidden wakes the readers alone.
    if (avant == visible) return;
    relire_messages(c);
    if (visible) postes::relire_annuaire_si_permis(s, "retour au premier plan");
}

}  // namespace tarvenn::messagerie
