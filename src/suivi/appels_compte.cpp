// Missed account calls into the call history.
#include "suivi/appels_compte.h"

#include <algorithm>

#include "commun/temps.h"
#include "commun/texte.h"
#include "journal.h"
#include "reglages/ecriture_listes.h"

namespace tarvenn::suivi {
namespace {

// Turns a missed account call into a history line, saves and publishes the history, then notifies
// the user. The identifier is checked first, and it also forms the line's id, by which a repeated
// report is recognised. The history is changed and written under the state lock; publishing and
// notifying come after its release.
bool identifiant_appel_compte(std::string_view appel) {
    return appel.size() == 32 && std::all_of(appel.begin(), appel.end(), [](char x) {
               return (x >= '0' && x <= '9') || (x >= 'a' && x <= 'f');
           });
}

}  // namespace

void noter_appel_compte_manque(coeur::Coeur& c, const std::string& appel,
                               const std::optional<std::string>& nom, std::optional<bool> video,
                               const std::optional<std::string>& depuis) {
    if (!identifiant_appel_compte(appel)) return;
    std::optional<std::string> nom_retenu;
    if (nom) {
        // The name is cut to 120 characters before trimming, so blanks left at the cut go too. A
        // blank name counts as none.
        auto n = commun::rogner(commun::couper_scalaires(*nom, 120));
        if (!n.empty()) nom_retenu = std::string(n);
    }
    std::string debut;
    if (depuis)
        if (auto instant = commun::lire_rfc3339(*depuis, commun::LectureRfc3339::stricte))
            debut = commun::formater_rfc3339(*instant, commun::Decimales::millisecondes);
    // Reached with an empty date when none was given or it failed the strict reading.
    if (debut.empty()) debut = commun::formater_rfc3339_ms(c.maintenant(), commun::Decimales::millisecondes);

    const std::string id = "compte-" + appel;
    {
        auto e = c.etat.verrouiller();
        auto& h = e->historique;
        // A call already listed ends the method here: no new save, publication or notification.
        if (std::any_of(h.begin(), h.end(), [&](const LigneHistorique& l) { return l.id == id; })) return;
        LigneHistorique l;
        l.id = id;
        l.sens = Sens::entrant;
        l.nom = nom_retenu;
        l.debut = debut;
        l.issue = IssueAppel::non_repondu;
        l.manque = true;
        l.video = video.value_or(false);
        h.push_back(std::move(l));
        // Newest first. Comparing the dates as text works for lines written in this same UTC form
        // with milliseconds. The stable sort puts the new line after older entries of equal date.
        std::stable_sort(h.begin(), h.end(), [](const LigneHistorique& a, const LigneHistorique& b) {
            return a.debut > b.debut;
        });
        // Cutting after the sort drops the oldest lines, whichever was added last.
        if (h.size() > coeur::historique_max) h.resize(coeur::historique_max);
        ++e->revision_historique;
        if (c.fichier_historique)
            if (auto r = c.fichier_historique->ecrire(formuler_historique(h)); !r)
                journal("tarvenn_phone_lib::suivi")->info("historique non écrit : {}", r.error());
    }
    coeur::publier_etat(c);
    journal("tarvenn_phone_lib::suivi")
        ->info("appel chiffré manqué ({}) ajouté à Récents", appel.substr(0, 6));
    c.hote->afficher_notification(
        video.value_or(false) ? "Appel vidéo chiffré manqué" : "Appel chiffré manqué",
        nom_retenu ? *nom_retenu + " · Personnel" : std::string("Personnel"));
}

}  // namespace tarvenn::suivi
