// The call table of the core state: the calls in creation order and the facts used to label and route them
// (prefix, switch and outside accounts, station labels, firm tables, do-not-disturb, recording choice).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "coeur/appel.h"
#include "commun/version.h"
#include "reglages/reglages.h"

namespace tarvenn::coeur {

struct TableAppels {
    std::vector<Appel> appels;
    std::string indicatif = "+262";
    std::string version{commun::version_programme};
    std::optional<std::string> compte_sip;
    std::optional<std::string> compte_standard;
    std::optional<std::string> ligne;
    std::map<std::string, std::string> libelles_postes;
    std::map<std::string, std::string> postes_cabinet;
    std::map<std::string, std::string> organisations_cabinet;
    // The directory number index: the number of each station of the switch directory, with its name.
    std::map<std::string, std::string> numeros_annuaire;
    bool ne_pas_deranger_effectif = false;
    bool double_appel = true;
    bool sortie_fermee = false;
    ChoixEnregistrement choix_enregistrement = ChoixEnregistrement::jamais;
    std::optional<int64_t> prise_demandee_le;
    std::optional<int64_t> derniere_inscription;
    // The engine writes call recordings here; file paths of its events are used only inside it.
    std::filesystem::path dossier_enregistrements;
    // What was last written of the open calls to the file that outlives a crash (appels_ouverts.h): their
    // lines but the durations, with each call's phase (empty once none is left), and when (wall-clock ms);
    // the ended calls of the table whose history line is known to be on disk.
    struct NoteAppelsOuverts {
        std::string signature;
        int64_t le = 0;
        std::set<std::string> lignes_sur_disque;
    };
    NoteAppelsOuverts note_appels_ouverts;

    // The first call with this id (ended or not).
    Appel* par_id(std::string_view id);
    const Appel* par_id(std::string_view id) const;
};

}  // namespace tarvenn::coeur
