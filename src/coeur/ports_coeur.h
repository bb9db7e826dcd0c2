// What the core reads of other modules, declared here so that the core's sources include no module header.
// Each port is filled by the module that owns the data when it attaches (modules_coeur.h); the core calls it
// with none of its own locks held, and the port copies the answer out under its module's lock alone.
//
// After the modules are attached every port is filled: `ModulesCoeur::fermer` checks it, and reading a port
// before then fails loudly.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "coeur/annuaire_garde.h"
#include "coeur/instantane.h"
#include "coeur/services_coeur.h"
#include "commun/liste_partagee.h"
#include "reglages/reglages.h"

namespace tarvenn::coeur {

class Coeur;

// What the call operations read of the stations' derived directory when the switch's kept directory does
// not answer: the switch's destinations, the directory's assistant and the outgoing lines.
struct CopieAnnuaireDerive {
    std::vector<Destinataire> destinataires_standard;
    std::optional<std::string> qor_annuaire;
    std::optional<SortiePoste> sortie;
};

// The outside SIP account's view and its registration's, kept by the supervision module.
struct VuesCompteSip {
    VueCompteSip compte;
    VueInscription inscription;
    bool operator==(const VuesCompteSip&) const = default;
};

struct PortsCoeur {
    // The switch module: its kept directory, none before one was read.
    std::function<std::optional<AnnuairePostes>()> annuaire_garde;
    // The supervision module: the switch account's view (configured or not, identity, registration).
    std::function<VueStandard()> vue_standard;
    // The supervision module: the outside SIP account's views (configured or not, registration).
    std::function<VuesCompteSip()> compte_sip;
    // The stations module: the derived directory's part above, and the transfer destinations merged from
    // the switch's, the practice's members and `reglees` (the settings').
    std::function<CopieAnnuaireDerive()> annuaire_derive;
    std::function<commun::ListePartagee<Destinataire>(Coeur&, const std::vector<Destinataire>& reglees)>
        destinataires;
    // The practice link: the relay's pairing (none: not paired), the identification API key (none:
    // identification off) and the wipe generation a recording handed over now carries.
    std::function<std::shared_ptr<const Appairage>()> relais;
    std::function<std::optional<std::string>()> cle_identification;
    std::function<uint64_t()> generation_effacement;
};

}  // namespace tarvenn::coeur
