/*
 * Serialises the persisted lists to JSON text. History lines are streamed one by one into a string
 * by one template that serves both the vector and the deque, either into a new string or into one
 * the caller passes in. The name cache and the event queue are first wrapped in their record
 * types, which give the text its outer object, while uploads are written as a bare array.
 */
#include "reglages/ecriture_listes.h"

#include <nlohmann/json.hpp>

#include "reglages/lecture_listes.h"

namespace tarvenn {

using commun::EcrivainJson;
using commun::Json;
using commun::TypeJson;

Json json_ligne_historique(const LigneHistorique& ligne) {
    return commun::valeur_json(ligne);
}

namespace {

template <class Lignes>
void formuler_lignes(const Lignes& lignes, std::string& sortie) {
    // Drops the previous text but not the string's capacity, so a caller that passes the same
    // string again avoids a fresh allocation.
    sortie.clear();
    EcrivainJson j(sortie);
    j.tableau();
    for (const auto& l : lignes)
        formuler_json(j, TypeJson<LigneHistorique>{}, l);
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
    return commun::texte_json(CacheNoms{entrees});
}

std::string json_file_evenements(const std::vector<ElementFile>& elements) {
    return commun::texte_json(File{elements});
}

std::string json_televersements(const std::vector<Televersement>& televersements) {
    return commun::texte_json(televersements);
}

}  // namespace tarvenn
