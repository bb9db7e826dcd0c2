/*
 * Checks the signed requests to the relay at two levels. The first tests call the pure functions
 * with fixed inputs: signature, Retry-After reading, reply sorting, error texts and request
 * preparation. The RelaisEnLigne tests then send real HTTP requests to RelaisFactice, which
 * recomputes each signature itself, so an error shared by both ends of the program's own code
 * would still show. A manual clock fixes the timestamp, which lets the same signature constants
 * serve at both levels.
 */
#include "dorsaline/requete_relais.h"

#include <gtest/gtest.h>

#include "dorsaline/relais_factice.h"
#include "execution/horloge_manuelle.h"
#include "fakes/resultat_tache.h"

namespace tarvenn::dorsaline {
namespace {

using execution::http::ErreurHttp;
using execution::http::GenreErreurHttp;

// Fixed signatures pin the exact bytes that are signed. The cases cover a query whose plus sign
// stays encoded as %2B, a POST with an empty body, and a key with an accented letter taken as
// UTF-8. A change in field order, separator or encoding breaks them.
TEST(SignatureRelais, VecteursDeReference) {
    struct Cas {
        std::string cle, methode, chemin, corps, attendu;
    };
    const std::string cle = "cle-essai-0123456789";
    const std::string prefixe(prefixe_relais);
    const Cas cas[] = {
        {cle, "GET", "/etat", "", "sha256=3d6d3d259e56c34913725ba17d1ddce4c6efc95b8bc78bf7f7dadca5f87bff66"},
        {cle, "POST", "/evenements", R"({"idEvenement":"e1"})",
         "sha256=4cd6a7b74f81eb5661b990921fd786cdec8829f07c2b09136e8402f28e25635b"},
        {cle, "GET", "/contact?numero=%2B33612345678", "",
         "sha256=493a352566d89a86c28ef905bebcb361c7497fce75dcae53d99146bf90cc93c6"},
        {cle, "POST", "/notes", "",
         "sha256=1bfe523d7e862fae7b3c58c4666d2fc28c7005a986990afeec6a6aa641e522d7"},
        {"clé", "GET", "/etat", "",
         "sha256=d091148478189d521ad9c2a75aa92859cde424a7d628a79b72de361fad99ca4f"},
    };
    // The signed path includes the relay prefix; a signature over "/etat" alone would not match.
    for (const auto& c : cas)
        EXPECT_EQ(signature_relais(c.cle, 1700000000, c.methode, prefixe + c.chemin, c.corps), c.attendu)
            << c.methode << " " << c.chemin;
    // The digest of an empty body is the SHA-256 of zero bytes, not an empty string.
    EXPECT_EQ(empreinte_corps(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(empreinte_corps(R"({"idEvenement":"e1"})"),
              "3742dce42f670938187f730cd8957a147b4546491fda827c378915ecfda71694");
}

TEST(SignatureRelais, ReessayerApres) {
    // Accepted values are decimal digits with at most one plus sign in front and blanks around
    // them. The largest 64-bit value passes, and one more gives nothing instead of wrapping to 0.
    // The HTTP date form is not read, so it counts as no delay given.
    const std::pair<std::string, std::optional<uint64_t>> cas[] = {
        {"120", 120},
        {"+7", 7},
        {" 30\t", 30},
        {"-1", std::nullopt},
        {"", std::nullopt},
        {"1.5", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"Wed, 21 Oct 2015 07:28:00 GMT", std::nullopt},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt},
        {"1\x01", std::nullopt},
        {"++1", std::nullopt},
    };
    for (const auto& [texte, attendu] : cas)
        EXPECT_EQ(lire_reessayer_apres(texte), attendu) << "«" << texte << "»";
}

TEST(SignatureRelais, ClassementDesReponses) {
    // The message comes from the body's "error" field when that is a string, even an empty one. A
    // body that is not JSON, not an object, or holds another type there gives the general text.
    // The received position is kept only when it is a whole number of zero or more: 4096 passes,
    // -5 and 5.5 are dropped without losing the message.
    struct Cas {
        uint16_t statut;
        std::string corps;
        std::string message;
        std::optional<uint64_t> recu;
    };
    const Cas cas[] = {
        {409, R"({"error":"déjà reçu","recu":4096})", "déjà reçu", 4096},
        {500, "<html>erreur</html>", "refus de Dorsaline", std::nullopt},
        {400, R"({"error":12})", "refus de Dorsaline", std::nullopt},
        {409, R"({"error":"x","recu":-5})", "x", std::nullopt},
        {409, R"({"error":"x","recu":5.5})", "x", std::nullopt},
        {403, R"({"error":""})", "", std::nullopt},
        {404, R"(["error"])", "refus de Dorsaline", std::nullopt},
        {301, "", "refus de Dorsaline", std::nullopt},
    };
    for (const auto& c : cas) {
        auto r = verifier_reponse_relais(ReponseRelais{c.statut, c.corps, 60});
        ASSERT_FALSE(r.has_value()) << c.corps;
        EXPECT_EQ(r.error().statut, c.statut);
        EXPECT_EQ(r.error().message, c.message) << c.corps;
        EXPECT_EQ(r.error().recu, c.recu) << c.corps;
        // The delay travels with the error, whatever the status, so a caller can still wait as
        // long as the relay asked.
        EXPECT_EQ(r.error().reessayer_apres, 60u);
    }
    // The body "x" is not JSON, yet these statuses pass: success depends on the status alone, and
    // reading the body is left to the caller.
    for (uint16_t s : {200, 204, 299})
        EXPECT_TRUE(verifier_reponse_relais(ReponseRelais{s, "x", {}}).has_value());
}

// A TLS failure reads like a failed connection, while a refused certificate has its own text. A
// reply that is too large falls under the general one.
TEST(SignatureRelais, TextesDesPannesDeTransport) {
    EXPECT_EQ(decrire_erreur_reseau(ErreurHttp{GenreErreurHttp::delai_depasse, {}, {}}), "délai dépassé");
    EXPECT_EQ(decrire_erreur_reseau(ErreurHttp{GenreErreurHttp::connexion, {}, {}}), "connexion impossible");
    EXPECT_EQ(decrire_erreur_reseau(ErreurHttp{GenreErreurHttp::tls, {}, {}}), "connexion impossible");
    EXPECT_EQ(decrire_erreur_reseau(ErreurHttp{GenreErreurHttp::certificat, {}, {}}), "certificat refusé");
    EXPECT_EQ(decrire_erreur_reseau(ErreurHttp{GenreErreurHttp::trop_grande, {}, {}}), "erreur réseau");
    EXPECT_EQ(decrire_erreur_reseau(ErreurHttp{GenreErreurHttp::autre, {}, {}}), "erreur réseau");
}

// The client is left empty because preparing a request sends nothing; tests that go over the
// network use the fixture's connexion instead.
ConnexionRelais connexion_essai(std::string origine = "https://cabinet.example.fr") {
    return ConnexionRelais{std::move(origine), "poste-1", "cle-essai-0123456789", ClientRelais{}};
}

TEST(SignatureRelais, RequetePreparee) {
    struct Cas {
        RequeteRelais requete;
        std::string type;
        std::string corps;
    };
    // The content type follows from method, body and the binary flag. A GET without a body has
    // none, a POST keeps the JSON type even with an empty body, the flag selects octet-stream, and
    // a GET that does carry a body is typed as JSON.
    const Cas cas[] = {
        {{"GET", "/etat", "", false}, "", ""},
        {{"POST", "/notes", "", false}, "application/json", ""},
        {{"PUT", "/enregistrements/a?debut=0", "\x01\x02", true}, "application/octet-stream", "\x01\x02"},
        {{"GET", "/x", "{}", false}, "application/json", "{}"},
    };
    for (const auto& c : cas) {
        auto r = preparer_requete_relais(connexion_essai(), c.requete, 1700000000);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->url, "https://cabinet.example.fr/api/webhooks/telephonie/poste/v1" + c.requete.chemin);
        EXPECT_EQ(r->type_contenu, c.type) << c.requete.chemin;
        EXPECT_EQ(r->corps, c.corps);
        // Exactly three headers, in this order: identifier, timestamp, signature. The content type
        // is held in its own field, so it is not counted here.
        ASSERT_EQ(r->en_tetes.size(), 3u);
        EXPECT_EQ(r->en_tetes[0], (std::pair<std::string, std::string>{"x-poste-id", "poste-1"}));
        EXPECT_EQ(r->en_tetes[1].second, "1700000000");
        EXPECT_EQ(r->en_tetes[2].first, "x-telephonie-signature");
        // The relay signs the target it receives. If the HTTP engine rewrote the path, say by
        // decoding %2B, the two signatures would differ and the request would get 401.
        EXPECT_TRUE(r->chemin_tel_quel);
        EXPECT_EQ(r->agent_utilisateur, "Tarvenn-Phone/0.2.12");
        EXPECT_EQ(r->limite_connexion, std::chrono::milliseconds(8000));
        EXPECT_EQ(r->limite_totale, std::chrono::milliseconds(20000));
    }
    auto piege = connexion_essai();
    // A line break in the identifier would add a header of its own to the request. Preparation
    // fails instead, and the error has no status since no relay answered.
    piege.identifiant = "poste\r\nx-autre: 1";
    auto r = preparer_requete_relais(piege, {"GET", "/etat", "", false}, 1);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "Dorsaline injoignable (erreur réseau)");
    EXPECT_FALSE(r.error().statut.has_value());
}

// Requests through the HTTP engine to the fake relay, which checks every signature itself.
class RelaisEnLigne : public ::testing::Test {
  protected:
    execution::Runtime runtime{2, 2};
    std::shared_ptr<execution::http::MoteurHttp> moteur = std::make_shared<execution::http::MoteurHttp>();
    // The wall time is in milliseconds: 1,700,000,000,500 gives the timestamp 1700000000, with the
    // half second dropped. That is the time used in the reference signatures, so they can be
    // compared again below.
    std::shared_ptr<execution::HorlogeManuelle> horloge =
        std::make_shared<execution::HorlogeManuelle>(1'000, 1'700'000'000'500);
    RelaisFactice relais{"poste-1", "cle-essai-0123456789"};

    // Same identifier and key as the fake relay, so a test that wants a refusal changes its own
    // copy.
    ConnexionRelais connexion() {
        return ConnexionRelais{relais.origine(), "poste-1", "cle-essai-0123456789",
                               construire_client_relais(moteur, horloge)};
    }
    template <class T>
    T executer(asio::awaitable<T> tache) {
        // Starts the coroutine on the runtime and waits for its end. The T handed back is often
        // itself an expected, so a test still checks the call's own success afterwards.
        auto f = fakes::lancer_futur(runtime, std::move(tache));
        auto r = fakes::obtenir(f);
        EXPECT_TRUE(r.has_value());
        return std::move(*r);
    }
};

TEST_F(RelaisEnLigne, GetSigneSansTypeDeContenu) {
    // Retry-After is given as "+7" to show that the header of a real reply goes through the same
    // reading as in the table above: it comes out as 7.
    relais.scripter("GET /etat", {{200, R"({"actif":true})", {{"Retry-After", "+7"}}}});
    auto r = executer(requete_signee_relais(connexion(), {"GET", "/etat", "", false}));
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(r->statut, 200);
    EXPECT_EQ(r->corps, R"({"actif":true})");
    EXPECT_EQ(r->reessayer_apres, 7u);
    const auto j = relais.journal();
    ASSERT_EQ(j.size(), 1u);
    EXPECT_TRUE(j[0].signature_valide);
    EXPECT_EQ(j[0].cible, "/api/webhooks/telephonie/poste/v1/etat");
    EXPECT_EQ(j[0].en_tete("x-telephonie-horodatage"), "1700000000");
    // The same constant as the first reference vector: the bytes that went over the wire are the
    // ones signed there.
    EXPECT_EQ(j[0].en_tete("x-telephonie-signature"),
              "sha256=3d6d3d259e56c34913725ba17d1ddce4c6efc95b8bc78bf7f7dadca5f87bff66");
    EXPECT_FALSE(j[0].a_en_tete("content-type"));
}

TEST_F(RelaisEnLigne, PostVideEtBinaireSignes) {
    auto r = executer(requete_signee_relais(connexion(), {"POST", "/notes", "", false}));
    ASSERT_TRUE(r.has_value());
    // The length is given because the literal starts with a zero byte; without it the string would
    // be empty and the test would send no data.
    const std::string octets("\x00\xff\x10", 3);
    // The space in the identifier is already encoded as %20. The signature holds only if it
    // arrives in that form, neither decoded nor encoded twice.
    r = executer(requete_signee_relais(connexion(), {"PUT", "/enregistrements/u%201?debut=0", octets, true}));
    ASSERT_TRUE(r.has_value());
    const auto j = relais.journal();
    ASSERT_EQ(j.size(), 2u);
    EXPECT_TRUE(j[0].signature_valide);
    EXPECT_EQ(j[0].en_tete("content-type"), "application/json");
    EXPECT_EQ(j[0].en_tete("x-telephonie-signature"),
              "sha256=1bfe523d7e862fae7b3c58c4666d2fc28c7005a986990afeec6a6aa641e522d7");
    EXPECT_TRUE(j[1].signature_valide);
    EXPECT_EQ(j[1].corps, octets);
    EXPECT_EQ(j[1].en_tete("content-type"), "application/octet-stream");
}

TEST_F(RelaisEnLigne, MauvaiseCleRefuseeParLeRelais) {
    auto c = connexion();
    c.cle = "autre-cle";
    auto r = executer(requete_signee_relais(c, {"GET", "/etat", "", false}));
    // A 401 is still a received reply, so the request itself succeeds. Only
    // verifier_reponse_relais turns it into an error, with the text taken from the relay's body.
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->statut, 401);
    auto v = verifier_reponse_relais(*r);
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error().message, "signature invalide");
}

TEST_F(RelaisEnLigne, ContactSigneAvecLaRequete) {
    // Three answers for one route, used up in order by the three calls below: a full contact, a
    // 200 without its status field, then an outage.
    relais.scripter("GET /contact", {{200, R"({"statut":"CONNU","nom":"Mme Durand","url":null,"x":1})", {}},
                                     {200, R"({"nom":"sans statut"})", {}},
                                     {503, R"({"error":"maintenance"})", {}}});
    auto r = executer(demander_contact_relais(connexion(), "+33612345678"));
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(r->statut, "CONNU");
    EXPECT_EQ(r->nom, "Mme Durand");
    // A null link reads as absent, and the unknown field "x" does not make the reply unreadable.
    EXPECT_FALSE(r->url.has_value());
    const auto j = relais.journal();
    EXPECT_TRUE(j[0].signature_valide);
    // The plus sign of the number must be sent as %2B, since a bare plus in a query is commonly
    // read as a space.
    EXPECT_EQ(j[0].cible, "/api/webhooks/telephonie/poste/v1/contact?numero=%2B33612345678");
    EXPECT_EQ(j[0].en_tete("x-telephonie-signature"),
              "sha256=493a352566d89a86c28ef905bebcb361c7497fce75dcae53d99146bf90cc93c6");

    r = executer(demander_contact_relais(connexion(), "+33612345678"));
    ASSERT_FALSE(r.has_value());
    // The error keeps status 200 beside its text, so an unreadable reply can be told from a relay
    // that was not reached.
    EXPECT_EQ(r.error(), erreur_relais(200, "réponse illisible"));
    r = executer(demander_contact_relais(connexion(), "+33612345678"));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().statut, 503);
    EXPECT_EQ(r.error().message, "maintenance");
}

// A hostile relay's texts come in bounded: the name cut at a character's end and marked, a card's link too long to open
// whole left out, a refusal's text cut.
TEST_F(RelaisEnLigne, ContactEtRefusBornes) {
    // Half a million two-byte letters make a name of 1,000,000 bytes, so a cut by bytes could fall
    // inside a letter.
    std::string nom;
    for (int i = 0; i < 500'000; ++i)
        nom += "é";
    const std::string lien = "https://cabinet.example/clients/" + std::string(1'000'000, '7');
    relais.scripter("GET /contact",
                    {{200, nlohmann::json{{"statut", "CONNU"}, {"nom", nom}, {"url", lien}}.dump(), {}},
                     {503, nlohmann::json{{"error", std::string(4'000'000, 'x')}}.dump(), {}}});
    auto r = executer(demander_contact_relais(connexion(), "+33612345678"));
    ASSERT_TRUE(r.has_value()) << r.error().message;
    ASSERT_TRUE(r->nom);
    // 79 letters of two bytes are 158 bytes, and the ellipsis brings the name to 80 characters.
    EXPECT_EQ(*r->nom, nom.substr(0, 79 * std::string_view("é").size()) + "…");
    EXPECT_FALSE(r->url.has_value());
    r = executer(demander_contact_relais(connexion(), "+33612345678"));
    ASSERT_FALSE(r.has_value());
    // Of the 4,000,000 characters sent, 256 remain, with no ellipsis, unlike the name.
    EXPECT_EQ(r.error().message, std::string(256, 'x'));
}

TEST_F(RelaisEnLigne, PosterJsonIllisibleEtInjoignable) {
    // The first answer has a success status but no JSON: envoyer_json_relais reports it as an
    // error with its 201 and does not hand back an empty value.
    relais.scripter("POST /notes", {{201, "pas du json", {}}, {200, R"({"ok":true})", {}}});
    auto r = executer(envoyer_json_relais(connexion(), "POST", "/notes", {{"texte", "a"}}));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), erreur_relais(201, "réponse illisible"));
    r = executer(envoyer_json_relais(connexion(), "POST", "/notes", {{"texte", "a"}}));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ((*r)["ok"], true);
    EXPECT_EQ(relais.journal().back().corps, R"({"texte":"a"})");

    auto absent = connexion();
    // Nothing is expected to listen on port 1, so the connection fails at once. With no reply
    // there is no status, which is how callers recognise an unreachable relay.
    absent.origine = "http://127.0.0.1:1";
    auto e = executer(requete_signee_relais(absent, {"GET", "/etat", "", false}));
    ASSERT_FALSE(e.has_value());
    EXPECT_EQ(e.error().message, "Dorsaline injoignable (connexion impossible)");
    EXPECT_FALSE(e.error().statut.has_value());
}

TEST_F(RelaisEnLigne, CertificatHorsDeLaConfianceRefuse) {
    fakes::ServeurHttpsFactice etranger;  // its authority is never given to the client
    etranger.demarrer();
    // Not started: only its authority file is used. The client does have an extra authority to
    // trust, just not the one that signed the other server's certificate, so the refusal is due to
    // the chain and not to a missing setting.
    fakes::ServeurHttpsFactice confiance;
    auto cx = connexion();
    cx.origine = etranger.url("");
    cx.client.fichier_ca_supplementaire = confiance.fichier_ca();
    auto e = executer(requete_signee_relais(cx, {"GET", "/etat", "", false}));
    ASSERT_FALSE(e.has_value());
    EXPECT_EQ(e.error().message, "Dorsaline injoignable (certificat refusé)");
    EXPECT_FALSE(e.error().statut.has_value());
}

}  // namespace
}  // namespace tarvenn::dorsaline
