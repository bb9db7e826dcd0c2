// The station against the fake phone API: status setting (body, settings, occupant), the station re-read
// (stored board, revision, renames and the throttled directory reload), another organisation's board, and the
// watchdog's forced registrations in virtual time with the fake engine.
#include <fstream>

#include "coeur/acces_coeur.h"
#include "coeur/compteur_instantanes.h"
#include "coffre/fichiers_locaux.h"
#include "essai_postes.h"
#include "messagerie/acces_messagerie.h"
#include "messagerie/module_messagerie.h"
#include "postes/acces_postes.h"
#include "postes/annuaire_derive.h"
#include "postes/fiche_poste.h"
#include "postes/module_postes.h"
#include "postes/statut_poste.h"
#include "postes/tableau_presence.h"
#include "postes/veille_poste.h"
#include "standard/acces_standard.h"
#include "standard/annuaire_standard.h"
#include "standard/jetons_occupant.h"
#include "standard/module_standard.h"
#include "supervision/acces_supervision.h"
#include "supervision/module_supervision.h"

namespace tarvenn::postes {
namespace {

using standard::ReponseScriptee;

// Sets statuses, re-reads the station's board and lets the watchdog run, with the switch's answers
// scripted and time moved by hand. A status goes through the settings file, the request to the
// switch and a new reading of the board; that reading in turn feeds the station's record, the
// organisations and the directory reload. The directory built here has one station, 104, and two
// lines, e1 without a firm and e2 for Cabinet Sud, which the rename and organisation tests rely
// on. The Veille tests add the fake engine and observe the commands it receives. State is read
// under its lock, and work done in the background is waited for before it is checked.
coeur::AnnuairePostes annuaire_accueil() {
    coeur::AnnuairePostes a;
    coeur::CabinetAnnuaire c;
    c.cabinet = "Cabinet Nord";
    coeur::PosteAnnuaire p;
    p.cible = "104";
    p.nom = "Accueil";
    c.postes = {p};
    a.cabinets = {c};
    coeur::LigneSortante vide;
    vide.etablissement = "e1";
    coeur::LigneSortante sud;
    sud.etablissement = "e2";
    sud.cabinet = "Cabinet Sud";
    a.sortie.lignes = {vide, sud};
    return a;
}

class Poste : public EssaiPostes {
  protected:
    Poste() { relier(); }
    // The token is kept per station outside the fixture, so one set by a test must not reach the
    // next.
    ~Poste() override { standard::retenir_jeton_occupant("poste-12", std::nullopt); }

    // Returns nothing on success, otherwise the text shown for the refusal or failure.
    std::optional<std::string> regler(std::string statut, std::optional<std::string> note = std::nullopt,
                                      std::optional<std::string> jusqua = std::nullopt) {
        return executer(regler_statut_poste(client, statut, note, jusqua));
    }
};

// Follows one accepted status through to its traces: request body, settings file, last status
// sent, and the board read again afterwards. The switch's bare 204 is enough for success.
TEST_F(Poste, StatutEnvoyeEtGarde) {
    api.toujours("PUT /postes/presence", ReponseScriptee(204, ""));
    api.toujours("GET /postes/presence",
                 ReponseScriptee(200, R"({"statuts":[["disponible"],["en_soin"],["pause"]]})"));
    EXPECT_EQ(regler("en_soin"), std::nullopt);
    // Sent before any board was read, the status goes under "etat". The cases below come after a
    // board listing its statuses and use "statut", except for a plain disponible.
    EXPECT_EQ(api.recues("/postes/presence").at(0).corps, R"({"etat":"en_soin"})");
    auto fichier = coffre::charger_fichier_entier(dossier.chemin() / "reglages.json");
    ASSERT_TRUE(fichier);
    EXPECT_EQ(nlohmann::json::parse(std::string(fichier->begin(), fichier->end()))["presence"], "en_soin");
    EXPECT_EQ((*standard::cache_standard(*coeur).verrouiller())->presence_envoyee,
              (coeur::PresenceEnvoyee{"en_soin", std::nullopt, std::nullopt}));
    EXPECT_TRUE((*postes::etat_presences(*coeur).verrouiller())->presence_poste.has_value());

    struct Cas {
        std::string statut;
        std::optional<std::string> note;
        std::optional<std::string> jusqua;
        std::string corps;
    };
    const std::string demain = "2023-11-15T22:13:20Z";  // the manual clock's wall time plus one day
    // The note is dropped for disponible, with or without an end time. Elsewhere it is cleaned: "
    // a  <b>  c " loses its angle brackets and its runs of spaces and becomes "a b c". The end
    // time is rewritten with milliseconds.
    const Cas cas[] = {
        {"disponible", "note", std::nullopt, R"({"etat":"disponible"})"},
        {"disponible", "note", demain, R"({"statut":"disponible","jusqua":"2023-11-15T22:13:20.000Z"})"},
        {"en_soin", "  a  <b>  c ", std::nullopt, R"({"statut":"en_soin","note":"a b c"})"},
        {"pause", std::nullopt, std::nullopt, R"({"statut":"pause"})"},
    };
    for (const auto& c : cas) {
        // A status is followed by a reading of the board, so the last request is not the one
        // wanted; the count taken beforehand gives the index of the PUT.
        const auto avant = api.recues().size();
        EXPECT_EQ(regler(c.statut, c.note, c.jusqua), std::nullopt) << c.corps;
        EXPECT_EQ(api.recues().at(avant).corps, c.corps);
    }
    // The last case has no note, which clears the one stored with en_soin.
    EXPECT_FALSE(tarvenn::coeur::etat_coeur(*coeur).verrouiller()->reglages.presence_note);
}

// All these are refused before any request, and the stored status keeps its initial value.
TEST_F(Poste, StatutRefuse) {
    api.toujours("GET /postes/presence", ReponseScriptee(200, R"({"statuts":[{"code":"en_soin"}]})"));
    // The board must be known for "pause" to be refused as not offered: this one lists only
    // en_soin, here as objects with a code rather than arrays.
    ASSERT_TRUE(executer(relire_fiche_poste(client)));
    const auto avant = api.recues().size();
    struct Cas {
        std::string statut;
        std::optional<std::string> note;
        const char* texte;
    };
    // Codes are case-sensitive, and en_appel and hors_ligne cannot be chosen by hand. An empty
    // code and one of 33 characters are unknown as well. The note "<>" has nothing left once
    // cleaned, and is refused rather than dropped.
    const Cas cas[] = {
        {"Disponible", std::nullopt, texte_statut_inconnu},
        {"en_appel", std::nullopt, texte_statut_inconnu},
        {"hors_ligne", std::nullopt, texte_statut_inconnu},
        {"", std::nullopt, texte_statut_inconnu},
        {std::string(33, 'a'), std::nullopt, texte_statut_inconnu},
        {"pause", std::nullopt, texte_statut_non_propose},
        {"en_soin", "<>", texte_note_invalide},
    };
    for (const auto& c : cas)
        EXPECT_EQ(regler(c.statut, c.note), c.texte) << c.statut;
    EXPECT_EQ(api.recues().size(), avant);
    EXPECT_EQ(tarvenn::coeur::etat_coeur(*coeur).verrouiller()->reglages.presence, "disponible");
}

// A status reglages.json refuses is answered as that failure, taken back in memory and in the snapshot,
// and never sent to the switch; once the file can be written again the same status goes through.
TEST_F(Poste, StatutNonEnregistreRepris) {
    api.toujours("PUT /postes/presence", ReponseScriptee(204, ""));
    api.toujours("GET /postes/presence",
                 ReponseScriptee(200, R"({"statuts":[["disponible"],["en_soin"],["pause"]]})"));
    // A first status that does get stored gives the failure something to return to, other than the
    // initial disponible.
    ASSERT_EQ(regler("pause"), std::nullopt);
    const auto envois = api.recues("/postes/presence").size();
    // The snapshot is built again; the window, which already holds that status, is sent nothing new.
    const tarvenn::coeur::CompteurInstantanes construits(*coeur);
    const auto fichier = dossier.chemin() / "reglages.json";
    std::filesystem::remove(fichier);
    // A directory under the file's name makes the write fail.
    std::filesystem::create_directory(fichier);

    const auto reponse = regler("en_soin", "au cabinet");
    ASSERT_TRUE(reponse);
    // The answer names the file that could not be written.
    EXPECT_NE(reponse->find("reglages.json"), std::string::npos) << *reponse;
    {
        // The block releases the state's lock before the snapshot is waited for below.
        auto e = tarvenn::coeur::etat_coeur(*coeur).verrouiller();
        EXPECT_EQ(e->reglages.presence, "pause");
        EXPECT_FALSE(e->reglages.presence_note);
    }
    EXPECT_EQ(api.recues("/postes/presence").size(), envois);
    // The last status sent must also stay "pause", in step with what the switch really received.
    EXPECT_EQ((*standard::cache_standard(*coeur).verrouiller())->presence_envoyee,
              (coeur::PresenceEnvoyee{"pause", std::nullopt, std::nullopt}));
    // The snapshot is built in the background; reading the host's list without waiting could show
    // the earlier one.
    ASSERT_TRUE(construits.attendre(1));
    {
        std::lock_guard v(hote->mutex);
        ASSERT_FALSE(hote->instantanes.empty());
        EXPECT_EQ(hote->instantanes.back().reglages.presence, "pause");
    }

    std::filesystem::remove(fichier);
    // The same request as the one that failed, so nothing kept from the failure blocks a second
    // attempt.
    EXPECT_EQ(regler("en_soin", "au cabinet"), std::nullopt);
    auto lu = coffre::charger_fichier_entier(fichier);
    ASSERT_TRUE(lu);
    const auto j = nlohmann::json::parse(std::string(lu->begin(), lu->end()));
    EXPECT_EQ(j["presence"], "en_soin");
    EXPECT_EQ(j["presenceNote"], "au cabinet");
}

// While someone occupies the station, the status belongs to that person: it is sent, but neither
// stored in the station's settings nor remembered as the last status sent, even when the switch
// accepts it.
TEST_F(Poste, StatutDeLOccupantNonGarde) {
    standard::retenir_jeton_occupant("poste-12", "jeton-occupant-0123456789");
    api.ajouter("PUT /postes/presence", ReponseScriptee(500, "{}"));
    EXPECT_EQ(regler("en_soin"), "Le standard a répondu 500.");
    api.ajouter("PUT /postes/presence", ReponseScriptee(200, "{}"));
    api.ajouter("GET /postes/presence", ReponseScriptee(200, "{}"));
    EXPECT_EQ(regler("en_soin"), std::nullopt);
    EXPECT_EQ(tarvenn::coeur::etat_coeur(*coeur).verrouiller()->reglages.presence, "disponible");
    EXPECT_FALSE((*standard::cache_standard(*coeur).verrouiller())->presence_envoyee);
}

TEST_F(Poste, RelectureEtRenommages) {
    (*standard::cache_standard(*coeur).verrouiller())->annuaire_garde.annuaire = annuaire_accueil();
    // The station's present label, "Poste 12", is what the names read from the board are compared
    // with.
    supervision::vue_standard(*coeur).verrouiller()->fiche =
        coeur::FichePoste{"Cabinet Nord", "Poste 12", "", {}, {}, std::nullopt, false};
    // The directory was put in the cache by hand, so the tables derived from it have to be
    // requested explicitly.
    client->services->recalculer_annuaire_derive(*coeur);
    auto revision = [&] { return (*messagerie::etat_messagerie(*coeur).verrouiller())->revision; };
    api.ajouter("GET /postes/presence", ReponseScriptee(500, "{}"));
    EXPECT_EQ(executer(relire_fiche_poste(client)).error(), "Le standard a répondu 500.");
    // A failed reading does not count as news for the messaging thread.
    EXPECT_EQ(revision(), 0u);

    // The own name compared trimmed: no change, no file; the revision still moves on.
    api.ajouter("GET /postes/presence", ReponseScriptee(200, R"({"moi":{"libelle":"  Poste 12 "}})"));
    ASSERT_TRUE(executer(relire_fiche_poste(client)));
    EXPECT_EQ(revision(), 1u);
    // File writes are queued: without emptying the queue first, a missing file would prove
    // nothing.
    coeur->ecrivain.vider();
    EXPECT_FALSE(std::filesystem::exists(dossier.chemin() / "poste-standard.json"));

    api.ajouter("GET /postes/presence", ReponseScriptee(200, R"({"moi":{"libelle":" Accueil bis "}})"));
    ASSERT_TRUE(executer(relire_fiche_poste(client)));
    // The new label is stored trimmed, in memory and then in the file.
    EXPECT_EQ(supervision::vue_standard(*coeur).verrouiller()->fiche->libelle, "Accueil bis");
    coeur->ecrivain.vider();
    auto fichier = coffre::charger_fichier_entier(dossier.chemin() / "poste-standard.json");
    ASSERT_TRUE(fichier);
    EXPECT_NE(std::string(fichier->begin(), fichier->end()).find(R"("libelle": "Accueil bis")"),
              std::string::npos);
    // The station's own new name is taken from the board alone and asks for no directory reload.
    EXPECT_TRUE(api.recues("/postes/annuaire").empty());

    // A colleague renamed: at most one directory reload a minute.
    api.toujours("GET /postes/presence",
                 ReponseScriptee(200, R"({"postes":[{"id":"104","libelle":"Accueil 2"}]})"));
    auto recharges = [&] { return api.recues("/postes/annuaire").size(); };
    ASSERT_TRUE(executer(relire_fiche_poste(client)));
    // The reload runs apart from the reading, so its request may arrive later. One more request is
    // awaited only if the reload has not been seen yet.
    ASSERT_TRUE(api.attendre(api.recues().size() + (recharges() == 0 ? 1 : 0)));
    // At 30 s the reading sees the rename again but must not reload; 31 s more makes 61 s since
    // the first reload, past the minute.
    horloge->avancer(30'000);
    ASSERT_TRUE(executer(relire_fiche_poste(client)));
    horloge->avancer(31'000);
    ASSERT_TRUE(executer(relire_fiche_poste(client)));
    ASSERT_TRUE(api.attendre(api.recues().size() + (recharges() == 1 ? 1 : 0)));
    // Three readings, two reloads: the middle one was held back.
    EXPECT_EQ(recharges(), 2u);
}

// A board's agencies are tied to a firm through the directory's outgoing lines, and the first
// agency that matches a line decides.
TEST_F(Poste, OrganisationDUnAutreTableau) {
    (*standard::cache_standard(*coeur).verrouiller())->annuaire_garde.annuaire = annuaire_accueil();
    // x9 matches no line and is skipped, e2 gives Cabinet Sud, and e1 after it is not considered.
    api.ajouter("GET /postes/presence",
                ReponseScriptee(200, R"({"agences":[{"id":"x9"},{"id":"e2"},{"id":"e1"}]})"));
    executer(actualiser_presence(client, "org é"));
    // The organisation is encoded as a query value: the space becomes a plus sign, and é its two
    // UTF-8 bytes.
    EXPECT_EQ(api.recues("/postes/presence").at(0).cible, "/postes/presence?organisation=org+%C3%A9");
    EXPECT_EQ(tarvenn::coeur::etat_coeur(*coeur).verrouiller()->appels.organisations_cabinet.at("org é"),
              "Cabinet Sud");

    // The first matching line has no firm: nothing changes, even though a later agency would match.
    api.ajouter("GET /postes/presence", ReponseScriptee(200, R"({"agences":[{"id":"e1"},{"id":"e2"}]})"));
    executer(actualiser_presence(client, "org-2"));
    EXPECT_FALSE((*postes::etat_presences(*coeur).verrouiller())->organisations_presence.contains("org-2"));

    // The station's own board maps its organisation even to an empty firm.
    api.ajouter("GET /postes/presence",
                ReponseScriptee(200, R"({"organisation":"org-3","agences":[{"id":"e1"},{"id":"e2"}]})"));
    ASSERT_TRUE(executer(relire_fiche_poste(client)));
    // at() throws if the key is missing, so this tells an empty firm apart from no entry.
    EXPECT_EQ((*postes::etat_presences(*coeur).verrouiller())->organisations_presence.at("org-3"), "");
}

// Recomputes of the derived tables that cross: the one that read the older directory, written last, leaves
// the newer tables in place.
TEST_F(Poste, RecalculsCroises) {
    tarvenn::coeur::etat_coeur(*coeur).verrouiller()->appels.compte_standard =
        "sip:poste-12@pbx.example:5070;transport=tcp";
    auto& cache = standard::cache_standard(*coeur);
    auto annuaire = annuaire_accueil();
    annuaire.version = "1";
    (*cache.verrouiller())->annuaire_garde.annuaire = annuaire;
    // Preparing only reads: the directory is captured now, at version 1, and written later. The
    // second preparation below, made after the change, ranks above it whatever the order of the
    // writes.
    const auto ancien = preparer_recalcul_annuaire(*coeur);
    annuaire.version = "2";
    annuaire.cabinets.front().postes.front().nom = "Accueil bis";
    (*cache.verrouiller())->annuaire_garde.annuaire = annuaire;
    const auto recent = preparer_recalcul_annuaire(*coeur);

    auto& m = module_postes(*coeur);
    {
        // The lock stays held over the three writes, as they are handed the calls' state directly.
        auto e = tarvenn::coeur::etat_coeur(*coeur).verrouiller();
        // The result says whether the tables were written; true here, since nothing newer has
        // been.
        EXPECT_TRUE(ecrire_recalcul_appels(m, e->appels, e->reglages, ancien));
        EXPECT_EQ(e->appels.libelles_postes.at("104"), "Accueil");
        EXPECT_TRUE(ecrire_recalcul_appels(m, e->appels, e->reglages, recent));
        EXPECT_FALSE(ecrire_recalcul_appels(m, e->appels, e->reglages, ancien));
        EXPECT_EQ(e->appels.libelles_postes.at("104"), "Accueil bis");
    }
    // The module's directory is ranked the same way, apart from the calls' table.
    auto derive = AccesPostes::annuaire(m).verrouiller();
    // Accepted although the calls' table already holds the newer version: one shared rank would
    // refuse it here.
    EXPECT_TRUE(ecrire_recalcul_annuaire(**derive, ancien));
    EXPECT_EQ((*derive)->poste.version_annuaire.value_or(""), "1");
    EXPECT_TRUE(ecrire_recalcul_annuaire(**derive, recent));
    EXPECT_FALSE(ecrire_recalcul_annuaire(**derive, ancien));
    EXPECT_EQ((*derive)->poste.version_annuaire.value_or(""), "2");
    ASSERT_FALSE((*derive)->destinataires_standard.empty());
    EXPECT_EQ((*derive)->destinataires_standard.front().nom, "Accueil bis");
}

// Runs the watchdog as a background task on the manual clock. A test launches it with lancer,
// moves time with pause_de, and reads the registration state and the engine's commands between two
// rounds.
class Veille : public Poste {
  protected:
    // Starts as configured and registered, so a board showing the station offline contradicts the
    // local state and gives the watchdog a reason to act.
    Veille() {
        relier_moteur();
        auto vue = supervision::vue_standard(*coeur).verrouiller();
        vue->configure = true;
        vue->etat = coeur::EtatInscription::inscrit;
    }
    // The task uses the fixture's objects, so it is cancelled and awaited, for five seconds at
    // most, before they are destroyed. Tests that never launch it have no valid future to wait on.
    ~Veille() override {
        annulation.annuler();
        if (fin.valid()) fin.wait_for(std::chrono::seconds(5));
    }

    // Returns once the watchdog sleeps; time advanced before that would not wake it, and the first
    // pause would be measured wrongly.
    void lancer() {
        fin = fakes::lancer_futur(runtime, surveiller_poste(client), &annulation);
        ASSERT_TRUE(horloge->attendre_dormeurs(1));
    }
    // Advances to just before the pause ends (nothing wakes), then to its end (the watchdog wakes), and waits
    // for the round to end.
    void pause_de(uint64_t ms) {
        // The number of sleepers woken pins the length exactly: for 15,000 ms, 14,999 wake none
        // and the last one wakes the watchdog. A shorter or a longer pause fails.
        EXPECT_EQ(horloge->avancer(ms - 1), 0u) << ms;
        EXPECT_EQ(horloge->avancer(1), 1u) << ms;
        ASSERT_TRUE(horloge->attendre_dormeurs(1));
    }
    // Counts the account removals received by the engine. A forced registration starts with one,
    // so this tells how many were made.
    std::size_t retraits() {
        std::size_t n = 0;
        for (const auto& r : moteur_factice->requetes())
            if (r.commande == "uadel") ++n;
        return n;
    }

    // The running task keeps a pointer to this, so it must outlive the task.
    execution::AnnulationTache annulation;
    std::future<std::expected<void, std::string>> fin;
};

// The first pause is 15 s; after it the board's hors_ligne forces a registration.
TEST_F(Veille, ReinscriptionsAPausesCroissantes) {
    api.toujours("GET /postes/presence", ReponseScriptee(200, R"({"moi":{"etat":"hors_ligne"}})"));
    lancer();
    pause_de(15'000);
    EXPECT_EQ(supervision::vue_standard(*coeur).verrouiller()->etat, coeur::EtatInscription::inscription);
    // The engine receives the commands asynchronously. Two are expected for one attempt, only one
    // of them a removal.
    ASSERT_TRUE(moteur_factice->attendre_requetes(2));
    EXPECT_EQ(retraits(), 1u);
    // The engine has not reported the account registered: forced again without re-reading the board.
    const auto lectures = api.recues("/postes/presence").size();
    // The pause doubles from 1 s up to 16 s, then stays at 30 s, where doubling would give 32. The
    // repeated 30 shows that it is a ceiling.
    for (uint64_t secondes : {1, 2, 4, 8, 16, 30, 30})
        pause_de(secondes * 1000);
    EXPECT_EQ(api.recues("/postes/presence").size(), lectures);
}

// A board can lag behind a registration that has just succeeded, so an offline reading soon after
// an attempt must not start another.
TEST_F(Veille, PasDeNouvelEssaiMoinsDeVingtSecondesApres) {
    api.toujours("GET /postes/presence", ReponseScriptee(200, R"({"moi":{"etat":"hors_ligne"}})"));
    lancer();
    pause_de(15'000);
    ASSERT_EQ(supervision::vue_standard(*coeur).verrouiller()->etat, coeur::EtatInscription::inscription);
    // Registered again while the board still shows the station offline: 1 s, then 16 s after the try,
    // nothing; 31 s after it, the second try of the series (2 s pause).
    supervision::vue_standard(*coeur).verrouiller()->etat = coeur::EtatInscription::inscrit;
    // Times since the attempt: this round is at 1 s and the next at 16 s, both under twenty
    // seconds; the third, at 31 s, may try again.
    pause_de(1'000);
    pause_de(15'000);
    EXPECT_EQ(supervision::vue_standard(*coeur).verrouiller()->etat, coeur::EtatInscription::inscrit);
    pause_de(15'000);
    EXPECT_EQ(supervision::vue_standard(*coeur).verrouiller()->etat, coeur::EtatInscription::inscription);
    // Set back to registered so that the next round reads the board; while registration is
    // pending, it would not.
    supervision::vue_standard(*coeur).verrouiller()->etat = coeur::EtatInscription::inscrit;
    pause_de(2'000);
    // One reading per round: the first attempt, then 1, 16, 31 and 33 s after it.
    EXPECT_EQ(api.recues("/postes/presence").size(), 5u);
}

// The engine refuses to change the relay on the existing account, so the account is removed and
// added again. The watchdog is not launched here, and the three commands come from this call
// alone.
TEST_F(Veille, RelaisMediaRefuseSurPlace) {
    fakes::ReponseScriptee refus;
    refus.ok = false;
    refus.donnees = "non pris en charge";
    moteur_factice->scripter("uastun", std::nullopt, refus);
    moteur::CompteStandard compte{"pbx.example:5070", "poste-12", "s3cr3t"};
    auto moteur = tarvenn::coeur::etat_coeur(*coeur).verrouiller()->moteur;
    const std::string aor = "sip:poste-12@pbx.example:5070";
    const std::optional<std::string> stun = "stun:b.example";
    fakes::ReponseScriptee ajout_refuse;
    ajout_refuse.ok = false;
    ajout_refuse.donnees = "compte refusé";
    // The new addition is refused as well, to see where that failure ends up.
    moteur_factice->scripter("uanew", std::nullopt, ajout_refuse);
    // Starting from registered, the failure state found at the end can only have been set by this
    // path.
    supervision::vue_standard(*coeur).verrouiller()->etat = coeur::EtatInscription::inscrit;
    executer(standard::appliquer_relais_media(moteur, aor, compte, stun, coeur));
    ASSERT_TRUE(moteur_factice->attendre_requetes(3));
    auto r = moteur_factice->requetes();
    // The order matters: the change in place is tried first, and the account is removed only once
    // that is refused.
    EXPECT_EQ(r[0].commande, "uastun");
    EXPECT_EQ(r[1].commande, "uadel");
    EXPECT_EQ(r[2].commande, "uanew");
    // Re-added through the normal registration path, which records the engine's refusal.
    const auto vue = supervision::copie_vue_standard(*coeur);
    EXPECT_EQ(vue.etat, coeur::EtatInscription::echec);
    EXPECT_EQ(vue.detail,
              "Le moteur SIP a refusé le compte du standard (vérifiez le serveur et l'identifiant).");
}

// An online station is read at each round without being registered again. With a call open, the
// round ends without reading the board, so the count stays at two.
TEST_F(Veille, RienPendantUnAppelNiEnLigne) {
    api.toujours("GET /postes/presence", ReponseScriptee(200, R"({"moi":{"etat":"disponible"}})"));
    lancer();
    pause_de(15'000);
    pause_de(15'000);
    EXPECT_EQ(api.recues("/postes/presence").size(), 2u);
    {
        // The lock is released before time moves on; the watchdog, which looks at the calls, would
        // otherwise wait for it.
        auto e = tarvenn::coeur::etat_coeur(*coeur).verrouiller();
        coeur::Appel a;
        a.vue.id = "a1";
        e->appels.appels.push_back(a);
    }
    pause_de(15'000);
    EXPECT_EQ(api.recues("/postes/presence").size(), 2u);
    // Called directly, the forced registration also holds back during a call: the state stays
    // registered and the engine receives no removal.
    forcer_reinscription(*coeur);
    EXPECT_EQ(supervision::vue_standard(*coeur).verrouiller()->etat, coeur::EtatInscription::inscrit);
    EXPECT_EQ(retraits(), 0u);
}

}  // namespace
}  // namespace tarvenn::postes
