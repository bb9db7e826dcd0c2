#include "messagerie/commandes_messagerie.h"

#include "messagerie/actions_message.h"
#include "messagerie/envoi_message.h"
#include "messagerie/envoi_pieces.h"
#include "messagerie/lecture_pieces.h"
#include "messagerie/patient.h"
#include "messagerie/vue_messagerie.h"
#include "postes/fiche_poste.h"
#include "postes/statut_poste.h"

namespace tarvenn::messagerie {

using cadre::Json;
using commandes::Arguments;
using commandes::ContexteCommande;
using commandes::ReponseCommande;

namespace {

using Async = asio::awaitable<ReponseCommande>;

ReponseCommande nulle(const std::expected<void, std::string>& r) {
    if (!r) return std::unexpected(r.error());
    return Json(nullptr);
}

ReponseCommande texte(const std::expected<std::string, std::string>& r) {
    if (!r) return std::unexpected(r.error());
    return Json(*r);
}

ReponseCommande json(std::expected<Json, std::string> r) {
    return r;
}

}  // namespace

void enregistrer_commandes_messagerie(commandes::Repartiteur& r, coeur::CoeurPartage c,
                                      standard::ClientStandardPartage s) {
    r.enregistrer("envoyer_message", [s](ContexteCommande, Arguments a) -> Async {
        const auto destinataire = a.requis<Json>("destinataire");
        const auto texte_envoye = a.requis<std::string>("texte");
        const auto id_client = a.requis<std::string>("idClient");
        const auto organisation = a.optionnel<std::string>("organisation");
        const auto reponse_a = a.optionnel<std::string>("reponseA");
        auto envoi = envoyer_message(s, destinataire, texte_envoye, id_client, organisation, reponse_a);
        std::expected<Json, std::string> resultat = co_await std::move(envoi);
        co_return json(std::move(resultat));
    });
    r.enregistrer("marquer_messages_lus", [s](ContexteCommande, Arguments a) -> Async {
        const auto ids = a.requis<std::vector<std::string>>("ids");
        auto envoi = marquer_messages_lus(s, ids);
        std::expected<void, std::string> resultat = co_await std::move(envoi);
        co_return nulle(resultat);
    });
    r.enregistrer("prendre_message", [s](ContexteCommande, Arguments a) -> Async {
        const auto id = a.requis<std::string>("id");
        auto envoi = prendre_message(s, id);
        std::expected<std::string, std::string> resultat = co_await std::move(envoi);
        co_return texte(resultat);
    });
    r.enregistrer("reagir_message", [s](ContexteCommande, Arguments a) -> Async {
        const auto id = a.requis<std::string>("id");
        const auto emoji = a.requis<std::string>("emoji");
        const auto ajouter = a.requis<bool>("ajouter");
        auto envoi = reagir_message(s, id, emoji, ajouter);
        std::expected<void, std::string> resultat = co_await std::move(envoi);
        co_return nulle(resultat);
    });
    r.enregistrer("modifier_message", [s](ContexteCommande, Arguments a) -> Async {
        const auto id = a.requis<std::string>("id");
        const auto nouveau = a.requis<std::string>("texte");
        auto envoi = modifier_message(s, id, nouveau);
        std::expected<void, std::string> resultat = co_await std::move(envoi);
        co_return nulle(resultat);
    });
    r.enregistrer("supprimer_message", [s](ContexteCommande, Arguments a) -> Async {
        const auto id = a.requis<std::string>("id");
        auto envoi = supprimer_message(s, id);
        std::expected<void, std::string> resultat = co_await std::move(envoi);
        co_return nulle(resultat);
    });
    r.enregistrer("messagerie", [c](const ContexteCommande&, const Arguments&) -> ReponseCommande {
        return messagerie(*c);
    });
    r.enregistrer("fil_affiche", [c](const ContexteCommande&, const Arguments& a) -> ReponseCommande {
        fil_affiche(*c, a.optionnel<std::string>("fil"));
        return Json(nullptr);
    });
    r.enregistrer("messagerie_premier_plan",
                  [s](const ContexteCommande&, const Arguments& a) -> ReponseCommande {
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
    r.enregistrer("regler_presence", [s](ContexteCommande, Arguments a) -> Async {
        const auto etat = a.requis<std::string>("etat");
        const std::optional<std::string> aucune;
        auto envoi = postes::regler_statut_poste(s, etat, aucune, aucune);
        std::optional<std::string> erreur = co_await std::move(envoi);
        if (erreur) co_return std::unexpected(*erreur);
        co_return Json(nullptr);
    });
    r.enregistrer("relire_presence", [s](ContexteCommande, Arguments) -> Async {
        auto envoi = postes::relire_fiche_poste(s);
        std::expected<void, std::string> resultat = co_await std::move(envoi);
        co_return nulle(resultat);
    });
    r.enregistrer("sms_patient", [s](ContexteCommande, Arguments a) -> Async {
        const auto id = a.requis<std::string>("id");
        const auto sms = a.requis<std::string>("texte");
        auto envoi = sms_patient(s, id, sms);
        std::expected<std::string, std::string> resultat = co_await std::move(envoi);
        co_return texte(resultat);
    });
    r.enregistrer("rappeler_patient", [s](const ContexteCommande&, const Arguments& a) -> ReponseCommande {
        return texte(rappeler_patient(s, a.requis<std::string>("id")));
    });
    r.enregistrer("envoyer_vocal", [s](ContexteCommande, Arguments a) -> Async {
        EnvoiVocal envoi{a.requis<Json>("destinataire"),      a.requis<std::string>("audio"),
                         a.requis<uint64_t>("dureeMs"),       a.requis<std::vector<uint8_t>>("ondes"),
                         a.requis<std::string>("idClient"),   a.optionnel<std::string>("organisation"),
                         a.optionnel<std::string>("reponseA")};
        auto tache = envoyer_vocal(s, envoi);
        std::expected<Json, std::string> resultat = co_await std::move(tache);
        co_return json(std::move(resultat));
    });
    r.enregistrer("envoyer_piece", [s](ContexteCommande, Arguments a) -> Async {
        EnvoiPiece envoi{a.requis<Json>("destinataire"),      a.requis<std::string>("fichier"),
                         a.requis<std::string>("nom"),        a.optionnel<std::string>("texte"),
                         a.requis<std::string>("idClient"),   a.optionnel<std::string>("organisation"),
                         a.optionnel<std::string>("reponseA")};
        auto tache = envoyer_piece(s, envoi);
        std::expected<Json, std::string> resultat = co_await std::move(tache);
        co_return json(std::move(resultat));
    });
    r.enregistrer("lire_piece", [s](ContexteCommande, Arguments a) -> Async {
        const auto id = a.requis<std::string>("id");
        const auto piece = a.requis<std::string>("piece");
        auto tache = lire_piece(s, id, piece);
        std::expected<Json, std::string> resultat = co_await std::move(tache);
        co_return json(std::move(resultat));
    });
    r.enregistrer("enregistrer_piece", [s](ContexteCommande, Arguments a) -> Async {
        const auto id = a.requis<std::string>("id");
        const auto piece = a.requis<std::string>("piece");
        auto tache = enregistrer_piece(s, id, piece);
        std::expected<Json, std::string> resultat = co_await std::move(tache);
        co_return json(std::move(resultat));
    });
    r.enregistrer("lire_vocal", [s](ContexteCommande, Arguments a) -> Async {
        const auto id = a.requis<std::string>("id");
        auto tache = lire_vocal(s, id);
        std::expected<Json, std::string> resultat = co_await std::move(tache);
        co_return json(std::move(resultat));
    });
}

}  // namespace tarvenn::messagerie
