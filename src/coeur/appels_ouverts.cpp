#include "coeur/appels_ouverts.h"

#include <algorithm>
#include <set>
#include <span>

#include "coeur/evenements_appel.h"
#include "coeur/historique_noms.h"
#include "coeur/operations_coeur.h"
#include "coffre/echecs_sauvegarde.h"
#include "reglages/ecriture_listes.h"
#include "reglages/lecture_listes.h"

namespace tarvenn::coeur {
namespace {

constexpr std::string_view cible_journal = "tarvenn_phone_lib::coeur";

FichierScelle fichier_appels_ouverts(const FichierScelle& historique) {
    return FichierScelle{historique.chemin.parent_path() / nom_appels_ouverts, historique.cle};
}

}  // namespace

void noter_appels_ouverts(Coeur& c) {
    if (!c.fichier_historique) return;
    // Under the local key in force, which an account's wipe replaces.
    const auto fichier = fichier_appels_ouverts(*fichier_scelle(c, c.fichier_historique));
    auto depart = modifier_appels(c, [&](TableAppels& t) -> coffre::EcrivainDiffere::Depart {
        const auto maintenant = c.maintenant();
        std::vector<LigneHistorique> lignes;
        for (const auto& a : t.appels)
            if (a.ouvert() && a.id_moteur) lignes.push_back(ligne_historique(a, maintenant));
        // What the lines say but their duration, which changes at every tick.
        std::string signature;
        if (!lignes.empty()) {
            auto sans_duree = lignes;
            for (auto& l : sans_duree)
                l.duree_secondes = 0;
            signature = json_historique(sans_duree);
        }
        auto& note = t.note_appels_ouverts;
        const bool change = signature != note.signature;
        if (!change && (lignes.empty() || maintenant - note.le < rafraichir_appels_ouverts_ms)) return {};
        note = {std::move(signature), maintenant};
        return c.ecrivain.preparer(
            coffre::reserver_rang_ecriture(fichier.chemin),
            [cle = fichier.cle, lignes = std::move(lignes)] {
                const auto texte = json_historique(lignes);
                return sceller_fichier(
                    cle, std::span(reinterpret_cast<const std::uint8_t*>(texte.data()), texte.size()));
            },
            coffre::fin_ou_noter(cible_journal, fichier.chemin, {}));
    });
    depart.lancer();
}

void reprendre_appels_ouverts(const FichierScelle& historique, LignesHistorique& lignes) {
    const auto fichier = fichier_appels_ouverts(historique);
    auto laisses = charger_liste_scellee(fichier.chemin, fichier.cle, &lire_lignes_historique);
    std::set<std::string> connus;
    for (const auto& l : lignes)
        connus.insert(l.id);
    std::erase_if(laisses, [&](const LigneHistorique& l) { return connus.contains(l.id); });
    if (!laisses.empty()) {
        // The oldest goes in first, so that the newest ends first.
        std::ranges::stable_sort(laisses, {}, &LigneHistorique::debut);
        for (auto& l : laisses)
            lignes.push_front(std::move(l));
        limiter_historique(lignes);
        auto ecrit = ecrire_historique_scelle(historique, lignes);
        coffre::noter_sauvegarde(cible_journal, historique.chemin.filename().string(), ecrit);
        if (!ecrit) return;
    }
    if (std::filesystem::exists(fichier.chemin)) {
        auto vide = fichier.ecrire("[]");
        coffre::noter_sauvegarde(cible_journal, fichier.chemin.filename().string(), vide);
    }
}

}  // namespace tarvenn::coeur
