// Transport failures of the HTTP engine, typed so callers pick their own message, with a short text.
// An HTTP status is never an error here: a 500 answer is a `ReponseHttp`.
#pragma once

#include <optional>
#include <string>

namespace tarvenn::execution::http {

enum class GenreErreurHttp {
    delai_depasse,     // the total or the connection time limit passed
    connexion,         // name not resolved, connection refused or broken
    certificat,        // the server's certificate refused: untrusted authority, wrong host, pin mismatch
    tls,               // any other failure of the secure connection (handshake, ciphers, trust file)
    annulee,           // cancelled by the caller, or the engine stopped
    trop_grande,       // the body went past the request's size limit
    requete_invalide,  // malformed URL, method or header; refused scheme
    autre,
};

struct ErreurHttp {
    GenreErreurHttp genre = GenreErreurHttp::autre;
    std::string texte;  // short French text, the transport's detail in parentheses
    // The status of the final answer when its status line had arrived before the failure (a body cut
    // short, a time limit passed while reading it); none when no answer began.
    std::optional<long> statut_recu;
};

// The French words of a kind of failure ("délai dépassé", …).
const char* libelle(GenreErreurHttp genre);

ErreurHttp erreur_http(GenreErreurHttp genre, const std::string& detail = {});

}  // namespace tarvenn::execution::http
