/*
 * Checks a device's encryption client from its creation to its saved form. json_client writes the
 * client as a JSON record and lire_client reads it back: client_complet supplies a well-filled
 * client for the round trip, attendre_egaux compares the two sides, and the strict-reading test
 * edits one valid record case by case. Around this core, other tests fix the base64 form used
 * inside the record, the wording of errors, the order of a store snapshot and the way a service
 * reply becomes a body or an error. No state at file level links the tests.
 */
#include "chiffrement-perso/client_e2e.h"

#include <gtest/gtest.h>

#include "chiffrement-perso/client_serialise.h"
#include "chiffrement-perso/reponse_service.h"
#include "chiffrement-perso/textes_signes.h"
#include "fixtures_e2e.h"
#include "mls/stockage.h"

namespace tarvenn::chiffrement {
namespace {

using nlohmann::ordered_json;

// The bytes fb ff split into the six-bit groups 62, 63 and 60, the last padded with two zero bits,
// which gives "-", "_" and "8" and so exercises both characters that differ from standard base64.
TEST(Base64E2e, AlphabetUrlSansRemplissageLuStrictement) {
    EXPECT_EQ(encoder_base64(Octets{0xfb, 0xff}), "-_8");
    EXPECT_EQ(decoder_base64("-_8").value(), (Octets{0xfb, 0xff}));
    EXPECT_EQ(decoder_base64("").value(), Octets{});
    // "-_9" differs from "-_8" only in the two unused low bits (61 instead of 60): accepting it
    // would give two texts for the same bytes. "A" carries six bits, too few for a byte. The
    // others fail on padding, the standard alphabet, a space or a line break.
    for (std::string_view mauvais : {"-_8=", "+/8", "AB C", "A", "-_9", "QQ==", "Zg\n"})
        EXPECT_EQ(decoder_base64(mauvais).error(), (ErreurChiffrement{GenreErreur::Format, "base64"}))
            << mauvais;
}

TEST(ErreurChiffrement, TextesAffiches) {
    const std::pair<ErreurChiffrement, std::string> cas[] = {
        {{GenreErreur::Format, "clé"}, "format invalide : clé"},
        {{GenreErreur::SignatureInvalide, ""}, "signature invalide"},
        {{GenreErreur::NonAtteste, ""}, "appareil non attesté par la clé maîtresse de son compte"},
        {{GenreErreur::ConversationInconnue, ""}, "conversation inconnue sur cet appareil"},
        {{GenreErreur::HorsConversation, ""}, "cet appareil ne fait plus partie de la conversation"},
        {{GenreErreur::AppareilInconnu, "c/a"}, "appareil inconnu de l'annuaire local : c/a"},
        {{GenreErreur::CleChangee, "c2"},
         "la clé de ce contact a changé : confirmation de l'utilisateur requise (c2)"},
        {{GenreErreur::WelcomeInattendu, ""}, "ce Welcome ne correspond pas à la conversation attendue"},
        {{GenreErreur::PreuveAjoutInvalide, ""},
         "preuve d'ajout d'appareil invalide (QR ou code de liaison)"},
        {{GenreErreur::MembreNonVerifie, ""}, "un membre non vérifié a été ajouté : conversation bloquée"},
        {{GenreErreur::CodeRecuperationIncorrect, ""}, "code de récupération incorrect"},
        {{GenreErreur::PreuveRefusee, "nonce"}, "preuve d'authenticité refusée : nonce"},
        {{GenreErreur::IntegritePiece, ""}, "intégrité de la pièce jointe rompue"},
        {{GenreErreur::AucunChangement, ""}, "aucun changement en attente"},
        {{GenreErreur::Mls, "{}"}, "MLS : {}"},
    };
    // The detail is appended after " : ", except for CleChangee, which puts it in parentheses. The
    // Mls case has "{}" as its detail, which must come out as it is and not be taken for a format
    // placeholder.
    for (const auto& [erreur, texte] : cas)
        EXPECT_EQ(afficher_erreur_chiffrement(erreur), texte);
}

TEST(ClientE2e, ConstructeursEtCleMaitresse) {
    // A joining device has no master key yet, so it has no attested public form of itself. Its
    // request carries the link secret that the client also keeps.
    auto [rejoignant, demande] = nouveau_client("c1", "a1");
    EXPECT_FALSE(appareil_public_propre(rejoignant));
    EXPECT_FALSE(rejoignant.cle_maitre);
    // Fifteen bytes make exactly 20 base64 characters with no bits left over.
    EXPECT_EQ(decoder_base64(*rejoignant.secret_liaison)->size(), 15u);
    EXPECT_EQ(demande,
              (DemandeAppareil{"c1", "a1", cle_signature_base64(rejoignant), *rejoignant.secret_liaison}));
    // The device key is the MLS signature key of the store.
    EXPECT_EQ(mls::cle_signature(rejoignant.magasin).value(), rejoignant.cle_appareil.graine());

    // Created with a master key, the client can attest its own device at once and lists it in its
    // own directory under its device identifier.
    ClientE2e premier = nouveau_client_avec_cle_maitresse("c1", "a2");
    auto propre = appareil_public_propre(premier);
    ASSERT_TRUE(propre);
    EXPECT_TRUE(verifier_attestation(*propre));
    EXPECT_EQ(premier.annuaire.at("a2"), *propre);

    // A second master key replaces the first and re-attests the device.
    attacher_cle_maitresse(premier, PaireEd25519::generer());
    // propre still holds the entry from before the replacement, so the comparison shows that the
    // directory entry was rewritten with the new master key.
    EXPECT_NE(premier.annuaire.at("a2").cle_maitre, propre->cle_maitre);
    EXPECT_TRUE(verifier_attestation(premier.annuaire.at("a2")));
}

// Fills the optional and repeated parts of the record with values that test the writer: an
// identifier with a slash and a non-ASCII letter, and groups and revoked devices added in reverse
// order, so that sorted output cannot come from insertion order.
ClientE2e client_complet() {
    ClientE2e c = test::client_fixe();
    c.annuaire["z/\xc3\xa9"] = {"c2", "z/\xc3\xa9", "k", "m", "s"};
    c.carnet.contacts["c2"] = {"m", true, false, {"ancienne1", "ancienne2"}};
    c.carnet.contacts["c3"] = {"n", false, true, {}};
    c.groupes["conv-1"] = {true, false};
    c.groupes["conv-0"] = {false, true};
    c.secret_liaison = "AAXJHhBBTgyDSWcUGS6I";
    c.revoques = {"r2", "r1"};
    // The lone byte 0x80 is not valid UTF-8, so this key can only travel through JSON encoded. The
    // next key is a prefix of this one and has an empty value, and it must sort first although it
    // is written second.
    c.magasin.ecrire(Octets{'k', 'p', '/', 0x80}, Octets{0, 1, 2});
    c.magasin.ecrire(Octets{'k', 'p', '/'}, Octets{});
    return c;
}

// Compares member by member so that a failure shows which one differs. A member added to ClientE2e
// has to be added here too, or its loss in the round trip would go unnoticed by this function.
void attendre_egaux(const ClientE2e& a, const ClientE2e& b) {
    EXPECT_EQ(a.compte_id, b.compte_id);
    EXPECT_EQ(a.appareil_id, b.appareil_id);
    EXPECT_EQ(a.cle_appareil, b.cle_appareil);
    EXPECT_EQ(a.cle_maitre, b.cle_maitre);
    EXPECT_EQ(a.attestation, b.attestation);
    EXPECT_EQ(a.cle_maitre_publique, b.cle_maitre_publique);
    EXPECT_EQ(a.annuaire, b.annuaire);
    EXPECT_EQ(a.carnet, b.carnet);
    EXPECT_EQ(a.groupes, b.groupes);
    EXPECT_EQ(a.secret_liaison, b.secret_liaison);
    EXPECT_EQ(a.revoques, b.revoques);
    EXPECT_EQ(a.magasin.instantane(), b.magasin.instantane());
}

TEST(ClientSerialise, AllerRetourEtFormeEcrite) {
    const ClientE2e client = client_complet();
    const std::string texte = json_client(client);
    auto relu = lire_client(texte);
    ASSERT_TRUE(relu) << afficher_erreur_chiffrement(relu.error());
    attendre_egaux(client, *relu);
    // Writing the client read back must give the same text to the byte, so the written form
    // depends on the content alone.
    EXPECT_EQ(*json_client(*relu), texte);

    // Members in their fixed order, compact, store pairs sorted by unsigned key bytes.
    const auto doc = ordered_json::parse(texte);
    // ordered_json keeps members in the order of the text; the default json type sorts them by
    // name, which would hide the order under test.
    std::vector<std::string> cles;
    for (const auto& [cle, valeur] : doc.items())
        cles.push_back(cle);
    EXPECT_EQ(cles, (std::vector<std::string>{"v", "compteId", "appareilId", "clePrivee", "cleMaitre",
                                              "attestation", "cleMaitrePublique", "annuaire", "carnet",
                                              "groupes", "secretLiaison", "revoques", "stockage"}));
    EXPECT_EQ(texte.find(' '), std::string::npos);
    EXPECT_EQ(doc["clePrivee"], "nWGxne_9WmC6hEr0kuwsxERJxWl7MmkZcDusAxyuf2A");
    // conv-1 was added first but comes second here: groups are written in key order.
    EXPECT_EQ(doc["groupes"].dump(),
              R"({"conv-0":{"bloque":false,"retire":true},"conv-1":{"bloque":true,"retire":false}})");
    EXPECT_EQ(doc["carnet"]["contacts"]["c3"].dump(),
              R"({"cleMaitre":"n","verifie":false,"alerteChangement":true,"anciennes":[]})");
    EXPECT_EQ(doc["revoques"].dump(), R"(["r1","r2"])");
    std::vector<std::string> cles_stockage;
    for (const auto& paire : doc["stockage"])
        cles_stockage.push_back(paire[0]);
    EXPECT_EQ(cles_stockage, (std::vector<std::string>{"a3Av", "a3AvgA", "c2lnLw"}));  // kp/, kp/\x80, sig/
}

// A valid record, edited by each case, must read back with the result given.
TEST(ClientSerialise, LectureStricte) {
    // The record is valid before any edit, so a refusal can only come from the case's own change.
    const ordered_json base = ordered_json::parse(*json_client(test::client_fixe()));
    const auto format = [](std::string d) { return ErreurChiffrement{GenreErreur::Format, std::move(d)}; };
    struct Cas {
        const char* nom;
        std::function<void(ordered_json&)> modifier;
        std::optional<ErreurChiffrement> attendu;  // none = read
    };
    // The error's detail tells the kinds of failure apart: "état" for a missing, mistyped or
    // out-of-range member, "base64" for text that does not decode, "clé" or "clé maîtresse" for a
    // key that decodes to the wrong length, such as 31 or 33 bytes instead of 32. The number v is
    // held to a range: 7 reads, 300 and -1 do not.
    const std::vector<Cas> cas = {
        {"v 7", [](ordered_json& d) { d["v"] = 7; }, std::nullopt},
        {"v 300", [](ordered_json& d) { d["v"] = 300; }, format("état")},
        {"v -1", [](ordered_json& d) { d["v"] = -1; }, format("état")},
        {"optionnels absents",
         [](ordered_json& d) {
             for (const char* m :
                  {"revoques", "cleMaitre", "attestation", "cleMaitrePublique", "secretLiaison"})
                 d.erase(m);
         },
         std::nullopt},
        {"membre inconnu",
         [](ordered_json& d) {
             d["autre"] = {1, 2};
         },
         std::nullopt},
        {"sans stockage", [](ordered_json& d) { d.erase("stockage"); }, format("état")},
        {"sans annuaire", [](ordered_json& d) { d.erase("annuaire"); }, format("état")},
        {"compteId nombre", [](ordered_json& d) { d["compteId"] = 5; }, format("état")},
        {"stockage à trois", [](ordered_json& d) { d["stockage"][0].push_back("AA"); }, format("état")},
        {"stockage non texte", [](ordered_json& d) { d["stockage"][0][1] = 1; }, format("état")},
        {"stockage base64", [](ordered_json& d) { d["stockage"][0][1] = "AA=="; }, format("base64")},
        {"clePrivee 31", [](ordered_json& d) { d["clePrivee"] = encoder_base64(Octets(31, 1)); },
         format("clé")},
        {"clePrivee remplie",
         [](ordered_json& d) { d["clePrivee"] = d["clePrivee"].get<std::string>() + "="; }, format("base64")},
        {"cleMaitre 33", [](ordered_json& d) { d["cleMaitre"] = encoder_base64(Octets(33, 1)); },
         format("clé maîtresse")},
        {"cleMaitre base64", [](ordered_json& d) { d["cleMaitre"] = "!"; }, format("base64")},
        {"stockage avant clé",
         [](ordered_json& d) {
             // Both texts are bad base64, so the result is the same Format error whichever is
             // decoded first.
             d["clePrivee"] = "!";
             d["stockage"][0][0] = "!";
         },
         format("base64")},
        {"entrée sans anciennes",
         [](ordered_json& d) {
             // Only anciennes is left out here, and the entry reads; the next case shows that
             // verifie is required.
             d["carnet"]["contacts"]["c"] = {
                 {"cleMaitre", "k"}, {"verifie", true}, {"alerteChangement", false}};
         },
         std::nullopt},
        {"entrée sans verifie",
         [](ordered_json& d) {
             d["carnet"]["contacts"]["c"] = {{"cleMaitre", "k"}, {"alerteChangement", false}};
         },
         format("état")},
        {"groupe sans retire",
         [](ordered_json& d) {
             d["groupes"]["g"] = {{"bloque", true}};
         },
         format("état")},
        {"carnet sans contacts", [](ordered_json& d) { d["carnet"] = ordered_json::object(); },
         format("état")},
        {"appareil incomplet",
         [](ordered_json& d) {
             d["annuaire"]["x"] = {{"compteId", "c"}, {"appareilId", "x"}};
         },
         format("état")},
    };
    for (const Cas& c : cas) {
        // Each case edits its own copy, so changes do not add up from one case to the next.
        ordered_json doc = base;
        c.modifier(doc);
        auto lu = lire_client(doc.dump());
        if (c.attendu)
            EXPECT_EQ(lu.error(), *c.attendu) << c.nom;
        else
            EXPECT_TRUE(lu) << c.nom << " : " << afficher_erreur_chiffrement(lu.error());
    }

    // A member given twice, and text that is not one JSON object.
    std::string double_ = base.dump();
    // Position 1 is just after the opening brace, so compteId appears twice in the text. The
    // duplicate is inserted as text because a JSON object in memory cannot hold a key twice, and a
    // plain parse would keep the last value without an error.
    double_.insert(1, R"("compteId":"autre",)");
    EXPECT_EQ(lire_client(double_).error(), format("état"));
    // "[]" and "null" are valid JSON but not objects, while the empty text and "{" do not parse;
    // all four give the same error.
    for (std::string_view texte : {"", "[]", "{", "null"})
        EXPECT_EQ(lire_client(texte).error(), format("état")) << texte;

    // Absent optional members read as absent, revoked devices as an empty set.
    ordered_json minimal = base;
    for (const char* m : {"revoques", "cleMaitre", "attestation", "cleMaitrePublique", "secretLiaison"})
        minimal.erase(m);
    auto lu = lire_client(minimal.dump());
    ASSERT_TRUE(lu);
    EXPECT_FALSE(lu->cle_maitre || lu->attestation || lu->cle_maitre_publique || lu->secret_liaison);
    EXPECT_TRUE(lu->revoques.empty());
}

TEST(ClientE2e, InstantaneDuMagasin) {
    mls::MagasinCles magasin;
    magasin.ecrire(Octets{2}, Octets{9});
    magasin.ecrire(Octets{1, 5}, Octets{8});
    magasin.ecrire(Octets{1}, Octets{7});
    // The pairs were written as 2, then 1 5, then 1. The snapshot is sorted by key, and a key
    // comes before any longer key that starts with it.
    const EntreesStockage attendu = {{{1}, {7}}, {{1, 5}, {8}}, {{2}, {9}}};
    EXPECT_EQ(capturer_stockage(magasin), attendu);
    // A later pair with an equal key wins.
    EXPECT_EQ(restaurer_stockage({{{2}, {1}}, {{1}, {7}}, {{1, 5}, {8}}, {{2}, {9}}}).instantane(), attendu);
}

TEST(ReponseService, StatutsEtCorps) {
    const auto statut = [](std::uint16_t s, std::string e) {
        return ErreurService{ErreurService::Statut{s, std::move(e)}};
    };
    // With no reply at all, the transport's own text is kept as an Injoignable error, distinct
    // from a refusal that has a status.
    EXPECT_EQ(lire_reponse_service(std::unexpected(std::string("délai"))).error(),
              ErreurService{ErreurService::Injoignable{"délai"}});
    EXPECT_EQ(lire_reponse_service(ReponseService{409, {{"erreur", "epoque"}}}).error(),
              statut(409, "epoque"));
    // The code is taken only from a text member "erreur" of an object body. An array containing
    // that word, or the number 3 as its value, gives an empty code while the status is kept.
    EXPECT_EQ(lire_reponse_service(ReponseService{500, ordered_json::array({"erreur"})}).error(),
              statut(500, ""));
    EXPECT_EQ(lire_reponse_service(ReponseService{500, {{"erreur", 3}}}).error(), statut(500, ""));
    // Success runs from 200 to 299: 199 is an error even with an empty body, 204 returns its null
    // body as a value, and 299 still returns its body.
    EXPECT_EQ(lire_reponse_service(ReponseService{199, nullptr}).error(), statut(199, ""));
    EXPECT_EQ(lire_reponse_service(ReponseService{204, nullptr}).value(), nullptr);
    EXPECT_EQ(lire_reponse_service(ReponseService{299, {{"a", 1}}}).value(), (ordered_json{{"a", 1}}));
}

}  // namespace
}  // namespace tarvenn::chiffrement
