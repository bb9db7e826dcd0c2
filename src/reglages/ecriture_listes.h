// The JSON texts of the sealed lists, members in their writers' order with the optional ones left out as
// their readers expect; sealing and the atomic write are the callers'.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "commun/json_lecture.h"
#include "reglages/listes_persistees.h"

namespace tarvenn {

commun::JsonOrdonne json_ligne_historique(const LigneHistorique& ligne);
commun::JsonOrdonne json_televersement(const Televersement& televersement);
commun::JsonOrdonne json_element_file(const ElementFile& element);

// [ …lines… ]
std::string formuler_historique(const std::vector<LigneHistorique>& lignes);
std::string formuler_historique(const std::deque<LigneHistorique>& lignes);
// The same text written into `sortie` (replaced), whose storage serves again: the history is saved whole at
// each call's end.
void formuler_historique(const std::vector<LigneHistorique>& lignes, std::string& sortie);
void formuler_historique(const std::deque<LigneHistorique>& lignes, std::string& sortie);
// {"entrees": { number: {nom, vu, fiche?} }}
std::string formuler_cache_noms(const std::map<std::string, EntreeNom>& entrees);
// {"elements": [ … ]}
std::string formuler_file_evenements(const std::vector<ElementFile>& elements);
// [ …uploads… ]
std::string formuler_televersements(const std::vector<Televersement>& televersements);

}  // namespace tarvenn
