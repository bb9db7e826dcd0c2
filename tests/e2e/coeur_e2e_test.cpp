// The end-to-end core against the fake service over TLS: conversations between A1, A2 (one account) and
// B1, additions with conflicts, a pending commit across a restart, removals, Welcomes held on a changed
// key, senders missing from the directory, and what the service may send malformed.
#include <gtest/gtest.h>

#include "chiffrement-perso/base64_e2e.h"
#include "chiffrement-perso/client_serialise.h"
#include "chiffrement-perso/textes_signes.h"
#include "e2e/annuaire_e2e.h"
#include "e2e/journal_e2e.h"
#include "e2e/reseau_service_e2e.h"

namespace tarvenn::e2e {
namespace {

using essai::ReseauService;
using fakes::ServiceE2eFactice;
using Coeur = ReseauService;

// Plays whole exchanges between spaces that each hold their own client, history and cursors, and
// that meet through the fake service. One space sends or commits, and the others learn of it when
// they synchronise, so the order of those calls is part of each scenario. Checks look at both
// sides: the service's epoch, devices and request counts, and the client's epoch, pending commit
// and history. Scripted answers bring in conflicts, cuts and malformed data. en_attente is true
// when the store can be read and holds a commit; a failed read therefore also gives false.
bool en_attente(const EspacePersonnel& e, const std::string& id) {
    auto attente = mls::commit_en_attente(e.client.magasin, chiffrement::id_groupe(id));
    return attente && attente->has_value();
}

TEST_F(Coeur, ConversationATroisMessagesDansLesDeuxSens) {
    conversation_a_trois("conv-1");
    EXPECT_EQ(appareils_service("conv-1"), (std::vector<std::string>{"app_a1", "app_a2", "app_b1"}));
    // Creation is epoch 0 and each accepted commit adds one, so epoch 1 with three devices means
    // that one commit added both others.
    EXPECT_EQ(epoque_service("conv-1"), 1u);

    ASSERT_TRUE(envoyer(*b1, "conv-1", "Bonjour A"));
    ASSERT_TRUE(envoyer(*a1, "conv-1", "Bonjour B"));
    // A1 gets back only B1's message, though its own is in the log too; A2, which sent nothing,
    // gets both in log order.
    EXPECT_EQ(contenus(synchroniser(*a1)), std::vector<std::string>{"Bonjour A"});
    EXPECT_EQ(contenus(synchroniser(*a2)), (std::vector<std::string>{"Bonjour A", "Bonjour B"}));
    EXPECT_EQ(contenus(synchroniser(*b1)), std::vector<std::string>{"Bonjour B"});
    ASSERT_EQ(a2->historique.size(), 2u);
    EXPECT_EQ(a2->historique[0].compte_id, "cpt_b");
    EXPECT_EQ(a2->historique[1].appareil_id, "app_a1");
    // Nothing new: a second pass gives nothing, and the saved document holds the cursor.
    EXPECT_TRUE(synchroniser(*a2).empty());
    EXPECT_EQ(redemarrer(*a2)->curseurs, a2->curseurs);
}

TEST_F(Coeur, AjoutReessayeApresDeuxConflits) {
    struct Cas {
        int conflits;
        bool reussi;
    };
    // Three attempts are the limit. With two conflicts the third attempt passes; with three the
    // last refusal is returned. Both cases therefore post three commits, and both catch up twice,
    // since no catch-up follows the final attempt.
    for (const Cas& cas : {Cas{2, true}, Cas{3, false}}) {
        SCOPED_TRACE(cas.conflits);
        // A conversation per case keeps the request counts and the queued 409 answers of one case
        // out of the other.
        const std::string id = "conv-409-" + std::to_string(cas.conflits);
        creer(*a1, id);
        for (int i = 0; i < cas.conflits; ++i)
            service.scripter_une_fois("POST", "/conversations/" + id + "/commits",
                                      {409, R"({"erreur":"epoque"})"});
        auto r = completer_membres(*a1, id, {"cpt_b"});
        EXPECT_EQ(requetes("POST", "/conversations/" + id + "/commits"), 3u);
        EXPECT_EQ(requetes("GET", "/conversations/" + id + "/messages"), 2u) << "one catch-up per conflict";
        // Nothing stays pending either way: the accepted commit is merged, giving epoch 1, and the
        // refused one is dropped, leaving epoch 0.
        EXPECT_FALSE(en_attente(*a1, id));
        if (cas.reussi) {
            ASSERT_TRUE(r) << message_erreur_service(r.error());
            EXPECT_EQ(epoque_service(id), 1u);
            EXPECT_EQ(chiffrement::epoque_conversation(a1->client, id), 1u);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(message_erreur_service(r.error()), "Refusé par le service (409 epoque).");
            EXPECT_EQ(chiffrement::epoque_conversation(a1->client, id), 0u);
        }
    }
}

TEST_F(Coeur, CommitEnAttenteSurvitAuRedemarrageEtFusionneSurSonEcho) {
    creer(*a1, "conv-r");
    ASSERT_TRUE(completer_membres_ok(*a1, "conv-r", {"cpt_b"}));
    ASSERT_EQ(types(synchroniser(*b1)), std::vector<std::string>{"rejoint"});

    // A new device of account A; the service takes the commit that adds it but the answer never arrives.
    auto client_a3 = chiffrement::nouvelle_identite_appareil("cpt_a", "app_a3");
    // The new device shares the account's master key, so the others see it as one more device of
    // cpt_a and not as a changed key.
    chiffrement::attacher_cle_maitresse(client_a3, *a1->client.cle_maitre);
    auto a3 = ouvrir(std::move(client_a3), "jeton-a");
    // The cut hides the answer without undoing the commit: the service moves to epoch 2 while the
    // client sees only a network failure.
    ServiceE2eFactice::Reponse coupee;
    coupee.statut = 0;
    coupee.coupure = true;
    service.scripter_une_fois("POST", "/conversations/conv-r/commits", coupee);
    // The empty list names no other account, yet A3 is still added: the devices of the caller's
    // own account are looked up as well.
    auto r = completer_membres(*a1, "conv-r", {});
    ASSERT_FALSE(r);
    EXPECT_EQ(message_erreur_service(r.error()), "Service injoignable. Réessayez dans un instant.");
    // Unlike a 409, a lost answer does not say whether the commit was taken. Dropping it here
    // would leave A1 at epoch 1 while the group goes on at epoch 2.
    EXPECT_TRUE(en_attente(*a1, "conv-r"));
    EXPECT_EQ(epoque_service("conv-r"), 2u);

    // The pending commit was saved with the space; after a restart the log's echo merges it.
    auto relance = redemarrer(*a1);
    EXPECT_TRUE(en_attente(*relance, "conv-r"));
    // Merging one's own commit gives no event; the change shows in the pending state and in the
    // epoch, now 2.
    EXPECT_TRUE(synchroniser(*relance).empty());
    EXPECT_FALSE(en_attente(*relance, "conv-r"));
    EXPECT_EQ(chiffrement::epoque_conversation(relance->client, "conv-r"), 2u);

    EXPECT_EQ(types(synchroniser(*a3)), std::vector<std::string>{"rejoint"});
    // The merge has to come first: A3 joined at epoch 2 and could not open a message encrypted at
    // epoch 1.
    ASSERT_TRUE(envoyer(*relance, "conv-r", "après la reprise"));
    EXPECT_EQ(contenus(synchroniser(*a3)), std::vector<std::string>{"après la reprise"});
    EXPECT_EQ(contenus(synchroniser(*b1)), std::vector<std::string>{"après la reprise"});
}

TEST_F(Coeur, AppareilRevoqueRetire) {
    conversation_a_trois("conv-2");
    // Listed for removal while the account still lists it, and this device itself: nothing is removed.
    service.avec_modele([](fakes::ModeleE2e& m) {
        m.ajouter_a_retirer("conv-2", "app_a2");
        m.ajouter_a_retirer("conv-2", "app_a1");
    });
    synchroniser(*a1);
    EXPECT_EQ(epoque_service("conv-2"), 1u);
    // The one commit counted is the addition made when the conversation was set up.
    EXPECT_EQ(requetes("POST", "/conversations/conv-2/commits"), 1u);

    // Now the directory drops the device too. A1 marks it revoked while synchronising, then
    // commits the removal that the service had already been asking for.
    service.avec_modele([](fakes::ModeleE2e& m) { m.revoquer_appareil("app_a2"); });
    synchroniser(*a1);
    EXPECT_TRUE(a1->client.revoques.contains("app_a2"));
    EXPECT_EQ(appareils_service("conv-2"), (std::vector<std::string>{"app_a1", "app_b1"}));
    auto vu = synchroniser(*b1);
    ASSERT_EQ(types(vu), std::vector<std::string>{"membres"});
    const auto& membres = std::get<EvenementE2e::Membres>(vu[0].valeur);
    EXPECT_EQ(membres.retires, std::vector<std::string>{"cpt_a/app_a2"});
    // B1 stays in the group, so the event reports another device's removal and not its own.
    EXPECT_FALSE(membres.moi_retire);
}

TEST_F(Coeur, WelcomeAttendLaCleAccepteeDuContact) {
    // A2 knows account B under its first key.
    ASSERT_TRUE(actualiser_annuaire(*a2, {"cpt_b"}));
    // Account B starts again with a new master key and a new device.
    auto bn = ouvrir(chiffrement::nouveau_client_avec_cle_maitresse("cpt_b", "app_bn"), "jeton-b");
    const std::string nouvelle = *bn->client.cle_maitre_publique;
    // The directory now lists the new device alone for cpt_b, so the addition below does not pick
    // up B1.
    service.avec_modele([&](fakes::ModeleE2e& m) {
        m.remplacer_appareils(
            "cpt_b", {chiffrement::json_appareil_public(*chiffrement::appareil_public_propre(bn->client))});
    });
    // A1 accepted the new key, and adds A2 and the new device.
    ASSERT_TRUE(actualiser_annuaire(*a1, {"cpt_b"}));
    ASSERT_TRUE(chiffrement::marquer_contact_verifie(a1->client.carnet, "cpt_b", nouvelle));
    creer(*a1, "conv-k");
    ASSERT_TRUE(completer_membres_ok(*a1, "conv-k", {"cpt_b"}));

    const auto attente = [&] {
        std::size_t n = 0;
        service.avec_modele([&](fakes::ModeleE2e& m) { n = m.welcomes_en_attente("app_a2"); });
        return n;
    };
    // The directory refresh reports the changed key, then the Welcome is held because the group
    // contains a device under that key. The next pass gives only cleAConfirmer, since the change
    // is already recorded.
    EXPECT_EQ(types(synchroniser(*a2)), (std::vector<std::string>{"cleChangee", "cleAConfirmer"}));
    // A held Welcome is not marked as treated. It stays on the service, which lets a later pass
    // try it again once the key is accepted.
    EXPECT_EQ(attente(), 1u);
    EXPECT_EQ(types(synchroniser(*a2)), std::vector<std::string>{"cleAConfirmer"}) << "still waiting";
    EXPECT_FALSE(a2->client.groupes.contains("conv-k"));

    // Acceptance names the exact key, the one read from the new device, and not just the account.
    ASSERT_TRUE(chiffrement::marquer_contact_verifie(a2->client.carnet, "cpt_b", nouvelle));
    EXPECT_EQ(types(synchroniser(*a2)), std::vector<std::string>{"rejoint"});
    EXPECT_EQ(attente(), 0u);
}

TEST_F(Coeur, ExpediteurAbsentDeLAnnuaireAccepteApresActualisation) {
    conversation_a_trois("conv-3");
    // B1's directory no longer holds A2 (as after a restore).
    b1->client.annuaire.erase("app_a2");
    // Setting up the conversation may already have asked for this account, so the test compares
    // with the count taken here.
    const auto avant = requetes("GET", "/identite?comptes=cpt_a");
    ASSERT_TRUE(envoyer(*a2, "conv-3", "de A2"));
    EXPECT_EQ(contenus(synchroniser(*b1)), std::vector<std::string>{"de A2"});
    // One refresh is enough, and the message that caused it is delivered in the same pass instead
    // of being skipped.
    EXPECT_EQ(requetes("GET", "/identite?comptes=cpt_a"), avant + 1);
    EXPECT_TRUE(b1->client.annuaire.contains("app_a2"));
}

TEST_F(Coeur, EntreesIllisiblesMontreesCommeTellesLaSuiviteLue) {
    conversation_a_trois("conv-4");
    ASSERT_TRUE(envoyer(*a1, "conv-4", "lisible"));
    JsonE2e vraie;
    // Reads the log straight from the model, so B1 neither opens the message nor moves its cursor
    // before the altered page arrives.
    service.avec_modele([&](fakes::ModeleE2e& m) {
        vraie =
            JsonE2e::parse(m.traiter("cpt_b", "GET", "/conversations/conv-4/messages?limite=200", "").corps);
    });
    const JsonE2e bonne = vraie["messages"].back();
    // A well-formed MLS message, but for another group: it gets past the base64 and parsing steps
    // and fails only against conv-4.
    const std::string ailleurs = [&] {
        creer(*b1, "conv-autre");
        auto sortant = chiffrement::preparer_message(b1->client, "conv-autre", "texte", "x", 1);
        return sortant->message;
    }();
    auto entree = [](std::string rang, JsonE2e contenu, std::string genre = "message") {
        return JsonE2e{
            {"rang", rang}, {"expediteurAppareilId", "app_a1"}, {"genre", genre}, {"contenu", contenu}};
    };
    JsonE2e page = JsonE2e::array();
    // The entries fail at different steps: invalid base64, bytes that are not MLS, a message for
    // another group, a commit whose content is a number, and an entry that is not an object.
    page.push_back(entree("9001", "%%%"));
    page.push_back(entree("9002", chiffrement::encoder_base64(std::string_view("pas du MLS"))));
    page.push_back(entree("9003", ailleurs));
    page.push_back(entree("9004", 42, "commit"));
    page.push_back(JsonE2e("pas un objet"));
    JsonE2e lisible = bonne;
    // The real message takes a rank after the bad ones, so reading it proves that they did not
    // stop the page.
    lisible["rang"] = "9010";
    page.push_back(lisible);
    // The scripted path has to match the request exactly, including the cursor B1 holds at this
    // moment.
    const std::string chemin =
        "/conversations/conv-4/messages?apres=" + b1->curseurs.at("conv-4") + "&limite=200";
    service.scripter_une_fois("GET", chemin, {200, JsonE2e{{"messages", page}}.dump()});

    const auto epoque = chiffrement::epoque_conversation(b1->client, "conv-4");
    const std::size_t avant = b1->historique.size();
    // Each message that does not open takes its place in the conversation as an unreadable line; the commit
    // and the entry that is not one show nothing.
    const std::string illisible = texte_message_illisible;
    EXPECT_EQ(contenus(synchroniser(*b1)),
              (std::vector<std::string>{illisible, illisible, illisible, "lisible"}));
    EXPECT_EQ(b1->curseurs.at("conv-4"), "9010");
    // Three unreadable lines and one real message: the commit and the non-object add nothing to
    // the history.
    ASSERT_EQ(b1->historique.size(), avant + 4);
    // No message of the conversation before them: the first is timed now, the next ones right after it.
    const std::int64_t premier = b1->historique[avant].horodatage;
    // A value this large rules out zero or a rank used as the time.
    EXPECT_GT(premier, 1'700'000'000'000);
    for (std::size_t i = 0; i < 3; ++i) {
        const MessageLocal& ligne = b1->historique[avant + i];
        EXPECT_EQ(ligne.conversation_id, "conv-4");
        // The id comes from the rank, so i = 0 gives illisible-9001; two unreadable entries of a
        // conversation cannot share one.
        EXPECT_EQ(ligne.id_client, "illisible-900" + std::to_string(i + 1));
        EXPECT_EQ(ligne.genre, "illisible");
        EXPECT_EQ(ligne.compte_id, "cpt_a");
        EXPECT_EQ(ligne.appareil_id, "app_a1");
        // The three lines carry the same time, so their order rests on their position in the
        // history.
        EXPECT_EQ(ligne.horodatage, premier);
        EXPECT_FALSE(ligne.preuve);
    }
    EXPECT_EQ(b1->historique.back().contenu, "lisible");
    // The unreadable commit neither advances the epoch nor blocks the group.
    EXPECT_EQ(chiffrement::epoque_conversation(b1->client, "conv-4"), epoque);
    EXPECT_FALSE(b1->client.groupes.at("conv-4").bloque);
}

TEST_F(Coeur, PagesPleinesEtPageSansProgres) {
    creer(*a1, "conv-p");
    // Exactly 200 entries, as many as the limit asks for, so the page looks full and the client
    // requests another. "AAAA" is valid base64 but holds no MLS message.
    auto pleine = [](std::uint64_t premier) {
        JsonE2e messages = JsonE2e::array();
        for (std::uint64_t r = premier; r < premier + 200; ++r)
            messages.push_back({{"rang", std::to_string(r)},
                                {"expediteurAppareilId", "x"},
                                {"genre", "message"},
                                {"contenu", "AAAA"}});
        return JsonE2e{{"messages", messages}}.dump();
    };
    service.scripter("GET", "/conversations/conv-p/messages?limite=200", {200, pleine(1)});
    // A service that ignores the cursor hands the same full page back: the catch-up ends there.
    service.scripter("GET", "/conversations/conv-p/messages?apres=200&limite=200", {200, pleine(1)});
    auto r = rattraper_conversation(*a1, "conv-p");
    ASSERT_TRUE(r);
    // The first page moves the cursor to 200. The second repeats ranks 1 to 200, all already
    // applied, so the cursor does not move and no third request follows.
    EXPECT_EQ(requetes("GET", "/conversations/conv-p/messages"), 2u);
    EXPECT_EQ(a1->curseurs.at("conv-p"), "200");
    // The group is asked for once for the whole catch-up, despite hundreds of unreadable entries.
    EXPECT_EQ(requetes("GET", "/conversations/conv-p/groupe"), 1u);

    service.scripter("GET", "/conversations/conv-p/messages?apres=200&limite=200", {404, ""});
    EXPECT_TRUE(rattraper_conversation(*a1, "conv-p")) << "404 ends the catch-up";
}

TEST_F(Coeur, WelcomesMalformesEcartes) {
    creer(*a1, "conv-w");
    ASSERT_TRUE(completer_membres_ok(*a1, "conv-w", {"cpt_b"}));
    // Fetches the list without handling it, so B1 has joined nothing when the altered copies are
    // tried.
    auto liste = appeler_service_e2e(b1->connexion, "GET", "/welcomes/app_b1");
    ASSERT_TRUE(liste);
    const JsonE2e vrai = (*liste)["welcomes"][0];
    service.scripter("POST", "/welcomes/traite", {200, ""});

    // Each call starts from a new copy of the real Welcome, so a case differs from it by one
    // field.
    auto modifie = [&](const char* nom, JsonE2e valeur) {
        JsonE2e w = vrai;
        w[nom] = std::move(valeur);
        return w;
    };
    struct Cas {
        JsonE2e welcome;
        std::string raison;
    };
    // "../sauvegarde" still makes one encodable segment and fails later, on the mismatch with the
    // group, while ".." is refused as an identifier. An empty raison means that only the "MLS : "
    // prefix is checked. The last content gives its length explicitly because its first byte is
    // zero.
    const std::vector<Cas> cas{
        {modifie("contenu", "%%%"), "format invalide : base64"},
        {modifie("conversationId", "../sauvegarde"),
         "ce Welcome ne correspond pas à la conversation attendue"},
        {modifie("conversationId", ".."), "format invalide : groupe"},
        {modifie("conversationId", "conv-x"), "ce Welcome ne correspond pas à la conversation attendue"},
        {modifie("appareils", JsonE2e::array({{{"appareilId", "app_zz"}}})),
         "ce Welcome ne correspond pas à la conversation attendue"},
        {modifie("contenu", chiffrement::encoder_base64(std::string_view("\x00\x01", 2))), ""},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.welcome.dump());
        const auto traites = requetes("POST", "/welcomes/traite");
        auto r = traiter_welcome(*b1, c.welcome);
        // A bad Welcome is a result, not an error: the call succeeds and returns an event carrying
        // the reason.
        ASSERT_TRUE(r) << message_erreur_service(r.error());
        ASSERT_EQ(types(*r), std::vector<std::string>{"welcomeEcarte"});
        const std::string raison = json_evenement((*r)[0])["raison"];
        if (c.raison.empty())
            EXPECT_TRUE(raison.starts_with("MLS : ")) << raison;
        else
            EXPECT_EQ(raison, c.raison);
        // A discarded Welcome is marked as treated, unlike one held for a key; otherwise it would
        // come back at each synchronisation.
        EXPECT_EQ(requetes("POST", "/welcomes/traite"), traites + 1);
        EXPECT_TRUE(b1->client.groupes.empty());
    }
    EXPECT_EQ(requetes("GET", "/conversations/..") + requetes("GET", "/sauvegarde"), 0u);
    // The real Welcome still opens after the altered copies, so none of them used up the key
    // material it needs.
    auto r = traiter_welcome(*b1, vrai);
    ASSERT_TRUE(r);
    EXPECT_EQ(types(*r), std::vector<std::string>{"rejoint"});
    // Reading starts after the commit that added B1; earlier entries belong to epochs it cannot
    // open.
    EXPECT_EQ(b1->curseurs.at("conv-w"), vrai["rangCommit"].get<std::string>());
}

TEST_F(Coeur, PaquetsReclamesMalformesRefuses) {
    struct Cas {
        ServiceE2eFactice::Reponse reclamation;
        std::string texte;  // empty: the addition succeeds without the first candidate
    };
    // "AAEC" decodes to the bytes 0, 1, 2, so it passes base64 and fails as a key package.
    // Malformed data aborts the whole addition, whereas a 500 from the service only skips that
    // candidate.
    const std::vector<Cas> cas{
        {{200, R"({"keyPackage":"!!"})"}, "format invalide : base64"},
        {{200, R"({"keyPackage":"AAEC"})"}, "MLS : "},
        {{500, R"({"erreur":"panne"})"}, ""},
    };
    int n = 0;
    for (const Cas& c : cas) {
        const std::string id = "conv-kp-" + std::to_string(++n);
        SCOPED_TRACE(id);
        creer(*a1, id);
        // Only the first claim gets this answer. In the 500 case the first candidate is A2, which
        // is why the group ends with A1 and B1.
        service.scripter_une_fois("POST", "/keypackages/reclamer", c.reclamation);
        auto r = completer_membres(*a1, id, {"cpt_b"});
        if (c.texte.empty()) {
            ASSERT_TRUE(r);
            EXPECT_EQ(appareils_service(id), (std::vector<std::string>{"app_a1", "app_b1"}));
            continue;
        }
        ASSERT_FALSE(r);
        EXPECT_TRUE(message_erreur_service(r.error()).starts_with(c.texte))
            << message_erreur_service(r.error());
        // The failure comes before anything is posted, so the group stays at epoch 0 with no
        // pending commit to clear.
        EXPECT_EQ(requetes("POST", "/conversations/" + id + "/commits"), 0u);
        EXPECT_FALSE(en_attente(*a1, id));
        EXPECT_EQ(chiffrement::epoque_conversation(a1->client, id), 0u);
    }
}

}  // namespace
}  // namespace tarvenn::e2e
