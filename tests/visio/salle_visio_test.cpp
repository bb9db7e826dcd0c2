// The video hang-up: nothing is sent without a current video call; against a switch that does not answer
// it gives up once the core's clock passes 1.5 s; the room state's generations.
#include <gtest/gtest.h>

#include "coeur/acces_coeur.h"
#include "essai_visio.h"
#include "visio/acces_visio.h"
#include "visio/donnees_visio.h"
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

}  // namespace
}  // namespace tarvenn::visio
