// The accounts the gateway has added to the engine 1.0, read from their account lines: which one carries a
// call (that engine dials from its *current* account), and where a TLS account's server is to be checked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvenn::moteur::passerelle {

struct CompteLigne {
    // The account line as the engine was given it.
    std::string ligne;
    // The bare address of record, as the engine names it: "sip:user@host[:port]".
    std::string aor;
    // "host[:port]" of the address, in lower case.
    std::string domaine;
    // The transport parameter ("udp" when absent).
    std::string transport;
    // The parameters of the address of record (";transport=tcp"), which that engine appends to every address
    // it dials from this account.
    std::string parametres_uri;
    // The registration interval, 0 when absent.
    uint32_t regint = 0;
    // The server to check for a TLS account: the outbound proxy when there is one, else the domain.
    std::string hote_tls;
    uint16_t port_tls = 5061;
    bool tls = false;
};

// Reads an account line (`"name" <sip:user@domain;transport=t>;param=…`); none when it holds no address.
std::optional<CompteLigne> lire_ligne_compte(std::string_view ligne);

// "host[:port]" of a SIP URI in lower case ("sip:101@Pbx.example:5060;user=phone" → "pbx.example:5060").
std::string domaine_uri(std::string_view uri);

// `uri` without the parameters that `parametres` (";name=value…", an account's) hold with the same value,
// since the engine appends those itself: "sip:201@pbx;transport=tcp;ligne=2" with ";transport=tcp" →
// "sip:201@pbx;ligne=2". A parameter with another value stays, first, so that it keeps deciding.
std::string sans_parametres_du_compte(std::string_view uri, std::string_view parametres);

class ComptesPasserelle {
  public:
    void ajouter(CompteLigne compte);
    // Forgets the account whose bare address equals `aor` (text before any ";").
    void retirer(std::string_view aor);
    bool vide() const { return comptes_.empty(); }
    const std::vector<CompteLigne>& comptes() const { return comptes_; }
    // The account whose bare address equals `aor` (text before any ";").
    const CompteLigne* trouver(std::string_view aor) const;

    // The account that carries a call to `uri`: the one whose domain is the URI's (host and port, then host
    // alone); else the outside account (the one not registered every 30 s, which is the switch's interval);
    // else the first.
    std::optional<CompteLigne> pour_appel(std::string_view uri) const;

  private:
    std::vector<CompteLigne> comptes_;
};

}  // namespace tarvenn::moteur::passerelle
