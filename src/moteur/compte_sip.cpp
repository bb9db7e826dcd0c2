/*
 * Turns account records into the one-line descriptions handed to the engine. The switch's account
 * is first reshaped into the outside account's record, so one function builds the line for both
 * kinds. The switch's line is then made by editing that finished text, which ties the replacements
 * to the exact wording the builder emits. Nothing is kept between calls.
 */
#include "moteur/compte_sip.h"

#include <fmt/format.h>

#include "commun/texte.h"

namespace tarvenn::moteur {

namespace {

constexpr std::string_view codecs_compte = "opus/48000/1,PCMA,PCMU";
constexpr std::string_view codecs_standard = "PCMU,PCMA";

void remplacer_tout(std::string& texte, std::string_view ancien, std::string_view nouveau) {
    // The search resumes after the inserted text, so a replacement that contains the old text is
    // not replaced again. The old text must not be empty: an empty match is found at every
    // position and the loop would not end.
    for (auto pos = texte.find(ancien); pos != std::string::npos;
         pos = texte.find(ancien, pos + nouveau.size())) {
        texte.replace(pos, ancien.size(), nouveau);
    }
}

// The display name as stored, without the characters that would end or escape its quoted form.
std::string nom_affiche_propre(std::string_view nom) {
    std::string propre;
    for (char c : nom) {
        // These characters are dropped, not escaped: Ana "Bo" <x> becomes Ana Bo x.
        if (c == '\n' || c == '\r' || c == '"' || c == '<' || c == '>' || c == '\\') continue;
        propre += c;
    }
    return propre;
}

}  // namespace

std::string_view texte_transport(TransportStandard transport) {
    switch (transport) {
        case TransportStandard::tcp:
            return "tcp";
        case TransportStandard::udp:
            return "udp";
        case TransportStandard::tls:
            return "tls";
    }
    // Reached only by a value outside the enumerators, such as one cast from another integer.
    return "tcp";
}

CompteSip compte_depuis_standard(const CompteStandard& compte, TransportStandard transport) {
    CompteSip c;
    c.utilisateur = compte.utilisateur;
    c.motDePasse = compte.motDePasse;
    c.domaine = compte.serveur;
    c.transport = std::string(texte_transport(transport));
    return c;
}

std::string aor_compte(const CompteSip& compte) {
    return fmt::format("sip:{}@{};transport={}", compte.utilisateur, compte.domaine,
                       compte.transport.empty() ? "udp" : compte.transport);
}

std::string ligne_compte_sip(const CompteSip& compte, uint32_t regint) {
    std::string_view transport = compte.transport.empty() ? std::string_view("udp") : compte.transport;
    std::string ligne;
    if (!commun::rogner(compte.nomAffiche).empty()) {
        ligne = fmt::format("\"{}\" <sip:{}@{};transport={}>", nom_affiche_propre(compte.nomAffiche),
                            compte.utilisateur, compte.domaine, transport);
    } else {
        ligne = fmt::format("<sip:{}@{};transport={}>", compte.utilisateur, compte.domaine, transport);
    }
    if (auto auth = commun::rogner(compte.identifiantAuth); !auth.empty()) {
        ligne += ";auth_user=";
        ligne += auth;
    }
    ligne += ";auth_pass=";
    ligne += compte.motDePasse;
    if (auto proxy = commun::rogner(compte.proxy); !proxy.empty()) {
        ligne += ";outbound=\"";
        // A bare proxy.exemple gives ;outbound="sip:proxy.exemple;lr", where the quotes keep ;lr
        // inside the outbound value instead of making it a parameter of the account.
        if (!proxy.starts_with("sip:") && !proxy.starts_with("sips:")) ligne += "sip:";
        ligne += proxy;
        ligne += ";lr\"";
    }
    ligne += fmt::format(";regint={}", regint);
    ligne += ";answermode=manual;audio_codecs=";
    ligne += codecs_compte;
    ligne += ";ptime=20;mwi=yes;dtmfmode=rtpevent";
    return ligne;
}

std::string ligne_compte_standard(const CompteStandard& compte, TransportStandard transport,
                                  const std::optional<std::string>& stun) {
    auto enregistrement = compte_depuis_standard(compte, transport);
    std::string ligne = ligne_compte_sip(enregistrement, 30);
    // Both searches must match to the letter what ligne_compte_sip writes. A change there that is
    // not followed here leaves MWI on or the outside codec list in place, with no error.
    remplacer_tout(ligne, ";mwi=yes", ";mwi=no");
    remplacer_tout(ligne, fmt::format(";audio_codecs={}", codecs_compte),
                   fmt::format(";audio_codecs={}", codecs_standard));
    // The address goes in without quotes; the check refuses semicolons, quotes and spaces, so it
    // stays one parameter.
    if (stun && uri_stun_valide(*stun)) {
        ligne += ";medianat=stun;stunserver=";
        ligne += *stun;
    }
    if (enregistrement.transport == "tls") ligne += ";mediaenc=srtp-mand";
    return ligne;
}

bool uri_stun_valide(std::string_view texte) {
    if (texte.size() <= 4 || texte.size() > 200) return false;
    std::string_view reste;
    if (texte.starts_with("stun:")) {
        reste = texte.substr(5);
    } else if (texte.starts_with("stuns:")) {
        reste = texte.substr(6);
    } else {
        return false;
    }
    // "stun:" alone is 5 bytes and passes the size test, but is refused here; "stun:a" is the
    // shortest text accepted.
    if (reste.empty()) return false;
    for (char c : reste) {
        bool permis = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '-' || c == ':' || c == '[' || c == ']' || c == '_';
        if (!permis) return false;
    }
    return true;
}

}  // namespace tarvenn::moteur
