// The account calls' commands, missed account calls and call naming.
#include "compte/appels_compte.h"

#include <algorithm>

#include "coeur/historique_noms.h"
#include "coeur/operations_coeur.h"
#include "coffre/echecs_sauvegarde.h"
#include "commun/bornes_textes.h"
#include "commun/temps.h"
#include "commun/texte.h"
#include "journal/journal.h"

namespace tarvenn::compte {
namespace {

// These lines keep the stations' journal target, where the journal's readers look for them.
constexpr std::string_view cible_journal_appels_compte = "tarvenn_phone_lib::postes";

bool identifiant_appel_compte(std::string_view appel) {
    return appel.size() == 32 && std::all_of(appel.begin(), appel.end(), [](char x) {
               return (x >= '0' && x <= '9') || (x >= 'a' && x <= 'f');
           });
}

std::optional<commun::Instant> instant_de(const std::string& debut) {
    auto lu = commun::lire_rfc3339(debut, commun::LectureRfc3339::stricte);
    if (!lu) return std::nullopt;
    return *lu;
}

}  // namespace

void enregistrer_commandes_appels_compte(commandes::Repartiteur& r, coeur::CoeurPartage c) {
    using commandes::Arguments;
    using commandes::ContexteCommande;
    using commandes::ReponseCommande;
    const auto nul = [](const ContexteCommande&, const Arguments&) -> ReponseCommande {
        return commun::Json();
    };
    r.enregistrer("appel_compte_a_accepter", commandes::CorpsSync(nul));
    r.enregistrer("appel_compte_fini", commandes::CorpsSync(nul));
    r.enregistrer("push_compte", commandes::CorpsSync(nul));

    // The line is saved before the answer: the work runs on the blocking pool, never on the window's thread.
    r.enregistrer("appel_compte_manque",
                  [c](ContexteCommande contexte, Arguments a) -> asio::awaitable<ReponseCommande> {
                      auto appel = a.requis<std::string>("appel");
                      auto nom = a.optionnel<std::string>("nom");
                      const bool video = a.optionnel<bool>("video").value_or(false);
                      auto depuis = a.optionnel<std::string>("depuis");
                      auto notee = co_await contexte.runtime->bloquant(
                          [&] { return noter_appel_compte_manque(*c, appel, nom, video, depuis); });
                      if (!notee) co_return std::unexpected(std::move(notee.error()));
                      co_return commun::Json(nullptr);
                  });
}

void trier_historique(std::deque<LigneHistorique>& lignes) {
    std::vector<std::pair<std::optional<commun::Instant>, LigneHistorique>> cles;
    cles.reserve(lignes.size());
    for (auto& l : lignes)
        cles.emplace_back(instant_de(l.debut), std::move(l));
    std::stable_sort(cles.begin(), cles.end(), [](const auto& a, const auto& b) {
        if (a.first && b.first) return *a.first > *b.first;
        if (a.first != b.first) return a.first.has_value();
        return a.second.debut > b.second.debut;
    });
    lignes.clear();
    for (auto& [cle, l] : cles)
        lignes.push_back(std::move(l));
}

std::expected<void, std::string> noter_appel_compte_manque(coeur::Coeur& c, const std::string& appel,
                                                           const std::optional<std::string>& nom, bool video,
                                                           const std::optional<std::string>& depuis) {
    if (!identifiant_appel_compte(appel)) return {};
    std::optional<std::string> nom_coupe;
    if (nom) nom_coupe = commun::borner_caracteres(*nom, commun::bornes::nom_caracteres);
    std::optional<std::string> nom_retenu;
    if (nom_coupe)
        if (auto n = commun::rogner(*nom_coupe); !n.empty()) nom_retenu = std::string(n);

    std::optional<commun::Instant> instant;
    if (depuis) instant = instant_de(*depuis);
    const auto debut = instant ? commun::formater_rfc3339(*instant, commun::Decimales::selon_besoin,
                                                          commun::Suffixe::plus_zero)
                               : commun::formater_rfc3339_ms(c.maintenant(), commun::Decimales::selon_besoin,
                                                             commun::Suffixe::plus_zero);
    const std::string id = "compte-" + appel;
    coffre::SuiviSauvegardes suivi(cible_journal_appels_compte);
    bool deja_note = false;
    // Ranked under the lock, as every history save, so that the file follows the order of changes.
    coeur::modifier_historique(
        c,
        [&](coeur::LignesHistorique& h) {
            // The same call told again (the page asks once more, say) finds its line in memory: it is
            // answered by a save of the current lines, so never before the line is on disk, and with that
            // save's failure.
            deja_note = std::any_of(h.begin(), h.end(), [&](const LigneHistorique& l) { return l.id == id; });
            if (deja_note) return coeur::SuiteHistorique::sauvegarde;
            h.insert(h.begin(), coeur::ligne_appel_manque(id, std::nullopt, nom_retenu, debut, video));
            trier_historique(h.modifier());
            coeur::limiter_historique(h);
            return coeur::SuiteHistorique::revision_et_sauvegarde;
        },
        suivi.fin())
        .lancer();
    if (deja_note) return suivi.attendre(c.ecrivain);
    // The line is answered as done, and shown, only once it is on disk: the wait does the save here. A
    // failed save is answered, and the line goes from memory too: refused, it never reaches the disk with a
    // later save (the call told again adds it anew).
    auto ecrite = suivi.attendre(c.ecrivain);
    if (!ecrite) {
        coeur::modifier_historique(
            c,
            [&](coeur::LignesHistorique& h) {
                auto& lignes = h.modifier();
                if (std::erase_if(lignes, [&](const LigneHistorique& l) { return l.id == id; }) == 0)
                    return coeur::SuiteHistorique::aucune;
                return coeur::SuiteHistorique::revision_et_sauvegarde;
            },
            {})
            .lancer();
        coeur::publier_etat(c);
        return ecrite;
    }
    coeur::publier_etat(c);
    journal(cible_journal_appels_compte)
        ->info("appel chiffré manqué ({}) ajouté à Récents", appel.substr(0, 6));
    c.hote->afficher_appel_manque(video ? "Appel vidéo chiffré manqué" : "Appel chiffré manqué",
                                  nom_retenu ? *nom_retenu + " · Personnel" : std::string("Personnel"));
    return {};
}

void renommer_appel(coeur::TableAppels& table, std::string_view id, std::string nom) {
    if (auto* a = table.par_id(id)) {
        a->vue.nom = std::move(nom);
        a->vue.source_nom.reset();
    }
}

}  // namespace tarvenn::compte
