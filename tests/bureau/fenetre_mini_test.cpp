// The mini window and the main window on a real application under a display: created undecorated, not
// resizable, 320 × 72, on the mini view of the page, the main window hidden; closed, the main window back.
#include "bureau/sorties_application.h"
#include "cadre/application.h"
#include "cadre/fenetre.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace tarvenn::bureau {
namespace {

class PageVide final : public cadre::SourceRessources {
  public:
    std::optional<cadre::Ressource> trouver(std::string_view) const override {
        constexpr std::string_view page = "<!doctype html><html><body></body></html>";
        return cadre::Ressource{{page.begin(), page.end()}, "text/html", {}};
    }
};

struct Constat {
    bool cree = false;
    bool principale_cachee = false;
    bool redimensionnable = true;
    bool decoree = true;
    int largeur = 0;
    int hauteur = 0;
    std::string titre;
    std::string adresse;
    bool mini_fermee = false;
    bool principale_revenue = false;
};

TEST(FenetreMini, SurUneVraieApplication) {
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "pas d'affichage";
    cadre::ContexteApplication contexte;
    contexte.nom = "Essai";
    contexte.identifiant = "re.tarvenn.phone.essai.mini";
    contexte.version = "0.0.0";
    contexte.fenetres.push_back({"main", "Tarvenn Phone", "index.html", 640, 480, 0, 0, true, true});
    contexte.ressources = std::make_shared<PageVide>();
    cadre::ConstructeurApplication constructeur;
    constructeur.preparation([](cadre::Application& a) -> std::expected<void, std::string> {
        for (const auto& d : a.contexte().fenetres)
            if (auto f = a.creer_fenetre(d); !f) return std::unexpected(f.error());
        return {};
    });
    auto application = constructeur.construire(std::move(contexte));
    ASSERT_TRUE(application) << application.error();
    SortiesApplication sorties;
    sorties.attacher(application->get());
    Constat constat;
    const int code =
        (*application)->executer({"essai"}, [&](cadre::Application& a, const cadre::EvenementExecution& e) {
            if (e.genre != cadre::EvenementExecution::Genre::pret) return;
            constat.cree = sorties.creer_mini(true).has_value() && sorties.mini_existe();
            sorties.cacher_principale();
            if (auto* mini = a.fenetre("mini")) {
                GtkWindow* w = GTK_WINDOW(mini->widget());
                constat.redimensionnable = gtk_window_get_resizable(w);
                constat.decoree = gtk_window_get_decorated(w);
                gtk_widget_get_size_request(GTK_WIDGET(w), &constat.largeur, &constat.hauteur);
                constat.titre = gtk_window_get_title(w);
                if (const char* uri = webkit_web_view_get_uri(mini->vue())) constat.adresse = uri;
            }
            constat.principale_cachee = !a.fenetre("main")->visible();
            sorties.fermer_mini();
            sorties.montrer_principale();
            constat.mini_fermee = !sorties.mini_existe();
            constat.principale_revenue = a.fenetre("main")->visible();
            a.quitter(0);
        });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(constat.cree);
    EXPECT_TRUE(constat.principale_cachee);
    EXPECT_FALSE(constat.redimensionnable);
    EXPECT_FALSE(constat.decoree);
    EXPECT_EQ(constat.largeur, 320);
    EXPECT_EQ(constat.hauteur, 72);
    EXPECT_EQ(constat.titre, "Tarvenn Phone — appel en cours");
    EXPECT_TRUE(constat.adresse.ends_with("/index.html?vue=mini")) << constat.adresse;
    EXPECT_TRUE(constat.mini_fermee);
    EXPECT_TRUE(constat.principale_revenue);
}

}  // namespace
}  // namespace tarvenn::bureau
