// Station record and station re-read.
#include "postes/fiche_poste.h"

#include "coeur/operations_coeur.h"
#include "coffre/fichiers_locaux.h"
#include "coffre/fichiers_mis_de_cote.h"
#include "commun/json_lecture.h"
#include "commun/texte.h"
#include "execution/runtime.h"
#include "journal/journal.h"
#include "postes/acces_postes.h"
#include "postes/annuaire_derive.h"
#include "postes/module_postes.h"
#include "postes/occupation.h"
#include "postes/tableau_presence.h"
#include "standard/annuaire_standard.h"
#include "standard/module_standard.h"
#include "standard/poste_standard.h"
#include "supervision/module_supervision.h"

namespace tarvenn::postes {
namespace {

auto journal_postes() {
    return journal("tarvenn_phone_lib::postes");
}

// The trimmed label of an entry that the station-name table knows under another name.
bool renomme(const PresencePoste& p, const std::map<std::string, std::string>& noms) {
    const auto libelle = commun::rogner(p.libelle);
    // With a blank label or an empty table there is nothing to compare, so no rename is reported.
    if (libelle.empty() || noms.empty()) return false;
    auto it = noms.find(p.id);
    // An unknown station does not count as renamed. Both sides are trimmed: "Accueil " against
    // "Accueil" is no rename, "Réception" against "Accueil" is one.
    return it != noms.end() && commun::rogner(it->second) != libelle;
}

}  // namespace

// Returns none when no bytes could be loaded, when the document is null, and when it does not
// parse or fit the record.
std::optional<coeur::FichePoste> charger_poste_standard(const std::filesystem::path& chemin) {
    auto octets = coffre::charger_fichier_entier(chemin);
    if (!octets) return std::nullopt;
    auto doc = commun::DocumentJson::analyser(
        std::string_view(reinterpret_cast<const char*>(octets->data()), octets->size()));
    // A JSON null is a valid way to say that there is no record, so the file is left in place and
    // not set aside as damaged.
    if (doc && doc->racine().is_null()) return std::nullopt;
    // A damaged record is set aside: the next one fetched from the switch would be written over it.
    if (!doc) {
        coffre::mettre_de_cote(chemin);
        return std::nullopt;
    }
    using F = coeur::FichePoste;
    F fiche;
    auto lu = commun::lire_enregistrement(
        doc->racine(), fiche, commun::ContexteLecture(doc->positions()), "struct FichePoste",
        {commun::champ_defaut("cabinet", &F::cabinet), commun::champ_defaut("libelle", &F::libelle),
         commun::champ_defaut("nomTransfert", &F::nom_transfert),
         commun::champ_defaut("agences", &F::agences), commun::champ_defaut("cabinets", &F::cabinets),
         commun::champ_defaut("transfertsSeulement", &F::transferts_seulement),
         commun::champ_defaut("mobile", &F::mobile)});
    // Text that parses but breaks the record's rules is treated like damaged text. The partly
    // filled `fiche` is discarded.
    if (!lu) {
        coffre::mettre_de_cote(chemin);
        return std::nullopt;
    }
    return fiche;
}

// The client is taken by value: the coroutine's copy keeps it, and the core it refers to,
// available across the await.
asio::awaitable<std::expected<void, std::string>> relire_fiche_poste(standard::ClientStandardPartage s) {
    auto& c = *s->coeur;
    auto lien = standard::lien_standard(*s);
    if (!lien) co_return std::unexpected(std::string(texte_non_relie));
    // A named local, kept in the coroutine frame, so it still exists while the read is suspended.
    const std::optional<std::string> sans_organisation;
    auto lecture = demander_presence(s, *lien, sans_organisation);
    std::expected<Presence, standard::ErreurStandard> presence = co_await std::move(lecture);
    // Called before the result is examined, so it also runs after a failed read.
    verifier_fin_session_occupant(c);
    if (!presence) co_return std::unexpected(presence.error().message);

    bool collegue_renomme = false;
    bool renomme_ici = false;
    // Compares the new board with the station names known so far. It comes before the board is
    // moved into the store below, and one renamed station is enough to stop the search.
    coeur::lire_appels(c, [&](const coeur::TableAppels& t) {
        const auto& noms = t.libelles_postes;
        for (const auto& p : presence->postes)
            if (renomme(p, noms)) {
                collegue_renomme = true;
                break;
            }
        if (!collegue_renomme && presence->moi) collegue_renomme = renomme(*presence->moi, noms);
    });
    if (presence->moi) {
        // The station record is saved under its view's lock, in the order of its changes.
        const auto nom = commun::rogner(presence->moi->libelle);
        renomme_ici = supervision::changer_fiche_standard(c, [&](std::optional<coeur::FichePoste>& fiche) {
            // Returning false leaves the record unchanged and writes nothing: no record yet, a
            // blank label on the board, or a name that is already the same.
            if (!fiche || nom.empty() || nom == fiche->libelle) return false;
            fiche->libelle = std::string(nom);
            standard::ecrire_poste_standard_differe(c, *fiche);
            return true;
        });
    }
    {
        // The directory is copied before the boards' lock is taken, so the two locks are not
        // nested here. The block ends that lock before the recompute, which takes it again and
        // must be called with no lock held.
        const auto annuaire = standard::copie_annuaire_garde(c);
        auto presences = etat_presences(c).verrouiller();
        // The organisation is associated first because it reads the board, which the next
        // statement moves away.
        if (presence->organisation)
            associer_organisation(**presences, annuaire ? &*annuaire : nullptr, *presence->organisation,
                                  *presence, true);
        (*presences)->presence_poste = std::move(*presence);
    }
    if (renomme_ici)
        journal_postes()->info("ce poste a été renommé dans la console : nom affiché mis à jour");
    if (collegue_renomme) relire_annuaire_si_permis(s, "un poste a été renommé");
    // The destinations show the colleagues' states from the board just stored, and the thread the senders'
    // stations.
    recalculer_annuaire_derive(c);
    // Sent after the recompute, so listeners find tables that already reflect this board.
    c.modules.diffuser(c, coeur::evenements::PresencesLues{});
    co_return std::expected<void, std::string>{};
}

void relire_annuaire_si_permis(standard::ClientStandardPartage s, std::string_view raison) {
    if (!standard::lien_standard(*s)) return;
    // Permission is asked before the journal line, so a re-read that is refused leaves no trace of
    // having happened.
    if (!standard::relecture_annuaire_permise(*s->coeur, 60)) return;
    journal_postes()->info("annuaire du standard relu ({})", raison);
    if (!s->coeur->runtime) return;
    // Launched on the runtime and not awaited: the caller continues without waiting for the
    // directory or learning whether the read succeeded.
    s->coeur->runtime->lancer(standard::relire_annuaire_standard(s));
}

}  // namespace tarvenn::postes
