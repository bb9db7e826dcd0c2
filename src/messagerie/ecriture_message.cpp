/*
 * Builds the JSON object of a station message, with one helper for each nested part and
 * `json_message_poste` putting them together. The objects are ordered, so the order of the
 * assignments is the order of the members in the output. Absent optional parts become null, while
 * lists stay arrays even when empty. Nothing here changes the message: each function reads its
 * argument and returns a new value.
 */
#include "messagerie/ecriture_message.h"

#include "commun/json_ecriture.h"

namespace tarvenn::messagerie {

using J = nlohmann::ordered_json;

namespace {

// An author without an occupant keeps the `occupant` key, with null under it.
J auteur(const AuteurMessage& a) {
    J o = J::object();
    o["type"] = a.type;
    o["id"] = a.id;
    o["libelle"] = a.libelle;
    o["moi"] = a.moi;
    o["signature"] = commun::texte_ou_nul(a.signature);
    o["occupant"] = json_occupant(a.occupant);
    return o;
}

// Absence has two levels: no action at all gives null, while an action nobody has taken gives an
// object whose `prise` is null.
J action(const std::optional<ActionMessage>& a) {
    if (!a) return nullptr;
    J o = J::object();
    o["type"] = a->type;
    if (a->prise) {
        J p = J::object();
        p["poste"] = a->prise->poste;
        p["le"] = a->prise->le;
        p["par"] = commun::texte_ou_nul(a->prise->par);
        p["id"] = commun::texte_ou_nul(a->prise->id);
        p["libelle"] = commun::texte_ou_nul(a->prise->libelle);
        o["prise"] = std::move(p);
    } else {
        o["prise"] = nullptr;
    }
    o["parMoi"] = a->par_moi;
    return o;
}

J vocal(const std::optional<VocalMessage>& v) {
    if (!v) return nullptr;
    J o = J::object();
    o["dureeMs"] = v->duree_ms;
    o["mime"] = v->mime;
    // Made an array from the start: a default `J` is null and would stay null if there were no
    // values to push, where this gives [].
    J ondes = J::array();
    for (auto x : v->ondes)
        ondes.push_back(x);
    o["ondes"] = std::move(ondes);
    o["url"] = v->url;
    o["expire"] = commun::texte_ou_nul(v->expire);
    // From here on an unset member loses its key instead of being written as false or null. With
    // `messagerie` true and `urgent` false, the object has "messagerie": true and no "urgent", so
    // a reader must treat a missing key as unset.
    if (v->messagerie) o["messagerie"] = true;
    if (v->transcription) o["transcription"] = *v->transcription;
    if (v->urgent) o["urgent"] = true;
    if (v->non_transcrit) o["nonTranscrit"] = true;
    return o;
}

// A message without attachments gives [], not null, and the order of the list is kept.
J pieces(const std::vector<PieceMessage>& liste) {
    J a = J::array();
    for (const auto& p : liste) {
        J o = J::object();
        o["id"] = p.id;
        o["nom"] = p.nom;
        o["mime"] = p.mime;
        o["genre"] = p.genre;
        o["taille"] = p.taille;
        o["url"] = p.url;
        o["expire"] = commun::texte_ou_nul(p.expire);
        a.push_back(std::move(o));
    }
    return a;
}

// Null means that no message is quoted; a quoted message that is unavailable is still an object,
// with `indisponible` set.
J citation(const std::optional<CitationMessage>& c) {
    if (!c) return nullptr;
    J o = J::object();
    o["id"] = c->id;
    o["auteur"] = c->auteur;
    o["extrait"] = c->extrait;
    o["indisponible"] = c->indisponible;
    return o;
}

// `nombre` is copied, not counted from `par`, so code that changes a reaction has to keep the two
// in step.
J reactions(const std::vector<ReactionMessage>& liste) {
    J a = J::array();
    for (const auto& r : liste) {
        J par = J::array();
        for (const auto& p : r.par) {
            J x = J::object();
            x["type"] = p.type;
            x["id"] = p.id;
            par.push_back(std::move(x));
        }
        J o = J::object();
        o["emoji"] = r.emoji;
        o["nombre"] = r.nombre;
        o["moi"] = r.moi;
        o["par"] = std::move(par);
        a.push_back(std::move(o));
    }
    return a;
}

// Null differs from an object whose three rights are all false: the first says that no rights were
// given with the message.
J peut(const std::optional<PeutMessage>& p) {
    if (!p) return nullptr;
    J o = J::object();
    o["modifier"] = p->modifier;
    o["supprimer"] = p->supprimer;
    o["repondre"] = p->repondre;
    return o;
}

// `rappel` and `sms` are independent: a call with only `sms` is written with "rappel": null and a
// full `sms` object.
J appel(const std::optional<AppelTransmis>& a) {
    if (!a) return nullptr;
    J o = J::object();
    o["ref"] = a->ref;
    o["titre"] = a->titre;
    if (a->rappel) {
        J r = J::object();
        r["cible"] = a->rappel->cible;
        r["disponible"] = a->rappel->disponible;
        r["numeroAffiche"] = commun::texte_ou_nul(a->rappel->numero_affiche);
        o["rappel"] = std::move(r);
    } else {
        o["rappel"] = nullptr;
    }
    if (a->sms) {
        J s = J::object();
        s["disponible"] = a->sms->disponible;
        s["raison"] = commun::texte_ou_nul(a->sms->raison);
        o["sms"] = std::move(s);
    } else {
        o["sms"] = nullptr;
    }
    return o;
}

}  // namespace

// No occupant gives null, but an occupant without a name gives an object with its `id` and a null
// `nom`.
J json_occupant(const std::optional<OccupantRef>& o) {
    if (!o) return nullptr;
    J x = J::object();
    x["id"] = o->id;
    x["nom"] = commun::texte_ou_nul(o->nom);
    return x;
}

// A new member takes its place in the output from where it is assigned here.
J json_message_poste(const MessagePoste& m) {
    J o = J::object();
    o["id"] = m.id;
    o["fil"] = m.fil;
    o["type"] = m.type;
    o["etablissement"] = commun::texte_ou_nul(m.etablissement);
    o["auteur"] = auteur(m.auteur);
    o["texte"] = commun::texte_ou_nul(m.texte);
    o["envoyeLe"] = m.envoye_le;
    o["lu"] = commun::valeur_ou_nul(m.lu);
    o["curseur"] = m.curseur;
    o["illisible"] = m.illisible;
    o["destinataires"] = m.destinataires;
    o["lusPar"] = m.lus_par;
    o["organisation"] = commun::texte_ou_nul(m.organisation);
    o["envoi"] = commun::texte_ou_nul(m.envoi);
    o["erreur"] = commun::texte_ou_nul(m.erreur);
    // The helpers receive the optional itself, so a message without an action, voice part,
    // quotation, rights or call has null under that key instead of lacking it.
    o["action"] = action(m.action);
    o["genre"] = commun::texte_ou_nul(m.genre);
    o["vocal"] = vocal(m.vocal);
    o["pieces"] = pieces(m.pieces);
    o["reponseA"] = citation(m.reponse_a);
    o["modifie"] = m.modifie;
    o["modifieLe"] = commun::texte_ou_nul(m.modifie_le);
    o["supprime"] = m.supprime;
    o["reactions"] = reactions(m.reactions);
    o["peut"] = peut(m.peut);
    o["appel"] = appel(m.appel);
    o["destinatairesMembres"] = m.destinataires_membres;
    o["lusParMembres"] = m.lus_par_membres;
    return o;
}

}  // namespace tarvenn::messagerie
