// The desktop entry of the package makes the program the handler of its link schemes: installed in a
// temporary data folder and indexed by the desktop's own tools, it is the default for each scheme.
#include "fakes/dossier_temporaire.h"
#include "fakes/processus_essai.h"

#include <gtest/gtest.h>

namespace tarvenn::bureau {
namespace {

TEST(GestionnaireLiens, ChaqueSchemaOuvreLeProgramme) {
    const auto indexeur = essai::programme("update-desktop-database");
    const auto requete = essai::programme("xdg-mime");
    if (!indexeur || !requete) GTEST_SKIP() << "desktop-file-utils ou xdg-utils absent";
    fakes::DossierTemporaire donnees;
    const auto applications = donnees.chemin() / "applications";
    std::filesystem::create_directories(applications);
    std::filesystem::copy_file(std::filesystem::path(TARVENN_PAQUET) / "re.tarvenn.phone.desktop",
                               applications / "re.tarvenn.phone.desktop");
    ASSERT_TRUE(essai::sortie_de({*indexeur, applications.string()}));
    const std::vector<std::string> env = {"XDG_DATA_HOME=" + donnees.chemin().string(),
                                          "XDG_CONFIG_HOME=" + donnees.chemin().string(),
                                          "XDG_DATA_DIRS=/nulle/part", "XDG_CURRENT_DESKTOP=", "DE="};
    for (const char* schema : {"tarvenn", "tel", "callto", "sip", "sips"}) {
        const auto defaut =
            essai::sortie_de({*requete, "query", "default", std::string("x-scheme-handler/") + schema}, env);
        ASSERT_TRUE(defaut) << schema;
        EXPECT_EQ(*defaut, "re.tarvenn.phone.desktop\n") << schema;
    }
}

}  // namespace
}  // namespace tarvenn::bureau
