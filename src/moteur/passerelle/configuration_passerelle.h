// The gateway's copy of the engine configuration: the folder written for the program's engine, rewritten for
// the distribution's engine 1.0 (module folder, audio driver, DNS ports, private control port).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarvenn::moteur::passerelle {

// The audio driver used in place of one the engine 1.0 lacks (the sound server is reached through its ALSA
// plugin), and its device.
inline constexpr std::string_view pilote_remplacement = "alsa";
inline constexpr std::string_view peripherique_remplacement = "default";

struct ConfigurationReecrite {
    // The text of "config" for the engine 1.0.
    std::string texte;
    // The control port the program connects to (from its "ctrl_tcp_listen").
    uint16_t port_public = 0;
    // The trust file of TLS accounts ("sip_cafile"), when there is one.
    std::optional<std::filesystem::path> fichier_ca;
};

// Rewrites the program's "config" text: "module_path" becomes `dossier_modules`, the control port becomes
// 127.0.0.1:`port_prive`, the drivers "pulse" and "coreaudio" become `pilote_remplacement`, a "dns_server"
// without a port gets ":53", and a "module" line stays only when `module_present` knows it (the modules of
// the audio drivers in use are added). Fails when the text names no control port on 127.0.0.1.
std::expected<ConfigurationReecrite, std::string> reecrire_configuration(
    std::string_view texte, const std::filesystem::path& dossier_modules, uint16_t port_prive,
    const std::function<bool(std::string_view)>& module_present);

// A DNS server with a port: "192.0.2.1" → "192.0.2.1:53", "::1" or "[::1]" → "[::1]:53"; others unchanged.
std::string serveur_dns_avec_port(std::string_view serveur);

// Reads `dossier`/config, writes the rewritten copy into `copie` (mode 0700: "config", empty "accounts" and
// "contacts", and "uuid" when the original has one). The error is a French text.
std::expected<ConfigurationReecrite, std::string> ecrire_copie_configuration(
    const std::filesystem::path& dossier, const std::filesystem::path& copie,
    const std::filesystem::path& dossier_modules, uint16_t port_prive);

}  // namespace tarvenn::moteur::passerelle
