// The video hang-up: nothing is sent without a current video call; against a switch that does not answer
// it gives up once the core's clock passes 1.5 s; the room state's generations; opening the room holds the
// calls the user agreed to hold, and gives them back when the room's window does not open.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "cadre/hote_fenetres.h"
#include "cadre/principal.h"

#include "coeur/acces_coeur.h"
#include "essai_visio.h"
#include "visio/acces_visio.h"
#include "visio/donnees_visio.h"
#include "visio/fenetre_visio.h"
#include "visio/module_visio.h"
#include "visio/salle_visio.h"

namespace tarvenn::visio {
namespace {

using SalleVisioEssai = EssaiVisio;

TEST_F(SalleVisioEssai, RaccrochageBorne) {
    relier();
    executer(raccrocher_visio(contexte));
    EXPECT_TRUE(api.recues().empty());

    (*visio::visios(*coeur).verrouiller())->courante = "abc123";
    api.retenir("POST /postes/visio/appels/abc123/raccrocher");
    auto fin = fakes::lancer_futur(runtime, raccrocher_visio(contexte));
    ASSERT_TRUE(api.attendre(1));
    ASSERT_TRUE(horloge->attendre_dormeurs(1));
    EXPECT_FALSE(fakes::pret(fin));
    EXPECT_EQ(horloge->avancer(1'499), 0u);
    EXPECT_EQ(horloge->avancer(1), 1u);
    EXPECT_TRUE(fakes::obtenir(fin).has_value());
    EXPECT_EQ((*visio::visios(*coeur).verrouiller())->raccrochee, "abc123");
}

TEST_F(SalleVisioEssai, GenerationsDesFenetres) {
    EXPECT_FALSE(visio_tient_micro(*coeur));
    const auto premiere = nouvelle_generation_visio(*coeur);
    const auto seconde = nouvelle_generation_visio(*coeur);
    EXPECT_GT(seconde, premiere);
    fermer_fenetre_visio(*coeur, true, premiere);
    EXPECT_TRUE(salle_visio_ouverte(*coeur)) << "an older window leaves a newer one's state alone";
    fermer_fenetre_visio(*coeur, true, seconde);
    EXPECT_FALSE(visio_tient_micro(*coeur));
    nouvelle_generation_visio(*coeur);
    fermer_fenetre_visio(*coeur, false, premiere);
    EXPECT_FALSE(visio_tient_micro(*coeur));
}

TEST_F(SalleVisioEssai, AppelTelephoniqueBloquant) {
    struct Cas {
        coeur::PhaseAppel phase;
        std::optional<std::string> transfert_vers;
        bool refuse;
    };
    using P = coeur::PhaseAppel;
    const Cas cas[] = {{P::sonne, {}, false},       {P::attente, {}, false},     {P::transfert, {}, false},
                       {P::transfert, "205", true}, {P::numerotation, {}, true}, {P::en_cours, {}, true}};
    for (const auto& c : cas) {
        tarvenn::coeur::etat_coeur(*coeur).verrouiller()->appels.appels.clear();
        ajouter_appel(c.phase, "sip:204@pbx.example");
        tarvenn::coeur::etat_coeur(*coeur).verrouiller()->appels.appels.back().vue.transfert_vers =
            c.transfert_vers;
        EXPECT_EQ(refus_appel_telephonique(*coeur).has_value(), c.refuse) << static_cast<int>(c.phase);
    }
}

// Windows that open, or fail with the framework's text.
class FenetresEssai final : public cadre::HoteFenetres {
  public:
    explicit FenetresEssai(std::optional<std::string> echec) : echec_(std::move(echec)) {}
    std::expected<void, std::string> ouvrir_page_exterieure(const cadre::DescripteurFenetre&,
                                                            cadre::PageExterieure) override {
        ++ouvertures;
        if (echec_) return std::unexpected(*echec_);
        return {};
    }
    void detruire_fenetre(std::string_view) override {}
    int ouvertures = 0;

  private:
    std::optional<std::string> echec_;
};

TEST_F(SalleVisioEssai, OuvertureQuiTientLesAppels) {
    struct Cas {
        const char* nom;
        std::optional<std::string> echec;  // of the window's creation
        std::vector<std::string> tenir;
        std::optional<std::string> reponse;
        coeur::PhaseAppel phase;        // of the established call once the room opened or not
        std::vector<std::string> wire;  // the holds and resumes the engine got, in order
        int ouvertures;
    };
    using P = coeur::PhaseAppel;
    const std::string lien = "https://visio.tarvenn.example/v/abcdefghijklmnopqrstuvwxyz012345";
    const Cas cas[] = {
        {"opened", std::nullopt, {"appel-1"}, std::nullopt, P::attente, {"hold"}, 1},
        {"window failed",
         "plus de fenêtre",
         {"appel-1"},
         "La fenêtre de la visio ne s'ouvre pas : plus de fenêtre. L'appel avec Cabinet Test reprend.",
         P::en_cours,
         {"hold", "resume"},
         1},
        {"not agreed",
         std::nullopt,
         {},
         "Un appel téléphonique est en cours : mettez-le en attente avant d'ouvrir la visio.",
         P::en_cours,
         {},
         0},
    };
    cadre::retenir_thread_principal();
    int rang = 0;
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        // Each case's call has its own engine id: the first case's hold is never answered, and fails
        // when its engine is replaced, while the next case runs; it must not land on that case's call.
        const std::string id_moteur = "m" + std::to_string(++rang);
        auto& moteur = relier_moteur();
        if (rang == 1) moteur.scripter("hold", std::nullopt, {.ok = true, .donnees = {}, .delai = {}, .muette = true});
        fermer_fenetre_visio(*coeur, false, 0);
        tarvenn::coeur::etat_coeur(*coeur).verrouiller()->appels.appels.clear();
        appels_places = 0;
        ajouter_appel(P::en_cours, "sip:204@pbx.example", id_moteur);
        tarvenn::coeur::etat_coeur(*coeur).verrouiller()->appels.appels.back().vue.nom = "Cabinet Test";

        FenetresEssai fenetres(c.echec);
        EXPECT_EQ(ouvrir_fenetre_visio(&fenetres, contexte, lien, "abc123", false, c.tenir), c.reponse);
        EXPECT_EQ(fenetres.ouvertures, c.ouvertures);
        EXPECT_EQ(salle_visio_ouverte(*coeur), !c.reponse);
        EXPECT_EQ(tarvenn::coeur::etat_coeur(*coeur).verrouiller()->appels.appels.back().vue.phase, c.phase);
        // The resume waits for the hold's answer: the wire ends as the call shows.
        std::vector<std::string> wire;
        for (int essai = 0; essai < 200; ++essai) {
            wire.clear();
            for (const auto& r : moteur.requetes())
                if (r.commande == "hold" || r.commande == "resume") {
                    EXPECT_EQ(r.params, id_moteur);
                    wire.push_back(r.commande);
                }
            if (wire.size() >= c.wire.size()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(wire, c.wire);
    }
}

}  // namespace
}  // namespace tarvenn::visio
