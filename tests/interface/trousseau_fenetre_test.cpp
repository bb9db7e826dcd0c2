// The program's start in the real window on a keyring whose default collection is locked and whose unlock
// prompt nobody answers: the windows come first, the unlock waits on a thread of its own, and the page says
// that the keyring waits for its unlock instead of giving up on a station that does not answer.
#include "cadre/fenetre.h"
#include "coffre/magasin_secret_service.h"
#include "coffre/trousseau_verrouille.h"
#include "fakes/dossier_temporaire.h"
#include "fenetre_programme.h"
#include "interface/configuration.h"
#include "interface/table_ressources.h"
#include "lancement.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace tarvenn::interface {
namespace {

// What the page shows: its status line and whether it gave up.
constexpr const char* script_lecture = R"JS(
JSON.stringify({
  statut: document.querySelector('[role="status"]')?.textContent ?? null,
  echec: (document.body?.textContent ?? '').includes('Le poste ne répond pas'),
})
)JS";

struct Lecture {
    cadre::Application* app = nullptr;
    std::string statut;  // the status line at the last reading
    bool echec = false;  // the page said "Le poste ne répond pas" at some reading
    bool vu = false;     // the keyring's notice showed
    bool en_vol = false;
};

constexpr const char* texte_attente = "Déverrouillage du trousseau en attente…";

TEST(TrousseauFenetre, LaPageDitQueLeTrousseauAttend) {
    tarvenn::essai::TrousseauVerrouille trousseau;
    ASSERT_TRUE(trousseau.pret()) << "dbus-daemon, gdbus ou python3-dbus absent";
    fakes::DossierTemporaire dossier;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", trousseau.adresse().c_str(), 1);
    ::setenv("XDG_DATA_HOME", dossier.chemin().c_str(), 1);

    auto contexte = creer_contexte_application(table_ressources());
    ASSERT_TRUE(contexte);
    contexte->identifiant = "re.tarvenn.phone.essai.trousseau";
    auto application = constructeur_application(std::make_shared<cadre::EtatsApplication>(), nullptr)
                           .construire(std::move(*contexte));
    ASSERT_TRUE(application) << application.error();

    Lecture l;
    l.app = application->get();
    // A reading every 200 ms; once the keyring's notice shows, the run goes on past the page's 4.5 s delay.
    const guint tic = g_timeout_add(
        200,
        [](gpointer d) -> gboolean {
            auto* l = static_cast<Lecture*>(d);
            auto* m = l->app->fenetre("main");
            if (!m || !m->vue() || l->en_vol) return G_SOURCE_CONTINUE;
            l->en_vol = true;
            essai::lire_page(m->vue(), script_lecture, [l](const commun::Json& j) {
                l->en_vol = false;
                if (!j.is_object()) return;
                l->statut = j["statut"].is_string() ? j["statut"].get<std::string>() : std::string();
                l->echec = l->echec || j.value("echec", false);
                if (!l->vu && l->statut == texte_attente) {
                    l->vu = true;
                    // Past the page's delay with the notice shown, the run ends as SIGTERM would end it.
                    g_timeout_add_seconds(
                        6,
                        [](gpointer a) -> gboolean {
                            coffre::interrompre_attentes_trousseau();
                            static_cast<cadre::Application*>(a)->quitter(0);
                            return G_SOURCE_REMOVE;
                        },
                        l->app);
                }
            });
            return G_SOURCE_CONTINUE;
        },
        &l);
    const guint limite = g_timeout_add_seconds(
        60,
        [](gpointer a) -> gboolean {
            ADD_FAILURE() << "the keyring's notice did not show in time";
            coffre::interrompre_attentes_trousseau();
            static_cast<cadre::Application*>(a)->quitter(1);
            return G_SOURCE_REMOVE;
        },
        l.app);
    (*application)->executer({"essai"}, [](cadre::Application&, const cadre::EvenementExecution&) {});
    g_source_remove(tic);
    if (l.vu) g_source_remove(limite);
    EXPECT_TRUE(l.vu) << "last status: " << l.statut;
    EXPECT_EQ(l.statut, texte_attente);
    EXPECT_FALSE(l.echec);
}

}  // namespace
}  // namespace tarvenn::interface
