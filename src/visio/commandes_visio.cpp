// The video call commands and their registration on the dispatcher.
#include "visio/commandes_visio.h"
#include "coeur/operations_coeur.h"
#include "commun/json_analyse.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <utility>

#include "coeur/construction_etat.h"
#include "coeur/numero.h"
#include "coeur/placement_appel.h"
#include "commandes/lancements.h"
#include "commun/json_ecriture.h"
#include "commun/url.h"
#include "visio/acces_visio.h"
#include "visio/donnees_visio.h"
#include "visio/erreurs_visio.h"
#include "visio/module_visio.h"
#include "visio/visios_entrantes.h"

namespace tarvenn::visio {

namespace {

using standard::ErreurStandard;

// Builds an error raised on this side. The status stays empty because no answer was received, so a
// test such as `statut == 404` can't match it.
ErreurStandard erreur_texte(const char* texte) {
    return ErreurStandard{texte, std::nullopt};
}

// The returned check captures the shared pointer by value, so the context lives as long as the
// check, even while a request is suspended.
VerificationLien verificateur(const ContexteVisioPartage& contexte) {
    return [contexte](std::string_view l) { return contexte->verifier_lien(l); };
}

void verifier_fin_session(const ContexteVisio& contexte) {
    (void)contexte.standard->services->verifier_fin_session_occupant(contexte.coeur());
}

// Tells which phases make a phone call one that a video call may take over from. Each phase not
// listed counts as not in progress.
bool en_cours(coeur::PhaseAppel phase) {
    using coeur::PhaseAppel;
    return phase == PhaseAppel::numerotation || phase == PhaseAppel::en_cours ||
           phase == PhaseAppel::attente || phase == PhaseAppel::transfert;
}

// Accepts 1 to 256 bytes, each from 0x21 to 0x7E. A space (0x20), a control character or a byte of
// an accented letter refuses the whole text, whether `char` is signed or not.
bool octets_visibles(std::string_view t) {
    return !t.empty() && t.size() <= 256 &&
           std::all_of(t.begin(), t.end(), [](char ch) { return ch >= 0x21 && ch <= 0x7E; });
}

// The engine identifier of the first call in progress with `cible`'s station, when it is usable.
std::optional<std::string> bascule_vers(coeur::Coeur& c, const std::string& cible) {
    // The search runs on a copy of the call table, with one clock reading for all its calls, so
    // each is judged visible or not at the same instant.
    const auto table = coeur::copie_appels(c);
    const auto maintenant = c.maintenant();
    for (const auto& a : table.appels) {
        if (!coeur::appel_visible(maintenant, a) || !en_cours(a.vue.phase)) continue;
        // A telephone number gives no station here, and an empty optional never equals `cible`, so
        // outside calls are passed over.
        if (numero_de_uri_sip(a.vue.numero) != cible) continue;
        // The first matching call decides. If its engine identifier is absent or unusable the
        // search stops with none, rather than naming a later call to the same station.
        if (a.id_moteur && octets_visibles(*a.id_moteur)) return a.id_moteur;
        return std::nullopt;
    }
    return std::nullopt;
}

// An absent and an empty organisation are treated alike: the member is left out of the body
// instead of being sent empty.
void ajouter_organisation(nlohmann::ordered_json& corps, const std::optional<std::string>& organisation) {
    if (organisation && !organisation->empty()) corps["organisation"] = *organisation;
}

// The two overloads turn a result into a command answer, and `repondre` picks one by the result's
// type. Only the message of an error reaches the interface; its status is dropped here.
cadre::ReponseCommande reponse(const ResultatVisio& r) {
    if (!r) return std::unexpected(r.error().message);
    return commun::Json(json_appel_visio(*r));
}

cadre::ReponseCommande reponse(const ResultatJsonVisio& r) {
    if (!r) return std::unexpected(r.error().message);
    return commun::Json(*r);
}

// Only a JSON `true` counts. A missing member, null, 1 or the text "true" all read as false, and
// so does a document that is not an object.
bool vrai_json(const nlohmann::json& doc, const char* membre) {
    if (!doc.is_object()) return false;
    auto it = doc.find(membre);
    return it != doc.end() && it->is_boolean() && it->get<bool>();
}

template <class R>
using ResultatLu = std::expected<R, ErreurStandard>;

// One request to an endpoint under the link's base (with a JSON body when given): a 200 answer is read by
// `lire`, another status is the switch's refusal as the video errors read it, a transport failure stays as
// it came. The end of an occupant's session is checked once the answer is in.
template <class R>
asio::awaitable<ResultatLu<R>> demander_visio(ContexteVisioPartage contexte, standard::LienStandard lien,
                                              bool longue, std::string methode, std::string chemin,
                                              std::optional<std::string> corps,
                                              std::function<ResultatLu<R>(const std::string&)> lire) {
    // The parameters are taken by value because they must live in the coroutine frame until the
    // answer comes, after the caller's own temporaries may be gone.
    auto client = standard::client_http_standard(*contexte->standard, longue);
    auto requete = standard::preparer_requete_standard(client, methode, lien.base + chemin);
    if (corps) standard::ajouter_corps_json(requete, std::move(*corps));
    auto compte = lien.compte;
    auto envoi = standard::envoyer_requete_standard(std::move(requete), std::move(compte));
    auto reponse_http = co_await std::move(envoi);
    // An expected value needs a content from the start; each of the three branches below replaces
    // this one.
    ResultatLu<R> resultat = std::unexpected(erreur_texte(standard::texte_standard_injoignable));
    if (!reponse_http)
        resultat = std::unexpected(reponse_http.error());
    else if (reponse_http->statut == 200)
        resultat = lire(reponse_http->corps);
    else
        resultat = std::unexpected(erreur_visio(reponse_http->statut, reponse_http->corps));
    // Runs for failures as well as for successes, and before the caller sees the result.
    verifier_fin_session(*contexte);
    co_return resultat;
}

}  // namespace

void oublier_visio_courante(coeur::Coeur& c, const std::string& appel) {
    // The comparison and the reset happen under one lock. A late answer about call A therefore
    // leaves `courante` alone when call B has taken its place meanwhile.
    auto v = visios(c).verrouiller();
    if ((*v)->courante == appel) (*v)->courante.reset();
}

asio::awaitable<ResultatVisio> appliquer_geste_visio(ContexteVisioPartage contexte, std::string appel,
                                                     std::string geste) {
    auto& c = contexte->coeur();
    // Hanging up is settled before anything else. The identifier is recorded before the request
    // leaves, so a second "raccrocher" for the same call gets a local "termine" even while the
    // first is still waiting. Only the last identifier is kept, so hanging up another call
    // replaces it.
    if (geste == "raccrocher") {
        auto v = visios(c).verrouiller();
        if ((*v)->raccrochee == appel) {
            AppelVisio termine;
            termine.appel = appel;
            termine.etat = "termine";
            co_return termine;
        }
        (*v)->raccrochee = appel;
    }
    auto lien = standard::lien_standard(*contexte->standard);
    if (!lien) co_return std::unexpected(erreur_texte(standard::texte_poste_non_relie));
    // These three gestures answer an offer, so it leaves the list before the network is involved.
    // The identifier also enters `ecartees`, even when no such offer is listed. The block ends the
    // lock before the first `co_await`; keep it so, or the lock would be held while the coroutine
    // is suspended.
    if (geste == "occupe" || geste == "refuser" || geste == "accepter") {
        auto garde = visios(c).verrouiller();
        auto& v = *garde;
        v->ecartees.insert(appel);
        std::erase_if(v->entrantes, [&](const auto& entrante) { return entrante.appel == appel; });
        // Set before the switch confirms, so the call already counts as this station's own while
        // the request is under way.
        if (geste == "accepter") v->courante = appel;
    }
    // Comes after the offer is removed and the lock released, and before the wait, so the ringing
    // does not depend on the switch's answer.
    actualiser_sonnerie_visio(c);

    auto client = standard::client_http_standard(*contexte->standard, false);
    auto verifier = verificateur(contexte);
    auto envoi = geste_visio(client, *lien, appel, geste, verifier);
    ResultatVisio resultat = co_await std::move(envoi);
    // Only a 404 leads to the second request; a failure without a status or with another one is
    // kept. The result of "refuser" then replaces the first, while `geste` stays "occupe" for the
    // rules below.
    if (geste == "occupe" && !resultat && resultat.error().statut == 404) {
        const std::string refuser = "refuser";
        auto refus = geste_visio(client, *lien, appel, refuser, verifier);
        resultat = co_await std::move(refus);
    }
    verifier_fin_session(*contexte);

    // Decides whether the call stops being the current one. After "accepter", an answer in state
    // "accepte" keeps it and one in state "termine" clears it. The four other gestures clear it
    // whatever the answer, and a failed "accepter" leaves it in place.
    bool oublier = false;
    if (resultat) {
        oublier = visio_finie(resultat->etat) ||
                  (geste == "occupe" || geste == "raccrocher" || geste == "refuser" || geste == "annuler");
    } else {
        oublier = geste != "accepter";
    }
    if (oublier) oublier_visio_courante(c, appel);
    // Published last, once both the list and the current call are up to date.
    publier_visios_entrantes(*contexte);
    co_return resultat;
}

asio::awaitable<ResultatVisio> visio_appeler(ContexteVisioPartage contexte, std::string cible,
                                             std::optional<std::string> organisation) {
    auto& c = contexte->coeur();
    if (!coeur::identifiant_simple_valide(cible))
        co_return std::unexpected(erreur_texte(texte_collegue_inconnu));
    // During a phone call, video is allowed only towards someone already in that call; any other
    // target is refused before a request is made.
    if (appel_telephonique_actif(c)) {
        const auto pairs = interlocuteur_actif(c);
        if (std::find(pairs.begin(), pairs.end(), cible) == pairs.end())
            co_return std::unexpected(erreur_texte(texte_terminez_appel));
    }
    auto lien = standard::lien_standard(*contexte->standard);
    if (!lien) co_return std::unexpected(erreur_texte(standard::texte_poste_non_relie));
    nlohmann::ordered_json corps{{"cible", cible}};
    ajouter_organisation(corps, organisation);
    // Names the phone call in progress with the same colleague, if there is one; otherwise the
    // member is absent.
    if (auto bascule = bascule_vers(c, cible)) corps["bascule"] = *bascule;

    auto envoi = demander_visio<AppelVisio>(
        contexte, *lien, false, "POST", "/postes/visio/appels", corps.dump(),
        [verifier = verificateur(contexte)](const std::string& reponse) -> ResultatVisio {
            // No fallback identifier is given, since the switch creates it: an answer without a
            // usable one cannot be followed and is an error despite its status 200.
            auto a = lire_appel_visio(reponse, std::nullopt, verifier);
            if (!a) return std::unexpected(ErreurStandard{texte_reponse_illisible, uint16_t{200}});
            return std::move(*a);
        });
    ResultatVisio resultat = co_await std::move(envoi);
    // Only a call that is ringing becomes the current one; any other state leaves `courante` as it
    // was. The lock lasts for this statement alone.
    if (resultat && resultat->etat == "sonne") (*visios(c).verrouiller())->courante = resultat->appel;
    co_return resultat;
}

asio::awaitable<ResultatVisio> visio_etat(ContexteVisioPartage contexte, std::string id,
                                          std::optional<uint8_t> attendre, std::optional<std::string> etat) {
    auto lien = standard::lien_standard(*contexte->standard);
    if (!lien) co_return std::unexpected(erreur_texte(standard::texte_poste_non_relie));
    const uint32_t attente = attendre.value_or(0);
    // The long-wait client is chosen only when a wait is asked for; an absent `attendre` counts as
    // 0.
    auto client = standard::client_http_standard(*contexte->standard, attente > 0);
    // The identifier goes into the path unescaped, so this check must come before the address is
    // built. A text such as "ab/cd?x" is refused for its "/" and "?".
    if (!identifiant_visio_valide(id)) co_return std::unexpected(erreur_texte(texte_appel_visio_inconnu));
    // The wait is capped at `attente_longue_s`, whatever larger value the interface sends.
    std::string url = lien->base + "/postes/visio/appels/" + id +
                      "?attendre=" + std::to_string(std::min<uint32_t>(attente, attente_longue_s));
    // An unknown state is left out rather than refused. The known ones are plain lowercase letters
    // and need no encoding.
    if (etat && etat_visio_valide(*etat)) url += "&etat=" + *etat;
    auto requete = standard::preparer_requete_standard(client, "GET", url);
    auto compte = lien->compte;
    auto envoi = standard::envoyer_requete_standard(std::move(requete), std::move(compte));
    auto reponse_http = co_await std::move(envoi);
    if (!reponse_http) co_return std::unexpected(reponse_http.error());
    if (reponse_http->statut != 200)
        co_return std::unexpected(erreur_visio(reponse_http->statut, reponse_http->corps));
    // The requested identifier serves as the fallback, so an answer that omits it is still
    // readable.
    auto a = lire_appel_visio(reponse_http->corps, id, verificateur(contexte));
    if (!a) co_return std::unexpected(ErreurStandard{texte_reponse_illisible, uint16_t{200}});
    if (visio_finie(a->etat)) oublier_visio_courante(contexte->coeur(), id);
    co_return std::move(*a);
}

asio::awaitable<ResultatJsonVisio> visio_canaux(ContexteVisioPartage contexte, std::string numero,
                                                std::optional<std::string> organisation) {
    // The cleaned number is what gets sent; one that cannot be cleaned stops here, before the link
    // is looked up.
    auto propre = coeur::nettoyer_numero(numero);
    if (!propre) co_return std::unexpected(erreur_texte(texte_numero_illisible));
    auto lien = standard::lien_standard(*contexte->standard);
    if (!lien) co_return std::unexpected(erreur_texte(standard::texte_poste_non_relie));
    std::string chemin = "/postes/visio/client?numero=" + commun::encoder_formulaire(*propre);
    if (organisation && !organisation->empty())
        chemin += "&organisation=" + commun::encoder_formulaire(*organisation);
    auto envoi = demander_visio<Json>(
        contexte, *lien, false, "GET", chemin, std::nullopt,
        [](const std::string& reponse) -> ResultatJsonVisio {
            auto doc = commun::analyser_json_borne<nlohmann::json>(reponse);
            if (doc.is_discarded())
                return std::unexpected(ErreurStandard{texte_reponse_illisible, uint16_t{200}});
            // The answer is rebuilt member by member, so nothing else the switch sends reaches the
            // interface. A channel it does not mention is reported as false.
            Json o = Json::object();
            o["fiche"] = vrai_json(doc, "fiche");
            o["sms"] = vrai_json(doc, "sms");
            o["email"] = vrai_json(doc, "email");
            auto raison = texte_json_borne(doc, "raison");
            o["raison"] = commun::texte_ou_nul(raison);
            return o;
        });
    ResultatJsonVisio resultat = co_await std::move(envoi);
    co_return resultat;
}

asio::awaitable<ResultatJsonVisio> visio_client(ContexteVisioPartage contexte, std::string numero,
                                                std::string canal, std::optional<std::string> organisation) {
    // Checked first, as the channel is copied as it stands into the request.
    if (canal != "sms" && canal != "email" && canal != "lien")
        co_return std::unexpected(erreur_texte(texte_canal_inconnu));
    auto propre = coeur::nettoyer_numero(numero);
    if (!propre) co_return std::unexpected(erreur_texte(texte_numero_illisible));
    auto lien = standard::lien_standard(*contexte->standard);
    if (!lien) co_return std::unexpected(erreur_texte(standard::texte_poste_non_relie));
    nlohmann::ordered_json corps{{"numero", *propre}, {"canal", canal}};
    ajouter_organisation(corps, organisation);
    auto envoi = demander_visio<Json>(
        contexte, *lien, true, "POST", "/postes/visio/client", corps.dump(),
        [verifier = verificateur(contexte)](const std::string& reponse) -> ResultatJsonVisio {
            auto doc = commun::analyser_json_borne<nlohmann::json>(reponse);
            // A body that is not JSON is not an object either, so it leaves `membre` empty and
            // ends in the same error as an absent or refused link.
            std::optional<std::string> membre;
            if (doc.is_object() && doc.contains("lienMembre") && doc["lienMembre"].is_string())
                membre = verifier(doc["lienMembre"].get<std::string>());
            if (!membre) return std::unexpected(ErreurStandard{texte_lien_client_invalide, uint16_t{200}});
            std::optional<std::string> invite;
            // Past the return above the document is known to be an object. The guest link is
            // optional: when absent or refused by the check it becomes null and the command still
            // succeeds.
            if (doc.contains("lienInvite") && doc["lienInvite"].is_string())
                invite = verifier(doc["lienInvite"].get<std::string>());
            auto issue = texte_json_borne(doc, "issue");
            static constexpr std::array<std::string_view, 5> issues = {"envoye", "simule", "refuse",
                                                                       "incertain", "copie"};
            // An absent or unknown outcome becomes "incertain", so the interface receives one of
            // the five listed values. For example, "livre" is reported as "incertain".
            if (!issue || std::find(issues.begin(), issues.end(), *issue) == issues.end())
                issue = "incertain";
            auto message = texte_json_borne(doc, "message");
            Json o = Json::object();
            o["lienMembre"] = *membre;
            o["lienInvite"] = commun::texte_ou_nul(invite);
            o["issue"] = *issue;
            o["message"] = message ? *message : std::string("Visio ouverte.");
            return o;
        });
    ResultatJsonVisio resultat = co_await std::move(envoi);
    co_return resultat;
}

namespace {

using commandes::Arguments;
using TacheCommande = asio::awaitable<cadre::ReponseCommande>;

// The answer of a command from the result of its work.
template <class R>
TacheCommande repondre(asio::awaitable<R> travail) {
    // The work starts only when awaited here, since an `asio::awaitable` is lazy.
    R resultat = co_await std::move(travail);
    co_return reponse(resultat);
}

// The asynchronous video commands: each row reads the command's arguments and starts its work.
const commandes::Lancements<ContexteVisioPartage> commandes_visio = {
    {"visio_geste",
     [](const ContexteVisioPartage& c, const Arguments& a) {
         // The arguments are read into values while the row runs, before the coroutine starts, so
         // the work keeps no reference to `a`.
         return repondre(
             appliquer_geste_visio(c, a.requis<std::string>("id"), a.requis<std::string>("geste")));
     }},
    {"visio_appeler",
     [](const ContexteVisioPartage& c, const Arguments& a) {
         return repondre(
             visio_appeler(c, a.requis<std::string>("cible"), a.optionnel<std::string>("organisation")));
     }},
    {"visio_etat",
     [](const ContexteVisioPartage& c, const Arguments& a) {
         // Both optional arguments may be absent: no wait is then requested and no state is added
         // to the address.
         return repondre(visio_etat(c, a.requis<std::string>("id"), a.optionnel<uint8_t>("attendre"),
                                    a.optionnel<std::string>("etat")));
     }},
    {"visio_canaux",
     [](const ContexteVisioPartage& c, const Arguments& a) {
         return repondre(
             visio_canaux(c, a.requis<std::string>("numero"), a.optionnel<std::string>("organisation")));
     }},
    {"visio_client",
     [](const ContexteVisioPartage& c, const Arguments& a) {
         return repondre(visio_client(c, a.requis<std::string>("numero"), a.requis<std::string>("canal"),
                                      a.optionnel<std::string>("organisation")));
     }},
};

}  // namespace

void enregistrer_commandes_visio(commandes::Repartiteur& r, ContexteVisioPartage contexte) {
    using cadre::ReponseCommande;
    using commandes::ContexteCommande;
    // Answered at once from the list held in the core, without a request to the switch.
    r.enregistrer("visio_entrants", [contexte](const ContexteCommande&, const Arguments&) -> ReponseCommande {
        return commun::Json(json_visios_entrantes(lister_visios_entrantes(contexte->coeur())));
    });
    // Only wakes the waiting task and returns null; the caller does not get the refreshed list in
    // this answer.
    r.enregistrer("relire_visio", [contexte](const ContexteCommande&, const Arguments&) -> ReponseCommande {
        contexte->coeur().reveil_visio.reveiller();
        return commun::Json();
    });
    commandes::enregistrer_lancements(r, contexte, commandes_visio);
}

}  // namespace tarvenn::visio
