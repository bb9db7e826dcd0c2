// Reload, save and apply, throttle and forgetting of the switch's directory.
#include "standard/annuaire_standard.h"
#include "coeur/operations_coeur.h"
#include "commun/json_analyse.h"

#include "coffre/echecs_sauvegarde.h"
#include "coffre/ecriture_atomique.h"
#include "execution/runtime.h"
#include "journal/journal.h"
#include "standard/acces_standard.h"
#include "standard/fichier_annuaire.h"
#include "standard/jetons_occupant.h"
#include "standard/module_standard.h"
#include "supervision/etat_supervision.h"
#include "supervision/inscription_standard.h"
#include "supervision/module_supervision.h"

namespace tarvenn::standard {

namespace {

constexpr std::string_view cible_journal_annuaire = "tarvenn_phone_lib::standard";

auto journal_standard() {
    return journal(cible_journal_annuaire);
}

// A tag goes back to the switch only when it can stand as a header value: not empty, ASCII only,
// and free of CR and LF, which would end the header line. A tag holding "é" (bytes 0xC3 0xA9) is
// refused, and the reload then goes out without a condition.
bool etag_envoyable(const std::string& etag) {
    if (etag.empty()) return false;
    for (unsigned char o : etag)
        if (o >= 0x80 || o == '\r' || o == '\n') return false;
    return true;
}

}  // namespace

std::optional<coeur::AnnuairePostes> lire_annuaire_recu(ClientStandard& s, const JsonDoc& document) {
    auto services = s.services;
    return lire_annuaire_standard(
        document, [services](const JsonDoc& d) { return services->lire_bloc_chiffrement(d); });
}

// The handle is taken by value, so the coroutine frame keeps its own copy while the request is
// suspended. Each way of failing fills `echec`, and the tail after the branches decides what the
// failure does to the kept directory.
asio::awaitable<bool> relire_annuaire_standard(ClientStandardPartage s) {
    auto lien = lien_standard(*s);
    if (!lien) co_return false;
    std::optional<std::string> etag;
    {
        // The lock lives only in this block, so it is released before the coroutine suspends on
        // the request.
        auto cache = cache_standard(*s->coeur).verrouiller();
        // A record kept under a schema below 2 sends no tag. A 304 would leave that older record
        // in place, whereas a full answer is stored again with schema 2.
        if ((*cache)->annuaire_garde.schema >= 2) etag = (*cache)->annuaire_garde.etag;
    }
    auto requete =
        preparer_requete_standard(client_http_standard(*s, false), "GET", lien->base + "/postes/annuaire");
    if (etag && etag_envoyable(*etag)) requete.http.en_tetes.emplace_back("if-none-match", *etag);
    auto envoi = envoyer_requete_standard(std::move(requete), lien->compte);
    ResultatStandard reponse = co_await std::move(envoi);
    std::optional<ErreurStandard> echec;
    if (!reponse) {
        echec = reponse.error();
    } else if (reponse->statut == 304) {
        co_return true;
    } else if (reponse->statut >= 200 && reponse->statut <= 299) {
        auto document = commun::analyser_json_borne<JsonDoc>(reponse->corps);
        // A body that is not JSON and JSON that is no directory end alike, as an empty optional.
        // The failure then carries the 2xx status, so it cannot be taken for a 401 and the kept
        // directory stays.
        auto annuaire = document.is_discarded() ? std::nullopt : lire_annuaire_recu(*s, document);
        if (annuaire) {
            enregistrer_annuaire_standard(s, std::move(*annuaire), reponse->etag);
            co_return true;
        }
        echec = ErreurStandard{texte_annuaire_illisible, reponse->statut};
    } else {
        echec = erreur_reponse_standard(reponse->statut, reponse->corps);
    }
    // Only a 401 drops the kept directory. Other failures, such as an unreachable switch or an
    // unreadable answer, leave it in use and are logged.
    if (echec->statut == 401) {
        journal_standard()->warn("annuaire du standard : poste révoqué");
        auto& c = *s->coeur;
        // The file goes with the kept directory, after any save of it decided before; the kept directory is
        // gone whatever the disk says.
        auto retrait = coeur::modifier_et_publier(c, cache_standard(c), [&](auto& cache) {
            cache->annuaire_garde = coeur::AnnuaireGarde{};
            return coffre::reserver_rang_ecriture(c.dossier_donnees / nom_fichier_annuaire);
        });
        coffre::noter_suppression(cible_journal_annuaire, nom_fichier_annuaire,
                                  coffre::supprimer_fichier(retrait));
        co_return false;
    }
    journal_standard()->info("annuaire du standard non relu : {}", echec->message);
    co_return false;
}

// The order matters: the encryption block is adopted first, the record and its file write are then
// settled under one lock, and the derived tables, the published state and the relay follow once
// the new directory is in place.
void enregistrer_annuaire_standard(ClientStandardPartage s, coeur::AnnuairePostes annuaire,
                                   std::optional<std::string> etag, bool redemarrage_permis) {
    auto& c = *s->coeur;
    if (annuaire.chiffrement) {
        // Without a loadable account the block is not adopted, but the directory is still stored
        // below.
        if (auto compte = s->services->charger_compte_standard(c))
            s->services->adopter_chiffrement_standard(c, *annuaire.chiffrement, *compte, redemarrage_permis);
    }
    // Braced initialisers run left to right, so `version` is read before `annuaire` is moved from.
    // The final 2 is the schema that lets the next reload send its tag.
    coeur::AnnuaireGarde garde{annuaire.version, std::move(etag), std::move(annuaire), 2};
    // The copy for the file is made before the lock; the rank is taken where the directory is stored.
    auto a_ecrire = garde;
    // Read from `garde` because `annuaire` has been moved from, and copied now because `garde` is
    // moved in its turn under the lock.
    std::optional<std::string> nouveau_stun = garde.annuaire->stun;
    std::optional<std::string> ancien_stun;
    {
        auto cache = cache_standard(c).verrouiller();
        // The old server is read under the same lock as the replacement, so the comparison below
        // is with the very directory being replaced.
        if (const auto* ancien = (*cache)->annuaire()) ancien_stun = ancien->stun;
        (*cache)->annuaire_garde = std::move(garde);
        coeur::ecrire_fichier(c, c.dossier_donnees / nom_fichier_annuaire,
                              [a_ecrire = std::move(a_ecrire)] { return texte_annuaire_garde(a_ecrire); });
    }
    s->services->recalculer_annuaire_derive(c);
    // A new media relay is applied on the spot when no call is open.
    std::shared_ptr<moteur::MoteurSip> moteur;
    if (ancien_stun != nouveau_stun && !coeur::appel_ouvert(c)) moteur = coeur::moteur_courant(c);
    coeur::publier_etat(c);
    std::optional<std::string> aor;
    if (moteur) aor = supervision::aor_standard(c);
    if (!moteur || !aor) return;
    auto compte = s->services->charger_compte_standard(c);
    if (!compte || !c.runtime) return;
    std::optional<std::string> stun;
    // A server address that fails the check is passed on as no server at all.
    if (nouveau_stun && moteur::uri_stun_valide(*nouveau_stun)) stun = nouveau_stun;
    // Launched on the runtime, so the caller does not wait for the engine's answer.
    c.runtime->lancer(appliquer_relais_media(moteur, *aor, *compte, stun, s->coeur));
}

// The test and the new stamp share one lock, so two callers cannot both pass on the same old
// stamp. With a stamp at 10000 ms and `secondes` at 60, 69999 ms gives 59 and is refused, while
// 70000 ms gives 60 and is permitted.
bool relecture_annuaire_permise(coeur::Coeur& c, uint64_t secondes) {
    auto maintenant = c.horloge->maintenant_monotone_ms();
    auto cache = cache_standard(c).verrouiller();
    auto& relecture = (*cache)->relecture_annuaire;
    // A missing stamp, an unreadable clock or a time before the stamp permits the reload; the
    // comparison comes first to keep the difference from going below zero.
    if (relecture && maintenant && *maintenant >= *relecture && (*maintenant - *relecture) / 1000 < secondes)
        return false;
    // A refusal leaves the stamp alone, so frequent asking cannot postpone the next reload. The
    // stamp marks the permission, so a reload that later fails counts too.
    if (maintenant) relecture = *maintenant;
    return true;
}

void oublier_annuaire_standard(ClientStandard& s) {
    auto& c = *s.coeur;
    // Optional only so that it can be filled inside the lock's block and used after it: the rank
    // is taken together with the clearing, and the disk is touched once the lock is released.
    std::optional<coffre::RangEcriture> retrait;
    {
        auto cache = cache_standard(c).verrouiller();
        (*cache)->annuaire_garde = coeur::AnnuaireGarde{};
        retrait = coffre::reserver_rang_ecriture(c.dossier_donnees / nom_fichier_annuaire);
    }
    // The station view goes with the directory: its directory parts through the recompute, its occupant here.
    s.services->oublier_occupant(c);
    s.services->recalculer_annuaire_derive(c);
    if (auto retire = coffre::supprimer_fichier(*retrait); !retire)
        journal_standard()->warn("annuaire du standard non effacé : {}", retire.error());
    // The token is found by the account's user name, so this must run while the account can still
    // be loaded; without one, neither the token nor the vault item is touched.
    if (auto compte = s.services->charger_compte_standard(c)) {
        retenir_jeton_occupant(compte->utilisateur, std::nullopt);
        if (c.coffre)
            coffre::noter_suppression(cible_journal_annuaire, element_occupant_poste,
                                      c.coffre->effacer_secret(element_occupant_poste));
    }
}

asio::awaitable<void> appliquer_relais_media(std::shared_ptr<moteur::MoteurSip> moteur, std::string aor,
                                             moteur::CompteStandard compte, std::optional<std::string> stun,
                                             coeur::CoeurPartage c) {
    // `aor` is copied into the command, not moved, because the fallback below needs it again to
    // remove the account.
    auto reglage = moteur->envoyer_commande(moteur::ReglerStun{stun, aor});
    auto attente = reglage.attendre();
    moteur::ResultatCommande r = co_await std::move(attente);
    if (r) {
        journal_standard()->info("relais média du standard changé sur place");
        co_return;
    }
    journal_standard()->warn(
        "relais média : le moteur ne sait pas le changer sur place, le compte du standard est recréé");
    // The result of the removal is ignored: the account is registered again whether or not the
    // engine had it to remove.
    auto retrait = moteur->envoyer_commande(moteur::RetirerCompte{aor});
    auto attente_retrait = retrait.attendre();
    (void)co_await std::move(attente_retrait);
    // The normal registration path: trust check over TLS, the account line, and the registration state.
    co_await supervision::inscrire_standard(c, std::move(compte), std::move(moteur));
}

}  // namespace tarvenn::standard
