/*
 * Builds the folder the engine starts from. The folders are prepared, a free loopback port is
 * picked and the whole config text is composed in memory; only then are files replaced, so a
 * refused path leaves the files of an earlier start as they were. Optional settings that fail
 * their check are left out or blank, while a control character in a folder path stops the start.
 * The caller gets back the port, which it needs to reach the engine, and the text. When a guard is
 * given, the whole sequence runs inside it.
 */
#include "moteur/configuration_moteur.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <cerrno>
#include <system_error>

#include "coffre/fichiers_locaux.h"
#include "commun/erreur_systeme.h"
#include "commun/texte.h"
#include "moteur/commande_moteur.h"
#include "moteur/dossier_prive.h"

namespace tarvenn::moteur {

namespace {

constexpr std::size_t largeur_cle = 24;

std::string erreur_systeme(int code) {
    return commun::texte_erreur_systeme(code);
}

std::string echec_fichier(const std::filesystem::path& chemin, const std::string& erreur) {
    return fmt::format("écriture de la configuration du moteur SIP impossible ({}) : {}",
                       chemin_texte(chemin), erreur);
}

// A free TCP port on 127.0.0.1: bind port 0 with address reuse, read the port, close.
std::expected<uint16_t, std::string> choisir_port_controle() {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return std::unexpected(erreur_systeme(errno));
    int un = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &un, sizeof un);
    sockaddr_in adresse{};
    adresse.sin_family = AF_INET;
    adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    adresse.sin_port = 0;
    socklen_t taille = sizeof adresse;
    if (bind(s, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse) != 0 || listen(s, 128) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&adresse), &taille) != 0) {
        // close may overwrite errno, so the code is saved first.
        int e = errno;
        close(s);
        return std::unexpected(erreur_systeme(e));
    }
    close(s);
    return ntohs(adresse.sin_port);
}

std::expected<void, std::string> ecrire_fichier(const std::filesystem::path& chemin,
                                                std::string_view contenu) {
    if (const int code = coffre::remplacer_contenu_fichier(chemin, contenu); code != 0)
        return std::unexpected(echec_fichier(chemin, erreur_systeme(code)));
    return {};
}

// The engine's folders hold its configuration and recordings in progress: private like the data folder.
std::expected<void, std::string> creer_dossier(const std::filesystem::path& dossier) {
    if (auto r = coffre::preparer_dossier_prive(dossier); !r)
        return std::unexpected(echec_fichier(dossier, r.error()));
    return {};
}

// A value that is one token of the file: no control character, no white space.
bool valeur_simple(std::string_view texte) {
    return !texte.empty() && !commun::contient_controle_ou_espace(texte);
}

}  // namespace

void ajouter_cle_config(std::string& texte, std::string_view cle, std::string_view valeur) {
    texte.append(cle);
    // Pads the key so that values line up: module_path has 11 characters and gets 13 spaces. A key
    // of 24 or more still gets one space, as audio_jitter_buffer_type does with exactly 24;
    // without that branch the unsigned subtraction would wrap for longer keys.
    texte.append(cle.size() < largeur_cle ? largeur_cle - cle.size() : 1, ' ');
    texte.append(valeur);
    texte += '\n';
}

std::string chemin_texte(const std::filesystem::path& chemin) {
    // This text can differ from the real name, so it serves the config file and messages; files
    // are opened through the path itself.
    std::string texte = commun::utf8_avec_remplacement(chemin.native());
    for (auto& c : texte) {
        if (c == '\\') c = '/';
    }
    return texte;
}

bool chemin_sans_espace(const std::filesystem::path& chemin) {
    auto texte = chemin_texte(chemin);
    std::size_t pos = 0;
    while (pos < texte.size()) {
        auto c = commun::lire_scalaire(texte, pos);
        if (c && commun::est_espace_blanc(*c)) return false;
        // Stepping one byte by hand guarantees progress when no scalar is decoded.
        if (!c) ++pos;
    }
    return true;
}

std::string nom_peripherique(const std::optional<std::string>& peripherique) {
    if (!peripherique) return "";
    auto texte = commun::rogner(*peripherique);
    // Trimming comes first, so white space around the id is dropped while white space inside it
    // empties the name: " carte " gives "carte", "carte son" gives "".
    if (commun::contient_controle_ou_espace(texte)) return "";
    return std::string(texte);
}

std::optional<std::string> texte_non_vide(std::string_view texte) {
    auto propre = commun::rogner(texte);
    if (propre.empty()) return std::nullopt;
    return std::string(propre);
}

bool uuid_valide(std::string_view texte) {
    if (texte.size() != 36) return false;
    for (std::size_t i = 0; i < texte.size(); ++i) {
        char c = texte[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

std::optional<std::filesystem::path> dossier_tonalites(const std::filesystem::path& dossier) {
    // The engine's own folder also holds the tones unless its path has white space. The fallback
    // may yield none, and texte_configuration then turns the ringback and busy tones off.
    if (chemin_sans_espace(dossier)) return dossier;
    return dossier_prive("tarvenn-tonalites");
}

std::filesystem::path choisir_dossier_modules(const std::filesystem::path& executable) {
    std::error_code ec;
    auto voisin = executable.parent_path() / "modules";
    // An executable given as a bare name has an empty parent, and "modules" would then be looked
    // up in the current directory, so that case goes to the system folder. A failed lookup counts
    // as absent, since the error_code overload returns false instead of throwing.
    if (!executable.parent_path().empty() && std::filesystem::is_directory(voisin, ec)) return voisin;
    return std::filesystem::path(std::string(dossier_modules_systeme));
}

std::expected<std::string, std::string> texte_configuration(
    const ConfigurationMoteur& config, uint16_t port, const std::optional<std::filesystem::path>& tonalites) {
    // A value ends at its line feed, so a control character in a path could cut the line short and
    // start another key. The engine cannot do without these folders, so the start fails instead of
    // dropping the key.
    for (const auto* chemin : {&config.dossier, &config.dossier_enregistrements, &config.dossier_modules}) {
        if (commun::contient_controle(chemin_texte(*chemin))) {
            return std::unexpected(echec_fichier(*chemin, "caractère de contrôle dans le chemin"));
        }
    }
    if (tonalites && commun::contient_controle(chemin_texte(*tonalites))) {
        return std::unexpected(echec_fichier(*tonalites, "caractère de contrôle dans le chemin"));
    }
    // The same test decides the uuid module, the tarvenn_instance key and, in
    // ecrire_dossier_moteur, the uuid file; keep the three in step.
    const bool uuid_ok = config.uuid_instance && uuid_valide(*config.uuid_instance);
    const std::string pilote(pilote_audio);
    std::string t;
    ajouter_cle_config(t, "module_path", chemin_texte(config.dossier_modules));
    ajouter_cle_config(t, "poll_method", "poll");
    if (config.adresse_sip && valeur_simple(*config.adresse_sip)) {
        const auto& adresse = *config.adresse_sip;
        ajouter_cle_config(t, "sip_listen", adresse);
        // The last colon is taken because an IPv6 host has colons of its own. "[h]:5060" is cut at
        // index 4 - 1 = 3 to "[h]", then to "h". An address without a colon writes sip_listen but
        // no net_interface.
        if (auto deux_points = adresse.rfind(':'); deux_points != std::string::npos) {
            std::string_view hote = std::string_view(adresse).substr(0, deux_points);
            if (hote.starts_with('[')) hote.remove_prefix(1);
            if (hote.ends_with(']')) hote.remove_suffix(1);
            ajouter_cle_config(t, "net_interface", hote);
        }
    }
    ajouter_cle_config(t, "sip_verify_server", "yes");
    // A certificate path with white space or a control character only drops the key; the start
    // goes on, unlike with the folder paths above.
    if (config.fichier_ca && chemin_sans_espace(*config.fichier_ca) &&
        !commun::contient_controle(chemin_texte(*config.fichier_ca))) {
        ajouter_cle_config(t, "sip_cafile", chemin_texte(*config.fichier_ca));
    }
    ajouter_cle_config(t, "dns_getaddrinfo", "yes");
    for (const auto& serveur : config.serveurs_dns) {
        if (valeur_simple(serveur)) ajouter_cle_config(t, "dns_server", serveur);
    }
    ajouter_cle_config(t, "net_af", "ipv4");
    if (config.keepalive != 0) ajouter_cle_config(t, "sip_keepalive", std::to_string(config.keepalive));
    // Zero means no gain: neither this key nor the augain module below is written, so the two
    // tests must agree.
    if (config.gain_micro != 0) ajouter_cle_config(t, "augain_level", std::to_string(int{config.gain_micro}));
    if (config.itinerance) ajouter_cle_config(t, "netroam_interval", "2");
    ajouter_cle_config(t, "call_max_calls", "4");
    ajouter_cle_config(t, "call_local_timeout", "120");
    ajouter_cle_config(t, "call_hold_other_calls", "yes");
    const auto haut_parleur = nom_peripherique(config.haut_parleur);
    // A blank ring device falls back to the loudspeaker. One that is set but holds inner white
    // space, such as "carte son", does not: its name becomes empty and the value ends at the
    // comma.
    const auto alerte =
        texte_non_vide(config.sonnerie.value_or("")) ? nom_peripherique(config.sonnerie) : haut_parleur;
    ajouter_cle_config(t, "audio_player", pilote + "," + haut_parleur);
    ajouter_cle_config(t, "audio_source", pilote + "," + nom_peripherique(config.micro));
    ajouter_cle_config(t, "audio_alert", pilote + "," + alerte);
    ajouter_cle_config(t, "audio_level", "no");
    for (auto cle : {"ausrc_format", "auplay_format", "auenc_format", "audec_format"})
        ajouter_cle_config(t, cle, "s16");
    ajouter_cle_config(t, "audio_buffer", "20-160");
    ajouter_cle_config(t, "audio_jitter_buffer_type", "adaptive");
    ajouter_cle_config(t, "audio_jitter_buffer_ms", "50-300");
    ajouter_cle_config(t, "audio_jitter_buffer_size", "100");
    ajouter_cle_config(t, "rtp_tos", "184");
    ajouter_cle_config(t, "rtp_stats", "yes");
    ajouter_cle_config(t, "rtcp_mux", "no");
    ajouter_cle_config(t, "jitter_buffer_wish", "6");
    for (auto module : {"g711", "opus", "auconv", "auresamp", "stun", "turn", "ice", "srtp", "dtls_srtp",
                        "mwi", "mixminus"}) {
        ajouter_cle_config(t, "module", std::string(module) + ".so");
    }
    ajouter_cle_config(t, "module", pilote + ".so");
    if (config.gain_micro != 0) ajouter_cle_config(t, "module", "augain.so");
    if (config.annulation_echo) ajouter_cle_config(t, "module", "webrtc_aec.so");
    if (config.sndfile) ajouter_cle_config(t, "module", "sndfile.so");
    if (uuid_ok) ajouter_cle_config(t, "module", "uuid.so");
    if (config.itinerance) ajouter_cle_config(t, "module", "netroam.so");
    ajouter_cle_config(t, "module_app", "menu.so");
    ajouter_cle_config(t, "module_app", "ctrl_tcp.so");
    ajouter_cle_config(t, "ctrl_tcp_listen", fmt::format("127.0.0.1:{}", port));
    ajouter_cle_config(t, "menu_bell", "no");
    ajouter_cle_config(t, "statmode_default", "off");
    ajouter_cle_config(t, "snd_path", chemin_texte(config.dossier_enregistrements));
    ajouter_cle_config(t, "ring_aufile", "sonnerie.wav");
    ajouter_cle_config(t, "callwaiting_aufile", "signal-attente.wav");
    if (tonalites) ajouter_cle_config(t, "audio_path", chemin_texte(*tonalites));
    // The two file names rely on the audio_path written just above, so without a tone folder both
    // become "none".
    ajouter_cle_config(t, "ringback_aufile", tonalites ? "retour-appel.wav" : "none");
    ajouter_cle_config(t, "busy_aufile", tonalites ? "occupation.wav" : "none");
    ajouter_cle_config(t, "error_aufile", "none");
    ajouter_cle_config(t, "notfound_aufile", "none");
    if (uuid_ok) ajouter_cle_config(t, "tarvenn_instance", *config.uuid_instance);
    ajouter_cle_config(t, "opus_bitrate", "28000");
    ajouter_cle_config(t, "opus_stereo", "no");
    ajouter_cle_config(t, "opus_sprop_stereo", "no");
    ajouter_cle_config(t, "opus_application", "voip");
    return t;
}

namespace {

std::expected<ConfigurationEcrite, std::string> ecrire_dossier_moteur(const ConfigurationMoteur& config) {
    // The folders must exist before files are written in them, and the port must be known before
    // the text that names it.
    if (auto r = creer_dossier(config.dossier); !r) return std::unexpected(r.error());
    if (auto r = creer_dossier(config.dossier_enregistrements); !r) return std::unexpected(r.error());
    auto port = choisir_port_controle();
    if (!port) return std::unexpected("aucun port de contrôle libre pour le moteur SIP : " + port.error());
    auto tonalites = dossier_tonalites(config.dossier);
    auto texte = texte_configuration(config, *port, tonalites);
    if (!texte) return std::unexpected(texte.error());
    if (auto r = ecrire_fichier(config.dossier / "config", *texte); !r) return std::unexpected(r.error());
    // accounts and contacts are emptied at each start, so entries left by an earlier run do not
    // come back.
    if (auto r = ecrire_fichier(config.dossier / "accounts", ""); !r) return std::unexpected(r.error());
    if (auto r = ecrire_fichier(config.dossier / "contacts", ""); !r) return std::unexpected(r.error());
    if (config.uuid_instance && uuid_valide(*config.uuid_instance)) {
        if (auto r = ecrire_fichier(config.dossier / "uuid", *config.uuid_instance); !r) {
            return std::unexpected(r.error());
        }
    } else {
        std::error_code ignore;
        // A uuid file from an earlier start would outlast the setting, so it is removed; a file
        // that is already missing is no error.
        std::filesystem::remove(config.dossier / "uuid", ignore);
    }
    if (tonalites) {
        std::error_code ec;
        // A failure here does not fail the start. The callback is tested first because calling an
        // empty std::function throws.
        std::filesystem::create_directories(*tonalites, ec);
        if (!ec && config.ecrire_tonalites) config.ecrire_tonalites(*tonalites);
    }
    return ConfigurationEcrite{*port, std::move(*texte)};
}

}  // namespace

std::expected<ConfigurationEcrite, std::string> ecrire_configuration_moteur(
    const ConfigurationMoteur& config) {
    if (!config.sous_garde) return ecrire_dossier_moteur(config);
    // The refusal is stored first and overwritten only if the guard runs the writes, so the
    // guard's own bool is not needed. The lambda holds resultat by reference, so the guard must
    // run it before returning, not later.
    std::expected<ConfigurationEcrite, std::string> resultat =
        std::unexpected(std::string(texte_demarrage_remplace));
    config.sous_garde([&] { resultat = ecrire_dossier_moteur(config); });
    return resultat;
}

}  // namespace tarvenn::moteur
