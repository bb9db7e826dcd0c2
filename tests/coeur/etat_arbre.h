// The snapshot built as a JSON tree, member by member: the reference the written snapshot text is checked
// against.
#pragma once

#include <nlohmann/json.hpp>

#include "coeur/instantane.h"
#include "commun/json_ecriture.h"
#include "reglages/ecriture_reglages.h"

namespace tarvenn::coeur::arbre {

using J = nlohmann::ordered_json;

using commun::texte_ou_nul;
using commun::valeur_ou_nul;

// Turns an Instantane into an ordered JSON tree, one explicit assignment per member, so that a
// test has an expected value built apart from the text writer. etat_en_arbre is the entry point:
// it fills the root object and hands each call to json_appel, the device lists to
// json_peripheriques and the workstation part to json_poste. ordered_json keeps members in
// insertion order, so the order of the statements is part of the result. Absent values become null
// members rather than missing ones, and empty lists stay arrays because they start from
// J::array().
inline J textes(const std::vector<std::string>& v) {
    J a = J::array();
    for (const auto& t : v)
        a.push_back(t);
    return a;
}

// Every key is set on every path, whatever the state of the call, so two calls differ by their
// values and never by their set of members. A new field of VueAppel has to be added here by hand,
// at the place it should have in the output.
inline J json_appel(const VueAppel& a) {
    J o = J::object();
    o["id"] = a.id;
    o["sens"] = std::string(mot(a.sens));
    o["phase"] = std::string(mot(a.phase));
    o["numero"] = texte_ou_nul(a.numero);
    o["nom"] = texte_ou_nul(a.nom);
    o["debut"] = a.debut;
    o["decrocheLe"] = texte_ou_nul(a.decroche_le);
    o["decrocherDemande"] = a.decrocher_demande;
    o["muet"] = a.muet;
    o["enregistre"] = a.enregistre;
    o["enregistrementProposable"] = a.enregistrement_proposable;
    o["qualite"] = std::string(mot(a.qualite));
    // The three measures go together: either one object with perte, gigue and rtt, or a single
    // null. No branch gives an object with only some of them, and no zeros stand in for a call
    // without measures.
    if (a.mesures)
        o["mesures"] = J{{"perte", a.mesures->perte}, {"gigue", a.mesures->gigue}, {"rtt", a.mesures->rtt}};
    else
        o["mesures"] = nullptr;
    o["lieA"] = texte_ou_nul(a.lie_a);
    o["conference"] = a.conference;
    // Both branches of the conditional must have the same type, hence J() for the null value. The
    // optional enums below follow the same pattern, with the word wrapped in J(std::string(...))
    // so that it matches the J() of the other branch.
    o["client"] = a.client ? a.client->carte : J();
    o["identification"] = a.identification ? J(std::string(mot(*a.identification))) : J();
    o["viaStandard"] = a.via_standard;
    o["transfertVers"] = texte_ou_nul(a.transfert_vers);
    o["agenceAppelee"] = texte_ou_nul(a.agence_appelee);
    o["transferePar"] = texte_ou_nul(a.transfere_par);
    o["sourceNom"] = a.source_nom ? J(std::string(mot(*a.source_nom))) : J();
    o["organisation"] = texte_ou_nul(a.organisation);
    o["appelService"] = texte_ou_nul(a.appel_service);
    o["logicielNom"] = texte_ou_nul(a.logiciel_nom);
    // The braces form an object because each inner list is a pair that starts with a string.
    // Without a note the member is null, not an object with two empty texts.
    o["noteTransfert"] =
        a.note_transfert ? J{{"texte", a.note_transfert->texte}, {"de", a.note_transfert->de}} : J();
    o["attenteDistante"] = a.attente_distante;
    o["chiffre"] = a.chiffre;
    o["basculeEnCours"] = a.bascule_en_cours;
    return o;
}

// Keeps the devices in the order of the list it is given and gives [] when there is none. It
// serves both the microphones and the loudspeakers, which therefore share one shape.
inline J json_peripheriques(const std::vector<audio::PeripheriqueAudio>& liste) {
    J a = J::array();
    for (const auto& p : liste)
        a.push_back(J{{"id", p.id}, {"nom", p.nom}, {"parDefaut", p.parDefaut}});
    return a;
}

// Builds nested lists in local variables first, then moves them into their parent, which avoids
// copying whole subtrees. The optional blocks sortie and occupant are each written as null when
// absent, so their keys keep their position.
inline J json_poste(const VuePoste& p) {
    J o = J::object();
    o["versionAnnuaire"] = texte_ou_nul(p.version_annuaire);
    if (p.sortie) {
        // Declared as an array up front: a default J is null, and an outgoing block without lines
        // would then give null where [] is expected.
        J lignes = J::array();
        for (const auto& l : p.sortie->lignes)
            lignes.push_back(J{{"etablissement", l.etablissement},
                               {"agence", l.agence},
                               {"cabinet", l.cabinet},
                               {"numeroPresente", texte_ou_nul(l.numero_presente)},
                               {"disponible", l.disponible},
                               {"urgencePresente", texte_ou_nul(l.urgence_presente)},
                               {"adresseUrgence", texte_ou_nul(l.adresse_urgence)},
                               {"cabinetPresente", l.cabinet_presente}});
        o["sortie"] = J{{"parDefaut", texte_ou_nul(p.sortie->par_defaut)},
                        {"lignes", std::move(lignes)},
                        {"actifs", valeur_ou_nul(p.sortie->actifs)},
                        {"simultanesMax", valeur_ou_nul(p.sortie->simultanes_max)}};
    } else {
        o["sortie"] = nullptr;
    }
    o["ligneSortante"] = texte_ou_nul(p.ligne_sortante);
    o["avertissements"] = textes(p.avertissements);
    J contacts = J::array();
    for (const auto& c : p.contacts) {
        // A fresh array for each contact, since it is moved from at the end of the turn. A contact
        // without numbers still gets an empty array.
        J numeros = J::array();
        for (const auto& n : c.numeros)
            numeros.push_back(J{{"libelle", n.libelle}, {"numero", n.numero}});
        contacts.push_back(J{{"nom", c.nom},
                             {"fonction", texte_ou_nul(c.fonction)},
                             {"numeros", std::move(numeros)},
                             {"agences", textes(c.agences)},
                             {"cabinet", c.cabinet},
                             {"cible", texte_ou_nul(c.cible)}});
    }
    o["contacts"] = std::move(contacts);
    o["relaisMedia"] = texte_ou_nul(p.relais_media);
    o["filNotifie"] = texte_ou_nul(p.fil_notifie);
    o["filAOuvrir"] = texte_ou_nul(p.fil_a_ouvrir);
    // Starts as an object so that no entry gives {} and not null. Members follow the iteration
    // order of p.cabinets; were an org to come twice, the later name would replace the earlier one
    // at its first position.
    J cabinets = J::object();
    for (const auto& [org, nom] : p.cabinets)
        cabinets[org] = nom;
    o["cabinets"] = std::move(cabinets);
    o["messagerie"] = J{{"disponible", p.messagerie.disponible},
                        {"nonLus", p.messagerie.non_lus},
                        {"revision", p.messagerie.revision},
                        {"erreur", texte_ou_nul(p.messagerie.erreur)}};
    if (p.occupant) {
        const auto& oc = *p.occupant;
        // Two levels of absence are kept apart: no occupant makes the whole member null, while an
        // occupant without a person keeps the object and has null only under personne. A person
        // without a name still has an id.
        o["occupant"] =
            J{{"partage", oc.partage},
              {"poste", texte_ou_nul(oc.poste)},
              {"personne",
               oc.personne ? J{{"id", oc.personne->id}, {"nom", texte_ou_nul(oc.personne->nom)}} : J()},
              {"fin", texte_ou_nul(oc.fin)}};
    } else {
        o["occupant"] = nullptr;
    }
    return o;
}

// Reads the snapshot without changing it and returns a tree that owns its content, so the result
// can outlive s.
inline nlohmann::ordered_json etat_en_arbre(const Instantane& s) {
    J o = J::object();
    o["version"] = s.version;
    o["inscription"] = J{{"etat", std::string(mot(s.inscription.etat))},
                         {"detail", texte_ou_nul(s.inscription.detail)},
                         {"identite", texte_ou_nul(s.inscription.identite)}};
    o["compteSip"] = J{{"configure", s.compte_sip.configure},
                       {"identite", texte_ou_nul(s.compte_sip.identite)},
                       {"serveur", texte_ou_nul(s.compte_sip.serveur)}};
    // Left at null unless the switchboard has a record, so fiche is present in both cases. It is
    // built before the standard object because it is moved into it.
    J fiche;
    if (s.standard.fiche) {
        const auto& f = *s.standard.fiche;
        fiche = J{{"cabinet", f.cabinet},
                  {"libelle", f.libelle},
                  {"nomTransfert", f.nom_transfert},
                  {"agences", textes(f.agences)},
                  {"cabinets", textes(f.cabinets)},
                  {"transfertsSeulement", valeur_ou_nul(f.transferts_seulement)},
                  {"mobile", f.mobile}};
    }
    o["standard"] = J{{"configure", s.standard.configure},
                      {"identite", texte_ou_nul(s.standard.identite)},
                      {"etat", std::string(mot(s.standard.etat))},
                      {"detail", texte_ou_nul(s.standard.detail)},
                      {"fiche", std::move(fiche)},
                      {"chiffre", s.standard.chiffre}};
    J destinataires = J::array();
    for (const auto& d : s.annuaire.destinataires)
        destinataires.push_back(json_destinataire(d));
    J membres = J::array();
    for (const auto& m : s.annuaire.membres)
        membres.push_back(J{{"id", m.id},
                            {"nom", m.nom},
                            {"cabinet", m.cabinet},
                            {"organisation", texte_ou_nul(m.organisation)},
                            {"numero", texte_ou_nul(m.numero)},
                            {"joignable", m.joignable}});
    // The two lists built just above are moved in here and must not be read afterwards.
    // enregistrementCabinet is the word of the enum when there is one, otherwise null.
    o["annuaire"] =
        J{{"destinataires", std::move(destinataires)},
          {"dorsaline", s.annuaire.dorsaline},
          {"standard", s.annuaire.standard},
          {"qor", texte_ou_nul(s.annuaire.qor)},
          {"qorOrganisations", textes(s.annuaire.qor_organisations)},
          {"enregistrementCabinet",
           s.annuaire.enregistrement_cabinet ? J(std::string(mot(*s.annuaire.enregistrement_cabinet))) : J()},
          {"membres", std::move(membres)}};
    const auto& d = s.dorsaline;
    o["dorsaline"] = J{{"appaire", d.statut.appaire},
                       {"cabinet", texte_ou_nul(d.statut.cabinet)},
                       {"poste", texte_ou_nul(d.statut.poste)},
                       {"collaborateur", texte_ou_nul(d.statut.collaborateur)},
                       {"domaine", texte_ou_nul(d.statut.domaine)},
                       {"actif", d.statut.actif},
                       {"enregistrementAccepte", d.statut.enregistrement_accepte},
                       {"enLigne", d.statut.en_ligne},
                       {"fileEnAttente", d.file_en_attente},
                       {"televersementsEnAttente", d.televersements_en_attente},
                       {"cleIdentification", d.cle_identification}};
    J appels = J::array();
    for (const auto& a : s.appels)
        appels.push_back(json_appel(a));
    o["appels"] = std::move(appels);
    o["ne_pas_deranger"] = s.ne_pas_deranger;
    // The settings are not spelled out member by member here: json_reglages_valeur supplies the
    // whole subtree, as json_destinataire does for each recipient above.
    o["reglages"] = json_reglages_valeur(s.reglages);
    o["reglagesNonLus"] = s.reglages_non_lus;
    o["manquesNonVus"] = s.manques_non_vus;
    // Not the same shape as the messagerie member inside poste: this one has nouveaux, which may
    // be null, while the other has nonLus, revision and erreur.
    o["messagerie"] =
        J{{"disponible", s.messagerie.disponible}, {"nouveaux", valeur_ou_nul(s.messagerie.nouveaux)}};
    o["peripheriques"] = J{{"micros", json_peripheriques(s.peripheriques.micros)},
                           {"hautParleurs", json_peripheriques(s.peripheriques.haut_parleurs)},
                           {"manquants", textes(s.peripheriques.manquants)}};
    o["simule"] = s.simule;
    o["revisionHistorique"] = s.revision_historique;
    o["confort"] = J{{"synchronise", s.confort.synchronise}, {"detail", texte_ou_nul(s.confort.detail)}};
    o["poste"] = json_poste(s.poste);
    return o;
}

}  // namespace tarvenn::coeur::arbre
