// Two programs (A1 of account cpt_a, B1 of account cpt_b, each with its own data folder) drive the
// end-to-end commands through banc against the fake service: a conversation, a text one way and a 1 MiB
// attachment the other, each side's history, search and events, the long poll beside another command, and
// the arguments the dispatcher refuses.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commun/base64.h"
#include "fakes/banc_pilote.h"
#include "fakes/dossier_temporaire.h"
#include "fakes/e2e/service_e2e_factice.h"

namespace tarvenn::e2e {
namespace {

using nlohmann::json;

// Runs each device as a separate banc process: a test sends it a command and collects the answer
// by command name, through resultat when it should succeed and erreur when it should be refused.
// Both processes talk to one fake service held by the test, and the receiving side gets what the
// other sent by synchronising. The first test follows one exchange step by step, then tries
// refused input and waiting polls. The second sends a burst without waiting and compares the order
// on both sides. Both check that banc has started before sending anything, and end by asking it to
// exit.
struct AppareilBanc {
    AppareilBanc(const fakes::ServiceE2eFactice& service)
        : config(dossier.ecrire("config.json", json{{"fichierCa", service.fichier_ca()}}.dump())),
          banc(TARVENN_BANC, dossier.chemin(), {"--config", config},
               {"TARVENN_BARESIP=/nulle/part/baresip"}) {}

    // The result of the command, or a failed expectation naming its error.
    json resultat(const std::string& commande, json args,
                  std::chrono::seconds limite = std::chrono::seconds(30)) {
        banc.envoyer(commande, std::move(args));
        // The answer is asked for by command name alone, so commands of the same name should not
        // be left pending when this is called.
        return attendu(commande, limite);
    }
    json attendu(const std::string& commande, std::chrono::seconds limite = std::chrono::seconds(30)) {
        auto r = banc.reponse(commande, limite);
        EXPECT_TRUE(r) << commande << " sans réponse";
        // A missing answer becomes a null JSON value, so the caller's own comparison fails too
        // instead of an empty optional being read. An ASSERT cannot stand here, because it returns
        // nothing from a function that must return a value.
        if (!r) return json();
        EXPECT_TRUE(r->contains("resultat")) << r->dump();
        return r->value("resultat", json());
    }
    std::string erreur(const std::string& commande, json args) {
        banc.envoyer(commande, std::move(args));
        auto r = banc.reponse(commande);
        EXPECT_TRUE(r && r->contains("erreur")) << (r ? r->dump() : commande);
        // Gives an empty string when there is no error, which cannot begin with any of the texts
        // the tests expect.
        return r && r->contains("erreur") ? (*r)["erreur"].get<std::string>() : std::string();
    }

    // The order of these three matters: config is written into the folder, and banc is started
    // with both. Destruction runs the other way, so banc goes before its folder.
    fakes::DossierTemporaire dossier;
    std::string config;
    essai::BancPilote banc;
};

// Keeps the order of the events and skips those of another type, such as "rejoint"; an event
// without a type is skipped rather than throwing.
std::vector<json> messages_des_evenements(const json& evenements) {
    std::vector<json> m;
    for (const auto& e : evenements)
        if (e.value("type", "") == "message") m.push_back(e["message"]);
    return m;
}

TEST(ConversationsBanc, DeuxAppareilsEchangentTexteEtPieceJointe) {
    fakes::ServiceE2eFactice service;
    service.activer_modele({{"jeton-a", "cpt_a"}, {"jeton-b", "cpt_b"}});
    AppareilBanc a(service), b(service);
    ASSERT_TRUE(a.banc.demarre() && b.banc.demarre());
    EXPECT_EQ(a.resultat("e2e_ouvrir",
                         {{"base", service.base()}, {"jeton", "jeton-a"}, {"compteId", "cpt_a"}})["etat"],
              "pret");
    EXPECT_EQ(b.resultat("e2e_ouvrir",
                         {{"base", service.base()}, {"jeton", "jeton-b"}, {"compteId", "cpt_b"}})["etat"],
              "pret");

    EXPECT_TRUE(a.resultat("e2e_creer", {{"conversationId", "conv-ab"}, {"membres", {"cpt_b"}}}).is_array());
    // B learns of the conversation by synchronising. Comparing the whole array shows that joining
    // is the one event it gets.
    const json rejoint = b.resultat("e2e_synchroniser", json::object());
    ASSERT_EQ(rejoint, json::parse(R"([{"type":"rejoint","conversation_id":"conv-ab"}])"));

    const json id_texte = a.resultat(
        "e2e_envoyer",
        {{"conversationId", "conv-ab"}, {"texte", "Rendez-vous à l’école"}, {"demandeVersInconnu", false}});
    ASSERT_TRUE(id_texte.is_string());
    const auto recus_b = messages_des_evenements(b.resultat("e2e_synchroniser", json::object()));
    ASSERT_EQ(recus_b.size(), 1u);
    // The identifier returned to the sender travels with the message, so both devices name it
    // alike.
    EXPECT_EQ(recus_b[0]["idClient"], id_texte);
    EXPECT_EQ(recus_b[0]["contenu"], "Rendez-vous à l’école");

    std::string octets(1024 * 1024, '\0');
    // The first term alone repeats every 256 bytes. The shift changes the pattern every 512 bytes,
    // so byte 0 is 0 while byte 512 is 1, and a 512-byte block put back in the wrong place within
    // a 128 KiB stretch would alter the content.
    for (std::size_t i = 0; i < octets.size(); ++i)
        octets[i] = static_cast<char>((i * 131) ^ (i >> 9));
    const std::string contenu = commun::encoder_base64(octets);
    const json descripteur = b.resultat("e2e_envoyer_piece", {{"conversationId", "conv-ab"},
                                                              {"nom", "plan.bin"},
                                                              {"typeMime", "application/octet-stream"},
                                                              {"contenu", contenu},
                                                              {"demandeVersInconnu", false}});
    ASSERT_TRUE(descripteur.is_object()) << descripteur.dump();
    // The size counts the raw bytes, 1048576, not the 1398104 characters of their base64 form.
    EXPECT_EQ(descripteur["taille"], octets.size());

    // A's long poll brings B's announcement; the attachment then reads back whole.
    const json long_a = a.resultat("e2e_synchroniser_long", {{"attendre", 2}});
    EXPECT_EQ(long_a["etat"], "ok") << long_a.dump();
    EXPECT_TRUE(long_a["reessayerDans"].is_null());
    const auto recus_a = messages_des_evenements(long_a["nouveaux"]);
    ASSERT_EQ(recus_a.size(), 1u);
    EXPECT_EQ(recus_a[0]["genre"], "piece");
    // An attachment arrives as a message whose content is the descriptor written as JSON text.
    // That descriptor is all A passes to e2e_lire_piece below.
    EXPECT_EQ(json::parse(recus_a[0]["contenu"].get<std::string>()), descripteur);
    EXPECT_EQ(a.resultat("e2e_lire_piece", {{"descripteur", descripteur}}), contenu);

    // Both histories hold both messages in the order they entered: own ones without proof.
    const json hist_a = a.resultat("e2e_historique", {{"conversationId", "conv-ab"}});
    const json hist_b = b.resultat("e2e_historique", {{"conversationId", "conv-ab"}});
    ASSERT_EQ(hist_a.size(), 2u);
    ASSERT_EQ(hist_b.size(), 2u);
    EXPECT_EQ(hist_a[0]["idClient"], id_texte);
    EXPECT_TRUE(hist_a[0]["preuve"].is_null());
    EXPECT_EQ(hist_a[1]["compteId"], "cpt_b");
    EXPECT_TRUE(hist_a[1]["preuve"].is_object());
    EXPECT_EQ(hist_b[0]["compteId"], "cpt_a");
    EXPECT_TRUE(hist_b[0]["preuve"].is_object());
    EXPECT_TRUE(hist_b[1]["preuve"].is_null());
    EXPECT_EQ(a.resultat("e2e_historique", {{"conversationId", "inconnue"}}), json::array());
    // Read in pages from the latest: the page before a message ends where the conversation starts.
    const json derniere = a.resultat("e2e_historique", {{"conversationId", "conv-ab"}, {"limite", 1}});
    ASSERT_EQ(derniere.size(), 1u);
    EXPECT_EQ(derniere[0], hist_a[1]);
    // "avant" excludes the message it names: before the second message there is just the first,
    // although the limit allows five.
    EXPECT_EQ(a.resultat("e2e_historique",
                         {{"conversationId", "conv-ab"}, {"limite", 5}, {"avant", hist_a[1]["idClient"]}}),
              json::array({hist_a[0]}));

    // Capitals without an accent find "école", so the search ignores both case and accents.
    const json trouves = b.resultat("e2e_chercher", {{"texte", "ECOLE"}});
    ASSERT_EQ(trouves.size(), 1u);
    EXPECT_EQ(trouves[0]["idClient"], id_texte);
    // The attachment is named plan.bin, yet the search does not return it.
    EXPECT_EQ(b.resultat("e2e_chercher", {{"texte", "plan"}}), json::array());

    // Refused input: the dispatcher's argument texts or the command's own, nothing half-saved, and the
    // space still opens afterwards.
    json sans_sha = descripteur;
    sans_sha.erase("sha256");
    json cle_courte = descripteur;
    // 42 characters carry 252 bits, which is 31 whole bytes. All the fields are present and of the
    // right type, so this one gets past the argument check and is refused by the command itself.
    cle_courte["cle"] = std::string(41, 'A') + "A";  // 31 bytes
    // The two unreadable attachments differ in their defect. In "QR==" the R leaves the bits 0001
    // after the single byte, where a strict decoder requires zeros. "QUJD-A==" has the right
    // length and padding, but the dash belongs to the URL-safe alphabet.
    const struct {
        const char* commande;
        json args;
        // Compared as a beginning, since the argument refusals go on with a detail after the
        // colon.
        std::string debut;
    } refus[] = {
        {"e2e_envoyer",
         {{"conversationId", "conv-ab"}, {"texte", 5}, {"demandeVersInconnu", false}},
         "argument `texte` refusé : "},
        {"e2e_envoyer",
         {{"conversationId", "conv-ab"}, {"texte", "x"}, {"demandeVersInconnu", "oui"}},
         "argument `demandeVersInconnu` refusé : "},
        {"e2e_historique",
         {{"conversationId", "conv-ab"}, {"limite", -1}},
         "argument `limite` refusé : "},
        {"e2e_historique",
         {{"conversationId", "conv-ab"}, {"limite", 5}, {"avant", "inconnu"}},
         "Ce message n'est pas dans cette conversation."},
        {"e2e_synchroniser_long",
         {{"attendre", 300}},
         "argument `attendre` refusé : "},
        {"e2e_envoyer",
         {{"conversationId", "autre"}, {"texte", "x"}, {"demandeVersInconnu", false}},
         "conversation inconnue sur cet appareil"},
        {"e2e_envoyer_piece",
         {{"conversationId", "conv-ab"},
          {"nom", "a"},
          {"typeMime", "text/plain"},
          {"contenu", "QR=="},
          {"demandeVersInconnu", false}},
         "pièce illisible"},
        {"e2e_envoyer_piece",
         {{"conversationId", "conv-ab"},
          {"nom", "a"},
          {"typeMime", "text/plain"},
          {"contenu", "QUJD-A=="},
          {"demandeVersInconnu", false}},
         "pièce illisible"},
        {"e2e_lire_piece",
         {{"descripteur", sans_sha}},
         "argument `descripteur` refusé : "},
        {"e2e_lire_piece", {{"descripteur", cle_courte}}, "format invalide : descripteur"},
    };
    for (const auto& r : refus) {
        const std::string texte = a.erreur(r.commande, r.args);
        EXPECT_TRUE(texte.starts_with(r.debut)) << r.commande << " " << r.args.dump() << " → " << texte;
    }
    EXPECT_EQ(a.resultat("e2e_historique", {{"conversationId", "conv-ab"}}).size(), 2u);

    // The long poll waits with the space unlocked: a command issued after it is answered first, and a
    // send goes through while another poll waits.
    EXPECT_EQ(a.resultat("e2e_synchroniser_long", {{"attendre", 0}})["etat"], "ok");
    a.banc.envoyer("e2e_synchroniser_long", {{"attendre", 3}});
    EXPECT_EQ(a.resultat("e2e_historique", {{"conversationId", "conv-ab"}}).size(), 2u);
    // Collects the answer to the poll sent earlier; calling resultat would start a second one.
    EXPECT_EQ(a.attendu("e2e_synchroniser_long")["etat"], "ok");
    a.banc.envoyer("e2e_synchroniser_long", {{"attendre", 25}});
    EXPECT_TRUE(a.resultat("e2e_envoyer", {{"conversationId", "conv-ab"},
                                           {"texte", "pendant l'attente"},
                                           {"demandeVersInconnu", false}})
                    .is_string());
    // The answer to the 25-second poll is not collected, so the process may be asked to stop with
    // it outstanding and must still exit with 0.
    EXPECT_EQ(a.banc.terminer(), 0);
    EXPECT_EQ(b.banc.terminer(), 0);
}

// Sends of one conversation made back to back, without waiting for their answers, with a voice note among
// them: they reach the service, the other device and the sender's own history in the order they were made.
TEST(ConversationsBanc, EnvoisEnRafaleGardentLeurOrdre) {
    fakes::ServiceE2eFactice service;
    service.activer_modele({{"jeton-a", "cpt_a"}, {"jeton-b", "cpt_b"}});
    AppareilBanc a(service), b(service);
    ASSERT_TRUE(a.banc.demarre() && b.banc.demarre());
    a.resultat("e2e_ouvrir", {{"base", service.base()}, {"jeton", "jeton-a"}, {"compteId", "cpt_a"}});
    b.resultat("e2e_ouvrir", {{"base", service.base()}, {"jeton", "jeton-b"}, {"compteId", "cpt_b"}});
    ASSERT_TRUE(a.resultat("e2e_creer", {{"conversationId", "conv-ab"}, {"membres", {"cpt_b"}}}).is_array());
    // B joins before the burst starts, so that its next synchronisation brings messages alone.
    b.resultat("e2e_synchroniser", json::object());

    constexpr int nombre = 16;
    constexpr int place_vocal = 5;
    const std::string vocal = "vocal-1800-0123456789abcdefghijklmnop.webm";
    std::vector<std::string> attendus;
    for (int i = 0; i < nombre; ++i) {
        // The note goes in just ahead of text 5, so the expected list has 17 entries: the file
        // name at index 5, "message 5" at index 6 and "message 15" last.
        if (i == place_vocal) {
            // Its 48 KiB make it heavier than the texts around it, so text 5 could overtake it if
            // the sends were handled side by side.
            a.banc.envoyer("e2e_envoyer_piece",
                           {{"conversationId", "conv-ab"},
                            {"nom", vocal},
                            {"typeMime", "audio/webm"},
                            {"contenu", commun::encoder_base64(std::string(48 * 1024, 'v'))},
                            {"demandeVersInconnu", false}});
            attendus.push_back(vocal);
        }
        const std::string texte = "message " + std::to_string(i);
        a.banc.envoyer("e2e_envoyer",
                       {{"conversationId", "conv-ab"}, {"texte", texte}, {"demandeVersInconnu", false}});
        attendus.push_back(texte);
    }
    for (std::size_t i = 0; i < attendus.size(); ++i) {
        // Takes an answer to either command, so the order of the answers is not checked here. The
        // loop makes sure all 17 sends succeeded before any history is read.
        const auto r = a.banc.reponse_parmi({"e2e_envoyer", "e2e_envoyer_piece"}, std::chrono::seconds(60));
        ASSERT_TRUE(r && r->contains("resultat")) << i << " " << (r ? r->dump() : "sans réponse");
    }

    // Turns each message into one string, the file name for an attachment and the text otherwise,
    // to compare with the expected list. The parameter is generic because a history is a JSON
    // array, while the events come as a vector.
    auto lus = [](const auto& messages) {
        std::vector<std::string> l;
        for (const json& m : messages)
            l.push_back(m["genre"] == "piece"
                            ? json::parse(m["contenu"].get<std::string>())["nom"].get<std::string>()
                            : m["contenu"].get<std::string>());
        return l;
    };
    EXPECT_EQ(lus(a.resultat("e2e_historique", {{"conversationId", "conv-ab"}})), attendus);
    // Has to come before B's history is read: this synchronisation is what brings the messages to
    // B, and a single one must return all 17.
    EXPECT_EQ(lus(messages_des_evenements(b.resultat("e2e_synchroniser", json::object()))), attendus);
    EXPECT_EQ(lus(b.resultat("e2e_historique", {{"conversationId", "conv-ab"}})), attendus);
    EXPECT_EQ(a.banc.terminer(), 0);
    EXPECT_EQ(b.banc.terminer(), 0);
}

}  // namespace
}  // namespace tarvenn::e2e
