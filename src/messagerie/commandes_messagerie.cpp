/*
 * Connects the interface's messaging commands to the operations behind them, reading named
 * arguments into typed parameters and turning results into JSON answers. Asynchronous commands sit
 * in a table whose rows start an operation and hand back its awaitable; commands that answer at
 * once are registered one by one. Operations that yield nothing or a text pass through `repondre`,
 * while those that already yield the command's answer are returned directly. An operation's error
 * text becomes the command's error unchanged.
 */
#include "messagerie/commandes_messagerie.h"

#include "commandes/lancements.h"
#include "messagerie/actions_message.h"
#include "messagerie/envoi_message.h"
#include "messagerie/envoi_pieces.h"
#include "messagerie/lecture_pieces.h"
#include "messagerie/patient.h"
#include "messagerie/vue_messagerie.h"
#include "postes/fiche_poste.h"
#include "postes/statut_poste.h"

namespace tarvenn::messagerie {

using commandes::Arguments;
using commandes::ContexteCommande;
using commandes::ReponseCommande;
using commun::Json;

namespace {

using Async = asio::awaitable<ReponseCommande>;

// Success without a value still needs an answer, so it becomes JSON null.
ReponseCommande nulle(const std::expected<void, std::string>& r) {
    if (!r) return std::unexpected(r.error());
    return Json(nullptr);
}

// Success and failure are both strings here; only the `expected` tells them apart, so the error
// must leave as `unexpected` and never as a JSON string.
ReponseCommande texte(const std::expected<std::string, std::string>& r) {
    if (!r) return std::unexpected(r.error());
    return Json(*r);
}

// The answer of a command from its operation's result (the operations that answer in JSON already give the
// command's answer).
Async repondre(asio::awaitable<std::expected<void, std::string>> envoi) {
    // An asio awaitable is move-only and is awaited as an rvalue, hence the move. Taken by value,
    // it lives in this coroutine's frame until the operation ends.
    std::expected<void, std::string> resultat = co_await std::move(envoi);
    co_return nulle(resultat);
}

// The overload is picked from the awaitable's result type, so the table rows look alike:
// `prendre_message` yields a text and lands here, `marquer_messages_lus` yields nothing and takes
// the one above.
Async repondre(asio::awaitable<std::expected<std::string, std::string>> envoi) {
    std::expected<std::string, std::string> resultat = co_await std::move(envoi);
    co_return texte(resultat);
}

// Written as a coroutine of its own because its operation returns an optional error, which neither
// `repondre` overload accepts. Asio awaitables start lazily, so `etat` is read only once this is
// awaited, and the client and arguments passed by reference must still be alive then.
Async regler_presence(const standard::ClientStandardPartage& s, const Arguments& a) {
    const auto etat = a.requis<std::string>("etat");
    // Only the state comes from the command; the two other texts go in empty. As a named local,
    // `aucune` stays in the coroutine frame while the operation runs.
    const std::optional<std::string> aucune;
    auto envoi = postes::regler_statut_poste(s, etat, aucune, aucune);
    // The sense is reversed compared with `expected`: a value here is the error text, and an empty
    // optional means success.
    std::optional<std::string> erreur = co_await std::move(envoi);
    if (erreur) co_return std::unexpected(*erreur);
    co_return Json(nullptr);
}

using Client = standard::ClientStandardPartage;

// The asynchronous commands: each row reads the command's arguments and starts its operation.
const commandes::Lancements<Client> commandes_asynchrones = {
    {"envoyer_message",
     [](const Client& s, const Arguments& a) {
         // No `repondre`: the operation already yields the JSON of the sent message. The recipient
         // is passed on as raw JSON because `envoyer_message` checks its shape itself.
         return envoyer_message(s, a.requis<Json>("destinataire"), a.requis<std::string>("texte"),
                                a.requis<std::string>("idClient"), a.optionnel<std::string>("organisation"),
                                a.optionnel<std::string>("reponseA"));
     }},
    {"marquer_messages_lus",
     [](const Client& s, const Arguments& a) {
         // The arguments are read as the row runs, before the operation starts, and the list is
         // passed by value, so the suspended operation does not refer back to `a`.
         return repondre(marquer_messages_lus(s, a.requis<std::vector<std::string>>("ids")));
     }},
    {"prendre_message",
     [](const Client& s, const Arguments& a) {
         return repondre(prendre_message(s, a.requis<std::string>("id")));
     }},
    {"reagir_message",
     [](const Client& s, const Arguments& a) {
         // One command serves both directions: `ajouter` true adds the reaction, false removes it.
         return repondre(reagir_message(s, a.requis<std::string>("id"), a.requis<std::string>("emoji"),
                                        a.requis<bool>("ajouter")));
     }},
    {"modifier_message",
     [](const Client& s, const Arguments& a) {
         return repondre(modifier_message(s, a.requis<std::string>("id"), a.requis<std::string>("texte")));
     }},
    {"supprimer_message",
     [](const Client& s, const Arguments& a) {
         return repondre(supprimer_message(s, a.requis<std::string>("id")));
     }},
    {"regler_presence", regler_presence},
    {"relire_presence",
     [](const Client& s, const Arguments&) { return repondre(postes::relire_fiche_poste(s)); }},
    {"sms_patient",
     [](const Client& s, const Arguments& a) {
         return repondre(sms_patient(s, a.requis<std::string>("id"), a.requis<std::string>("texte")));
     }},
    {"envoyer_vocal",
     [](const Client& s, const Arguments& a) {
         // The fields are filled by position, so this order must follow the declaration of
         // `EnvoiVocal`. Braces also evaluate their elements left to right, so the arguments are
         // read in the order written.
         return envoyer_vocal(
             s, EnvoiVocal{a.requis<Json>("destinataire"), a.requis<std::string>("audio"),
                           a.requis<uint64_t>("dureeMs"), a.requis<std::vector<uint8_t>>("ondes"),
                           a.requis<std::string>("idClient"), a.optionnel<std::string>("organisation"),
                           a.optionnel<std::string>("reponseA")});
     }},
    {"envoyer_piece",
     [](const Client& s, const Arguments& a) {
         // `fichier` and `nom` are neighbouring strings filled by position: swapping them would
         // still compile.
         return envoyer_piece(
             s, EnvoiPiece{a.requis<Json>("destinataire"), a.requis<std::string>("fichier"),
                           a.requis<std::string>("nom"), a.optionnel<std::string>("texte"),
                           a.requis<std::string>("idClient"), a.optionnel<std::string>("organisation"),
                           a.optionnel<std::string>("reponseA")});
     }},
    {"lire_piece",
     [](const Client& s, const Arguments& a) {
         return lire_piece(s, a.requis<std::string>("id"), a.requis<std::string>("piece"));
     }},
    {"enregistrer_piece",
     [](const Client& s, const Arguments& a) {
         return enregistrer_piece(s, a.requis<std::string>("id"), a.requis<std::string>("piece"));
     }},
    {"lire_vocal",
     [](const Client& s, const Arguments& a) { return lire_vocal(s, a.requis<std::string>("id")); }},
};

}  // namespace

void enregistrer_commandes_messagerie(commandes::Repartiteur& r, coeur::CoeurPartage c,
                                      standard::ClientStandardPartage s) {
    // The table has static storage, so its rows stay valid after this function returns.
    commandes::enregistrer_lancements(r, s, commandes_asynchrones);
    r.enregistrer("messagerie", [c](const ContexteCommande&, const Arguments&) -> ReponseCommande {
        // Inside this namespace the name finds the function `messagerie` before the enclosing
        // namespace of the same name. Its result is the answer itself.
        return messagerie(*c);
    });
    r.enregistrer("fil_affiche", [c](const ContexteCommande&, const Arguments& a) -> ReponseCommande {
        // A missing `fil` is accepted and passed on as an empty optional.
        fil_affiche(*c, a.optionnel<std::string>("fil"));
        return Json(nullptr);
    });
    r.enregistrer("messagerie_premier_plan",
                  [s](const ContexteCommande&, const Arguments& a) -> ReponseCommande {
                      // Captures the client where its neighbours capture the core, because that is
                      // what the operation takes.
                      messagerie_premier_plan(s, a.requis<bool>("visible"));
                      return Json(nullptr);
                  });
    r.enregistrer("oublier_fil_notifie", [c](const ContexteCommande&, const Arguments&) -> ReponseCommande {
        oublier_fil_notifie(*c);
        return Json(nullptr);
    });
    r.enregistrer("relire_messages", [c](const ContexteCommande&, const Arguments&) -> ReponseCommande {
        relire_messages(*c);
        return Json(nullptr);
    });
    r.enregistrer("rappeler_patient", [s](const ContexteCommande&, const Arguments& a) -> ReponseCommande {
        // The result comes back directly and not through an awaitable, so this command stays out
        // of the table and uses `texte` without `repondre`.
        return texte(rappeler_patient(s, a.requis<std::string>("id")));
    });
}

}  // namespace tarvenn::messagerie
