// The engine's ringing files: written once for the folder in use, then again only when the effective style or
// volume changes, when an engine start clears what was written, or after a failed write.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "audio/fichiers_tonalites.h"
#include "coeur/acces_coeur.h"
#include "coeur/constructeur_coeur.h"
#include "fakes/dossier_temporaire.h"
#include "supervision/acces_supervision.h"
#include "supervision/etat_supervision.h"
#include "supervision/module_supervision.h"
#include "supervision/services_supervision.h"

namespace tarvenn::supervision {
namespace {

namespace fs = std::filesystem;

TEST(SonneriesMoteur, RecritesQuandLeReglageChangeSeulement) {
    fakes::DossierTemporaire d;
    auto c = coeur::ConstructeurCoeur().donnees(d.chemin()).creer();
    ServicesSupervision services;
    const auto dossier = d.chemin() / "moteur" / "tonalites";
    const auto sonnerie = dossier / audio::fichier_sonnerie;

    services.rafraichir_sonneries(*c);
    EXPECT_FALSE(fs::exists(dossier)) << "no engine folder in use: nothing written";

    supervision::etat_supervision(*c).verrouiller()->dossier_tonalites_en_usage = dossier;
    services.rafraichir_sonneries(*c);
    EXPECT_TRUE(fs::exists(sonnerie));
    EXPECT_TRUE(fs::exists(dossier / audio::fichier_signal_attente));

    struct Etape {
        const char* quoi;
        std::function<void()> changer;
        bool recrite;
    };
    const Etape etapes[] = {
        {"mêmes réglages", [] {}, false},
        {"volume changé",
         [&] { tarvenn::coeur::etat_coeur(*c).verrouiller()->reglages.volume_sonnerie = 40; }, true},
        {"mêmes réglages encore", [] {}, false},
        {"style changé",
         [&] { tarvenn::coeur::etat_coeur(*c).verrouiller()->reglages.sonnerie_motif = "classique"; }, true},
        {"démarrage du moteur",
         [&] { supervision::etat_supervision(*c).verrouiller()->signature_sonneries.reset(); }, true},
    };
    for (const auto& etape : etapes) {
        fs::remove(sonnerie);
        etape.changer();
        services.rafraichir_sonneries(*c);
        EXPECT_EQ(fs::exists(sonnerie), etape.recrite) << etape.quoi;
    }

    // A write that fails is tried again at the next call.
    fs::remove_all(dossier);
    std::ofstream(dossier) << "un fichier à la place du dossier";
    tarvenn::coeur::etat_coeur(*c).verrouiller()->reglages.volume_sonnerie = 90;
    services.rafraichir_sonneries(*c);
    fs::remove(dossier);
    services.rafraichir_sonneries(*c);
    EXPECT_TRUE(fs::exists(sonnerie));
}

}  // namespace
}  // namespace tarvenn::supervision
