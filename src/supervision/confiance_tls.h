// The switch's call-encryption policy: its block read, checked against the station's account and adopted (one
// per server, kept in "chiffrement-standard.json"), the trust mode and trust text of the switch's TLS
// certificate, pinned-certificate checks, and the engine restart or deferral when the trust changed.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "coeur/coeur.h"
#include "supervision/etat_supervision.h"

namespace tarvenn::supervision {

inline constexpr std::string_view fichier_chiffrement = "chiffrement-standard.json";
inline constexpr std::string_view fichier_confiance = "standard-ca.pem";

// The block of member `chiffrement` of `document`; none when absent or unreadable.
std::optional<BlocChiffrement> lire_bloc_chiffrement(const nlohmann::ordered_json& document);
// One block object read strictly (required members, types, no member twice in a parsed text).
std::optional<BlocChiffrement> lire_objet_bloc(const nlohmann::ordered_json& objet);
// The nine members in record order.
nlohmann::ordered_json json_bloc_chiffrement(const BlocChiffrement& bloc);

// "chiffrement-standard.json": the adopted blocks (a missing or unreadable file, or unreadable entries, give
// what can be read) and its text (two-space indentation).
std::vector<BlocChiffrement> charger_blocs_adoptes(const std::filesystem::path& dossier_donnees);
std::string texte_blocs_adoptes(const std::vector<BlocChiffrement>& blocs);

// The first block whose server, trimmed and lower-cased, equals `serveur` trimmed and lower-cased.
const BlocChiffrement* trouver_fiche_serveur(const std::vector<BlocChiffrement>& blocs,
                                             std::string_view serveur);

// 64 lower-case hexadecimal characters from a fingerprint text (":" and case allowed).
std::optional<std::string> lire_empreinte_sha256(std::string_view texte);
// The DER bytes of exactly one PEM certificate.
std::optional<std::string> pem_certificat(std::string_view texte);
std::string pem_depuis_der(std::string_view der);
// The pinned certificate's DER bytes, or the reason of the refusal.
std::expected<std::string, std::string> verifier_certificat_epingle(const BlocChiffrement& bloc);

// The trust mode of a block; `avec_autorites` when the outside account uses TLS.
std::optional<Confiance> verification_bloc(const std::optional<BlocChiffrement>& bloc, bool avec_autorites);
// The trust file's text; none: no file. `autorites` is the system authorities' text.
std::optional<std::string> texte_de_confiance(const std::optional<Confiance>& mode,
                                              std::string_view autorites);
// The system's trusted authorities as PEM blocks: SSL_CERT_FILE / SSL_CERT_DIR when set, else the
// distribution bundle, else "/etc/ssl/cert.pem"; empty when none.
std::string autorites_systeme();

// The reasons a block is refused, checked in order; none when it may be adopted.
std::optional<std::string> raison_refus_bloc(const BlocChiffrement& bloc, std::string_view serveur,
                                             std::string_view utilisateur);

// Checks and adopts `bloc` for the switch account (`serveur`, `utilisateur`); restarts the engine for a new
// trust when `redemarrage_permis` and the stored account is that server's.
void adopter_chiffrement_standard(coeur::Coeur& c, const BlocChiffrement& bloc, std::string_view serveur,
                                  std::string_view utilisateur, bool redemarrage_permis);

// Starts a new supervisor run, or sets the deferred restart while a call is open.
void redemarrer_moteur_chiffrement(coeur::Coeur& c);

// The reaction to a failed switch registration: reloads the directory; after a refusal in clear with no block
// to adopt, the switch view says so.
asio::awaitable<void> adopter_chiffrement_exige(coeur::CoeurPartage c, bool apres_refus);

}  // namespace tarvenn::supervision
