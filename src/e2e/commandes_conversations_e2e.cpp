/*
 * Binds the page's commands for conversations, sending, attachments, history, search and
 * synchronisation to functions working on the shared end-to-end state. A handler reads its typed
 * arguments, calls one such function and passes the result through reponse_conversations. Two
 * additions sit beside the handlers: an ordering key shared by the two sending commands, and a
 * check of the attachment descriptor as its argument is read. The handlers are registered as
 * blocking, since the functions behind them answer synchronously.
 */
#include "e2e/commandes_conversations_e2e.h"

#include "e2e/conversations_e2e.h"
#include "e2e/envoi_e2e.h"
#include "e2e/recherche_e2e.h"
#include "e2e/synchro_longue_e2e.h"

namespace tarvenn::e2e {

namespace {

using cadre::ReponseCommande;
using commandes::Arguments;
using commandes::ContexteCommande;

// Converts between two expected types by moving whichever side is present, so the error text
// reaches the page unchanged and a long history is not copied.
ReponseCommande reponse_conversations(std::expected<JsonE2e, std::string> r) {
    if (!r) return std::unexpected(std::move(r.error()));
    return std::move(*r);
}

}  // namespace

void enregistrer_commandes_conversations_e2e(commandes::Repartiteur& r, EtatE2ePartage e2e) {
    using Textes = std::vector<std::string>;
    // The lambda captures its own copy of the shared handle, which keeps the state reachable for
    // as long as the command stays registered; the handlers below do the same.
    r.enregistrer_bloquant("e2e_creer", [e2e](const ContexteCommande&, const Arguments& a) {
        return reponse_conversations(
            creer_e2e(*e2e, a.requis<std::string>("conversationId"), a.requis<Textes>("membres")));
    });
    r.enregistrer_bloquant("e2e_ajouter", [e2e](const ContexteCommande&, const Arguments& a) {
        return reponse_conversations(
            ajouter_e2e(*e2e, a.requis<std::string>("conversationId"), a.requis<Textes>("membres")));
    });
    r.enregistrer_bloquant("e2e_retirer", [e2e](const ContexteCommande&, const Arguments& a) {
        return reponse_conversations(
            retirer_e2e(*e2e, a.requis<std::string>("conversationId"), a.requis<std::string>("compteId")));
    });
    r.enregistrer_bloquant("e2e_completer_groupes", [e2e](const ContexteCommande&, const Arguments&) {
        return reponse_conversations(completer_groupes_e2e(*e2e));
    });

    r.enregistrer_bloquant("e2e_envoyer", [e2e](const ContexteCommande&, const Arguments& a) {
        return reponse_conversations(envoyer_e2e(*e2e, a.requis<std::string>("conversationId"),
                                                 a.requis<std::string>("texte"),
                                                 a.requis<bool>("demandeVersInconnu")));
    });
    r.enregistrer_bloquant("e2e_envoyer_piece", [e2e](const ContexteCommande&, const Arguments& a) {
        return reponse_conversations(
            envoyer_piece_e2e(*e2e, a.requis<std::string>("conversationId"), a.requis<std::string>("nom"),
                              a.requis<std::string>("typeMime"), a.requis<std::string>("contenu"),
                              a.requis<bool>("demandeVersInconnu")));
    });
    // Sends into one conversation go out, and enter the history, in the order the page made them: a text,
    // then a voice note sent while it is in flight, then the next text.
    const commandes::CleFile par_conversation =
        [](const cadre::CorpsCommande& corps) -> std::optional<std::string> {
        // The key is computed from the raw body, before any argument is read, so it has to cope
        // with bodies that are not JSON, are not objects, or lack a string conversationId. Those
        // yield no key, and the missing argument is left for the handler's requis to report.
        const auto* json = std::get_if<commun::Json>(&corps);
        if (!json || !json->is_object()) return std::nullopt;
        const auto it = json->find("conversationId");
        if (it == json->end() || !it->is_string()) return std::nullopt;
        // For a conversationId of "c1" both sending commands get "e2e-envoi:c1", while "c2" gives
        // another key, so different conversations do not wait for each other.
        return "e2e-envoi:" + it->get<std::string>();
    };
    // Both commands must use the same key function: with separate prefixes, a text and an
    // attachment of one conversation would no longer be ordered against each other.
    r.ordonner_par("e2e_envoyer", par_conversation);
    r.ordonner_par("e2e_envoyer_piece", par_conversation);
    r.enregistrer_bloquant("e2e_lire_piece", [e2e](const ContexteCommande&, const Arguments& a) {
        return reponse_conversations(lire_piece_e2e(*e2e, a.requis<commun::Json>("descripteur")));
    });
    r.lire_objet_avec("e2e_lire_piece", "descripteur",
                      [](const commun::Json& v) -> std::expected<void, std::string> {
                          // The parsed descriptor is dropped and just its error is kept; the
                          // handler above passes the raw JSON on to lire_piece_e2e.
                          if (auto d = lire_descripteur(v); !d) return std::unexpected(std::move(d.error()));
                          return {};
                      });

    r.enregistrer_bloquant("e2e_historique", [e2e](const ContexteCommande&, const Arguments& a) {
        PageHistorique page;
        // Without a limite argument the page keeps the default that PageHistorique sets for
        // itself.
        if (auto limite = a.optionnel<std::uint32_t>("limite")) page.limite = *limite;
        page.avant = a.optionnel<std::string>("avant");
        page.depuis_le_debut = a.optionnel<bool>("depuisLeDebut").value_or(false);
        return reponse_conversations(historique_e2e(*e2e, a.requis<std::string>("conversationId"), page));
    });
    r.enregistrer_bloquant("e2e_chercher", [e2e](const ContexteCommande&, const Arguments& a) {
        return reponse_conversations(chercher_e2e(*e2e, a.requis<std::string>("texte")));
    });

    r.enregistrer_bloquant("e2e_synchroniser", [e2e](const ContexteCommande&, const Arguments&) {
        return reponse_conversations(synchroniser_e2e(*e2e));
    });
    r.enregistrer_bloquant("e2e_synchroniser_long", [e2e](const ContexteCommande&, const Arguments& a) {
        std::optional<std::uint64_t> attendre;
        // The argument is read as eight bits, so what is passed on is at most 255; an absent
        // argument stays absent instead of becoming 0, which synchroniser_long_e2e can therefore
        // tell apart.
        if (auto v = a.optionnel<std::uint8_t>("attendre")) attendre = *v;
        return reponse_conversations(synchroniser_long_e2e(*e2e, attendre));
    });
}

}  // namespace tarvenn::e2e
