// The events the SIP engine reports on its control link (`EvenementMoteur`, 19 kinds) and how one JSON event
// object becomes one of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "commun/bornes_textes.h"

namespace tarvenn::moteur {

struct Inscription {
    std::optional<std::string> detail;
    std::optional<std::string> compte;
    bool reussie = false;
    bool en_cours = false;
    bool operator==(const Inscription&) const = default;
};
struct AppelRecu {
    std::string appel;
    std::string distant;
    std::optional<std::string> nom;
    bool operator==(const AppelRecu&) const = default;
};
struct AppelRecuSurCompte {
    std::string appel;
    std::string distant;
    std::string compte;
    std::optional<std::string> nom;
    bool operator==(const AppelRecuSurCompte&) const = default;
};
struct AppelRecuRemplacant {
    std::string appel;
    std::string distant;
    std::vector<std::string> remplace;
    std::optional<std::string> compte;
    std::optional<std::string> nom;
    bool operator==(const AppelRecuRemplacant&) const = default;
};
struct AppelSortant {
    std::string appel;
    std::string distant;
    bool operator==(const AppelSortant&) const = default;
};
struct AppelSonne {
    std::string appel;
    bool operator==(const AppelSonne&) const = default;
};
struct AppelEtabli {
    std::string appel;
    bool operator==(const AppelEtabli&) const = default;
};
struct AppelTermine {
    std::string appel;
    std::optional<std::string> detail;
    bool operator==(const AppelTermine&) const = default;
};
struct AppelEnAttente {
    std::string appel;
    bool operator==(const AppelEnAttente&) const = default;
};
struct AppelRepris {
    std::string appel;
    bool operator==(const AppelRepris&) const = default;
};
struct AppelChiffre {
    std::string appel;
    bool operator==(const AppelChiffre&) const = default;
};
struct Transfert {
    std::string appel;
    std::optional<std::string> detail;
    bool operator==(const Transfert&) const = default;
};
struct TransfertEchoue {
    std::string appel;
    std::optional<std::string> detail;
    bool operator==(const TransfertEchoue&) const = default;
};
struct MesuresRtcp {
    std::string appel;
    double perte = 0;
    double gigue = 0;
    double rtt = 0;
    bool operator==(const MesuresRtcp&) const = default;
};
struct EnregistrementOuvert {
    std::string chemin;
    bool operator==(const EnregistrementOuvert&) const = default;
};
struct EnregistrementFerme {
    std::string chemin;
    bool operator==(const EnregistrementFerme&) const = default;
};
struct MessagesEnAttente {
    std::optional<uint32_t> nouveaux;
    bool operator==(const MessagesEnAttente&) const = default;
};
struct MoteurArrete {
    bool operator==(const MoteurArrete&) const = default;
};
struct Autre {
    bool operator==(const Autre&) const = default;
};

using EvenementMoteur =
    std::variant<Inscription, AppelRecu, AppelRecuSurCompte, AppelRecuRemplacant, AppelSortant, AppelSonne,
                 AppelEtabli, AppelTermine, AppelEnAttente, AppelRepris, AppelChiffre, Transfert,
                 TransfertEchoue, MesuresRtcp, EnregistrementOuvert, EnregistrementFerme, MessagesEnAttente,
                 MoteurArrete, Autre>;

// What a peer's text may bring into the program (commun/bornes_textes.h), cut at a scalar value's end, the
// rest dropped: a caller's display name and address, and the reason text of a registration, an ended call or
// a transfer. The engine's id of a call is never cut: an event whose id is over its bound is dropped.
inline constexpr std::size_t nom_pair_max_caracteres = commun::bornes::nom_caracteres;
inline constexpr std::size_t adresse_pair_max_octets = commun::bornes::adresse_octets;
inline constexpr std::size_t detail_pair_max_octets = commun::bornes::raison_octets;

// The event built from an engine event object (its `event` member already checked). None when the event is
// dropped (a "CALL_RTCP" whose measures cannot be read, an id over its bound); `Autre` for every type not
// handled. The peer's texts come within the bounds above.
std::optional<EvenementMoteur> construire_evenement(const nlohmann::json& objet);

// The replaced-call list of a "CALL_INCOMING": header "X-Remplace-Sonnerie" of `entetes` (any ASCII case),
// split at ",", trimmed, 1 to 256 bytes without white space, no duplicates, at most 8.
std::vector<std::string> entetes_remplace_sonnerie(const nlohmann::json& objet);

struct Mesures {
    double perte = 0;
    double gigue = 0;
    double rtt = 0;
};

// Loss (percent), jitter and round-trip time (ms) from `rtcp_stats`; none without an `rx` member.
std::optional<Mesures> mesures_rtcp(const nlohmann::json& objet);

// The count of new voice messages in an MWI body ("Voice-Message: 3/7 (0/0)" gives 3).
std::optional<uint32_t> nouveaux_messages(std::string_view corps);

}  // namespace tarvenn::moteur
