// Saving the switch account: normalised and stored, station data dropped, the running engine moved from the
// old address of record to the new one (or a supervisor started when none runs), refusals that change
// nothing, and the interface command with its argument reading.
#include <gtest/gtest.h>

#include "banc_supervision.h"
#include "coeur/commandes_coeur.h"
#include "commandes/repartiteur.h"
#include "fakes/moteur/moteur_factice.h"
#include "standard/module_standard.h"
#include "supervision/acces_supervision.h"
#include "supervision/comptes_standard.h"
#include "supervision/module_supervision.h"

namespace tarvenn::supervision::test {
namespace {

// Runs the save on the bench's runtime and blocks until it ends. An empty result means the account
// was saved, a text is the refusal shown to the user. An interrupted task yields a text of its
// own, so it can't pass for a success in the callers' comparisons.
std::optional<std::string> sauver(BancSupervision& banc, moteur::CompteStandard compte) {
    auto futur = fakes::lancer_futur(banc.runtime, ecrire_compte_standard(banc.c, std::move(compte)));
    auto r = fakes::obtenir(futur);
    EXPECT_TRUE(r.has_value());
    return r.value_or("tâche interrompue");
}

TEST(SauvegardeStandard, AvecUnMoteurLeCompteChangeSansRedemarrage) {
    BancSupervision banc;
    fakes::MoteurFactice factice;
    auto evenements = banc.relier(factice.port());
    const auto poste = banc.dossier.ecrire("poste-standard.json", "{}");
    // The data folder has to exist before the copy, since copy_file doesn't create missing
    // parents.
    std::filesystem::create_directories(banc.donnees());
    std::filesystem::copy_file(poste, banc.donnees() / "poste-standard.json");

    // The server loses its outer blanks, the "sips:" scheme and the final slash but keeps its
    // capitals. The identifier is trimmed, while the password keeps its leading space because a
    // blank may belong to it.
    EXPECT_EQ(sauver(banc, {" sips:PBX.example:5070/ ", " p-12 ", " s3cret"}), std::nullopt);
    EXPECT_EQ(banc.coffre->secrets["compte-standard"],
              R"({"serveur":"PBX.example:5070","utilisateur":"p-12","motDePasse":" s3cret"})");
    EXPECT_FALSE(std::filesystem::exists(banc.donnees() / "poste-standard.json"));
    // The commands reach the engine asynchronously, and ASSERT ends the test here rather than let
    // the next lines index a list that is too short.
    ASSERT_TRUE(factice.attendre_requetes(1));
    EXPECT_EQ(factice.requetes()[0].commande, "uanew");
    // Only the start of the parameters is compared. The password goes out with its space, and a
    // first registration uses TCP.
    EXPECT_TRUE(factice.requetes()[0].params.starts_with(
        "<sip:p-12@PBX.example:5070;transport=tcp>;auth_pass= s3cret;"));
    EXPECT_EQ(banc.dernier_etat().standard.identite, "p-12@PBX.example:5070");
    EXPECT_EQ(banc.dernier_etat().standard.etat, coeur::EtatInscription::inscription);

    // Saved again: the address of record is removed, then added again; the engine is never restarted.
    EXPECT_EQ(sauver(banc, {"PBX.example:5070", "p-12", " s3cret"}), std::nullopt);
    ASSERT_TRUE(factice.attendre_requetes(3));
    EXPECT_EQ(factice.requetes()[1].commande, "uadel");
    EXPECT_EQ(factice.requetes()[1].params, "sip:p-12@PBX.example:5070");
    EXPECT_EQ(factice.requetes()[2].commande, "uanew");
    // The generation would be 1 had the supervisor started an engine, as in
    // SansMoteurLeSuperviseurDemarre.
    EXPECT_EQ(banc.generation(), 0u);

    // A refused engine shows it in the view; the save itself succeeds.
    factice.scripter("uanew", std::nullopt, {false, "non"});
    EXPECT_EQ(sauver(banc, {"pbx.example", "p-13", "x"}), std::nullopt);
    EXPECT_EQ(supervision::vue_standard(*banc.c).verrouiller()->detail,
              "Le moteur SIP a refusé le compte du standard (vérifiez le serveur et l'identifiant).");
}

TEST(SauvegardeStandard, RefusSansRienChanger) {
    BancSupervision banc;
    // This text isn't a readable account. It only has to come through both refusals unchanged.
    banc.coffre->secrets["compte-standard"] = "ancien";
    // The scheme is removed in lower case only, so "SIP:pbx" reaches the check whole and "pbx" is
    // then taken for a port.
    EXPECT_EQ(sauver(banc, {"SIP:pbx", "u", "p"}),
              "Serveur du standard invalide : adresse:port, par exemple 192.0.2.10:5070.");
    EXPECT_EQ(sauver(banc, {"pbx", "u", "a;b"})->substr(0, 30), "Le mot de passe contient un ca");
    EXPECT_EQ(banc.coffre->secrets["compte-standard"], "ancien");
    // No snapshot went to the window either, so a refusal leaves the displayed state alone as well
    // as the vault.
    EXPECT_TRUE(banc.hote->etats.empty());
}

TEST(SauvegardeStandard, SansMoteurLeSuperviseurDemarre) {
    // Here the bench is given an engine program to run instead of being linked to an engine in the
    // same process.
    BancSupervision banc(TARVENN_MOTEUR_FACTICE);
    EXPECT_EQ(sauver(banc, {"pbx.example:5070", "p-12", "s"}), std::nullopt);
    ASSERT_TRUE(banc.attendre_requetes(1));
    EXPECT_EQ(banc.requetes()[0].first, "uanew");
    EXPECT_EQ(banc.generation(), 1u);
}

TEST(SauvegardeStandard, Commande) {
    BancSupervision banc;
    commandes::Repartiteur repartiteur{std::make_shared<cadre::EtatsApplication>(), banc.runtime};
    coeur::enregistrer_commandes_coeur(repartiteur, banc.c);
    enregistrer_commandes_supervision(repartiteur, banc.c);
    const auto appeler = [&](commun::Json corps) {
        // The dispatcher answers through a callback, so a promise turns the reply into a value the
        // test can wait for.
        std::promise<cadre::ReponseCommande> promesse;
        auto avenir = promesse.get_future();
        EXPECT_TRUE(repartiteur.traiter({"main", "enregistrer_compte_standard", std::move(corps)},
                                        [&](cadre::ReponseCommande r) { promesse.set_value(std::move(r)); }));
        EXPECT_EQ(avenir.wait_for(20s), std::future_status::ready);
        return avenir.get();
    };
    auto refus = appeler(commun::Json::parse(R"({"compte":{"serveur":5}})"));
    ASSERT_FALSE(refus);
    // A field of the wrong type fails while the arguments are read, and the error names the record
    // type.
    EXPECT_NE(refus.error().find("CompteStandard"), std::string::npos) << refus.error();
    // A missing password is no reading error: it is read as empty and stopped by the account
    // check, with that check's message.
    EXPECT_EQ(appeler(commun::Json::parse(R"({"compte":{"serveur":"pbx","utilisateur":"u"}})")).error(),
              "Le serveur, l'identifiant et le mot de passe du standard sont obligatoires.");
    // The array form of the record is read too.
    auto ok = appeler(commun::Json::parse(R"({"compte":["pbx.example","p-12","s"]})"));
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_TRUE(ok->is_null());
    EXPECT_EQ(banc.coffre->secrets["compte-standard"],
              R"({"serveur":"pbx.example","utilisateur":"p-12","motDePasse":"s"})");
}

}  // namespace
}  // namespace tarvenn::supervision::test
