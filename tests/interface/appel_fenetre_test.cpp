// An incoming call in the real window: the program's start-up preparation (dispatcher, phone core, desktop
// host on the window) with the scripted fake engine linked to the core; the engine announces a call, the
// embedded page shows the incoming-call overlay, and answering it from the page sends `accept` to the engine.
#include "cadre/application.h"
#include "cadre/fenetre.h"
#include "coeur/evenements_appel.h"
#include "coffre/coffre_trousseau.h"
#include "coffre/magasin_fichier.h"
#include "demarrage/hote_gtk.h"
#include "demarrage/preparation.h"
#include "fakes/dossier_temporaire.h"
#include "fakes/moteur/moteur_factice.h"
#include "interface/configuration.h"
#include "interface/table_ressources.h"
#include "lancement.h"
#include "moteur/client_controle.h"
#include "moteur/moteur_baresip.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <sys/stat.h>

#include <asio/ip/tcp.hpp>
#include <atomic>
#include <optional>
#include <thread>

namespace tarvenn::interface {
namespace {

using namespace std::chrono_literals;
using cadre::Json;

// What the page shows, read every 200 ms: the overlay's text, the red passing message, and whether the shell
// or the lock page is up.
constexpr const char* script_page = R"JS(
(() => {
  const t = (sel) => document.querySelector(sel)?.textContent ?? null;
  const surcouche = document.querySelector('[role="dialog"][aria-label="Appel entrant"]');
  return JSON.stringify({
    monte: !!document.querySelector('.coquille, .page-verrou'),
    surcouche: surcouche ? surcouche.textContent : null,
    message: t('.message-passant.rouge span'),
  });
})()
)JS";

// Clicks the overlay's answer button; true when it was there.
constexpr const char* script_decrocher = R"JS(
(() => {
  const surcouche = document.querySelector('[role="dialog"][aria-label="Appel entrant"]');
  const b = surcouche && [...surcouche.querySelectorAll('button')].find((x) => x.textContent.trim() === 'Décrocher');
  if (!b) return 'absent';
  b.click();
  return 'clique';
})()
)JS";

const Json evenement_entrant = {{"event", true},
                                {"type", "CALL_INCOMING"},
                                {"class", "call"},
                                {"accountaor", "sip:alice@127.0.0.1"},
                                {"direction", "incoming"},
                                {"peeruri", "sip:0611223344@127.0.0.1:5080"},
                                {"peerdisplayname", "Cabinet Test"},
                                {"id", "1-4465@127.0.0.1"},
                                {"param", "sip:0611223344@127.0.0.1:5080"}};

struct Deroule {
    enum class Etape { montage, sonnerie, reponse, fini } etape = Etape::montage;
    std::string surcouche;              // the overlay's text once shown
    std::string message;                // the passing message after answering, if any
    std::optional<std::string> accept;  // the params of the engine's `accept`, once received
};

struct Contexte {
    cadre::Application* app = nullptr;
    fakes::MoteurFactice* factice = nullptr;
    Deroule* deroule = nullptr;
};

std::optional<std::string> accept_recu(const fakes::MoteurFactice& f) {
    for (const auto& r : f.requetes())
        if (r.commande == "accept") return r.params;
    return std::nullopt;
}

void lire_page(Contexte* c) {
    auto* m = c->app->fenetre("main");
    if (!m) return;
    webkit_web_view_evaluate_javascript(
        m->vue(), script_page, -1, nullptr, nullptr, nullptr,
        [](GObject* vue, GAsyncResult* r, gpointer d) {
            auto* c = static_cast<Contexte*>(d);
            JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(vue), r, nullptr);
            if (!v) return;
            gchar* texte = jsc_value_to_string(v);
            const auto j = Json::parse(texte ? texte : "", nullptr, false);
            g_free(texte);
            g_object_unref(v);
            if (!j.is_object()) return;
            auto& d_ = *c->deroule;
            switch (d_.etape) {
                case Deroule::Etape::montage:
                    if (j["monte"] == true) {
                        c->factice->injecter_evenement(evenement_entrant);
                        d_.etape = Deroule::Etape::sonnerie;
                    }
                    break;
                case Deroule::Etape::sonnerie:
                    if (j["surcouche"].is_string() &&
                        j["surcouche"].get<std::string>().find("Cabinet Test") != std::string::npos) {
                        d_.surcouche = j["surcouche"].get<std::string>();
                        webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(vue), script_decrocher, -1,
                                                            nullptr, nullptr, nullptr, nullptr, nullptr);
                        d_.etape = Deroule::Etape::reponse;
                    }
                    break;
                case Deroule::Etape::reponse:
                    if (j["message"].is_string()) d_.message = j["message"].get<std::string>();
                    d_.accept = accept_recu(*c->factice);
                    if (d_.accept || !d_.message.empty()) {
                        d_.etape = Deroule::Etape::fini;
                        c->app->quitter(0);
                    }
                    break;
                case Deroule::Etape::fini:
                    break;
            }
        },
        c);
}

TEST(AppelFenetre, AppelEntrantDuMoteurRepondu) {
    fakes::DossierTemporaire dossier;
    const auto donnees = dossier.chemin() / "donnees";
    std::filesystem::create_directories(donnees);
    ::chmod(donnees.c_str(), 0700);

    execution::Runtime runtime;
    fakes::MoteurFactice factice;
    auto etats = std::make_shared<cadre::EtatsApplication>();
    auto repartiteur = creer_repartiteur(etats, runtime);
    std::shared_ptr<demarrage::HoteGtk> hote;
    coeur::CoeurPartage coeur;
    std::optional<moteur::RecepteurEvenements> evenements;
    std::atomic<bool> lie{false};

    cadre::ConstructeurApplication constructeur;
    constructeur.etats(etats)
        .preparation([&](cadre::Application& a) -> std::expected<void, std::string> {
            a.definir_dossier_donnees(donnees / "vue");
            if (auto f = a.creer_fenetre(fenetre_principale()); !f) return std::unexpected(f.error());
            // The start-up preparation, as the program and banc run it, with the host on this window.
            hote = std::make_shared<demarrage::HoteGtk>(a, nullptr);
            demarrage::EntreesPreparation entrees;
            entrees.dossier = donnees;
            entrees.runtime = &runtime;
            entrees.coffre = std::make_shared<CoffreTrousseau>(
                coffre::creer_magasin_fichier(donnees / "coffre-essai.json"), std::nullopt);
            entrees.hote = hote;
            entrees.repartiteur = repartiteur;
            auto prepare = demarrage::preparer_coeur(etats, std::move(entrees));
            if (!prepare) return std::unexpected(prepare.error());
            coeur = prepare->coeur;
            // The engine of this run is the fake one, linked to the core on loopback.
            asio::ip::tcp::socket flux(runtime.contexte());
            std::error_code ec;
            flux.connect({asio::ip::make_address("127.0.0.1"), factice.port()}, ec);
            if (ec) return std::unexpected("moteur factice injoignable : " + ec.message());
            auto liaison = moteur::lancer_client_controle(runtime, std::move(flux));
            coeur->etat.verrouiller()->moteur = std::make_shared<moteur::MoteurBaresip>(
                std::move(liaison.commandes), std::nullopt, runtime.contexte().get_executor());
            evenements.emplace(std::move(liaison.evenements));
            lie = true;
            return {};
        })
        .commandes(repartiteur);
    auto contexte = creer_contexte_application(table_ressources());
    ASSERT_TRUE(contexte);
    contexte->identifiant = "re.tarvenn.phone.essai.appel";
    auto application = constructeur.construire(std::move(*contexte));
    ASSERT_TRUE(application) << application.error();
    cadre::Application& app = **application;

    // The engine's events reach the core as the program's engine task hands them over.
    std::atomic<bool> fin{false};
    std::thread pompe([&] {
        while (!fin) {
            if (!lie) {
                std::this_thread::sleep_for(20ms);
                continue;
            }
            if (auto e = evenements->recevoir_pour(100ms)) coeur::recevoir_evenement_appel(*coeur, *e);
        }
    });

    Deroule deroule;
    Contexte c{&app, &factice, &deroule};
    g_timeout_add_seconds(
        60,
        [](gpointer a) -> gboolean {
            ADD_FAILURE() << "the call did not reach the engine in time";
            static_cast<cadre::Application*>(a)->quitter(1);
            return G_SOURCE_REMOVE;
        },
        &app);
    const int code = app.executer({"essai"}, [&c](cadre::Application&, const cadre::EvenementExecution& e) {
        if (e.genre != cadre::EvenementExecution::Genre::pret) return;
        g_timeout_add(
            200,
            [](gpointer d) -> gboolean {
                auto* c = static_cast<Contexte*>(d);
                lire_page(c);
                return c->deroule->etape == Deroule::Etape::fini ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
            },
            &c);
    });
    fin = true;
    pompe.join();
    if (hote) hote->detacher();
    if (coeur) demarrage::arreter_moteurs(*coeur);
    runtime.arreter();
    EXPECT_EQ(code, 0);

    EXPECT_NE(deroule.surcouche.find("Appel entrant"), std::string::npos) << deroule.surcouche;
    EXPECT_NE(deroule.surcouche.find("Cabinet Test"), std::string::npos) << deroule.surcouche;
    // The engine is asked to accept the very call it announced.
    EXPECT_EQ(deroule.accept, std::optional<std::string>("1-4465@127.0.0.1"))
        << "page message: " << deroule.message;
}

}  // namespace
}  // namespace tarvenn::interface
