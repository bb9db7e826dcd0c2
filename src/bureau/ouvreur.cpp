// The system opener on GIO: default handlers of URI schemes, and programs started without waiting.
#include "bureau/ouvreur.h"

#include <gio/gio.h>
#include <glib.h>

namespace tarvenn {
namespace {

// Takes ownership of the error and frees it, so the caller must not use it afterwards. Null, or an
// error without message, gives the default text.
std::string texte_erreur(GError* erreur, const char* defaut) {
    std::string texte = erreur && erreur->message ? erreur->message : defaut;
    if (erreur) g_error_free(erreur);
    return texte;
}

class OuvreurSysteme final : public Ouvreur {
  public:
    std::expected<void, std::string> ouvrir(const std::string& adresse) override {
        GError* erreur = nullptr;
        if (!g_app_info_launch_default_for_uri(adresse.c_str(), nullptr, &erreur))
            return std::unexpected(texte_erreur(erreur, "aucune application pour cette adresse"));
        return {};
    }

    // False means there was nothing to start, an empty list or a program not found in the path;
    // the error text means it was found but could not be started. True says it started, not that
    // it succeeded.
    std::expected<bool, std::string> lancer(const std::vector<std::string>& arguments) override {
        if (arguments.empty()) return false;
        gchar* chemin = g_find_program_in_path(arguments.front().c_str());
        if (!chemin) return false;
        // The array borrows the arguments' text and only `chemin` is freed here. For a program and
        // one argument it holds the resolved path, the argument and the closing null that the
        // spawn call requires.
        std::vector<gchar*> argv;
        argv.push_back(chemin);
        for (std::size_t i = 1; i < arguments.size(); ++i)
            argv.push_back(const_cast<gchar*>(arguments[i].c_str()));
        argv.push_back(nullptr);
        GError* erreur = nullptr;
        const gboolean ok =
            g_spawn_async(nullptr, argv.data(), nullptr,
                          static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                          nullptr, nullptr, nullptr, &erreur);
        g_free(chemin);
        if (!ok) return std::unexpected(texte_erreur(erreur, "programme impossible à lancer"));
        return true;
    }
};

}  // namespace

std::shared_ptr<Ouvreur> ouvreur_systeme() {
    static const auto systeme = std::make_shared<OuvreurSysteme>();
    return systeme;
}

std::shared_ptr<Ouvreur> ouvreur(const cadre::EtatsApplication& etats) {
    // An opener placed in the application's states takes precedence over the system's.
    if (auto place = etats.obtenir<Ouvreur>()) return place;
    return ouvreur_systeme();
}

}  // namespace tarvenn
