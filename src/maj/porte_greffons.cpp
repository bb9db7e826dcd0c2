// Framework operations of the updater and the process service, after the same permission rule the windows
// apply (only "main" and "mini"), so no other caller reaches them.
#include "maj/porte_greffons.h"

#include "interface/configuration.h"
#include "maj/mise_a_jour.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace tarvenn {
namespace {

constexpr std::string_view prefixe_maj = "plugin:updater|";

}  // namespace

PorteGreffons::PorteGreffons(std::shared_ptr<cadre::EtatsApplication> etats, execution::Runtime& runtime,
                             std::shared_ptr<cadre::PorteCommandes> suite)
    : etats_(std::move(etats)), runtime_(runtime), suite_(std::move(suite)) {}

// The result tells whether the request was taken, not whether it succeeded: a refusal is answered
// through `repondre` and still gives true. False comes only from the end of the chain, when there
// is no `suite_` or when it declines.
bool PorteGreffons::traiter(cadre::RequeteCommande requete, cadre::Repondeur repondre) {
    if (!requete.commande.starts_with("plugin:"))
        return suite_ && suite_->traiter(std::move(requete), std::move(repondre));
    // Placed ahead of both operations, so neither an update nor a restart begins for a window that
    // lacks the permission.
    if (!interface::autorise(requete.commande, requete.fenetre, true)) {
        repondre(std::unexpected("opération refusée : " + requete.commande));
        return true;
    }
    if (requete.commande.starts_with(prefixe_maj)) {
        std::string operation = requete.commande.substr(prefixe_maj.size());
        // The answer comes later, after this method has returned, hence the copy of `repondre` in
        // the callback. `fin` has two levels: its own error is passed on as a failed command,
        // otherwise it holds the operation's answer, itself a success or an error.
        runtime_.lancer(operation_mise_a_jour(etats_, runtime_, std::move(operation)),
                        [repondre](std::expected<cadre::ReponseCommande, std::string> fin) {
                            repondre(fin ? std::move(*fin) : std::unexpected(std::move(fin.error())));
                        });
        return true;
    }
    if (requete.commande == "plugin:process|restart") {
        // A return from redemarrer_programme already means failure, so its text is sent as an
        // error. On success this process image is gone and no answer is sent.
        repondre(std::unexpected(redemarrer_programme()));
        return true;
    }
    return suite_ && suite_->traiter(std::move(requete), std::move(repondre));
}

std::string redemarrer_programme() {
    std::error_code ec;
    std::string programme = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    // After an update the running file is gone; the new one has its name.
    constexpr std::string_view efface = " (deleted)";
    // Linux adds this suffix to the link's target once the running file has been removed: "/x/app
    // (deleted)" becomes "/x/app", where the update has put the new program.
    if (programme.ends_with(efface)) programme.resize(programme.size() - efface.size());
    if (ec || programme.empty() || ::access(programme.c_str(), X_OK) != 0)
        return "redémarrage impossible : programme introuvable";
    std::ifstream f("/proc/self/cmdline", std::ios::binary);
    const std::string ligne((std::istreambuf_iterator<char>(f)), {});
    std::vector<std::string> arguments;
    // Each argument ends with a null byte, so "app\0--mini\0" gives two entries. An empty argument
    // is kept, and a last piece without its null byte is taken up to the end.
    for (std::size_t debut = 0; debut < ligne.size();) {
        const auto fin = ligne.find('\0', debut);
        arguments.push_back(ligne.substr(debut, fin - debut));
        if (fin == std::string::npos) break;
        debut = fin + 1;
    }
    // Covers an unreadable or empty command line: the new program still receives its name as first
    // argument.
    if (arguments.empty()) arguments.push_back(programme);
    std::vector<char*> argv;
    for (auto& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(programme.c_str(), argv.data());
    return "redémarrage impossible : le programme ne se relance pas";
}

}  // namespace tarvenn
