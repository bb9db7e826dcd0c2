// Installing the engine from a loopback HTTP server: a good copy installed and reused (digest checked at
// every start), older copies removed, a wrong digest, a 404, the size limit and refused addresses; then the
// supervisor's retry rounds on the manual clock and its final failures.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <atomic>

#include "banc_supervision.h"
#include "commun/hex.h"
#include "fakes/serveur_factice.h"
#include "supervision/installation.h"

namespace tarvenn::supervision::test {
namespace {

// Each test on the fixture puts a status and a body behind one loopback route, builds a source
// whose digest may or may not match that body, then installs from it, either directly or through a
// supervision bench. Results are read back from the installed files, the error text or the
// published state. The route counts its requests, which tells a reused copy from a fresh download
// and a retry from a final failure. The last test needs no server: it checks how the engine's path
// is chosen and which manifests are accepted.
std::string lire(const std::filesystem::path& chemin) {
    std::ifstream f(chemin, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// EVP_Digest sets n to the digest's real length, 32 bytes for SHA-256, so the buffer's unused tail
// stays out of the 64 hex characters returned.
std::string sha256(std::string_view octets) {
    unsigned char c[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(octets.data(), octets.size(), c, &n, EVP_sha256(), nullptr);
    return commun::encoder_hex(std::span<const uint8_t>(c, n));
}

// The error_code overload makes a missing folder give an empty list instead of throwing. Directory
// order is unspecified, hence the sort before names are compared.
std::vector<std::string> noms(const std::filesystem::path& dossier) {
    std::vector<std::string> liste;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dossier, ec))
        liste.push_back(e.path().filename().string());
    std::sort(liste.begin(), liste.end());
    return liste;
}

class InstallationTest : public ::testing::Test {
  protected:
    InstallationTest() {
        // The handler runs on a server thread, so it reads the status and body under the mutex
        // that servir takes. The count goes up before the reply is chosen, so a 404 counts too.
        serveur.routes().Get("/moteur", [this](const httplib::Request&, httplib::Response& r) {
            ++telechargements;
            std::lock_guard v(mutex);
            r.status = statut;
            r.set_content(corps, "application/octet-stream");
        });
        // Started last, once the route exists and every member the handler uses has been
        // initialised.
        serveur.demarrer();
    }

    void servir(int s, std::string c) {
        std::lock_guard v(mutex);
        statut = s;
        corps = std::move(c);
    }

    // Runs the installation on the runtime and blocks until its result, so tests read as
    // sequential code.
    std::expected<std::filesystem::path, std::string> installer(const coeur::SourceMoteur& source) {
        auto futur =
            fakes::lancer_futur(runtime, installer_moteur(runtime, source, dossier.chemin() / "moteur-sip"));
        auto r = fakes::obtenir(futur);
        if (!r) return std::unexpected(r.error());
        return *r;
    }

    // The digest comes from the argument, not from what the server holds; a test gets a mismatch
    // by serving something else.
    coeur::SourceMoteur source(std::string_view contenu) const {
        return {"4.12.0", serveur.url("/moteur"), sha256(contenu)};
    }

    // Must stay declared before corps, which is initialised from it.
    const std::string programme = lire(TARVENN_MOTEUR_FACTICE);
    execution::Runtime runtime{2, 2};
    fakes::DossierTemporaire dossier;
    fakes::ServeurHttpFactice serveur;
    std::mutex mutex;
    int statut = 200;
    std::string corps = programme;
    std::atomic<int> telechargements{0};
};

TEST_F(InstallationTest, InstalleReutiliseEtNettoie) {
    const auto dossier_sip = dossier.chemin() / "moteur-sip";
    std::filesystem::create_directories(dossier_sip);
    const auto src = source(programme);
    const auto cible = dossier_sip / ("baresip-4.12.0-" + src.sha256.substr(0, 12));
    // The target name is already taken by a file with other content, so its presence alone must
    // not count as installed.
    std::ofstream(cible) << "autre contenu";
    std::ofstream(dossier_sip / "baresip-4.11.0-000000000000") << "ancien";
    // This file and the next lack the versioned name of an older copy and must survive the
    // clean-up that removes 4.11.0.
    std::ofstream(dossier_sip / ".baresip-1.partiel") << "partiel";
    std::ofstream(dossier_sip / "baresip") << "nom court";

    auto installe = installer(src);
    ASSERT_TRUE(installe) << installe.error();
    EXPECT_EQ(*installe, cible);
    EXPECT_EQ(lire(cible), programme);
    EXPECT_EQ(empreinte_fichier(cible), src.sha256);
    struct stat s {};
    ASSERT_EQ(::stat(cible.c_str(), &s), 0);
    EXPECT_EQ(s.st_mode & 0777, 0755u);
    EXPECT_EQ(noms(dossier_sip),
              (std::vector<std::string>{".baresip-1.partiel", "baresip", cible.filename().string()}));
    EXPECT_EQ(telechargements, 1);

    // The next start checks the digest and reuses the copy (its mode restored) without downloading.
    ::chmod(cible.c_str(), 0600);
    ASSERT_TRUE(installer(src));
    EXPECT_EQ(telechargements, 1);
    ASSERT_EQ(::stat(cible.c_str(), &s), 0);
    EXPECT_EQ(s.st_mode & 0777, 0755u);
}

TEST_F(InstallationTest, EchecsSansRienLaisser) {
    const auto dossier_sip = dossier.chemin() / "moteur-sip";
    auto src = source(programme);
    servir(200, "un autre programme");
    EXPECT_EQ(installer(src).error(), "empreinte du moteur téléchargé incorrecte (reçu " +
                                          sha256("un autre programme").substr(0, 12) + "…, attendu " +
                                          src.sha256.substr(0, 12) + "…) : fichier refusé");
    EXPECT_TRUE(noms(dossier_sip).empty());

    servir(404, "absent");
    EXPECT_EQ(installer(src).error(), "téléchargement du moteur : le serveur répond 404");

    for (const std::string adresse : {"http://example.com/moteur", "http://127.0.0.1:1@evil.example/moteur",
                                      "ftp://127.0.0.1/moteur", "pas une adresse"}) {
        src.url = adresse;
        EXPECT_EQ(installer(src).error(), "adresse du moteur refusée (https exigé) : " + adresse);
    }
    // Plain http to loopback passes the address check, so this failure comes from the connection
    // itself. Only the start of the text is compared, as the cause follows it.
    src.url = "http://127.0.0.1:1/moteur";
    EXPECT_TRUE(
        installer(src).error().starts_with("téléchargement du moteur impossible (connexion internet ?) : "));
    EXPECT_TRUE(noms(dossier_sip).empty());
    EXPECT_EQ(empreinte_fichier(dossier.ecrire("vide", "")), std::nullopt);
}

TEST_F(InstallationTest, LimiteDeTaille) {
    // Exactly the maximum size is accepted and one byte more is refused. The digest is recomputed
    // for each body, leaving size as the only possible cause.
    std::string juste(taille_max_moteur, 'x');
    servir(200, juste);
    EXPECT_TRUE(installer(source(juste)));
    juste.push_back('x');
    servir(200, juste);
    EXPECT_EQ(installer(source(juste)).error(), "moteur téléchargé trop volumineux : refusé");
}

TEST_F(InstallationTest, LeSuperviseurReessaieEtDemarreLaCopieInstallee) {
    servir(404, "absent");
    BancSupervision banc({}, source(programme));
    banc.comptes(moteur::CompteStandard{"pbx.example", "p-12", "s"},
                 moteur::CompteSip{"u", "p", "d.example", "", "", "", ""});
    banc.lancer();
    const auto detail = [&](const std::string& texte) {
        return banc.attendre_etat([&](const coeur::Instantane& s) { return s.inscription.detail == texte; });
    };
    ASSERT_TRUE(detail("téléchargement du moteur : le serveur répond 404 — nouvel essai dans 5 s"));
    // The clock may only move once the supervisor is asleep on it; advancing earlier could leave
    // the sleep starting after the jump and never ending.
    ASSERT_TRUE(banc.horloge->attendre_dormeurs(1));
    banc.horloge->avancer(5'000);
    ASSERT_TRUE(detail("téléchargement du moteur : le serveur répond 404 — nouvel essai dans 10 s"));
    ASSERT_TRUE(banc.horloge->attendre_dormeurs(1));
    // The good copy must be served before the clock moves, since the third attempt starts as soon
    // as the 10 s have passed.
    servir(200, programme);
    banc.horloge->avancer(10'000);
    ASSERT_TRUE(banc.attendre_requetes(2));
    EXPECT_EQ(banc.dernier_etat().inscription.detail, std::nullopt);
    // Two 404 replies, then the successful download.
    EXPECT_EQ(telechargements, 3);
}

TEST_F(InstallationTest, EmpreinteFausseEchecDefinitif) {
    servir(200, "faux");
    BancSupervision banc({}, source(programme));
    banc.comptes(moteur::CompteStandard{"pbx.example", "p-12", "s"});
    banc.lancer();
    ASSERT_TRUE(banc.attendre_etat([](const coeur::Instantane& s) {
        return s.standard.etat == coeur::EtatInscription::moteur_absent &&
               s.standard.detail->starts_with("empreinte du moteur téléchargé incorrecte");
    }));
    // The run ends although the manual clock was never advanced, so it is not waiting for another
    // round.
    ASSERT_TRUE(banc.futurs[0].wait_for(5s) == std::future_status::ready);
    EXPECT_EQ(telechargements, 1);
}

TEST(LocalisationMoteur, OrdreDesSources) {
    const coeur::SourceMoteur manifeste{"4.12.0", "https://maj.tarvenn.example/maj/moteur/x",
                                        std::string(64, 'a')};
    EXPECT_EQ(localiser_moteur("/opt/baresip", "/d", manifeste, "/usr/bin/tarvenn-moteur").chemin,
              "/opt/baresip");
    // An explicit path wins over the manifest and carries no source, so there is nothing to
    // install.
    EXPECT_FALSE(localiser_moteur("/opt/baresip", "/d", manifeste, "/p").source);
    const auto installe = localiser_moteur(std::nullopt, "/d", manifeste, "/p");
    // The file name joins the version and the first 12 characters of the digest, the same form the
    // installation test expects.
    EXPECT_EQ(installe.chemin, "/d/moteur-sip/baresip-4.12.0-aaaaaaaaaaaa");
    EXPECT_TRUE(installe.source);
    EXPECT_EQ(localiser_moteur(std::string(), "/d", std::nullopt, "/p").chemin, "/p");
    EXPECT_TRUE(lire_manifeste_moteur(R"({"version":"4.12.0","url":"https://x/y","sha256":")" +
                                      std::string(64, 'a') + "\"}"));
    EXPECT_FALSE(lire_manifeste_moteur(""));
    // Only the version differs from the accepted manifest. It becomes part of a file name, where
    // "../x" would lead out of the engine folder.
    EXPECT_FALSE(lire_manifeste_moteur(R"({"version":"../x","url":"https://x/y","sha256":")" +
                                       std::string(64, 'a') + "\"}"));
}

}  // namespace
}  // namespace tarvenn::supervision::test
