/*
 * Registers the commands for backup, restore, trust, call keys, moderation, report proofs and the
 * picture check, and builds the service-backed callbacks that some of them run. Handlers read
 * arguments, call a function and turn its outcome into a ReponseCommande. Where a confirmation is
 * asked, it comes before the work: e2e_nouveau_code awaits it as a coroutine, while the blocking
 * e2e_sauvegarder goes through confirmer_depuis_pool. A callable left empty in
 * ServicesCommandesE2e either removes commands or is handed on empty for the called function to
 * test.
 */
#include "e2e/commandes_service_e2e.h"

#include <future>
#include <memory>

#include "e2e/annuaire_e2e.h"
#include "e2e/evenements_e2e.h"
#include "e2e/journal_e2e.h"
#include "e2e/moderation_e2e.h"
#include "e2e/sauvegarde_e2e.h"
#include "e2e/signalement_e2e.h"
#include "e2e/synchronisation_e2e.h"

namespace tarvenn::e2e {

namespace {

using cadre::ReponseCommande;
using commandes::Arguments;
using commandes::ContexteCommande;

// Moves out whichever side is present; the error text is passed on as it stands.
ReponseCommande en_reponse(std::expected<JsonE2e, std::string> r) {
    if (!r) return std::unexpected(std::move(r.error()));
    return std::move(*r);
}

DemandeModeration demande_moderation(const Arguments& a) {
    DemandeModeration d;
    // The readers registered for both records have accepted them already.
    d.relation = lire_relation(a.requis<commun::Json>("relation")).value_or(Relation{});
    // The fallback false is reached just when the record cannot be read; a setting that was read
    // as false gives the same value by itself.
    d.flouter_images_inconnus = lire_reglages_moderation(a.requis<commun::Json>("reglages")).value_or(false);
    d.texte = a.requis<std::string>("texte");
    d.nom_affiche = a.requis<std::string>("nomAffiche");
    d.membre_verifie_cabinet = a.requis<bool>("membreVerifieCabinet");
    d.image_sensible = a.requis<bool>("imageSensible");
    d.reputation_faible = a.requis<bool>("reputationFaible");
    return d;
}

// The early returns give three outcomes: nothing registered without a confirmation, the new code
// and the backup with a confirmation alone, and the restore as well once a device registration is
// also present.
void enregistrer_sauvegarde(commandes::Repartiteur& r, const EtatE2ePartage& e2e,
                            const ServicesCommandesE2e& s) {
    if (!s.confirmation) return;
    r.enregistrer(
        "e2e_nouveau_code",
        commandes::CorpsAsync([confirmation = s.confirmation](ContexteCommande contexte,
                                                              Arguments) -> asio::awaitable<ReponseCommande> {
            // Awaited, so no thread is held while the owner decides. The code is generated after
            // the agreement, so a refusal produces none.
            auto confirme = co_await confirmation(contexte, raison_nouveau_code);
            if (!confirme) co_return std::unexpected(std::move(confirme.error()));
            co_return commun::Json(nouveau_code_secours());
        }));
    r.enregistrer_bloquant("e2e_sauvegarder", [e2e, confirmation = s.confirmation](const ContexteCommande& c,
                                                                                   const Arguments& a) {
        // This handler runs on a blocking thread and cannot co_await, hence the waiting form. It
        // finishes before sauvegarder_e2e is entered, so a refusal ends the command with the state
        // untouched.
        if (auto confirme = confirmer_depuis_pool(c, confirmation, raison_sauvegarde); !confirme)
            return ReponseCommande(std::unexpected(std::move(confirme.error())));
        return en_reponse(sauvegarder_e2e(*e2e, a.requis<std::string>("code")));
    });
    if (!s.enregistrement) return;
    r.enregistrer_bloquant("e2e_restaurer", [e2e, enregistrement = s.enregistrement](const ContexteCommande&,
                                                                                     const Arguments& a) {
        auto resultat = restaurer_e2e(*e2e, a.requis<std::string>("code"), enregistrement);
        if (!resultat) return ReponseCommande(std::unexpected(std::move(resultat.error())));
        // A restore ends with an opened space, so it answers in the same JSON form as the opening
        // commands.
        return ReponseCommande(json_ouverture(*resultat));
    });
}

}  // namespace

void enregistrer_commandes_service_e2e(commandes::Repartiteur& r, EtatE2ePartage e2e,
                                       ServicesCommandesE2e s) {
    enregistrer_sauvegarde(r, e2e, s);

    // The refresh callback is captured even when empty; code_securite tests it before calling.
    r.enregistrer_bloquant("e2e_code_securite", [e2e, rafraichir = s.rafraichir_annuaire](
                                                    const ContexteCommande&, const Arguments& a) {
        return en_reponse(code_securite(*e2e, a.requis<std::string>("contact"), rafraichir));
    });
    r.enregistrer_bloquant("e2e_scanner_code", [e2e](const ContexteCommande&, const Arguments& a) {
        return en_reponse(scanner_code(*e2e, a.requis<std::string>("contact"), a.requis<std::string>("qr")));
    });
    r.enregistrer_bloquant("e2e_marquer_verifie", [e2e](const ContexteCommande&, const Arguments& a) {
        return en_reponse(marquer_verifie(*e2e, a.requis<std::string>("contact")));
    });
    r.enregistrer_bloquant("e2e_accepter_nouvelle_cle", [e2e](const ContexteCommande&, const Arguments& a) {
        return en_reponse(accepter_nouvelle_cle(*e2e, a.requis<std::string>("contact")));
    });

    r.enregistrer_bloquant("e2e_cle_appel", [e2e](const ContexteCommande&, const Arguments& a) {
        return en_reponse(
            cle_appel(*e2e, a.requis<std::string>("conversationId"), a.requis<std::string>("appelId")));
    });
    r.enregistrer_bloquant("e2e_cle_appel_synchronisee", [e2e, synchronisation = s.synchronisation_appel](
                                                             const ContexteCommande&, const Arguments& a) {
        // An absent epoque means no minimum epoch is demanded, which differs from sending 0 in
        // form but not in effect, since no epoch lies below 0.
        return en_reponse(cle_appel_synchronisee(*e2e, a.requis<std::string>("conversationId"),
                                                 a.requis<std::string>("appelId"),
                                                 a.optionnel<std::uint64_t>("epoque"), synchronisation));
    });

    r.enregistrer_bloquant("e2e_moderer", [e2e](const ContexteCommande&, const Arguments& a) {
        // moderer returns a plain value, not an expected one, so this handler has no error branch;
        // bad records are turned away by the two readers registered below.
        return ReponseCommande(commun::Json(moderer(*e2e, demande_moderation(a))));
    });
    // The record is parsed twice: here, to refuse a malformed one with the parser's own error
    // text, and again in demande_moderation to obtain its value. Removing this reader would let
    // the fallback there replace a malformed relation silently.
    r.lire_objet_avec("e2e_moderer", "relation",
                      [](const commun::Json& v) -> std::expected<void, std::string> {
                          if (auto relation = lire_relation(v); !relation)
                              return std::unexpected(std::move(relation.error()));
                          return {};
                      });
    r.lire_objet_avec("e2e_moderer", "reglages",
                      [](const commun::Json& v) -> std::expected<void, std::string> {
                          // Tests whether reading failed, not the setting itself: a record whose
                          // setting is false is still accepted.
                          if (auto reglages = lire_reglages_moderation(v); !reglages)
                              return std::unexpected(std::move(reglages.error()));
                          return {};
                      });

    r.enregistrer_bloquant("e2e_preuves_signalement", [e2e](const ContexteCommande&, const Arguments& a) {
        return en_reponse(preuves_signalement(*e2e, a.requis<std::string>("conversationId"),
                                              a.requis<std::vector<std::string>>("messages")));
    });
    // The picture is decoded on the blocking pool: a large one would hold the interface's thread.
    r.enregistrer_bloquant("e2e_image_sensible", [](const ContexteCommande&, const Arguments& a) {
        // No state is captured, so the check works from the picture's content alone and needs no
        // opened space.
        return ReponseCommande(commun::Json(image_sensible(a.requis<std::string>("contenu"))));
    });
}

// Bridges the asynchronous confirmation to a synchronous caller through a promise. Call it from a
// blocking pool thread: on a thread the runtime needs to run the confirmation, the wait would hold
// up the very task it waits for.
std::expected<void, std::string> confirmer_depuis_pool(const ContexteCommande& contexte,
                                                       const ConfirmationE2e& confirmation,
                                                       std::string raison) {
    using Resultat = std::expected<void, std::string>;
    // A promise can be moved but not copied; holding it through a shared pointer keeps the
    // callback copyable and the promise alive until its value is set.
    auto promesse = std::make_shared<std::promise<Resultat>>();
    auto avenir = promesse->get_future();
    // The confirmation receives contexte by reference while running elsewhere. That reference
    // stays valid because this function does not return before the result has arrived.
    contexte.runtime->lancer(
        confirmation(contexte, std::move(raison)), [promesse](std::expected<Resultat, std::string> r) {
            // Two layers of failure are flattened into one: the outer error means the task itself
            // failed, the inner one is the confirmation's own refusal. Either way the caller sees
            // a single error text, and the promise gets its value on both paths, without which the
            // wait below would not end normally.
            promesse->set_value(r ? std::move(*r) : std::unexpected(std::move(r.error())));
        });
    return avenir.get();
}

RafraichirAnnuaire rafraichir_annuaire_service() {
    return [](EspacePersonnel& espace,
              const std::vector<std::string>& comptes) -> chiffrement::ResultatService<void> {
        // The events raised by the refresh are dropped, as the callback's type carries success or
        // failure alone; the changes remain in the space it was given.
        if (auto r = actualiser_annuaire(espace, comptes); !r) return std::unexpected(std::move(r.error()));
        return {};
    };
}

// The two lambdas fill SynchronisationAppel by position, synchroniser first and rattraper second,
// so they must follow the order of its fields.
SynchronisationAppel synchronisation_appel_service() {
    return {
        [](EspacePersonnel& espace) -> chiffrement::ResultatService<JsonE2e> {
            // The typed events become the JSON array that cle_appel_synchronisee merges into its
            // "nouveaux" list.
            auto r = synchroniser_conversations(espace);
            if (!r) return std::unexpected(std::move(r.error()));
            return json_evenements(*r);
        },
        [](EspacePersonnel& espace, std::string_view conversation) -> chiffrement::ResultatService<JsonE2e> {
            // The view is copied into a string because rattraper_conversation is given an owned
            // identifier.
            auto r = rattraper_conversation(espace, std::string(conversation));
            if (!r) return std::unexpected(std::move(r.error()));
            return json_evenements(*r);
        }};
}

}  // namespace tarvenn::e2e
