/*
 * Carries out the two actions offered by a message about a passed-on call. Both find the message
 * in the thread and test the rights it carries before anything leaves the station. The text
 * message is cleaned, posted to the switch, and its answer turned into a French sentence; the call
 * back is built as a SIP address from the message's target and the account's server, then handed
 * to the core.
 */
#include "messagerie/patient.h"

#include "coeur/numero.h"
#include "coeur/placement_appel.h"
#include "commun/texte.h"

namespace tarvenn::messagerie {

using J = nlohmann::ordered_json;

namespace {
constexpr const char* texte_rappel_impossible = "Rappel impossible depuis l'application.";
}

std::optional<std::string> nettoyer_sms(std::string_view texte) {
    std::string propre;
    std::size_t pos = 0;
    while (pos < texte.size()) {
        // The pair must be matched before single characters are read, otherwise CR and LF would be
        // handled separately. "a\r\nb\tc" becomes "a\nbc": one line break kept, the tab dropped.
        if (texte.substr(pos, 2) == "\r\n") {
            propre += '\n';
            pos += 2;
            continue;
        }
        const std::size_t debut = pos;
        auto c = commun::lire_scalaire(texte, pos);
        // When no character can be decoded, `c` is empty and the bytes just passed over are copied
        // unchanged.
        if (c && *c != U'\n' && commun::est_controle(*c)) continue;
        propre.append(texte.substr(debut, pos - debut));
    }
    auto t = commun::rogner(propre);
    // The limit applies to the cleaned text: a CR LF counts once, and trimmed or removed
    // characters do not count.
    if (t.empty() || commun::compter_scalaires(t) > 320) return std::nullopt;
    return std::string(t);
}

asio::awaitable<std::expected<std::string, std::string>> sms_patient(ClientStandardPartage s, std::string id,
                                                                     std::string texte) {
    auto trouve = trouver_message_poste(*s->coeur, id);
    if (!trouve) co_return std::unexpected(trouve.error());
    // Refers to the copy held by `trouve`, so it stays valid across the wait below even if the
    // thread changes meanwhile.
    const auto& m = trouve->first;
    if (!m.appel || !m.appel->sms)
        co_return std::unexpected(std::string("Ce message ne permet pas d'écrire au patient."));
    if (!m.appel->sms->disponible)
        co_return std::unexpected(m.appel->sms->raison.value_or("SMS indisponible."));
    auto propre = nettoyer_sms(texte);
    if (!propre) co_return std::unexpected(std::string("SMS : 1 à 320 caractères."));
    auto lien = standard::lien_standard(*s);
    if (!lien) co_return std::unexpected(std::string(standard::texte_poste_non_relie));
    const auto client = standard::client_http_standard(*s, true);

    J corps = J::object();
    corps["message"] = id;
    corps["texte"] = *propre;
    // Named only when the message belongs to an organisation other than the station's own.
    if (trouve->second) corps["organisation"] = *trouve->second;
    auto envoi = envoyer_json(client, *lien, "messages/sms", corps);
    standard::ResultatStandard r = co_await std::move(envoi);
    if (!r) co_return std::unexpected(r.error().message);

    const auto v = corps_json(r->corps);
    std::optional<std::string> erreur = membre_texte(v, "erreur");
    // A blank error text is turned into none, so that the `value_or` fallbacks below apply instead
    // of showing an empty sentence.
    if (erreur) {
        auto t = commun::rogner(*erreur);
        erreur = t.empty() ? std::nullopt : std::optional<std::string>(std::string(t));
    }
    const auto motif = membre_texte(v, "motif");
    std::expected<std::string, std::string> resultat;
    const auto statut = r->statut;
    // Must come before the general 2xx case, which would also match 202 and report the message as
    // sent. The doubt is returned as a success value carrying a warning; a 202 with another
    // motive, or none, gives "SMS envoyé.".
    if (statut == 202 && motif == "incertain")
        resultat = erreur.value_or("Envoi incertain : vérifiez avant de le renvoyer.");
    else if (statut >= 200 && statut <= 299)
        resultat = std::string("SMS envoyé.");
    else if (statut == 400)
        resultat = std::unexpected(std::string("SMS refusé : 1 à 320 caractères."));
    else if (statut == 404)
        resultat = std::unexpected(std::string("Ce message ne permet plus d'écrire au patient."));
    else if (statut == 409 || statut == 502)
        resultat = std::unexpected(erreur.value_or("Le SMS n'est pas parti."));
    else if (statut == 429)
        resultat = std::unexpected(std::string("Trop d'essais : réessayez dans une minute."));
    else
        resultat = std::unexpected(standard::erreur_reponse_standard(statut, r->corps).message);
    // Runs for any answered request, whatever its status, once the sentence is settled: the end of
    // a session does not alter what the caller is told.
    verifier_fin_session(s);
    co_return resultat;
}

std::expected<std::string, std::string> rappeler_patient(const ClientStandardPartage& s,
                                                         std::string_view id) {
    auto& c = *s->coeur;
    auto trouve = trouver_message_poste(c, id);
    if (!trouve) return std::unexpected(trouve.error());
    const auto& m = trouve->first;
    if (!m.appel || !m.appel->rappel) return std::unexpected(std::string(texte_rappel_impossible));
    const auto& rappel = *m.appel->rappel;
    if (!rappel.disponible) return std::unexpected(std::string("Appels sortants fermés par le cabinet."));
    // The target becomes the user part of a SIP address below, so its form is checked before it is
    // used.
    if (!rappel.cible.starts_with("rappel-") || !coeur::identifiant_simple_valide(rappel.cible))
        return std::unexpected(std::string(texte_rappel_impossible));
    std::optional<std::string> hote;
    if (auto compte = s->services->charger_compte_standard(c)) {
        auto serveur = compte->serveur;
        // The account may hold a bare server name; "exemple.fr" becomes "sip:exemple.fr" so that
        // the host is read from a full URI. An existing "sip:" or "sips:" prefix is kept.
        if (!serveur.starts_with("sip:") && !serveur.starts_with("sips:")) serveur = "sip:" + serveur;
        hote = coeur::domaine_uri(serveur);
    }
    if (!hote || hote->empty() || commun::contient_controle_ou_espace(*hote))
        return std::unexpected(std::string(standard::texte_poste_non_relie));
    return coeur::passer_appel(c, "sip:" + rappel.cible + "@" + *hote, std::nullopt);
}

}  // namespace tarvenn::messagerie
