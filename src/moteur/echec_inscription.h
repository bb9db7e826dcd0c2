// Why the registration of an account failed, as the program acts on it. The reasons the engine gives for a
// failed registration are read here, and nowhere else decides on them: supervision acts on the kind.
#pragma once

#include <optional>
#include <string_view>

namespace tarvenn::moteur {

enum class GenreEchecInscription {
    // This computer has no way onto the network (no route, network unreachable or down, its address gone):
    // no server was reached.
    hors_reseau,
    // The server forbids this account ("403", "forbidden").
    interdit,
    // The server refuses the credentials ("401", "unauthor…").
    identifiants_refuses,
    // The server does not answer ("408", "timeout", "timed out"), or was not reached: its port closed, the
    // connection to it dropped (the system's message of it anywhere in the reason), or any other reason that
    // carries no SIP status (no server's answer was had: the engine had no way to send the request, as on a
    // computer whose only network is its loopback).
    sans_reponse,
    // The server's address cannot be found ("dns", "resolve", "not found").
    adresse_introuvable,
    // The server answered with another status ("503 Service Unavailable", "486 Busy Here"): it refused.
    autre,
};

struct EchecInscription {
    GenreEchecInscription genre = GenreEchecInscription::autre;
    // The failure may pass by itself: neither a final SIP answer (a 3-digit 4xx, 5xx or 6xx status other
    // than 408 and 503) nor a refusal of the account ("unauthor…", "forbidden"). A missing reason is
    // transient.
    bool passager = true;
    bool operator==(const EchecInscription&) const = default;
};

// The kind of a failed registration's reason: a local network error first, then a server not reached (the
// system's message of either anywhere in the reason), then the words above matched anywhere, any case, in that
// order; a reason left over is the server's refusal when it carries a SIP status, else a server not reached.
EchecInscription lire_echec_inscription(std::optional<std::string_view> raison);

}  // namespace tarvenn::moteur
