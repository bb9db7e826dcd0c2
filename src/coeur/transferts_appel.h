// Calls that involve a second party: transfer of a ringing call, blind and attended transfers (engine-driven
// or hold and dial), switching between the two calls, invitation and conference, leaving a conference, the
// transfer to the firm's AI assistant, and keeping a proposed recording.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "coeur/coeur.h"

namespace tarvenn::coeur {

// The two calls of a transfer: the origin and, when it was reported, the consultation call (positions).
struct PaireTransfert {
    std::size_t origine = 0;
    bool consultation_trouvee = false;
    std::size_t consultation = 0;
};

// The pair of either call's id; none when the id or the origin is unknown.
std::optional<PaireTransfert> trouver_paire_transfert(const std::vector<Appel>& appels, std::string_view id);

// A transfer or invitation target must be a listed destination, or, with no destination at all, a short
// number. Takes the state lock itself.
std::optional<std::string> verifier_cible_transfert(Coeur& c, std::string_view cible);
// The video room refuses a call to anything but an emergency number.
std::optional<std::string> controler_micro_visio(Coeur& c, std::string_view cible);

// Decisions taken with the state locked; `maintenant` is the wall-clock instant in ms.
std::expected<Effets, std::string> preparer_consultation(TableAppels& table, std::string_view id,
                                                         std::string_view cible, int64_t maintenant,
                                                         bool invitation);
std::expected<Effets, std::string> preparer_transfert_aveugle(TableAppels& table, std::string_view id,
                                                              std::string_view cible);
std::expected<Effets, std::string> achever_transfert_assiste(TableAppels& table, std::string_view id);
// The same two, the state locked here, for the switch's transfers that take their own road before.
std::expected<Effets, std::string> preparer_transfert_aveugle(Coeur& c, std::string_view id,
                                                              std::string_view cible);
std::expected<Effets, std::string> achever_transfert_assiste(Coeur& c, std::string_view id);
// The consultation of an attended transfer that the engine did not start, started instead by hold and dial:
// `par_moteur` becomes false and the effects are the hold and the dial. None (nothing changed) when the call
// waits for no such start, or its target gives no address yet.
std::optional<Effets> consulter_sans_le_moteur(TableAppels& table, Appel& appel);

// The commands' operations: none or the French text (or the id for the attended transfer's start).
std::optional<std::string> transfert_avant_reponse(Coeur& c, std::string_view id, std::string_view cible);
std::expected<std::string, std::string> debuter_transfert_assiste(Coeur& c, std::string_view id,
                                                                  std::string_view cible,
                                                                  const std::optional<std::string>& note);
std::optional<std::string> basculer(Coeur& c, std::string_view id);
std::optional<std::string> annuler_transfert_assiste(Coeur& c, std::string_view id);
std::optional<std::string> inviter(Coeur& c, std::string_view id, std::string_view cible);
std::optional<std::string> joindre_conference(Coeur& c, std::string_view id);
std::optional<std::string> quitter_conference(Coeur& c, std::string_view id);
std::optional<std::string> transferer_a_qor(Coeur& c, std::string_view id);
std::optional<std::string> conserver_enregistrement(Coeur& c, std::string_view id);

}  // namespace tarvenn::coeur
