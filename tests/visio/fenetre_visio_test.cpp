// The room window under a display, on an https room page of a local fake: the window's title and sizes, the
// microphone and camera granted on the room's origin, another https site sent to the browser, the room's end
// page closing the window with `visio_fermee` (from the page hook, then from the destruction) and the
// hang-up of the current video call; a link off the video hosts refused; a second opening replacing the
// first.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <mutex>

#include "cadre/application.h"
#include "essai_visio.h"
#include "fakes/serveur_factice.h"
#include "visio/acces_visio.h"
#include "visio/donnees_visio.h"
#include "visio/fenetre_visio.h"
#include "visio/module_visio.h"
#include "visio/salle_visio.h"

namespace tarvenn::visio {
namespace {

using standard::ReponseScriptee;

const std::string id_salle = "abcdefghijklmnopqrstuvwxyz012345";

// The script runs in the room window: it asks for the microphone and camera, reports the outcome
// and its own fragment to /rapport, then tries to leave for another site. That navigation must not
// replace the page, because the 500 ms timer that leads to /v/fin/ dies with it and the test would
// then run into its time limit. The retries wait at most 40 × 100 ms, about 4 s in all.
constexpr const char* page_salle =
    R"HTML(<!doctype html><html><head><meta charset="utf-8"></head><body><script>
async function derouler() {
  // Without a window manager the page may not be focused yet when it first asks: WebKit then refuses
  // before any permission request. Ask again a few times; a refusal by the permission hook stays a refusal.
  let r;
  for (let essai = 0; essai < 40; ++essai) {
    try {
      const s = await navigator.mediaDevices.getUserMedia({audio: true, video: true});
      s.getTracks().forEach((t) => t.stop());
      r = 'ok';
    } catch (e) {
      r = e.name;
    }
    if (r !== 'NotAllowedError') break;
    await new Promise((fin) => setTimeout(fin, 100));
  }
  await fetch('/rapport?gum=' + encodeURIComponent(r) + '&hash=' + encodeURIComponent(location.hash));
  location.href = 'https://ailleurs.example/page';
  setTimeout(() => { location.href = '/v/fin/'; }, 500);
}
derouler();
</script></body></html>)HTML";

// An application is built with a source of embedded resources. The page under test comes over
// https, so each lookup here can answer that nothing was found.
class SourceVide final : public cadre::SourceRessources {
  public:
    std::optional<cadre::Ressource> trouver(std::string_view) const override { return std::nullopt; }
};

class FenetreVisio : public EssaiVisio {
  protected:
    FenetreVisio() {
        // The pattern covers both the room address and /v/fin/, so the end address is a real page
        // on the room's origin and not a 404.
        salle.routes().Get("/v/.*", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(page_salle, "text/html");
        });
        // httplib runs handlers on its own threads, hence the lock shared with the test's final
        // checks. The parameters arrive percent-decoded, so a fragment sent as %23auto is stored
        // as "#auto".
        salle.routes().Get("/rapport", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard v(verrou_rapport);
            rapport = req.get_param_value("gum");
            fragment = req.get_param_value("hash");
            res.set_content("ok", "text/plain");
        });
        salle.demarrer();
        ConfigurationVisio conf;
        conf.hotes_visio = {"127.0.0.1"};
        conf.certificat_essai_fenetre = salle.fichier_certificat();
        conf.peripheriques_essai = true;
        contexte = std::make_shared<ContexteVisio>(client, conf, [this](const std::string& n, const Json& d) {
            std::lock_guard v(verrou_evenements);
            evenements.emplace_back(n, d);
        });
    }

    // The port is known once the server has started. The link has no fragment, and callers append
    // one when they need it.
    std::string lien_salle() const {
        return "https://127.0.0.1:" + std::to_string(salle.port()) + "/v/" + id_salle;
    }

    fakes::ServeurHttpsFactice salle;
    std::mutex verrou_rapport;
    std::string rapport;
    std::string fragment;
};

// Carries results out of the ready callback, and the end condition into the polling timer. It
// lives on the test's stack, which outlasts the main loop run by `executer`.
struct Observation {
    std::function<bool()> termine;
    cadre::Application* application = nullptr;
    std::string titre;
    int largeur = 0, hauteur = 0;
    bool ouverte_apres_ouverture = false;
    bool ouverte_apres_seconde = false;
    int fermees_avant_seconde = 0;
};

TEST_F(FenetreVisio, SalleSurUnePageLocale) {
    relier();
    api.toujours("POST /postes/visio/appels/abc123/raccrocher",
                 ReponseScriptee(200, R"({"appel":"abc123","etat":"termine"})"));
    (*visio::visios(*coeur).verrouiller())->courante = "abc123";

    cadre::ContexteApplication ca;
    ca.nom = "Essai";
    ca.identifiant = "re.tarvenn.phone.essai.visio";
    ca.version = "0.0.0";
    ca.ressources = std::make_shared<SourceVide>();
    cadre::ConstructeurApplication constructeur;
    auto application = constructeur.construire(ca);
    ASSERT_TRUE(application) << application.error();
    cadre::Application& app = **application;
    // The web views' data (and any remembered device decision) stays inside this test's own folder.
    app.definir_dossier_donnees(dossier.chemin() / "appli");
    // Bounds the whole run. Quitting with 1 also makes the later check on the exit code fail, so a
    // timeout cannot pass for a normal end.
    g_timeout_add_seconds(
        90,
        [](gpointer a) -> gboolean {
            ADD_FAILURE() << "the room did not end in time";
            static_cast<cadre::Application*>(a)->quitter(1);
            return G_SOURCE_REMOVE;
        },
        &app);

    Observation obs;
    obs.application = &app;
    // Three closings are expected: one for the replaced window and two for the second. The hang-up
    // request is awaited as well, since quitting on the events alone could end the loop before it
    // reaches the fake API.
    obs.termine = [this] {
        return evenements_nommes("visio_fermee").size() >= 3 &&
               !api.recues("/postes/visio/appels/abc123/raccrocher").empty();
    };
    const int code = app.executer({"essai"}, [&](cadre::Application& a, const cadre::EvenementExecution& e) {
        // Windows can be created only once the application reports that it is ready; other events
        // are ignored.
        if (e.genre != cadre::EvenementExecution::Genre::pret) return;
        // The host is not among the context's video hosts, so an error text comes back and no room
        // state is left open.
        EXPECT_EQ(
            ouvrir_fenetre_visio(&a, contexte, "https://ailleurs.example/v/" + id_salle, "abc123", false),
            "Lien de visio refusé.");
        EXPECT_FALSE(salle_visio_ouverte(*coeur));
        EXPECT_EQ(ouvrir_fenetre_visio(&a, contexte, lien_salle() + "#auto", "premier", true), std::nullopt);
        EXPECT_EQ(ouvrir_fenetre_visio(&a, contexte, lien_salle(), "abc123", false), std::nullopt);
        obs.ouverte_apres_seconde = salle_visio_ouverte(*coeur);
        // Read right after the second opening returns, before the loop can run the page: the one
        // closing counted is that of "premier".
        obs.fermees_avant_seconde = static_cast<int>(evenements_nommes("visio_fermee").size());
        for (GList *l = gtk_window_list_toplevels(), *i = l; i; i = i->next) {
            GtkWindow* w = GTK_WINDOW(i->data);
            if (const char* t = gtk_window_get_title(w); t && std::string(t) == "Visio — Tarvenn Phone") {
                obs.titre = t;
                gtk_window_get_default_size(w, &obs.largeur, &obs.hauteur);
            }
            if (!i->next) g_list_free(l);
        }
        // GLib takes a plain C function, so the lambda captures nothing and receives `obs` through
        // the data pointer. Polling from the main loop leaves GTK and the page running between
        // checks.
        g_timeout_add(
            50,
            [](gpointer d) -> gboolean {
                auto* o = static_cast<Observation*>(d);
                if (!o->termine()) return G_SOURCE_CONTINUE;
                o->application->quitter(0);
                return G_SOURCE_REMOVE;
            },
            &obs);
    });
    EXPECT_EQ(code, 0);

    EXPECT_EQ(obs.titre, "Visio — Tarvenn Phone");
    EXPECT_EQ(obs.largeur, 1100);
    EXPECT_EQ(obs.hauteur, 720);
    EXPECT_TRUE(obs.ouverte_apres_seconde) << "the first window's destruction leaves the second one open";
    EXPECT_EQ(obs.fermees_avant_seconde, 1);
    {
        std::lock_guard v(verrou_rapport);
        EXPECT_EQ(rapport, "ok") << "microphone and camera granted without a prompt on the room's origin";
        // The second window's link had no fragment. The "#auto" comes from opening it with
        // `false`.
        EXPECT_EQ(fragment, "#auto");
    }
    // The order matters: the replaced window closes first, then the second one reports the same
    // call twice.
    auto fermees = evenements_nommes("visio_fermee");
    ASSERT_EQ(fermees.size(), 3u);
    EXPECT_EQ(fermees[0].second, Json("premier"));
    EXPECT_EQ(fermees[1].second, Json("abc123"));
    EXPECT_EQ(fermees[2].second, Json("abc123"));
    EXPECT_FALSE(salle_visio_ouverte(*coeur));
    // Two closings of the same call still give a single hang-up request.
    EXPECT_EQ(api.recues("/postes/visio/appels/abc123/raccrocher").size(), 1u);
    std::lock_guard v(hote->mutex);
    // Comparing the whole list also shows that neither the room's own pages nor the link refused
    // at the start went to the browser.
    EXPECT_EQ(hote->liens, (std::vector<std::string>{"https://ailleurs.example/page"}));
}

}  // namespace
}  // namespace tarvenn::visio
