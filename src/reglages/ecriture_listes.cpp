#include "reglages/ecriture_listes.h"

#include <nlohmann/json.hpp>

#include <optional>

#include "commun/json_ecriture.h"
#include "commun/texte.h"

namespace tarvenn {

using commun::Json;

namespace {

std::string compact(const Json& valeur) {
    return valeur.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

Json json_ligne_historique(const LigneHistorique& l) {
    Json o = Json::object();
    if (l.fiche) o["fiche"] = *l.fiche;
    o["id"] = l.id;
    o["sens"] = mot(l.sens);
    o["numero"] = commun::texte_ou_nul(l.numero);
    o["nom"] = commun::texte_ou_nul(l.nom);
    o["debut"] = l.debut;
    o["dureeSecondes"] = l.duree_secondes;
    o["issue"] = mot(l.issue);
    o["manque"] = l.manque;
    o["vu"] = l.vu;
    o["enregistrement"] = mot(l.enregistrement);
    o["note"] = l.note;
    if (l.agence_appelee) o["agenceAppelee"] = *l.agence_appelee;
    if (l.organisation) o["organisation"] = *l.organisation;
    if (l.video) o["video"] = true;
    if (l.appel_service) o["appelService"] = *l.appel_service;
    return o;
}

Json json_televersement(const Televersement& t) {
    Json o = Json::object();
    o["idAppel"] = t.id_appel;
    o["fichier"] = t.fichier;
    o["nomFichier"] = t.nom_fichier;
    o["taille"] = t.taille;
    o["empreinte"] = t.empreinte;
    o["idServeur"] = commun::texte_ou_nul(t.id_serveur);
    o["tentatives"] = t.tentatives;
    o["prochainEssai"] = t.prochain_essai;
    o["accepte"] = t.accepte;
    o["creeLe"] = t.cree_le;
    return o;
}

Json json_element_file(const ElementFile& e) {
    Json o = Json::object();
    o["idEvenement"] = e.id_evenement;
    o["idAppel"] = e.id_appel;
    o["typeEvenement"] = e.type_evenement;
    o["corps"] = e.corps;
    o["tentatives"] = e.tentatives;
    o["prochainEssai"] = e.prochain_essai;
    return o;
}

namespace {

// The members and their order are those of json_ligne_historique.
template <class Lignes>
void formuler_lignes(const Lignes& lignes, std::string& sortie) {
    sortie.clear();
    commun::EcrivainJson j(sortie);
    j.tableau();
    for (const auto& l : lignes) {
        j.objet();
        if (l.fiche) j.cle("fiche").texte(*l.fiche);
        j.cle("id").texte(l.id);
        j.cle("sens").texte(mot(l.sens));
        j.cle("numero").texte_ou_nul(l.numero);
        j.cle("nom").texte_ou_nul(l.nom);
        j.cle("debut").texte(l.debut);
        j.cle("dureeSecondes").entier(l.duree_secondes);
        j.cle("issue").texte(mot(l.issue));
        j.cle("manque").booleen(l.manque);
        j.cle("vu").booleen(l.vu);
        j.cle("enregistrement").texte(mot(l.enregistrement));
        j.cle("note").booleen(l.note);
        if (l.agence_appelee) j.cle("agenceAppelee").texte(*l.agence_appelee);
        if (l.organisation) j.cle("organisation").texte(*l.organisation);
        if (l.video) j.cle("video").booleen(true);
        if (l.appel_service) j.cle("appelService").texte(*l.appel_service);
        j.fin_objet();
    }
    j.fin_tableau();
}

template <class Lignes>
std::string formuler_lignes(const Lignes& lignes) {
    std::string sortie;
    formuler_lignes(lignes, sortie);
    return sortie;
}

}  // namespace

std::string json_historique(const std::vector<LigneHistorique>& lignes) {
    return formuler_lignes(lignes);
}
std::string json_historique(const std::deque<LigneHistorique>& lignes) {
    return formuler_lignes(lignes);
}

void json_historique(const std::vector<LigneHistorique>& lignes, std::string& sortie) {
    formuler_lignes(lignes, sortie);
}
void json_historique(const std::deque<LigneHistorique>& lignes, std::string& sortie) {
    formuler_lignes(lignes, sortie);
}

std::string json_cache_noms(const std::map<std::string, EntreeNom>& entrees) {
    Json objet = Json::object();
    for (const auto& [numero, e] : entrees) {
        Json entree = Json::object();
        entree["nom"] = e.nom;
        entree["vu"] = e.vu;
        if (e.fiche) entree["fiche"] = *e.fiche;
        objet[numero] = std::move(entree);
    }
    Json racine = Json::object();
    racine["entrees"] = std::move(objet);
    return compact(racine);
}

std::string json_file_evenements(const std::vector<ElementFile>& elements) {
    Json tableau = Json::array();
    for (const auto& e : elements)
        tableau.push_back(json_element_file(e));
    Json racine = Json::object();
    racine["elements"] = std::move(tableau);
    return compact(racine);
}

std::string json_televersements(const std::vector<Televersement>& televersements) {
    Json tableau = Json::array();
    for (const auto& t : televersements)
        tableau.push_back(json_televersement(t));
    return compact(tableau);
}

}  // namespace tarvenn
