// Sending and acting on messages against the fake phone API: bodies, refusals, retries in virtual time,
// the local changes once the switch accepts, texts to clients, attachments and voice messages.
#include "essai_messagerie.h"

#include "commun/base64.h"
#include "fakes/serveur_brut.h"
#include "messagerie/acces_messagerie.h"
#include "messagerie/actions_message.h"
#include "messagerie/envoi_message.h"
#include "messagerie/envoi_pieces.h"
#include "messagerie/lecture_pieces.h"
#include "messagerie/module_messagerie.h"
#include "messagerie/patient.h"
#include "postes/acces_postes.h"
#include "postes/module_postes.h"

namespace tarvenn::messagerie {
namespace {

using J = nlohmann::ordered_json;
using standard::ReponseScriptee;

// Scripts the replies of a fake phone API, runs the messaging coroutines against it, then checks
// the text or JSON returned, the requests the API recorded and the thread state left in the core.
// Replies have to be scripted before the call that uses them; those added with ajouter are used up
// in order. Calls that pause between tries are started as futures, so that the test can move the
// manual clock while they wait. Thread state is read under its lock, which is released before a
// further call needs it.
J message(const std::string& id, J extra = J::object()) {
    J m = {{"id", id}, {"fil", "f1"}, {"texte", "bonjour"}, {"auteur", {{"libelle", "Accueil"}}}};
    for (auto& [k, v] : extra.items())
        m[k] = v;
    return m;
}

std::string reponse_message(const std::string& id) {
    return J{{"message", message(id)}}.dump();
}

// Key order counts: J keeps insertion order, and the tests compare request bodies and encoded
// addresses as whole strings, with type before id.
const J poste = {{"type", "poste"}, {"id", "p1"}};

class Envoi : public EssaiMessagerie {
  protected:
    // Runs one sending to its end with a valid recipient and identifier by default, so each test
    // names only what it varies. It blocks until the result is there, so it does not suit a
    // sending that pauses on the manual clock.
    std::expected<J, std::string> envoyer(std::string texte, std::string id_client = "client-0001",
                                          std::optional<std::string> organisation = std::nullopt,
                                          std::optional<std::string> reponse_a = std::nullopt,
                                          J dest = poste) {
        return executer(envoyer_message(client, dest, texte, id_client, organisation, reponse_a));
    }
};

TEST_F(Envoi, CorpsEnvoyeEtMessageRetenuSansNotification) {
    api.ajouter("POST /postes/messages", ReponseScriptee(201, reponse_message("m1")));
    // Both optional arguments are given but empty, and they fare differently: the empty
    // organisation stays in the body below as a key, while the empty reply reference leaves none.
    auto r = envoyer("  bonjour  ", "client-0001", "", "");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ((*r)["id"], "m1");
    EXPECT_EQ(
        api.recues("/postes/messages").at(0).corps,
        R"({"destinataire":{"type":"poste","id":"p1"},"texte":"bonjour","idClient":"client-0001","organisation":""})");
    auto fil = messagerie::etat_messagerie(*coeur).verrouiller();
    EXPECT_EQ((*fil)->messages.size(), 1u);
    EXPECT_EQ((*fil)->revision, 1u);
    EXPECT_TRUE((*fil)->disponible);
    EXPECT_TRUE(hote->notifications.empty());
}

TEST_F(Envoi, RefusLocauxSansRequete) {
    std::string e2000, e2001;
    // é takes two bytes in UTF-8, so e2000 is 4,000 bytes long yet 2,000 characters: the limit has
    // to count characters for the last sending of this test to pass.
    for (int i = 0; i < 2000; ++i)
        e2000 += "é";
    e2001 = e2000 + "é";
    EXPECT_EQ(envoyer(" \n\t ").error(), "Le message est vide.");
    EXPECT_EQ(envoyer(e2001).error(), "Message trop long (2 000 caractères au plus).");
    // Seven characters are too few, whereas the eight of client01 pass below. The dot is refused
    // for itself, since avec.point is long enough.
    EXPECT_EQ(envoyer("x", "court12").error(), "Identifiant d'envoi illisible.");
    EXPECT_EQ(envoyer("x", "avec.point").error(), "Identifiant d'envoi illisible.");
    EXPECT_EQ(envoyer("x", "client-0001", {}, {}, J{{"type", "poste"}, {"id", ""}}).error(),
              "Destinataire illisible.");
    EXPECT_TRUE(api.recues().empty());
    api.ajouter("POST /postes/messages", ReponseScriptee(200, reponse_message("m2")));
    // With its two outer spaces this text has 2,002 characters, so it passes only if trimming
    // comes before the length check.
    EXPECT_TRUE(envoyer(" " + e2000 + " ", "client01"));
}

TEST_F(Envoi, RefusDuStandardSansNouvelEssai) {
    struct Cas {
        int statut;
        std::string corps;
        std::string attendu;
    };
    // A 404 is told apart by its erreur text. The third 404 carries cité under another key, which
    // must not count, so it gets the general wording. The last case shows that a 200 is not
    // enough: a reply without a message is an error too.
    const std::vector<Cas> cas = {
        {500, "{}", "Le standard a répondu 500."},
        {404, R"({"erreur":"destinataire inconnu"})", "Destinataire inconnu (ou d'un autre cabinet)."},
        {404, R"({"erreur":"message cité absent"})", "Le message cité n'est plus disponible."},
        {404, R"({"erreur":"x","y":"cité"})",
         "Message introuvable (supprimé, ou plus lisible depuis ce poste)."},
        {200, R"({"autre":1})", "Réponse du standard illisible."},
    };
    for (const auto& c : cas) {
        api.ajouter("POST /postes/messages", ReponseScriptee(c.statut, c.corps));
        // The record runs on from case to case, so the count is taken anew each time; exactly one
        // more request means no retry.
        const auto avant = api.recues().size();
        EXPECT_EQ(envoyer("x").error(), c.attendu);
        EXPECT_EQ(api.recues().size(), avant + 1);
    }
}

TEST_F(Envoi, StandardMuetTroisEnvoisApres800Puis1600ms) {
    auto conf_muet = conf;
    // Nothing is expected to listen on port 1 of the loopback address, so the connection itself
    // fails and there is no HTTP status. That separates this case from the refusals above, which
    // are not retried.
    conf_muet.adresse_appairage = "https://127.0.0.1:1/postes/appairage";
    auto muet = std::make_shared<standard::ClientStandard>(coeur, http, conf_muet, nullptr);
    auto futur = fakes::lancer_futur(runtime, envoyer_message(muet, poste, "x", "client-0001", {}, {}));
    // The clock may move only once the sending is asleep. Advanced earlier, it would wake nobody,
    // and the pause would then be counted from the later time, which would upset the 799 and 1
    // that follow.
    ASSERT_TRUE(horloge->attendre_dormeurs(1));
    // avancer returns how many sleepers it woke: none at 799 ms and one at 800 fix the pause to
    // the millisecond.
    EXPECT_EQ(horloge->avancer(799), 0u);
    EXPECT_EQ(horloge->avancer(1), 1u);
    ASSERT_TRUE(horloge->attendre_dormeurs(1));
    EXPECT_EQ(horloge->avancer(1599), 0u);
    EXPECT_EQ(horloge->avancer(1), 1u);
    auto r = fakes::obtenir(futur);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->error(), "Le standard ne répond pas : nouvel essai dans un instant.");
    EXPECT_EQ(horloge->nombre_dormeurs(), 0u);
}

// A switch that keeps its connections alive, then reads each message whole and closes without answering: it
// may have taken every one of them in. Three sendings in all, each with the same client identifier, and the
// transport failure told.
TEST_F(Envoi, StandardQuiFermeSansRepondreTroisEnvoisAuPlus) {
    using fakes::ServeurBrut;
    // Returning nothing closes the connection without a reply. Methods other than POST get a 200,
    // which the presence request below needs to succeed.
    ServeurBrut faux_standard(ServeurBrut::Genre::https, [](const ServeurBrut::Recue& r) {
        return r.methode == "POST" ? std::nullopt : std::optional(ServeurBrut::Reponse{200, "{}"});
    });
    auto conf_brut = conf;
    conf_brut.adresse_appairage = faux_standard.url("/postes/appairage");
    conf_brut.fichier_ca = faux_standard.fichier_ca();
    auto s = std::make_shared<standard::ClientStandard>(coeur, http, conf_brut, nullptr);
    // A first exchange leaves a kept-alive connection to the switch in the engine's pool.
    const auto lien = standard::lien_standard(*s);
    ASSERT_TRUE(lien);
    auto presence = standard::preparer_requete_standard(standard::client_http_standard(*s, false), "GET",
                                                        lien->base + "/postes/presence");
    const auto lue = executer(standard::envoyer_requete_standard(std::move(presence), lien->compte));
    ASSERT_TRUE(lue) << lue.error().message;

    auto futur = fakes::lancer_futur(runtime, envoyer_message(s, poste, "x", "client-0001", {}, {}));
    for (int pause : {800, 1600}) {
        ASSERT_TRUE(horloge->attendre_dormeurs(1));
        EXPECT_EQ(horloge->avancer(pause), 1u);
    }
    auto r = fakes::obtenir(futur);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->error(), "Le standard ne répond pas : nouvel essai dans un instant.");
    // Counted at the server, where a resend made by the HTTP engine on the reused connection would
    // show as a fourth entry. The presence request is in the same record, hence the filter on
    // POST.
    std::vector<std::string> id_clients;
    for (const auto& q : faux_standard.recues())
        if (q.methode == "POST") id_clients.push_back(J::parse(q.corps).value("idClient", ""));
    EXPECT_EQ(id_clients, std::vector<std::string>(3, "client-0001"));
}

class Actions : public EssaiMessagerie {};

TEST_F(Actions, MarquerLusParOrganisationEtParLotsDeDeuxCents) {
    std::vector<J> messages;
    std::vector<std::string> ids;
    for (int i = 0; i < 250; ++i) {
        messages.push_back(message("m" + std::to_string(i), {{"lu", false}}));
        ids.push_back("m" + std::to_string(i));
    }
    for (const char* id : {"b1", "b2"}) {
        messages.push_back(message(id, {{"lu", false}, {"organisation", "B"}}));
        ids.emplace_back(id);
    }
    // None of these ids may reach the switch: a message of one's own, one already read, one
    // without the lu field, and an id the thread does not hold. Of the 256 ids passed, 252 are
    // sent.
    messages.push_back(message("moi", {{"lu", false}, {"auteur", {{"moi", true}}}}));
    messages.push_back(message("deja", {{"lu", true}}));
    messages.push_back(message("sans", J::object()));
    for (const char* id : {"moi", "deja", "sans", "inconnu"})
        ids.emplace_back(id);
    garnir(messages);
    // Stays in force for later requests to this route, as three batches are to come; a reply added
    // with ajouter is served before it, once.
    api.toujours("POST /postes/messages/lus", ReponseScriptee(200, "{}"));
    auto r = executer(marquer_messages_lus(client, ids));
    ASSERT_TRUE(r) << r.error();
    const auto recues = api.recues("/postes/messages/lus");
    ASSERT_EQ(recues.size(), 3u);
    std::vector<std::size_t> tailles;
    for (const auto& q : recues) {
        auto corps = J::parse(q.corps);
        tailles.push_back(corps["ids"].size());
        // Only the batch of two belongs to B and carries the key; the batches of 200 and 50 leave
        // it out rather than send it empty.
        EXPECT_EQ(corps.contains("organisation"), corps["ids"].size() == 2);
    }
    EXPECT_EQ(tailles, (std::vector<std::size_t>{200, 50, 2}));
    EXPECT_EQ((*messagerie::etat_messagerie(*coeur).verrouiller())->non_lus(), 0u);
    EXPECT_EQ(hote->effacements, 1);

    // Nothing left to mark: no request.
    EXPECT_TRUE(executer(marquer_messages_lus(client, {"moi", "deja", "sans", "inconnu"})));
    EXPECT_EQ(api.recues("/postes/messages/lus").size(), 3u);

    // Only the batches the switch accepted are marked: a refused batch stays unread (the switch would send
    // it back unread), the next batch still goes, and the first refusal is told.
    messages.clear();
    ids.clear();
    for (int i = 0; i < 250; ++i) {
        messages.push_back(message("n" + std::to_string(i), {{"lu", false}}));
        ids.push_back("n" + std::to_string(i));
    }
    garnir(messages);
    // Served once, to the first batch of 200; the batch of 50 falls back to the standing 200
    // reply. Hence two more requests, 5 in all, and 250 - 50 = 200 messages still unread, so the
    // notifications are not cleared a second time.
    api.ajouter("POST /postes/messages/lus", ReponseScriptee(500, "{}"));
    auto refus = executer(marquer_messages_lus(client, ids));
    ASSERT_FALSE(refus);
    EXPECT_EQ(refus.error(), "Le standard a répondu 500.");
    EXPECT_EQ(api.recues("/postes/messages/lus").size(), 5u);
    EXPECT_EQ((*messagerie::etat_messagerie(*coeur).verrouiller())->non_lus(), 200u);
    EXPECT_EQ(hote->effacements, 1);
}

TEST_F(Actions, PrendreDejaPrisAilleurs) {
    garnir({message("a", {{"action", {{"type", "rappel"}}}}), message("b")});
    {
        auto presences = postes::etat_presences(*coeur).verrouiller();
        (*presences)->presence_poste = postes::Presence{};
        // A known post with a label: the first refusal below gives only blanks for a name, so the
        // label is found here by the id p9. The second names p7, which is not listed, and the
        // wording stays general.
        postes::PresencePoste p9;
        p9.id = "p9";
        p9.libelle = "Bureau 9";
        (*presences)->presence_poste->postes.push_back(p9);
    }
    EXPECT_EQ(executer(prendre_message(client, "b")).error(), "Ce message n'a rien à prendre.");
    EXPECT_EQ(executer(prendre_message(client, "zz")).error(), "Message inconnu.");
    EXPECT_TRUE(api.recues().empty());

    api.ajouter(
        "POST /postes/messages/prendre",
        ReponseScriptee(409, R"({"motif":"prise_ailleurs","prise":{"poste":"p9","le":"t","libelle":"  "}})"));
    EXPECT_EQ(executer(prendre_message(client, "a")).error(), "Déjà pris par Bureau 9.");
    {
        // The call failed, yet the thread keeps the holder that the switch named in its refusal.
        auto fil = messagerie::etat_messagerie(*coeur).verrouiller();
        const auto& action = (*fil)->messages[0].action;
        EXPECT_EQ(action->prise->poste, "p9");
        EXPECT_FALSE(action->par_moi);
    }
    api.ajouter("POST /postes/messages/prendre",
                ReponseScriptee(409, R"({"motif":"prise_ailleurs","prise":{"poste":"p7"}})"));
    EXPECT_EQ(executer(prendre_message(client, "a")).error(), "Déjà pris par un autre poste.");
    api.ajouter("POST /postes/messages/prendre", ReponseScriptee(200, R"({"prise":{"poste":""}})"));
    EXPECT_EQ(executer(prendre_message(client, "a")).error(), "Réponse du standard illisible.");
    // The holder recorded by the earlier refusals does not block a new attempt: the request goes
    // out again and the switch decides.
    api.ajouter("POST /postes/messages/prendre",
                ReponseScriptee(200, R"({"prise":{"poste":"p12","le":"t"}})"));
    EXPECT_EQ(executer(prendre_message(client, "a")).value(), "Vous vous en occupez.");
    EXPECT_TRUE((*messagerie::etat_messagerie(*coeur).verrouiller())->messages[0].action->par_moi);
}

TEST_F(Actions, ReagirModifierSupprimer) {
    garnir({message("a", {{"organisation", "B"}, {"peut", {{"modifier", true}}}}),
            message("b", {{"supprime", true}})});
    EXPECT_EQ(executer(reagir_message(client, "a", "ok", true)).error(),
              "Réaction illisible : un seul émoji.");
    EXPECT_EQ(executer(reagir_message(client, "b", "👍", true)).error(), "Ce message a été supprimé.");
    EXPECT_EQ(executer(modifier_message(client, "b", "x")).error(), "Ce message ne se modifie plus.");
    EXPECT_TRUE(api.recues().empty());

    api.toujours("POST /postes/messages/reactions", ReponseScriptee(200, "{}"));
    ASSERT_TRUE(executer(reagir_message(client, "a", "👍", true)));
    EXPECT_EQ(api.recues("/postes/messages/reactions").at(0).corps,
              R"({"id":"a","emoji":"👍","action":"ajouter","organisation":"B"})");

    api.ajouter("POST /postes/messages/modifier", ReponseScriptee(409, R"({"motif":"delai_depasse"})"));
    EXPECT_EQ(executer(modifier_message(client, "a", "neuf")).error(),
              "Ce message ne se modifie plus (15 minutes passées, ou message vocal).");
    api.ajouter("POST /postes/messages/modifier", ReponseScriptee(200, "{}"));
    ASSERT_TRUE(executer(modifier_message(client, "a", " neuf ")));

    // Unlike a reaction or a change, a deletion is asked of the switch even when the thread
    // already shows the message as deleted.
    api.ajouter("POST /postes/messages/supprimer", ReponseScriptee(409, R"({"motif":"supprime"})"));
    EXPECT_EQ(executer(supprimer_message(client, "b")).error(), "Ce message a été supprimé.");
    {
        auto fil = messagerie::etat_messagerie(*coeur).verrouiller();
        const auto& a = (*fil)->messages[0];
        EXPECT_EQ(a.reactions, (std::vector<ReactionMessage>{{"👍", 1, true, {}}}));
        EXPECT_EQ(a.texte, "neuf");
        EXPECT_TRUE(a.modifie);
        // The reply is empty, so the time comes from the manual clock, which has not moved in this
        // test.
        EXPECT_EQ(a.modifie_le, "2023-11-14T22:13:20.000Z");
        // One step for the reaction and one for the accepted change. The change refused for its
        // delay and the refused deletion add none, nor does garnir.
        EXPECT_EQ((*fil)->revision, 2u);
    }
    api.ajouter("POST /postes/messages/supprimer", ReponseScriptee(200, "{}"));
    ASSERT_TRUE(executer(supprimer_message(client, "b")));
}

TEST_F(Actions, SmsAuPatient) {
    // Only a allows a text. b gives its own reason, which is told as it stands; c has no call data
    // and gets the general refusal.
    garnir({message("a", {{"appel", {{"sms", {{"disponible", true}}}}}}),
            message("b", {{"appel", {{"sms", {{"raison", "Numéro masqué."}}}}}}), message("c")});
    EXPECT_EQ(executer(sms_patient(client, "b", "x")).error(), "Numéro masqué.");
    EXPECT_EQ(executer(sms_patient(client, "c", "x")).error(),
              "Ce message ne permet pas d'écrire au patient.");
    EXPECT_EQ(executer(sms_patient(client, "a", "\r\n ")).error(), "SMS : 1 à 320 caractères.");
    struct Cas {
        int statut;
        std::string corps;
        std::expected<std::string, std::string> attendu;
    };
    // An uncertain sending is still a success, with a warning in place of the confirmation. For
    // the 409 and the 502 the switch's own text is used once trimmed, and a blank one gives way to
    // a fixed sentence; the 429 has its own wording and needs no body.
    const std::vector<Cas> cas = {
        {202, "{}", "SMS envoyé."},
        {202, R"({"motif":"incertain"})", "Envoi incertain : vérifiez avant de le renvoyer."},
        {409, R"({"erreur":"  "})", std::unexpected(std::string("Le SMS n'est pas parti."))},
        {502, R"({"erreur":" Opérateur en panne "})", std::unexpected(std::string("Opérateur en panne"))},
        {429, "", std::unexpected(std::string("Trop d'essais : réessayez dans une minute."))},
    };
    for (const auto& c : cas) {
        api.ajouter("POST /postes/messages/sms", ReponseScriptee(c.statut, c.corps));
        EXPECT_EQ(executer(sms_patient(client, "a", "ligne 1\r\nligne\t2")), c.attendu) << c.statut;
    }
    // CRLF becomes a single line feed and the tab is dropped without a space, so the second line
    // reads ligne2. As this is the first request on record, the refusals above sent nothing.
    EXPECT_EQ(api.recues("/postes/messages/sms").at(0).corps, R"({"message":"a","texte":"ligne 1\nligne2"})");
}

TEST_F(Actions, RappelDuPatientRefuse) {
    // Each message fails for a different reason: a has a space in its target, b is marked
    // unavailable, c has an acceptable target and no availability field, so it gets as far as the
    // account.
    garnir({message("a", {{"appel", {{"rappel", {{"cible", "rappel 1"}}}}}}),
            message("b", {{"appel", {{"rappel", {{"cible", "rappel-1"}, {"disponible", false}}}}}}),
            message("c", {{"appel", {{"rappel", {{"cible", "rappel-"}}}}}})});
    EXPECT_EQ(rappeler_patient(client, "a").error(), "Rappel impossible depuis l'application.");
    EXPECT_EQ(rappeler_patient(client, "b").error(), "Appels sortants fermés par le cabinet.");
    // The account is looked up at the time of the call: taking it out of the vault is enough,
    // though the client was built earlier.
    coffre->secrets.erase("compte-standard");
    EXPECT_EQ(rappeler_patient(client, "c").error(), "Ce poste n'est pas relié au standard du cabinet.");
}

class Pieces : public EssaiMessagerie {};

TEST_F(Pieces, VocalReessayeApres502) {
    const std::string ogg = commun::encoder_base64(std::string_view("OggS-donnees"));
    // Unlike the 500 given for a text, a 502 is tried again here, with the same pauses as for a
    // silent switch.
    api.ajouter("POST /postes/messages/vocal", ReponseScriptee(502, "{}"));
    api.ajouter("POST /postes/messages/vocal", ReponseScriptee(502, "{}"));
    api.ajouter("POST /postes/messages/vocal", ReponseScriptee(200, reponse_message("v1")));
    // Levels above 100 are capped: 101, 200 and 255 each become 100 in the address below, while
    // 100 and lower pass unchanged.
    EnvoiVocal envoi{poste, ogg, 1500, {0, 50, 100, 101, 200, 255, 3, 4}, "client-0001", "", ""};
    auto futur = fakes::lancer_futur(runtime, envoyer_vocal(client, envoi));
    ASSERT_TRUE(horloge->attendre_dormeurs(1));
    EXPECT_EQ(horloge->avancer(799), 0u);
    EXPECT_EQ(horloge->avancer(1), 1u);
    ASSERT_TRUE(horloge->attendre_dormeurs(1));
    EXPECT_EQ(horloge->avancer(1599), 0u);
    EXPECT_EQ(horloge->avancer(1), 1u);
    auto r = fakes::obtenir(futur);
    ASSERT_TRUE(r && *r) << (r && !*r ? r->error() : "");
    EXPECT_EQ((**r)["id"], "v1");
    const auto q = api.recues("/postes/messages/vocal").at(2);
    EXPECT_EQ(q.cible,
              "/postes/messages/vocal?destinataire=%7B%22type%22%3A%22poste%22%2C%22id%22%3A%22p1%22%7D"
              "&duree=1500&ondes=0%2C50%2C100%2C100%2C100%2C100%2C3%2C4&idClient=client-0001&organisation=");
    EXPECT_EQ(q.entete("content-type"), "audio/ogg");
    EXPECT_EQ(q.corps, "OggS-donnees");
}

TEST_F(Pieces, RefusLocauxDesEnvois) {
    auto vocal = [&](std::string audio, uint64_t duree) {
        return executer(envoyer_vocal(client, EnvoiVocal{poste, audio, duree, {}, "client-0001", {}, {}}))
            .error();
    };
    EXPECT_EQ(vocal(commun::encoder_base64(std::string_view("RIFF0000")), 1000), "Format audio non reconnu.");
    EXPECT_EQ(vocal("", 1000), "Message vocal trop lourd (2 minutes au plus).");
    EXPECT_EQ(vocal("@@@@", 1000), "Audio illisible.");
    EXPECT_EQ(vocal(commun::encoder_base64(std::string_view("OggS")), 299),
              "Message vocal de 2 minutes au plus (et pas vide).");
    // Four base64 characters carry three bytes, so this comes to just over 1,000,000 bytes. Its
    // decoded content would have no audio signature either; the wording shows that size is judged
    // first.
    EXPECT_EQ(vocal(std::string(1'333'342, 'A'), 1000), "Message vocal trop lourd (2 minutes au plus).");
    auto piece = [&](std::string fichier, std::string nom) {
        return executer(envoyer_piece(client, EnvoiPiece{poste, fichier, nom, "  ", "client-0001", {}, {}}))
            .error();
    };
    EXPECT_EQ(piece("", "a.txt"), "Ce fichier est vide.");
    EXPECT_EQ(piece(commun::encoder_base64(std::string_view("x")), "dossier/"), "Nom de fichier illisible.");
    EXPECT_TRUE(api.recues().empty());
    api.ajouter("POST /postes/messages/piece", ReponseScriptee(409, "{}"));
    EXPECT_EQ(piece(commun::encoder_base64(std::string_view("x")), "a.txt"), "Le standard a répondu 409.");
    // With no organisation given the key is absent, where the voice message above, given an empty
    // one, sends organisation= with no value. The blank fourth field leaves no key either.
    EXPECT_EQ(
        api.recues("/postes/messages/piece").at(0).cible,
        "/postes/messages/piece?destinataire=%7B%22type%22%3A%22poste%22%2C%22id%22%3A%22p1%22%7D&nom=a.txt"
        "&idClient=client-0001");
    EXPECT_EQ(horloge->nombre_dormeurs(), 0u);
}

TEST_F(Pieces, AdresseRefuseeRenouveleeUneFois) {
    garnir({message(
        "a",
        {{"organisation", "B"},
         {"pieces",
          J::array({{{"id", "pj1"}, {"nom", "rapport.pdf"}, {"url", "/postes/messages/piece/ancien"}}})}})});
    // The address held by the thread is refused with 410, which leads to one renewal by attachment
    // id and then a fetch at the new address.
    api.ajouter("GET /postes/messages/piece/ancien", ReponseScriptee(410, ""));
    api.ajouter(
        "GET /postes/messages/piece",
        ReponseScriptee(200, R"({"url":"/postes/messages/piece/neuf","expire":"2030-01-01T00:00:00Z"})"));
    api.ajouter("GET /postes/messages/piece/neuf", ReponseScriptee(200, "PDF", "application/pdf; x=y"));
    auto r = executer(lire_piece(client, "a", "pj1"));
    ASSERT_TRUE(r) << r.error();
    // UERG is PDF in base64, the parameter after the semicolon is cut from the type, and the name
    // comes from the thread.
    EXPECT_EQ(r->dump(), R"({"donnees":"UERG","mime":"application/pdf","nom":"rapport.pdf"})");
    // recues matches the exact path without its query, so the requests to ancien and neuf are not
    // in this list.
    EXPECT_EQ(api.recues("/postes/messages/piece").at(0).cible,
              "/postes/messages/piece?id=pj1&organisation=B");
    EXPECT_TRUE(
        api.recues("/postes/messages/piece/neuf").at(0).entete("authorization").starts_with("Basic "));
    EXPECT_EQ((*messagerie::etat_messagerie(*coeur).verrouiller())->messages[0].pieces[0].url,
              "/postes/messages/piece/neuf");

    // A renewed address that is refused ends the fetch.
    api.ajouter("GET /postes/messages/piece/neuf", ReponseScriptee(404, ""));
    api.ajouter("GET /postes/messages/piece", ReponseScriptee(200, R"({"url":"/postes/messages/vocal/x"})"));
    {
        // In a block of its own, so that the lock is released before lire_piece needs the thread.
        auto fil = messagerie::etat_messagerie(*coeur).verrouiller();
        (*fil)->messages[0].pieces[0].expire = "2023-11-14T22:13:40Z";  // 20 s ahead
    }
    EXPECT_EQ(executer(lire_piece(client, "a", "pj1")).error(), "Adresse du fichier illisible.");
    EXPECT_EQ(executer(lire_piece(client, "a", "autre")).error(), "Ce fichier n'est plus disponible.");
}

TEST_F(Pieces, VocalSansTypeConnuLuParSaSignature) {
    // The clock stands at 22:13:20, so this address has 40 s left and is used as it is; the empty
    // list at the end shows that no renewal was asked.
    garnir(
        {message("a", {{"vocal", {{"url", "/postes/messages/vocal/a"}, {"expire", "2023-11-14T22:14:00Z"}}}}),
         message("b")});
    api.ajouter("GET /postes/messages/vocal/a", ReponseScriptee(200, "OggS...", "application/octet-stream"));
    api.ajouter("GET /postes/messages/vocal/a", ReponseScriptee(200, "????", "audio/mpeg"));
    EXPECT_EQ((*executer(lire_vocal(client, "a")))["mime"], "audio/ogg");
    // Neither the declared type nor the first bytes settle the format here, and the type falls
    // back to audio/webm.
    EXPECT_EQ((*executer(lire_vocal(client, "a")))["mime"], "audio/webm");
    EXPECT_EQ(executer(lire_vocal(client, "b")).error(), "Ce message n'a pas d'audio.");
    EXPECT_TRUE(api.recues("/postes/messages/vocal").empty());
}

}  // namespace
}  // namespace tarvenn::messagerie
