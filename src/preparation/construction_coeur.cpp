// Building the phone core at start-up.
#include "preparation/construction_coeur.h"

#include <openssl/crypto.h>

#include "audio/lecteur_sonnerie_pulse.h"
#include "coffre/cle_locale.h"
#include "coeur/appels_ouverts.h"
#include "coffre/echecs_sauvegarde.h"
#include "coffre/ecriture_atomique.h"
#include "coffre/fichiers_locaux.h"
#include "coffre/fichiers_mis_de_cote.h"
#include "commun/base64.h"
#include "commun/json_analyse.h"
#include "commun/texte.h"
#include "compte/effacement.h"
#include "dorsaline/identification/notes_client.h"
#include "dorsaline/module_dorsaline.h"
#include "preparation/liste_modules.h"
#include "reglages/ecriture_reglages.h"
#include "reglages/lecture_listes.h"
#include "reglages/lecture_reglages.h"

namespace tarvenn::preparation {
namespace {

constexpr const char* nom_turn = "turn-mot-de-passe";
constexpr const char* nom_appairage = "dorsaline-poste";
constexpr const char* nom_cle_identification = "dorsaline-identification";
constexpr std::string_view cible_journal_construction = "tarvenn_phone_lib::coeur";

// The settings of the previous run, or the defaults. A file that reads but does not parse is set aside first
// (the next save would otherwise write the defaults over the user's settings); one that cannot be read at
// all is left where it is. The defaults standing in for settings that did not read, or that were set aside
// (now, or at an earlier start with no save since: the file is absent and its copy lies beside it), are
// marked so (EtatCoeur::reglages_non_lus). The parse's fault is not logged: it may quote a value of the file.
void charger_reglages(coeur::EtatCoeur& e, const std::filesystem::path& chemin) {
    e.reglages = reglages_par_defaut();
    auto octets = coffre::charger_fichier_entier(chemin);
    if (!octets) {
        e.reglages_non_lus =
            octets.error().genre != commun::EchecLecture::absent || coffre::copie_mise_de_cote(chemin);
        return;
    }
    auto lus = lire_reglages_fichier(
        std::string_view(reinterpret_cast<const char*>(octets->data()), octets->size()));
    if (lus) {
        e.reglages = std::move(*lus);
        return;
    }
    coffre::mettre_de_cote(chemin);
    e.reglages_non_lus = true;
}

// Older versions did not start at login; from this version on they do, once.
void migrer_demarrage_auto(Reglages& reglages, const std::filesystem::path& chemin) {
    if (reglages.demarrage_auto_impose) return;
    reglages.demarrer_avec_windows = true;
    reglages.demarrage_auto_impose = true;
    // Kept in memory when the save fails: the next save of the settings carries it.
    coffre::noter_sauvegarde(cible_journal_construction, chemin.filename().string(),
                             ecrire_reglages(chemin, reglages));
}

// The TURN password moves from the settings file to the vault.
void migrer_mot_de_passe_turn(Reglages& reglages, Coffre& coffre, const std::filesystem::path& chemin) {
    std::string mot_de_passe = std::exchange(reglages.reseau.turn_mot_de_passe, std::string());
    if (mot_de_passe.empty() || mot_de_passe == masque_mot_de_passe) return;
    // Until the settings file is rewritten without it, the password stays in that file: the move is tried
    // again at the next start.
    if (coffre::noter_sauvegarde(cible_journal_construction, nom_turn,
                                 coffre.ecrire_secret(nom_turn, mot_de_passe))) {
        coffre::noter_sauvegarde(cible_journal_construction, chemin.filename().string(),
                                 ecrire_reglages(chemin, reglages));
    } else {
        reglages.reseau.turn_mot_de_passe = std::move(mot_de_passe);
    }
    OPENSSL_cleanse(mot_de_passe.data(), mot_de_passe.size());
}

std::optional<std::string> texte_facultatif(const commun::Json& v) {
    if (v.is_null()) return std::nullopt;
    return v.get<std::string>();
}

}  // namespace

std::expected<CleScellement, std::string> cle_locale(Coffre& coffre) {
    auto lue = coffre.charger_secret(coffre::nom_cle_locale);
    if (!lue) return std::unexpected(lue.error());
    if (!*lue) return coffre::creer_cle_locale(coffre);
    CleScellement cle{};
    auto octets = commun::decoder_base64(**lue);
    OPENSSL_cleanse((*lue)->data(), (*lue)->size());
    if (!octets) return std::unexpected(std::string(texte_cle_corrompue));
    if (octets->size() != cle.size()) {
        OPENSSL_cleanse(octets->data(), octets->size());
        return std::unexpected(std::string(texte_cle_mauvaise_taille));
    }
    std::copy(octets->begin(), octets->end(), cle.begin());
    OPENSSL_cleanse(octets->data(), octets->size());
    return cle;
}

std::optional<coeur::Appairage> lire_appairage(std::string_view texte) {
    auto v = commun::analyser_json_strict(texte);
    if (!v) return std::nullopt;
    try {
        coeur::Appairage a;
        if (v->is_object()) {
            for (const char* requis : {"origine", "identifiant", "cle"})
                if (!v->contains(requis)) return std::nullopt;
            a.origine = (*v)["origine"].get<std::string>();
            a.identifiant = (*v)["identifiant"].get<std::string>();
            a.cle = (*v)["cle"].get<std::string>();
            if (v->contains("cabinet")) a.cabinet = texte_facultatif((*v)["cabinet"]);
            if (v->contains("poste")) a.poste = texte_facultatif((*v)["poste"]);
            if (v->contains("collaborateur")) a.collaborateur = texte_facultatif((*v)["collaborateur"]);
            return a;
        }
        // The array form lists the members in the same order.
        if (v->is_array() && v->size() >= 3 && v->size() <= 6) {
            a.origine = (*v)[0].get<std::string>();
            a.identifiant = (*v)[1].get<std::string>();
            a.cle = (*v)[2].get<std::string>();
            if (v->size() > 3) a.cabinet = texte_facultatif((*v)[3]);
            if (v->size() > 4) a.poste = texte_facultatif((*v)[4]);
            if (v->size() > 5) a.collaborateur = texte_facultatif((*v)[5]);
            return a;
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

std::expected<std::string, std::string> verifier_cle_api(std::string_view cle) {
    auto rognee = commun::rogner(cle);
    if (rognee.empty()) return std::unexpected(std::string("La clé d'API est vide."));
    bool lisible = rognee.size() <= 512;
    for (unsigned char c : rognee)
        lisible = lisible && c >= 0x21 && c <= 0x7E;
    if (!lisible)
        return std::unexpected(
            std::string("Clé d'API illisible : recopiez-la depuis Dorsaline (Intégrations › Clés d'API)."));
    return std::string(rognee);
}

std::expected<coeur::CoeurPartage, std::string> construire_coeur(EntreesCoeur entrees) {
    const auto& dossier = entrees.dossier_donnees;
    Coffre& coffre = *entrees.coffre;

    if (auto cree = coffre::preparer_dossier_prive(dossier); !cree) return std::unexpected(cree.error());
    // Temporary files of writes an earlier run did not finish (killed before their rename).
    coffre::nettoyer_temporaires(dossier);
    auto cle = cle_locale(coffre);
    if (!cle) return std::unexpected(cle.error());
    auto scelle = [&](const char* nom) { return FichierScelle{dossier / nom, *cle}; };

    coeur::ParametresCoeur p;
    p.fichier_historique = scelle("historique.kzv");
    p.fichier_file = scelle("file.kzv");
    p.fichier_televersements = scelle("televersements.kzv");
    p.fichier_notes = scelle("notes.kzv");
    p.fichier_noms = scelle("noms.kzv");

    const auto chemin_reglages = dossier / "reglages.json";
    coeur::EtatCoeur& e = p.etat;
    charger_reglages(e, chemin_reglages);
    migrer_demarrage_auto(e.reglages, chemin_reglages);
    migrer_mot_de_passe_turn(e.reglages, coffre, chemin_reglages);
    if (auto lu = coffre.charger_secret(nom_turn)) e.turn_mot_de_passe_present = lu->has_value();
    e.appels.ne_pas_deranger_effectif = e.reglages.ne_pas_deranger;

    // The practice-management link's record and key, installed in its module once the core exists.
    dorsaline::LienDorsaline lien;
    std::shared_ptr<const coeur::Appairage> relais;
    std::optional<std::string> cle_identification;
    // A wipe cut short: nothing of the account it was removing is read, to be shown meanwhile; the wipe is
    // done again once its hooks are registered.
    const bool compte_a_effacer = compte::effacement_interrompu(dossier);
    if (!compte_a_effacer) {
        e.historique = charger_liste_scellee(p.fichier_historique->chemin, *cle, &lire_lignes_historique);
        // The calls an earlier run was killed under.
        coeur::reprendre_appels_ouverts(*p.fichier_historique, e.historique);
        p.cache_noms.entrees = charger_liste_scellee(p.fichier_noms->chemin, *cle, &lire_cache_noms);
        lien.file_evenements.elements =
            charger_liste_scellee(p.fichier_file->chemin, *cle, &lire_file_evenements);
        lien.televersements =
            charger_liste_scellee(p.fichier_televersements->chemin, *cle, &lire_televersements);
        // The local notes are read whenever a note is kept; a file there that does not read is told from
        // the start (coffre/fichiers_illisibles.h), not at the first note.
        (void)coffre::charger_fichier_entier(p.fichier_notes->chemin);
        dorsaline::verifier_notes_envoyees(*p.fichier_notes);
    }

    if (!compte_a_effacer)
        for (auto& chargeur : entrees.chargeurs)
            chargeur(p, coffre, dossier);

    if (auto lu = coffre.charger_secret(nom_appairage); !compte_a_effacer && lu && *lu) {
        if (auto appairage = lire_appairage(**lu)) {
            lien.statut.appaire = true;
            lien.statut.domaine = appairage->origine;
            lien.statut.cabinet = appairage->cabinet;
            lien.statut.poste = appairage->poste;
            lien.statut.collaborateur = appairage->collaborateur;
            relais = std::make_shared<const coeur::Appairage>(std::move(*appairage));
        }
    }
    if (auto lu = coffre.charger_secret(nom_cle_identification); !compte_a_effacer && lu && *lu) {
        if (auto verifiee = verifier_cle_api(**lu)) cle_identification = std::move(*verifiee);
    }

    p.hote = std::move(entrees.hote);
    p.horloge = std::move(entrees.horloge);
    p.coffre = std::move(entrees.coffre);
    p.runtime = entrees.runtime;
    p.services = std::move(entrees.services);
    p.sonnerie =
        entrees.sonnerie ? std::move(entrees.sonnerie) : std::make_shared<audio::LecteurSonneriePulse>();
    // Where the engine writes the calls' audio (the supervisor configures it so); the sealed recordings go
    // to "enregistrements".
    p.dossier_enregistrements = dossier / "enregistrements-en-cours";
    p.dossier_donnees = dossier;
    p.chemin_moteur = std::move(entrees.chemin_moteur);
    p.source_moteur = std::move(entrees.source_moteur);
    auto c = coeur::Coeur::creer(std::move(p));
    attacher_modules(*c);
    dorsaline::module_dorsaline(*c).installer(std::move(lien), std::move(relais),
                                              std::move(cle_identification));
    return c;
}

}  // namespace tarvenn::preparation
