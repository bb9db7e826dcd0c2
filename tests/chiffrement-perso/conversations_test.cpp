/*
 * Takes the group side of the end-to-end core through reading a credential, deciding whether a
 * member is acceptable, choosing devices to add, joining, messaging, call keys, removal and
 * return. Apart from the call-key label test, the tests build a Reseau whose clients a1 and a2
 * belong to cpt_1 and b1 to cpt_2, and hand one client's output to another. A commit has two
 * steps: its author prepares it, then merges it with fusionner_commit_en_attente; the others apply
 * it through recevoir_message or enter through rejoindre_par_welcome. Acceptance depends on the
 * client's own directory, key book, revocations and group flags, which the tests edit directly.
 */
#include "chiffrement-perso/conversations.h"

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "chiffrement-perso/client_serialise.h"
#include "chiffrement-perso/reception.h"
#include "mls/calendrier.h"
#include "reseau_e2e.h"

namespace tarvenn::chiffrement {
namespace {

using test::Reseau;

ErreurChiffrement erreur(GenreErreur genre, std::string detail = {}) {
    return {genre, std::move(detail)};
}

mls::Identifiant basique(std::string_view texte) {
    mls::Identifiant id;
    id.identite = octets_de(texte);
    return id;
}

TEST(IdentiteMembre, LectureDuCredential) {
    // The text is cut at the first slash, so "c/a/b" gives account "c" and device "a/b", and an
    // empty half is kept as it is. A text with no slash gives nothing, and neither does one
    // holding the byte ff, which can't occur in UTF-8.
    const std::vector<std::pair<std::string, std::optional<IdentiteMembre>>> cas = {
        {"c/a", IdentiteMembre{"c", "a"}},
        {"c/", IdentiteMembre{"c", ""}},
        {"/a", IdentiteMembre{"", "a"}},
        {"c/a/b", IdentiteMembre{"c", "a/b"}},
        {"ca", std::nullopt},
        {"c\xff/a", std::nullopt},
    };
    for (const auto& [texte, attendu] : cas)
        EXPECT_EQ(lire_identite_membre(basique(texte)), attendu) << texte;
    // Same bytes as the first accepted row, so the refusal can come from the credential type
    // alone.
    mls::Identifiant x509 = basique("c/a");
    x509.type = mls::identifiant_x509;
    EXPECT_EQ(lire_identite_membre(x509), std::nullopt);

    Reseau r;
    // A client's own identity has to take the form the other members will read: account, slash,
    // device id, with the public half of the device key as the signature key.
    const IdentitePropre propre = identite_membre_propre(r.a1);
    EXPECT_EQ(propre.identifiant, basique("cpt_1/app_0123456789abcdef01234567"));
    EXPECT_EQ(propre.cle_signature, r.a1.cle_appareil.publique());
}

// One row per step of the member check, seen from a1 (account cpt_1), in both modes.
TEST(VerificationMembre, ModesIndulgentEtStrict) {
    Reseau r;
    ClientE2e& moi = r.a1;
    const Octets cle_a2 = r.a2.cle_appareil.publique(), cle_b1 = r.b1.cle_appareil.publique();
    // Base64 of 32 bytes of value 7: readable as a key, but different from the master keys the
    // clients hold.
    const std::string ancienne = encoder_base64(Octets(32, 7));
    // preparer alters the client before the check, while identifiant and cle are what the
    // candidate member presents. The two expected results are kept apart because some rows pass in
    // lenient mode and fail in strict mode.
    struct Cas {
        const char* nom;
        std::function<void(ClientE2e&)> preparer;
        mls::Identifiant identifiant;
        Octets cle;
        std::optional<ErreurChiffrement> indulgent, strict;  // none = accepted
    };
    const auto rien = [](ClientE2e&) {};
    const auto non_verifie = erreur(GenreErreur::MembreNonVerifie);
    mls::Identifiant x509 = basique("cpt_2/app_b1");
    x509.type = mls::identifiant_x509;
    // The modes differ on four situations: a revoked device of the own account, one certified
    // under another master key, an own account with no master key attached, and a contact device
    // still under a recorded former key. Lenient mode accepts these and strict mode answers
    // MembreNonVerifie. An alert on the contact's key stops both modes with CleChangee and the
    // account id, whereas an unknown device is reported with the full "account/device" text.
    // "cpt_3/app_b1" fails because the directory places app_b1 under cpt_2.
    const std::vector<Cas> cas = {
        {"contact connu", rien, basique("cpt_2/app_b1"), cle_b1, std::nullopt, std::nullopt},
        {"autre appareil du compte", rien, basique("cpt_1/app_a2"), cle_a2, std::nullopt, std::nullopt},
        {"credential X.509", rien, x509, cle_b1, non_verifie, non_verifie},
        {"identité sans barre", rien, basique("app_b1"), cle_b1, non_verifie, non_verifie},
        {"appareil inconnu", rien, basique("cpt_2/app_b9"), cle_b1,
         erreur(GenreErreur::AppareilInconnu, "cpt_2/app_b9"),
         erreur(GenreErreur::AppareilInconnu, "cpt_2/app_b9")},
        {"compte différent de l'annuaire", rien, basique("cpt_3/app_b1"), cle_b1, non_verifie, non_verifie},
        {"autre clé de signature", rien, basique("cpt_2/app_b1"), cle_a2, non_verifie, non_verifie},
        {"clé de l'annuaire illisible", [](ClientE2e& c) { c.annuaire["app_b1"].cle_signature = "a="; },
         basique("cpt_2/app_b1"), cle_b1, erreur(GenreErreur::Format, "base64"),
         erreur(GenreErreur::Format, "base64")},
        {"appareil révoqué du compte", [](ClientE2e& c) { c.revoques.insert("app_a2"); },
         basique("cpt_1/app_a2"), cle_a2, std::nullopt, non_verifie},
        {"propre compte, autre clé maîtresse",
         [&](ClientE2e& c) { c.annuaire["app_a2"].cle_maitre = ancienne; }, basique("cpt_1/app_a2"), cle_a2,
         std::nullopt, non_verifie},
        {"propre compte sans clé maîtresse", [](ClientE2e& c) { c.cle_maitre_publique.reset(); },
         basique("cpt_1/app_a2"), cle_a2, std::nullopt, non_verifie},
        {"contact absent du carnet", [](ClientE2e& c) { c.carnet.contacts.clear(); }, basique("cpt_2/app_b1"),
         cle_b1, non_verifie, non_verifie},
        {"clé du contact en alerte",
         [](ClientE2e& c) { c.carnet.contacts["cpt_2"].alerte_changement = true; }, basique("cpt_2/app_b1"),
         cle_b1, erreur(GenreErreur::CleChangee, "cpt_2"), erreur(GenreErreur::CleChangee, "cpt_2")},
        {"ancienne clé du contact",
         [&](ClientE2e& c) {
             EntreeCle& e = c.carnet.contacts["cpt_2"];
             // The current key has to be recorded before the next line overwrites it. The
             // directory entry of app_b1 still carries that key, so lenient mode finds it among
             // the former ones; the row below replaces the key without recording it, and both
             // modes refuse.
             e.anciennes.push_back(e.cle_maitre);
             e.cle_maitre = ancienne;
         },
         basique("cpt_2/app_b1"), cle_b1, std::nullopt, non_verifie},
        {"clé du contact inconnue", [&](ClientE2e& c) { c.carnet.contacts["cpt_2"].cle_maitre = ancienne; },
         basique("cpt_2/app_b1"), cle_b1, non_verifie, non_verifie},
    };
    for (const Cas& c : cas) {
        // A fresh copy for each row keeps one preparation, such as a cleared key book, from
        // reaching the next row. The two modes share the copy.
        ClientE2e client = moi;
        c.preparer(client);
        for (bool strict : {false, true}) {
            auto r = verifier_membre(client, c.identifiant, c.cle, strict);
            const auto& attendu = strict ? c.strict : c.indulgent;
            // In the accepting branch the streamed r.error() is evaluated only when the
            // expectation fails, which is the only time r holds an error.
            if (attendu)
                EXPECT_EQ(r.error(), *attendu) << c.nom << (strict ? " (strict)" : "");
            else
                EXPECT_TRUE(r) << c.nom << (strict ? " (strict)" : "") << " : "
                               << afficher_erreur_chiffrement(r.error());
        }
    }
}

TEST(VerificationMembre, AppareilsAAjouterEtConversationsActives) {
    Reseau r;
    ClientE2e c = r.a2;
    c.annuaire["app_a3"] = {"cpt_1", "app_a3", "k", "autre-cle", "s"};  // own account, another master key
    // app_b2 takes the account and keys of app_b1, so the revocation below is the only thing that
    // sets the two apart.
    c.annuaire["app_b2"] = c.annuaire["app_b1"];
    c.annuaire["app_b2"].appareil_id = "app_b2";
    c.annuaire["app_c1"] = {"cpt_3", "app_c1", "k", "m", "s"};  // not in the key book
    c.revoques.insert("app_b2");
    // Listing an account's devices applies no trust filter: app_a3 appears although its master key
    // is not the account's.
    EXPECT_EQ(appareils_du_compte(c, "cpt_1"),
              (std::vector<std::string>{"app_0123456789abcdef01234567", "app_a2", "app_a3"}));
    // From three accounts two devices remain. app_a2 is passed in the last argument and left out,
    // app_a3 has another master key, app_b2 is revoked, and cpt_3 has no entry in the key book.
    EXPECT_EQ(appareils_a_ajouter(c, {"cpt_1", "cpt_2", "cpt_3"}, {"app_a2"}),
              (std::vector<std::string>{"app_0123456789abcdef01234567", "app_b1"}));
    EXPECT_EQ(appareils_a_ajouter(c, {"cpt_2"}, {}), (std::vector<std::string>{"app_b1"}));
    // An alert on the contact's key removes all of its devices from the choice, so app_b1,
    // returned just above, is no longer offered.
    c.carnet.contacts["cpt_2"].alerte_changement = true;
    EXPECT_EQ(appareils_a_ajouter(c, {"cpt_2"}, {}), std::vector<std::string>{});

    // The first flag marks a blocked conversation and the second one this device was removed from.
    // Only entries with neither flag count as active, hence "0" and "a". The group itself isn't
    // looked up here: "a" is listed as active, yet opening it below fails because the store holds
    // no group for it.
    c.groupes = {{"b", {true, false}}, {"a", {}}, {"r", {false, true}}, {"0", {}}};
    EXPECT_EQ(conversations_actives(c), (std::vector<std::string>{"0", "a"}));
    // Removed is reported before blocked; an unknown id or a flag without its group is unknown.
    c.groupes["rb"] = {true, true};
    const std::pair<std::string, ErreurChiffrement> ouvertures[] = {
        {"b", erreur(GenreErreur::MembreNonVerifie)},     {"r", erreur(GenreErreur::HorsConversation)},
        {"rb", erreur(GenreErreur::HorsConversation)},    {"zz", erreur(GenreErreur::ConversationInconnue)},
        {"a", erreur(GenreErreur::ConversationInconnue)},
    };
    for (const auto& [id, attendu] : ouvertures)
        EXPECT_EQ(ouvrir_conversation(c, id).error(), attendu) << id;
}

TEST(Conversation, AdhesionMessagesEtClesDAppel) {
    Reseau r;
    r.conversation_a_trois("conv-1");
    // A default InfoGroupe has neither flag set, so the conversation counts as active right after
    // joining.
    EXPECT_EQ(r.b1.groupes.at("conv-1"), InfoGroupe{});
    // An MLS group starts at epoch 0 and each commit adds one, so a1 brought in both other devices
    // with a single commit.
    EXPECT_EQ(epoque_conversation(r.b1, "conv-1").value(), 1u);
    const auto membres = membres_identifies(ouvrir_conversation(r.b1, "conv-1").value());
    EXPECT_EQ(membres, (std::vector<IdentiteMembre>{
                           {"cpt_1", test::appareil}, {"cpt_1", "app_a2"}, {"cpt_2", "app_b1"}}));
    // Joining spent the ordinary key package.
    EXPECT_TRUE(r.b1.magasin.cles(mls::cle_magasin(mls::prefixe_paquet)).empty());

    // Messages both ways, through saved-and-read clients.
    auto envoi = preparer_message(r.b1, "conv-1", "texte", "Bonjour l’équipe", -5);
    // The fatal form stops the test here, because the lines below dereference the result.
    ASSERT_TRUE(envoi);
    EXPECT_EQ(envoi->epoque, 1u);
    // Four characters for "e2e_" and 32 hexadecimal digits make 36.
    EXPECT_EQ(envoi->charge.id_client.size(), 36u);
    // Writing a2 to JSON and reading it back shows that the group state survives storage. The rest
    // of the test uses this copy; r.a2 never receives the message.
    ClientE2e a2 = lire_client(json_client(r.a2)).value();
    for (ClientE2e* c : {&r.a1, &a2}) {
        auto recu = recevoir_message(*c, "conv-1", envoi->message);
        ASSERT_TRUE(recu) << afficher_erreur_chiffrement(recu.error());
        // std::get throws if the bytes were read as something other than an application message,
        // so a wrong classification fails the test too.
        const auto& m = std::get<MessageRecu>(*recu);
        EXPECT_EQ(m.expediteur, (IdentiteMembre{"cpt_2", "app_b1"}));
        // The whole envelope is compared, nonce and signature included, so nothing in it may
        // change on the way.
        EXPECT_EQ(m.charge, envoi->charge);
    }
    auto reponse = preparer_message(r.a1, "conv-1", "piece", "{}", 1);
    ASSERT_TRUE(reponse);
    EXPECT_EQ(
        std::get<MessageRecu>(recevoir_message(r.b1, "conv-1", reponse->message).value()).charge.contenu,
        "{}");

    // Every member derives the same call key in one epoch; the context's case matters.
    const Octets contexte = octets_de("appel-42"), majuscules = octets_de("APPEL-42");
    const CleAppel cle = exporter_cle_appel(r.a1, "conv-1", contexte).value();
    EXPECT_EQ(cle.epoque, 1u);
    EXPECT_EQ(cle.cle.size(), 32u);
    // a2 is the client reloaded from JSON, so this also shows that the secret behind the call key
    // was saved.
    EXPECT_EQ(exporter_cle_appel(a2, "conv-1", contexte).value().cle, cle.cle);
    EXPECT_EQ(exporter_cle_appel(r.b1, "conv-1", contexte).value().cle, cle.cle);
    EXPECT_NE(exporter_cle_appel(r.b1, "conv-1", majuscules).value().cle, cle.cle);
}

// The call-key label against a value computed independently from the working group's key schedule.
TEST(Conversation, EtiquetteDeLaCleDAppel) {
    std::ifstream fichier(std::string(TARVENN_DONNEES_TEST) + "/mls/key-schedule.json");
    ASSERT_TRUE(fichier);
    const auto doc = nlohmann::json::parse(fichier);
    const Octets secret = test::hex(doc.at(0).at("epochs").at(0).at("exporter_secret").get<std::string>());
    // The two contexts differ only in letter case. They go in as text and not as decoded
    // hexadecimal, otherwise both would be the same 16 bytes and give the same key. The expected
    // values are 32 bytes in unpadded base64url, 43 characters.
    const std::pair<std::string, std::string> cas[] = {
        {"0123456789abcdef0123456789abcdef", "hPQEBENIjKaTBx0Axwny7LTRmlVNiumBlJ8I5OuUxB0"},
        {"0123456789ABCDEF0123456789ABCDEF", "6aYnjLxy07tqoywDB3ChrWFUy7v5ifpJt-sHTsRqRtI"},
    };
    for (const auto& [contexte, attendu] : cas)
        EXPECT_EQ(encoder_base64(mls::exporter(secret, etiquette_appel, octets_de(contexte), 32).value()),
                  attendu);
}

TEST(Conversation, WelcomeRefuseSansTrace) {
    Reseau r;
    Reseau::creer(r.a1, "conv-1");
    const auto ajout = Reseau::commettre(r.a1, "conv-1", {Reseau::publier(r.b1)});
    // The new epoch takes effect for a1 only at this merge. It uses up the pending commit, so a
    // second merge answers AucunChangement.
    ASSERT_TRUE(fusionner_commit_en_attente(r.a1, "conv-1"));
    EXPECT_EQ(fusionner_commit_en_attente(r.a1, "conv-1").error(), erreur(GenreErreur::AucunChangement));

    const std::vector<std::string> attendus = {r.a1.appareil_id, r.b1.appareil_id};
    struct Cas {
        const char* nom;
        std::string welcome, conversation;
        std::vector<std::string> appareils;
        ErreurChiffrement attendu;
    };
    // Each row spoils one argument of a call that otherwise succeeds. A commit message is valid
    // MLS but of the wrong kind, a trailing "=" is refused because the base64 form has no padding,
    // and 40 characters decode to 30 bytes, which end in the middle of the structure.
    const std::vector<Cas> cas = {
        {"autre conversation", ajout.welcome, "conv-2", attendus, erreur(GenreErreur::WelcomeInattendu)},
        {"appareil attendu absent",
         ajout.welcome,
         "conv-1",
         {r.a1.appareil_id, "app_a2"},
         erreur(GenreErreur::WelcomeInattendu)},
        {"pas un Welcome", ajout.message, "conv-1", attendus, erreur(GenreErreur::Format, "welcome attendu")},
        {"pas du base64", ajout.welcome + "=", "conv-1", attendus, erreur(GenreErreur::Format, "base64")},
        {"octets tronqués", ajout.welcome.substr(0, 40), "conv-1", attendus,
         erreur(GenreErreur::Mls, mls::texte(mls::Erreur::Tronque))},
    };
    for (const Cas& c : cas) {
        // The snapshot is taken before each attempt and must match afterwards. A refused Welcome
        // may not use up the key package: the same Welcome is accepted at the end of this test,
        // which would fail if the private keys had gone.
        const auto stockage = r.b1.magasin.instantane();
        EXPECT_EQ(rejoindre_par_welcome(r.b1, c.welcome, c.conversation, c.appareils).error(), c.attendu)
            << c.nom;
        EXPECT_EQ(r.b1.magasin.instantane(), stockage) << c.nom;
        EXPECT_TRUE(r.b1.groupes.empty()) << c.nom;
    }
    // A member unknown to the directory: refused, then accepted once the directory knows it.
    const AppareilPublic a1 = r.b1.annuaire.at(r.a1.appareil_id);
    r.b1.annuaire.erase(r.a1.appareil_id);
    EXPECT_EQ(rejoindre_par_welcome(r.b1, ajout.welcome, "conv-1", attendus).error(),
              erreur(GenreErreur::AppareilInconnu, "cpt_1/" + r.a1.appareil_id));
    r.b1.annuaire[r.a1.appareil_id] = a1;
    // This device's own id in the expected list is not looked up among the members.
    EXPECT_EQ(rejoindre_par_welcome(r.b1, ajout.welcome, "conv-1", {r.b1.appareil_id}).value(), "conv-1");
    EXPECT_EQ(r.b1.groupes.at("conv-1"), InfoGroupe{});
}

TEST(Conversation, RetirepuisRejointParUnNouveauWelcome) {
    Reseau r;
    r.conversation_a_trois("conv-1");
    // A commit with no additions and one removal. It names the leaf of b1 in the tree, not its
    // device id, so the leaf has to be looked up in the current group.
    const auto retrait = Reseau::commettre(r.a1, "conv-1", {}, {Reseau::feuille_de(r.b1, "conv-1")});
    ASSERT_TRUE(fusionner_commit_en_attente(r.a1, "conv-1"));
    // The removed device still processes the commit that excludes it. This sets its removed flag,
    // so opening the conversation then gives HorsConversation and it leaves the active list.
    const CommitRecu vu = std::get<CommitRecu>(recevoir_message(r.b1, "conv-1", retrait.message).value());
    EXPECT_TRUE(vu.moi_retire);
    EXPECT_EQ(vu.retires, std::vector<std::string>{"cpt_2/app_b1"});
    EXPECT_EQ(ouvrir_conversation(r.b1, "conv-1").error(), erreur(GenreErreur::HorsConversation));
    EXPECT_EQ(conversations_actives(r.b1), std::vector<std::string>{});
    EXPECT_EQ(std::get<CommitRecu>(recevoir_message(r.a2, "conv-1", retrait.message).value()).retires,
              std::vector<std::string>{"cpt_2/app_b1"});

    // Added again: the old group gives way to the new one and the conversation is active.
    const auto retour = Reseau::commettre(r.a1, "conv-1", {Reseau::publier(r.b1)});
    ASSERT_TRUE(fusionner_commit_en_attente(r.a1, "conv-1"));
    ASSERT_TRUE(rejoindre_par_welcome(r.b1, retour.welcome, "conv-1", {r.a1.appareil_id}));
    EXPECT_EQ(conversations_actives(r.b1), std::vector<std::string>{"conv-1"});
    // One commit for the first additions, one for the removal and one for the return make epoch 3.
    EXPECT_EQ(epoque_conversation(r.b1, "conv-1").value(), 3u);
    auto envoi = preparer_message(r.a1, "conv-1", "texte", "re", 0);
    EXPECT_TRUE(recevoir_message(r.b1, "conv-1", envoi->message));

    // A pending commit can be dropped; the group stays in its epoch.
    Reseau::commettre(r.a1, "conv-1", {});
    ASSERT_TRUE(abandonner_commit_en_attente(r.a1, "conv-1"));
    // Dropping the commit leaves nothing to merge, the same answer as after a commit that was
    // already merged.
    EXPECT_EQ(fusionner_commit_en_attente(r.a1, "conv-1").error(), erreur(GenreErreur::AucunChangement));
    EXPECT_EQ(epoque_conversation(r.a1, "conv-1").value(), 3u);
}

}  // namespace
}  // namespace tarvenn::chiffrement
