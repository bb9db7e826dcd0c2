// The autostart entry: written with the program quoted and --minimise, read back as on, hidden or absent as
// off, removed; and the packaging files checked by the desktop's own validators.
#include "bureau/autolancement.h"
#include "fakes/dossier_temporaire.h"
#include "fakes/processus_essai.h"

#include <gtest/gtest.h>

namespace tarvenn {
namespace {

namespace fs = std::filesystem;

TEST(DemarrageSession, EcrireLireRetirer) {
    fakes::DossierTemporaire dossier;
    const fs::path autostart = dossier.chemin() / "config" / "autostart";
    EXPECT_EQ(autolancement_actif(autostart), false);
    ASSERT_TRUE(regler_autolancement(autostart, true, "/opt/Tarvenn Phone/tarvenn-phone$1"));
    EXPECT_EQ(autolancement_actif(autostart), true);
    const std::string contenu = essai::charger_fichier((autostart / nom_entree_autolancement).string());
    EXPECT_NE(contenu.find("Exec=\"/opt/Tarvenn Phone/tarvenn-phone\\$1\" --minimise\n"), std::string::npos)
        << contenu;
    const std::string valider = "/usr/bin/desktop-file-validate";
    if (::access(valider.c_str(), X_OK) == 0) {
        EXPECT_EQ(essai::executer({{valider, (autostart / nom_entree_autolancement).string()}}), 0);
    }

    dossier.ecrire("config/autostart/re.tarvenn.phone.desktop", "[Desktop Entry]\nHidden=true\n");
    EXPECT_EQ(autolancement_actif(autostart), false);
    ASSERT_TRUE(regler_autolancement(autostart, false, "/usr/bin/tarvenn-phone"));
    EXPECT_FALSE(fs::exists(autostart / nom_entree_autolancement));
    EXPECT_FALSE(regler_autolancement(autostart, true, "/usr/bin/tarvenn\nphone"));
    EXPECT_FALSE(regler_autolancement(autostart, true, "tarvenn-phone"));
}

TEST(Paquet, LesFichiersDuBureauSontValides) {
    const std::string paquet = TARVENN_PAQUET;
    for (const char* outil : {"/usr/bin/desktop-file-validate", "/usr/bin/appstreamcli"})
        if (::access(outil, X_OK) != 0) GTEST_SKIP() << outil << " absent";
    EXPECT_EQ(essai::executer({{"/usr/bin/desktop-file-validate", paquet + "/re.tarvenn.phone.desktop"}}), 0);
    EXPECT_EQ(essai::executer({{"/usr/bin/appstreamcli", "validate", "--no-net",
                                paquet + "/re.tarvenn.phone.metainfo.xml"}}),
              0);
    const std::string entree = essai::charger_fichier(paquet + "/re.tarvenn.phone.desktop");
    for (const char* schema : {"tarvenn", "tel", "callto", "sip", "sips"})
        EXPECT_NE(entree.find(std::string("x-scheme-handler/") + schema + ";"), std::string::npos) << schema;
}

TEST(Paquet, LInstallationPlaceChaqueFichier) {
    fakes::DossierTemporaire dossier;
    ASSERT_EQ(essai::executer({{TARVENN_CMAKE, "--install", TARVENN_CONSTRUCTION, "--prefix",
                                dossier.chemin().string()}}),
              0);
    for (const char* fichier :
         {"bin/tarvenn-phone", "share/applications/re.tarvenn.phone.desktop",
          "share/icons/hicolor/scalable/apps/re.tarvenn.phone.svg",
          "share/metainfo/re.tarvenn.phone.metainfo.xml", "share/polkit-1/actions/re.tarvenn.phone.policy"})
        EXPECT_TRUE(fs::exists(dossier.chemin() / fichier)) << fichier;
}

}  // namespace
}  // namespace tarvenn
