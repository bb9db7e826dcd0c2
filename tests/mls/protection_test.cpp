/*
 * Exercises the protection of MLS messages in both wire formats, private and public, against a
 * recorded vector and against its own output. The fixture loads one record and rebuilds the group
 * context from it, and the tests draw their secrets and bodies from that record. Content goes from
 * signing to protection, then through the matching unprotect call, with the signature checked last
 * as a step of its own. Reading a private message spends a key in the secret tree it is given, so
 * each end of an exchange needs its own tree built from the same secret.
 */
#include "mls/protection.h"

#include <gtest/gtest.h>

#include "mls/asymetrique.h"
#include "mls/crypto.h"
#include "mls/message.h"
#include "vecteurs.h"

namespace tarvenn::mls {
namespace {

using test::hex;

class Protection : public ::testing::Test {
  protected:
    void SetUp() override {
        v = test::enregistrements_suite1("mls/message-protection.json").at(0);
        // The signature covers this context, so the fields have to match the record: moving the
        // epoch by one is enough to make verifier_signature_contenu fail.
        contexte.suite = suite_mls;
        contexte.groupe = v.octets("group_id");
        contexte.epoque = v.entier("epoch");
        contexte.hachage_arbre = v.octets("tree_hash");
        contexte.hachage_transcription = v.octets("confirmed_transcript_hash");
    }

    // Gives a new tree on each call, with no key spent yet. Size 2 leaves room for leaf 1, the
    // sender used throughout these tests.
    ArbreSecrets secrets() const { return ArbreSecrets(v.octets("encryption_secret"), 2); }

    // The body of each kind as the file holds it: application data raw, the others encoded.
    static Octets corps_encode(const ContenuCadre& c) {
        // Must return before the writer is used: MLS puts a length prefix on application data,
        // which the raw bytes of the record lack, so the encoded form would not compare equal.
        if (const auto* donnees = std::get_if<Octets>(&c.corps)) return *donnees;
        Ecrivain e;
        ecrire_corps(e, c);
        return e.prendre();
    }

    // Frames one body of the record as sent by leaf 1. A name other than the three tested here
    // matches no branch and leaves the default body, without an error.
    ContenuCadre cadre(const std::string& genre) const {
        ContenuCadre c;
        c.groupe = contexte.groupe;
        c.epoque = contexte.epoque;
        c.emetteur = {TypeEmetteur::Membre, 1};
        const Octets octets = v.octets(genre);
        if (genre == "proposal") c.corps = decoder<Proposition>(octets).value();
        if (genre == "commit") c.corps = decoder<Commit>(octets).value();
        if (genre == "application") c.corps = octets;
        return c;
    }

    test::Enregistrement v;
    ContexteGroupe contexte;
};

TEST_F(Protection, DeprotegerLesMessagesDuVecteur) {
    for (const std::string genre : {"proposal", "commit", "application"}) {
        auto message = decoder<MessageMls>(v.octets(genre + "_priv"));
        ASSERT_TRUE(message) << genre;
        ArbreSecrets arbre = secrets();
        auto contenu =
            deproteger_prive(std::get<MessagePrive>(message->corps), v.octets("sender_data_secret"), arbre);
        ASSERT_TRUE(contenu) << genre << " : " << texte(contenu.error());
        EXPECT_EQ(corps_encode(contenu->contenu), v.octets(genre)) << genre;
        // The sender of a private message travels encrypted, so this also shows that
        // sender_data_secret opened the sender data correctly.
        EXPECT_EQ(contenu->contenu.emetteur, (Emetteur{TypeEmetteur::Membre, 1}));
        // deproteger_prive receives no signature key, so the signature can only be checked by this
        // separate call.
        EXPECT_TRUE(verifier_signature_contenu(*contenu, v.octets("signature_pub"), contexte)) << genre;
    }
    // No application case here: MLS allows application data only in private messages.
    for (const std::string genre : {"proposal", "commit"}) {
        auto message = decoder<MessageMls>(v.octets(genre + "_pub"));
        ASSERT_TRUE(message) << genre;
        auto contenu =
            deproteger_public(std::get<MessagePublic>(message->corps), v.octets("membership_key"), contexte);
        ASSERT_TRUE(contenu) << genre;
        EXPECT_EQ(corps_encode(contenu->contenu), v.octets(genre));
        EXPECT_TRUE(verifier_signature_contenu(*contenu, v.octets("signature_pub"), contexte)) << genre;
    }
}

TEST_F(Protection, ProtegerPuisDeproteger) {
    for (const std::string genre : {"proposal", "commit", "application"}) {
        // The wire format is part of the signed bytes, so content signed for one format cannot be
        // sent in the other.
        auto signe =
            signer_contenu(FormatFil::MessagePrive, cadre(genre), v.octets("signature_priv"), contexte);
        ASSERT_TRUE(signe);
        // A commit's authentication data carries a confirmation tag, which is filled in by hand.
        // Its value is arbitrary, since none of the calls below receives a key to check it with.
        if (genre == "commit") signe->auth.tag_confirmation = Octets(32, 0x5a);
        // Two trees from the same secret play the two ends, so the key used for sealing is still
        // unspent when the message is opened.
        ArbreSecrets emetteur = secrets(), recepteur = secrets();
        // Application data gets 16 bytes of padding and the others none; the comparison with
        // *signe below shows that padding leaves no trace in the result.
        auto message =
            proteger_prive(*signe, v.octets("sender_data_secret"), emetteur, genre == "application" ? 16 : 0);
        ASSERT_TRUE(message);
        auto contenu = deproteger_prive(*message, v.octets("sender_data_secret"), recepteur);
        ASSERT_TRUE(contenu) << genre;
        EXPECT_EQ(*contenu, *signe);
        EXPECT_TRUE(verifier_signature_contenu(*contenu, v.octets("signature_pub"), contexte));
        // The same message again: its key is spent.
        EXPECT_EQ(deproteger_prive(*message, v.octets("sender_data_secret"), recepteur).error(),
                  Erreur::Generation);
    }
    for (const std::string genre : {"proposal", "commit"}) {
        auto signe =
            signer_contenu(FormatFil::MessagePublic, cadre(genre), v.octets("signature_priv"), contexte);
        ASSERT_TRUE(signe);
        if (genre == "commit") signe->auth.tag_confirmation = Octets(32, 0x5a);
        auto message = proteger_public(*signe, v.octets("membership_key"), contexte);
        ASSERT_TRUE(message);
        // The public round goes through bytes, which covers the MessageMls codec too; the private
        // round above hands the structure over directly.
        auto encode = encoder(MessageMls{*message});
        ASSERT_TRUE(encode);
        auto relu = decoder<MessageMls>(*encode);
        ASSERT_TRUE(relu);
        auto contenu =
            deproteger_public(std::get<MessagePublic>(relu->corps), v.octets("membership_key"), contexte);
        ASSERT_TRUE(contenu) << genre;
        EXPECT_EQ(*contenu, *signe);
        EXPECT_TRUE(verifier_signature_contenu(*contenu, v.octets("signature_pub"), contexte));
    }
}

TEST_F(Protection, AlterationsRefusees) {
    auto signe =
        signer_contenu(FormatFil::MessagePrive, cadre("application"), v.octets("signature_priv"), contexte);
    ASSERT_TRUE(signe);
    ArbreSecrets emetteur = secrets();
    auto message = proteger_prive(*signe, v.octets("sender_data_secret"), emetteur);
    ASSERT_TRUE(message);

    const Octets sds = v.octets("sender_data_secret");
    // Each alteration starts again from the good message and is read with its own tree, so one
    // refusal cannot be the cause of the next.
    MessagePrive altere = *message;
    altere.chiffre.back() ^= 1;  // also changes nothing in the sample: the content tag fails
    ArbreSecrets a = secrets();
    EXPECT_EQ(deproteger_prive(altere, sds, a).error(), Erreur::Dechiffrement);
    altere = *message;
    altere.donnees_authentifiees.push_back(1);
    ArbreSecrets b = secrets();
    EXPECT_EQ(deproteger_prive(altere, sds, b).error(), Erreur::Dechiffrement);
    altere = *message;
    // The sender data is sealed by itself, so this fails before the leaf and generation needed for
    // the content key are known.
    altere.emetteur_chiffre[0] ^= 1;
    ArbreSecrets c = secrets();
    EXPECT_EQ(deproteger_prive(altere, sds, c).error(), Erreur::Dechiffrement);

    // Signed by another key.
    const PaireCles autre = ed25519_generer();
    EXPECT_EQ(verifier_signature_contenu(*signe, autre.publique, contexte).error(), Erreur::Signature);
    ContexteGroupe autre_contexte = contexte;
    // Key and content are right here; only the epoch in the signed context differs.
    ++autre_contexte.epoque;
    EXPECT_EQ(verifier_signature_contenu(*signe, v.octets("signature_pub"), autre_contexte).error(),
              Erreur::Signature);

    // Membership tag of a public message.
    auto public_ = decoder<MessageMls>(v.octets("proposal_pub"));
    ASSERT_TRUE(public_);
    MessagePublic pm = std::get<MessagePublic>(public_->corps);
    // The signed proposal stays as recorded, so only the tag can cause the refusal.
    pm.tag_appartenance[0] ^= 1;
    EXPECT_EQ(deproteger_public(pm, v.octets("membership_key"), contexte).error(), Erreur::Authentification);
}

TEST_F(Protection, RemplissageNonNulRefuse) {
    // Build a private message by hand whose padding holds a non-zero byte.
    auto signe =
        signer_contenu(FormatFil::MessagePrive, cadre("application"), v.octets("signature_priv"), contexte);
    ASSERT_TRUE(signe);
    ArbreSecrets emetteur = secrets();
    // Supplies the group, epoch and content type of the final message; its two ciphertexts are
    // replaced below.
    auto propre = proteger_prive(*signe, v.octets("sender_data_secret"), emetteur, 4);
    ASSERT_TRUE(propre);
    // Re-encrypt the same plaintext with a last padding byte of 1, using the key of generation 1.
    ArbreSecrets derivation = secrets();
    // The first call passes over generation 0 of leaf 1, so the second returns the key of
    // generation 1, the one named in donnees.
    ASSERT_TRUE(derivation.prochaine(1, TypeRatchet::Application));
    auto cle = derivation.prochaine(1, TypeRatchet::Application);
    ASSERT_TRUE(cle);
    Ecrivain clair;
    ecrire_corps(clair, signe->contenu);
    ecrire_auth(clair, signe->auth, TypeContenu::Application);
    clair.brut(hex("00000001"));
    // Has to equal what the reader rebuilds: group, epoch, content type 1 for application, then
    // empty authenticated data. Any difference would give Dechiffrement and the padding would not
    // be reached.
    Ecrivain aad;
    aad.opaque(contexte.groupe);
    aad.u64(contexte.epoque);
    aad.u8(1);
    aad.opaque(Octets{});
    MessagePrive message = *propre;
    message.chiffre = aead_chiffrer(cle->cle, cle->nonce, aad.octets(), clair.octets()).value();
    // Leaf 1, generation 1 and a zero reuse guard. MLS XORs the guard into the nonce, so zero lets
    // cle->nonce be used unchanged above.
    DonneesEmetteur donnees{1, 1, {}};
    // Can only run once message.chiffre is final, because these keys are derived from a sample of
    // that ciphertext.
    auto cles_emetteur = cles_donnees_emetteur(v.octets("sender_data_secret"), message.chiffre);
    Ecrivain aad_emetteur;
    aad_emetteur.opaque(contexte.groupe);
    aad_emetteur.u64(contexte.epoque);
    aad_emetteur.u8(1);
    message.emetteur_chiffre = aead_chiffrer(cles_emetteur->cle, cles_emetteur->nonce, aad_emetteur.octets(),
                                             encoder(donnees).value())
                                   .value();
    ArbreSecrets recepteur = secrets();
    // Encodage rather than Dechiffrement shows that both layers opened and that the padding was
    // what got refused.
    EXPECT_EQ(deproteger_prive(message, v.octets("sender_data_secret"), recepteur).error(), Erreur::Encodage);
}

}  // namespace
}  // namespace tarvenn::mls
