/*
 * Turns a command into JSON text and sorts a received payload into a response, an event or nothing
 * of use. Reading tests for a response first, so a payload marked as both is a response; only then
 * is the object handed to construire_evenement.
 */
#include "moteur/message_moteur.h"
#include "commun/json_analyse.h"

#include <nlohmann/json.hpp>

namespace tarvenn::moteur {

std::string formuler_requete(std::string_view commande, std::string_view params, std::string_view jeton) {
    nlohmann::ordered_json requete;
    requete["command"] = std::string(commande);
    requete["params"] = std::string(params);
    requete["token"] = std::string(jeton);
    // The replace handler keeps dump from throwing on text that is not valid UTF-8.
    return requete.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

MessageMoteur lire_message(std::string_view charge) {
    auto objet = commun::analyser_json_borne<nlohmann::json>(charge);
    if (objet.is_discarded() || !objet.is_object()) return MessageIgnore{};
    auto reponse = objet.find("response");
    // Only the boolean true marks a response: with "response":false the payload can still be read
    // as an event below.
    if (reponse != objet.end() && reponse->is_boolean() && reponse->get<bool>()) {
        ReponseRecue r;
        if (auto it = objet.find("token"); it != objet.end() && it->is_string())
            r.jeton = it->get<std::string>();
        if (auto it = objet.find("ok"); it != objet.end() && it->is_boolean()) r.ok = it->get<bool>();
        if (auto it = objet.find("data"); it != objet.end() && it->is_string())
            r.donnees = it->get<std::string>();
        return r;
    }
    auto evenement = objet.find("event");
    // An event is marked by the boolean true or by the text "true"; 1 or "yes" is ignored.
    bool est_evenement = evenement != objet.end() &&
                         ((evenement->is_boolean() && evenement->get<bool>()) ||
                          (evenement->is_string() && evenement->get_ref<const std::string&>() == "true"));
    if (!est_evenement) return MessageIgnore{};
    auto e = construire_evenement(objet);
    if (!e || std::holds_alternative<Autre>(*e)) return MessageIgnore{};
    return std::move(*e);
}

}  // namespace tarvenn::moteur
