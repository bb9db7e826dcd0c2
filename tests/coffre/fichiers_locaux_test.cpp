// The check that keeps recording files inside their folder: a file not written yet is judged by where it
// would land, through links and "..".
#include "coffre/fichiers_locaux.h"

#include <gtest/gtest.h>

#include "fakes/dossier_temporaire.h"

namespace tarvenn::coffre {
namespace {

namespace fs = std::filesystem;

TEST(CheminDansDossier, FichierAVenirJugeParOuIlAboutirait) {
    fakes::DossierTemporaire tmp;
    const auto dossier = tmp.chemin() / "enregistrements";
    const auto dehors = tmp.chemin() / "dehors";
    fs::create_directories(dossier / "sous");
    fs::create_directories(dehors);
    // The target must exist so that lien-existant.wav resolves to a real file outside the folder,
    // unlike lien-mort.wav.
    tmp.ecrire("dehors/existant.wav", "x");
    fs::create_directory_symlink(dehors, dossier / "vers-dehors");
    fs::create_symlink(dehors / "existant.wav", dossier / "lien-existant.wav");
    // absent.wav is never created, so an existence check through this link finds nothing, yet
    // opening it for writing would create the file in dehors.
    fs::create_symlink(dehors / "absent.wav", dossier / "lien-mort.wav");
    fs::create_directory_symlink(dossier / "sous", dossier / "vers-sous");

    // In absent/../../nouveau-enc.wav the first ".." cancels absent and the second leaves
    // enregistrements, so the file would land beside it and is refused. The folder's own path is
    // refused too, as it names no file inside.
    const std::pair<fs::path, bool> cas[] = {
        {dossier / "nouveau-enc.wav", true},
        {dossier / "sous" / ".." / "nouveau-enc.wav", true},
        {dossier / "vers-sous" / "nouveau-enc.wav", true},
        {dossier / ".." / "dehors" / "nouveau-enc.wav", false},
        {dossier / "absent" / ".." / ".." / "nouveau-enc.wav", false},
        {dossier / "vers-dehors" / "nouveau-enc.wav", false},
        {dossier / "lien-existant.wav", false},
        {dossier / "lien-mort.wav", false},
        {dehors / "nouveau-enc.wav", false},
        {dossier, false},
    };
    for (const auto& [chemin, attendu] : cas)
        EXPECT_EQ(chemin_dans_dossier(dossier, chemin), attendu) << chemin;
    // Being beneath the folder by name is not enough: the folder has to exist.
    EXPECT_FALSE(chemin_dans_dossier(tmp.chemin() / "absent", tmp.chemin() / "absent" / "a.wav"));
    // An empty folder must not count as a prefix of every path.
    EXPECT_FALSE(chemin_dans_dossier({}, dossier / "a.wav"));
}

}  // namespace
}  // namespace tarvenn::coffre
