// The switch's directory as the core keeps it: firms with their stations and members, the station's outgoing
// lines, warnings, contacts, the media relay and the encryption block, with the kept record and its tag.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "coeur/instantane.h"
#include "reglages/reglages.h"

namespace tarvenn::coeur {

// One reachable station or target of a firm.
struct PosteAnnuaire {
    std::string nom;
    std::string cible;
    std::vector<std::string> agences;
    bool transferts_seulement = false;
    bool joignable = true;
    std::vector<std::string> conseillers;
    bool operator==(const PosteAnnuaire&) const = default;
};

// One member of a firm as the directory lists it.
struct MembreCabinet {
    std::string id;
    std::string nom;
    std::optional<std::string> poste;
    bool joignable = false;
    bool operator==(const MembreCabinet&) const = default;
};

struct CabinetAnnuaire {
    std::string cabinet;
    std::optional<std::string> organisation;
    std::vector<PosteAnnuaire> postes;
    std::optional<std::string> qor;
    std::optional<ChoixEnregistrement> enregistrement;
    std::vector<MembreCabinet> membres;
    bool operator==(const CabinetAnnuaire&) const = default;
};

// The directory. `chiffrement` holds the call-encryption block in its wire form, as the encryption policy
// reads and writes it.
struct AnnuairePostes {
    std::string version;
    std::vector<CabinetAnnuaire> cabinets;
    SortiePoste sortie;
    std::vector<std::string> avertissements;
    std::vector<ContactAnnuaire> contacts;
    std::optional<std::string> stun;
    std::optional<nlohmann::ordered_json> chiffrement;
    bool operator==(const AnnuairePostes&) const = default;
};

// The kept record: `schema` is 2 whenever it is written, 0 in the empty record.
struct AnnuaireGarde {
    std::string version;
    std::optional<std::string> etag;
    std::optional<AnnuairePostes> annuaire;
    uint32_t schema = 0;
    bool operator==(const AnnuaireGarde&) const = default;
};

// A transfer note kept between the start and the end of an attended transfer.
struct NoteTransfertRetenue {
    std::string poste;
    std::string note;
    bool operator==(const NoteTransfertRetenue&) const = default;
};

// The station presence last handed to the phone API: status, note, deadline.
struct PresenceEnvoyee {
    std::string statut;
    std::optional<std::string> note;
    std::optional<std::string> jusqua;
    bool operator==(const PresenceEnvoyee&) const = default;
};

}  // namespace tarvenn::coeur
