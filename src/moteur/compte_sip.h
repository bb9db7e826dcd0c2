// The SIP accounts the engine carries (the outside account and the switch's account) and the one-line
// account description the engine receives with "uanew".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvenn::moteur {

// The optional outside SIP account; an empty text means the member is not set.
struct CompteSip {
    std::string utilisateur;
    std::string motDePasse;
    std::string domaine;
    std::string proxy;
    std::string identifiantAuth;
    std::string nomAffiche;
    std::string transport;
};

// The station's account on the firm's switch.
struct CompteStandard {
    std::string serveur;
    std::string utilisateur;
    std::string motDePasse;
};

enum class TransportStandard { tcp = 0, udp = 1, tls = 2 };

std::string_view texte_transport(TransportStandard transport);

// The switch account in the outside account's shape: user, password, server as domain, transport text.
CompteSip compte_depuis_standard(const CompteStandard& compte, TransportStandard transport);

// The account line for "uanew"; the outside account is added with `regint` 600, the switch with 30.
std::string ligne_compte_sip(const CompteSip& compte, uint32_t regint);

// The switch's account line: its record's line with regint 30, MWI off, the codec list "PCMU,PCMA", media NAT
// through `stun` when it is a valid STUN address, and mandatory SRTP over TLS.
std::string ligne_compte_standard(const CompteStandard& compte, TransportStandard transport,
                                  const std::optional<std::string>& stun);

// The address of record "sip:user@domain;transport=t" ("udp" when the transport is empty).
std::string aor_compte(const CompteSip& compte);

// "stun:" or "stuns:" then 1 or more of letters, digits and ".-:[]_"; 5 to 200 bytes in all.
bool uri_stun_valide(std::string_view texte);

}  // namespace tarvenn::moteur
