// One HTTP request for the engine: what to send, how long it may take, whom to trust and how much to accept.
// Redirects are never followed and the content type is never guessed: callers say what they send.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarvenn::execution::http {

struct RequeteHttp {
    std::string methode = "GET";  // upper-case token: GET, POST, PUT, DELETE, PATCH, HEAD…
    std::string url;
    std::vector<std::pair<std::string, std::string>> en_tetes;
    std::string corps;
    // Sent as `Content-Type` when not empty; otherwise no content type is sent at all.
    std::string type_contenu;
    std::optional<std::string> agent_utilisateur;

    std::chrono::milliseconds limite_totale{30'000};
    std::chrono::milliseconds limite_connexion{10'000};

    // A PEM file of authorities trusted in addition to the system's.
    std::optional<std::string> fichier_ca_supplementaire;
    // A PEM certificate trusted alone, in place of every authority (the host name is still checked).
    std::optional<std::string> certificat_epingle;
    // The server's public key must match: "sha256//" + Base64 of the key's SHA-256 (several joined by ';'),
    // or the path of a PEM or DER public key file. Checked on top of the chain of trust.
    std::optional<std::string> cle_publique_epinglee;

    bool https_seulement = false;
    // Sends the path exactly as written ("/a/../b" stays so), for requests whose path is signed.
    bool chemin_tel_quel = false;
    // Opens a connection of its own and keeps none afterwards.
    bool connexion_privee = false;
    // A pooled connection idle for longer than this is not reused.
    std::optional<std::chrono::seconds> inactivite_max_connexion;

    // Largest body accepted; a longer answer fails with `trop_grande`.
    std::size_t taille_max_reponse = 16 * 1024 * 1024;
};

}  // namespace tarvenn::execution::http
