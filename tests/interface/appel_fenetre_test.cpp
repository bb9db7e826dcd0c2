// An incoming call in the real window: the program's start-up preparation (dispatcher, phone core, desktop
// host on the window) with the scripted fake engine linked to the core; the engine announces a call, the
// embedded page shows the incoming-call overlay, and answering it from the page sends `accept` to the engine.
#include "fenetre_programme.h"

#include <gtest/gtest.h>

#include <optional>

namespace tarvenn::interface {
namespace {

using namespace std::chrono_literals;
using commun::Json;
using essai::FenetreProgramme;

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

std::optional<std::string> accept_recu(const fakes::MoteurFactice& f) {
    for (const auto& r : f.requetes())
        if (r.commande == "accept") return r.params;
    return std::nullopt;
}

TEST(AppelFenetre, AppelEntrantDuMoteurRepondu) {
    essai::OptionsFenetre options;
    options.identifiant = "re.tarvenn.phone.essai.appel";
    options.moteur_factice = true;
    FenetreProgramme programme(std::move(options));
    ASSERT_TRUE(programme.construire());

    enum class Etape { montage, sonnerie, reponse } etape = Etape::montage;
    std::string surcouche;              // the overlay's text once shown
    std::string message;                // the passing message after answering, if any
    std::optional<std::string> accept;  // the params of the engine's `accept`, once received
    const int code = programme.executer(
        script_page,
        [&](const Json& j) {
            switch (etape) {
                case Etape::montage:
                    if (j["monte"] == true) {
                        programme.factice().injecter_evenement(evenement_entrant);
                        etape = Etape::sonnerie;
                    }
                    return false;
                case Etape::sonnerie:
                    if (j["surcouche"].is_string() &&
                        j["surcouche"].get<std::string>().find("Cabinet Test") != std::string::npos) {
                        surcouche = j["surcouche"].get<std::string>();
                        programme.evaluer(script_decrocher);
                        etape = Etape::reponse;
                    }
                    return false;
                case Etape::reponse:
                    if (j["message"].is_string()) message = j["message"].get<std::string>();
                    accept = accept_recu(programme.factice());
                    return accept || !message.empty();
            }
            return false;
        },
        std::chrono::seconds(60), "the call did not reach the engine in time");
    EXPECT_EQ(code, 0);

    EXPECT_NE(surcouche.find("Appel entrant"), std::string::npos) << surcouche;
    EXPECT_NE(surcouche.find("Cabinet Test"), std::string::npos) << surcouche;
    // The engine is asked to accept the very call it announced.
    EXPECT_EQ(accept, std::optional<std::string>("1-4465@127.0.0.1")) << "page message: " << message;
}

}  // namespace
}  // namespace tarvenn::interface
