// The gateway's attended transfers for the engine 1.0, which has none of its own: which consultation call
// belongs to which held call, so that the transfer of the held call names the consultation's dialog (REFER
// with Replaces) and the colleague's phone takes the customer in place of the consultation.
//
// A pair is made when the program puts a call on hold and then dials (the hold-and-dial consultation), or when
// it asks for the engine's attended transfer ("atransferstart"), which the gateway carries out the same way:
// the next outgoing call the engine reports is the consultation of the call held.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "moteur/passerelle/trace_sip.h"

namespace tarvenn::moteur::passerelle {

class TransfertsPasserelle {
  public:
    // An event of the engine, before it is passed on.
    void evenement(const nlohmann::json& objet);

    // The program put `appel` on hold (`actif`) or resumed it.
    void attente(const std::string& appel, bool actif);
    // A dial to `cible` was sent: when a call is held, the next new outgoing call is its consultation.
    void numerotation(const std::string& cible);
    // Forgets a consultation being started (the program cancelled its attended transfer).
    void annuler();

    // The held call whose consultation is `consultation`.
    std::optional<std::string> origine_de(std::string_view consultation) const;

    // How the transfer of `origine` to `cible` is made.
    struct Remplacement {
        // The Refer-To naming the consultation's dialog; empty when the consultation's side does not take
        // replacements (its phone would refuse the customer's call).
        std::string refer_to;
    };
    // When `origine` has an answered consultation still open whose remote user is the one of `cible` (any
    // target when `cible` is empty) and whose dialog `trace` knows: the transfer replaces the consultation.
    // None: a plain transfer.
    std::optional<Remplacement> remplacement(const std::string& origine, std::string_view cible,
                                             const TraceSip& trace) const;

  private:
    struct AppelVu {
        bool sortant = false;
        bool etabli = false;
        std::string distant;
    };
    struct Consultation {
        std::string origine;
        std::string cible;
    };

    std::map<std::string, AppelVu, std::less<>> appels_;
    std::deque<std::string> ordre_;
    std::map<std::string, Consultation, std::less<>> consultations_;
    std::optional<std::string> en_attente_;
    std::optional<Consultation> attendue_;
};

// The user part of a SIP address in lower case ("sip:201@pbx;transport=tcp" → "201"); empty when it has none.
std::string utilisateur_uri(std::string_view uri);

}  // namespace tarvenn::moteur::passerelle
