// The requests the phone core sends to the SIP engine (`CommandeMoteur`, 23 kinds) and the exact engine
// commands each one becomes: one or two (command, params) pairs that share one reply.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "moteur/canal.h"
#include "moteur/reponse_moteur.h"

namespace tarvenn::moteur {

// `appel` is always the engine's call id of the call concerned.
struct AjouterCompte {
    std::string ligne;
};
struct RetirerCompte {
    std::string compte;
};
struct ReglerStun {
    std::optional<std::string> stun;
    std::string compte;
};
struct RetirerTousComptes {};
struct Composer {
    std::string uri;
};
struct Accepter {
    std::string appel;
};
struct Raccrocher {
    std::string appel;
};
struct RefuserOccupe {
    std::string appel;
};
struct RaccrocherRemplace {
    std::string appel;
};
struct ReglerInscription {
    uint32_t intervalle = 0;
    uint64_t index = 0;
};
struct Attente {
    std::string appel;
    bool active = false;
};
// The user's microphone muted for `appel`; in a conference, for every call joined to it (the microphone is
// the conference's), so that one command mutes the user for all its parties.
struct Muet {
    std::string appel;
    bool actif = false;
};
struct Dtmf {
    std::string appel;
    std::string touches;
};
struct Transferer {
    std::string appel;
    std::string cible;
};
struct DebuterTransfertAssiste {
    std::string appel;
    std::string cible;
};
struct ExecuterTransfertAssiste {
    std::string appel;
};
struct AnnulerTransfertAssiste {};
struct Conference {};
struct NePasDeranger {
    bool actif = false;
};
struct Renvoi {
    std::optional<std::string> cible;
};
struct ChoisirMicro {
    std::string peripherique;
};
struct ChoisirHautParleur {
    std::string peripherique;
};
struct DiagnosticAudio {
    std::string appel;
};

using CommandeMoteur =
    std::variant<AjouterCompte, RetirerCompte, ReglerStun, RetirerTousComptes, Composer, Accepter, Raccrocher,
                 RefuserOccupe, RaccrocherRemplace, ReglerInscription, Attente, Muet, Dtmf, Transferer,
                 DebuterTransfertAssiste, ExecuterTransfertAssiste, AnnulerTransfertAssiste, Conference,
                 NePasDeranger, Renvoi, ChoisirMicro, ChoisirHautParleur, DiagnosticAudio>;

// One engine command as written on the wire.
struct PaireCommande {
    std::string commande;
    std::string params;
    bool operator==(const PaireCommande&) const = default;
};

// One or two engine commands sharing one reply (`LotCommandes`).
struct LotCommandes {
    std::vector<PaireCommande> commandes;
    EnvoiReponse reponse;
};

using EmetteurCommandes = Emetteur<LotCommandes>;
using RecepteurCommandes = Recepteur<LotCommandes>;

// The audio driver the engine is configured with; device choices are sent as "<driver>,<device id>".
inline constexpr std::string_view pilote_audio = "pulse";

inline constexpr const char* texte_parametre_refuse =
    "commande refusée : caractère de contrôle ou espace dans un paramètre";

// The engine commands of `commande`, in order. A call id, URI, target, key list, device or address holding a
// control character or white space (an account line: a control character) is refused with
// `texte_parametre_refuse`; such text never reaches the engine.
std::expected<std::vector<PaireCommande>, std::string> commandes_moteur(const CommandeMoteur& commande);

// The stop request: "quit" with empty params (not a `CommandeMoteur`).
std::vector<PaireCommande> commandes_quitter();

// Queues the batch of `commande` and returns at once with the reply's receiving end. A refused parameter or a
// closed queue completes the reply at once (with the refusal text, or "moteur SIP arrêté").
ReceptionReponse encoder_commande(const EmetteurCommandes& file, const CommandeMoteur& commande);

// The same for an already-built batch.
ReceptionReponse envoyer_lot(const EmetteurCommandes& file, std::vector<PaireCommande> commandes);

// The engine's call id in its answer to a `Composer`: the first trimmed line of at least 8 bytes starting
// "call id:", the rest trimmed; none when no such line or an empty id.
std::optional<std::string> lire_appel_compose(std::string_view reponse);

// Reads the number right after the first `cle` in a reply text: the longest run of "-", "." and digits,
// parsed as a decimal floating-point number; none when the key is absent or the run is empty or unreadable.
std::optional<double> lire_nombre_apres(std::string_view donnees, std::string_view cle);

}  // namespace tarvenn::moteur
