// Building the core from what an earlier run left: the local key, the settings and their migrations, the
// sealed lists, the pairing and the identification key.
#include "preparation/construction_coeur.h"
#include "coeur/acces_coeur.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>

#include "coeur/coffre_memoire.h"
#include "coeur/historique_noms.h"
#include "coeur/hote_factice.h"
#include "coeur/operations_coeur.h"
#include "coffre/fichier_scelle.h"
#include "coffre/fichiers_locaux.h"
#include "coffre/fichiers_mis_de_cote.h"
#include "dorsaline/acces_dorsaline.h"
#include "dorsaline/identification/notes_client.h"
#include "dorsaline/module_dorsaline.h"
#include "execution/horloge_manuelle.h"
#include "fakes/droits_sans_contournement.h"
#include "fakes/processus_essai.h"
#include "fakes/sonnerie_muette.h"
#include "reglages/ecriture_listes.h"
#include "reglages/ecriture_reglages.h"

namespace tarvenn::preparation {
namespace {

// Gives a success a text of its own, so that comparing with an expected error fails with a
// readable message instead of calling error() on a result that holds a value.
template <class T>
std::string erreur(const std::expected<T, std::string>& r) {
    return r ? std::string("(réussite)") : r.error();
}

using coeur::CoffreMemoire;

// Reads the raw characters, spaces and line ends included. A missing or unreadable file gives an
// empty string, so an equality check against real content still fails.
std::string lire(const std::filesystem::path& p) {
    std::ifstream f(p);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// The folder and the vault belong to the fixture while the core is built anew by each
// construire(), so a second call in one test acts as a restart on what the first one left.
struct Construction : testing::Test {
    std::filesystem::path dossier = std::filesystem::path(essai::dossier_temporaire()) / "donnees";
    std::shared_ptr<CoffreMemoire> coffre = std::make_shared<CoffreMemoire>();

    // The entries are moved into the construction, so each call makes new ones; only the vault and
    // the folder carry over.
    std::expected<coeur::CoeurPartage, std::string> construire() {
        EntreesCoeur e;
        e.dossier_donnees = dossier;
        e.coffre = coffre;
        e.horloge = std::make_shared<execution::HorlogeManuelle>();
        e.sonnerie = std::make_shared<fakes::SonnerieMuette>();
        e.hote = std::make_shared<coeur::HoteFactice>();
        return construire_coeur(std::move(e));
    }
    // The folder is a subfolder that does not exist before the first start, so it is created here
    // for tests that plant a file beforehand.
    void ecrire(const char* nom, const std::string& texte) {
        std::filesystem::create_directories(dossier);
        std::ofstream(dossier / nom) << texte;
    }
};

TEST_F(Construction, PremierDemarrage) {
    auto c = construire();
    ASSERT_TRUE(c) << c.error();
    struct stat s {};
    ASSERT_EQ(stat(dossier.c_str(), &s), 0);
    // The mask drops the file type bits and leaves the permissions: the owner alone has access.
    EXPECT_EQ(s.st_mode & 0777, 0700u);
    ASSERT_TRUE(coffre->secrets.contains("cle-chiffrement-locale"));
    // 32 bytes in base64 take 11 groups of 4 characters, hence 44.
    EXPECT_EQ(coffre->secrets["cle-chiffrement-locale"].size(), 44u);
    // A first start has nothing to migrate and writes no settings file; the defaults live in
    // memory only.
    EXPECT_FALSE(std::filesystem::exists(dossier / "reglages.json"));
    auto e = tarvenn::coeur::etat_coeur(**c).verrouiller();
    EXPECT_TRUE(e->historique.empty());
    EXPECT_FALSE(dorsaline::statut_dorsaline(**c).appaire);
    EXPECT_EQ(e->reglages, reglages_par_defaut());
    // The engine writes the calls' audio into "enregistrements-en-cours": the core takes its files from
    // there, and from nowhere else.
    std::filesystem::create_directories(dossier / "enregistrements-en-cours");
    // Both folders exist, so the refusal of the second path cannot come from a missing folder.
    std::filesystem::create_directories(dossier / "enregistrements");
    EXPECT_TRUE(coffre::chemin_dans_dossier(e->appels.dossier_enregistrements,
                                            dossier / "enregistrements-en-cours" / "appel-enc.wav"));
    EXPECT_FALSE(coffre::chemin_dans_dossier(e->appels.dossier_enregistrements,
                                             dossier / "enregistrements" / "appel.flac.kzv"));
}

TEST_F(Construction, CleLocaleStockee) {
    struct Cas {
        const char* texte;
        const char* erreur;  // none: accepted
    };
    // The second key differs from the first by one character and is refused as corrupted. The
    // third also has 44 characters, but its double padding means 31 bytes instead of 32, so the
    // size must be checked on the decoded bytes, not on the text.
    for (const Cas& cas : {Cas{"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=", nullptr},
                           Cas{"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh9=", texte_cle_corrompue},
                           Cas{"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHg==", texte_cle_mauvaise_taille},
                           Cas{"pas du base64", texte_cle_corrompue}}) {
        coffre->secrets["cle-chiffrement-locale"] = cas.texte;
        auto c = construire();
        if (cas.erreur)
            EXPECT_EQ(erreur(c), cas.erreur) << cas.texte;
        else
            EXPECT_TRUE(c) << cas.texte;
        EXPECT_EQ(coffre->secrets["cle-chiffrement-locale"], cas.texte) << "a stored key is never replaced";
    }
    // A vault that cannot be read must stop the construction. Taken for a vault without a key, as
    // on a first start, it would lead to a new key, and the lists sealed with the old one would no
    // longer open.
    coffre->lecture_en_erreur = true;
    EXPECT_EQ(erreur(construire()), "trousseau verrouillé");
}

TEST_F(Construction, MigrationsDesReglages) {
    // Two migrations meet in one file: the launch at login, not yet imposed, is switched on and
    // marked as done, and the clear password moves to the vault.
    auto r = reglages_par_defaut();
    r.demarrage_auto_impose = false;
    r.demarrer_avec_windows = false;
    r.reseau.turn_mot_de_passe = "secret-turn";
    ecrire("reglages.json", texte_reglages(r));
    auto c = construire();
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(coffre->secrets["turn-mot-de-passe"], "secret-turn");
    auto e = tarvenn::coeur::etat_coeur(**c).verrouiller();
    EXPECT_TRUE(e->reglages.demarrer_avec_windows);
    EXPECT_TRUE(e->reglages.demarrage_auto_impose);
    // After the move the settings hold an empty password, and only the flag tells that one exists.
    EXPECT_EQ(e->reglages.reseau.turn_mot_de_passe, "");
    EXPECT_EQ(e->turn_mot_de_passe_present, true);
    // The file must be rewritten too, or the password would stay readable on disk after its move
    // to the vault.
    const auto fichier = lire(dossier / "reglages.json");
    EXPECT_EQ(fichier.find("secret-turn"), std::string::npos);
    EXPECT_NE(fichier.find("\"demarrerAvecWindows\": true"), std::string::npos) << fichier;
}

TEST_F(Construction, MasqueDuMotDePasseOublie) {
    auto r = reglages_par_defaut();
    // The mask stands for a password and is not one: it must not reach the vault, where it would
    // pass for a real secret.
    r.reseau.turn_mot_de_passe = masque_mot_de_passe;
    const auto texte = texte_reglages(r);
    ecrire("reglages.json", texte);
    auto c = construire();
    ASSERT_TRUE(c);
    EXPECT_FALSE(coffre->secrets.contains("turn-mot-de-passe"));
    // The mask is blanked in memory only; the file keeps it, as the last check shows.
    EXPECT_EQ(tarvenn::coeur::etat_coeur(**c).verrouiller()->reglages.reseau.turn_mot_de_passe, "");
    EXPECT_EQ(tarvenn::coeur::etat_coeur(**c).verrouiller()->turn_mot_de_passe_present, false);
    EXPECT_EQ(lire(dossier / "reglages.json"), texte) << "nothing to migrate: the file is untouched";
}

TEST_F(Construction, ListeIlliblesMiseDeCote) {
    // The first start creates the folder and the local key, so the next one meets a damaged list
    // in an otherwise normal state.
    ASSERT_TRUE(construire());
    CleScellement autre{};
    // Sealed with a key other than the local one, the file is well formed but does not open.
    autre.fill(7);
    // The extra parentheses keep the comma inside the braces from splitting the macro's argument.
    ASSERT_TRUE((FichierScelle{dossier / "historique.kzv", autre}.ecrire(std::string_view("[]"))));
    auto c = construire();
    ASSERT_TRUE(c);
    EXPECT_TRUE(tarvenn::coeur::etat_coeur(**c).verrouiller()->historique.empty());
    // The file is moved, not copied: the sealed name is free again and the history starts empty.
    EXPECT_TRUE(std::filesystem::exists(dossier / "historique.illisible"));
    EXPECT_FALSE(std::filesystem::exists(dossier / "historique.kzv"));
    EXPECT_FALSE(std::filesystem::exists(dossier / "file.illisible")) << "a missing file is not set aside";
    // A second damage keeps the first copy and makes its own.
    ASSERT_TRUE((FichierScelle{dossier / "historique.kzv", autre}.ecrire(std::string_view("[1]"))));
    ASSERT_TRUE(construire());
    EXPECT_TRUE(std::filesystem::exists(dossier / "historique.illisible"));
    EXPECT_TRUE(std::filesystem::exists(dossier / "historique-2.illisible"));
    // The two copies come from different contents, "[]" and "[1]", so equal bytes would mean that
    // the second had replaced the first.
    EXPECT_NE(lire(dossier / "historique.illisible"), lire(dossier / "historique-2.illisible"));
}

// Settings that do not read start on the defaults, but the user's file is kept aside first: the start's own
// save (the launch-at-login migration) would otherwise write the defaults over it.
TEST_F(Construction, ReglagesIllisiblesGardesDeCote) {
    // The list of files set aside belongs to the process, not to a core, so what earlier tests
    // left in it is emptied first.
    coffre::prendre_fichiers_mis_de_cote();
    // In turn: no JSON, an object cut before its brace, an empty file, JSON that is not an object,
    // and an object with one field of the wrong type.
    const std::vector<std::string> cas{"pas du json", R"({"theme": "clair")", "", "[]",
                                       R"({"volumeSonnerie": "fort"})"};
    for (std::size_t i = 0; i < cas.size(); ++i) {
        SCOPED_TRACE(cas[i]);
        ecrire("reglages.json", cas[i]);
        auto c = construire();
        ASSERT_TRUE(c) << c.error();
        // The cut file asks for the "clair" theme; getting the default shows that nothing is taken
        // from a file that does not read whole.
        EXPECT_EQ(tarvenn::coeur::etat_coeur(**c).verrouiller()->reglages.theme, reglages_par_defaut().theme);
        // Each damage has its own copy: the first keeps its name, the later ones are numbered.
        const auto copie = dossier / (i == 0 ? std::string("reglages.illisible")
                                             : "reglages-" + std::to_string(i + 1) + ".illisible");
        EXPECT_EQ(lire(copie), cas[i]);
        // Taking the list empties it, so each round finds exactly its own entry.
        const auto dites = coffre::prendre_fichiers_mis_de_cote();
        ASSERT_EQ(dites.size(), 1u);
        EXPECT_EQ(dites[0].fichier, "reglages.json");
        EXPECT_EQ(dites[0].copie, copie);
    }
    EXPECT_EQ(lire(dossier / "reglages.illisible"), cas[0]) << "never replaced by a later damage";
    EXPECT_TRUE(coffre::prendre_fichiers_mis_de_cote().empty()) << "told once";
}

// A file of the data folder that exists but does not read (left by a run as another user, or on a failing
// disk): the program starts without it, tells it, and refuses every save that would replace it, whose bytes
// stay whole until it reads again.
TEST_F(Construction, FichierIllisibleJamaisRemplace) {
    ASSERT_TRUE(construire());
    // The files are sealed with the real local key, so they are sound and only the read itself
    // fails.
    const auto cle = cle_locale(*coffre);
    ASSERT_TRUE(cle);
    LigneHistorique ancienne;
    ancienne.id = "appel-1";
    ancienne.numero = "0102030405";
    ancienne.debut = "2026-03-01T09:00:00Z";
    ancienne.manque = true;
    auto reglages = reglages_par_defaut();
    // Three themes are told apart below: sombre is in the file, systeme is the default when it
    // cannot be read, clair is the change whose save is refused.
    reglages.theme = Theme::sombre;
    const dorsaline::NoteLocale note{"appel-1", "0102030405", "Rappeler demain", "2026-03-01T09:05:00Z"};
    struct Cas {
        const char* fichier;
        int code;  // 0: mode 0000; else the read fails with it, as on a failing disk
    };
    for (const Cas& cas : {Cas{"historique.kzv", 0}, Cas{"reglages.json", 0}, Cas{"notes.kzv", 0},
                           Cas{"historique.kzv", EIO}}) {
        SCOPED_TRACE(std::string(cas.fichier) + " " + std::to_string(cas.code));
        const auto chemin = dossier / cas.fichier;
        const std::string_view nom = cas.fichier;
        if (nom == "historique.kzv")
            ASSERT_TRUE((FichierScelle{chemin, *cle}.ecrire(json_historique(std::vector{ancienne}))));
        else if (nom == "notes.kzv")
            ASSERT_TRUE((FichierScelle{chemin, *cle}.ecrire(dorsaline::json_notes_locales({note, note}))));
        else
            ecrire(cas.fichier, texte_reglages(reglages));
        // The reference bytes are taken while the file can still be read.
        const auto avant = lire(chemin);
        (void)coffre::prendre_fichiers_mis_de_cote();
        const std::string raison = cas.code ? "erreur de lecture ou d'écriture du disque" : "accès refusé";
        const std::string refus = "enregistrement de " + std::string(nom) +
                                  " refusé : le fichier en place ne se lit pas (" + raison +
                                  ") et serait perdu";
        {
            // Root reads a file even in mode 0000, so the refusal can only be tested without that
            // privilege, which this guard covers until the end of the block.
            essai::DroitsSansContournement droits;
            if (cas.code)
                commun::simuler_echec_lecture(chemin, cas.code);
            else
                std::filesystem::permissions(chemin, std::filesystem::perms::none);
            auto c = construire();
            ASSERT_TRUE(c) << c.error();
            auto& coeur = **c;
            // Unlike a damaged file, this one stays where it is: the copy named in the report is
            // the original path, and laisse gives the reason.
            const auto dits = coffre::prendre_fichiers_mis_de_cote();
            ASSERT_EQ(dits.size(), 1u);
            EXPECT_EQ(dits[0].fichier, nom);
            EXPECT_EQ(dits[0].copie, chemin);
            EXPECT_EQ(dits[0].laisse, raison);
            if (nom == "historique.kzv") {
                EXPECT_TRUE(tarvenn::coeur::etat_coeur(coeur).verrouiller()->historique.empty());
                auto nouvelle = ancienne;
                nouvelle.id = "appel-2";
                // Adding a line returns no result, so its write is awaited first and the refusal
                // is then read from the next operation. The new line keeps manque from the old
                // one, which leaves a missed call to mark as seen.
                tarvenn::coeur::ajouter_ligne_historique(coeur, nouvelle);
                tarvenn::coeur::attendre_historique_ecrit(coeur);
                EXPECT_EQ(erreur(tarvenn::coeur::marquer_manques_vus(coeur)), refus);
            } else if (nom == "reglages.json") {
                // The unreadable file left the defaults in memory; the change starts from them,
                // and saving it would lose the sombre theme on disk.
                auto changes = tarvenn::coeur::etat_coeur(coeur).verrouiller()->reglages;
                EXPECT_EQ(changes.theme, Theme::systeme);
                changes.theme = Theme::clair;
                EXPECT_EQ(erreur(tarvenn::coeur::enregistrer_reglages_et_publier(
                              coeur, tarvenn::coeur::rang_reglages(coeur), changes)),
                          refus);
            } else {
                EXPECT_EQ(erreur(dorsaline::garder_note_localement(
                              *tarvenn::coeur::fichier_scelle(coeur, coeur.fichier_notes), note)),
                          refus);
            }
            // Both kinds of failure are lifted whatever the case was; a simulated error left in
            // place would also break the read and the restart below.
            std::filesystem::permissions(chemin, coffre::droits_fichier_prive);
            commun::simuler_echec_lecture(chemin, 0);
        }
        EXPECT_EQ(lire(chemin), avant) << "never written over";
        // Readable again: the next start has it all.
        auto c = construire();
        ASSERT_TRUE(c);
        auto e = tarvenn::coeur::etat_coeur(**c).verrouiller();
        // Exactly one line: the old one. The line added while the file could not be read did not
        // reach the disk.
        if (nom == "historique.kzv") {
            EXPECT_EQ(e->historique.size(), 1u);
        }
        if (nom == "reglages.json") {
            EXPECT_EQ(e->reglages.theme, Theme::sombre);
        }
        // The history file is used by two cases, so each round removes its file and leaves nothing
        // for the next.
        std::filesystem::remove(chemin);
    }
}

TEST_F(Construction, AppairageEtCleIdentification) {
    // The pairing is JSON kept in the vault, not in the data folder. The identification key beside
    // it is plain text and loses its outer spaces when read.
    coffre->secrets["dorsaline-poste"] =
        R"({"origine":"https://cabinet.example","identifiant":"p1","cle":"k","cabinet":"Cabinet A"})";
    coffre->secrets["dorsaline-identification"] = "  cle-valide  ";
    auto c = construire();
    ASSERT_TRUE(c);
    EXPECT_EQ(*dorsaline::cle_identification(*(*c)).verrouiller(), "cle-valide");
    auto relais = *dorsaline::relais_dorsaline(**c).verrouiller();
    ASSERT_TRUE(relais);
    EXPECT_EQ(relais->identifiant, "p1");
    const auto statut = dorsaline::statut_dorsaline(**c);
    EXPECT_TRUE(statut.appaire);
    EXPECT_EQ(statut.cabinet, "Cabinet A");
}

// The origin, the identifier and the key are required, as an object or by position in an array;
// the elements after them may be absent or null. A key that is a number is refused, not converted.
TEST(LectureAppairage, FormesAcceptees) {
    EXPECT_TRUE(lire_appairage(R"(["o","i","c"])"));
    EXPECT_TRUE(lire_appairage(R"(["o","i","c",null,"poste",null])"));
    EXPECT_FALSE(lire_appairage(R"({"origine":"o","identifiant":"i"})"));
    EXPECT_FALSE(lire_appairage(R"({"origine":"o","identifiant":"i","cle":5})"));
    EXPECT_FALSE(lire_appairage("pas du json"));
}

TEST(CleApi, Verification) {
    // Outer spaces are trimmed before the checks, so a key of spaces is reported as empty, while a
    // space inside makes it unreadable. The limit is 512 characters: 512 pass, 513 do not.
    EXPECT_EQ(verifier_cle_api(" abc ").value_or(""), "abc");
    EXPECT_EQ(erreur(verifier_cle_api("   ")), "La clé d'API est vide.");
    const std::string illisible =
        "Clé d'API illisible : recopiez-la depuis Dorsaline (Intégrations › Clés d'API).";
    EXPECT_EQ(erreur(verifier_cle_api("a b")), illisible);
    EXPECT_EQ(erreur(verifier_cle_api(std::string(513, 'a'))), illisible);
    EXPECT_TRUE(verifier_cle_api(std::string(512, 'a')));
}

}  // namespace
}  // namespace tarvenn::preparation
