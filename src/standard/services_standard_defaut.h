// What the phone-API side asks of the subsystems around it: the stored switch account, the encryption
// policy, the practice-management relay pairing, the station tables derived from the directory, occupancy and
// video. The defaults are the plain behaviour used until those subsystems supply their own.
#pragma once

#include <asio/awaitable.hpp>
#include <expected>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "coeur/coeur.h"
#include "moteur/compte_sip.h"

namespace tarvenn::standard {

inline constexpr const char* element_compte_standard = "compte-standard";
inline constexpr const char* element_occupant_poste = "occupant-poste";

class ServicesStandard {
  public:
    virtual ~ServicesStandard() = default;

    // The station's switch account from the vault; none when there is none or it cannot be read.
    virtual std::optional<moteur::CompteStandard> charger_compte_standard(coeur::Coeur& c);
    // The account as it is stored: server without a leading "sip:" or "sips:".
    virtual moteur::CompteStandard schema_sip(moteur::CompteStandard compte);
    // A French message when the account cannot be used.
    virtual std::optional<std::string> verifier_compte_standard(const moteur::CompteStandard& compte);
    // Stores the account (and sets in motion what follows from a new account); none or the French message.
    virtual asio::awaitable<std::optional<std::string>> ecrire_compte_standard(coeur::CoeurPartage c,
                                                                               moteur::CompteStandard compte);

    // The call-encryption block of `document`'s member `chiffrement`, in its wire form; none when it is not
    // a valid block.
    virtual std::optional<nlohmann::ordered_json> lire_bloc_chiffrement(
        const nlohmann::ordered_json& document);
    // Checks, stores and applies a block for the account's server; restarts the engine only when allowed.
    virtual void adopter_chiffrement_standard(coeur::Coeur& c, const nlohmann::ordered_json& bloc,
                                              const moteur::CompteStandard& compte, bool redemarrage_permis);

    // Pairs the practice-management relay at `origine` with an 8-character code.
    virtual asio::awaitable<std::expected<void, std::string>> appairer_relais(coeur::CoeurPartage c,
                                                                              std::string origine,
                                                                              std::string code);
    // Recomputes the tables derived from the kept directory, the station file and the settings. Takes the
    // locks it needs one after the other: call it with none held.
    virtual void recalculer_annuaire_derive(coeur::Coeur& c);
    // Closes the occupant's session locally when the switch ended it; true when it did.
    virtual bool verifier_fin_session_occupant(coeur::Coeur& c);
    // Forgets the station's occupant, kept by the stations module (none here). Does not publish.
    virtual void oublier_occupant(coeur::Coeur&) {}
    // Whether the presence board shows the station taken by a member (takes the boards' lock: call it with
    // no lock held).
    virtual bool poste_occupe_par_membre(coeur::Coeur& c);
};

using ServicesStandardPartages = std::shared_ptr<ServicesStandard>;

}  // namespace tarvenn::standard
