/*
 * Sends a new message from the station and puts the switch's refusals into French. The recipient,
 * text and client identifier are checked first, so a bad command ends before any request. The
 * message is then posted, again if no answer came, and the copy returned by the switch is read and
 * handed to the core. An error that carries an HTTP status means the switch answered, and the
 * retry loop relies on this.
 */
#include "messagerie/envoi_message.h"
#include "commun/json_analyse.h"

#include <chrono>

#include "commun/texte.h"
#include "messagerie/lecture_message.h"
#include "moteur/identifiants.h"

namespace tarvenn::messagerie {

using J = nlohmann::ordered_json;

// Takes a pointer so that a missing member (null) is refused like one of the wrong type. The limit
// is in bytes, not characters: 200 pass, 201 do not, and an accented letter counts for two in
// UTF-8. The text is returned as it came, without trimming.
std::optional<std::string> verifier_identifiant_envoi(const J* valeur) {
    if (!valeur || !valeur->is_string()) return std::nullopt;
    auto texte = valeur->get<std::string>();
    if (texte.empty() || texte.size() > 200 || commun::contient_controle(texte)) return std::nullopt;
    return texte;
}

// Rebuilds the recipient instead of copying it, so only `type` and its one identifier go out:
// {"type":"poste","id":"p1","x":1} becomes {"type":"poste","id":"p1"}.
std::optional<J> lire_destinataire_message(const J& valeur) {
    if (!valeur.is_object()) return std::nullopt;
    auto t = valeur.find("type");
    if (t == valeur.end() || !t->is_string()) return std::nullopt;
    const auto type = t->get<std::string>();
    auto membre = [&](const char* cle) -> const J* {
        auto it = valeur.find(cle);
        return it == valeur.end() ? nullptr : &*it;
    };
    // Each known type names its identifier under its own key; an unknown type is refused.
    const char* cle = nullptr;
    if (type == "fil")
        cle = "cle";
    else if (type == "poste" || type == "membre")
        cle = "id";
    else if (type == "agence" || type == "secretariat")
        cle = "etablissement";
    else
        return std::nullopt;
    J sortie = J::object();
    sortie["type"] = type;
    // Only `secretariat` may go without its identifier: with no usable `etablissement` the result
    // is just {"type":"secretariat"}, where the other types are refused.
    auto id = verifier_identifiant_envoi(membre(cle));
    if (id)
        sortie[cle] = *id;
    else if (type != "secretariat")
        return std::nullopt;
    return sortie;
}

// Gives message-specific texts for the cases it knows and leaves the rest to the general
// `erreur_reponse_standard`; a 403 or 409 with another `motif` breaks out of the switch to reach
// it. The status is kept beside each specific text.
ErreurStandard erreur_message_poste(uint16_t statut, std::string_view corps) {
    const auto v = corps_json(corps);
    const auto motif = membre_texte(v, "motif");
    const auto erreur = membre_texte(v, "erreur");
    auto texte = [&](const char* t) { return ErreurStandard{t, statut}; };
    switch (statut) {
        case 400:
            return texte("Demande refusée par le standard.");
        case 403:
            if (motif == "pas_auteur") return texte("Seul l'auteur peut modifier ou supprimer ce message.");
            break;
        case 404:
            // A 404 can concern the quoted message or the target itself. Only the wording of
            // `erreur` separates them, so this test depends on the switch's French text.
            if (erreur && erreur->find("cité") != std::string::npos)
                return texte("Le message cité n'est plus disponible.");
            return texte("Message introuvable (supprimé, ou plus lisible depuis ce poste).");
        case 409:
            if (motif == "trop") return texte("Trop de réactions sur ce message.");
            if (motif == "supprime") return texte("Ce message a été supprimé.");
            if (motif == "delai_depasse")
                return texte("Ce message ne se modifie plus (15 minutes passées, ou message vocal).");
            break;
        default:
            break;
    }
    return standard::erreur_reponse_standard(statut, corps);
}

namespace {

std::expected<MessagePoste, ErreurStandard> lire_envoi(const standard::ResultatStandard& r,
                                                       const std::optional<std::string>& organisation) {
    if (!r) return std::unexpected(r.error());
    if (r->statut < 200 || r->statut > 299) {
        // Only the quoted-message 404 uses the message texts: a send targets no existing message,
        // so "Message introuvable" would mislead. Other refusals get the general text.
        if (r->statut == 404 && r->corps.find("cité") != std::string::npos)
            return std::unexpected(erreur_message_poste(r->statut, r->corps));
        return std::unexpected(standard::erreur_reponse_standard(r->statut, r->corps));
    }
    auto v = commun::analyser_json_borne<commun::Json>(r->corps);
    commun::Json message = nullptr;
    // An unreadable body, or one without `message`, leaves the value null, and
    // `lire_message_poste` decides on it.
    if (!v.is_discarded() && v.is_object() && v.contains("message")) message = v["message"];
    auto m = lire_message_poste(message, organisation);
    // Keeping the 2xx status stops the retry loop, so a message the switch has accepted is not
    // posted again because its answer could not be read.
    if (!m) return std::unexpected(ErreurStandard{texte_reponse_illisible, r->statut});
    return std::move(*m);
}

}  // namespace

// The parameters are taken by value because the coroutine uses them after suspending, across
// pauses and requests.
asio::awaitable<std::expected<J, std::string>> envoyer_message(ClientStandardPartage s, J destinataire,
                                                               std::string texte, std::string id_client,
                                                               std::optional<std::string> organisation,
                                                               std::optional<std::string> reponse_a) {
    auto dest = lire_destinataire_message(destinataire);
    if (!dest) co_return std::unexpected(std::string(texte_destinataire_illisible));
    auto propre = texte_message(texte);
    if (!propre) co_return std::unexpected(propre.error());
    if (!moteur::identifiant_valide(id_client))
        co_return std::unexpected(std::string(texte_identifiant_envoi_illisible));
    auto lien = standard::lien_standard(*s);
    if (!lien) co_return std::unexpected(std::string(standard::texte_poste_non_relie));
    const auto client = standard::client_http_standard(*s, false);

    // Built once, before the loop, so each attempt carries the same `idClient` and a repeat can be
    // matched with a first post whose answer was lost.
    J corps = J::object();
    corps["destinataire"] = *dest;
    corps["texte"] = *propre;
    corps["idClient"] = id_client;
    if (organisation) corps["organisation"] = *organisation;
    // An empty `reponseA` counts as no quotation, and the key is left out.
    if (reponse_a && !reponse_a->empty()) corps["reponseA"] = *reponse_a;

    std::expected<MessagePoste, ErreurStandard> resultat =
        std::unexpected(standard::erreur_standard_injoignable());
    // At most three attempts, with pauses of 800 ms before the second and 1600 ms before the
    // third; the first starts at once and nothing waits after the last.
    for (int essai = 0; essai < 3; ++essai) {
        if (essai > 0) {
            auto pause = s->coeur->horloge->dormir(std::chrono::milliseconds(800 * essai));
            (void)co_await std::move(pause);
        }
        auto envoi = envoyer_json(client, *lien, "messages", corps);
        standard::ResultatStandard r = co_await std::move(envoi);
        resultat = lire_envoi(r, organisation);
        // Only an error without a status, where no answer came, is tried again. A 409 or a 500 has
        // one and ends the loop on the first attempt.
        if (resultat || resultat.error().statut) break;
    }
    if (!resultat) {
        // Reached once, after the final failure, not after each failed attempt.
        verifier_fin_session(s);
        co_return std::unexpected(resultat.error().message);
    }
    // The core receives the message only here, in the form the switch returned, so a failed send
    // adds none.
    co_return retenir_message_envoye(*s->coeur, std::move(*resultat));
}

}  // namespace tarvenn::messagerie
