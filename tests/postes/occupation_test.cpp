// Occupancy against the fake phone API: the list and its record, a session the switch ended (one more
// reading, no more), the token dropped when no one occupies the station, sign-in and release.
#include "postes/occupation.h"
#include "essai_postes.h"
#include "messagerie/acces_messagerie.h"
#include "messagerie/module_messagerie.h"
#include "postes/identification_occupant.h"
#include "standard/jetons_occupant.h"

namespace tarvenn::postes {
namespace {

using standard::ReponseScriptee;

// Runs the occupants' reading, the sign-in and the release against scripted answers, then checks
// the traces they leave. The occupant's token lives in two places, in memory under the station's
// id and in the vault, and both must change together. The published record tells the window who
// occupies the station or why the session ended, and the messaging revision shows whether the
// thread was invalidated. Tests that need a session call tenir_jeton first; the others start
// without a token.
constexpr const char* jeton = "jeton-occupant-0123456789";

class Occupation : public EssaiPostes {
  protected:
    Occupation() { relier(); }
    // The token is kept outside the fixture, under the station's id. Left there, it would go out
    // with the next test's requests, and ListeFiltreeEtEnregistrement expects no such header.
    ~Occupation() override { standard::retenir_jeton_occupant("poste-12", std::nullopt); }

    // Puts a session in place without a sign-in request, in both stores, so that a test can see
    // each of them emptied or kept.
    void tenir_jeton() {
        standard::retenir_jeton_occupant("poste-12", jeton);
        coffre->secrets["occupant-poste"] = jeton;
    }
    std::expected<Occupants, std::string> occupants() { return executer(relire_occupants(client)); }
};

// Of three members only m2 remains: an empty id is dropped, and so is a name made of blanks, the
// no-break space included. The station's blank label is kept as received in the list, but the
// published record turns it into null.
TEST_F(Occupation, ListeFiltreeEtEnregistrement) {
    api.ajouter("GET /postes/occupants",
                ReponseScriptee(200, R"({"poste":{"id":"p1","libelle":"  "},"partage":true,"occupant":null,
                    "membres":[{"id":"","nom":"Sans id"},{"id":"m1","nom":" \u00a0 "},{"id":"m2","nom":"Bo"}]})"));
    auto r = occupants();
    ASSERT_TRUE(r);
    ASSERT_EQ(r->membres.size(), 1u);
    EXPECT_EQ(r->membres[0].id, "m2");
    EXPECT_EQ(json_occupants(*r)["poste"]["libelle"], "  ");
    EXPECT_EQ(occupant_publie(), R"({"partage":true,"poste":null,"personne":null,"fin":null})");
    EXPECT_FALSE(api.recues("/postes/occupants")[0].a_entete("x-occupant-poste"));
}

// The 401 is scripted for all readings, so the second one fails too. Exactly two requests prove
// that the retry, made without the token, does not start another.
TEST_F(Occupation, SessionTermineeRelueUneSeuleFois) {
    tenir_jeton();
    api.toujours("GET /postes/occupants", ReponseScriptee(401, R"({"motif":"occupant_expire"})"));
    // Taken before the reading, to show later that the end of the session moved the messaging
    // revision on.
    const auto revision = (*messagerie::etat_messagerie(*coeur).verrouiller())->revision;
    auto r = occupants();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), texte_session_terminee);
    auto lectures = api.recues("/postes/occupants");
    ASSERT_EQ(lectures.size(), 2u);
    EXPECT_EQ(lectures[0].entete("x-occupant-poste"), jeton);
    EXPECT_FALSE(lectures[1].a_entete("x-occupant-poste"));
    EXPECT_FALSE(coffre->secrets.contains("occupant-poste"));
    EXPECT_EQ(occupant_publie(), std::string(R"({"partage":false,"poste":null,"personne":null,"fin":")") +
                                     texte_session_terminee + "\"}");
    EXPECT_GT((*messagerie::etat_messagerie(*coeur).verrouiller())->revision, revision);

    // The end-of-session text survives a reading without occupant, and goes once someone occupies it.
    api.ajouter("GET /postes/occupants", ReponseScriptee(200, "{}"));
    ASSERT_TRUE(occupants());
    EXPECT_NE(occupant_publie().find(texte_session_terminee), std::string::npos);
    // An occupant may also come as a pair, id first and name second; here m1 is published.
    api.ajouter("GET /postes/occupants", ReponseScriptee(200, R"({"occupant":["m1","Ana"]})"));
    ASSERT_TRUE(occupants());
    EXPECT_EQ(occupant_publie(), R"({"partage":false,"poste":null,"personne":"m1","fin":null})");
}

// A successful answer naming no occupant also ends the session held here: the token leaves memory
// and vault, and the revision moves by exactly one.
TEST_F(Occupation, SansOccupantLeJetonTombe) {
    tenir_jeton();
    api.ajouter("GET /postes/occupants", ReponseScriptee(200, "{}"));
    const auto revision = (*messagerie::etat_messagerie(*coeur).verrouiller())->revision;
    ASSERT_TRUE(occupants());
    EXPECT_FALSE(standard::jeton_occupant("poste-12"));
    EXPECT_FALSE(coffre->secrets.contains("occupant-poste"));
    EXPECT_EQ((*messagerie::etat_messagerie(*coeur).verrouiller())->revision, revision + 1);

    // Without a token held, the thread is left as it is.
    api.ajouter("GET /postes/occupants", ReponseScriptee(200, "{}"));
    ASSERT_TRUE(occupants());
    EXPECT_EQ((*messagerie::etat_messagerie(*coeur).verrouiller())->revision, revision + 1);
}

// A negative inactivity delay makes the whole answer unreadable, just as a body that is not JSON
// does. The 503 and 404 answers get their own texts.
TEST_F(Occupation, EchecsDeLecture) {
    struct Cas {
        ReponseScriptee reponse;
        std::string texte;
    };
    const Cas cas[] = {
        {ReponseScriptee(200, R"({"inactiviteMinutes":-1})"), texte_occupants_illisibles},
        {ReponseScriptee(200, "<html>"), texte_occupants_illisibles},
        {ReponseScriptee(503, "{}"), "Le standard démarre : nouvel essai dans un instant."},
        {ReponseScriptee(404, "{}"), "Cette fonction n'est pas encore en service sur le standard."},
    };
    for (const auto& c : cas) {
        api.ajouter("GET /postes/occupants", c.reponse);
        auto r = occupants();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.texte);
    }
    // None of the failed readings published a record.
    EXPECT_EQ(occupant_publie(), "null");
    // Without the account's secret in the vault, the reading ends with the text for a station that
    // is not linked.
    coffre->secrets.erase("compte-standard");
    EXPECT_EQ(occupants().error(), texte_non_relie);
}

// The member is checked before the code: the first case has both wrong and gets the text about the
// name. The last code is two Arabic-Indic digits taking four bytes, so counting bytes alone would
// accept it.
TEST_F(Occupation, ArgumentsRefusesSansRequete) {
    struct Cas {
        std::string membre;
        std::string code;
        const char* texte;
    };
    const Cas cas[] = {
        {"", "12", texte_choisir_nom},
        {std::string(201, 'm'), "1234", texte_choisir_nom},
        {"m\n1", "1234", texte_choisir_nom},
        {"m1", "123", texte_code_quatre_chiffres},
        {"m1", "12a4", texte_code_quatre_chiffres},
        {"m1", "\xd9\xa1\xd9\xa2", texte_code_quatre_chiffres},
    };
    for (const auto& c : cas) {
        auto r = executer(identifier_occupant(client, c.membre, c.code));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.texte) << c.membre << " " << c.code;
    }
    EXPECT_TRUE(api.recues().empty());
}

// The code travels as text, which keeps the leading zero of "0420". The sign-in itself carries the
// station's credentials and no occupant header, the token being what it brings back.
TEST_F(Occupation, IdentificationPuisLiberation) {
    api.ajouter("POST /postes/occupant",
                ReponseScriptee(
                    200, std::string(R"({"occupant":{"id":"m1","nom":"Ana"},"jeton":")") + jeton + "\"}"));
    api.toujours("GET /postes/presence", ReponseScriptee(200, "{}"));
    auto r = executer(identifier_occupant(client, "m1", "0420"));
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, "Ana");
    auto envoi = api.recues("/postes/occupant").at(0);
    EXPECT_EQ(nlohmann::json::parse(envoi.corps), (nlohmann::json{{"membreId", "m1"}, {"code", "0420"}}));
    EXPECT_TRUE(envoi.entete("authorization").starts_with("Basic "));
    EXPECT_FALSE(envoi.a_entete("x-occupant-poste"));
    EXPECT_EQ(coffre->secrets.at("occupant-poste"), jeton);
    EXPECT_EQ(occupant_publie(), R"({"partage":false,"poste":null,"personne":"m1","fin":null})");
    // The station re-read after the sign-in carries the token.
    EXPECT_EQ(api.recues("/postes/presence").at(0).entete("x-occupant-poste"), jeton);

    // Released by the switch already: the release still succeeds and shows no end-of-session text.
    api.ajouter("DELETE /postes/occupant", ReponseScriptee(401, R"({"motif":"occupant_inconnu"})"));
    api.ajouter("GET /postes/occupants", ReponseScriptee(200, "{}"));
    // An empty result means success. The switch's occupant_inconnu counts as released, since the
    // session is gone either way.
    EXPECT_EQ(executer(changer_occupant(client)), std::nullopt);
    // The release, second request on this path, still carries the token; both copies are dropped
    // afterwards.
    EXPECT_EQ(api.recues("/postes/occupant").at(1).entete("x-occupant-poste"), jeton);
    EXPECT_FALSE(standard::jeton_occupant("poste-12"));
    EXPECT_FALSE(coffre->secrets.contains("occupant-poste"));
    EXPECT_EQ(occupant_publie(), R"({"partage":false,"poste":null,"personne":null,"fin":null})");
}

// A refusal leaves the session already held untouched. The motive decides, not the status: a 401
// with poste_inconnu concerns the station, so the token stays, whereas occupant_inconnu in the
// previous test removes it.
TEST_F(Occupation, IdentificationOuLiberationRefusee) {
    tenir_jeton();
    api.ajouter("POST /postes/occupant", ReponseScriptee(403, R"({"motif":"code_faux","essaisRestants":2})"));
    auto r = executer(identifier_occupant(client, "m1", "0000"));
    EXPECT_EQ(r.error(), "Code incorrect, encore 2 essais.");
    api.ajouter("DELETE /postes/occupant", ReponseScriptee(401, R"({"motif":"poste_inconnu"})"));
    EXPECT_EQ(executer(changer_occupant(client)),
              "Le standard ne reconnaît plus ce poste : refaites l'appairage avec un nouveau code.");
    EXPECT_EQ(standard::jeton_occupant("poste-12"), jeton);
    EXPECT_EQ(coffre->secrets.at("occupant-poste"), jeton);
    EXPECT_EQ(occupant_publie(), "null");
}

}  // namespace
}  // namespace tarvenn::postes
