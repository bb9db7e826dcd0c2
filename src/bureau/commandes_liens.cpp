// External links, permissions and the phone-only commands: addresses checked before the opener sees them,
// fixed answers for what only means something on a phone.
#include "bureau/commandes_liens.h"

#include "bureau/adresses_permises.h"
#include "bureau/ouvreur.h"
#include "coeur/coeur.h"
#include "dorsaline/module_dorsaline.h"

#include <array>

namespace tarvenn {
namespace {

using cadre::ReponseCommande;
using commandes::Arguments;
using commandes::ContexteCommande;
using commun::Json;

// The names `ouvrir_autorisation` accepts. Only "micro" launches a program; the other five succeed
// with nothing opened.
constexpr std::array<std::string_view, 6> reglages_ouvrables = {"notifications", "pleinEcran", "micro",
                                                                "batterie",      "photos",     "securite"};

// The opener receives the address given back by the check, not the raw argument. A refusal by the
// check is answered with its own text, but a failure of the opener is replaced by one fixed
// sentence, unlike in `ouvrir_url`, which passes the opener's error on.
ReponseCommande ouvrir_externe(const ContexteCommande& contexte, const Arguments& arguments) {
    auto adresse = lien_externe_permis(arguments.requis<std::string>("url"));
    if (!adresse) return std::unexpected(std::move(adresse.error()));
    if (!ouvreur(*contexte.etats)->ouvrir(*adresse))
        return std::unexpected(std::string(texte_ne_s_ouvre_pas));
    return Json();
}

// The allowed addresses depend on the paired domain, read from the core at each call, so a changed
// pairing counts from the next link. No core in the state, no domain and an empty domain all give
// the same "not paired" answer, before the address is looked at.
ReponseCommande ouvrir_url(const ContexteCommande& contexte, const Arguments& arguments) {
    std::optional<std::string> cabinet;
    if (auto c = contexte.etats->obtenir<coeur::Coeur>()) cabinet = dorsaline::statut_dorsaline(*c).domaine;
    if (!cabinet || cabinet->empty()) return std::unexpected(std::string(texte_non_appaire));
    auto adresse = adresse_cabinet_permise(*cabinet, arguments.requis<std::string>("url"));
    if (!adresse) return std::unexpected(std::move(adresse.error()));
    auto ouvert = ouvreur(*contexte.etats)->ouvrir(*adresse);
    if (!ouvert) return std::unexpected(std::move(ouvert.error()));
    return Json();
}

// Makes a command body that ignores its arguments and gives a copy of the same answer at each
// call. The coroutine reads `reponse` from the closure, so the stored body must outlive every call
// still running.
commandes::CorpsAsync reponse_fixe(ReponseCommande reponse) {
    return [reponse](ContexteCommande, Arguments) -> asio::awaitable<ReponseCommande> { co_return reponse; };
}

// The microphone's settings pane of the desktop, when its settings program is installed.
asio::awaitable<ReponseCommande> ouvrir_autorisation(ContexteCommande contexte, Arguments arguments) {
    const std::string quoi = arguments.requis<std::string>("quoi");
    // Checked before anything is launched, so an unknown name is an error and not a silent
    // success.
    if (std::find(reglages_ouvrables.begin(), reglages_ouvrables.end(), quoi) == reglages_ouvrables.end())
        co_return std::unexpected(std::string("réglage inconnu"));
    if (quoi == "micro") {
        auto lance = ouvreur(*contexte.etats)->lancer({"gnome-control-center", "sound"});
        if (!lance) co_return std::unexpected(std::move(lance.error()));
    }
    co_return Json();
}

}  // namespace

void enregistrer_commandes_liens(commandes::Repartiteur& repartiteur) {
    repartiteur.enregistrer("ouvrir_externe", commandes::CorpsSync(ouvrir_externe));
    repartiteur.enregistrer("ouvrir_url", commandes::CorpsSync(ouvrir_url));
    repartiteur.enregistrer("ouvrir_autorisation", commandes::CorpsAsync(ouvrir_autorisation));
    for (const char* nom : {"autorisations_telephone", "sms_ecouter", "sms_arreter"})
        repartiteur.enregistrer(nom, reponse_fixe(Json()));
    // Answered as granted at once, without asking the system.
    for (const char* nom : {"autoriser_micro", "autoriser_visio", "demander_autorisation"})
        repartiteur.enregistrer(nom, reponse_fixe(Json("accordee")));
    // An error here, unlike the fixed answers above, so the interface cannot take the speaker as
    // switched.
    repartiteur.enregistrer("haut_parleur_mobile",
                            reponse_fixe(std::unexpected(std::string("sans objet sur cette plateforme"))));
}

}  // namespace tarvenn
