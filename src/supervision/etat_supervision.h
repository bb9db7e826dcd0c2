// What the engine supervision keeps, behind a lock of its own in the supervision module
// (module_supervision.h): the switch account as the engine registers it, the marks of the registration
// reactions, the adopted encryption blocks and the trust of the running engine. The snapshot shows only
// whether the switch account is encrypted; the blocks are saved in "chiffrement-standard.json".
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "audio/tonalites.h"
#include "moteur/compte_sip.h"

namespace tarvenn::supervision {

class ServicesSupervision;

// The switch's call-encryption block for one server: register over TLS, mandatory SRTP, and how the switch's
// certificate is checked ("autorite" or "epinglage").
struct BlocChiffrement {
    uint32_t version = 0;
    std::string transport;
    std::string serveur;
    std::string uri;
    std::string verification;
    std::string certificat;
    std::string empreinte;
    std::string mediaenc;
    bool obligatoire = false;
    bool operator==(const BlocChiffrement&) const = default;
};

// How the switch's TLS certificate is trusted, with the pinned certificate's PEM text where there is one.
enum class ModeConfiance { Epingle = 0, AutoritesEtEpingle = 1, Autorites = 2 };
struct Confiance {
    ModeConfiance mode = ModeConfiance::Autorites;
    std::optional<std::string> pem;
    bool operator==(const Confiance&) const = default;
};

struct EtatSupervision {
    // The restart deferred while a call is open; set after an open call was seen, taken by the round that
    // sees none open.
    bool redemarrage_differe = false;
    // The switch account's transport, address of record and TLS flag; whether TCP registered once.
    moteur::TransportStandard transport_standard = moteur::TransportStandard::tcp;
    std::optional<std::string> aor_standard;
    bool standard_tls = false;
    bool tcp_reussi = false;
    // The registration reactions' marks (monotonic ms).
    std::optional<uint64_t> derniere_relecture_tls;
    std::optional<uint64_t> derniere_reaction_403;
    std::optional<uint64_t> derniere_reinscription_forcee;
    // The organisations whose presence board was asked for during this run.
    std::set<std::string> organisations_recherchees;
    std::vector<BlocChiffrement> blocs_adoptes;
    // The trust mode of the running engine.
    std::optional<Confiance> confiance;
    // The tone folder of the running engine.
    std::optional<std::filesystem::path> dossier_tonalites_en_usage;
    // The style and volume last written into the ringing files of that folder; none: not written yet.
    std::optional<audio::ReglageSonnerie> signature_sonneries;
    // The supervision's hooks into the phone-API side (none: the do-nothing defaults).
    std::shared_ptr<ServicesSupervision> services_supervision;
    // What every engine start waits for first, on the blocking pool: the end of the stop of the engines an
    // earlier run of the program left running, which goes on while the rest of the program starts. None:
    // nothing to wait for.
    std::function<void()> attente_avant_demarrage;
};

}  // namespace tarvenn::supervision
