// The JSON texts of the sealed lists, written from the tables they are read with (lecture_listes.h): members
// in table order, the optional ones left out as their rows say; sealing and the atomic write are the
// callers'.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "commun/json_lecture.h"
#include "reglages/listes_persistees.h"

namespace tarvenn {

// One line as a JSON value (the snapshot's history).
commun::Json json_ligne_historique(const LigneHistorique& ligne);

// [ …lines… ]
std::string json_historique(const std::vector<LigneHistorique>& lignes);
std::string json_historique(const std::deque<LigneHistorique>& lignes);
// The same text written into `sortie` (replaced), whose storage serves again: the history is saved whole at
// each call's end.
void json_historique(const std::vector<LigneHistorique>& lignes, std::string& sortie);
void json_historique(const std::deque<LigneHistorique>& lignes, std::string& sortie);
// {"entrees": { number: {nom, vu, fiche?} }}
std::string json_cache_noms(const std::map<std::string, EntreeNom>& entrees);
// {"elements": [ … ]}
std::string json_file_evenements(const std::vector<ElementFile>& elements);
// [ …uploads… ]
std::string json_televersements(const std::vector<Televersement>& televersements);

}  // namespace tarvenn
