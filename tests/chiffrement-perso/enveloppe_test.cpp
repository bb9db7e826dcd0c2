/*
 * Checks the message envelope and the proof drawn from it. The nonce, kind and content are hashed
 * into a commitment; the franking text joins that commitment to the conversation, client id,
 * device and timestamp, and the device key signs the result. preuve_de extracts from an envelope
 * what verifier_preuve needs to repeat both steps against a known commitment and public key.
 * charge_ref supplies the valid envelope that the proof and parsing tests then alter one point at
 * a time.
 */
#include "chiffrement-perso/enveloppe.h"

#include <gtest/gtest.h>

#include "chiffrement-perso/textes_signes.h"
#include "fixtures_e2e.h"

namespace tarvenn::chiffrement {
namespace {

const std::string engagement_ref = "ZuRFvrhInhcyAOkUzsVaNH3hkJegi78GRRn5W8FQMZo";
// Public half of test::graine_appareil: the reference signature made from that seed verifies under
// this key.
const std::string cle_appareil = "11qYAYKxCrfVS_7TyWQHOg7hcvPapiMlrwIaaPcHURo";

// The envelope of the reference values (computed with independent tools).
Charge charge_ref() {
    // The fields are filled by position, so this list must follow the order of the members in
    // Charge. The nonce is the 32 bytes 00 to 1f.
    return Charge{1,
                  "conv-1",
                  "e2e_00112233445566778899aabbccddeeff",
                  test::compte,
                  test::appareil,
                  1700000000123,
                  "texte",
                  "Bonjour l’équipe",
                  encoder_base64(test::sequence(32)),
                  "p72ek3attx6oMV9pcXvzDFTzWSGdp950uD5Q8FrS4pMCoOjNoT3-hUa_-Bo9K2Af9eiQwrBdZ7giPuxo0c7UAg"};
}

TEST(Enveloppe, VecteursDeReference) {
    const Charge c = charge_ref();
    EXPECT_EQ(engagement_contenu(test::sequence(32), "texte", "Bonjour l’équipe"), engagement_ref);
    // The franking text takes the commitment and not the content, so a signature can be checked
    // against the commitment without the message itself.
    const Octets franking =
        texte_franking(c.conversation_id, c.id_client, c.appareil_id, c.horodatage, engagement_ref);
    // Ed25519 signatures are deterministic, which is why a fixed expected value works here.
    EXPECT_EQ(encoder_base64(PaireEd25519::depuis_graine(test::graine_appareil, "clé")->signer(franking)),
              c.signature);
    EXPECT_EQ(commun::encoder_hex(sha256_parties(
                  {texte_franking(c.conversation_id, c.id_client, c.appareil_id, -1, engagement_ref)})),
              "50f0a3c78aa8163344a7af04155035059de35dc2b2313dc2304327ad8c01c1c0");
    EXPECT_TRUE(verifier_preuve(preuve_de(c), engagement_ref, cle_appareil));
    // Compared byte for byte: the order of the keys is fixed, there are no spaces, and the
    // typographic apostrophe stays as UTF-8 instead of becoming an escape.
    EXPECT_EQ(
        json_charge(c),
        R"({"v":1,"conversationId":"conv-1","idClient":"e2e_00112233445566778899aabbccddeeff",)"
        R"("compteId":"cpt_1","appareilId":"app_0123456789abcdef01234567","horodatage":1700000000123,)"
        R"("genre":"texte","contenu":"Bonjour l’équipe","nonce":"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8",)"
        R"("signature":")" +
            c.signature + R"("})");
    EXPECT_EQ(lire_charge(json_charge(c)).value(), c);
}

TEST(Enveloppe, DispositionDesTextes) {
    // horodatage in plain decimal: "-1", "0"; the label lengths with their 00.
    const std::pair<std::int64_t, std::string> heures[] = {{-1, "-1"}, {0, "0"}, {42, "42"}};
    for (const auto& [h, texte] : heures) {
        const Octets t = texte_franking("c", "i", "a", h, "e");
        const Octets attendu = texte_etiquete(etiquette_franking, {"c", "i", "a", texte, "e"});
        EXPECT_EQ(t, attendu) << h;
    }
    // With no parts only the label and its closing 00 remain, so these sizes pin the labels
    // themselves.
    EXPECT_EQ(texte_etiquete(etiquette_engagement, {}).size(), 24u);
    EXPECT_EQ(texte_etiquete(etiquette_aad, {}).size(), 17u);
    EXPECT_EQ(texte_etiquete(etiquette_franking, {}).size(), 22u);
    EXPECT_EQ(donnees_associees("i", "e"), texte_etiquete(etiquette_aad, {"i", "e"}));
    // Nothing between the nonce and the kind, one 00 between the kind and the content.
    EXPECT_EQ(engagement_contenu(Octets{'a'}, "b", "c"), engagement_contenu(Octets{}, "ab", "c"));
    EXPECT_EQ(engagement_contenu(Octets{}, "", "x"),
              encoder_base64(sha256_parties({texte_etiquete(etiquette_engagement, {"", "x"})})));
    // Parts are hashed end to end with no separator, so any boundary that matters has to come from
    // the 00 bytes of texte_etiquete.
    EXPECT_EQ(sha256_parties({Octets{'a'}, Octets{'b', 'c'}}), sha256_parties({octets_de("abc")}));
}

TEST(Enveloppe, VerificationDePreuve) {
    const auto refus = [](std::string d) {
        return ErreurChiffrement{GenreErreur::PreuveRefusee, std::move(d)};
    };
    struct Cas {
        const char* nom;
        std::function<void(Preuve&, std::string& cle)> modifier;
        ErreurChiffrement attendu;
    };
    // Each row changes one value, and the error shows which check catches it. A 31-byte nonce
    // would also change the commitment, yet it is reported as "nonce", so its length is checked
    // first. Kind and content are covered by the commitment; the timestamp and device id are not,
    // and show up only as a bad signature. An unreadable signature counts as a refused proof,
    // while an unreadable nonce or key is a format error.
    const std::vector<Cas> cas = {
        {"version 2", [](Preuve& p, std::string&) { p.v = 2; }, refus("version")},
        {"nonce non base64",
         [](Preuve& p, std::string&) { p.nonce = "AA=="; },
         {GenreErreur::Format, "base64"}},
        {"nonce de 31 octets", [](Preuve& p, std::string&) { p.nonce = encoder_base64(test::sequence(31)); },
         refus("nonce")},
        {"contenu changé", [](Preuve& p, std::string&) { p.contenu += "!"; },
         refus("contenu différent de celui envoyé")},
        {"genre changé", [](Preuve& p, std::string&) { p.genre = "piece"; },
         refus("contenu différent de celui envoyé")},
        {"clé hors courbe",
         [](Preuve&, std::string& cle) { cle = encoder_base64(test::hex("02" + std::string(62, '0'))); },
         {GenreErreur::Format, "clé publique"}},
        {"signature courte", [](Preuve& p, std::string&) { p.signature = encoder_base64(Octets(63, 0)); },
         refus("signature")},
        {"signature illisible", [](Preuve& p, std::string&) { p.signature = "!"; }, refus("signature")},
        {"horodatage changé", [](Preuve& p, std::string&) { ++p.horodatage; }, refus("signature")},
        {"autre appareil", [](Preuve& p, std::string&) { p.appareil_id = "app_x"; }, refus("signature")},
        {"autre expéditeur",
         [](Preuve&, std::string& cle) { cle = "PUAXw-hDiVqStwqnTRt-vJyYLM8uxJaMwM1V8Sr0Zgw"; },
         refus("signature")},
    };
    for (const Cas& c : cas) {
        // Proof and key are rebuilt for each row, since modifier changes them in place.
        Preuve p = preuve_de(charge_ref());
        std::string cle = cle_appareil;
        c.modifier(p, cle);
        EXPECT_EQ(verifier_preuve(p, engagement_ref, cle).error(), c.attendu) << c.nom;
    }
}

TEST(Enveloppe, LectureStricte) {
    const nlohmann::ordered_json base = nlohmann::ordered_json::parse(json_charge(charge_ref()));
    // The numbers sit just outside their ranges: 256 does not fit in 8 bits, and
    // 9223372036854775808 is one more than the largest signed 64-bit value.
    const std::pair<const char*, std::function<void(nlohmann::ordered_json&)>> refus[] = {
        {"sans signature", [](auto& d) { d.erase("signature"); }},
        {"v 256", [](auto& d) { d["v"] = 256; }},
        {"horodatage 1.5", [](auto& d) { d["horodatage"] = 1.5; }},
        {"horodatage 2^63", [](auto& d) { d["horodatage"] = 9223372036854775808ull; }},
        {"contenu nombre", [](auto& d) { d["contenu"] = 3; }},
        {"tableau", [](auto& d) { d = nlohmann::ordered_json::array({1}); }},
    };
    for (const auto& [nom, modifier] : refus) {
        nlohmann::ordered_json d = base;
        modifier(d);
        EXPECT_EQ(lire_charge(d.dump()).error(), (ErreurChiffrement{GenreErreur::Format, "charge"})) << nom;
    }
    std::string double_ = base.dump();
    // Position 1 is just after the opening brace, so "genre" appears twice, first as "piece" and
    // later as "texte". The text is edited directly because a parsed object can't hold the same
    // key twice.
    double_.insert(1, R"("genre":"piece",)");
    EXPECT_EQ(lire_charge(double_).error(), (ErreurChiffrement{GenreErreur::Format, "charge"}));
    // An unknown field is ignored, unlike a repeated one. The lowest 64-bit timestamp is accepted
    // too; it is written as a subtraction because its positive counterpart does not fit in the
    // signed type.
    nlohmann::ordered_json inconnu = base;
    inconnu["autre"] = true;
    inconnu["horodatage"] = -9223372036854775807 - 1;
    EXPECT_EQ(lire_charge(inconnu.dump())->horodatage, INT64_MIN);
}

}  // namespace
}  // namespace tarvenn::chiffrement
