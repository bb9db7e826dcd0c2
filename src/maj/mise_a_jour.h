// The updater the page drives itself: checks this platform's member of the manifest, downloads the archive,
// verifies its minisign signature against the compiled-in public key and installs only a verified archive
// into a program folder made for self-updating. Where this installation cannot update itself, the user is
// sent to the download page instead.
#pragma once

#include "cadre/etats.h"
#include "cadre/porte_commandes.h"
#include "execution/runtime.h"

#include <asio/awaitable.hpp>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tarvenn {

// The file that marks a program folder as one the updater may replace as a whole.
inline constexpr std::string_view marque_programme = "re.tarvenn.phone.maj";
inline constexpr const char* texte_vers_page_telechargement =
    "Cette installation ne se met pas à jour elle-même : la page de téléchargement est ouverte.";

// Compares "major.minor.patch[-pre][+build]" versions: negative, zero or positive; none when one is not a
// version.
std::optional<int> comparer_versions(std::string_view a, std::string_view b);

// What the last check found, and the archive downloaded and verified for it.
struct EtatMiseAJour {
    struct Trouvee {
        std::string version;
        std::optional<std::string> url;
        std::optional<std::string> signature;
    };
    std::mutex verrou;
    std::optional<Trouvee> trouvee;
    std::optional<std::filesystem::path> archive;
};

// The framework operations "plugin:updater|check", "|download", "|install" and "|download_and_install".
// check answers null when nothing newer is offered for this platform, else {"version", "currentVersion"} and
// the manifest's "notes" as "body" and "pub_date" as "date" when present.
// The installation runs on the blocking pool of `runtime`.
asio::awaitable<cadre::ReponseCommande> operation_mise_a_jour(std::shared_ptr<cadre::EtatsApplication> etats,
                                                              execution::Runtime& runtime,
                                                              std::string operation);

}  // namespace tarvenn
