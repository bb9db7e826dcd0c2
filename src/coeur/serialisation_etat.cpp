// The JSON text of the snapshot: compact, members in their fixed order, absent values as null except where
// a member is left out. Written value by value; the writer of the publications keeps each larger member's
// text and writes it again only when the member changed.
#include <nlohmann/json.hpp>

#include "coeur/instantane.h"
#include "commun/json_ecriture.h"
#include "reglages/ecriture_reglages.h"

namespace tarvenn::coeur {
namespace {

using commun::EcrivainJson;

// Turns a snapshot of the state into one JSON text. `EcritureEtat::ecrire` walks the members in
// order: light ones are written afresh, while the larger ones go through `texte_membre`, which
// reuses the stored text as long as the value compares equal. `ecrire_si_change` then compares the
// whole text with the last one it handed out, and `revision` tells how often a stored member was
// rewritten. The helpers append to a shared writer, so a key must be followed by exactly one
// value, and each opened object or array must be closed by the helper that opened it.
void textes(EcrivainJson& e, const std::vector<std::string>& v) {
    e.tableau();
    for (const auto& t : v)
        e.texte(t);
    e.fin_tableau();
}

// An absent value becomes null rather than a missing member, so a reader finds the key either way.
// `mot` is chosen by the type T, so an enumeration written through here needs its own overload.
template <class T>
void mot_ou_nul(EcrivainJson& e, const std::optional<T>& valeur) {
    if (valeur)
        e.texte(mot(*valeur));
    else
        e.nul();
}

// Keeps "unknown" apart from zero: an absent count gives null, a count of 0 gives 0.
template <class T>
void nombre_ou_nul(EcrivainJson& e, const std::optional<T>& valeur) {
    if (valeur)
        e.entier(*valeur);
    else
        e.nul();
}

// Carries three states: true, false and null for not known. Writing false for an absent value
// would turn "not known" into a refusal for the reader.
void booleen_ou_nul(EcrivainJson& e, const std::optional<bool>& valeur) {
    if (valeur)
        e.booleen(*valeur);
    else
        e.nul();
}

// A value written by the JSON library (a client card read from outside, a settings value), copied into the
// text.
void json_libre(EcrivainJson& e, const nlohmann::ordered_json& valeur) {
    // The indent of -1 gives compact text on one line, and the false leaves accented letters as
    // UTF-8 instead of escapes. With `replace`, bytes that are not valid UTF-8 become the
    // replacement character; the library's default would throw and lose the whole snapshot over
    // one bad card.
    e.brut(valeur.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

void ecrire_inscription(EcrivainJson& e, const VueInscription& i) {
    e.objet()
        .cle("etat")
        .texte(mot(i.etat))
        .cle("detail")
        .texte_ou_nul(i.detail)
        .cle("identite")
        .texte_ou_nul(i.identite);
    e.fin_objet();
}

void ecrire_compte_sip(EcrivainJson& e, const VueCompteSip& c) {
    e.objet().cle("configure").booleen(c.configure).cle("identite").texte_ou_nul(c.identite);
    e.cle("serveur").texte_ou_nul(c.serveur).fin_objet();
}

void ecrire_standard(EcrivainJson& e, const VueStandard& s) {
    e.objet().cle("configure").booleen(s.configure).cle("identite").texte_ou_nul(s.identite);
    e.cle("etat").texte(mot(s.etat)).cle("detail").texte_ou_nul(s.detail).cle("fiche");
    // The key "fiche" is already written, so both branches must give it a value: the object, or
    // null when the switch has sent no card. The key "chiffre" that follows belongs to the outer
    // object, hence the closing of the card first.
    if (s.fiche) {
        const auto& f = *s.fiche;
        e.objet().cle("cabinet").texte(f.cabinet).cle("libelle").texte(f.libelle);
        e.cle("nomTransfert").texte(f.nom_transfert).cle("agences");
        textes(e, f.agences);
        e.cle("cabinets");
        textes(e, f.cabinets);
        e.cle("transfertsSeulement");
        booleen_ou_nul(e, f.transferts_seulement);
        e.cle("mobile").booleen(f.mobile).fin_objet();
    } else {
        e.nul();
    }
    e.cle("chiffre").booleen(s.chiffre).fin_objet();
}

void ecrire_annuaire(EcrivainJson& e, const VueAnnuaire& a) {
    e.objet().cle("destinataires").tableau();
    // Destinations go through `json_destinataire`, which builds a JSON value, instead of being
    // written field by field here. The cost is a temporary tree per destination, met only when the
    // directory changed, since `texte_membre` keeps this member's text.
    for (const auto& d : a.destinataires)
        json_libre(e, json_destinataire(d));
    e.fin_tableau();
    e.cle("dorsaline")
        .booleen(a.dorsaline)
        .cle("standard")
        .booleen(a.standard)
        .cle("qor")
        .texte_ou_nul(a.qor);
    e.cle("qorOrganisations");
    textes(e, a.qor_organisations);
    e.cle("enregistrementCabinet");
    mot_ou_nul(e, a.enregistrement_cabinet);
    e.cle("membres").tableau();
    for (const auto& m : a.membres) {
        e.objet().cle("id").texte(m.id).cle("nom").texte(m.nom).cle("cabinet").texte(m.cabinet);
        e.cle("organisation").texte_ou_nul(m.organisation).cle("numero").texte_ou_nul(m.numero);
        e.cle("joignable").booleen(m.joignable).fin_objet();
    }
    e.fin_tableau().fin_objet();
}

void ecrire_dorsaline(EcrivainJson& e, const VueDorsaline& d) {
    // The members come from two levels: the pairing facts from the inner `statut`, the queue
    // counts and the key flag from the view itself. In the JSON they all sit side by side in one
    // object.
    const auto& s = d.statut;
    e.objet()
        .cle("appaire")
        .booleen(s.appaire)
        .cle("cabinet")
        .texte_ou_nul(s.cabinet)
        .cle("poste")
        .texte_ou_nul(s.poste);
    e.cle("collaborateur").texte_ou_nul(s.collaborateur).cle("domaine").texte_ou_nul(s.domaine);
    e.cle("actif").booleen(s.actif).cle("enregistrementAccepte").booleen(s.enregistrement_accepte);
    e.cle("enLigne").booleen(s.en_ligne).cle("fileEnAttente").entier(d.file_en_attente);
    e.cle("televersementsEnAttente").entier(d.televersements_en_attente);
    e.cle("cleIdentification").booleen(d.cle_identification).fin_objet();
}

void ecrire_appel(EcrivainJson& e, const VueAppel& a) {
    e.objet().cle("id").texte(a.id).cle("sens").texte(mot(a.sens)).cle("phase").texte(mot(a.phase));
    e.cle("numero").texte_ou_nul(a.numero).cle("nom").texte_ou_nul(a.nom).cle("debut").texte(a.debut);
    e.cle("decrocheLe")
        .texte_ou_nul(a.decroche_le)
        .cle("decrocherDemande")
        .booleen(a.decrocher_demande)
        .cle("muet")
        .booleen(a.muet)
        .cle("enregistre")
        .booleen(a.enregistre);
    e.cle("enregistrementProposable").booleen(a.enregistrement_proposable);
    e.cle("qualite").texte(mot(a.qualite)).cle("mesures");
    // The three measures appear together or not at all: before any exists, "mesures" is null,
    // which a reader can tell from a perfect line with a loss of 0.
    if (a.mesures) {
        e.objet().cle("perte").flottant(a.mesures->perte).cle("gigue").flottant(a.mesures->gigue);
        e.cle("rtt").flottant(a.mesures->rtt).fin_objet();
    } else {
        e.nul();
    }
    e.cle("lieA").texte_ou_nul(a.lie_a).cle("conference").booleen(a.conference).cle("client");
    // The card is free JSON, copied through the library with the structure it came in. Only
    // `carte` goes out; other fields of `client` would not show in the text.
    if (a.client)
        json_libre(e, a.client->carte);
    else
        e.nul();
    e.cle("identification");
    mot_ou_nul(e, a.identification);
    e.cle("viaStandard").booleen(a.via_standard).cle("transfertVers").texte_ou_nul(a.transfert_vers);
    e.cle("agenceAppelee").texte_ou_nul(a.agence_appelee).cle("transferePar").texte_ou_nul(a.transfere_par);
    e.cle("sourceNom");
    mot_ou_nul(e, a.source_nom);
    e.cle("organisation").texte_ou_nul(a.organisation).cle("appelService").texte_ou_nul(a.appel_service);
    e.cle("logicielNom").texte_ou_nul(a.logiciel_nom).cle("noteTransfert");
    // Each branch is a single chained statement, so the missing braces hold. A step added as a
    // second statement needs braces, or the object would be written wrongly.
    if (a.note_transfert)
        e.objet()
            .cle("texte")
            .texte(a.note_transfert->texte)
            .cle("de")
            .texte(a.note_transfert->de)
            .fin_objet();
    else
        e.nul();
    e.cle("attenteDistante").booleen(a.attente_distante).cle("chiffre").booleen(a.chiffre);
    e.cle("basculeEnCours").booleen(a.bascule_en_cours).fin_objet();
}

void ecrire_appels(EcrivainJson& e, const std::vector<VueAppel>& appels) {
    e.tableau();
    for (const auto& a : appels)
        ecrire_appel(e, a);
    e.fin_tableau();
}

// The settings record as the settings file writes it; rewritten only when the settings change.
void ecrire_reglages_instantane(EcrivainJson& e, const Reglages& r) {
    json_libre(e, json_reglages_valeur(r));
}

void ecrire_messagerie(EcrivainJson& e, const VueMessagerie& m) {
    e.objet().cle("disponible").booleen(m.disponible).cle("nouveaux");
    // Null says that the number of new messages is not known, so it must not be shown as an empty
    // mailbox.
    nombre_ou_nul(e, m.nouveaux);
    e.fin_objet();
}

void ecrire_liste_peripheriques(EcrivainJson& e, const std::vector<audio::PeripheriqueAudio>& liste) {
    e.tableau();
    // The whole object, from opening to closing, is one statement and so the loop's body. An empty
    // list still gives an empty array.
    for (const auto& p : liste)
        e.objet()
            .cle("id")
            .texte(p.id)
            .cle("nom")
            .texte(p.nom)
            .cle("parDefaut")
            .booleen(p.parDefaut)
            .fin_objet();
    e.fin_tableau();
}

void ecrire_peripheriques(EcrivainJson& e, const VuePeripheriques& p) {
    e.objet().cle("micros");
    ecrire_liste_peripheriques(e, p.micros);
    e.cle("hautParleurs");
    ecrire_liste_peripheriques(e, p.haut_parleurs);
    e.cle("manquants");
    textes(e, p.manquants);
    e.fin_objet();
}

void ecrire_confort(EcrivainJson& e, const VueConfort& c) {
    e.objet().cle("synchronise").booleen(c.synchronise).cle("detail").texte_ou_nul(c.detail).fin_objet();
}

void ecrire_poste(EcrivainJson& e, const VuePoste& p) {
    e.objet().cle("versionAnnuaire").texte_ou_nul(p.version_annuaire).cle("sortie");
    if (p.sortie)
        ecrire_sortie(e, *p.sortie);
    else
        e.nul();
    e.cle("ligneSortante").texte_ou_nul(p.ligne_sortante).cle("avertissements");
    textes(e, p.avertissements);
    e.cle("contacts");
    ecrire_contacts(e, p.contacts);
    e.cle("relaisMedia").texte_ou_nul(p.relais_media).cle("filNotifie").texte_ou_nul(p.fil_notifie);
    e.cle("filAOuvrir").texte_ou_nul(p.fil_a_ouvrir).cle("cabinets").objet();
    // An object keyed by organisation, not an array: the organisation is the key and the firm's
    // name the value, so {"o1": "Durand"} stands for one firm. The members come out in the map's
    // iteration order.
    for (const auto& [org, nom] : p.cabinets)
        e.cle(org).texte(nom);
    e.fin_objet();
    const auto& m = p.messagerie;
    // This mailbox belongs to the station and sits inside "poste"; the snapshot has another
    // "messagerie" at its top level with different members. The two must not be confused when
    // either changes.
    e.cle("messagerie").objet().cle("disponible").booleen(m.disponible).cle("nonLus").entier(m.non_lus);
    e.cle("revision").entier(m.revision).cle("erreur").texte_ou_nul(m.erreur).fin_objet();
    e.cle("occupant");
    // Two levels can be absent on their own: no occupant gives null for the whole member, while an
    // occupant without a known person gives an object whose "personne" is null.
    if (p.occupant) {
        const auto& oc = *p.occupant;
        e.objet().cle("partage").booleen(oc.partage).cle("poste").texte_ou_nul(oc.poste).cle("personne");
        if (oc.personne)
            e.objet().cle("id").texte(oc.personne->id).cle("nom").texte_ou_nul(oc.personne->nom).fin_objet();
        else
            e.nul();
        e.cle("fin").texte_ou_nul(oc.fin).fin_objet();
    } else {
        e.nul();
    }
    e.fin_objet();
}

// The member's text: kept while the member equals the one it was written from, else written again.
template <class T>
std::string_view texte_membre(MembreEcrit<T>& membre, const T& valeur,
                              void (*ecrire)(EcrivainJson&, const T&)) {
    // Nothing stored yet counts as changed, so the first call writes. Equality decides alone, so
    // the type's `==` must cover each field its writer puts out; a field left out of it could
    // change without the text following.
    if (!membre.valeur || !(*membre.valeur == valeur)) {
        membre.texte.clear();
        EcrivainJson e(membre.texte);
        ecrire(e, valeur);
        membre.valeur = valeur;
        // Counts rewritings, not calls: the values A, A, B give the revisions 1, 1, 2, and a
        // return to A gives 3. The returned view aims at the stored text and goes stale at the
        // next rewriting.
        ++membre.revision;
    }
    return membre.texte;
}

}  // namespace

// Outside the unnamed namespace so that other sources can write the same form; `ecrire_poste` uses
// it for "sortie". An absent limit or activity state gives null, which differs from a limit of 0
// or lines that are switched off.
void ecrire_sortie(EcrivainJson& e, const SortiePoste& s) {
    e.objet().cle("parDefaut").texte_ou_nul(s.par_defaut).cle("lignes").tableau();
    for (const auto& l : s.lignes) {
        e.objet().cle("etablissement").texte(l.etablissement).cle("agence").texte(l.agence);
        e.cle("cabinet").texte(l.cabinet).cle("numeroPresente").texte_ou_nul(l.numero_presente);
        e.cle("disponible").booleen(l.disponible).cle("urgencePresente").texte_ou_nul(l.urgence_presente);
        e.cle("adresseUrgence")
            .texte_ou_nul(l.adresse_urgence)
            .cle("cabinetPresente")
            .booleen(l.cabinet_presente);
        e.fin_objet();
    }
    e.fin_tableau().cle("actifs");
    booleen_ou_nul(e, s.actifs);
    e.cle("simultanesMax");
    nombre_ou_nul(e, s.simultanes_max);
    e.fin_objet();
}

// Two nested arrays share the writer, so "numeros" is closed before "agences" opens. A contact
// without a target on the switch keeps its place here with a null "cible", whereas the transfer
// destinations leave it out.
void ecrire_contacts(EcrivainJson& e, const std::vector<ContactAnnuaire>& contacts) {
    e.tableau();
    for (const auto& c : contacts) {
        e.objet().cle("nom").texte(c.nom).cle("fonction").texte_ou_nul(c.fonction).cle("numeros").tableau();
        for (const auto& n : c.numeros)
            e.objet().cle("libelle").texte(n.libelle).cle("numero").texte(n.numero).fin_objet();
        e.fin_tableau().cle("agences");
        textes(e, c.agences);
        e.cle("cabinet").texte(c.cabinet).cle("cible").texte_ou_nul(c.cible).fin_objet();
    }
    e.fin_tableau();
}

// These words are part of the text readers compare, so renaming an enumerator must not change its
// word. The switch has no default, which lets a compiler warn about an enumerator left out; the
// last return serves a value outside the enumeration.
std::string_view mot(EtatInscription v) {
    switch (v) {
        case EtatInscription::non_configure:
            return "non_configure";
        case EtatInscription::demarrage:
            return "demarrage";
        case EtatInscription::inscription:
            return "inscription";
        case EtatInscription::inscrit:
            return "inscrit";
        case EtatInscription::echec:
            return "echec";
        case EtatInscription::moteur_absent:
            return "moteur_absent";
    }
    return "non_configure";
}

// The returned view aims at `texte_`, which the next call clears, so it must be used or copied
// before then. Calls on one object share its buffers and stored members and need to be made one at
// a time.
std::string_view EcritureEtat::ecrire(const Instantane& s) {
    texte_.clear();
    EcrivainJson e(texte_);
    e.objet().cle("version").texte(s.version);
    e.cle("inscription");
    ecrire_inscription(e, s.inscription);
    e.cle("compteSip");
    ecrire_compte_sip(e, s.compte_sip);
    // `brut` puts the stored text in as it stands, without quoting it again, so it must already be
    // one complete JSON value. The same holds for the other members written through
    // `texte_membre`.
    e.cle("standard").brut(texte_membre(standard_, s.standard, ecrire_standard));
    e.cle("annuaire").brut(texte_membre(annuaire_, s.annuaire, ecrire_annuaire));
    e.cle("dorsaline");
    ecrire_dorsaline(e, s.dorsaline);
    e.cle("appels").brut(texte_membre(appels_, s.appels, ecrire_appels));
    // This key is spelt with underscores while its neighbours use capitals inside the word. JSON
    // keys are matched letter for letter, so the spelling has to stay.
    e.cle("ne_pas_deranger").booleen(s.ne_pas_deranger);
    e.cle("reglages").brut(texte_membre(reglages_, s.reglages, ecrire_reglages_instantane));
    e.cle("reglagesNonLus").booleen(s.reglages_non_lus);
    e.cle("manquesNonVus").entier(s.manques_non_vus);
    e.cle("messagerie");
    ecrire_messagerie(e, s.messagerie);
    e.cle("peripheriques").brut(texte_membre(peripheriques_, s.peripheriques, ecrire_peripheriques));
    e.cle("simule").booleen(s.simule);
    e.cle("revisionHistorique").entier(s.revision_historique);
    e.cle("confort");
    ecrire_confort(e, s.confort);
    e.cle("poste").brut(texte_membre(poste_, s.poste, ecrire_poste));
    e.fin_objet();
    return texte_;
}

// `change_` holds the last text handed out. For the states A, A, B the results are A, none, B, and
// a later return to A is handed out again, since the comparison reaches back one text only.
std::optional<std::string_view> EcritureEtat::ecrire_si_change(const Instantane& instantane) {
    if (ecrire(instantane) == change_) return std::nullopt;
    // The previous text goes to the buffer the next write clears.
    std::swap(texte_, change_);
    // After the swap the new text is in `change_`, so the view stays good through later unchanged
    // calls, which write to the other buffer. The next changed call makes it stale. Swapping also
    // keeps both buffers' storage, with no copy of the text.
    return change_;
}

// Lets a caller tell which of the stored members moved without comparing texts: it keeps the
// number it saw and looks for a different one. The number moves during a write, so it describes
// the last snapshot written, not one still to come.
uint64_t EcritureEtat::revision(MembreEtat membre) const {
    switch (membre) {
        case MembreEtat::standard:
            return standard_.revision;
        case MembreEtat::annuaire:
            return annuaire_.revision;
        case MembreEtat::appels:
            return appels_.revision;
        case MembreEtat::reglages:
            return reglages_.revision;
        case MembreEtat::peripheriques:
            return peripheriques_.revision;
        case MembreEtat::poste:
            return poste_.revision;
    }
    return 0;
}

// A new writer has nothing stored, so each member is written in full. The text is copied into a
// string because the view would aim into `ecriture`, which ends with the function.
std::string json_texte_etat(const Instantane& instantane) {
    EcritureEtat ecriture;
    return std::string(ecriture.ecrire(instantane));
}

// Parses the written text instead of building a second tree by hand, so both forms have the same
// members. The ordered type keeps them in the order they were written; the plain one would sort
// the keys.
nlohmann::ordered_json json_etat(const Instantane& instantane) {
    return nlohmann::ordered_json::parse(json_texte_etat(instantane));
}

}  // namespace tarvenn::coeur
