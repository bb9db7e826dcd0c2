/*
 * Pins the byte layout of the labelled texts, and the MACs, transport key and signatures tied to
 * them, against fixed reference values. The first test compares the fixed client with the
 * constants declared at the top. Later tests reuse those constants as known good input and change
 * one thing at a time to see which error comes back. The expected errors fix both the kind of
 * failure and the order of the checks. The last tests cover master key seeds and the marking of a
 * contact in the key book.
 */
#include "chiffrement-perso/textes_signes.h"

#include <gtest/gtest.h>

#include "fixtures_e2e.h"

namespace tarvenn::chiffrement {
namespace {

using test::appareil;
using test::compte;

// 15 bytes fill exactly 20 base64 characters (15 * 8 = 20 * 6 bits), so the text needs no padding
// and has no spare bits.
const std::string secret = "AAXJHhBBTgyDSWcUGS6I";  // bytes 00..0e
const std::string cle_appareil_signes = "11qYAYKxCrfVS_7TyWQHOg7hcvPapiMlrwIaaPcHURo";
const std::string cle_maitre = "PUAXw-hDiVqStwqnTRt-vJyYLM8uxJaMwM1V8Sr0Zgw";
const std::string attestation =
    "8h3df06Yhlx4_V7c_zvD95bKYJSncUy7neBmQ4nBSFFvPrqM_DjxDuhatUoGVvI3vzoTXAQMK0Jzv-XQokveBg";

ErreurChiffrement format(std::string detail) {
    return {GenreErreur::Format, std::move(detail)};
}

// Values computed with independent tools from the RFC 8032 seeds.
TEST(TextesSignes, VecteursDeReference) {
    const ClientE2e client = test::client_fixe();
    EXPECT_EQ(encoder_base64(test::sequence(15)), secret);
    EXPECT_EQ(cle_signature_base64(client), cle_appareil_signes);
    EXPECT_EQ(client.cle_maitre_publique, cle_maitre);
    // An Ed25519 signature has no random part: the same key and text give the same 64 bytes, so it
    // can be compared with a stored string.
    EXPECT_EQ(client.attestation, attestation);
    EXPECT_EQ(empreinte_liaison({compte, appareil, cle_appareil_signes, secret}).value(),
              "PmMsdYS7lBH-K8SvCsUiFXqnkMdJ8pdBAvmUIftoCbI");
    EXPECT_EQ(preuve_liaison(secret, compte, appareil, cle_appareil_signes, cle_maitre, attestation).value(),
              "oLFUiN084C1sfZX2D9Cy19d8Q_HRfoZ44oFVh79wEog");
    EXPECT_EQ(cle_transport_maitresse(secret, appareil).value(),
              test::hex("d136cd54f517735e18716a660ba86382d10af1b02e268a1e4886e517a1027507"));
    EXPECT_EQ(signer_annulation(client, std::string(43, 'A')).value(),
              "24lrMt325zmC3SrG6O64F9P_oHoJlwv3JM4fjZZ7Ln3jkF0s2qGiYbEAFsuc-7AK45m1Q9ygAqXMuZO9Z-ueDw");
    EXPECT_TRUE(verifier_attestation(*appareil_public_propre(client)));
}

TEST(TextesSignes, DispositionDesTextes) {
    // The separators are written even around empty fields; nothing after the last one.
    const Octets t = texte_etiquete("lab", {"a", "", ""});
    // Each field is preceded by one 00: 3 label bytes, 1 byte of content and 3 separators make 7.
    // Two fields can't be confused with one longer field.
    EXPECT_EQ(t, (Octets{'l', 'a', 'b', 0, 'a', 0, 0}));
    // With no fields these sizes follow the label alone, so lengthening or shortening a label
    // fails here.
    EXPECT_EQ(texte_etiquete(etiquette_liaison_cle, {}).size(), 25u);
    EXPECT_EQ(texte_etiquete(etiquette_liaison, {}).size(), 21u);
    EXPECT_EQ(texte_etiquete(etiquette_transport, {}).size(), 34u);
    EXPECT_EQ(texte_etiquete(etiquette_attestation, {}).size(), 25u);
    EXPECT_EQ(texte_etiquete(etiquette_annulation, {}).size(), 24u);

    // An empty cleSignature still ends the fingerprint text with 00 after appareilId.
    const Octets attendu = texte_etiquete(etiquette_liaison_cle, {compte, appareil, ""});
    EXPECT_EQ(attendu.back(), 0);
    EXPECT_EQ(empreinte_liaison({compte, appareil, "", secret}), hmac_liaison(secret, {attendu}));
    // Different labels over the same fields give different MACs.
    EXPECT_NE(empreinte_liaison({compte, appareil, cle_appareil_signes, secret}).value(),
              preuve_liaison(secret, compte, appareil, cle_appareil_signes, "", "").value());
}

TEST(TextesSignes, SecretDeLiaisonRefuse) {
    // Well-formed base64 of 16 or 14 bytes fails on the size, one byte either side of 15. Padding
    // and the '+' of the standard alphabet fail earlier, as base64.
    const std::pair<std::string, ErreurChiffrement> cas[] = {
        {encoder_base64(test::sequence(16)), {GenreErreur::PreuveAjoutInvalide, ""}},
        {encoder_base64(test::sequence(14)), {GenreErreur::PreuveAjoutInvalide, ""}},
        {encoder_base64(test::sequence(15)) + "=", format("base64")},
        {"AAXJHhBBTgyDSWcUGS6I+", format("base64")},
    };
    // The three derivations must refuse a bad secret with the same error.
    for (const auto& [s, erreur] : cas) {
        EXPECT_EQ(empreinte_liaison({compte, appareil, cle_appareil_signes, s}).error(), erreur) << s;
        EXPECT_EQ(preuve_liaison(s, compte, appareil, cle_appareil_signes, cle_maitre, attestation).error(),
                  erreur)
            << s;
        EXPECT_EQ(cle_transport_maitresse(s, appareil).error(), erreur) << s;
    }
}

TEST(TextesSignes, VerificationDAttestation) {
    const AppareilPublic bon{compte, appareil, cle_appareil_signes, cle_maitre, attestation};
    // Points are 32 bytes, little-endian, so the first byte holds the low bits of y. No curve
    // point has y = 2.
    const std::string point_invalide = encoder_base64(test::hex("02" + std::string(62, '0')));  // y = 2
    const std::string point_valide = encoder_base64(test::hex("03" + std::string(62, '0')));
    // These bytes spell 2^255 - 19, the field prime itself. Reduced, it would be y = 0, which is
    // on the curve, so only a check that y is below p refuses it.
    const std::string y_egal_p = encoder_base64(test::hex("ed" + std::string(60, 'f') + "7f"));
    struct Cas {
        const char* nom;
        AppareilPublic appareil;
        std::optional<ErreurChiffrement> attendu;
    };
    // Works on a copy of the good device, so each row differs from it only by its own change.
    const auto avec = [&](auto modifier) {
        AppareilPublic a = bon;
        modifier(a);
        return a;
    };
    // A master key that is no valid point is a format error, while a device key of 31 bytes only
    // makes the signature fail to match, hence NonAtteste.
    const std::vector<Cas> cas = {
        {"bon", bon, std::nullopt},
        {"autre appareil", avec([](AppareilPublic& a) { a.appareil_id = "app_autre"; }),
         ErreurChiffrement{GenreErreur::NonAtteste, ""}},
        {"autre compte", avec([](AppareilPublic& a) { a.compte_id = "cpt_2"; }),
         ErreurChiffrement{GenreErreur::NonAtteste, ""}},
        {"signature 63", avec([](AppareilPublic& a) { a.attestation = encoder_base64(Octets(63, 1)); }),
         ErreurChiffrement{GenreErreur::SignatureInvalide, ""}},
        {"maître 31", avec([](AppareilPublic& a) { a.cle_maitre = encoder_base64(Octets(31, 1)); }),
         format("clé publique")},
        {"maître hors courbe", avec([&](AppareilPublic& a) { a.cle_maitre = point_invalide; }),
         format("clé publique")},
        {"maître y = p", avec([&](AppareilPublic& a) { a.cle_maitre = y_egal_p; }), format("clé publique")},
        {"maître valide mais autre", avec([&](AppareilPublic& a) { a.cle_maitre = point_valide; }),
         ErreurChiffrement{GenreErreur::NonAtteste, ""}},
        {"clé appareil 31", avec([](AppareilPublic& a) { a.cle_signature = encoder_base64(Octets(31, 1)); }),
         ErreurChiffrement{GenreErreur::NonAtteste, ""}},
        {"clé appareil base64", avec([](AppareilPublic& a) { a.cle_signature = "a="; }), format("base64")},
        {"maître avant signature", avec([](AppareilPublic& a) {
             // The padding makes the master key unreadable, and its base64 error must come out
             // before the attestation is judged.
             a.cle_maitre = "x=";
             a.attestation = "";
         }),
         format("base64")},
    };
    for (const Cas& c : cas) {
        auto r = verifier_attestation(c.appareil);
        if (c.attendu)
            EXPECT_EQ(r.error(), *c.attendu) << c.nom;
        else
            EXPECT_TRUE(r) << c.nom;
    }
    // Shows that y = 3 is accepted as a key, so the "maître valide mais autre" row fails on the
    // signature and not on the point.
    EXPECT_TRUE(cle_verification_base64(point_valide));
    // With the 63-byte row above, this bounds the accepted size at 64 from both sides.
    EXPECT_EQ(signature_base64(encoder_base64(Octets(65, 0))).error().genre, GenreErreur::SignatureInvalide);
}

TEST(TextesSignes, AnnulationEtCleMaitresse) {
    // A client fresh from nouveau_client can't sign a cancellation.
    EXPECT_EQ(signer_annulation(nouveau_client("c", "a").client, "k").error().genre, GenreErreur::NonAtteste);
    // One byte short of an Ed25519 seed, which is 32 bytes.
    EXPECT_EQ(cle_maitresse_depuis_graine(Octets(31, 0)).error(), format("clé maîtresse"));
    EXPECT_EQ(cle_maitresse_depuis_graine(test::graine_maitre)->publique(), *decoder_base64(cle_maitre));
}

TEST(TextesSignes, ContactVerifie) {
    CarnetCles carnet;
    carnet.contacts["c2"] = {cle_maitre, false, true, {}};
    std::string proche = cle_maitre;
    // The last of 43 characters carries 4 useful bits and 2 spare ones. 'w' is 110000 and 'x' is
    // 110001, so only a spare bit changes: a lenient decoder would read the same key, yet the text
    // must be refused.
    proche.back() = 'x';
    EXPECT_FALSE(marquer_contact_verifie(carnet, "c2", proche));
    EXPECT_FALSE(marquer_contact_verifie(carnet, "c3", cle_maitre));
    // Neither refusal, wrong key or unknown contact, may alter the stored entry.
    EXPECT_EQ(carnet.contacts.at("c2"), (EntreeCle{cle_maitre, false, true, {}}));
    EXPECT_TRUE(marquer_contact_verifie(carnet, "c2", cle_maitre));
    // Success flips both flags together, the first to true and the second to false, and keeps the
    // key.
    EXPECT_EQ(carnet.contacts.at("c2"), (EntreeCle{cle_maitre, true, false, {}}));
}

}  // namespace
}  // namespace tarvenn::chiffrement
