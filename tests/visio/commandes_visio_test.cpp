// The video commands against the fake phone API: the gesture rules (local second hang-up, offers dropped
// before the request, "occupe" refused then "refuser", the current call kept or forgotten), calling a
// colleague with the engine's call handed over, following a call, the client channels and invitations.
#include <gtest/gtest.h>

#include "coeur/acces_coeur.h"
#include "essai_visio.h"
#include "visio/acces_visio.h"
#include "visio/commandes_visio.h"
#include "visio/donnees_visio.h"
#include "visio/fenetre_visio.h"
#include "visio/module_visio.h"

namespace tarvenn::visio {
namespace {

using standard::ReponseScriptee;

// Adds two shortcuts to the shared fixture: one runs a gesture to its result, the other reads the
// current call.
class CommandesVisio : public EssaiVisio {
  protected:
    ResultatVisio geste(const std::string& id, const std::string& g) {
        return executer(appliquer_geste_visio(contexte, id, g));
    }
    // The guard is a temporary, so the lock lasts only for this expression and the identifier is
    // returned as a copy. Tests call it while they hold no guard of their own on the same state.
    std::optional<std::string> courante() { return (*visio::visios(*coeur).verrouiller())->courante; }
};

// A hang-up is remembered per call, so a repeated one is answered without asking the standard
// again.
TEST_F(CommandesVisio, RaccrocherDeuxFoisUneSeuleRequete) {
    api.toujours("POST /postes/visio/appels/abc123/raccrocher",
                 ReponseScriptee(200, R"({"appel":"abc123","etat":"termine"})"));
    // Without a link the first hang-up fails, but is remembered: the next one is answered here.
    auto sans_lien = geste("abc123", "raccrocher");
    ASSERT_FALSE(sans_lien);
    EXPECT_EQ(sans_lien.error().message, "Ce poste n'est pas relié au standard du cabinet.");
    // The link exists from here on, so if the next hang-up sends nothing, that is due to the
    // remembered one and not to a missing link.
    relier();
    auto local = geste("abc123", "raccrocher");
    ASSERT_TRUE(local);
    // The answer made here knows only the identifier and the finished state; the other members are
    // null.
    EXPECT_EQ(
        json_appel_visio(*local).dump(),
        R"({"appel":"abc123","etat":"termine","role":null,"de":null,"vers":null,"lien":null,"expire":null})");
    // The 200 scripted above stays unused: neither the failed first hang-up nor the local second
    // one reached the API.
    EXPECT_TRUE(api.recues().empty());

    (*visio::visios(*coeur).verrouiller())->courante = "xyz789";
    // The standard answers "accepte" on purpose: the hang-up must clear the current call even when
    // the answer does not say it ended.
    api.toujours("POST /postes/visio/appels/xyz789/raccrocher",
                 ReponseScriptee(200, R"({"appel":"xyz789","etat":"accepte"})"));
    EXPECT_TRUE(geste("xyz789", "raccrocher"));
    EXPECT_TRUE(geste("xyz789", "raccrocher"));
    // Two successful hang-ups but one request: the second was answered from memory.
    auto recues = api.recues("/postes/visio/appels/xyz789/raccrocher");
    ASSERT_EQ(recues.size(), 1u);
    // A gesture without parameters still sends an empty JSON object with its content type. The
    // rfind at position 0 is a "starts with" test on the credentials scheme.
    EXPECT_EQ(recues[0].corps, "{}");
    EXPECT_EQ(recues[0].entete("content-type"), "application/json");
    EXPECT_EQ(recues[0].entete("authorization").rfind("Basic ", 0), 0u);
    EXPECT_EQ(courante(), std::nullopt) << "a call still answered accepte is forgotten after raccrocher";
}

TEST_F(CommandesVisio, GestesEtVisioCourante) {
    relier();
    // Each case scripts the answers by gesture name, then gives the expected outcome, the paths
    // requested in order and the current call left afterwards.
    struct Cas {
        std::string geste;
        std::vector<std::pair<std::string, ReponseScriptee>> script;
        std::optional<std::string> etat;  // none: an error with `erreur`
        std::string erreur;
        std::vector<std::string> chemins;
        std::optional<std::string> courante_apres;
    };
    const std::string base = "/postes/visio/appels/abc123/";
    // An accepted call stays current after "accepte" and also after a 503, which may pass, but not
    // after "termine". A 409 carrying a state is a result, while one without is an error showing
    // its text. A 200 that is not JSON is an error too. The unknown gesture "sauter" sends no
    // request, yet the current call is cleared.
    const std::vector<Cas> cas = {
        {"accepter",
         {{"accepter", {200, R"({"etat":"accepte"})"}}},
         "accepte",
         "",
         {base + "accepter"},
         "abc123"},
        {"accepter", {{"accepter", {200, R"({"etat":"termine"})"}}}, "termine", "", {base + "accepter"}, {}},
        {"accepter",
         {{"accepter", {503, ""}}},
         {},
         "Le standard démarre : nouvel essai dans un instant.",
         {base + "accepter"},
         "abc123"},
        {"occupe",
         {{"occupe", {404, ""}}, {"refuser", {200, R"({"etat":"refuse"})"}}},
         "refuse",
         "",
         {base + "occupe", base + "refuser"},
         {}},
        {"refuser",
         {{"refuser", {409, R"({"etat":"annule","erreur":"déjà fini"})"}}},
         "annule",
         "",
         {base + "refuser"},
         {}},
        {"annuler",
         {{"annuler", {409, R"({"erreur":"Appel déjà terminé"})"}}},
         {},
         "Appel déjà terminé",
         {base + "annuler"},
         {}},
        {"annuler",
         {{"annuler", {200, "pas du json"}}},
         {},
         "Le standard a répondu 200.",
         {base + "annuler"},
         {}},
        {"sauter", {}, {}, "Appel vidéo inconnu.", {}, {}},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.geste + " " + (c.etat ? *c.etat : c.erreur));
        {
            // The state is set again for each case, in a block that releases the lock before the
            // gesture runs. The second offer, "autre1", shows that only the call acted on leaves
            // the list.
            auto garde = visio::visios(*coeur).verrouiller();
            auto& e = *garde;
            e->courante = "abc123";
            e->entrantes = {entrante("abc123", "Julie", "204"), entrante("autre1", "Paul", "305")};
        }
        for (const auto& [g, r] : c.script)
            api.ajouter("POST " + base + g, r);
        // The API keeps its requests across cases, so the paths of this one are those received
        // after this count.
        const auto avant = api.recues().size();
        auto r = geste("abc123", c.geste);
        ASSERT_EQ(r.has_value(), c.etat.has_value());
        if (r) {
            EXPECT_EQ(r->etat, *c.etat);
        } else {
            EXPECT_EQ(r.error().message, c.erreur);
        }
        auto recues = api.recues();
        std::vector<std::string> chemins;
        for (auto i = avant; i < recues.size(); ++i)
            chemins.push_back(recues[i].chemin);
        EXPECT_EQ(chemins, c.chemins);
        EXPECT_EQ(courante(), c.courante_apres);
        auto garde = visio::visios(*coeur).verrouiller();
        auto& e = *garde;
        // Accepting, refusing or answering busy removes the offer whatever the standard replies,
        // the 503 included: the list goes from two to one. "annuler" and the unknown gesture leave
        // both offers in place.
        const bool ecarte = c.geste == "accepter" || c.geste == "refuser" || c.geste == "occupe";
        EXPECT_EQ(e->ecartees.contains("abc123"), ecarte);
        EXPECT_EQ(e->entrantes.size(), ecarte ? 1u : 2u);
        // The cases share one identifier: left here, "abc123" from a refusal would make the next
        // "annuler" case fail its check.
        e->ecartees.clear();
    }
    // Every gesture publishes the list of offered calls.
    EXPECT_FALSE(evenements_nommes("visio_entrants").empty());
}

TEST_F(CommandesVisio, AppelerUnCollegue) {
    relier();
    api.toujours("POST /postes/visio/appels", ReponseScriptee(200, R"({"appel":"nouv01","etat":"sonne"})"));
    // The station is not trimmed: the trailing blank alone makes "204 " an unknown colleague.
    EXPECT_EQ(executer(visio_appeler(contexte, "204 ", std::nullopt)).error().message, "Collègue inconnu.");

    // The call in progress is with 204, so a video call to 305 is refused, while one to 204 is
    // allowed and takes this call over.
    ajouter_appel(coeur::PhaseAppel::en_cours, "sip:204@pbx.example", "moteur-1");
    EXPECT_EQ(executer(visio_appeler(contexte, "305", std::nullopt)).error().message,
              "Terminez d'abord l'appel en cours.");
    auto r = executer(visio_appeler(contexte, "204", std::string("org-1")));
    ASSERT_TRUE(r);
    EXPECT_EQ(courante(), "nouv01");
    // An engine identifier with a blank in it is left out of the request, and so is an empty
    // organisation. The video call still goes through, only without a handover.
    tarvenn::coeur::etat_coeur(*coeur).verrouiller()->appels.appels.back().id_moteur = "moteur 1";
    ASSERT_TRUE(executer(visio_appeler(contexte, "204", std::string(""))));
    auto recues = api.recues("/postes/visio/appels");
    // Two requests in all: the unknown colleague and the refused 305 were both stopped before
    // anything was sent.
    ASSERT_EQ(recues.size(), 2u);
    EXPECT_EQ(recues[0].corps, R"({"cible":"204","organisation":"org-1","bascule":"moteur-1"})");
    EXPECT_EQ(recues[1].corps, R"({"cible":"204"})");

    // This single answer is served ahead of the standing one. It has no call identifier, so there
    // is nothing to follow and the call fails despite the 200.
    api.ajouter("POST /postes/visio/appels", ReponseScriptee(200, "{}"));
    EXPECT_EQ(executer(visio_appeler(contexte, "204", std::nullopt)).error().message,
              "Réponse du standard illisible.");
}

TEST_F(CommandesVisio, SuivreUnAppel) {
    relier();
    const std::string chemin = "/postes/visio/appels/abc123";
    // The body names no call, so the identifier checked below can only come from the one asked
    // for.
    api.toujours("GET " + chemin, ReponseScriptee(200, R"({"etat":"sonne"})"));
    struct Cas {
        std::optional<uint8_t> attendre;
        std::optional<std::string> etat;
        std::string cible;
    };
    // The wait is capped at 25, so 60 becomes 25 while 3 is kept, and none becomes 0. The known
    // state is sent along, but "bidon" is dropped from the query without failing the request.
    const Cas cas[] = {
        {60, "sonne", chemin + "?attendre=25&etat=sonne"},
        {std::nullopt, std::nullopt, chemin + "?attendre=0"},
        {3, "bidon", chemin + "?attendre=3"},
    };
    for (const auto& c : cas) {
        auto r = executer(visio_etat(contexte, "abc123", c.attendre, c.etat));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->appel, "abc123");
        EXPECT_EQ(api.recues(chemin).back().cible, c.cible);
    }
    // Three characters are too short for a call identifier, so this one is refused as unknown.
    EXPECT_EQ(executer(visio_etat(contexte, "abc", std::nullopt, std::nullopt)).error().message,
              "Appel vidéo inconnu.");
    (*visio::visios(*coeur).verrouiller())->courante = "abc123";
    // A missed call is over: reading that state while following the current call is enough to
    // clear it.
    api.ajouter("GET " + chemin, ReponseScriptee(200, R"({"etat":"manque"})"));
    EXPECT_EQ(executer(visio_etat(contexte, "abc123", std::nullopt, std::nullopt))->etat, "manque");
    EXPECT_EQ(courante(), std::nullopt);
}

TEST_F(CommandesVisio, CanauxEtInvitationDuClient) {
    relier();
    EXPECT_EQ(executer(visio_canaux(contexte, "abc", std::nullopt)).error().message, "Numéro illisible.");
    // Only a JSON true opens a channel: the string "true" and the number 1 both read as false. The
    // reason is trimmed.
    api.toujours("GET /postes/visio/client",
                 ReponseScriptee(200, R"({"fiche":true,"sms":"true","email":1,"raison":"  pas de mail  "})"));
    auto canaux = executer(visio_canaux(contexte, "+33 6 12", std::string("org 1")));
    ASSERT_TRUE(canaux);
    EXPECT_EQ(canaux->dump(), R"({"fiche":true,"sms":false,"email":false,"raison":"pas de mail"})");
    // Blanks are taken out of the number and its plus is escaped, since a bare plus in a query
    // means a blank, as it does in "org+1".
    EXPECT_EQ(api.recues("/postes/visio/client").back().cible,
              "/postes/visio/client?numero=%2B33612&organisation=org+1");

    // Channel names are matched with their case, so "SMS" is not "sms".
    EXPECT_EQ(executer(visio_client(contexte, "0612", "SMS", std::nullopt)).error().message,
              "Canal inconnu.");
    const std::string lien = "https://visio.tarvenn.example/v/abcdefghijklmnopqrstuvwxyz012345";
    // Only the member's link is required. The invalid guest link becomes null, the accented
    // "envoyé" is not a known outcome and becomes "incertain", and a default message fills in for
    // the absent one.
    api.ajouter(
        "POST /postes/visio/client",
        ReponseScriptee(200, R"({"lienMembre":")" + lien + R"(","issue":"envoyé","lienInvite":"http://x"})"));
    auto invitation = executer(visio_client(contexte, " 06 12 ", "sms", std::string("org-1")));
    ASSERT_TRUE(invitation);
    EXPECT_EQ(invitation->dump(),
              R"({"lienMembre":")" + lien +
                  R"(","lienInvite":null,"issue":"incertain","message":"Visio ouverte."})");
    EXPECT_EQ(api.recues("/postes/visio/client").back().corps,
              R"({"numero":"0612","canal":"sms","organisation":"org-1"})");
    // The path is the same as in the accepted link and only the host differs, so the refusal comes
    // from the host. The error keeps status 200, because the request itself succeeded.
    api.ajouter("POST /postes/visio/client",
                ReponseScriptee(
                    200, R"({"lienMembre":"https://ailleurs.example/v/abcdefghijklmnopqrstuvwxyz012345"})"));
    auto refus = executer(visio_client(contexte, "0612", "lien", std::nullopt));
    EXPECT_EQ(refus.error().message, "Le standard n'a pas rendu de lien de visio valable.");
    EXPECT_EQ(refus.error().statut, 200);
}

}  // namespace
}  // namespace tarvenn::visio

namespace tarvenn::visio {
namespace {

// Registers the video commands and those of the video room on one dispatcher, then checks that
// none of these names is still listed as lacking a body. Other commands may remain in that list,
// as only these two registrations are made here.
TEST_F(CommandesVisio, ToutesLesCommandesOntLeurCorps) {
    commandes::Repartiteur repartiteur(std::make_shared<cadre::EtatsApplication>(), runtime);
    enregistrer_commandes_visio(repartiteur, contexte);
    enregistrer_commandes_salle_visio(repartiteur, contexte, nullptr);
    const auto restantes = repartiteur.commandes_sans_corps();
    for (std::string_view nom :
         {"visio_entrants", "relire_visio", "visio_appeler", "visio_geste", "visio_etat", "visio_canaux",
          "visio_client", "ouvrir_salle_visio", "salle_visio_ouverte", "fermer_salle_visio"})
        EXPECT_EQ(std::find(restantes.begin(), restantes.end(), nom), restantes.end()) << nom;
}

}  // namespace
}  // namespace tarvenn::visio
