#include "chiffrement-perso/reception.h"

#include <gtest/gtest.h>

#include "mls/message.h"
#include "reseau_e2e.h"

namespace tarvenn::chiffrement {
namespace {

using test::Reseau;

ErreurChiffrement erreur_reception(GenreErreur genre, std::string detail = {}) {
    return {genre, std::move(detail)};
}

// An envelope built the way a sender builds it, with one step that can be broken.
struct Fabrication {
    Charge charge;
    Octets nonce = test::sequence(32);
    std::function<void(Charge&)> apres_signature = [](Charge&) {};
    std::optional<Octets> aad;
    std::optional<std::string> clair;
};

Fabrication envoi_de(const ClientE2e& c, const std::string& conversation, std::string contenu = "salut") {
    Fabrication f;
    f.charge = {1,           conversation,       "e2e_" + std::string(32, '0'),
                c.compte_id, c.appareil_id,      5,
                "texte",     std::move(contenu), "",
                ""};
    return f;
}

std::string fabriquer(ClientE2e& expediteur, const std::string& conversation, Fabrication f) {
    Charge& c = f.charge;
    c.nonce = encoder_base64(f.nonce);
    const std::string engagement = engagement_contenu(f.nonce, c.genre, c.contenu);
    c.signature = encoder_base64(expediteur.cle_appareil.signer(
        texte_franking(c.conversation_id, c.id_client, c.appareil_id, c.horodatage, engagement)));
    const Octets aad = f.aad.value_or(donnees_associees(c.id_client, engagement));
    f.apres_signature(c);
    return Reseau::chiffrer_brut(expediteur, conversation, f.clair.value_or(json_charge(c)), aad);
}

class Reception : public ::testing::Test {
  protected:
    void SetUp() override { r.conversation_a_trois("conv-1"); }

    // The next good message of a1 still reaches b1.
    void attendre_suite() {
        auto suite = preparer_message(r.a1, "conv-1", "texte", "suite", 9);
        ASSERT_TRUE(suite);
        auto recu = recevoir_message(r.b1, "conv-1", suite->message);
        ASSERT_TRUE(recu) << afficher_erreur_chiffrement(recu.error());
        EXPECT_EQ(std::get<MessageRecu>(*recu).charge.contenu, "suite");
    }

    Reseau r;
};

// The reference envelope of the fixed keys passes every check of the receiver.
TEST_F(Reception, EnveloppeDeReference) {
    Fabrication f = envoi_de(r.a1, "conv-1", "Bonjour l’équipe");
    f.charge.id_client = "e2e_00112233445566778899aabbccddeeff";
    f.charge.horodatage = 1700000000123;
    const std::string message = fabriquer(r.a1, "conv-1", f);
    auto recu = recevoir_message(r.b1, "conv-1", message);
    ASSERT_TRUE(recu) << afficher_erreur_chiffrement(recu.error());
    EXPECT_EQ(std::get<MessageRecu>(*recu).charge.signature,
              "p72ek3attx6oMV9pcXvzDFTzWSGdp950uD5Q8FrS4pMCoOjNoT3-hUa_-Bo9K2Af9eiQwrBdZ7giPuxo0c7UAg");
}

// Each refused message leaves b1's group as it was: a1's next message is received.
TEST_F(Reception, MessagesRefuses) {
    Reseau::creer(r.a1, "conv-2");
    const auto ajout = Reseau::commettre(r.a1, "conv-2", {Reseau::publier(r.b1)});
    ASSERT_TRUE(fusionner_commit_en_attente(r.a1, "conv-2"));
    ASSERT_TRUE(rejoindre_par_welcome(r.b1, ajout.welcome, "conv-2", {}));
    const std::string paquet = encoder_base64(mls::encoder(mls::MessageMls{Reseau::publier(r.a2)}).value());

    struct Cas {
        const char* nom;
        std::function<std::string()> message;
        ErreurChiffrement attendu;
    };
    const auto avec = [&](auto modifier) {
        return [&, modifier] {
            Fabrication f = envoi_de(r.a1, "conv-1");
            modifier(f);
            return fabriquer(r.a1, "conv-1", f);
        };
    };
    const ErreurChiffrement signature = erreur_reception(GenreErreur::SignatureInvalide);
    const std::vector<Cas> cas = {
        {"contenu changé après signature",
         avec([](Fabrication& f) { f.apres_signature = [](Charge& c) { c.contenu = "salue"; }; }), signature},
        {"version 2", avec([](Fabrication& f) { f.charge.v = 2; }), signature},
        {"autre appareil du même compte", avec([](Fabrication& f) { f.charge.appareil_id = "app_a2"; }),
         signature},
        {"autre compte", avec([](Fabrication& f) { f.charge.compte_id = "cpt_2"; }), signature},
        {"autre conversation nommée", avec([](Fabrication& f) { f.charge.conversation_id = "conv-2"; }),
         signature},
        {"nonce de 31 octets", avec([](Fabrication& f) { f.nonce = test::sequence(31); }), signature},
        {"nonce illisible",
         avec([](Fabrication& f) { f.apres_signature = [](Charge& c) { c.nonce = "A="; }; }),
         erreur_reception(GenreErreur::Format, "base64")},
        {"signature d'un autre texte",
         avec([](Fabrication& f) { f.apres_signature = [](Charge& c) { ++c.horodatage; }; }), signature},
        {"signature courte", avec([](Fabrication& f) {
             f.apres_signature = [](Charge& c) { c.signature = encoder_base64(Octets(63, 1)); };
         }),
         signature},
        {"données associées absentes", avec([](Fabrication& f) { f.aad = Octets{}; }), signature},
        {"pas une enveloppe", avec([](Fabrication& f) { f.clair = "{}"; }),
         erreur_reception(GenreErreur::Format, "charge")},
        {"membre en double", avec([](Fabrication& f) { f.clair = R"({"v":1,"v":1})"; }),
         erreur_reception(GenreErreur::Format, "charge")},
        {"message d'une autre conversation",
         [&] { return preparer_message(r.a1, "conv-2", "texte", "x", 0)->message; },
         erreur_reception(GenreErreur::Format, "message d'un autre groupe")},
        {"rejeu",
         [&] {
             const std::string m = preparer_message(r.a1, "conv-1", "texte", "x", 0)->message;
             EXPECT_TRUE(recevoir_message(r.b1, "conv-1", m));
             return m;
         },
         erreur_reception(GenreErreur::Mls, mls::texte(mls::Erreur::Generation))},
        {"pas du base64", [] { return std::string("AAAA="); },
         erreur_reception(GenreErreur::Format, "base64")},
        {"octets tronqués",
         [&] { return preparer_message(r.a1, "conv-1", "texte", "x", 0)->message.substr(0, 32); },
         erreur_reception(GenreErreur::Mls, mls::texte(mls::Erreur::Tronque))},
        {"paquet de clés", [&] { return paquet; }, erreur_reception(GenreErreur::Mls, "WrongWireFormat")},
        {"époque trop ancienne",
         [&] {
             const std::string m = preparer_message(r.a1, "conv-1", "texte", "x", 0)->message;
             for (int i = 0; i < 4; ++i) {  // three past epochs stay readable, not four
                 const auto commit = Reseau::commettre(r.a1, "conv-1", {});
                 EXPECT_TRUE(fusionner_commit_en_attente(r.a1, "conv-1"));
                 EXPECT_TRUE(recevoir_message(r.b1, "conv-1", commit.message));
             }
             return m;
         },
         erreur_reception(GenreErreur::Mls, mls::texte(mls::Erreur::Generation))},
    };
    for (const Cas& c : cas) {
        const std::string message = c.message();
        const auto avant = r.b1.magasin.instantane();
        EXPECT_EQ(recevoir_message(r.b1, "conv-1", message).error(), c.attendu) << c.nom;
        EXPECT_EQ(r.b1.magasin.instantane(), avant) << c.nom;
        attendre_suite();
    }
    EXPECT_EQ(recevoir_message(r.b1, "conv-9", paquet).error(),
              erreur_reception(GenreErreur::ConversationInconnue));
}

// A proposal sent alone is not kept, and a device's own message echoed back is an error value.
TEST_F(Reception, PropositionSeuleEtEchoDUnMessagePropre) {
    const std::string message = preparer_message(r.a1, "conv-1", "texte", "x", 0)->message;
    auto decode = mls::decoder<mls::MessageMls>(decoder_base64(message).value()).value();
    std::get<mls::MessagePrive>(decode.corps).type = mls::TypeContenu::Proposition;
    const std::string proposition = encoder_base64(mls::encoder(decode).value());
    const auto avant = r.b1.magasin.instantane();
    EXPECT_TRUE(
        std::holds_alternative<PropositionRecue>(recevoir_message(r.b1, "conv-1", proposition).value()));
    EXPECT_EQ(r.b1.magasin.instantane(), avant);

    EXPECT_EQ(recevoir_message(r.a1, "conv-1", message).error().genre, GenreErreur::Mls);
    EXPECT_TRUE(recevoir_message(r.b1, "conv-1", message));
}

// A message of an earlier epoch (up to three back) is still received after commits.
TEST_F(Reception, MessageTardif) {
    const std::string m = preparer_message(r.a1, "conv-1", "texte", "tardif", 0)->message;
    for (int i = 0; i < 3; ++i) {
        const auto commit = Reseau::commettre(r.b1, "conv-1", {});
        ASSERT_TRUE(fusionner_commit_en_attente(r.b1, "conv-1"));
        ASSERT_TRUE(recevoir_message(r.a1, "conv-1", commit.message));
    }
    EXPECT_EQ(epoque_conversation(r.b1, "conv-1").value(), 4u);
    auto recu = recevoir_message(r.b1, "conv-1", m);
    ASSERT_TRUE(recu) << afficher_erreur_chiffrement(recu.error());
    EXPECT_EQ(std::get<MessageRecu>(*recu).charge.contenu, "tardif");
}

// The last message of a member removed since is checked against the tree of the epoch it was sent in.
TEST_F(Reception, MessageTardifDUnMembreRetire) {
    const std::string m = preparer_message(r.a2, "conv-1", "texte", "dernier mot", 0)->message;
    const auto retrait = Reseau::commettre(r.a1, "conv-1", {}, {Reseau::feuille_de(r.a2, "conv-1")});
    ASSERT_TRUE(fusionner_commit_en_attente(r.a1, "conv-1"));
    ASSERT_TRUE(recevoir_message(r.b1, "conv-1", retrait.message));
    for (ClientE2e* c : {&r.a1, &r.b1}) {
        auto recu = recevoir_message(*c, "conv-1", m);
        ASSERT_TRUE(recu) << afficher_erreur_chiffrement(recu.error());
        EXPECT_EQ(std::get<MessageRecu>(*recu).charge.appareil_id, "app_a2");
        EXPECT_EQ(std::get<MessageRecu>(*recu).charge.contenu, "dernier mot");
    }
}

// Refused while the directory or the key book is behind, then accepted as is once they are brought up to
// date.
TEST_F(Reception, ExpediteurAccepteApresMiseAJour) {
    const AppareilPublic a1 = r.b1.annuaire.at(test::appareil);
    struct Cas {
        const char* nom;
        std::function<void()> retarder, rattraper;
        ErreurChiffrement attendu;
    };
    const std::vector<Cas> cas = {
        {"appareil inconnu", [&] { r.b1.annuaire.erase(test::appareil); },
         [&] { r.b1.annuaire[test::appareil] = a1; },
         erreur_reception(GenreErreur::AppareilInconnu, "cpt_1/" + test::appareil)},
        {"clé changée", [&] { r.b1.carnet.contacts["cpt_1"].alerte_changement = true; },
         [&] { marquer_contact_verifie(r.b1.carnet, "cpt_1", a1.cle_maitre); },
         erreur_reception(GenreErreur::CleChangee, "cpt_1")},
    };
    for (const Cas& c : cas) {
        const std::string message = preparer_message(r.a1, "conv-1", "texte", c.nom, 0)->message;
        c.retarder();
        EXPECT_EQ(recevoir_message(r.b1, "conv-1", message).error(), c.attendu) << c.nom;
        c.rattraper();
        auto recu = recevoir_message(r.b1, "conv-1", message);
        ASSERT_TRUE(recu) << c.nom;
        EXPECT_EQ(std::get<MessageRecu>(*recu).charge.contenu, c.nom);
    }
}

TEST_F(Reception, CommitAjoutantUnAppareilInconnuPuisConnu) {
    ClientE2e b2 = nouvelle_identite_appareil("cpt_2", "app_b2");
    attacher_cle_maitresse(b2, *r.b1.cle_maitre);
    r.faire_connaitre(b2);
    r.a1.annuaire["app_b2"] = *appareil_public_propre(b2);
    const auto ajout = Reseau::commettre(r.a1, "conv-1", {Reseau::publier(b2)});

    EXPECT_EQ(recevoir_message(r.a2, "conv-1", ajout.message).error(),
              erreur_reception(GenreErreur::AppareilInconnu, "cpt_2/app_b2"));
    EXPECT_EQ(r.a2.groupes.at("conv-1"), InfoGroupe{});
    EXPECT_EQ(epoque_conversation(r.a2, "conv-1").value(), 1u);
    r.a2.annuaire["app_b2"] = *appareil_public_propre(b2);
    auto recu = recevoir_message(r.a2, "conv-1", ajout.message);
    ASSERT_TRUE(recu) << afficher_erreur_chiffrement(recu.error());
    const auto& commit = std::get<CommitRecu>(*recu);
    EXPECT_EQ(commit.ajoutes, std::vector<std::string>{"cpt_2/app_b2"});
    EXPECT_TRUE(commit.retires.empty());
    EXPECT_FALSE(commit.moi_retire);
    EXPECT_EQ(epoque_conversation(r.a2, "conv-1").value(), 2u);

    // The committer's own echo merges its pending commit; a commit of a past epoch is refused.
    ASSERT_TRUE(recevoir_message(r.a1, "conv-1", ajout.message));
    EXPECT_EQ(epoque_conversation(r.a1, "conv-1").value(), 2u);
    EXPECT_EQ(recevoir_message(r.a2, "conv-1", ajout.message).error().genre, GenreErreur::Mls);
    auto envoi = preparer_message(r.a1, "conv-1", "texte", "à quatre", 0);
    EXPECT_TRUE(recevoir_message(r.a2, "conv-1", envoi->message));
}

TEST_F(Reception, CommitAjoutantUneCleNonReconnueBloque) {
    ClientE2e c1 = nouveau_client_avec_cle_maitresse("cpt_3", "app_c1");
    r.faire_connaitre(c1);
    for (ClientE2e* c : {&r.a1, &r.b1}) {
        c->annuaire["app_c1"] = *appareil_public_propre(c1);
        c->carnet.contacts["cpt_3"] = {*c1.cle_maitre_publique, false, false, {}};
    }
    // b1 trusts another key for cpt_3, which never was its key.
    r.b1.carnet.contacts["cpt_3"].cle_maitre = encoder_base64(Octets(32, 3));
    const auto ajout = Reseau::commettre(r.a1, "conv-1", {Reseau::publier(c1)});
    const auto avant = r.b1.magasin.instantane();
    EXPECT_EQ(recevoir_message(r.b1, "conv-1", ajout.message).error(),
              erreur_reception(GenreErreur::MembreNonVerifie));
    EXPECT_EQ(r.b1.magasin.instantane(), avant);
    EXPECT_TRUE(r.b1.groupes.at("conv-1").bloque);
    EXPECT_EQ(ouvrir_conversation(r.b1, "conv-1").error(), erreur_reception(GenreErreur::MembreNonVerifie));
    EXPECT_EQ(conversations_actives(r.b1), std::vector<std::string>{});
}

TEST_F(Reception, CommitDUnCommitteurInconnuNeBloquePas) {
    const auto commit = Reseau::commettre(r.b1, "conv-1", {});
    r.a2.annuaire.erase("app_b1");
    EXPECT_EQ(recevoir_message(r.a2, "conv-1", commit.message).error(),
              erreur_reception(GenreErreur::AppareilInconnu, "cpt_2/app_b1"));
    EXPECT_EQ(r.a2.groupes.at("conv-1"), InfoGroupe{});
    r.faire_connaitre(r.a2);
    auto recu = recevoir_message(r.a2, "conv-1", commit.message);
    ASSERT_TRUE(recu) << afficher_erreur_chiffrement(recu.error());
    EXPECT_TRUE(std::get<CommitRecu>(*recu).ajoutes.empty());
}

}  // namespace
}  // namespace tarvenn::chiffrement
