// The identification API's key and test commands, the cabinet directory and the client search, against the
// fake API over TLS.
#include <gtest/gtest.h>

#include "coeur/acces_coeur.h"
#include "dorsaline/acces_dorsaline.h"
#include "dorsaline/identification/annuaire_cabinet.h"
#include "dorsaline/module_dorsaline.h"
#include "fakes/resultat_tache.h"
#include "montage_identification.h"

namespace tarvenn::dorsaline {
namespace {

using J = commun::Json;

// Drives the identification commands against the fake HTTPS API and compares what comes back. A
// test scripts a path with `repondre`, sends a command through the fixture, then checks the reply,
// the requests the API logged and what the command left in the core: the key, the members list,
// the published snapshots. The reply is flattened to one string, the JSON text of a success or the
// message of an error, so a single comparison covers both outcomes and a mismatch prints the whole
// answer.
std::string texte(const cadre::ReponseCommande& r) {
    return r ? r->dump() : r.error();
}

// GoogleTest builds a new fixture for each test, so a key erased or a setting switched off in one
// test never reaches the next.
class ApiIdentification : public ::testing::Test {
  protected:
    MontageIdentification m;
};

TEST_F(ApiIdentification, TestDUnNumeroSelonLaReponse) {
    // Shared by the two kinds of surprise in the table: a status without a text of its own (418)
    // and a 200 whose body is not JSON.
    const std::string inattendu = "Réponse inattendue de Dorsaline.";
    struct Cas {
        int statut;
        std::string corps;
        std::string attendu;
    };
    // A client counts only when `trouve` is true and a client is given: either one alone answers
    // null. The last row shows the members the API left out coming back as null or as empty lists.
    const Cas cas[] = {
        {401, "{}", "Clé d'API refusée par Dorsaline (inconnue ou révoquée)."},
        {403, "{}",
         "Refus de Dorsaline : la clé doit porter la seule portée « telephonie:identifier », et « afficher "
         "le nom "
         "de l'appelant » doit être activé (Téléphonie › Postes)."},
        {404, "{}",
         "Adresse de l'API introuvable : utilisez l'adresse de Dorsaline (https://dorsaline.example), pas "
         "celle "
         "du cabinet."},
        {429, "{}", "Trop d'identifications pour cette clé : réessayez dans une minute."},
        {418, "{}", inattendu},
        {503, "{}", "Dorsaline est momentanément indisponible."},
        {200, "<html>", inattendu},
        {200, R"({"trouve":true})", "null"},
        {200, R"({"trouve":false,"client":{"nom":"A"}})", "null"},
        {200, R"({"trouve":true,"client":{"nom":"Durand","url":"/c/1"}})",
         R"({"nom":"Durand","prenom":null,"agence":null,"dernierContrat":null,"contrats":[],"derniereActivite":null,"historique":[],"sujets":[],"url":"/c/1"})"},
    };
    for (const auto& c : cas) {
        // Scripts are kept by path, so this replaces the previous row's answer.
        m.api.repondre("/api/caller-id", {c.statut, c.corps});
        EXPECT_EQ(texte(m.envoyer("tester_identification", {{"numero", "0692 12 34 56"}})), c.attendu)
            << c.statut << " " << c.corps;
    }
    const auto appel = m.api.appels().back();
    // The spaces typed by the user are gone, the leading 0 has become +262, and the plus is
    // written %2B because a bare + in a query can be read as a space.
    EXPECT_EQ(appel.cible, "/api/caller-id?numero=%2B262692123456");
    EXPECT_EQ(appel.autorisation, std::string("Bearer ") + cle_essai);
    EXPECT_EQ(appel.accept, "application/json");
    // Trying a number from the settings must not touch the host's `etats`, whatever the API
    // answered.
    EXPECT_TRUE(m.hote->etats.empty());
}

TEST_F(ApiIdentification, TestSansCleOuSansNumero) {
    // The command still asks the API with the setting off, unlike the directory refresh. The guard
    // is a temporary that ends with this statement, so it is not held while the command runs.
    tarvenn::coeur::etat_coeur(*m.coeur).verrouiller()->reglages.identification_appelant = false;
    m.api.repondre("/api/caller-id", {200, R"({"trouve":false})"});
    EXPECT_EQ(texte(m.envoyer("tester_identification", {{"numero", "0692123456"}})), "null");
    EXPECT_EQ(texte(m.envoyer("tester_identification", {{"numero", "abc"}})), "Numéro invalide.");
    // One request for two commands: "abc" was refused before anything was sent.
    EXPECT_EQ(m.api.appels().size(), 1u);
    *cle_identification(*m.coeur).verrouiller() = std::nullopt;
    EXPECT_EQ(texte(m.envoyer("tester_identification", {{"numero", "0692123456"}})),
              "Aucune clé d'API n'est enregistrée.");
}

TEST_F(ApiIdentification, ReponseTropLente) {
    // The fake sleeps 3000 ms before it answers, so the test holds as long as the client's limit
    // is shorter; a limit raised to that length needs a longer delay here.
    m.api.repondre("/api/caller-id", {200, R"({"trouve":false})", std::chrono::milliseconds(3000)});
    EXPECT_EQ(texte(m.envoyer("tester_identification", {{"numero", "0692123456"}})),
              "Dorsaline ne répond pas (délai dépassé).");
}

TEST_F(ApiIdentification, ReponseCoupeeOuStatutCoupe) {
    // A success whose body is cut short is an incomplete answer; a refusal cut short is still read by its
    // status.
    m.api.repondre("/api/caller-id", {200, R"({"trouve":true,"client":{"nom":"Durand"}})", {}, false, true});
    // The 41 bytes sent form a complete JSON object but are announced as 82. Parsing alone would
    // accept them, so the refusal has to come from the missing length.
    EXPECT_EQ(texte(m.envoyer("tester_identification", {{"numero", "0692123456"}})),
              "Dorsaline ne répond pas (réponse incomplète).");
    m.api.repondre("/api/caller-id", {503, R"({"error":"maintenance en cours"})", {}, false, true});
    EXPECT_EQ(texte(m.envoyer("tester_identification", {{"numero", "0692123456"}})),
              "Dorsaline est momentanément indisponible.");
}

TEST_F(ApiIdentification, CertificatHorsDeLaConfianceRefuse) {
    fakes::ServeurHttpsFactice etranger;  // the client trusts the fake API's authority, not this one's
    // No route is given to this server: the TLS handshake must fail before a request, and the key
    // in its header, can go out.
    etranger.demarrer();
    tarvenn::coeur::etat_coeur(*m.coeur).verrouiller()->reglages.adresse_identification = etranger.url("");
    EXPECT_EQ(texte(m.envoyer("tester_identification", {{"numero", "0692123456"}})),
              "Certificat de Dorsaline refusé : connexion non sûre, la clé n'a pas été envoyée.");
}

TEST_F(ApiIdentification, EnregistrementEtEffacementDeLaCle) {
    // Scripted first because saving a key also loads the directory, which the members count below
    // checks.
    m.api.repondre("/api/caller-id/membres", {200, R"([{"nomComplet":"Léa","poste":"101"}])"});
    // A space inside the key is refused and the key in use stays; spaces and line breaks around it
    // are trimmed further down.
    EXPECT_EQ(texte(m.envoyer("enregistrer_cle_identification", {{"cle", " a b "}})), texte_cle_illisible);
    EXPECT_EQ(*cle_identification(*m.coeur).verrouiller(), cle_essai);
    EXPECT_EQ(
        texte(m.envoyer("enregistrer_cle_identification", {{"cle", std::string("\n ") + cle_essai + " \n"}})),
        "null");
    EXPECT_EQ(m.coffre->secrets.at("dorsaline-identification"), cle_essai);
    EXPECT_EQ(lien_dorsaline(*m.coeur).verrouiller()->membres.size(), 1u);
    // A blank key means erase: the vault entry, the key in memory and the members loaded with it
    // go together.
    EXPECT_EQ(texte(m.envoyer("enregistrer_cle_identification", {{"cle", "   "}})), "null");
    EXPECT_FALSE(m.coffre->secrets.contains("dorsaline-identification"));
    EXPECT_FALSE(cle_identification(*m.coeur).verrouiller()->has_value());
    EXPECT_TRUE(lien_dorsaline(*m.coeur).verrouiller()->membres.empty());
    // Taken after the last command, so that no command runs while the test holds the host's mutex.
    std::lock_guard v(m.hote->mutex);
    EXPECT_FALSE(m.hote->instantanes.back().dorsaline.cle_identification);
}

TEST_F(ApiIdentification, AnnuaireDuCabinet) {
    // Puts names and kinds in one string, so that a comparison checks the order and the count too.
    auto noms = [&] {
        std::string s;
        for (const auto& d : copie_membres_dorsaline(*m.coeur))
            s += d.nom + ":" + std::string(mot(d.genre)) + ";";
        return s;
    };
    // The list an entry comes from decides its kind unless `genre` says otherwise: A is an agency
    // through `genre`, while B stays an adviser although its `type` says AGENCE. C is named by
    // `libelle`.
    m.api.repondre(
        "/api/caller-id/membres",
        {200,
         R"({"membres":[{"nomComplet":"A","poste":"1","genre":"agence"}],"conseillers":[{"nomComplet":"B","poste":"2","type":"AGENCE"}],"agences":[{"libelle":"C","poste":"3"}]})"});
    EXPECT_EQ(texte(m.envoyer("rafraichir_annuaire")), "null");
    EXPECT_EQ(noms(), "A:agence;B:conseiller;C:agence;");
    const auto publies = m.publiees.nombre();
    // An unreachable API keeps the list already loaded, whereas the 401 below empties it. The
    // command answers null in both cases, so the list alone tells them apart.
    tarvenn::coeur::etat_coeur(*m.coeur).verrouiller()->reglages.adresse_identification =
        "https://127.0.0.1:1";
    EXPECT_EQ(texte(m.envoyer("rafraichir_annuaire")), "null");
    EXPECT_EQ(noms(), "A:agence;B:conseiller;C:agence;");
    tarvenn::coeur::etat_coeur(*m.coeur).verrouiller()->reglages.adresse_identification = m.api.base();
    m.api.repondre("/api/caller-id/membres", {401, "{}"});
    EXPECT_EQ(texte(m.envoyer("rafraichir_annuaire")), "null");
    EXPECT_EQ(noms(), "");
    // Two refreshes ran since `publies` was read, the unreachable one and the refused one.
    EXPECT_EQ(m.publiees.nombre(), publies + 2);
    // Fills the list again; otherwise finding it empty after the unknown shape below would prove
    // nothing.
    m.api.repondre("/api/caller-id/membres", {200, R"([{"nomComplet":"A","poste":"1"}])"});
    EXPECT_EQ(texte(m.envoyer("rafraichir_annuaire")), "null");
    m.api.repondre("/api/caller-id/membres", {200, R"({"autre":[]})"});
    EXPECT_EQ(texte(m.envoyer("rafraichir_annuaire")), "null");
    EXPECT_EQ(noms(), "");
    m.api.repondre("/api/caller-id/membres", {200, R"([{"nomComplet":"A","poste":"1"}])"});
    EXPECT_EQ(texte(m.envoyer("rafraichir_annuaire")), "null");
    tarvenn::coeur::etat_coeur(*m.coeur).verrouiller()->reglages.identification_appelant = false;
    // Read after the refill, so that it counts nothing but the refresh made with the setting off,
    // which empties the list without publishing.
    const auto avant = m.publiees.nombre();
    EXPECT_EQ(texte(m.envoyer("rafraichir_annuaire")), "null");
    EXPECT_EQ(noms(), "");
    EXPECT_EQ(m.publiees.nombre(), avant);
}

TEST_F(ApiIdentification, LeRafraichissementRelitUneCleManquante) {
    *cle_identification(*m.coeur).verrouiller() = std::nullopt;
    // The stored key carries a space and a line break, which must be trimmed before it is used.
    m.coffre->secrets["dorsaline-identification"] = std::string(" ") + cle_essai + "\n";
    m.api.repondre("/api/caller-id/membres", {200, R"([{"nomComplet":"Léa","poste":"101"}])"});
    auto etape = etape_annuaire_cabinet(m.services->identification);
    auto passe = fakes::lancer_futur(m.runtime, etape.executer(m.coeur));
    ASSERT_TRUE(fakes::obtenir(passe));
    EXPECT_EQ(*cle_identification(*m.coeur).verrouiller(), cle_essai);
    EXPECT_EQ(lien_dorsaline(*m.coeur).verrouiller()->membres.size(), 1u);
}

TEST_F(ApiIdentification, RechercheDeClients) {
    J resultats = J::array();
    // Entry 4 has the number of entry 2 once its spaces are removed (069200002), so it is dropped
    // as a duplicate. Of the 11 left, 8 are kept, and index 4 holds Client 5.
    for (int i = 0; i < 12; ++i)
        resultats.push_back(
            J{{"nomComplet", "Client " + std::to_string(i)},
              {"numero", i == 4 ? std::string("0692 0000 2") : "06920000" + std::to_string(i)}});
    resultats[2]["agence"] = "  Saint   Denis ";
    m.api.repondre("/api/caller-id/recherche", {200, J{{"resultats", resultats}}.dump()});
    // Trimmed, the query is one character long: too short to search, so no request is made.
    EXPECT_EQ(texte(m.envoyer("rechercher_clients", {{"q", " a "}})), "[]");
    EXPECT_TRUE(m.api.appels().empty());
    auto r = m.envoyer("rechercher_clients", {{"q", std::string(100, 'x')}});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->size(), 8u);
    EXPECT_EQ((*r)[2].dump(), R"({"nom":"Client 2","numero":"069200002","agence":"Saint Denis"})");
    EXPECT_EQ((*r)[4]["nom"], "Client 5");
    // The 100 characters typed are cut to 80 in the request.
    EXPECT_EQ(m.api.appels().back().cible, "/api/caller-id/recherche?q=" + std::string(80, 'x'));
    // A failed search answers an empty list, not an error.
    m.api.repondre("/api/caller-id/recherche", {500, "{}"});
    EXPECT_EQ(texte(m.envoyer("rechercher_clients", {{"q", "Durand"}})), "[]");
}

}  // namespace
}  // namespace tarvenn::dorsaline
