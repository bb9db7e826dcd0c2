/*
 * Prepares a second configuration folder that the engine 1.0 can start from.
 * `ecrire_copie_configuration` reads the source text and passes it to `reecrire_configuration`,
 * which goes over the parsed lines twice: the first pass changes values and gathers the audio
 * drivers in use, the second writes the text out, since the module lines depend on what the first
 * one found. The disk is not touched until that rewriting has succeeded. Failures come back as
 * French texts, and the program's own control port is returned beside the new text.
 */
#include "moteur/passerelle/configuration_passerelle.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>
#include <charconv>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>
#include <vector>

#include "coffre/fichiers_locaux.h"
#include "commun/erreur_systeme.h"
#include "commun/texte.h"
#include "moteur/configuration_moteur.h"

namespace tarvenn::moteur::passerelle {

namespace {

// One setting. The lines are kept in a vector rather than a map because a key such as `module` may
// repeat and the order is kept when writing back.
struct Ligne {
    std::string cle;
    std::string valeur;
};

// Cuts at newlines, the last line needing none, and splits each line at its first blank: "module
// alsa.so" gives "module" and "alsa.so". A key alone gets an empty value.
std::vector<Ligne> lire_lignes(std::string_view texte) {
    std::vector<Ligne> lignes;
    std::size_t debut = 0;
    while (debut < texte.size()) {
        auto fin = texte.find('\n', debut);
        if (fin == std::string_view::npos) fin = texte.size();
        auto ligne = commun::rogner(texte.substr(debut, fin - debut));
        debut = fin + 1;
        // Only a '#' that opens the trimmed line makes a comment; one further along stays in the
        // value.
        if (ligne.empty() || ligne.front() == '#') continue;
        auto espace = ligne.find_first_of(" \t");
        Ligne l;
        l.cle = std::string(ligne.substr(0, espace));
        if (espace != std::string_view::npos) l.valeur = std::string(commun::rogner(ligne.substr(espace)));
        lignes.push_back(std::move(l));
    }
    return lignes;
}

bool est_cle_audio(std::string_view cle) {
    return cle == "audio_player" || cle == "audio_source" || cle == "audio_alert";
}

// "driver,device" with a driver the engine 1.0 has.
std::string audio_pour_1_0(std::string_view valeur, std::set<std::string>& pilotes) {
    // Without a comma the whole value is the driver. "pulse,casque" becomes "alsa,default", its
    // device dropped along with the driver it belonged to, while "ausine,440" is kept as it is.
    // Either way the driver finally used goes into `pilotes`, from which its module line is
    // written later.
    auto virgule = valeur.find(',');
    std::string pilote(valeur.substr(0, virgule));
    if (pilote == "pulse" || pilote == "coreaudio" || pilote.empty()) {
        pilotes.insert(std::string(pilote_remplacement));
        return fmt::format("{},{}", pilote_remplacement, peripherique_remplacement);
    }
    pilotes.insert(pilote);
    return std::string(valeur);
}

std::optional<uint16_t> port_local(std::string_view adresse) {
    constexpr std::string_view prefixe = "127.0.0.1:";
    if (!adresse.starts_with(prefixe)) return std::nullopt;
    auto chiffres = adresse.substr(prefixe.size());
    unsigned valeur = 0;
    auto [p, ec] = std::from_chars(chiffres.data(), chiffres.data() + chiffres.size(), valeur);
    // The rest must be digits to the very end: "4444x" stops early and "70000" is out of range.
    // Zero is refused as well, because the caller reads a `port_public` of 0 as "no port found".
    if (ec != std::errc() || p != chiffres.data() + chiffres.size() || valeur == 0 || valeur > 65535)
        return std::nullopt;
    return static_cast<uint16_t>(valeur);
}

std::expected<void, std::string> ecrire_fichier(const std::filesystem::path& chemin,
                                                std::string_view contenu) {
    if (const int code = coffre::remplacer_contenu_fichier(chemin, contenu); code != 0)
        return std::unexpected(
            fmt::format("écriture de la configuration de la passerelle impossible ({}) : {}",
                        chemin_texte(chemin), commun::texte_erreur_systeme(code)));
    return {};
}

}  // namespace

std::string serveur_dns_avec_port(std::string_view serveur) {
    if (serveur.empty()) return std::string(serveur);
    if (serveur.front() == '[') {
        if (serveur.find("]:") != std::string_view::npos) return std::string(serveur);
        return std::string(serveur) + ":53";
    }
    auto deux_points = std::count(serveur.begin(), serveur.end(), ':');
    if (deux_points == 0) return std::string(serveur) + ":53";
    if (deux_points > 1) return fmt::format("[{}]:53", serveur);
    return std::string(serveur);
}

std::expected<ConfigurationReecrite, std::string> reecrire_configuration(
    std::string_view texte, const std::filesystem::path& dossier_modules, uint16_t port_prive,
    const std::function<bool(std::string_view)>& module_present) {
    auto lignes = lire_lignes(texte);
    ConfigurationReecrite resultat;
    std::set<std::string> pilotes;
    bool source_ausine = false;
    for (auto& l : lignes) {
        if (l.cle == "ctrl_tcp_listen") {
            auto port = port_local(l.valeur);
            if (!port)
                return std::unexpected(std::string("configuration sans port de contrôle sur 127.0.0.1"));
            // Must be read before the next line overwrites the value, which then holds only the
            // private port.
            resultat.port_public = *port;
            l.valeur = fmt::format("127.0.0.1:{}", port_prive);
        } else if (l.cle == "dns_server") {
            l.valeur = serveur_dns_avec_port(l.valeur);
        } else if (est_cle_audio(l.cle)) {
            l.valeur = audio_pour_1_0(l.valeur, pilotes);
            if (l.cle == "audio_source" && l.valeur.starts_with("ausine,")) source_ausine = true;
        } else if (l.cle == "sip_cafile" && !l.valeur.empty()) {
            resultat.fichier_ca = std::filesystem::path(l.valeur);
        }
    }
    if (resultat.port_public == 0)
        return std::unexpected(std::string("configuration sans port de contrôle sur 127.0.0.1"));

    std::set<std::string> modules_ecrits;
    std::string t;
    ajouter_cle_config(t, "module_path", chemin_texte(dossier_modules));
    bool pilotes_ajoutes = false;
    // Writes the drivers' module lines once: before the first "module_app" line, or at the end
    // when there is none. `modules_ecrits` is shared with the loop below, so a driver already
    // listed is not written again, and a "module" line for it that comes later is dropped.
    auto ajouter_pilotes = [&] {
        if (pilotes_ajoutes) return;
        pilotes_ajoutes = true;
        for (const auto& pilote : pilotes) {
            auto module = pilote + ".so";
            if (modules_ecrits.insert(module).second) ajouter_cle_config(t, "module", module);
        }
    };
    for (const auto& l : lignes) {
        // The module folder already stands at the top of the text, and the old source format is
        // dropped so that the only one left is the pair written below for "ausine".
        if (l.cle == "module_path" || l.cle == "ausrc_srate" || l.cle == "ausrc_channels") continue;
        if (l.cle == "module") {
            auto nom = std::string_view(l.valeur);
            if (nom.ends_with(".so")) nom.remove_suffix(3);
            // `module_present` gets the name without ".so". It is asked first, so that an absent
            // module is never recorded as written.
            if (!module_present(nom) || !modules_ecrits.insert(l.valeur).second) continue;
        }
        if (l.cle == "module_app") ajouter_pilotes();
        ajouter_cle_config(t, l.cle, l.valeur);
        if (l.cle == "audio_source" && source_ausine) {
            // The sine source only produces 48 kHz stereo.
            ajouter_cle_config(t, "ausrc_srate", "48000");
            ajouter_cle_config(t, "ausrc_channels", "2");
        }
    }
    ajouter_pilotes();
    resultat.texte = std::move(t);
    return resultat;
}

std::expected<ConfigurationReecrite, std::string> ecrire_copie_configuration(
    const std::filesystem::path& dossier, const std::filesystem::path& copie,
    const std::filesystem::path& dossier_modules, uint16_t port_prive) {
    std::ifstream entree(dossier / "config", std::ios::binary);
    if (!entree)
        return std::unexpected(
            fmt::format("configuration du moteur illisible ({})", chemin_texte(dossier / "config")));
    std::stringstream contenu;
    contenu << entree.rdbuf();
    auto present = [&](std::string_view nom) {
        std::error_code ec;
        // With an error code this does not throw: a module that cannot be looked up counts as
        // absent, and its line is left out.
        return std::filesystem::exists(dossier_modules / (std::string(nom) + ".so"), ec);
    };
    auto reecrite = reecrire_configuration(contenu.str(), dossier_modules, port_prive, present);
    if (!reecrite) return reecrite;
    std::error_code ec;
    std::filesystem::create_directories(copie, ec);
    // The rights are set before any file is written, so the configuration never lies in a folder
    // open to other users; a folder left by an earlier run is narrowed too.
    if (!ec)
        std::filesystem::permissions(copie, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, ec);
    if (ec)
        return std::unexpected(fmt::format("dossier de la passerelle impossible ({}) : {}",
                                           chemin_texte(copie), commun::texte_erreur_systeme(ec)));
    if (auto r = ecrire_fichier(copie / "config", reecrite->texte); !r) return std::unexpected(r.error());
    // Written even though empty, so that accounts or contacts left in the folder by an earlier run
    // do not reach the engine.
    if (auto r = ecrire_fichier(copie / "accounts", ""); !r) return std::unexpected(r.error());
    if (auto r = ecrire_fichier(copie / "contacts", ""); !r) return std::unexpected(r.error());
    std::ifstream uuid(dossier / "uuid", std::ios::binary);
    if (uuid) {
        std::string texte((std::istreambuf_iterator<char>(uuid)), std::istreambuf_iterator<char>());
        if (uuid_valide(texte)) {
            if (auto r = ecrire_fichier(copie / "uuid", texte); !r) return std::unexpected(r.error());
        }
    } else {
        // With no identifier to read in the source folder, one left by an earlier copy must not
        // survive. Removing a file that does not exist is no error here.
        std::filesystem::remove(copie / "uuid", ec);
    }
    return reecrite;
}

}  // namespace tarvenn::moteur::passerelle
