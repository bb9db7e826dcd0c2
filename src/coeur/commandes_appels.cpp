// The call commands as dispatcher bodies: each reads its arguments and runs its core operation.
#include "coeur/commandes_appels.h"

#include "coeur/controle_appel.h"
#include "coeur/historique_noms.h"
#include "coeur/placement_appel.h"
#include "coeur/transferts_appel.h"

namespace tarvenn::coeur {
namespace {

using commandes::Arguments;
using commandes::ContexteCommande;
using commandes::CorpsSync;
using commandes::ReponseCommande;

// The optional holds a refusal, not a result: a text in it becomes the command's error, and an
// empty one means the operation was accepted, answered as JSON null.
ReponseCommande nul_ou(std::optional<std::string> refus) {
    if (refus) return std::unexpected(std::move(*refus));
    return commun::Json(nullptr);
}

// For operations whose string the caller needs: `r` is taken by value, so its text or its error is
// moved out into the reply rather than copied.
ReponseCommande id_ou(std::expected<std::string, std::string> r) {
    if (!r) return std::unexpected(std::move(r.error()));
    return commun::Json(std::move(*r));
}

// Adapts `corps` to the dispatcher's synchronous signature: the context is dropped and the body
// gets the core and the arguments. The closure holds its own share of the core, which therefore
// lives at least as long as the registered command. `coeur` must not be null when the command
// runs, since it is dereferenced untested.
template <class F>
void sync(commandes::Repartiteur& r, std::string_view nom, CoeurPartage coeur, F corps) {
    r.enregistrer(nom,
                  CorpsSync([coeur, corps](const ContexteCommande&, const Arguments& a) -> ReponseCommande {
                      // The closure is not `mutable`, so `corps` is called as const: a body that
                      // changed its own captures would not compile.
                      return corps(*coeur, a);
                  }));
}

std::string texte(const Arguments& a, std::string_view cle) {
    return a.requis<std::string>(cle);
}

}  // namespace

// Call control goes through `sync`; the two commands registered directly at the end need their
// bodies wrapped for the blocking pool, and so capture the core themselves.
void enregistrer_commandes_appels(commandes::Repartiteur& r, CoeurPartage coeur) {
    sync(r, "appeler", coeur, [](Coeur& c, const Arguments& a) {
        // Without `ligne`, an empty optional is handed on and `passer_appel` deals with its
        // absence.
        return id_ou(passer_appel(c, texte(a, "numero"), a.optionnel<std::string>("ligne")));
    });
    sync(r, "decrocher", coeur,
         [](Coeur& c, const Arguments& a) { return nul_ou(decrocher_appel(c, texte(a, "id"))); });
    sync(r, "raccrocher", coeur,
         [](Coeur& c, const Arguments& a) { return nul_ou(raccrocher(c, texte(a, "id"))); });
    sync(r, "attente", coeur, [](Coeur& c, const Arguments& a) {
        // The flag's key is `active` here but `actif` for `muet`: the two are not interchangeable.
        return nul_ou(mettre_en_attente(c, texte(a, "id"), a.requis<bool>("active")));
    });
    sync(r, "muet", coeur, [](Coeur& c, const Arguments& a) {
        return nul_ou(rendre_muet(c, texte(a, "id"), a.requis<bool>("actif")));
    });
    sync(r, "dtmf", coeur, [](Coeur& c, const Arguments& a) {
        return nul_ou(envoyer_dtmf(c, texte(a, "id"), texte(a, "touches")));
    });

    sync(r, "transfert_avant_reponse", coeur, [](Coeur& c, const Arguments& a) {
        return nul_ou(transfert_avant_reponse(c, texte(a, "id"), texte(a, "cible")));
    });
    sync(r, "transfert_assiste_debut", coeur, [](Coeur& c, const Arguments& a) {
        // Unlike the other transfer commands, this one answers a string, hence `id_ou`; `note` may
        // be left out.
        return id_ou(debuter_transfert_assiste(c, texte(a, "id"), texte(a, "cible"),
                                               a.optionnel<std::string>("note")));
    });
    sync(r, "basculer", coeur,
         [](Coeur& c, const Arguments& a) { return nul_ou(basculer(c, texte(a, "id"))); });
    sync(r, "transfert_assiste_annuler", coeur,
         [](Coeur& c, const Arguments& a) { return nul_ou(annuler_transfert_assiste(c, texte(a, "id"))); });
    sync(r, "inviter", coeur,
         [](Coeur& c, const Arguments& a) { return nul_ou(inviter(c, texte(a, "id"), texte(a, "cible"))); });
    sync(r, "conference", coeur,
         [](Coeur& c, const Arguments& a) { return nul_ou(joindre_conference(c, texte(a, "id"))); });
    sync(r, "quitter_conference", coeur,
         [](Coeur& c, const Arguments& a) { return nul_ou(quitter_conference(c, texte(a, "id"))); });
    sync(r, "transferer_a_qor", coeur,
         [](Coeur& c, const Arguments& a) { return nul_ou(transferer_a_qor(c, texte(a, "id"))); });
    sync(r, "conserver_enregistrement", coeur,
         [](Coeur& c, const Arguments& a) { return nul_ou(conserver_enregistrement(c, texte(a, "id"))); });
    sync(r, "reprendre_place", coeur, [](Coeur& c, const Arguments& a) {
        // The new call reaches the interface through the snapshot; the command itself answers null.
        auto r = reprendre_place_parcage(c, a.requis<std::uint8_t>("place"),
                                         a.optionnel<std::string>("etablissement"),
                                         a.optionnel<std::string>("nom"));
        // Turns the result round for `nul_ou`: success becomes an empty optional and its value is
        // dropped, while a failure's text becomes the refusal.
        return nul_ou(r ? std::nullopt : std::optional<std::string>(std::move(r.error())));
    });

    sync(r, "historique", coeur, [](Coeur& c, const Arguments&) -> ReponseCommande { return historique(c); });
    sync(r, "noms_numeros", coeur, [](Coeur& c, const Arguments& a) -> ReponseCommande {
        return noms_numeros(c, a.requis<std::vector<std::string>>("numeros"));
    });
    // Both wait for the saves, on the blocking pool: a failed one is answered with its text.
    r.enregistrer(
        "marquer_manques_vus",
        commandes::sur_pool_bloquant([coeur](const ContexteCommande&, const Arguments&) -> ReponseCommande {
            auto r = marquer_manques_vus(*coeur);
            // A failure with the text "x" becomes an optional holding "x", then the command's
            // error; success becomes `nullopt`, then null.
            return nul_ou(r ? std::nullopt : std::optional(std::move(r.error())));
        }));
    r.enregistrer(
        "effacer_historique",
        commandes::sur_pool_bloquant([coeur](const ContexteCommande&, const Arguments&) -> ReponseCommande {
            auto r = vider_historique_local(*coeur);
            return nul_ou(r ? std::nullopt : std::optional(std::move(r.error())));
        }));
}

}  // namespace tarvenn::coeur
