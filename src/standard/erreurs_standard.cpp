// The status-to-French table of the phone API.
#include "standard/erreurs_standard.h"
#include "commun/json_analyse.h"

#include "standard/erreur_transport.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace tarvenn::standard {

namespace {

// Turns an answer of the phone API, or a transport failure, into the French sentence the user
// reads. The body is first reduced to two optional strings; the status then picks the sentence,
// and the strings refine it for 401, 404 and 409. One test on `motif` serves both the
// ended-session check and the 401 sentence, so the two agree. A transport failure carries no
// status, which tells it apart from an answer.
struct MembresErreur {
    std::optional<std::string> erreur;
    std::optional<std::string> motif;
};

// A body that does not parse or is not an object leaves both members empty, and a member of
// another kind counts as absent; the sentence then rests on the status alone.
MembresErreur lire_membres(std::string_view corps) {
    MembresErreur m;
    auto doc = commun::analyser_json_borne<nlohmann::json>(corps);
    if (doc.is_discarded() || !doc.is_object()) return m;
    if (auto it = doc.find("erreur"); it != doc.end() && it->is_string()) m.erreur = it->get<std::string>();
    if (auto it = doc.find("motif"); it != doc.end() && it->is_string()) m.motif = it->get<std::string>();
    return m;
}

bool contient(const std::optional<std::string>& texte, std::string_view mot) {
    return texte && texte->find(mot) != std::string::npos;
}

// The bare prefix is exactly 9 bytes, so "occupant_" passes and "occupant" does not.
bool motif_occupant(const std::optional<std::string>& motif) {
    return motif && motif->size() >= 9 && motif->starts_with("occupant_");
}

std::string message_pour(uint16_t statut, const MembresErreur& m) {
    switch (statut) {
        case 400:
            return "Demande refusée par le standard (texte vide ou illisible).";
        case 401:
            if (motif_occupant(m.motif))
                return "Votre session sur ce poste est terminée : identifiez-vous de nouveau.";
            return "Le standard ne reconnaît plus ce poste : refaites l'appairage avec un nouveau code.";
        case 404:
            // Tested before "organisation": a text holding both words gives the recipient's
            // sentence.
            if (contient(m.erreur, "destinataire")) return "Destinataire inconnu (ou d'un autre cabinet).";
            if (contient(m.erreur, "organisation")) return "Cabinet inconnu de ce poste.";
            return "Cette fonction n'est pas encore en service sur le standard.";
        case 409:
            if (m.motif && *m.motif == "sante_sans_hds")
                return "Messagerie fermée pour cet établissement de santé : aucun message n'est écrit tant "
                       "que "
                       "l'hébergement des données de santé n'est pas en service.";
            if (contient(m.erreur, "aucun poste"))
                return "Aucun poste ne reçoit ce message : le destinataire n'a pas de poste.";
            if (contient(m.erreur, "aucune agence"))
                return "Ce poste n'est rattaché à aucune agence : demandez au cabinet de le rattacher.";
            // A 409 matching none of these reasons leaves the switch for the general sentence, "Le
            // standard a répondu 409.".
            break;
        case 413:
            return "Message trop long (2 000 caractères au plus).";
        case 429:
            return "Trop de demandes au standard : nouvel essai dans une minute.";
        case 503:
            return "Le standard démarre : nouvel essai dans un instant.";
        default:
            break;
    }
    return fmt::format("Le standard a répondu {}.", statut);
}

}  // namespace

bool session_occupant_terminee(uint16_t statut, std::string_view corps) {
    // The status goes first, so the body is parsed for a 401 only.
    if (statut != 401) return false;
    return motif_occupant(lire_membres(corps).motif);
}

ErreurStandard erreur_reponse_standard(uint16_t statut, std::string_view corps) {
    return ErreurStandard{message_pour(statut, lire_membres(corps)), statut};
}

ErreurStandard erreur_standard_injoignable() {
    return ErreurStandard{texte_standard_injoignable, std::nullopt};
}

const char* texte_transport_standard(const execution::http::ErreurHttp& erreur) {
    return erreur.genre == execution::http::GenreErreurHttp::certificat ? texte_certificat_standard_refuse
                                                                        : texte_standard_injoignable;
}

ErreurStandard erreur_transport_standard(const execution::http::ErreurHttp& erreur) {
    return ErreurStandard{texte_transport_standard(erreur), std::nullopt};
}

}  // namespace tarvenn::standard
