// The core's modules: a module's part reaches every snapshot, its subscriptions receive the call events
// once the core has recorded them and released its lock, and the snapshots come ranked in build order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coeur/acces_coeur.h"
#include "coeur/coeur.h"
#include "coeur/construction_etat.h"
#include "coeur/evenements_appel.h"
#include "constructeur_coeur.h"
#include "execution/horloge_manuelle.h"
#include "hote_factice.h"

namespace tarvenn::coeur {
namespace {

constexpr int64_t t0_modules = 1'741'079'702'337;

// A module that shows its own record in the snapshot and writes down what it receives, reading the core's
// state in its reactions (which would block if the core held its lock).
class ModuleEssai {
  public:
    ModuleEssai(Coeur&, ModulesCoeur& modules) {
        modules.contribuer([this](Coeur&, Instantane& s) { s.poste.fil_a_ouvrir = *nom.verrouiller(); });
        modules.suivre<evenements::AppelOffert>([this](Coeur& c, const evenements::AppelOffert& o) {
            const auto appels = tarvenn::coeur::etat_coeur(c).verrouiller()->appels.appels.size();
            recus.verrouiller()->push_back("offert " + o.id_moteur + " " + std::to_string(appels));
        });
        modules.suivre<evenements::AppelRepondu>([this](Coeur&, const evenements::AppelRepondu& r) {
            recus.verrouiller()->push_back("répondu " + r.id_moteur);
        });
        modules.suivre<evenements::AppelTermine>([this](Coeur& c, const evenements::AppelTermine& t) {
            const bool ouvert = tarvenn::coeur::etat_coeur(c).verrouiller()->appels.appels.front().ouvert();
            recus.verrouiller()->push_back("terminé " + t.id_moteur + (t.connu ? " connu" : " inconnu") +
                                           (ouvert ? " ouvert" : " fermé"));
        });
        modules.suivre<evenements::InstantaneConstruit>(
            [this](Coeur&, const evenements::InstantaneConstruit& i) {
                rangs.verrouiller()->push_back(i.rang);
                vus.verrouiller()->push_back(i.instantane.poste.fil_a_ouvrir);
            });
    }
    Protege<std::optional<std::string>> nom;
    Protege<std::vector<std::string>> recus;
    Protege<std::vector<uint64_t>> rangs;
    Protege<std::vector<std::optional<std::string>>> vus;
};

TEST(ModulesCoeur, PartDuModuleEtEvenementsDAppel) {
    auto hote = std::make_shared<HoteFactice>();
    auto horloge = std::make_shared<execution::HorlogeManuelle>(1000, t0_modules);
    auto coeur = ConstructeurCoeur().hote(hote).horloge(horloge).module<ModuleEssai>().creer();
    auto& m = coeur->module<ModuleEssai>();
    EXPECT_EQ(&m, &coeur->module<ModuleEssai>());  // one per core

    *m.nom.verrouiller() = "fil du poste";
    EXPECT_EQ(construire_etat(*coeur).poste.fil_a_ouvrir, "fil du poste");
    recevoir_evenement_appel(*coeur, moteur::AppelRecu{"e1", "sip:0611223344@pbx.example", std::nullopt});
    recevoir_evenement_appel(*coeur, moteur::AppelEtabli{"e1"});
    recevoir_evenement_appel(*coeur, moteur::AppelTermine{"e1", std::nullopt});
    recevoir_evenement_appel(*coeur, moteur::AppelTermine{"e9", std::string("Replaced")});
    EXPECT_EQ(*m.recus.verrouiller(),
              (std::vector<std::string>{"offert e1 1", "répondu e1", "terminé e1 connu fermé",
                                        "terminé e9 inconnu fermé"}));
    // Every publication carried the module's part, ranked after the direct build above.
    const auto rangs = *m.rangs.verrouiller();
    ASSERT_EQ(rangs.size(), 4u);
    for (std::size_t i = 0; i < rangs.size(); ++i)
        EXPECT_EQ(rangs[i], i + 2);
    for (const auto& vu : *m.vus.verrouiller())
        EXPECT_EQ(vu, "fil du poste");
    std::lock_guard verrou(hote->mutex);
    EXPECT_EQ(hote->instantanes.back().poste.fil_a_ouvrir, "fil du poste");
}

// The modules are the start-up's list and nothing else: asking for one that was not attached, attaching one
// once the start-up is over, or closing a start-up that left a port of the core empty is a fault of the
// build, never an empty module made on the spot.
TEST(ModulesCoeur, SeulementLesModulesAttachesAuDemarrage) {
    auto coeur = ConstructeurCoeur().creer();
    EXPECT_THROW(coeur->module<ModuleEssai>(), std::logic_error);
    EXPECT_THROW(coeur->modules.attacher<ModuleEssai>(*coeur), std::logic_error);
    EXPECT_NO_THROW((void)coeur->ports().relais());

    auto nu = Coeur::creer(ParametresCoeur{});
    EXPECT_THROW((void)nu->ports(), std::logic_error);
    nu->modules.attacher<ModuleEssai>(*nu);
    EXPECT_THROW(nu->modules.attacher<ModuleEssai>(*nu), std::logic_error);
    EXPECT_THROW(nu->modules.fermer(), std::logic_error);
}

}  // namespace
}  // namespace tarvenn::coeur
