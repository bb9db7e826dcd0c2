// Installing the SIP engine from its built-in manifest: download (https, or http on the loopback host), size
// limit, digest check, executable bit, atomic rename into "moteur-sip", removal of older copies. An installed
// copy is reused only when its digest matches, checked at every start.
#pragma once

#include <asio/awaitable.hpp>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "coeur/coeur.h"
#include "execution/runtime.h"

namespace tarvenn::supervision {

inline constexpr std::size_t taille_max_moteur = 67'108'864;

// The SHA-256 of a file as 64 lower-case hexadecimal characters; none when unreadable or empty.
std::optional<std::string> empreinte_fichier(const std::filesystem::path& chemin);

// Mode 0755; error "moteur non rendu exécutable : …".
std::expected<void, std::string> autoriser_binaire_moteur(const std::filesystem::path& chemin);

// Deletes every other entry of `dossier` whose name has at least 8 bytes and starts with "baresip-".
void effacer_anciens_moteurs(const std::filesystem::path& dossier, const std::filesystem::path& installe);

// "baresip-{version}-{first 12 characters of sha256}" inside `dossier`.
std::filesystem::path cible_moteur(const coeur::SourceMoteur& source, const std::filesystem::path& dossier);

// The path of a verified executable in `dossier`, or the French error text. Two installations never run at
// the same time.
asio::awaitable<std::expected<std::filesystem::path, std::string>> installer_moteur(
    execution::Runtime& runtime, coeur::SourceMoteur source, std::filesystem::path dossier);

// The built-in manifest {"version", "url", "sha256"}; none when the text is empty or not such an object.
std::optional<coeur::SourceMoteur> lire_manifeste_moteur(std::string_view texte);

// Where the engine comes from (start-up): `env_baresip` (the TARVENN_BARESIP variable) as it is, without
// source; else, with a manifest, the copy installed in "<donnees>/moteur-sip" with that source; else the
// engine gateway `passerelle` installed with the program.
struct EmplacementMoteur {
    std::filesystem::path chemin;
    std::optional<coeur::SourceMoteur> source;
};
EmplacementMoteur localiser_moteur(const std::optional<std::string>& env_baresip,
                                   const std::filesystem::path& dossier_donnees,
                                   const std::optional<coeur::SourceMoteur>& manifeste,
                                   const std::filesystem::path& passerelle);

}  // namespace tarvenn::supervision
