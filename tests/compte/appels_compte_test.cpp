// Missed account calls in the history: once per identifier, the name cut then trimmed, the start read or
// replaced by now, the order by instant, the notification texts; the other account calls only acknowledged;
// and renaming a call.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "coeur/acces_coeur.h"
#include "coeur/coffre_memoire.h"
#include "coeur/constructeur_coeur.h"
#include "coeur/hote_factice.h"
#include "coffre/ecriture_atomique.h"
#include "coffre/fichier_scelle.h"
#include "coffre/fichiers_locaux.h"
#include "compte/appels_compte.h"
#include "execution/horloge_manuelle.h"
#include "execution/runtime.h"
#include "fakes/dossier_temporaire.h"

namespace tarvenn::compte {
namespace {

// Drives missed account calls through a core built on a fake host and a manual clock, then checks
// the two visible results: the history lines, read back under the state's lock, and the
// notifications the host collected. The disk test builds its own core instead, with a sealed
// history file and a write function it can make fail, to compare what was answered, what is in
// memory and what reached the file. Two further tests cover the commands that merely reply null
// and the renaming of a call in a call table.
class AppelsCompte : public ::testing::Test {
  protected:
    AppelsCompte() {
        c = coeur::ConstructeurCoeur()
                .hote(hote)
                .horloge(horloge)
                .services(std::make_shared<coeur::ServicesCoeur>())
                .creer();
    }
    // The guard is a temporary that lives to the end of the return expression, so the lines are
    // handed over before the state is unlocked and the caller holds no lock while checking them.
    coeur::LignesHistorique::Lignes historique() {
        return tarvenn::coeur::etat_coeur(*c).verrouiller()->historique.lire();
    }

    std::shared_ptr<coeur::HoteFactice> hote = std::make_shared<coeur::HoteFactice>();
    // The second reading is wall time in milliseconds: 1,700,000,000 seconds and 120 ms is
    // 2023-11-14T22:13:20.120 UTC, the start expected for a call noted without a usable date.
    std::shared_ptr<execution::HorlogeManuelle> horloge =
        std::make_shared<execution::HorlogeManuelle>(1'000'000, 1'700'000'000'120);
    coeur::CoeurPartage c;
};

const std::string id_a = "0123456789abcdef0123456789abcdef";
const std::string id_b = "fedcba9876543210fedcba9876543210";

// The second call has the same identifier and must change nothing, even though its name is spelled
// without spaces: one line, one notification, and a history revision that moved once.
TEST_F(AppelsCompte, UneLigneEtUneNotificationParAppel) {
    noter_appel_compte_manque(*c, id_a, "  Ana  ", false, std::nullopt);
    noter_appel_compte_manque(*c, id_a, "Ana", false, std::nullopt);
    auto h = historique();
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].id, "compte-" + id_a);
    EXPECT_EQ(h[0].nom, "Ana");
    EXPECT_EQ(h[0].debut, "2023-11-14T22:13:20.120+00:00");
    EXPECT_TRUE(h[0].manque);
    EXPECT_FALSE(h[0].vu);
    EXPECT_EQ(h[0].issue, IssueAppel::non_repondu);
    EXPECT_EQ(
        hote->notifications,
        (std::vector<std::pair<std::string, std::string>>{{"Appel chiffré manqué", "Ana · Personnel"}}));
    EXPECT_EQ(tarvenn::coeur::etat_coeur(*c).verrouiller()->revision_historique, 1u);
}

// A line whose save a full disk refused is answered as failed, and it is never written later by the save of
// another line: refused means not kept.
TEST(AppelsCompteDisque, LigneRefuseeJamaisEcriteEnsuite) {
    fakes::DossierTemporaire dossier;
    CleScellement cle{};
    cle.fill(3);
    // The write function keeps its own copy of this pointer, so the test can flip the flag after
    // the core is built; it is atomic because the write may run on another thread.
    auto plein = std::make_shared<std::atomic<bool>>(true);
    coeur::ConstructeurCoeur construction;
    construction.scelles(dossier.chemin(), cle, {coeur::FichierCoeur::historique});
    construction.parametres().ecriture =
        [plein](const coffre::RangEcriture& rang,
                std::span<const std::uint8_t> octets) -> std::expected<void, std::string> {
        if (*plein)
            return std::unexpected(std::string("enregistrement de historique.kzv impossible : disque plein"));
        return coffre::ecrire_fichier_atomique(rang, octets);
    };
    auto c = construction.creer();
    EXPECT_FALSE(noter_appel_compte_manque(*c, id_a, "Ana", false, std::nullopt));
    *plein = false;
    ASSERT_TRUE(noter_appel_compte_manque(*c, id_b, "Bea", false, std::nullopt));
    // Emptying the writer comes before the file is read, so that a write still waiting would show
    // up in the bytes examined below.
    c->ecrivain.vider();
    auto octets = coffre::charger_fichier_entier(dossier.chemin() / "historique.kzv");
    ASSERT_TRUE(octets);
    // The file is sealed on disk, so the identifiers can be searched for only after opening it
    // with the key the core was given.
    auto clair = ouvrir_fichier_scelle(cle, *octets);
    ASSERT_TRUE(clair);
    const std::string texte(clair->begin(), clair->end());
    EXPECT_NE(texte.find("compte-" + id_b), std::string::npos) << texte;
    EXPECT_EQ(texte.find("compte-" + id_a), std::string::npos) << texte;
    // Memory must agree with the disk: the refused line is gone from the state too, otherwise the
    // next save of the whole history would carry it along.
    const auto lignes = tarvenn::coeur::etat_coeur(*c).verrouiller()->historique.lire();
    ASSERT_EQ(lignes.size(), 1u);
    EXPECT_EQ(lignes[0].id, "compte-" + id_b);
}

// An identifier is exactly 32 lowercase hexadecimal characters. Upper case, 31 characters and 33
// characters are each dropped with no line and no notification.
TEST_F(AppelsCompte, IdentifiantsRefuses) {
    for (const auto& id : {std::string("0123456789ABCDEF0123456789ABCDEF"), id_a.substr(1), id_a + "0"})
        noter_appel_compte_manque(*c, id, "Ana", false, std::nullopt);
    EXPECT_TRUE(historique().empty());
    EXPECT_TRUE(hote->notifications.empty());
}

TEST_F(AppelsCompte, NomDebutEtOrdre) {
    {
        // The inner braces end this guard before the calls below work on the same core.
        auto e = tarvenn::coeur::etat_coeur(*c).verrouiller();
        LigneHistorique recente;
        recente.id = "r";
        recente.debut = "2025-06-01T10:00:00+02:00";
        LigneHistorique illisible;
        illisible.id = "x";
        illisible.debut = "hier";
        e->historique = {recente, illisible};
    }
    noter_appel_compte_manque(*c, id_a, "   ", true, "2025-06-01T09:00:00Z");
    // A name is a person's name: cut at 80 characters (at a character's end), then trimmed.
    std::string nom;
    // 79 letters of two bytes each, then a space and an x, make 81 characters. The cut at 80 drops
    // the x and the trim drops the space, leaving the 79 letters. Trimming first would leave the
    // space at the end, and counting bytes would cut far too early.
    for (int i = 0; i < 79; ++i)
        nom += "ñ";
    noter_appel_compte_manque(*c, id_b, nom + " x", false, "pas une date");
    auto h = historique();
    ASSERT_EQ(h.size(), 4u);
    EXPECT_EQ(h[0].id, "compte-" + id_a);  // 09:00Z is later than 10:00+02:00
    EXPECT_EQ(h[0].debut, "2025-06-01T09:00:00+00:00");
    EXPECT_FALSE(h[0].nom);
    EXPECT_TRUE(h[0].video);
    EXPECT_EQ(h[1].id, "r");
    EXPECT_EQ(h[2].id, "compte-" + id_b);  // now, in 2023
    EXPECT_EQ(h[2].nom, nom);
    // A line whose start cannot be read as a date sorts after the dated ones.
    EXPECT_EQ(h[3].id, "x");
    EXPECT_EQ(hote->notifications.at(0),
              (std::pair<std::string, std::string>{"Appel vidéo chiffré manqué", "Personnel"}));
}

TEST_F(AppelsCompte, AppelsDeCompteSeulementAcquittes) {
    execution::Runtime runtime{1, 1};
    commandes::Repartiteur repartiteur{std::make_shared<cadre::EtatsApplication>(), runtime};
    repartiteur.gerer_etat('c', [] { return true; });
    enregistrer_commandes_appels_compte(repartiteur, c);
    for (const char* nom : {"appel_compte_a_accepter", "push_compte", "appel_compte_fini"}) {
        std::promise<cadre::ReponseCommande> promesse;
        auto avenir = promesse.get_future();
        const commun::Json corps{{"actif", true}, {"appel", "x"}};
        ASSERT_TRUE(repartiteur.traiter({"main", nom, corps},
                                        [&](cadre::ReponseCommande r) { promesse.set_value(std::move(r)); }));
        // The callback holds the promise by reference, so the reply has to be awaited before this
        // iteration ends.
        auto r = avenir.get();
        ASSERT_TRUE(r.has_value()) << nom;
        EXPECT_TRUE(r->is_null());
    }
    EXPECT_TRUE(historique().empty());
}

TEST_F(AppelsCompte, RenommerUnAppel) {
    coeur::TableAppels t;
    coeur::Appel a;
    a.vue.id = "a1";
    a.vue.nom = "Poste 104";
    a.vue.source_nom = coeur::SourceNom::standard;
    t.appels.push_back(a);
    renommer_appel(t, "a1", "Mme Durand");
    EXPECT_EQ(t.appels[0].vue.nom, "Mme Durand");
    EXPECT_FALSE(t.appels[0].vue.source_nom);
    // An unknown identifier is ignored: no call is added to the table.
    renommer_appel(t, "parti", "X");
    EXPECT_EQ(t.appels.size(), 1u);
}

}  // namespace
}  // namespace tarvenn::compte
