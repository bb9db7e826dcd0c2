// The switch account inside the core state and the engine: its transport, address of record and TLS flag, its
// connection view, and the task that adds it to the running engine (or restarts the engine for a new trust).
#pragma once

#include <asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>

#include "coeur/coeur.h"
#include "moteur/compte_sip.h"
#include "moteur/moteur_sip.h"
#include "supervision/etat_supervision.h"

namespace tarvenn::supervision {

// The switch account as the engine registers it over `transport`: its address of record
// "sip:user@server;transport=t", which the call table also keeps as its switch account.
struct CompteEnregistre {
    moteur::TransportStandard transport = moteur::TransportStandard::tcp;
    std::string aor;
};
CompteEnregistre compte_enregistre(const moteur::CompteStandard& compte, moteur::TransportStandard transport);
// Keeps it in the supervision's record, with the TLS flag that the snapshot's switch view shows.
void retenir_compte_standard(EtatSupervision& supervision, const CompteEnregistre& compte);

// A fresh switch view: the station record kept, the identity set, no detail, linked, state `demarrage`.
coeur::VueStandard nouvelle_vue_compte(const coeur::VueStandard& precedente, std::string identite);

// Adds the switch account to `moteur` with the current transport and the settings' STUN server. On TLS, a
// trust that no longer matches the running engine's asks for a restart instead. The outcome goes to the
// switch view (`echec` with its text, or `inscription`), then is published.
asio::awaitable<void> inscrire_standard(coeur::CoeurPartage c, moteur::CompteStandard compte,
                                        std::shared_ptr<moteur::MoteurSip> moteur);

// Re-creates the switch account: removes `aor_precedente` (when given; its answer is ignored), adds the
// stored account again.
asio::awaitable<void> reinscrire_standard(coeur::CoeurPartage c, std::optional<std::string> aor_precedente,
                                          std::shared_ptr<moteur::MoteurSip> moteur);

// The forced re-creations of the station message thread and of the station watchdog. Each starts
// `reinscrire_standard` only when an engine runs, a switch account is stored, no call is open and (for the
// relay form) no forced re-creation happened in the last 10 s; the watchdog form first shows the view as
// `inscription`. True when the task was started.
bool reinscrire_standard_relais(coeur::Coeur& c);
bool reinscrire_standard_annuaire(coeur::Coeur& c);

}  // namespace tarvenn::supervision
