// Files the page hands to the real window's download (a download link on a file's bytes, as a thread of the
// personal space or of a service conversation does) land in the user's download folder under the names an
// attachment saved from a station thread gets: a sender's path, an absolute path, a bidirectional control, a
// control character or a name longer than a file name holds never steer where the file goes or how it reads;
// a taken name is numbered and the file already there is left as it was. With no folder that takes a file,
// the page says so in French and nothing is written anywhere.
#include "fenetre_programme.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace tarvenn::interface {
namespace {

using namespace std::chrono_literals;
using commun::Json;
using essai::FenetreProgramme;
namespace fs = std::filesystem;

// Once the shell is mounted, `window.__essaiTelecharger(nom, texte)` hands the bytes of `texte` to the
// window's download under `nom`, as the page's download link does. Each reading returns whether the shell is
// there and the passing message.
constexpr const char* script_telechargements = R"JS(
(() => {
  const monte = !!document.querySelector('.coquille');
  if (monte && !window.__essaiTelecharger)
    window.__essaiTelecharger = (nom, texte) => {
      const lien = document.createElement('a');
      lien.href = URL.createObjectURL(new Blob([texte], { type: 'application/octet-stream' }));
      lien.download = nom;
      lien.click();
    };
  return JSON.stringify({ monte, message: document.querySelector('.message-passant p')?.textContent ?? null });
})()
)JS";

// The names handed over, one download at a time (a download link followed at once by another is replaced by
// it, as a click would be); download i carries "contenu {i}".
const char* const noms_hostiles[] = {
    "'../../etc/x'",
    "'/abs/path.txt'",
    "'facture\\u202Etxt.exe'",
    "'\\u{1F600}'.repeat(116) + '.pdf'",
    "'rap\\u0007port\\u0001.txt'",
    "'../../etc/x'",
    "'..\\\\..\\\\win\\\\y.txt'",
    "'nul\\u0000.txt'",
};

std::string lire(const fs::path& chemin) {
    std::ifstream f(chemin, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The regular files under `dossier`, by path relative to it, with their content.
std::map<std::string, std::string> fichiers(const fs::path& dossier) {
    std::map<std::string, std::string> trouves;
    std::error_code ec;
    if (!fs::is_directory(dossier, ec)) return trouves;
    for (const auto& e : fs::recursive_directory_iterator(dossier, ec))
        if (e.is_regular_file()) trouves[fs::relative(e.path(), dossier).string()] = lire(e.path());
    return trouves;
}

std::string repeter(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i)
        r += s;
    return r;
}

TEST(TelechargementsFenetre, NomsHostilesEnregistresCommeLesPieces) {
    // A private home whose download folder is named in its user folders file.
    fakes::DossierTemporaire maison;
    const fs::path recus = maison.chemin() / "Recus";
    fs::create_directories(maison.chemin() / "config");
    std::ofstream(maison.chemin() / "config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Recus\"\n";
    ::setenv("HOME", maison.chemin().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (maison.chemin() / "config").c_str(), 1);
    fs::create_directories(recus);
    std::ofstream(recus / "path.txt") << "ancien";

    essai::OptionsFenetre options;
    options.identifiant = "re.tarvenn.phone.essai.telechargements";
    FenetreProgramme programme(std::move(options));
    ASSERT_TRUE(programme.construire());

    const std::string emojis = repeter("\xF0\x9F\x98\x80", 61) + ".pdf";
    // Names as the rules make them of what the web view hands over: it has already put "_" in place of a
    // backslash, a control or bidirectional character, and the name it hands over ends at a NUL; a taken
    // name is numbered.
    const std::map<std::string, std::string> attendus{
        {"x", "contenu 0"},
        {"path.txt", "ancien"},
        {"path (2).txt", "contenu 1"},
        {"facture_txt.exe", "contenu 2"},
        {emojis, "contenu 3"},
        {"rap_port_.txt", "contenu 4"},
        {"x (2)", "contenu 5"},
        {"win_y.txt", "contenu 6"},
        {"nul", "contenu 7"},  // the name ends at its NUL
    };
    const auto complet = [&](const std::map<std::string, std::string>& vus) { return vus == attendus; };

    std::map<std::string, std::string> recus_vus;  // the download folder once every file is in
    std::string message;
    std::size_t lances = 0;  // downloads handed over
    bool bloque = false;
    const auto deposes = [&] {  // downloads that landed whole
        std::size_t n = 0;
        for (const auto& [nom, contenu] : fichiers(recus))
            n += contenu.starts_with("contenu ");
        return n;
    };
    const int code = programme.executer(
        script_telechargements,
        [&](const Json& j) {
            if (j["message"].is_string()) message = j["message"].get<std::string>();
            if (!j.value("monte", false)) return false;
            if (!bloque && lances < std::size(noms_hostiles)) {
                if (deposes() == lances) {
                    const std::string appel = "window.__essaiTelecharger(" +
                                              std::string(noms_hostiles[lances]) + ", 'contenu " +
                                              std::to_string(lances) + "')";
                    programme.evaluer(appel.c_str());
                    ++lances;
                }
                return false;
            }
            if (!bloque) {
                const auto vus = fichiers(recus);
                if (!complet(vus)) return false;
                recus_vus = vus;
                // No folder takes a file any more: the XDG folder, ~/Downloads and the data folder's own
                // are all files.
                fs::rename(recus, maison.chemin() / "lus");
                std::ofstream(recus) << "fichier";
                std::ofstream(maison.chemin() / "Downloads") << "fichier";
                std::ofstream(programme.app().dossier_donnees() / "Telechargements") << "fichier";
                programme.evaluer("window.__essaiTelecharger('bloque.txt', 'perdu')");
                bloque = true;
                return false;
            }
            return message == "Le fichier n'a pas pu être enregistré.";
        },
        std::chrono::seconds(90), "the downloads did not land as expected in time");
    EXPECT_EQ(code, 0) << "message: " << message;
    if (!complet(recus_vus))
        for (const auto& [chemin, contenu] : fichiers(maison.chemin()))
            ADD_FAILURE() << "in the home at the end: " << chemin << " = " << contenu;
    ASSERT_TRUE(complet(recus_vus));

    // Nothing escaped the download folder: the home holds only the folders and files the run made, and
    // nothing reached the paths the names pointed at.
    const auto tout = fichiers(maison.chemin());
    for (const auto& [chemin, contenu] : tout) {
        if (chemin.starts_with("lus/") || chemin == "Recus" || chemin == "Downloads" ||
            chemin == "config/user-dirs.dirs")
            continue;
        EXPECT_TRUE(contenu.find("contenu") == std::string::npos && contenu != "perdu")
            << chemin << " holds " << contenu;
    }
    EXPECT_FALSE(fs::exists(maison.chemin() / "etc"));
    EXPECT_FALSE(fs::exists("/abs"));
    for (const auto& [chemin, contenu] : fichiers(programme.donnees()))
        EXPECT_TRUE(contenu.find("contenu") == std::string::npos && contenu != "perdu") << chemin;
}

}  // namespace
}  // namespace tarvenn::interface
