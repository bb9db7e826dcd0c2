// The account-change wipe on a planted device: what goes (secrets, lock code, folders, queues, history, notes
// and name journal, engine), what stays (local key, settings), hooks in order, a failing hook stopping
// everything after it, files that do not read, and saves racing the wipe.
#include "compte/effacement.h"
#include "coeur/acces_coeur.h"
#include "coeur/appels_ouverts.h"
#include "coeur/construction_etat.h"
#include "coeur/historique_noms.h"
#include "coffre/ecriture_atomique.h"
#include "coffre/fichiers_locaux.h"
#include "coffre/fichiers_mis_de_cote.h"
#include "commun/base64.h"
#include "commun/fichier_entier.h"
#include "compte/session.h"
#include "dorsaline/acces_dorsaline.h"
#include "dorsaline/identification/api_identification.h"
#include "dorsaline/identification/commandes_identification.h"
#include "dorsaline/module_dorsaline.h"
#include "dorsaline/relais_factice.h"
#include "dorsaline/requete_relais.h"
#include "e2e/etat_e2e.h"
#include "essai_compte.h"
#include "execution/http/moteur_http.h"
#include "fakes/droits_sans_contournement.h"
#include "messagerie/acces_messagerie.h"
#include "messagerie/lecture_message.h"
#include "messagerie/vue_messagerie.h"
#include "postes/acces_postes.h"
#include "postes/annuaire_derive.h"
#include "postes/module_postes.h"
#include "standard/acces_standard.h"
#include "standard/fichier_annuaire.h"
#include "standard/module_standard.h"
#include "standard/poste_standard.h"
#include "supervision/acces_supervision.h"
#include "supervision/module_supervision.h"
#include "visio/acces_visio.h"

#include <cerrno>
#include <fstream>
#include <future>
#include <set>
#include <thread>

namespace tarvenn::compte {
namespace {

namespace fs = std::filesystem;

class Effacement : public SocleCompte {
  protected:
    // A sealed file of the data folder once the core's pending saves are done, under the key in force.
    std::string clair(const std::string& nom) {
        coeur->ecrivain.vider();
        auto octets = coffre::charger_fichier_entier(dossier.chemin() / nom);
        if (!octets) return "<absent>";
        auto ouvert =
            ouvrir_fichier_scelle(tarvenn::coeur::fichier_scelle(*coeur, coeur->fichier_notes)->cle, *octets);
        if (!ouvert) return "<illisible>";
        return {ouvert->begin(), ouvert->end()};
    }
    void planter(const fs::path& relatif) {
        fs::create_directories((dossier.chemin() / relatif).parent_path());
        std::ofstream(dossier.chemin() / relatif) << "x";
    }
    std::vector<std::string> ordre;
    void ajouter(const std::string& nom, std::expected<void, std::string> resultat = {}) {
        ajouter_rappel_effacement(*coeur, [this, nom, resultat] {
            ordre.push_back(nom);
            return resultat;
        });
    }
};

TEST_F(Effacement, AppareilRemisANeuf) {
    for (const char* nom : secrets_effaces)
        coffre->secrets[nom] = "s";
    for (const char* garde : {"cle-chiffrement-locale", "code-app", "code-app-essais"})
        coffre->secrets[garde] = "g";
    for (const char* f : {"e2e/etat.bin", "moteur/baresip", "poste-standard.json", "annuaire-standard.json",
                          "enregistrements/a.flac.kzv", "enregistrements-en-cours/b.wav", "reglages.json",
                          "appareil.json", "chiffrement-standard.json"})
        planter(f);
    tarvenn::coeur::etat_coeur(*coeur).verrouiller()->historique.push_back(LigneHistorique{});
    // The accounts' views the modules keep go with the engine.
    supervision::installer_vues_compte_sip(
        *coeur, {{true, "a@b", "b"}, {coeur::EtatInscription::inscrit, std::nullopt, "a@b"}});
    *standard::confort_standard(*coeur).verrouiller() = {true, "ok"};
    {
        auto lien = dorsaline::lien_dorsaline(*coeur).verrouiller();
        lien->televersements.push_back(Televersement{});
        lien->file_evenements.elements.push_back(ElementFile{});
        lien->statut.appaire = true;
    }
    supervision::vue_standard(*coeur).verrouiller()->configure = true;
    {
        auto derive = postes::annuaire_derive(*coeur).verrouiller();
        (*derive)->membres.push_back({});
        (*derive)->destinataires_standard.push_back({});
        (*derive)->poste.sortie = coeur::SortiePoste{};
    }
    *postes::occupant_poste(*coeur).verrouiller() = coeur::VueOccupant{};
    (*standard::cache_standard(*coeur).verrouiller())->annuaire_garde.annuaire = coeur::AnnuairePostes{};
    coeur->cache_noms.verrouiller()->entrees["+33612345678"] = {};
    *dorsaline::cle_identification(*coeur).verrouiller() = "cle";
    *dorsaline::relais_dorsaline(*coeur).verrouiller() = std::make_shared<coeur::Appairage>();
    ajouter("e2e");
    ajouter("cle");

    ASSERT_TRUE(effacer_donnees_compte(*coeur));
    EXPECT_EQ(ordre, (std::vector<std::string>{"e2e", "cle"}));
    for (const char* nom : secrets_effaces)
        EXPECT_FALSE(secret(nom)) << nom;
    // The local key is made anew (its own test below).
    EXPECT_NE(secret("cle-chiffrement-locale").value_or("g"), "g");
    // The previous account's lock code goes with it.
    EXPECT_FALSE(secret("code-app"));
    EXPECT_FALSE(secret("code-app-essais"));
    for (const char* f : {"e2e", "moteur", "poste-standard.json", "annuaire-standard.json", "enregistrements",
                          "enregistrements-en-cours"})
        EXPECT_FALSE(fs::exists(dossier.chemin() / f)) << f;
    // The settings, the device's identifier towards the switch and the trust adopted per switch server stay.
    for (const char* f : {"reglages.json", "appareil.json", "chiffrement-standard.json"})
        EXPECT_TRUE(fs::exists(dossier.chemin() / f)) << f;

    coeur->ecrivain.vider();
    EXPECT_EQ(fs::file_size(dossier.chemin() / "notes.kzv"), 36u);
    EXPECT_EQ(clair("notes.kzv"), "[]");
    EXPECT_EQ(clair("televersements.kzv"), "[]");
    EXPECT_EQ(clair("historique.kzv"), "[]");
    EXPECT_EQ(clair("file.kzv"), R"({"elements":[]})");
    EXPECT_NE(clair("noms.kzv"), "<absent>");
    {
        auto e = tarvenn::coeur::etat_coeur(*coeur).verrouiller();
        EXPECT_TRUE(e->historique.empty());
        EXPECT_EQ(e->revision_historique, 1u);
    }
    EXPECT_EQ(supervision::copie_vues_compte_sip(*coeur), coeur::VuesCompteSip{});
    EXPECT_EQ(*standard::confort_standard(*coeur).verrouiller(), coeur::VueConfort{});
    {
        auto lien = dorsaline::lien_dorsaline(*coeur).verrouiller();
        EXPECT_TRUE(lien->televersements.empty());
        EXPECT_EQ(lien->generation_effacement, 1u);
        EXPECT_TRUE(lien->file_evenements.elements.empty());
        EXPECT_FALSE(lien->statut.appaire);
    }
    EXPECT_FALSE(supervision::vue_standard(*coeur).verrouiller()->configure);
    {
        auto derive = postes::annuaire_derive(*coeur).verrouiller();
        EXPECT_TRUE((*derive)->membres.empty());
        EXPECT_TRUE((*derive)->destinataires_standard.empty());
        EXPECT_FALSE((*derive)->poste.sortie);
    }
    EXPECT_FALSE(*postes::occupant_poste(*coeur).verrouiller());
    // The previous account's directory goes from memory too: a call placed next does not read it.
    EXPECT_FALSE((*standard::cache_standard(*coeur).verrouiller())->annuaire_garde.annuaire);
    EXPECT_TRUE(coeur->cache_noms.verrouiller()->entrees.empty());
    EXPECT_FALSE(*dorsaline::cle_identification(*coeur).verrouiller());
    EXPECT_FALSE(*dorsaline::relais_dorsaline(*coeur).verrouiller());
    EXPECT_FALSE(hote->etats.empty());

    // Again on the emptied device: every step repeats and succeeds.
    ASSERT_TRUE(effacer_donnees_compte(*coeur));
    EXPECT_EQ(tarvenn::coeur::etat_coeur(*coeur).verrouiller()->revision_historique, 2u);
}

// Every module's records of the wiped account go from memory: the station thread and its reading, the
// presence boards, the derived directory, the occupant, the firm's members and the uploads; neither the
// snapshot nor the thread's read command shows any of them afterwards.
TEST_F(Effacement, RienDuCompteNeResteEnMemoire) {
    {
        auto fil = messagerie::etat_messagerie(*coeur).verrouiller();
        (*fil)->messages.push_back(messagerie::MessagePoste{});
        (*fil)->messages.back().id = "m1";
        (*fil)->curseurs[""] = "c1";
        (*fil)->organisation = "org-1";
        (*fil)->disponible = true;
        (*fil)->fil_a_ouvrir = "poste-2";
    }
    {
        auto presences = postes::etat_presences(*coeur).verrouiller();
        postes::Presence tableau;
        tableau.organisations = {"org-1", "org-2"};
        tableau.postes.push_back(postes::PresencePoste{});
        (*presences)->presence_poste = tableau;
        (*presences)->organisations_presence["org-2"] = "Cabinet B";
    }
    {
        auto derive = postes::annuaire_derive(*coeur).verrouiller();
        (*derive)->membres.push_back({});
        (*derive)->qor_annuaire = "qor";
        (*derive)->qor_organisations = {"org-1"};
    }
    *postes::occupant_poste(*coeur).verrouiller() = coeur::VueOccupant{};
    {
        auto lien = dorsaline::lien_dorsaline(*coeur).verrouiller();
        lien->membres = commun::ListePartagee<Destinataire>(std::vector<Destinataire>{Destinataire{}});
        lien->televersements.push_back(Televersement{});
        lien->televersements.back().accepte = true;
    }
    {
        const auto avant = coeur::construire_etat(*coeur);
        ASSERT_TRUE(avant.poste.occupant);
        ASSERT_TRUE(avant.annuaire.dorsaline);
        ASSERT_EQ(avant.dorsaline.televersements_en_attente, 1u);
        const auto lu = messagerie::messagerie(*coeur);
        ASSERT_EQ(lu["messages"].size(), 1u);
        ASSERT_FALSE(lu["presence"].is_null());
    }

    ASSERT_TRUE(effacer_donnees_compte(*coeur));

    {
        auto fil = messagerie::etat_messagerie(*coeur).verrouiller();
        EXPECT_TRUE((*fil)->messages.empty());
        EXPECT_TRUE((*fil)->curseurs.empty());
        EXPECT_FALSE((*fil)->organisation);
        EXPECT_FALSE((*fil)->disponible);
        EXPECT_FALSE((*fil)->fil_a_ouvrir);
    }
    {
        auto presences = postes::etat_presences(*coeur).verrouiller();
        EXPECT_FALSE((*presences)->presence_poste);
        EXPECT_TRUE((*presences)->organisations_presence.empty());
    }
    {
        auto derive = postes::annuaire_derive(*coeur).verrouiller();
        EXPECT_TRUE((*derive)->membres.empty());
        EXPECT_FALSE((*derive)->qor_annuaire);
        EXPECT_TRUE((*derive)->qor_organisations.empty());
    }
    EXPECT_TRUE(dorsaline::lien_dorsaline(*coeur).verrouiller()->membres.empty());
    const auto apres = coeur::construire_etat(*coeur);
    EXPECT_FALSE(apres.poste.occupant);
    EXPECT_FALSE(apres.annuaire.dorsaline);
    EXPECT_TRUE(apres.annuaire.membres.empty());
    EXPECT_EQ(apres.dorsaline.televersements_en_attente, 0u);
    EXPECT_EQ(apres.poste.messagerie.non_lus, 0u);
    EXPECT_FALSE(apres.poste.messagerie.disponible);
    const auto lu = messagerie::messagerie(*coeur);
    EXPECT_TRUE(lu["messages"].empty()) << lu.dump();
    EXPECT_TRUE(lu["presence"].is_null()) << lu.dump();
    EXPECT_FALSE(lu["disponible"].get<bool>());
}

// The previous account's records are filled in every module from what it was sent (station messages, the
// presence board, the switch's directory, the firm's members, the occupant, an offered video call, uploads,
// the relay's pairing), each naming "Alpha". Account B then signs in on this device, which holds a lock code:
// the wipe runs. Neither the snapshot the page gets, the thread's command with its board, the directory nor
// the client cards show anything of Alpha, and still not once B's station gets going (its occupant set, its
// board read, the derived directory computed again, the once-a-second round, a snapshot built).
TEST_F(Effacement, RienDuCompteNApparaitApresLaConnexionDUnAutre) {
    dorsaline::RelaisFactice relais{"poste-1", "cle-relais"};
    relais.scripter("GET /fiche", {{200, R"({"disponible":true,"nom":"Client Alpha"})", {}}});
    auto http = std::make_shared<execution::http::MoteurHttp>();
    dorsaline::enregistrer_commandes_identification(repartiteur, coeur,
                                                    dorsaline::construire_client_identification(http),
                                                    dorsaline::construire_client_relais(http));
    {
        auto fil = messagerie::etat_messagerie(*coeur).verrouiller();
        (*fil)->messages.push_back(
            *messagerie::lire_message_poste(commun::Json{{"id", "m1"},
                                                         {"fil", "f1"},
                                                         {"texte", "message Alpha"},
                                                         {"lu", false},
                                                         {"auteur", {{"libelle", "Accueil Alpha"}}}},
                                            std::string("org-alpha")));
        (*fil)->organisation = "org-alpha";
        (*fil)->disponible = true;
    }
    {
        postes::Presence tableau;
        tableau.organisations = {"org-alpha", "org-alpha-2"};
        postes::PresencePoste poste;
        poste.id = "p-alpha";
        poste.libelle = "Poste Alpha";
        poste.etat = "disponible";
        tableau.postes.push_back(poste);
        auto presences = postes::etat_presences(*coeur).verrouiller();
        (*presences)->presence_poste = tableau;
        (*presences)->organisations_presence["org-alpha-2"] = "Cabinet Alpha Sud";
    }
    {
        coeur::AnnuairePostes annuaire;
        coeur::CabinetAnnuaire cabinet;
        cabinet.cabinet = "Cabinet Alpha";
        coeur::PosteAnnuaire poste;
        poste.cible = "104";
        poste.nom = "Accueil Alpha";
        cabinet.postes = {poste};
        annuaire.cabinets = {cabinet};
        (*standard::cache_standard(*coeur).verrouiller())->annuaire_garde.annuaire = annuaire;
    }
    {
        Destinataire membre;
        membre.nom = "Membre Alpha";
        membre.numero = "+33612340000";
        auto lien = dorsaline::lien_dorsaline(*coeur).verrouiller();
        lien->membres = commun::ListePartagee<Destinataire>(std::vector<Destinataire>{membre});
        lien->televersements.push_back(Televersement{});
        lien->televersements.back().accepte = true;
        lien->statut.appaire = true;
        lien->statut.domaine = relais.origine();
    }
    {
        coeur::Appairage appairage;
        appairage.origine = relais.origine();
        appairage.identifiant = "poste-1";
        appairage.cle = "cle-relais";
        *dorsaline::relais_dorsaline(*coeur).verrouiller() =
            std::make_shared<const coeur::Appairage>(std::move(appairage));
    }
    *postes::occupant_poste(*coeur).verrouiller() =
        coeur::VueOccupant{true, "p-alpha", coeur::OccupantRef{"o-alpha", "Occupant Alpha"}, std::nullopt};
    {
        visio::VisioEntrante video;
        video.appel = "v-alpha";
        video.de.nom = "Visio Alpha";
        (*visio::visios(*coeur).verrouiller())->entrantes.push_back(video);
    }
    postes::recalculer_et_publier_annuaire_derive(*coeur);

    const auto dernier_instantane = [&] {
        coeur::publier_etat(*coeur);
        std::lock_guard v(hote->mutex);
        return hote->etats.back();
    };
    const auto visios_offertes = [&] {
        std::string noms;
        const auto v = visio::visios(*coeur).verrouiller();
        for (const auto& x : (*v)->entrantes)
            noms += x.de.nom + ";";
        return noms;
    };
    const auto lectures = [&] {
        return std::vector<std::pair<std::string, std::string>>{
            {"instantané", dernier_instantane()},
            {"messagerie", messagerie::messagerie(*coeur).dump()},
            {"fiche", executer("fiche", {{"numero", "0612345678"}})},
            {"fiche_client", executer("fiche_client", {{"clientId", "client-alpha-01"}})},
            {"visios", visios_offertes()},
        };
    };
    for (const auto& [lecture, texte] : lectures())
        EXPECT_NE(texte.find("Alpha"), std::string::npos) << lecture << " : " << texte;
    const auto demandes_relais = relais.nombre();

    coffre->secrets["code-app"] = "x";
    coffre->secrets["compte-titulaire"] = "compte-A";
    retenir_connexion_verifiee(*coeur, *compte,
                               R"({"jeton":"jeton-de-connexion-B-0123456789","compte":"compte-B"})");
    ASSERT_EQ(executer("v2_session", {{"jeton", "jeton-de-connexion-B-0123456789"}, {"compteId", nullptr}}),
              R"({"ouverte":true,"compteId":"compte-B"})");
    for (const auto& [lecture, texte] : lectures())
        EXPECT_EQ(texte.find("Alpha"), std::string::npos)
            << "après la connexion, " << lecture << " : " << texte;

    // B's station gets going.
    *postes::occupant_poste(*coeur).verrouiller() =
        coeur::VueOccupant{true, "p-b", coeur::OccupantRef{"o-b", "Occupant B"}, std::nullopt};
    coeur->modules.diffuser(*coeur, coeur::evenements::OccupantChange{});
    coeur->modules.diffuser(*coeur, coeur::evenements::PresencesLues{});
    postes::recalculer_et_publier_annuaire_derive(*coeur);
    coeur->modules.diffuser(*coeur, coeur::evenements::Seconde{});
    for (const auto& [lecture, texte] : lectures())
        EXPECT_EQ(texte.find("Alpha"), std::string::npos)
            << "poste de B en route, " << lecture << " : " << texte;
    EXPECT_EQ(relais.nombre(), demandes_relais) << "nothing asked of the previous account's relay";
}

// Saves racing the wipe: one whose content was decided before it (its rank taken) and whose write ends
// after it does not bring its file back, whether the file goes with its owner's hook or with the wipe's own
// steps; a save decided after the wipe stays.
TEST_F(Effacement, UneSauvegardeDecideeAvantNeRevientPas) {
    auto etat_e2e = std::make_shared<e2e::EtatE2e>(dossier.chemin() / "e2e", coffre);
    ajouter_rappel_effacement(*coeur, [etat_e2e] { return etat_e2e->effacer_local(); });
    const std::vector<fs::path> fichiers = {"e2e/etat.bin", "e2e/attente.bin", "poste-standard.json"};
    for (const auto& f : fichiers)
        planter(f);
    // The saves decide their content, then are held until the wipe is over.
    std::promise<void> decidees;
    std::promise<void> liberees;
    std::thread sauvegardes([&, liberation = liberees.get_future()] {
        std::vector<coffre::RangEcriture> rangs;
        for (const auto& f : fichiers)
            rangs.push_back(coffre::reserver_rang_ecriture(dossier.chemin() / f));
        decidees.set_value();
        liberation.wait();
        for (const auto& rang : rangs)
            (void)coffre::ecrire_fichier_atomique(rang, std::string_view("tardif"));
    });
    decidees.get_future().wait();
    const auto resultat = effacer_donnees_compte(*coeur);
    liberees.set_value();
    sauvegardes.join();
    ASSERT_TRUE(resultat) << resultat.error();
    for (const auto& f : fichiers)
        EXPECT_FALSE(fs::exists(dossier.chemin() / f)) << f;

    const auto neuf = dossier.chemin() / "e2e" / "etat.bin";
    ASSERT_TRUE(coffre::ecrire_fichier_atomique(neuf, std::string_view("neuf")));
    EXPECT_TRUE(fs::exists(neuf));
}

// A file of the previous account that does not read (its rights, a failing disk) cannot be emptied: the
// wipe removes it, which reads nothing, rather than answer success with the old account's bytes left for the
// next one to read.
TEST_F(Effacement, FichierIllisibleRetire) {
    struct Cas {
        const char* fichier;
        int code;  // 0: mode 0000; else the read fails with it
    };
    for (const Cas& cas : {Cas{"historique.kzv", EIO}, Cas{"historique.kzv", 0}, Cas{"notes.kzv", EIO},
                           Cas{"noms.kzv", 0}, Cas{"file.kzv", EIO}, Cas{"televersements.kzv", 0}}) {
        SCOPED_TRACE(std::string(cas.fichier) + " " + std::to_string(cas.code));
        const auto chemin = dossier.chemin() / cas.fichier;
        ASSERT_TRUE((FichierScelle{chemin, cle}.ecrire("ancien compte")));
        {
            essai::DroitsSansContournement droits;
            if (cas.code)
                commun::simuler_echec_lecture(chemin, cas.code);
            else
                fs::permissions(chemin, fs::perms::none);
            ASSERT_FALSE(coffre::charger_fichier_entier(chemin));  // as the start read it
            const auto r = effacer_donnees_compte(*coeur);
            EXPECT_TRUE(r) << r.error();
            commun::simuler_echec_lecture(chemin, 0);
        }
        EXPECT_FALSE(fs::exists(chemin));
        EXPECT_FALSE(effacement_interrompu(dossier.chemin()));
        fs::remove(chemin);
    }
}

// Where even the removal fails (the folder cannot be written), the wipe is not done: it answers the failure
// and keeps its mark, and the next one finishes.
TEST_F(Effacement, FichierIllisibleNonRetireGardeLaMarque) {
    const auto chemin = dossier.chemin() / "historique.kzv";
    ASSERT_TRUE((FichierScelle{chemin, cle}.ecrire("ancien compte")));
    bool fige = true;
    ajouter_rappel_effacement(*coeur, [&]() -> std::expected<void, std::string> {
        if (fige) fs::permissions(dossier.chemin(), fs::perms::owner_read | fs::perms::owner_exec);
        return {};
    });
    {
        essai::DroitsSansContournement droits;
        commun::simuler_echec_lecture(chemin, EIO);
        ASSERT_FALSE(coffre::charger_fichier_entier(chemin));
        const auto r = effacer_donnees_compte(*coeur);
        fs::permissions(dossier.chemin(), fs::perms::owner_all);
        commun::simuler_echec_lecture(chemin, 0);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "suppression de historique.kzv impossible : accès refusé");
    }
    EXPECT_TRUE(effacement_interrompu(dossier.chemin()));
    EXPECT_TRUE(fs::exists(chemin));
    fige = false;
    auto repris = reprendre_effacement(*coeur);
    ASSERT_TRUE(repris);
    EXPECT_TRUE(*repris) << repris->error();
    EXPECT_FALSE(fs::exists(chemin));
    EXPECT_FALSE(effacement_interrompu(dossier.chemin()));
}

// Nothing of the data folder opens with `ancienne`, the previous account's key: every file it sealed is
// gone or sealed anew. Gives the names of those that still open.
std::vector<std::string> ouverts_avec(const fs::path& dossier, const CleScellement& ancienne) {
    std::vector<std::string> ouverts;
    for (const auto& f : fs::recursive_directory_iterator(dossier)) {
        if (!f.is_regular_file()) continue;
        auto octets = coffre::charger_fichier_entier(f.path());
        if (octets && ouvrir_fichier_scelle(ancienne, *octets))
            ouverts.push_back(f.path().filename().string());
    }
    return ouverts;
}

// On a full disk the lists cannot be written empty: the wipe removes them whole, the modules' ones (the
// practice queue, the uploads) as the core's, and answers success only then; nothing of the previous account
// is left for the next one to read.
TEST_F(Effacement, DisquePleinRienNeReste) {
    for (const char* f : {"historique.kzv", "notes.kzv", "noms.kzv", "file.kzv", "televersements.kzv"})
        ASSERT_TRUE((FichierScelle{dossier.chemin() / f, cle}.ecrire("Patient Alpha +33601020304")));
    {
        auto lien = dorsaline::lien_dorsaline(*coeur).verrouiller();
        lien->file_evenements.elements.push_back(ElementFile{"e1", "a1", "SONNE", "{}", 0, 0});
        lien->televersements.push_back(Televersement{});
    }
    *disque_plein = true;
    const auto r = effacer_donnees_compte(*coeur);
    *disque_plein = false;
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(effacement_interrompu(dossier.chemin()));
    EXPECT_EQ(ouverts_avec(dossier.chemin(), cle), std::vector<std::string>{});
    for (const char* f : {"historique.kzv", "notes.kzv", "noms.kzv", "file.kzv", "televersements.kzv"})
        EXPECT_FALSE(fs::exists(dossier.chemin() / f)) << f;
}

// The copies of the account's lists set aside at an earlier start (damaged then) go with the wipe, and the
// notices naming them; the local key is made anew, so that whatever the previous account left does not open
// with the key the next one uses. The settings' copy and its notice stay, as the settings do.
TEST_F(Effacement, CopiesMisesDeCoteEtCleLocale) {
    coffre->secrets["cle-chiffrement-locale"] = "ancienne";
    (void)coffre::prendre_fichiers_mis_de_cote();
    coffre::garder_mises_de_cote(dossier.chemin() / coffre::nom_mises_de_cote);
    const auto abimer = [&](const std::string& nom, std::string_view contenu) {
        ASSERT_TRUE((FichierScelle{dossier.chemin() / nom, cle}.ecrire(contenu)));
        ASSERT_TRUE(coffre::mettre_de_cote(dossier.chemin() / nom));
    };
    // Every file of the account that a start can set aside, the history twice.
    const std::pair<std::string, std::string_view> copies[] = {
        {"historique.kzv", "Patient Alpha +33601020304"},
        {"historique.kzv", "Patient Alpha, encore"},
        {"file.kzv", R"({"elements":[{"corps":"Patient Alpha"}]})"},
        {"noms.kzv", "Alpha"},
        {"notes.kzv", "Rappeler Patient Alpha"},
        {"televersements.kzv", "Alpha.flac"},
        {dorsaline::nom_notes_envoyees, "Patient Alpha a rappelé"},
        {std::string(tarvenn::coeur::nom_appels_ouverts), "+33601020304"},
        {standard::nom_fichier_poste, R"({"libelle":"Poste Alpha")"},
        {standard::nom_fichier_annuaire, R"({"cabinets":["Cabinet Alpha"])"},
    };
    for (const auto& [nom, contenu] : copies)
        abimer(nom, contenu);
    std::ofstream(dossier.chemin() / "reglages.json") << "{";
    ASSERT_TRUE(coffre::mettre_de_cote(dossier.chemin() / "reglages.json"));
    // A file of the user's that only looks alike stays.
    std::ofstream(dossier.chemin() / "historique-notes.illisible") << "à moi";

    ASSERT_TRUE(effacer_donnees_compte(*coeur));
    std::set<std::string> restants;
    for (const auto& f : fs::directory_iterator(dossier.chemin()))
        if (f.path().extension() == ".illisible") restants.insert(f.path().filename().string());
    EXPECT_EQ(restants, (std::set<std::string>{"reglages.illisible", "historique-notes.illisible"}));
    EXPECT_EQ(ouverts_avec(dossier.chemin(), cle), std::vector<std::string>{});
    ASSERT_TRUE(secret("cle-chiffrement-locale"));
    EXPECT_NE(secret("cle-chiffrement-locale"), "ancienne");
    // The lists are sealed anew, under the key the vault holds.
    EXPECT_EQ(clair("historique.kzv"), "[]");
    const auto nouvelle = tarvenn::coeur::fichier_scelle(*coeur, coeur->fichier_historique)->cle;
    EXPECT_NE(nouvelle, cle);
    EXPECT_EQ(commun::encoder_base64(std::span<const std::uint8_t>(nouvelle)),
              secret("cle-chiffrement-locale"));

    // Told at the next start: the settings' notice alone.
    coffre::garder_mises_de_cote({});
    (void)coffre::prendre_fichiers_mis_de_cote();
    coffre::garder_mises_de_cote(dossier.chemin() / coffre::nom_mises_de_cote);
    const auto dites = coffre::prendre_fichiers_mis_de_cote();
    coffre::garder_mises_de_cote({});
    ASSERT_EQ(dites.size(), 1u);
    EXPECT_EQ(dites[0].fichier, "reglages.json");
}

TEST_F(Effacement, UnRappelEnEchecArreteTout) {
    for (const char* nom : secrets_effaces)
        coffre->secrets[nom] = "s";
    ajouter("e2e", std::unexpected(std::string("état chiffré verrouillé")));
    ajouter("cle");
    EXPECT_EQ(effacer_donnees_compte(*coeur), std::unexpected(std::string("état chiffré verrouillé")));
    EXPECT_EQ(ordre, std::vector<std::string>{"e2e"});
    for (const char* nom : secrets_effaces)
        EXPECT_EQ(secret(nom), "s") << nom;
    coeur->ecrivain.vider();
    EXPECT_FALSE(fs::exists(dossier.chemin() / "notes.kzv"));
}

TEST_F(Effacement, RappelDeLaCleDAppareil) {
    coffre->secrets["cle-appareil-v1"] = std::string(64, '1');
    ajouter_rappel_effacement(*coeur, rappel_effacer_cle_appareil(etats));
    ASSERT_TRUE(effacer_donnees_compte(*coeur));
    EXPECT_FALSE(secret("cle-appareil-v1"));

    std::weak_ptr<cadre::EtatsApplication> disparus;
    {
        auto temporaires = std::make_shared<cadre::EtatsApplication>();
        disparus = temporaires;
    }
    EXPECT_EQ(rappel_effacer_cle_appareil(disparus)(),
              std::unexpected(std::string("Services du téléphone indisponibles.")));
    EXPECT_EQ(rappel_effacer_cle_appareil(std::make_shared<cadre::EtatsApplication>())(),
              std::unexpected(std::string("Services du téléphone indisponibles.")));
}

TEST_F(Effacement, OublisPartiels) {
    // Forgetting a pairing twice: the second succeeds and writes the empty queue again.
    coffre->secrets["dorsaline-poste"] = "p";
    ASSERT_TRUE(dorsaline::oublier_appairage(*coeur));
    fs::remove(dossier.chemin() / "file.kzv");
    ASSERT_TRUE(dorsaline::oublier_appairage(*coeur));
    EXPECT_EQ(clair("file.kzv"), R"({"elements":[]})");

    // The notes file holds the notes in their member order.
    ASSERT_TRUE(ecrire_notes_locales(
        *tarvenn::coeur::fichier_scelle(*coeur, coeur->fichier_notes),
        {{"a1", std::nullopt, "rappeler", "2026-05-04T08:00:00Z"}, {"a2", "+33612345678", "é", "t"}}));
    EXPECT_EQ(clair("notes.kzv"),
              R"([{"idAppel":"a1","numero":null,"texte":"rappeler","creeLe":"2026-05-04T08:00:00Z"},)"
              R"({"idAppel":"a2","numero":"+33612345678","texte":"é","creeLe":"t"}])");
    // Emptying an empty history still moves its revision and rewrites the three files; the notes go
    // through their owner, which holds the notes lock while it writes.
    struct NotesComptees : coeur::ServicesCoeur {
        int vidages = 0;
        std::expected<void, std::string> vider_notes_locales(coeur::Coeur& c) override {
            ++vidages;
            return ServicesCoeur::vider_notes_locales(c);
        }
    };
    auto notes = std::make_shared<NotesComptees>();
    coeur->services = notes;
    ASSERT_TRUE(tarvenn::coeur::vider_historique_local(*coeur));
    EXPECT_EQ(notes->vidages, 1);
    EXPECT_EQ(tarvenn::coeur::etat_coeur(*coeur).verrouiller()->revision_historique, 1u);
    EXPECT_EQ(clair("notes.kzv"), "[]");
    EXPECT_EQ(clair("historique.kzv"), "[]");
}

}  // namespace
}  // namespace tarvenn::compte
