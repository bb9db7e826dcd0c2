// The hooks this module serves: start-up reads (occupant token, station file), the presence push skipped
// for a station held by a member, and forgetting the directory also forgets the board.
#include <fstream>

#include "essai_postes.h"
#include "postes/acces_postes.h"
#include "postes/fiche_poste.h"
#include "postes/module_postes.h"
#include "standard/identite_poste.h"
#include "standard/jetons_occupant.h"
#include "standard/module_standard.h"
#include "supervision/acces_supervision.h"
#include "supervision/etat_supervision.h"
#include "supervision/module_supervision.h"

namespace tarvenn::postes {
namespace {

using standard::ReponseScriptee;

// The destructor drops the token because it is kept per station name outside the core under test
// and would otherwise reach the next test.
class ServicesPostes : public EssaiPostes {
  protected:
    ServicesPostes() { relier(); }
    ~ServicesPostes() override { standard::retenir_jeton_occupant("poste-12", std::nullopt); }
};

TEST_F(ServicesPostes, LecturesAuDemarrage) {
    struct Cas {
        std::optional<std::string> valeur;
        bool retenu;
    };
    const Cas cas[] = {
        {"jeton-occupant-0123456789", true},
        {"court", false},
        {"jeton avec espace 0123456789", false},
        {std::nullopt, false},
    };
    for (const auto& c : cas) {
        // A previous token is put in place before each row, so an empty result proves that the
        // start-up read removed it, not merely that none was set.
        standard::retenir_jeton_occupant("poste-12", "jeton-precedent-0123456789");
        if (c.valeur)
            coffre->secrets["occupant-poste"] = *c.valeur;
        else
            coffre->secrets.erase("occupant-poste");
        preparer_postes_au_demarrage(*coeur);
        EXPECT_EQ(standard::jeton_occupant("poste-12").has_value(), c.retenu) << c.valeur.value_or("-");
    }
    std::ofstream(dossier.chemin() / "poste-standard.json") << R"({"libelle":"Accueil","mobile":true})";
    preparer_postes_au_demarrage(*coeur);
    // The second start-up read also fills the station record in the supervision view; it is copied
    // out while the lock is held.
    auto fiche = supervision::vue_standard(*coeur).verrouiller()->fiche;
    ASSERT_TRUE(fiche);
    EXPECT_EQ(fiche->libelle, "Accueil");
    EXPECT_TRUE(fiche->mobile);
}

TEST_F(ServicesPostes, PresenceNonPousseePourUnPosteDeMembre) {
    api.toujours("GET /postes/presence", ReponseScriptee(200, R"({"moi":{"id":"p12","membre":"m1"}})"));
    api.toujours("PUT /postes/presence", ReponseScriptee(200, "{}"));
    // The read must come first: its answer names "m1" as the member holding the station, which is
    // what makes the next push be skipped.
    ASSERT_TRUE(executer(relire_fiche_poste(client)));
    standard::synchroniser_presence(client, true);
    (*postes::etat_presences(*coeur).verrouiller())->presence_poste.reset();
    standard::synchroniser_presence(client, true);
    // Two requests are expected in all, the GET and one PUT. The first synchronisation sends
    // nothing; the second sends its PUT because presence_poste has been cleared in between. If
    // both had pushed, there would be three.
    ASSERT_TRUE(api.attendre(2));
    EXPECT_EQ(api.recues("/postes/presence").size(), 2u);
    EXPECT_EQ(api.recues("/postes/presence").at(1).methode, "PUT");
}

TEST_F(ServicesPostes, OublierLAnnuaireOublieLeTableau) {
    placer_services_supervision_postes(client);
    api.ajouter("GET /postes/presence", ReponseScriptee(200, "{}"));
    ASSERT_TRUE(executer(relire_fiche_poste(client)));
    // The services are copied out and the lock ends with the statement, so the hook below does not
    // run under it.
    auto services = supervision::etat_supervision(*coeur).verrouiller()->services_supervision;
    ASSERT_TRUE(services);
    services->oublier_annuaire_standard(coeur);
    EXPECT_FALSE((*postes::etat_presences(*coeur).verrouiller())->presence_poste.has_value());
}

}  // namespace
}  // namespace tarvenn::postes
