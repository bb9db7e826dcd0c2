// The updater against a loopback update server with an archive signed at test time by a key made at test
// time: a verified archive replaces the program folder; a bad, foreign or missing signature installs nothing;
// an installation that cannot update itself sends the user to the download page.
#include "maj/mise_a_jour.h"
#include "base64_test.h"
#include "bureau/ouvreur_enregistreur.h"
#include "fakes/dossier_temporaire.h"
#include "fakes/processus_essai.h"
#include "fakes/serveur_factice.h"
#include "maj/configuration_maj.h"
#include "maj/porte_greffons.h"
#include "maj/signature_minisign.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tarvenn {
namespace {

namespace fs = std::filesystem;

// Looks in two fixed places and not along PATH. The first executable file wins; an empty result
// lets the callers skip their test instead of failing it.
std::optional<std::string> minisign() {
    for (const char* c : {"/usr/bin/minisign", "/usr/local/bin/minisign"})
        if (::access(c, X_OK) == 0) return c;
    return std::nullopt;
}

// The span borrows the string's bytes. Given a literal, it points into a temporary that lives only
// to the end of the full expression, so pass the result straight to a call and do not store it.
std::span<const std::uint8_t> octets(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A key pair in `dossier`: the public key as the configuration holds it (Base64 of the file).
std::string creer_cle(const std::string& programme, const fs::path& dossier) {
    // -W makes a key without a password, so the run does not stop at a prompt, and -f replaces an
    // existing pair. The secret half stays beside the public one as cle.sec, where signer looks
    // for it.
    essai::executer({{programme, "-G", "-W", "-f", "-p", (dossier / "cle.pub").string(), "-s",
                      (dossier / "cle.sec").string()}});
    return encoder_base64_texte(essai::charger_fichier((dossier / "cle.pub").string()));
}

// The signature file of `fichier` (Base64 of it, as the manifest carries it).
std::string signer(const std::string& programme, const fs::path& cles, const fs::path& fichier,
                   bool ancien = false) {
    // The -t text is the trusted comment, which verifier_minisign hands back when a signature
    // holds. The result is written to the file's own path plus ".minisig", and the last test reads
    // it there again.
    std::vector<std::string> a = {programme, "-S",
                                  "-s",      (cles / "cle.sec").string(),
                                  "-m",      fichier.string(),
                                  "-x",      fichier.string() + ".minisig",
                                  "-t",      "Tarvenn Phone 0.3.0"};
    // -l asks for the legacy form, which signs the content itself and not its hash.
    if (ancien) a.push_back("-l");
    essai::executer({a});
    return encoder_base64_texte(essai::charger_fichier(fichier.string() + ".minisig"));
}

// Each test starts with "v1" installed and a signed "v2" on offer, then spoils one thing. The
// routes read `manifeste` and `corps_archive` at each request, so a change made in a test body is
// served from the next request on.
class MiseAJour : public testing::Test {
  protected:
    // The order matters: keys, then archive, then signature over that archive. The server is
    // started before its address goes into the configuration and the manifest.
    void SetUp() override {
        const auto m = minisign();
        // A skip here leaves out the test body, but TearDown still runs, with a server that was
        // not started.
        if (!m) GTEST_SKIP() << "minisign absent";
        programme_minisign = *m;
        cles = dossier.chemin() / "cles";
        autres_cles = dossier.chemin() / "autres";
        fs::create_directories(cles);
        fs::create_directories(autres_cles);
        cle = creer_cle(programme_minisign, cles);
        // The returned public key is dropped on purpose: the configuration does not learn it, so
        // whatever this pair signs counts as foreign.
        creer_cle(programme_minisign, autres_cles);

        // The installed program, and the archive of the next one.
        installe = dossier.chemin() / "tarvenn-phone";
        fs::create_directories(installe);
        // The installed folder and the archive hold the same two file names; only the text "v1" or
        // "v2" tells which program is in place.
        dossier.ecrire("tarvenn-phone/" + std::string(marque_programme), "");
        dossier.ecrire("tarvenn-phone/tarvenn-phone", "v1");
        fs::create_directories(dossier.chemin() / "contenu");
        dossier.ecrire("contenu/" + std::string(marque_programme), "");
        dossier.ecrire("contenu/tarvenn-phone", "v2");
        archive = dossier.chemin() / "archive.tar.gz";
        // -C with "." packs the content of the folder without the folder itself, so the program
        // file sits at the root of the archive.
        ASSERT_EQ(essai::executer({{"/usr/bin/tar", "-czf", archive.string(), "-C",
                                    (dossier.chemin() / "contenu").string(), "."}}),
                  0);
        signature = signer(programme_minisign, cles, archive);
        // A copy in memory is what gets served, so a test can alter the bytes sent while the
        // signature still belongs to the file on disk.
        corps_archive = essai::charger_fichier(archive.string());

        serveur.routes().Get("/maj/latest.json", [this](const httplib::Request&, httplib::Response& r) {
            r.set_content(manifeste.dump(), "application/json");
        });
        serveur.routes().Get("/maj/archive.tar.gz", [this](const httplib::Request&, httplib::Response& r) {
            r.set_content(corps_archive, "application/gzip");
        });
        serveur.demarrer();
        configuration = std::make_shared<ConfigurationMaj>(configuration_maj_compilee());
        configuration->dossier = serveur.url("/maj/");
        configuration->fichier_ca = serveur.fichier_ca();
        configuration->cle_publique = cle;
        configuration->dossier_programme = installe;
        etats->placer(configuration);
        // Placed under the Ouvreur type and not its own, so that a lookup by the interface finds
        // this recorder.
        etats->placer<Ouvreur>(ouvreur);
        // The darwin entry is bait: its 9.0.0 is higher than the linux 0.3.0, yet must not be
        // offered here.
        manifeste = {
            {"notes", "Corrections"},
            {"linux",
             {{"version", "0.3.0"}, {"url", serveur.url("/maj/archive.tar.gz")}, {"signature", signature}}},
            {"darwin-aarch64", {{"version", "9.0.0"}}}};
    }
    // The routes use this fixture's members, so serving ends before the states and the runtime are
    // let go.
    void TearDown() override {
        serveur.arreter();
        etats.reset();
        runtime.arreter();
    }

    // Sends one updater command as the page of `fenetre` would and turns the asynchronous reply
    // into text to compare. The promise is shared with the callback, so a reply that comes after
    // the wait has ended still has a valid place to go.
    std::string operation(const std::string& nom, const std::string& fenetre = "main") {
        auto promesse = std::make_shared<std::promise<cadre::ReponseCommande>>();
        auto futur = promesse->get_future();
        porte.traiter({fenetre, "plugin:updater|" + nom, commun::Json::object()},
                      [promesse](cadre::ReponseCommande r) { promesse->set_value(std::move(r)); });
        if (futur.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return "pas de réponse";
        return texte(futur.get());
    }
    std::string programme_installe() { return essai::charger_fichier((installe / "tarvenn-phone").string()); }

    fakes::DossierTemporaire dossier;
    std::string programme_minisign;
    fs::path cles, autres_cles, installe, archive;
    std::string cle, signature, corps_archive;
    commun::Json manifeste;
    execution::Runtime runtime;
    std::shared_ptr<cadre::EtatsApplication> etats = std::make_shared<cadre::EtatsApplication>();
    // Built from `etats` and `runtime`, so it must stay declared after them.
    PorteGreffons porte{etats, runtime, nullptr};
    fakes::ServeurHttpsFactice serveur;
    std::shared_ptr<ConfigurationMaj> configuration;
    std::shared_ptr<OuvreurEnregistreur> ouvreur = std::make_shared<OuvreurEnregistreur>();
};

// A failed request is told in French only: the transport's own English text (curl's "SSL certificate
// problem: …", "Failed to connect …") never reaches the page.
TEST_F(MiseAJour, EchecDeRequeteEnFrancaisSeulement) {
    configuration->fichier_ca.reset();  // the test server's authority is no longer trusted
    EXPECT_EQ(operation("check"),
              "erreur: certificat du serveur refusé pour " + configuration->adresse_manifeste());
    configuration->fichier_ca = serveur.fichier_ca();
    // With the authority restored, the stopped server is the only cause left, which separates the
    // connection text from the certificate text.
    serveur.arreter();
    EXPECT_EQ(operation("check"), "erreur: connexion impossible pour " + configuration->adresse_manifeste());
}

TEST_F(MiseAJour, UneArchiveVerifieeRemplaceLeProgramme) {
    EXPECT_EQ(operation("check"), R"({"version":"0.3.0","currentVersion":"0.2.12","body":"Corrections"})");
    EXPECT_EQ(operation("download_and_install"), "null");
    EXPECT_EQ(programme_installe(), "v2");
    // No set-aside copy of the old program may remain beside the new one.
    EXPECT_FALSE(fs::exists(installe.string() + ".maj-ancien"));
    EXPECT_TRUE(ouvreur->ouvertes.empty());
    // Installed: nothing is pending any more.
    EXPECT_EQ(operation("install"), "erreur: Aucune mise à jour vérifiée à installer.");
}

TEST_F(MiseAJour, UneSignatureMauvaiseEtrangereOuAbsenteNInstalleRien) {
    const std::string de_l_autre_cle = signer(programme_minisign, autres_cles, archive);
    corps_archive += "x";  // the served archive no longer matches its signature
    // The check still succeeds because it reads only the manifest; the damage shows once the
    // archive is downloaded.
    EXPECT_EQ(operation("check").find("0.3.0") != std::string::npos, true);
    EXPECT_EQ(operation("download_and_install"), "erreur: signature de la mise à jour invalide");
    // A failed verification must leave nothing behind that a later install could pick up.
    EXPECT_EQ(operation("install"), "erreur: Aucune mise à jour vérifiée à installer.");

    // The archive is whole again, so the refusal that follows comes from the key alone.
    corps_archive.pop_back();
    manifeste["linux"]["signature"] = de_l_autre_cle;
    // A changed manifest is seen only when it is fetched again, hence a new check after each
    // change.
    operation("check");
    EXPECT_EQ(operation("download"), "erreur: mise à jour signée par une autre clé");
    manifeste["linux"]["signature"] = "pas une signature";
    operation("check");
    EXPECT_EQ(operation("download"), "erreur: signature de la mise à jour illisible");
    EXPECT_EQ(programme_installe(), "v1");
    EXPECT_TRUE(ouvreur->ouvertes.empty());

    // A missing signature is handled unlike a bad one: the user is sent to the download page,
    // which the three refusals above did not open.
    manifeste["linux"].erase("signature");
    operation("check");
    EXPECT_EQ(operation("download_and_install"), std::string("erreur: ") + texte_vers_page_telechargement);
    EXPECT_EQ(ouvreur->ouvertes, (std::vector<std::string>{"https://tarvenn.example/application"}));
    EXPECT_EQ(programme_installe(), "v1");
}

TEST_F(MiseAJour, SansArchiveInstallableOnVaALaPageDeTelechargement) {
    configuration->dossier_programme.reset();
    operation("check");
    EXPECT_EQ(operation("download_and_install"), std::string("erreur: ") + texte_vers_page_telechargement);
    // An archive outside the update folder is not fetched either.
    configuration->dossier_programme = installe;
    // The path is the same as the served one and only the host differs, so comparing paths alone
    // would not be enough.
    manifeste["linux"]["url"] = "https://ailleurs.example/maj/archive.tar.gz";
    operation("check");
    EXPECT_EQ(operation("download"), std::string("erreur: ") + texte_vers_page_telechargement);
    // One opening for each of the two refusals.
    EXPECT_EQ(ouvreur->ouvertes.size(), 2u);
    EXPECT_EQ(programme_installe(), "v1");
}

TEST_F(MiseAJour, RienDePlusRecentPourCettePlateforme) {
    // An equal version is not an update. The check then answers null and leaves download with
    // nothing to work on.
    manifeste["linux"]["version"] = "0.2.12";
    EXPECT_EQ(operation("check"), "null");
    EXPECT_EQ(operation("download"), "erreur: Aucune mise à jour à télécharger : vérifiez d'abord.");
    manifeste.erase("linux");
    EXPECT_EQ(operation("check"), "null");
    // Valid JSON of the wrong shape reads as no update, not as an error.
    manifeste = commun::Json::array();
    EXPECT_EQ(operation("check"), "null");
    // The same operation that the main window may ask for is refused to another window.
    EXPECT_EQ(operation("check", "visio"), "erreur: opération refusée : plugin:updater|check");
}

TEST(VersionsEtSignatures, OrdreDesVersions) {
    // Parts compare as numbers: 0.2.9 is below 0.2.12 because 9 < 12, though as text it would be
    // above. A pre-release ranks below its release, build data after "+" does not count, and a
    // missing part or a leading "v" gives no order at all.
    const std::vector<std::tuple<std::string, std::string, std::optional<int>>> cas = {
        {"0.3.0", "0.2.12", 1},          {"0.2.12", "0.2.12", 0},           {"0.2.9", "0.2.12", -1},
        {"1.0.0-beta", "1.0.0", -1},     {"1.0.0+7", "1.0.0", 0},           {"10.0.0", "9.9.9", 1},
        {"0.3", "0.2.12", std::nullopt}, {"v1.0.0", "1.0.0", std::nullopt},
    };
    for (const auto& [a, b, attendu] : cas)
        EXPECT_EQ(comparer_versions(a, b), attendu) << a << " " << b;
}

TEST(VersionsEtSignatures, SignatureAncienneEtPrehacheeEtCommentaireDeConfiance) {
    const auto m = minisign();
    if (!m) GTEST_SKIP() << "minisign absent";
    fakes::DossierTemporaire dossier;
    const std::string cle = creer_cle(*m, dossier.chemin());
    const auto fichier = dossier.ecrire("paquet.bin", "contenu du paquet");
    for (bool ancien : {false, true}) {
        const std::string sig = signer(*m, dossier.chemin(), fichier, ancien);
        EXPECT_EQ(verifier_minisign(cle, sig, octets("contenu du paquet")), "Tarvenn Phone 0.3.0") << ancien;
        EXPECT_EQ(verifier_minisign(cle, sig, octets("contenu du paquet!")),
                  std::unexpected(ErreurSignature::invalide));
        // The trusted comment is covered by the global signature.
        std::string texte = essai::charger_fichier(fichier + ".minisig");
        // Only the comment changes, by the same number of characters; the content and its own
        // signature stay valid. The file's text is passed as it is, without Base64, and must be
        // judged invalid.
        texte.replace(texte.find("0.3.0"), 5, "9.9.9");
        EXPECT_EQ(verifier_minisign(cle, texte, octets("contenu du paquet")),
                  std::unexpected(ErreurSignature::invalide));
    }
    // The signature "x" is unreadable as well, so this also fixes that the key's error is the one
    // reported.
    EXPECT_EQ(verifier_minisign("pas une clé", "x", octets("")),
              std::unexpected(ErreurSignature::cle_illisible));
}

}  // namespace
}  // namespace tarvenn
