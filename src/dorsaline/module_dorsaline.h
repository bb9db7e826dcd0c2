// The practice-management module's records, attached to the core: the link's record (the relay's status, the
// firm's members, the call-event queue with the pass in progress, the recording uploads and the consents),
// the relay's pairing and the caller-identification API key, each behind a lock of its own. Its part of the
// snapshot is the link's status and counts, and whether a key is kept. It fills the core's ports for the
// relay, the key and the wipe generation, queues the core's practice events, and empties its records when
// the account is wiped.
//
// It follows the finished recordings, whose sealed files' uploads it queues. Header-only; none of its users
// takes its lock with another one held.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "coeur/coeur.h"
#include "coeur/instantane.h"
#include "coeur/modules_coeur.h"
#include "coeur/protege.h"
#include "coffre/echecs_sauvegarde.h"
#include "coffre/ecrivain_differe.h"
#include "coffre/fichiers_mis_de_cote.h"
#include "commun/liste_partagee.h"
#include "reglages/ecriture_listes.h"
#include "reglages/listes_persistees.h"
#include "reglages/reglages.h"

namespace tarvenn::dorsaline {

inline constexpr std::size_t file_max = 5000;

// The file beside the local notes that keeps `notes_sans_marque` (identification/notes_client.h).
inline constexpr const char* nom_notes_envoyees = "notes-envoyees.kzv";

// The link with the firm's practice-management product.
struct LienDorsaline {
    coeur::StatutDorsaline statut;
    // The firm's members read from the identification API, offered among the transfer destinations.
    commun::ListePartagee<Destinataire> membres;
    File file_evenements;
    // The events a pass of the queue task has taken out and the relay has not acknowledged yet, oldest first.
    // file.kzv keeps them ahead of `file_evenements`, so that quitting or a crash during a pass loses none.
    std::vector<ElementFile> file_en_cours;
    // Raised when the relay's pairing is forgotten: a pass begun before gives back to the queue none of the
    // events it took (they were for that relay, not for one paired later).
    uint64_t generation_relais = 0;
    std::vector<Televersement> televersements;
    // Raised by the account wipe when it empties the upload queue: a call's recording handed over before it
    // is dropped rather than sealed and queued for the new account.
    uint64_t generation_effacement = 0;
    // The firm's recording consent by call id, kept until the call's recording is sealed (a call not in it
    // counts as refused).
    std::map<std::string, bool> accords_enregistrement;
    // The notes the relay accepted whose history mark was not saved (answered as failed), by call id and
    // text: the user's retry of the same note marks it without posting it a second time.
    std::set<std::pair<std::string, std::string>> notes_sans_marque;
};

// Fills the snapshot's practice part from the link and the key.
inline void remplir_vue_dorsaline(coeur::VueDorsaline& vue, const LienDorsaline& lien) {
    vue.statut = lien.statut;
    vue.file_en_attente = lien.file_evenements.elements.size();
    vue.televersements_en_attente = static_cast<uint64_t>(std::count_if(
        lien.televersements.begin(), lien.televersements.end(), [](const auto& t) { return t.accepte; }));
}

// Adds a call's event to the queue and saves it; defined below.
inline void mettre_en_file(coeur::Coeur& c, ElementFile element);

class ModuleDorsaline {
  public:
    ModuleDorsaline(coeur::Coeur&, coeur::ModulesCoeur& modules) {
        modules.contribuer([this](coeur::Coeur&, coeur::Instantane& s) {
            {
                auto l = lien.verrouiller();
                remplir_vue_dorsaline(s.dorsaline, *l);
                s.annuaire.dorsaline = !l->membres.empty();
            }
            s.dorsaline.cle_identification = cle_identification.verrouiller()->has_value();
        });
        modules.suivre<coeur::evenements::EvenementCabinet>(
            [this](coeur::Coeur& c, const coeur::evenements::EvenementCabinet& e) {
                if (!*relais.verrouiller()) return;  // not paired: nothing to send the event to
                mettre_en_file(c, ElementFile{e.id_evenement, e.id_appel, e.type_evenement, e.corps, 0, 0});
            });
        modules.suivre<coeur::evenements::EffacementCompte>(
            [this](coeur::Coeur& c, const coeur::evenements::EffacementCompte& e) {
                if (e.etape == coeur::evenements::EffacementCompte::Etape::donnees) effacer(c, e.vidages);
            });
        modules.suivre<coeur::evenements::EnregistrementTermine>(
            [this](coeur::Coeur& c, const coeur::evenements::EnregistrementTermine& e) {
                ranger_enregistrement(c, e);
            });
        modules.brancher([this](coeur::PortsCoeur& p) {
            p.relais = [this] { return *relais.verrouiller(); };
            p.cle_identification = [this] { return *cle_identification.verrouiller(); };
            p.generation_effacement = [this] { return lien.verrouiller()->generation_effacement; };
        });
    }

    // Start-up: what the previous run left (the link's record read from its files, the pairing and the key
    // read from the vault).
    void installer(LienDorsaline l, std::shared_ptr<const coeur::Appairage> r,
                   std::optional<std::string> cle);

    // Copies, each taken under its record's lock alone.
    coeur::StatutDorsaline statut() { return lien.verrouiller()->statut; }
    commun::ListePartagee<Destinataire> membres() { return lien.verrouiller()->membres; }
    std::optional<std::string> cle() { return *cle_identification.verrouiller(); }
    std::shared_ptr<const coeur::Appairage> appairage() { return *relais.verrouiller(); }

    // Queues a call's event for the relay, saves the queue and wakes the queue task.
    void mettre_en_file(coeur::Coeur& c, ElementFile element);
    // A note the relay accepted for call `id_appel` whose history mark was not saved (`sans_marque`), or
    // whose mark is saved now (forgotten).
    void noter_note_sans_marque(const std::string& id_appel, const std::string& texte, bool sans_marque) {
        auto l = lien.verrouiller();
        if (sans_marque)
            l->notes_sans_marque.emplace(id_appel, texte);
        else
            l->notes_sans_marque.erase({id_appel, texte});
    }
    // Whether that note was accepted by the relay already and waits for its mark only.
    bool note_sans_marque(const std::string& id_appel, const std::string& texte) {
        return lien.verrouiller()->notes_sans_marque.contains({id_appel, texte});
    }
    // Forgets the relay's pairing in memory: the link, its status and the event queue with the events of a
    // pass in progress. file.kzv is emptied, or removed when it cannot be written, so that none of them is
    // left for a relay paired later; `fin` gets whether it is empty or gone. Does not publish.
    void oublier_relais(coeur::Coeur& c, coffre::EcrivainDiffere::Fin fin = {});

  private:
    friend struct AccesDorsaline;

    // The account wipe: the key, the pairing, the firm's members, the notes waiting for their mark, and the
    // recording uploads (their file emptied or removed, as the queue's), whose wipe generation is raised so
    // that a recording handed over before is dropped rather than queued. Both files answer to `vidages`.
    void effacer(coeur::Coeur& c, coffre::SuiviSauvegardes* vidages);
    // A call's recording is finished: the firm's consent kept for it is no longer needed, and its sealed
    // file's upload, if any, is queued (accepted as the firm consented) and saved, unless the account was
    // wiped since the recording was handed over.
    void ranger_enregistrement(coeur::Coeur& c, const coeur::evenements::EnregistrementTermine& e);

    // Taken alone: what another record needs of it is copied out and the lock released first.
    coeur::Protege<LienDorsaline> lien;
    // The relay's pairing; none: not paired. Read often and alone (a copy of the pointer), so apart from
    // `lien`.
    coeur::Protege<std::shared_ptr<const coeur::Appairage>> relais;
    // The identification API key, trimmed; none: identification off.
    coeur::Protege<std::optional<std::string>> cle_identification;
};

inline ModuleDorsaline& module_dorsaline(coeur::Coeur& c) {
    return c.module<ModuleDorsaline>();
}

// Copies taken under the module's locks alone.
inline coeur::StatutDorsaline statut_dorsaline(coeur::Coeur& c) {
    return module_dorsaline(c).statut();
}
inline commun::ListePartagee<Destinataire> copie_membres_dorsaline(coeur::Coeur& c) {
    return module_dorsaline(c).membres();
}
inline std::optional<std::string> copie_cle_identification(coeur::Coeur& c) {
    return module_dorsaline(c).cle();
}
// The relay's pairing, or none when not paired.
inline std::shared_ptr<const coeur::Appairage> copie_relais(coeur::Coeur& c) {
    return module_dorsaline(c).appairage();
}

// Adds an event to the queue unless its id is queued already; keeps the newest 5,000.
inline void ajouter_element_file(File& file, ElementFile element) {
    auto& el = file.elements;
    if (std::any_of(el.begin(), el.end(),
                    [&](const ElementFile& x) { return x.id_evenement == element.id_evenement; }))
        return;
    el.push_back(std::move(element));
    if (el.size() > file_max)
        el.erase(el.begin(), el.begin() + static_cast<std::ptrdiff_t>(el.size() - file_max));
}

// The queue as file.kzv keeps it: the events of a pass in progress, then those queued since, merged with
// `ajouter_element_file`.
inline File file_a_enregistrer(const LienDorsaline& lien) {
    File file{lien.file_en_cours};
    for (const auto& element : lien.file_evenements.elements)
        ajouter_element_file(file, element);
    return file;
}

// Prepares the save of the queue to file.kzv: call it under the link's lock, right after the change (a copy
// is ranked there), and let the departure go once the lock is released (the copy is then formatted, sealed
// and written on the core's writer), where `fin` receives the result. Without that file nothing is written.
[[nodiscard]] inline coffre::EcrivainDiffere::Depart ecrire_file_evenements(
    coeur::Coeur& c, const LienDorsaline& lien, coffre::EcrivainDiffere::Fin fin = {}) {
    if (!c.fichier_file) return {};
    return coeur::preparer_scelle(
        c, c.fichier_file, [file = file_a_enregistrer(lien)] { return json_file_evenements(file.elements); },
        std::move(fin));
}

// Prepares the save of the upload queue to televersements.kzv, as `ecrire_file_evenements` does for the
// event queue: under the link's lock, right after the change.
[[nodiscard]] inline coffre::EcrivainDiffere::Depart ecrire_televersements(
    coeur::Coeur& c, const std::vector<Televersement>& entrees, coffre::EcrivainDiffere::Fin fin = {}) {
    return coeur::preparer_scelle(
        c, c.fichier_televersements, [copie = entrees] { return json_televersements(copie); },
        std::move(fin));
}

// The end of the save that empties one of the link's files (coffre::fin_vider_ou_retirer); take it right
// before preparing that save.
inline coffre::EcrivainDiffere::Fin fin_vidage(const std::optional<coeur::EmplacementScelle>& fichier,
                                               coffre::EcrivainDiffere::Fin fin) {
    if (!fichier) return fin;
    return coffre::fin_vider_ou_retirer("tarvenn_phone_lib::dorsaline", fichier->chemin, std::move(fin));
}

inline void ModuleDorsaline::oublier_relais(coeur::Coeur& c, coffre::EcrivainDiffere::Fin fin) {
    relais.verrouiller()->reset();
    coffre::EcrivainDiffere::Depart sauvegarde;  // let go once the link's lock is released
    auto l = lien.verrouiller();
    l->statut = {};
    l->file_evenements.elements.clear();
    l->file_en_cours.clear();
    ++l->generation_relais;
    sauvegarde = ecrire_file_evenements(c, *l, fin_vidage(c.fichier_file, std::move(fin)));
}

inline void ModuleDorsaline::effacer(coeur::Coeur& c, coffre::SuiviSauvegardes* vidages) {
    const auto fin = [vidages] { return vidages ? vidages->fin() : coffre::EcrivainDiffere::Fin{}; };
    cle_identification.verrouiller()->reset();
    {
        coffre::EcrivainDiffere::Depart sauvegarde;  // let go after the lock below
        auto l = lien.verrouiller();
        l->televersements.clear();
        l->membres = {};
        l->notes_sans_marque.clear();
        ++l->generation_effacement;
        sauvegarde = ecrire_televersements(c, {}, fin_vidage(c.fichier_televersements, fin()));
    }
    oublier_relais(c, fin());
    // The notes waiting for their mark go with the local notes' emptying; the copies of their file set aside
    // at an earlier start go here.
    if (c.fichier_notes)
        coffre::suivre_suppression(
            vidages, "tarvenn_phone_lib::dorsaline", nom_notes_envoyees,
            coffre::retirer_copies_mises_de_cote(c.fichier_notes->chemin.parent_path() / nom_notes_envoyees));
}

// Forgets the practice-management pairing: its secret, then the relay link, the status and the event queue,
// and publishes the state. Fails only when the secret cannot be deleted (then nothing else changes).
inline std::expected<void, std::string> oublier_appairage(coeur::Coeur& c,
                                                          coffre::EcrivainDiffere::Fin fin = {}) {
    if (auto r = c.coffre->effacer_secret("dorsaline-poste"); !r) return r;
    module_dorsaline(c).oublier_relais(c, std::move(fin));
    coeur::publier_etat(c);
    return {};
}

inline void ModuleDorsaline::installer(LienDorsaline l, std::shared_ptr<const coeur::Appairage> r,
                                       std::optional<std::string> cle) {
    *lien.verrouiller() = std::move(l);
    *relais.verrouiller() = std::move(r);
    *cle_identification.verrouiller() = std::move(cle);
}

inline void ModuleDorsaline::mettre_en_file(coeur::Coeur& c, ElementFile element) {
    {
        coffre::EcrivainDiffere::Depart sauvegarde;  // let go after the lock below
        auto l = lien.verrouiller();
        ajouter_element_file(l->file_evenements, std::move(element));
        // Written with the events of a pass in progress, which stay on disk until the relay answers them.
        sauvegarde = ecrire_file_evenements(c, *l);
    }
    c.reveil_file.reveiller();
}

inline void ModuleDorsaline::ranger_enregistrement(coeur::Coeur& c,
                                                   const coeur::evenements::EnregistrementTermine& e) {
    coffre::EcrivainDiffere::Depart sauvegarde;  // let go after the lock below
    auto l = lien.verrouiller();
    const auto accord = l->accords_enregistrement.extract(e.id_appel);
    if (!e.televersement || l->generation_effacement != e.generation_effacement) return;
    auto& entree = l->televersements.emplace_back(*e.televersement);
    entree.accepte = !accord.empty() && accord.mapped();
    if (e.reponse) *e.reponse = {true, entree.accepte};
    sauvegarde = ecrire_televersements(c, l->televersements);
}

// Queues a call's event for the relay, saves the queue and wakes the queue task. Call it with no lock held.
inline void mettre_en_file(coeur::Coeur& c, ElementFile element) {
    module_dorsaline(c).mettre_en_file(c, std::move(element));
}

}  // namespace tarvenn::dorsaline
