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

// Whether the history on disk (`sur_disque`, newest first) holds the line of call `id`.
bool ligne_sur_disque(const std::shared_ptr<const LignesHistorique::Lignes>& sur_disque, const std::string& id) {
    if (!sur_disque) return false;
    return std::ranges::any_of(*sur_disque, [&](const LigneHistorique& l) { return l.id == id; });
}

}  // namespace

void noter_appels_ouverts(Coeur& c) {
    if (!c.fichier_historique) return;
    // Under the local key in force, which an account's wipe replaces.
    const auto fichier = fichier_appels_ouverts(*fichier_scelle(c, c.fichier_historique));
    // The lines on disk, taken alone before the state's lock; a save that ends meanwhile publishes, which
    // calls this again.
    const auto sur_disque = c.historique_ecrit.verrouiller()->lignes;
    auto depart = modifier_appels(c, [&](TableAppels& t) -> coffre::EcrivainDiffere::Depart {
        const auto maintenant = c.maintenant();
        auto& note = t.note_appels_ouverts;
        std::erase_if(note.lignes_sur_disque, [&](const std::string& id) { return t.par_id(id) == nullptr; });
        std::vector<LigneHistorique> lignes;
        // What the lines say but their duration, which changes at every second, and each call's phase.
        std::string phases;
        bool ouvert = false;
        for (const auto& a : t.appels) {
            if (!a.id_moteur || lignes.size() >= lignes_appels_ouverts_max) continue;
            if (!a.ouvert()) {
                if (note.lignes_sur_disque.contains(a.vue.id)) continue;
                if (ligne_sur_disque(sur_disque, a.vue.id)) {
                    note.lignes_sur_disque.insert(a.vue.id);
                    continue;
                }
            }
            ouvert = ouvert || a.ouvert();
            lignes.push_back(ligne_historique(a, maintenant));
            phases += mot(a.vue.phase);
            phases += ' ';
        }
        std::string signature;
        if (!lignes.empty()) {
            auto sans_duree = lignes;
            for (auto& l : sans_duree)
                l.duree_secondes = 0;
            signature = phases + json_historique(sans_duree);
        }
        const bool change = signature != note.signature;
        if (!change && (!ouvert || maintenant - note.le < rafraichir_appels_ouverts_ms)) return {};
        note.signature = std::move(signature);
        note.le = maintenant;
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
    // A folder in the file's place would keep every write of the open calls out for good.
    std::error_code erreur;
    if (std::filesystem::is_directory(std::filesystem::symlink_status(fichier.chemin, erreur)))
        coffre::mettre_de_cote(fichier.chemin);
    auto laisses = charger_liste_scellee(fichier.chemin, fichier.cle, &lire_lignes_historique,
                                         lignes_appels_ouverts_max);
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
