// The deferred writer: saves handed over land in the order of their ranks whatever order they run in, and
// stopping does those the launcher never ran.
#include "coffre/ecrivain_differe.h"

#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/dossier_temporaire.h"

namespace tarvenn::coffre {
namespace {

std::string lu(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

EcrivainDiffere::Contenu texte(std::string t) {
    return [t] { return std::vector<std::uint8_t>(t.begin(), t.end()); };
}

// A launcher that keeps the jobs, as a blocking pool that has not run them (or never will) would.
struct LanceurRetenu {
    std::vector<std::function<void()>> travaux;
    EcrivainDiffere::Lanceur lanceur() {
        return [this](std::function<void()> t) { travaux.push_back(std::move(t)); };
    }
};

TEST(EcrivainDiffere, UneSauvegardePlusAncienneNeRemplaceJamaisLaSuivante) {
    fakes::DossierTemporaire dossier;
    const auto chemin = dossier.chemin() / "historique.kzv";
    LanceurRetenu pool;
    EcrivainDiffere ecrivain(pool.lanceur());
    std::vector<std::string> fins;
    for (const char* t : {"ancienne", "nouvelle"})
        ecrivain.confier(
            reserver_rang_ecriture(chemin), texte(t),
            [&fins, t](std::expected<void, std::string> r) { fins.push_back(r ? t : r.error()); });
    EXPECT_FALSE(std::filesystem::exists(chemin)) << "nothing is written in the caller";
    ASSERT_EQ(pool.travaux.size(), 2u);
    pool.travaux[0]();
    pool.travaux[1]();
    EXPECT_EQ(lu(chemin), "nouvelle");
    EXPECT_EQ(fins, (std::vector<std::string>{"ancienne", "nouvelle"}));

    // Ranked in one order and run in the other (two pool threads may end that way): the newer stays.
    auto rang_ancien = reserver_rang_ecriture(chemin);
    auto rang_neuf = reserver_rang_ecriture(chemin);
    ecrivain.confier(std::move(rang_neuf), texte("plus neuve"));
    ecrivain.confier(std::move(rang_ancien), texte("plus ancienne"));
    pool.travaux[2]();
    pool.travaux[3]();
    EXPECT_EQ(lu(chemin), "plus neuve");
}

// A save handed over before the file's removal, run after it, does not bring the file back; the next save
// writes it again.
TEST(EcrivainDiffere, UneSauvegardeEnAttenteNeRameneJamaisUnFichierSupprime) {
    fakes::DossierTemporaire dossier;
    const auto chemin = dossier.chemin() / "poste-standard.json";
    LanceurRetenu pool;
    EcrivainDiffere ecrivain(pool.lanceur());
    ecrivain.confier(reserver_rang_ecriture(chemin), texte("fiche oubliée"));
    ASSERT_TRUE(supprimer_fichier(reserver_rang_ecriture(chemin)).has_value());
    pool.travaux[0]();
    EXPECT_FALSE(std::filesystem::exists(chemin));
    EXPECT_TRUE(std::filesystem::is_empty(dossier.chemin()));

    ecrivain.confier(reserver_rang_ecriture(chemin), texte("nouvelle fiche"));
    pool.travaux[1]();
    EXPECT_EQ(lu(chemin), "nouvelle fiche");
}

TEST(EcrivainDiffere, TerminerFaitLesSauvegardesEnAttentePuisEcritAussitot) {
    fakes::DossierTemporaire dossier;
    const auto chemin = dossier.chemin() / "file.kzv";
    LanceurRetenu pool;  // its jobs never run: the pool ended first
    EcrivainDiffere ecrivain(pool.lanceur());
    ecrivain.confier(reserver_rang_ecriture(chemin), texte("un"));
    ecrivain.confier(reserver_rang_ecriture(chemin), texte("deux"));
    ecrivain.confier(reserver_rang_ecriture(dossier.chemin() / "noms.kzv"), texte("noms"));
    EXPECT_FALSE(std::filesystem::exists(chemin));

    ecrivain.terminer();
    EXPECT_EQ(lu(chemin), "deux");
    EXPECT_EQ(lu(dossier.chemin() / "noms.kzv"), "noms");
    ecrivain.confier(reserver_rang_ecriture(chemin), texte("trois"));
    EXPECT_EQ(lu(chemin), "trois");
    EXPECT_EQ(pool.travaux.size(), 3u);
    for (auto& t : pool.travaux)
        t();  // left over, they find nothing more to do
    EXPECT_EQ(lu(chemin), "trois");
}

// A prepared save wakes nothing until its departure goes (its caller still holds its lock), keeps the order
// of its rank whenever it starts, and a writer that writes in its caller does the write at the departure.
TEST(EcrivainDiffere, UnDepartPrepareNeReveilleRienAvantSonLancement) {
    fakes::DossierTemporaire dossier;
    const auto chemin = dossier.chemin() / "historique.kzv";
    LanceurRetenu pool;
    EcrivainDiffere ecrivain(pool.lanceur());
    {
        auto premier = ecrivain.preparer(reserver_rang_ecriture(chemin), texte("premier"));
        auto second = ecrivain.preparer(reserver_rang_ecriture(chemin), texte("second"));
        EXPECT_TRUE(pool.travaux.empty());
        second.lancer();
        second.lancer();  // once only
        EXPECT_EQ(pool.travaux.size(), 1u);
    }  // the first goes with its scope
    ASSERT_EQ(pool.travaux.size(), 2u);
    for (auto& t : pool.travaux)
        t();
    EXPECT_EQ(lu(chemin), "second");

    ecrivain.terminer();
    auto direct = ecrivain.preparer(reserver_rang_ecriture(chemin), texte("au départ"));
    EXPECT_EQ(lu(chemin), "second");
    EcrivainDiffere::Depart deplace = std::move(direct);
    direct.lancer();  // emptied by the move
    EXPECT_EQ(lu(chemin), "second");
    deplace.lancer();
    EXPECT_EQ(lu(chemin), "au départ");
    EXPECT_EQ(pool.travaux.size(), 2u);
}

}  // namespace
}  // namespace tarvenn::coffre
