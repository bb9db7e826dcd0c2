// The command frame of the end-to-end service: lazy load, save after every command, poisoning, the
// generation check and the local erase.
#include "e2e/etat_e2e.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "coffre/ecriture_atomique.h"
#include "e2e/coffre_essai.h"
#include "e2e/espace_personnel.h"
#include "e2e/fichiers_e2e.h"
#include "e2e/historique_scelle_e2e.h"
#include "fakes/dossier_temporaire.h"

namespace tarvenn::e2e {
namespace {

// Runs commands through EtatE2e on a temporary folder and a test vault, then checks what each step
// leaves in memory, on disk and in the vault. The fixture seals a starting state and stores a
// session; etat loads them at its first command and keeps the space from then on, so the order of
// steps inside a test matters. Reading back goes around etat, which lets a test compare the space
// in memory with the one a restart would find. The later tests follow a generation number, which
// an erase raises so that work begun earlier is refused.
std::string charger_brut(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

constexpr const char* appareil = "app_0123456789abcdef01234567";

// Members are public because the table in EchecsDeChargement changes them through a Cadre&; a
// derived test class could not reach protected members that way.
class Cadre : public ::testing::Test {
  public:
    // EchecsDeChargement also calls this by hand after each case, so it must work on a folder and
    // a vault that are already filled.
    void SetUp() override {
        coffre->secrets["session-e2e"] = json_session_e2e({"https://127.0.0.1:1/", "compte-1", "j"});
        // The connection is left empty here. The first test still finds a base address after
        // loading, so that address comes from the session item in the vault.
        EspacePersonnel e(chiffrement::nouveau_client_avec_cle_maitresse("compte-1", appareil),
                          ConnexionE2e{});
        e.curseurs["conv"] = "1";
        // Sealing also puts the key item cle-e2e in the vault, so a test can erase or damage that
        // key without creating it first.
        ASSERT_TRUE(sceller_fichier_e2e(dossier, *coffre, json_persiste_espace(e), fichier_etat));
    }

    // The space now on disk: the state document and the history's journal.
    EspacePersonnel relire() {
        auto e = charger_espace_scelle(dossier, *coffre);
        // An ASSERT cannot be used in a function that returns a value, so a failed load is
        // recorded here and a placeholder space is returned.
        if (!e) ADD_FAILURE() << e.error();
        return e ? std::move(*e)
                 : EspacePersonnel(chiffrement::nouveau_client_avec_cle_maitresse("x", "y"), {});
    }

    // Captures rang by copy, because the operation outlives this call. The rank is also the
    // command's result, so a caller can tell a command that ran from one that was refused.
    static EtatE2e::Operation poser_curseur(std::string rang) {
        return [rang](EspacePersonnel& e) -> std::expected<JsonE2e, std::string> {
            e.curseurs["conv"] = rang;
            return JsonE2e(rang);
        };
    }

    // Declaration order matters: dossier is built from temporaire, and etat from dossier and
    // coffre. Destruction runs the other way, so etat goes before the folder it writes to.
    fakes::DossierTemporaire temporaire;
    std::filesystem::path dossier = temporaire.chemin() / "e2e";
    std::shared_ptr<essai::CoffreEssai> coffre = std::make_shared<essai::CoffreEssai>();
    // Built before SetUp has written anything, which works only because nothing is loaded until
    // the first command.
    EtatE2e etat{dossier, coffre};
};

TEST_F(Cadre, ChargeUneFoisPuisSauvegardeApresChaqueCommande) {
    auto r = etat.avec_espace([](EspacePersonnel& e) -> std::expected<JsonE2e, std::string> {
        EXPECT_EQ(e.client.compte_id, "compte-1");
        EXPECT_EQ(e.connexion.base, "https://127.0.0.1:1");
        EXPECT_TRUE(e.crochet) << "a loaded space always has its save hook";
        return JsonE2e(e.curseurs.at("conv"));
    });
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "1");

    // The space stays in memory: an unreadable file is not read again.
    std::ofstream(dossier / "etat.bin", std::ios::trunc) << "abîmé";
    // The save that follows this command replaces the damaged file from memory, which is why
    // relire can open it again.
    ASSERT_EQ(etat.avec_espace(poser_curseur("2")).value_or("?"), "2");
    EXPECT_EQ(relire().curseurs.at("conv"), "2");
}

TEST_F(Cadre, UneOperationEnEchecEstQuandMemeSauvegardee) {
    // The body changes the cursor and then fails. Nothing is rolled back: the caller gets the
    // error, and the 9 still reaches the disk.
    auto r = etat.avec_espace([](EspacePersonnel& e) -> std::expected<JsonE2e, std::string> {
        e.curseurs["conv"] = "9";
        return std::unexpected("Conversation introuvable.");
    });
    EXPECT_EQ(r.error(), "Conversation introuvable.");
    EXPECT_EQ(relire().curseurs.at("conv"), "9");

    // Here the body succeeds and the save fails, so the command returns the vault's error in place
    // of the body's "10".
    coffre->ecriture_en_erreur = true;
    EXPECT_EQ(etat.avec_espace(poser_curseur("10")).error(), "trousseau en lecture seule");
    coffre->ecriture_en_erreur = false;
    EXPECT_EQ(relire().curseurs.at("conv"), "9") << "the previous save still opens";
    ASSERT_TRUE(etat.avec_espace([](EspacePersonnel& e) -> std::expected<JsonE2e, std::string> {
        EXPECT_EQ(e.curseurs.at("conv"), "10") << "the memory keeps the failed command's change";
        return JsonE2e();
    }));
}

TEST_F(Cadre, EchecsDeChargement) {
    struct Cas {
        const char* nom;
        std::function<void(Cadre&)> preparer;
        std::string texte;
    };
    // Each cause keeps its own text, except that a missing key reads as an unreadable state. The
    // last case is sealed properly, so it decrypts and fails only when its cut-off JSON is parsed.
    const std::vector<Cas> cas{
        {"pas de fichier", [](Cadre& c) { std::filesystem::remove(c.dossier / "etat.bin"); },
         "Espace Personnel non ouvert sur cet appareil."},
        {"pas de session", [](Cadre& c) { c.coffre->secrets.erase("session-e2e"); },
         "Aucune session : connectez-vous à l'espace Personnel."},
        {"session illisible", [](Cadre& c) { c.coffre->secrets["session-e2e"] = "{"; }, "session illisible"},
        {"aucune clé", [](Cadre& c) { c.coffre->secrets.erase("cle-e2e"); },
         "État de l'espace Personnel illisible sur cet appareil."},
        {"clés corrompues", [](Cadre& c) { c.coffre->secrets["cle-e2e"] = "x"; }, "clé e2e corrompue"},
        {"coffre verrouillé", [](Cadre& c) { c.coffre->lecture_en_erreur = true; }, "trousseau verrouillé"},
        {"document illisible",
         [](Cadre& c) { ASSERT_TRUE(sceller_fichier_e2e(c.dossier, *c.coffre, "[1,", fichier_etat)); },
         "format invalide : état"},
    };
    for (const auto& c : cas) {
        auto secrets = coffre->secrets;
        c.preparer(*this);
        // Read after the damage is done, so the comparison below covers only what the failed load
        // did. A missing file reads as an empty string.
        const std::string avant = charger_brut(dossier / "etat.bin");
        bool lancee = false;
        auto r = etat.avec_espace([&](EspacePersonnel&) -> std::expected<JsonE2e, std::string> {
            lancee = true;
            return JsonE2e();
        });
        ASSERT_FALSE(r) << c.nom;
        EXPECT_EQ(r.error(), c.texte) << c.nom;
        EXPECT_FALSE(lancee) << c.nom;
        EXPECT_EQ(charger_brut(dossier / "etat.bin"), avant) << c.nom << ": a failed load writes nothing";
        // The vault must be readable and its key item valid again before SetUp, since sealing
        // refuses a corrupt key item. The restored keys need not open the file the case left,
        // because SetUp seals a new one.
        coffre->lecture_en_erreur = false;
        coffre->secrets = secrets;
        SetUp();
    }
    // The same etat has just refused every case, so a failed load neither poisons it nor is
    // remembered.
    EXPECT_TRUE(etat.avec_espace(poser_curseur("3"))) << "the next command loads again";
}

TEST_F(Cadre, UnCorpsQuiLanceEmpoisonneLEspace) {
    EXPECT_THROW((void)etat.avec_espace([](EspacePersonnel&) -> std::expected<JsonE2e, std::string> {
        throw std::runtime_error("panne");
    }),
                 std::runtime_error);
    // Unlike a returned error, an exception may have stopped the body halfway through a change, so
    // every later entry point tried here is refused, the erase included.
    EXPECT_EQ(etat.avec_espace(poser_curseur("4")).error(), "état e2e verrouillé");
    EXPECT_EQ(etat.charger_espace("compte-1").error(), "état e2e verrouillé");
    EXPECT_EQ(etat.effacer_local().error(), "état e2e verrouillé");
    EXPECT_TRUE(std::filesystem::exists(dossier / "etat.bin")) << "a refused erase erases nothing";
}

TEST_F(Cadre, ChargerEspaceVerifieLeCompte) {
    EXPECT_EQ(etat.charger_espace("compte-1").value_or("?"), appareil);
    // Each seal rotates the keys in this item, so a changed value shows that a save took place
    // even though the call returned an error.
    const std::string cles = coffre->secret("cle-e2e");
    EXPECT_EQ(etat.charger_espace("compte-2").error(), "Cet appareil est relié à un autre compte.");
    EXPECT_NE(coffre->secret("cle-e2e"), cles) << "the space is saved in both cases";
    EXPECT_EQ(relire().client.compte_id, "compte-1");
}

TEST_F(Cadre, LesCorpsPassentLUnApresLAutre) {
    std::atomic<int> dedans{0};
    std::atomic<bool> chevauchement{false};
    auto operation = [&](EspacePersonnel& e) -> std::expected<JsonE2e, std::string> {
        // fetch_add returns the count before the addition: 0 means this body is alone, and
        // anything else means another one is still inside.
        if (dedans.fetch_add(1) != 0) chevauchement = true;
        // The vector has no lock of its own, so this is sound only while etat runs one body at a
        // time.
        e.historique.push_back(MessageLocal{"conv", "id", "c", "a", "texte", "x", 1, {}});
        std::this_thread::yield();
        dedans.fetch_sub(1);
        return JsonE2e();
    };
    std::vector<std::thread> fils;
    for (int i = 0; i < 4; ++i)
        fils.emplace_back([&] {
            for (int j = 0; j < 5; ++j)
                EXPECT_TRUE(etat.avec_espace(operation));
        });
    for (auto& f : fils)
        f.join();
    EXPECT_FALSE(chevauchement);
    // 4 threads times 5 commands gives 20 messages. They all carry the same id, so this also shows
    // that equal messages are not merged.
    EXPECT_EQ(relire().historique.size(), 20u);
}

TEST_F(Cadre, GenerationEtEffacement) {
    // A message has to be stored first, so that the save writes a journal for the erase to remove.
    ASSERT_TRUE(etat.avec_espace([](EspacePersonnel& e) -> std::expected<JsonE2e, std::string> {
        e.historique.push_back(MessageLocal{"conv", "id", "c", "a", "texte", "x", 1, {}});
        return JsonE2e();
    }));
    const auto journaux = [&] {
        int n = 0;
        // The name check counts as 0 or 1, so n is the number of journal files in the folder.
        for (const auto& f : std::filesystem::directory_iterator(dossier))
            n += nom_journal_historique_valide(f.path().filename().string());
        return n;
    };
    ASSERT_EQ(journaux(), 1);
    // Kept from before the erase, to be presented again afterwards as an outdated number.
    const auto g0 = etat.generation();
    auto joint = chiffrement::nouveau_client("compte-1", "app_000000000000000000000009");
    ASSERT_TRUE(etat.ecrire_ajout_en_attente(g0, std::move(joint.client), "dem-1"));
    EXPECT_TRUE(etat.ajout_en_attente());
    auto ajout = charger_fichier_e2e(dossier, *coffre, fichier_attente);
    ASSERT_TRUE(ajout);
    EXPECT_EQ(lire_ajout(*ajout)->demande, "dem-1");

    // Seals of both files decided before the erase and renamed after it do not bring them back.
    std::vector<coffre::EcriturePreparee> tardives;
    for (const char* nom : {fichier_etat, fichier_attente}) {
        auto preparee = coffre::preparer_ecriture(coffre::reserver_rang_ecriture(dossier / nom),
                                                  std::vector<std::uint8_t>{'x'});
        ASSERT_TRUE(preparee) << preparee.error();
        tardives.push_back(std::move(*preparee));
    }
    ASSERT_TRUE(etat.effacer_local());
    // Installing an outdated write reports success, yet the file does not appear; the checks below
    // rely on both.
    for (auto& tardive : tardives)
        ASSERT_TRUE(tardive.installer());
    EXPECT_EQ(etat.generation(), g0 + 1);
    EXPECT_FALSE(etat.ajout_en_attente());
    EXPECT_FALSE(std::filesystem::exists(dossier / "etat.bin"));
    EXPECT_FALSE(std::filesystem::exists(dossier / "attente.bin"));
    EXPECT_EQ(journaux(), 0) << "the stored messages go with etat.bin";
    EXPECT_TRUE(std::filesystem::exists(dossier)) << "the folder stays";
    EXPECT_FALSE(coffre->contient("cle-e2e"));
    EXPECT_FALSE(coffre->contient("session-e2e"));
    ASSERT_TRUE(etat.effacer_local()) << "erasing when nothing exists succeeds";

    // Work started before the erase is dropped.
    auto nouveau = [] {
        // Builds a new space for each call, because installer_espace takes ownership of the one it
        // is given.
        return std::make_unique<EspacePersonnel>(
            chiffrement::nouveau_client_avec_cle_maitresse("compte-1", appareil), ConnexionE2e{});
    };
    EXPECT_EQ(etat.installer_espace(g0, nouveau()).error(),
              "L'espace Personnel a été réinitialisé sur cet appareil : recommencez.");
    EXPECT_EQ(etat.ecrire_session(g0, {"https://b", "compte-1", "j"}).error(),
              "L'espace Personnel a été réinitialisé sur cet appareil : recommencez.");
    EXPECT_EQ(etat.ecrire_ajout_en_attente(g0, chiffrement::nouveau_client("c", "a").client, "d").error(),
              "L'espace Personnel a été réinitialisé sur cet appareil : recommencez.");
    EXPECT_FALSE(std::filesystem::exists(dossier / "etat.bin"));
    EXPECT_FALSE(coffre->contient("session-e2e"));

    // Read again rather than computed from g0, because a second erase has run since the first.
    const auto g = etat.generation();
    // The addition is written before the space is installed, so that there is something pending
    // for the installation to end.
    ASSERT_TRUE(etat.ecrire_ajout_en_attente(g, chiffrement::nouveau_client("c", "a").client, "d"));
    ASSERT_TRUE(etat.ecrire_session(g, {"https://b", "compte-1", "j"}));
    ASSERT_TRUE(etat.installer_espace(g, nouveau()));
    EXPECT_FALSE(etat.ajout_en_attente()) << "installing a space ends the pending addition in memory";
    // Only the memory forgets the addition: its sealed file stays in the folder.
    EXPECT_TRUE(std::filesystem::exists(dossier / "attente.bin"));
    EXPECT_EQ(relire().client.appareil_id, appareil);
    std::filesystem::remove(dossier / "etat.bin");
    EXPECT_TRUE(etat.avec_espace(poser_curseur("1"))) << "the installed space is used without reading";
}

TEST_F(Cadre, EffacementArreteAuPremierEchec) {
    coffre->effacement_en_erreur = true;
    EXPECT_EQ(etat.effacer_local().error(), "effacement refusé");
    EXPECT_FALSE(std::filesystem::exists(dossier / "etat.bin")) << "files go before the vault items";
    // The attempt counts although it failed, so a number taken before it is no longer current.
    EXPECT_EQ(etat.generation(), 1u);
}

}  // namespace
}  // namespace tarvenn::e2e
