// Registration of the shell's desktop commands: each body reads its arguments and runs its operation.
#include "bureau/commandes_bureau.h"

#include "bureau/commandes_fenetres.h"
#include "bureau/commandes_reglages.h"
#include "bureau/journal_interface.h"
#include "bureau/notifications.h"
#include "bureau/traitement_liens.h"
#include "commun/json_ecriture.h"

#include <glib.h>

#include <chrono>

namespace tarvenn::bureau {
namespace {

using commandes::Arguments;
using commandes::ContexteCommande;
using commandes::CorpsAsync;
using commandes::CorpsSync;
using commandes::ReponseCommande;

constexpr const char* texte_coeur_absent = "tâche interrompue";

ReponseCommande nul_ou(std::optional<std::string> refus) {
    if (refus) return std::unexpected(std::move(*refus));
    return commun::Json(nullptr);
}

// A command that takes the core: the dispatcher has checked that it is placed.
template <class F>
void avec_coeur(commandes::Repartiteur& r, std::string_view nom, std::shared_ptr<Bureau> bureau, F corps) {
    r.enregistrer(nom,
                  CorpsSync([bureau, corps](const ContexteCommande&, const Arguments& a) -> ReponseCommande {
                      auto c = bureau->coeur();
                      if (!c) return std::unexpected(std::string(texte_coeur_absent));
                      return corps(*bureau, *c, a);
                  }));
}

// A command that writes the settings record: it runs on the blocking pool in the settings' queue, after every
// settings command that came before it, so that the record ends on the one sent last whichever member each
// command changes.
constexpr const char* file_reglages = "reglages";

template <class F>
void reglage_en_file(commandes::Repartiteur& r, std::string_view nom, std::shared_ptr<Bureau> bureau,
                     F corps) {
    r.enregistrer(nom, CorpsAsync([bureau, corps](ContexteCommande contexte,
                                                  Arguments a) -> asio::awaitable<ReponseCommande> {
                      auto c = bureau->coeur();
                      if (!c) co_return std::unexpected(std::string(texte_coeur_absent));
                      // Captures by reference only: the locals stay in this frame while the pool works.
                      co_return co_await contexte.runtime->bloquant([&] { return corps(*bureau, *c, a); });
                  }));
    r.ordonner_par(nom,
                   [](const cadre::CorpsCommande&) -> std::optional<std::string> { return file_reglages; });
}

template <class F>
void sans_etat(commandes::Repartiteur& r, std::string_view nom, std::shared_ptr<Bureau> bureau, F corps) {
    r.enregistrer(nom,
                  CorpsSync([bureau, corps](const ContexteCommande&, const Arguments& a) -> ReponseCommande {
                      return corps(*bureau, a);
                  }));
}

commun::Instant maintenant_utc() {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    auto secondes = ns / 1'000'000'000;
    auto reste = ns % 1'000'000'000;
    if (reste < 0) {
        reste += 1'000'000'000;
        --secondes;
    }
    return {secondes, static_cast<std::uint32_t>(reste)};
}

// The desktop's notification settings, when that program is installed; nothing otherwise.
ReponseCommande ouvrir_reglages_notifications() {
    gchar* programme = g_find_program_in_path("gnome-control-center");
    if (!programme) return commun::Json(nullptr);
    gchar* argv[] = {programme, const_cast<gchar*>("notifications"), nullptr};
    GError* erreur = nullptr;
    const gboolean lance =
        g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &erreur);
    g_free(programme);
    if (!lance) {
        std::string texte = erreur ? erreur->message : "lancement impossible";
        g_clear_error(&erreur);
        return std::unexpected(std::move(texte));
    }
    return commun::Json(nullptr);
}

asio::awaitable<ReponseCommande> notifications_systeme(std::shared_ptr<Bureau> bureau,
                                                       ContexteCommande contexte) {
    auto notifications = bureau->notifications();
    if (!notifications || !contexte.runtime) co_return commun::Json(nullptr);
    auto lire = [notifications] { return notifications->etat_autorisation(); };
    const std::optional<std::string> etat = co_await contexte.runtime->bloquant(lire);
    co_return commun::texte_ou_nul(etat);
}

}  // namespace

void enregistrer_commandes_bureau(commandes::Repartiteur& r, std::shared_ptr<Bureau> bureau) {
    r.enregistrer("lien_v2_en_attente", CorpsSync([](const ContexteCommande& contexte, const Arguments&) {
                      if (!contexte.etats) return ReponseCommande(nullptr);
                      return ReponseCommande(prendre_lien_en_attente(*contexte.etats));
                  }));

    r.enregistrer("notifications_systeme", CorpsAsync([bureau](ContexteCommande contexte, Arguments) {
                      return notifications_systeme(bureau, std::move(contexte));
                  }));
    sans_etat(r, "demander_notifications", bureau, [](Bureau& b, const Arguments&) {
        if (auto n = b.notifications()) n->demander();
        return ReponseCommande(nullptr);
    });
    sans_etat(r, "ouvrir_reglages_notifications", bureau,
              [](Bureau&, const Arguments&) { return ouvrir_reglages_notifications(); });

    // The vault and the save of reglages.json take their time: the change runs on the blocking pool, never on
    // the window's thread, and the changes run one after the other in the order the page sent them, so that
    // the last one sent is the one that stays.
    r.enregistrer("modifier_reglages", CorpsAsync([bureau](ContexteCommande contexte,
                                                           Arguments a) -> asio::awaitable<ReponseCommande> {
                      auto c = bureau->coeur();
                      if (!c) co_return std::unexpected(std::string(texte_coeur_absent));
                      auto correctif = a.requis<commun::Json>("reglages");
                      // Captures by reference only: the locals stay in this frame while the pool works.
                      auto refus = co_await contexte.runtime->bloquant(
                          [&] { return modifier_reglages(bureau, *c, std::move(correctif)); });
                      co_return nul_ou(std::move(refus));
                  }));
    r.ordonner_par("modifier_reglages",
                   [](const cadre::CorpsCommande&) -> std::optional<std::string> { return file_reglages; });
    reglage_en_file(r, "ne_pas_deranger", bureau, [](Bureau& b, coeur::Coeur& c, const Arguments& a) {
        return nul_ou(ne_pas_deranger(b, c, a.requis<bool>("actif"), a.optionnel<std::uint32_t>("minutes")));
    });
    reglage_en_file(r, "renvoi_mobile", bureau, [](Bureau& b, coeur::Coeur& c, const Arguments& a) {
        return nul_ou(renvoi_mobile(b, c, a.requis<std::string>("mobile"), a.requis<bool>("actif")));
    });
    reglage_en_file(r, "renvoi", bureau, [](Bureau& b, coeur::Coeur& c, const Arguments& a) {
        return nul_ou(renvoi(b, c, a.requis<std::string>("numero")));
    });

    avec_coeur(r, "mini_fenetre", bureau, [](Bureau& b, coeur::Coeur& c, const Arguments& a) {
        return nul_ou(mini_fenetre(b, c, a.requis<bool>("active")));
    });
    avec_coeur(r, "fenetre_active", bureau, [](Bureau& b, coeur::Coeur& c, const Arguments& a) {
        fenetre_active(b, c, a.requis<bool>("active"));
        return ReponseCommande(nullptr);
    });
    // The log file is read and rewritten whole, on the blocking pool, one entry after the other: a failed
    // write is answered (the page then writes the text to its console).
    r.enregistrer("journaliser_erreur",
                  commandes::sur_pool_bloquant(
                      [bureau](const ContexteCommande&, const Arguments& a) -> ReponseCommande {
                          auto c = bureau->coeur();
                          if (!c) return std::unexpected(std::string(texte_coeur_absent));
                          auto r = journaliser_erreur_interface(
                              c->dossier_donnees, a.requis<std::string>("texte"), maintenant_utc());
                          return nul_ou(r ? std::nullopt : std::optional(std::move(r.error())));
                      }));
    r.ordonner_par("journaliser_erreur", [](const cadre::CorpsCommande&) -> std::optional<std::string> {
        return "journal-interface";
    });
    // The page cuts its entries to 16,384 UTF-16 units: at most six bytes each once escaped in JSON, with
    // room for the request's envelope. Anything longer is refused before it is read.
    r.limiter_taille("journaliser_erreur", taille_max_requete_journal);
    sans_etat(r, "deverrouiller_telephone", bureau,
              [](Bureau&, const Arguments&) { return ReponseCommande(nullptr); });
    sans_etat(r, "pastille_appels", bureau, [](Bureau& b, const Arguments& a) {
        pastille_appels(b, a.requis<std::uint32_t>("nombre"));
        return ReponseCommande(nullptr);
    });
}

}  // namespace tarvenn::bureau
