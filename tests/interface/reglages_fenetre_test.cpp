// A switch account typed in the settings screen of the real window reaches the native side: the program's
// start-up preparation (dispatcher, phone core, desktop host on the window) with the scripted fake engine;
// the page opens the settings, types the account in "Compte du standard" and saves it; the account comes back
// in the next snapshot (shown in the status card) and is in the vault.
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
#include "supervision/comptes.h"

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

// One step of a user's path per reading (every 200 ms): open the settings with Ctrl+",", open "Poste et
// standard" (an unpaired station opens its reception section at once), unfold the manual account form, type
// the account, then save it. Typing and saving fall on separate readings so that the form has taken the
// typed values before it is sent. Each reading returns the status card and the form's message; the run ends
// once both the command's answer and the account read back from the snapshot are shown.
constexpr const char* script_parcours = R"JS(
(() => {
  const bouton = (t) => [...document.querySelectorAll('button')].find((b) => b.textContent.trim().startsWith(t));
  const carte = document.querySelector('[aria-label="Standard du cabinet"]');
  const form = document.querySelector('form[aria-label="Compte du standard"]');
  const message = form?.querySelector('.message-reglage')?.textContent ?? null;
  const releve = (etape) => JSON.stringify({ etape, carte: carte ? carte.textContent : null, message });
  if (window.__essaiEnvoye) return releve('envoye');
  if (form && window.__essaiSaisi) {
    form.querySelector('button[type="submit"]').click();
    window.__essaiEnvoye = true;
    return releve('envoi');
  }
  if (form) {
    const saisir = (libelle, valeur) => {
      const champ = [...form.querySelectorAll('label')].find((l) => l.textContent.startsWith(libelle)).querySelector('input');
      champ.value = valeur;
      champ.dispatchEvent(new Event('input', { bubbles: true }));
    };
    saisir('Serveur du standard', '127.0.0.1:5070');
    saisir('Identifiant', '204');
    saisir('Mot de passe', 'secret-essai');
    window.__essaiSaisi = true;
    return releve('saisie');
  }
  const main = bouton('Saisir le compte à la main');
  if (main) { main.click(); return releve('formulaire'); }
  const poste = bouton('Poste et standard');
  if (poste) { poste.click(); return releve('poste'); }
  if (document.querySelector('.coquille')) {
    window.dispatchEvent(new KeyboardEvent('keydown', { key: ',', ctrlKey: true, bubbles: true }));
    return releve('parametres');
  }
  return releve('montage');
})()
)JS";

struct Deroule {
    bool fini = false;
    std::string carte;    // the status card once it shows the account read back from the snapshot
    std::string message;  // the form's message, if any
    std::string etape;    // the last step seen (for a failure's report)
};

struct Contexte {
    cadre::Application* app = nullptr;
    Deroule* deroule = nullptr;
};

void lire_page(Contexte* c) {
    auto* m = c->app->fenetre("main");
    if (!m) return;
    webkit_web_view_evaluate_javascript(
        m->vue(), script_parcours, -1, nullptr, nullptr, nullptr,
        [](GObject* vue, GAsyncResult* r, gpointer d) {
            auto* c = static_cast<Contexte*>(d);
            JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(vue), r, nullptr);
            if (!v) return;
            gchar* texte = jsc_value_to_string(v);
            const auto j = Json::parse(texte ? texte : "", nullptr, false);
            g_free(texte);
            g_object_unref(v);
            if (!j.is_object() || c->deroule->fini) return;
            auto& d_ = *c->deroule;
            d_.etape = j.value("etape", "");
            if (j["message"].is_string()) d_.message = j["message"].get<std::string>();
            if (d_.etape == "envoye" && !d_.message.empty() && j["carte"].is_string() &&
                j["carte"].get<std::string>().find("204@127.0.0.1:5070") != std::string::npos) {
                d_.carte = j["carte"].get<std::string>();
                d_.fini = true;
                c->app->quitter(0);
            }
        },
        c);
}

TEST(ReglagesFenetre, CompteStandardSaisiAtteintLeCoeur) {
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
    std::shared_ptr<CoffreTrousseau> coffre;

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
            coffre = std::make_shared<CoffreTrousseau>(
                coffre::creer_magasin_fichier(donnees / "coffre-essai.json"), std::nullopt);
            entrees.coffre = coffre;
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
    contexte->identifiant = "re.tarvenn.phone.essai.reglages";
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
    Contexte c{&app, &deroule};
    g_timeout_add_seconds(
        60,
        [](gpointer a) -> gboolean {
            ADD_FAILURE() << "the account did not come back through the snapshot in time";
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
                return c->deroule->fini ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
            },
            &c);
    });
    fin = true;
    pompe.join();
    if (hote) hote->detacher();
    if (coeur) demarrage::arreter_moteurs(*coeur);
    runtime.arreter();
    EXPECT_EQ(code, 0) << "last step: " << deroule.etape << ", message: " << deroule.message;

    // The page read the account back from the native snapshot, and the vault holds it as typed.
    EXPECT_NE(deroule.carte.find("204@127.0.0.1:5070"), std::string::npos) << deroule.carte;
    EXPECT_EQ(deroule.message, "Standard enregistré dans le coffre de ce poste.");
    ASSERT_TRUE(coffre);
    const auto lu = supervision::lire_compte_standard(*coffre);
    ASSERT_TRUE(lu.has_value());
    EXPECT_EQ(lu->serveur, "127.0.0.1:5070");
    EXPECT_EQ(lu->utilisateur, "204");
    EXPECT_EQ(lu->motDePasse, "secret-essai");
}

}  // namespace
}  // namespace tarvenn::interface
