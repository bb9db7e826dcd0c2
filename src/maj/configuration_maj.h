// Where updates come from: the update folder (manifest and archives), the download page, the key that signs
// the archives and this platform's member of the manifest. The compiled-in values unless a test places its
// own.
#pragma once

#include "cadre/etats.h"
#include "execution/http/erreur_http.h"

#include <filesystem>
#include <optional>
#include <string>

namespace tarvenn {

struct ConfigurationMaj {
    std::string dossier;                    // "https://{host}/maj/": manifest and archives live below it
    std::string page_telechargement;        // the maker's download page, compared as a whole
    std::string cle_publique;               // Base64 of a minisign public-key file
    std::string plateforme = "linux";       // the manifest's member for this program
    std::string version_locale;             // the running program's version
    std::optional<std::string> fichier_ca;  // authorities trusted in addition to the system's (tests)
    // The installed program folder an update replaces; none: this installation cannot update itself.
    std::optional<std::filesystem::path> dossier_programme;

    std::string adresse_manifeste() const { return dossier + "latest.json"; }
};

// The compiled-in configuration; the program folder is the running program's when the user may write it.
ConfigurationMaj configuration_maj_compilee();

// A failed request of the updater in French only ("délai dépassé pour {adresse}"): the transport's own
// detail is English and stays out of what the page shows.
std::string texte_echec_requete_maj(const execution::http::ErreurHttp& erreur, const std::string& adresse);

// The configuration placed in the application state, else the compiled-in one.
ConfigurationMaj configuration_maj(const cadre::EtatsApplication& etats);

}  // namespace tarvenn
