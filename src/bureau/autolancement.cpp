// The autostart entry, replaced atomically.
#include "bureau/autolancement.h"

#include "coffre/ecriture_atomique.h"
#include "commun/erreur_systeme.h"
#include "commun/texte.h"

#include <glib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace tarvenn {
namespace {

namespace fs = std::filesystem;

// An argument of the Exec key: in double quotes, with ", `, $ and \ escaped, and % doubled.
std::string argument_exec(const std::string& texte) {
    std::string sortie = "\"";
    for (char c : texte) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') sortie += '\\';
        // A single % starts a field code in an Exec line, so a folder named "50%" must be written
        // "50%%".
        if (c == '%') sortie += '%';
        sortie += c;
    }
    return sortie + "\"";
}

bool entree_cachee(const std::string& contenu) {
    std::istringstream lignes(contenu);
    for (std::string ligne; std::getline(lignes, ligne);) {
        if (ligne.starts_with("Hidden") && ligne.find('=') != std::string::npos) {
            // Trimming lets "Hidden = true" count as well; the comparison itself is exact, so
            // "True" does not hide the entry.
            std::string valeur(commun::rogner(ligne.substr(ligne.find('=') + 1)));
            if (valeur == "true") return true;
        }
    }
    return false;
}

}  // namespace

fs::path dossier_autolancement() {
    return fs::path(g_get_user_config_dir()) / "autostart";
}

std::optional<bool> autolancement_actif(const fs::path& dossier) {
    std::error_code ec;
    // A missing folder simply means off; only a failed look-up leaves the state unknown.
    if (!fs::exists(dossier, ec)) return ec ? std::nullopt : std::optional<bool>(false);
    // Without this test, an entry that cannot be looked up in a closed folder would be reported
    // below as absent, and so as off.
    if (::access(dossier.c_str(), R_OK | X_OK) != 0) return std::nullopt;
    const fs::path entree = dossier / nom_entree_autolancement;
    if (!fs::exists(entree, ec)) return false;
    std::ifstream f(entree);
    if (!f) return std::nullopt;
    return !entree_cachee(std::string(std::istreambuf_iterator<char>(f), {}));
}

std::expected<void, std::string> regler_autolancement(const fs::path& dossier, bool actif,
                                                      const fs::path& programme) {
    std::error_code ec;
    const fs::path entree = dossier / nom_entree_autolancement;
    if (!actif) {
        // Removing an entry that is not there is no error, so switching off twice succeeds.
        fs::remove(entree, ec);
        if (ec)
            return std::unexpected("démarrage à l'ouverture de session impossible à retirer : " +
                                   commun::texte_erreur_systeme(ec));
        return {};
    }
    // A line break in the path would end the Exec line and start another key, and a relative path
    // would depend on the folder the session starts in.
    if (commun::contient_controle(programme.string()) || !programme.is_absolute())
        return std::unexpected(std::string("chemin du programme refusé"));
    // Must come before the write, which needs the folder; one that already exists is no error.
    fs::create_directories(dossier, ec);
    if (ec)
        return std::unexpected("dossier de démarrage impossible à créer : " +
                               commun::texte_erreur_systeme(ec));
    // No Hidden key is written, so replacing a hidden entry also makes `autolancement_actif`
    // answer true again.
    const std::string contenu =
        "[Desktop Entry]\nType=Application\nName=Tarvenn Phone\nExec=" + argument_exec(programme.string()) +
        " --minimise\nIcon=re.tarvenn.phone\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
    if (!coffre::ecrire_fichier_atomique(entree, contenu))
        return std::unexpected(std::string("entrée de démarrage impossible à écrire"));
    return {};
}

}  // namespace tarvenn
