// Bodies of the outside-account commands.
#include "suivi/commandes_suivi.h"

#include "commun/json_lecture.h"
#include "suivi/compte_exterieur.h"

namespace tarvenn::suivi {

// The handlers capture coeur and liens by value, so their shared ownership lasts as long as the
// registered handlers do.
void enregistrer_commandes_suivi(commandes::Repartiteur& repartiteur, coeur::CoeurPartage coeur,
                                 std::shared_ptr<const LiensSuivi> liens) {
    using commandes::Arguments;
    using commandes::ContexteCommande;
    using commandes::ReponseCommande;
    // Both wait on the vault (its unlock prompt) and the second on the engine's stop: on the blocking pool,
    // one after the other in the order the page sent them.
    repartiteur.enregistrer(
        "enregistrer_compte_sip",
        commandes::sur_pool_bloquant(
            [coeur, liens](const ContexteCommande&, const Arguments& a) -> ReponseCommande {
                std::optional<moteur::CompteSip> compte;
                // The link may be unset: compte then stays empty and the command answers with the
                // same error as for an unreadable account, instead of calling an empty function.
                if (liens->lire_compte_sip) compte = liens->lire_compte_sip(a.requis<commun::Json>("compte"));
                if (!compte) return std::unexpected(std::string("Compte SIP illisible."));
                if (auto r = enregistrer_compte_exterieur(coeur, *liens, *compte); !r)
                    return std::unexpected(r.error());
                return commun::Json();
            }));
    // Checks the argument with the reader the handler uses and drops the parsed account, which the
    // handler reads again; an unset link is reported as an invalid type.
    repartiteur.lire_objet_avec("enregistrer_compte_sip", "compte",
                                [liens](const commun::Json& v) -> std::expected<void, std::string> {
                                    if (liens->lire_compte_sip && liens->lire_compte_sip(v)) return {};
                                    return commun::ContexteLecture{}.type_invalide(v, "struct CompteSip");
                                });
    repartiteur.enregistrer("oublier_compte_sip",
                            commandes::sur_pool_bloquant(
                                [coeur, liens](const ContexteCommande&, const Arguments&) -> ReponseCommande {
                                    if (auto r = oublier_compte_exterieur(coeur, *liens); !r)
                                        return std::unexpected(r.error());
                                    return commun::Json();
                                }));
    // The key ignores the body and is the same for both names. With one key per command, a forget
    // sent just after a save could overtake it, and the account would end up stored.
    for (const char* nom : {"enregistrer_compte_sip", "oublier_compte_sip"})
        repartiteur.ordonner_par(
            nom, [](const cadre::CorpsCommande&) -> std::optional<std::string> { return "compte-sip"; });
}

}  // namespace tarvenn::suivi
