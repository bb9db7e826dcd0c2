// The phone-API commands through the dispatcher: every command of these subsystems has its body, and the
// arguments reach it (a refusal that sends nothing, a sync command answering null); the supervision's hooks
// served by the phone-API side.
#include <future>

#include "coeur/acces_coeur.h"
#include "commandes/repartiteur.h"
#include "essai_standard.h"
#include "standard/acces_standard.h"
#include "standard/commandes_standard.h"
#include "standard/module_standard.h"
#include "standard/services_standard_supervision.h"
#include "standard/services_supervision_standard.h"

namespace tarvenn::standard {
namespace {

class CommandesStandardTest : public EssaiStandard {
  protected:
    CommandesStandardTest() {
        repartiteur.gerer_etat('c', [] { return true; });
        enregistrer_commandes_standard(repartiteur, coeur, client);
    }
    cadre::ReponseCommande appeler(const std::string& nom, commun::Json corps) {
        auto promesse = std::make_shared<std::promise<cadre::ReponseCommande>>();
        auto avenir = promesse->get_future();
        EXPECT_TRUE(
            repartiteur.traiter({"main", nom, std::move(corps)},
                                [promesse](cadre::ReponseCommande r) { promesse->set_value(std::move(r)); }));
        EXPECT_EQ(avenir.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        return avenir.get();
    }
    std::shared_ptr<cadre::EtatsApplication> etats = std::make_shared<cadre::EtatsApplication>();
    commandes::Repartiteur repartiteur{etats, runtime};
};

TEST_F(CommandesStandardTest, ToutesLesCommandesOntLeurCorps) {
    const auto sans_corps = repartiteur.commandes_sans_corps();
    for (std::string_view nom :
         {"api_poste", "fiche_appelant", "client_appelant", "repondre_client", "conference_ajouter",
          "conference_annuler", "parquer", "parcage", "appairer_poste", "lignes_poste",
          "basculer_ligne_poste", "transfert_aveugle", "transfert_assiste_finir", "oublier_compte_standard"})
        EXPECT_EQ(std::find(sans_corps.begin(), sans_corps.end(), nom), sans_corps.end()) << nom;
}

TEST_F(CommandesStandardTest, ArgumentsTransmis) {
    relier();
    auto r = appeler("api_poste", {{"methode", "GET"},
                                   {"chemin", "/postes/recherche"},
                                   {"requete", commun::Json::array({commun::Json::array({"Q", "x"})})}});
    EXPECT_EQ(r.error(), "Demande non prévue par l'application.");
    EXPECT_EQ(appeler("parquer", {{"id", "x"}, {"place", 10}}).error(), "Place : de 1 à 9.");
    EXPECT_TRUE(api.recues().empty());
    api.ajouter("GET /postes/recherche", {200, R"({"r":[]})"});
    auto ok = appeler("api_poste", {{"methode", "GET"},
                                    {"chemin", "/postes/recherche"},
                                    {"requete", commun::Json::array({commun::Json::array({"q", "a b"})})}});
    ASSERT_TRUE(ok.has_value()) << ok.error();
    EXPECT_EQ(ok->dump(), R"({"statut":200,"corps":{"r":[]}})");
    EXPECT_EQ(api.recues().back().cible, "/postes/recherche?q=a+b");
}

TEST_F(CommandesStandardTest, BrancheSurLaSupervision) {
    client->services = std::make_shared<ServicesStandardSupervision>();
    EXPECT_FALSE(lien_standard(*client).has_value());
    relier();
    auto lien = lien_standard(*client);
    ASSERT_TRUE(lien.has_value());
    EXPECT_EQ(lien->compte.utilisateur, "poste-12");

    placer_services_supervision(client);
    auto services = supervision::services_de(*coeur);
    api.ajouter("GET /postes/annuaire", {200, R"({"version":"11"})"});
    EXPECT_TRUE(executer(services->relire_annuaire_standard(coeur)));
    EXPECT_EQ((*standard::cache_standard(*coeur).verrouiller())->annuaire_garde.version, "11");
    EXPECT_TRUE(services->relecture_annuaire_permise(*coeur, 60));
    EXPECT_FALSE(services->relecture_annuaire_permise(*coeur, 60));
    const auto id = services->identifiant_appareil(*coeur);
    EXPECT_EQ(id, (*standard::cache_standard(*coeur).verrouiller())->id_appareil);
}

// The organisations of open switch calls that no firm of the kept directory names, once each, and only when
// the directory lists several firms.
TEST_F(CommandesStandardTest, OrganisationsSansCabinet) {
    placer_services_supervision(client);
    auto services = supervision::services_de(*coeur);
    {
        auto e = tarvenn::coeur::etat_coeur(*coeur).verrouiller();
        struct Cas {
            const char* organisation;
            bool via_standard;
            bool ouvert;
        };
        for (const auto& [organisation, via_standard, ouvert] :
             {Cas{"org-x", true, true}, Cas{"org-n", true, true}, Cas{"org-y", false, true},
              Cas{"org-z", true, false}, Cas{"org-w", true, true}, Cas{"org-x", true, true}}) {
            auto& a = coeur::creer_appel(e->appels, Sens::entrant, "sip:1@x", std::nullopt, std::nullopt, 1);
            a.vue.organisation = organisation;
            a.vue.via_standard = via_standard;
            if (!ouvert) a.fin = 2;
        }
    }
    coeur::AnnuairePostes annuaire;
    coeur::CabinetAnnuaire nord;
    nord.cabinet = "Cabinet Nord";
    nord.organisation = "org-n";
    annuaire.cabinets = {nord};
    (*cache_standard(*coeur).verrouiller())->annuaire_garde.annuaire = annuaire;
    EXPECT_TRUE(services->organisations_sans_cabinet(*coeur).empty());

    coeur::CabinetAnnuaire sud;
    sud.cabinet = "Cabinet Sud";
    annuaire.cabinets.push_back(sud);
    (*cache_standard(*coeur).verrouiller())->annuaire_garde.annuaire = annuaire;
    EXPECT_EQ(services->organisations_sans_cabinet(*coeur), (std::vector<std::string>{"org-x", "org-w"}));
}

}  // namespace
}  // namespace tarvenn::standard
