// The client card, the conversation thread, the notes and the call's client links, through their commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>

#include "coeur/acces_coeur.h"
#include "coffre/fichiers_locaux.h"
#include "dorsaline/identification/client_appelant.h"
#include "dorsaline/identification/fiche_client.h"
#include "dorsaline/identification/notes_client.h"
#include "fakes/resultat_tache.h"
#include "montage_identification.h"

namespace tarvenn::dorsaline {
namespace {

using J = commun::Json;

// Runs the client commands against two fakes: the identification API, which serves conversation
// threads, and the paired relay, which serves cards and takes notes. A test puts a call or a
// history line into the core's state, scripts the fakes, sends commands, then checks the reply,
// the requests received, the links the host was given and the files in the temporary folder. Notes
// have two ways out, the relay or the sealed local file, and a mark in the history that must agree
// with them. Replies are flattened to one string, JSON or error message.
std::string texte_commande(const cadre::ReponseCommande& r) {
    return r ? r->dump() : r.error();
}

class CommandesClient : public ::testing::Test {
  protected:
    MontageIdentification m;

    // An open call whose identified client has two history entries "h1" (twice) and one without link.
    std::string appel_identifie(bool termine_il_y_a_3_s = false) {
        ClientAppelant client;
        client.nom = "Durand";
        client.url = "https://cab.example/c/1";
        // The two "h1" entries have different links so that tests can tell which one a look-up
        // takes: the first. "h3" has an id but no link, which separates a missing link from an
        // unknown entry.
        client.historique = {{"MAIL", "a", std::nullopt, "h1", std::nullopt, "https://cab.example/h/1"},
                             {"MAIL", "b", std::nullopt, "h1", std::nullopt, "https://cab.example/h/autre"},
                             {"APPEL", "c", std::nullopt, "h3", std::nullopt, std::nullopt}};
        // Held until the return, so the call appears in the state with its client and phase
        // already set.
        auto e = tarvenn::coeur::etat_coeur(*m.coeur).verrouiller();
        auto& a = coeur::creer_appel(e->appels, Sens::entrant, "sip:0692123456@pbx.example", std::nullopt,
                                     std::nullopt, m.coeur->maintenant());
        a.vue.client = carte_pour_appel(client);
        if (termine_il_y_a_3_s) {
            a.vue.phase = coeur::PhaseAppel::termine;
            // Three seconds after its end, the call no longer gives its client to the commands, as
            // the links test shows.
            a.fin = m.coeur->maintenant() - 3000;
        }
        return a.vue.id;
    }

    // Reads the file as a later run would: load, open with the key, parse. A missing file counts
    // as no notes, so callers can expect an empty list without creating the file first.
    std::vector<NoteLocale> notes_gardees() {
        auto contenu = coffre::charger_fichier_entier(m.dossier.chemin() / "notes.kzv");
        if (!contenu) return {};
        auto clair = ouvrir_fichier_scelle(m.cle, *contenu);
        EXPECT_TRUE(clair);
        auto notes = lire_notes_locales(std::string(clair->begin(), clair->end()));
        EXPECT_TRUE(notes);
        return notes ? *notes : std::vector<NoteLocale>{};
    }
};

TEST_F(CommandesClient, FicheParNumero) {
    // Without pairing the reply is a complete card with empty values, not an error, and the relay
    // gets no request.
    const auto vide = texte_commande(m.envoyer("fiche", {{"numero", "0692123456"}}));
    EXPECT_EQ(
        vide,
        R"({"disponible":false,"nom":null,"url":null,"foyer":[],"contrats":[],"echanges":[],"taches":[],"urlNouvelleTache":null,"urlNouveauRdv":null,"urlEcrire":null,"sinistres":[],"dossiers":[],"fiches":[]})");
    EXPECT_EQ(m.relais.nombre(), 0u);
    m.appairer();
    // A failed card falls back on the contact search, which gives a name and a link but leaves
    // `disponible` false. The relative /c/9 is completed with the relay's own origin.
    m.relais.scripter("GET /fiche", {{500, R"({"error":"panne"})", {}}});
    m.relais.scripter("GET /contact", {{200, R"({"statut":"CONNU","nom":"Léa","url":"/c/9"})", {}}});
    const auto repli = m.envoyer("fiche", {{"numero", "0692123456"}});
    ASSERT_TRUE(repli);
    EXPECT_EQ((*repli)["disponible"], false);
    EXPECT_EQ((*repli)["nom"], "Léa");
    EXPECT_EQ((*repli)["url"], m.relais.origine() + "/c/9");
    // A link to a host other than the relay is not passed on: the card gets the relay's /admin
    // page in its place, while the relative `urlEcrire` is completed as usual.
    m.relais.scripter(
        "GET /fiche",
        {{200,
          R"({"disponible":true,"nom":"Léa","url":"https://ailleurs.example/x","urlEcrire":"/ecrire"})",
          {}}});
    const auto carte = m.envoyer("fiche", {{"numero", "0692123456"}});
    ASSERT_TRUE(carte);
    EXPECT_EQ((*carte)["url"], m.relais.origine() + "/admin");
    EXPECT_EQ((*carte)["urlEcrire"], m.relais.origine() + "/ecrire");
    const auto journal = m.relais.journal();
    EXPECT_EQ(journal.front().cible, std::string(RelaisFactice::prefixe) + "/fiche?numero=%2B262692123456");
    // Covers the requests of the whole test, the contact search included.
    EXPECT_TRUE(std::ranges::all_of(journal, [](const auto& r) { return r.signature_valide; }));
}

// A relay that does not answer the card within its limit: the look-up ends on that one limit, without a
// contact search after it that would wait a second one; the card falls back as after a failed search.
TEST_F(CommandesClient, FicheSansReponseDansUneSeuleLimite) {
    m.appairer();
    // Every path gets the same answer, and just the card is slow. A contact search would therefore
    // succeed and put "Léa" in the card, so the null name below also shows that none was made.
    m.relais.scripter_tout([](const RequeteRecue& r) {
        if (r.cible.find("/fiche") != std::string::npos)
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        return ReponseScriptee{200, R"({"statut":"CONNU","nom":"Léa","url":"/c/9"})", {}};
    });
    // A copy, so the shorter limit stays in this test. The relay sleeps 1500 ms against a limit of
    // 1000, which leaves 500 ms of margin on either side of a slow machine's delays.
    auto client = m.services->relais;
    client.limite_totale = std::chrono::milliseconds(1000);
    // Called directly because the command would use the fixture's client, with its own limit.
    auto futur = fakes::lancer_futur(m.runtime, fiche(m.coeur, client, "0692123456"));
    const auto carte = fakes::obtenir(futur);
    ASSERT_TRUE(carte) << carte.error();
    EXPECT_EQ((*carte)["disponible"], false);
    EXPECT_EQ((*carte)["nom"], nullptr);
    // With no contact found, the link leads to the incoming call page, with the number already
    // filled in.
    EXPECT_EQ((*carte)["url"], m.relais.origine() + "/admin/appel-entrant?num=%2B262692123456");
    const auto journal = m.relais.journal();
    EXPECT_EQ(std::ranges::count_if(
                  journal, [](const auto& r) { return r.cible.find("/contact") != std::string::npos; }),
              0);
}

TEST_F(CommandesClient, FicheParIdentifiantDeClient) {
    EXPECT_EQ(texte_commande(m.envoyer("fiche_client", {{"clientId", "abcdefgh"}, {"numero", nullptr}})),
              "null");
    // Paired before the bad ids are tried; otherwise the zero requests below could be due to the
    // missing pairing.
    m.appairer();
    // Just outside the accepted form: 7 and 41 characters, an accent, a space. The two ids sent
    // further down sit on the limits, 8 and 40 characters.
    for (const auto& id : std::vector<std::string>{"abcdefg", std::string(41, 'a'), "abcdefgé", "abcd efgh"})
        EXPECT_EQ(texte_commande(m.envoyer("fiche_client", {{"clientId", id}})), "null") << id;
    EXPECT_EQ(m.relais.nombre(), 0u);
    // The answers are used in order: the card for the first request, the 404 for the second, which
    // the command turns into null.
    m.relais.scripter("GET /fiche", {{200, R"({"disponible":true,"client":{"id":"C-1","nom":"Léa"}})", {}},
                                     {404, "{}", {}}});
    const auto r = m.envoyer("fiche_client", {{"clientId", "Ab-_0123"}, {"numero", nullptr}});
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["nom"], "Léa");
    EXPECT_EQ(texte_commande(
                  m.envoyer("fiche_client", {{"clientId", std::string(40, 'z')}, {"numero", "0692123456"}})),
              "null");
    const auto journal = m.relais.journal();
    ASSERT_EQ(journal.size(), 2u);
    // A null number is left out of the query; the second request carries one in its international
    // form.
    EXPECT_EQ(journal[0].cible, std::string(RelaisFactice::prefixe) + "/fiche?clientId=Ab-_0123");
    EXPECT_EQ(journal[1].cible, std::string(RelaisFactice::prefixe) +
                                    "/fiche?clientId=" + std::string(40, 'z') + "&numero=%2B262692123456");
}

TEST_F(CommandesClient, FilDeConversation) {
    const auto id = appel_identifie();
    J messages = J::array();
    // One message a minute from 10:00 to 10:24, so that the text number gives the place in time.
    for (int i = 0; i < 25; ++i)
        messages.push_back(
            J{{"texte", "m" + std::to_string(i)},
              {"date", "2025-01-01T10:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ":00Z"}});
    // The fixed seed repeats the same disorder on every run. Without the shuffle, a thread kept in
    // the order received would pass as sorted.
    std::mt19937 alea(7);
    std::shuffle(messages.begin(), messages.end(), alea);
    m.api.repondre("/api/caller-id/fil", {200, J{{"messages", messages}}.dump()});
    const auto r = m.envoyer("fil_conversation", {{"id", id}, {"entree", "h1"}});
    ASSERT_TRUE(r);
    // The 20 latest are kept, oldest first: 25 messages less 20 leaves m0 to m4 out, so the thread
    // runs from m5 to m24.
    ASSERT_EQ((*r)["messages"].size(), 20u);
    EXPECT_EQ((*r)["messages"][0]["texte"], "m5");
    EXPECT_EQ((*r)["messages"][19]["texte"], "m24");
    // The link comes from the call's own entry, the first "h1", since the API's answer has none.
    EXPECT_EQ((*r)["url"], "https://cab.example/h/1");
    EXPECT_EQ(m.api.appels().back().cible, "/api/caller-id/fil?entree=h1");

    // A single message without a date is enough to give up sorting. The order received is kept and
    // the last 20 are taken, so the thread starts at index 5 of the shuffled list. This answer is
    // also a bare array, without the `messages` wrapper.
    messages[3].erase("date");
    m.api.repondre("/api/caller-id/fil", {200, messages.dump()});
    const auto brut = m.envoyer("fil_conversation", {{"id", id}, {"entree", "h3"}});
    ASSERT_TRUE(brut);
    EXPECT_EQ((*brut)["messages"][0]["texte"], messages[5]["texte"]);
    EXPECT_EQ((*brut)["url"], nullptr);

    // An empty thread is still a thread and keeps its link; null is for an answer that cannot be
    // read as one.
    m.api.repondre("/api/caller-id/fil", {200, "[]"});
    EXPECT_EQ(texte_commande(m.envoyer("fil_conversation", {{"id", id}, {"entree", "h1"}})),
              R"({"messages":[],"url":"https://cab.example/h/1"})");
    for (const char* corps : {R"({"autre":[]})", R"({"messages":{}})", "<html>"}) {
        m.api.repondre("/api/caller-id/fil", {200, corps});
        EXPECT_EQ(texte_commande(m.envoyer("fil_conversation", {{"id", id}, {"entree", "h1"}})), "null")
            << corps;
    }
    // An entry the call does not have gives null, and so does a known entry once caller
    // identification is switched off.
    EXPECT_EQ(texte_commande(m.envoyer("fil_conversation", {{"id", id}, {"entree", "inconnue"}})), "null");
    tarvenn::coeur::etat_coeur(*m.coeur).verrouiller()->reglages.identification_appelant = false;
    EXPECT_EQ(texte_commande(m.envoyer("fil_conversation", {{"id", id}, {"entree", "h1"}})), "null");
}

TEST_F(CommandesClient, LiensDUnAppel) {
    const auto id = appel_identifie();
    EXPECT_EQ(texte_commande(m.envoyer("ouvrir_fiche_appelant", {{"id", id}})), "null");
    EXPECT_EQ(texte_commande(m.envoyer("ouvrir_echange_appelant", {{"id", id}, {"entree", "h1"}})), "null");
    // "h3" exists without a link and "h9" does not exist; the user gets the same text for both.
    EXPECT_EQ(texte_commande(m.envoyer("ouvrir_echange_appelant", {{"id", id}, {"entree", "h3"}})),
              "Aucun lien Dorsaline pour cet échange.");
    EXPECT_EQ(texte_commande(m.envoyer("ouvrir_echange_appelant", {{"id", id}, {"entree", "h9"}})),
              "Aucun lien Dorsaline pour cet échange.");
    {
        // Also shows that the two refusals opened nothing, and that of the two "h1" links the
        // first was used.
        std::lock_guard v(m.hote->mutex);
        EXPECT_EQ(m.hote->liens,
                  (std::vector<std::string>{"https://cab.example/c/1", "https://cab.example/h/1"}));
    }
    // The same client and entries as above: the end of the call alone makes the difference.
    const auto fini = appel_identifie(true);
    EXPECT_EQ(texte_commande(m.envoyer("ouvrir_fiche_appelant", {{"id", fini}})),
              "Aucune fiche Dorsaline pour cet appel.");
    EXPECT_EQ(texte_commande(m.envoyer("ouvrir_echange_appelant", {{"id", fini}, {"entree", "h1"}})),
              "Aucun lien Dorsaline pour cet échange.");
    EXPECT_EQ(texte_commande(m.envoyer("fil_conversation", {{"id", fini}, {"entree", "h1"}})), "null");
    {
        // The block ends the guard before the state is locked again below.
        auto e = tarvenn::coeur::etat_coeur(*m.coeur).verrouiller();
        coeur::creer_appel(e->appels, Sens::entrant, "sip:0692999999@pbx.example", std::nullopt, std::nullopt,
                           m.coeur->maintenant());
    }
    const auto sans_client = tarvenn::coeur::etat_coeur(*m.coeur).verrouiller()->appels.appels.back().vue.id;
    EXPECT_EQ(texte_commande(m.envoyer("ouvrir_fiche_appelant", {{"id", sans_client}})),
              "Aucune fiche Dorsaline pour cet appel.");
}

TEST_F(CommandesClient, NotesEnvoyeesOuGardees) {
    // The text is checked before the call: "x" matches none, yet the reply is about the note.
    EXPECT_EQ(texte_commande(m.envoyer("envoyer_note", {{"id", "x"}, {"texte", " \n "}})),
              "La note est vide.");
    EXPECT_EQ(texte_commande(m.envoyer("envoyer_note", {{"id", "x"}, {"texte", std::string(10'001, 'n')}})),
              "La note dépasse 10 000 caractères.");
    const auto id = appel_identifie();
    // The spaces are trimmed before the length is counted: 10,002 characters are sent and the
    // 10,000 left are just within the limit. Nothing is paired yet, so the note goes to the local
    // file.
    EXPECT_EQ(texte_commande(
                  m.envoyer("envoyer_note", {{"id", id}, {"texte", " " + std::string(10'000, 'n') + " "}})),
              R"("gardee_localement")");
    auto notes = notes_gardees();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].numero, "0692123456");
    EXPECT_EQ(notes[0].texte.size(), 10'000u);
    EXPECT_TRUE(notes[0].cree_le.ends_with("+00:00"));
    // The call is still open and has no history line to mark, so the note is remembered under the
    // call's id.
    EXPECT_TRUE(tarvenn::coeur::etat_coeur(*m.coeur).verrouiller()->notes_ecrites.contains(id));

    m.appairer();
    // One answer for each of the three notes to come: two accepted, then a 404 that sends the last
    // one to the local file.
    m.relais.scripter("POST /notes", {{200, "{}", {}}, {200, "{}", {}}, {404, "{}", {}}});
    EXPECT_EQ(texte_commande(m.envoyer("envoyer_note", {{"id", id}, {"texte", "Rappeler"}})), R"("envoyee")");
    // An unknown call does not stop a note: it is sent with a null number.
    EXPECT_EQ(texte_commande(m.envoyer("envoyer_note", {{"id", "inconnu"}, {"texte", "Autre"}})),
              R"("envoyee")");
    const auto journal = m.relais.journal();
    ASSERT_EQ(journal.size(), 2u);
    const auto premier = J::parse(journal[0].corps), second = J::parse(journal[1].corps);
    EXPECT_EQ(premier["idAppel"], id);
    EXPECT_EQ(premier["numero"], "+262692123456");
    EXPECT_EQ(premier["texte"], "Rappeler");
    EXPECT_EQ(premier["idNote"].get<std::string>().size(), 36u);
    EXPECT_NE(premier["idNote"], second["idNote"]);
    EXPECT_EQ(second["numero"], nullptr);

    {
        auto e = tarvenn::coeur::etat_coeur(*m.coeur).verrouiller();
        LigneHistorique l;
        l.id = "ligne-1";
        l.numero = "0692111111";
        e->historique.push_back(l);
    }
    // Read before the note, to check that marking the line raises the revision by exactly one.
    const auto revision = tarvenn::coeur::etat_coeur(*m.coeur).verrouiller()->revision_historique;
    EXPECT_EQ(texte_commande(m.envoyer("envoyer_note", {{"id", "ligne-1"}, {"texte", "Vu"}})),
              R"("gardee_localement")");
    {
        auto e = tarvenn::coeur::etat_coeur(*m.coeur).verrouiller();
        EXPECT_TRUE(e->historique.back().note);
        EXPECT_EQ(e->revision_historique, revision + 1);
    }
    notes = notes_gardees();
    // The note kept before pairing and the refused one; the two the relay accepted are not in the
    // file. The new number comes from the history line, since no call has that id.
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[1].numero, "0692111111");
}

// The note kept, but the history holding its mark not saved (a folder in its place stands for a full disk):
// the mark's failure is answered, never "kept", and nothing of the refused note stays, on disk or in memory,
// so that the user's retry keeps it once; notes kept before stay.
TEST_F(CommandesClient, MarqueDeNoteNonEnregistreeRepondue) {
    {
        auto e = tarvenn::coeur::etat_coeur(*m.coeur).verrouiller();
        for (const char* id : {"ligne-1", "ligne-2"}) {
            LigneHistorique l;
            l.id = id;
            e->historique.push_back(l);
        }
    }
    // Takes its own guard, so it must not be called while the test already holds the state.
    const auto marque = [&](const std::string& id) {
        auto e = tarvenn::coeur::etat_coeur(*m.coeur).verrouiller();
        for (const auto& l : e->historique)
            if (l.id == id) return l.note;
        return false;
    };
    // Taking a note back has to restore what was there: no note in the first round, an earlier one
    // in the second.
    for (const bool note_avant : {false, true}) {
        SCOPED_TRACE(note_avant ? "a note kept before" : "no note before");
        // Drops the note kept by the first round, so that the counts below start again from zero.
        std::filesystem::remove(m.dossier.chemin() / "notes.kzv");
        if (note_avant) {
            ASSERT_EQ(texte_commande(m.envoyer("envoyer_note", {{"id", "ligne-2"}, {"texte", "Avant"}})),
                      R"("gardee_localement")");
        }
        // The real file has to go first, as a folder cannot be created over it. The inner folder
        // keeps the outer one from being empty, so a plain remove cannot clear the way either.
        std::filesystem::remove(m.dossier.chemin() / "historique.kzv");
        std::filesystem::create_directories(m.dossier.chemin() / "historique.kzv" / "plein");
        EXPECT_EQ(texte_commande(m.envoyer("envoyer_note", {{"id", "ligne-1"}, {"texte", "Vu"}})),
                  "enregistrement de historique.kzv impossible : un dossier porte ce nom");
        const auto apres_refus = notes_gardees();
        ASSERT_EQ(apres_refus.size(), note_avant ? 1u : 0u);
        if (note_avant) {
            EXPECT_EQ(apres_refus[0].texte, "Avant");
        }
        EXPECT_FALSE(marque("ligne-1")) << "the refused note's mark is taken back";
        // The refusal takes back its own mark and leaves the other line's as it was.
        EXPECT_EQ(marque("ligne-2"), note_avant);

        // The inner folder calls for `remove_all`. With the way clear, the same note must be kept
        // once: a leftover from the refusal would show as an extra note in the count.
        std::filesystem::remove_all(m.dossier.chemin() / "historique.kzv");
        EXPECT_EQ(texte_commande(m.envoyer("envoyer_note", {{"id", "ligne-1"}, {"texte", "Vu"}})),
                  R"("gardee_localement")");
        EXPECT_TRUE(std::filesystem::is_regular_file(m.dossier.chemin() / "historique.kzv"));
        const auto gardees = notes_gardees();
        ASSERT_EQ(gardees.size(), note_avant ? 2u : 1u);
        EXPECT_EQ(gardees.back().texte, "Vu");
        EXPECT_TRUE(marque("ligne-1"));
        // Clears the mark of "ligne-1" for the second round, where finding it unmarked after the
        // refusal would otherwise fail.
        tarvenn::coeur::etat_coeur(*m.coeur).verrouiller()->historique.front().note = false;
    }
}

// A note the relay accepted whose history mark is not saved is answered with that failure, saying the relay
// has it; the user's retry of the same note marks it without posting it again. Once marked, the same text
// sent again is posted again, under the same idNote.
TEST_F(CommandesClient, NoteEnvoyeeSansMarquePasRepostee) {
    {
        auto e = tarvenn::coeur::etat_coeur(*m.coeur).verrouiller();
        LigneHistorique l;
        l.id = "ligne-1";
        e->historique.push_back(l);
    }
    m.appairer();
    // More answers than the two posts expected: a post made by mistake would be accepted like the
    // others and show in the journal's count.
    m.relais.scripter("POST /notes", {{200, "{}", {}}, {200, "{}", {}}, {200, "{}", {}}});
    std::filesystem::remove(m.dossier.chemin() / "historique.kzv");
    std::filesystem::create_directories(m.dossier.chemin() / "historique.kzv" / "plein");
    // The reply joins two parts: the relay has the note, then why the mark could not be saved.
    EXPECT_EQ(texte_commande(m.envoyer("envoyer_note", {{"id", "ligne-1"}, {"texte", "Rappeler"}})),
              std::string(texte_note_recue_sans_marque) +
                  "enregistrement de historique.kzv impossible : un dossier porte ce nom");
    EXPECT_EQ(m.relais.journal().size(), 1u);
    EXPECT_FALSE(tarvenn::coeur::etat_coeur(*m.coeur).verrouiller()->historique.front().note);
    // Still refused: still not posted again.
    EXPECT_EQ(texte_commande(m.envoyer("envoyer_note", {{"id", "ligne-1"}, {"texte", "  Rappeler "}})),
              std::string(texte_note_recue_sans_marque) +
                  "enregistrement de historique.kzv impossible : un dossier porte ce nom");
    // The retried text had spaces around it, so the comparison with the note already accepted is
    // made on trimmed text.
    EXPECT_EQ(m.relais.journal().size(), 1u);

    std::filesystem::remove_all(m.dossier.chemin() / "historique.kzv");
    EXPECT_EQ(texte_commande(m.envoyer("envoyer_note", {{"id", "ligne-1"}, {"texte", "Rappeler"}})),
              R"("envoyee")");
    EXPECT_EQ(m.relais.journal().size(), 1u);
    EXPECT_TRUE(tarvenn::coeur::etat_coeur(*m.coeur).verrouiller()->historique.front().note);
    EXPECT_TRUE(std::filesystem::is_regular_file(m.dossier.chemin() / "historique.kzv"));
    // A note the relay has must not be kept locally as well, even though its mark failed twice.
    EXPECT_TRUE(notes_gardees().empty());

    // The mark closes the first sending, so the same text now counts as a new request and goes
    // out.
    EXPECT_EQ(texte_commande(m.envoyer("envoyer_note", {{"id", "ligne-1"}, {"texte", "Rappeler"}})),
              R"("envoyee")");
    EXPECT_EQ(m.relais.journal().size(), 2u);
}

// The relay's acceptance outlives the run: after a restart (nothing left of the run's memory), the retry of
// the same note marks it without posting it again, and the record of the acceptance goes with the mark.
TEST_F(CommandesClient, NoteEnvoyeeSansMarquePasRemiseApresRedemarrage) {
    {
        auto e = tarvenn::coeur::etat_coeur(*m.coeur).verrouiller();
        LigneHistorique l;
        l.id = "ligne-1";
        e->historique.push_back(l);
    }
    m.appairer();
    m.relais.scripter("POST /notes", {{200, "{}", {}}, {200, "{}", {}}});
    // The record of accepted notes on disk, the one trace left once the memory is cleared below.
    const auto envoyees = m.dossier.chemin() / "notes-envoyees.kzv";
    std::filesystem::remove(m.dossier.chemin() / "historique.kzv");
    std::filesystem::create_directories(m.dossier.chemin() / "historique.kzv" / "plein");
    EXPECT_EQ(texte_commande(m.envoyer("envoyer_note", {{"id", "ligne-1"}, {"texte", "Rappeler"}})),
              std::string(texte_note_recue_sans_marque) +
                  "enregistrement de historique.kzv impossible : un dossier porte ce nom");
    EXPECT_EQ(m.relais.journal().size(), 1u);
    EXPECT_TRUE(std::filesystem::is_regular_file(envoyees));

    // Stands for the restart: `false` withdraws the note from the module's memory while the file
    // stays, so the retry can learn of the acceptance from the disk alone.
    module_dorsaline(*m.coeur).noter_note_sans_marque("ligne-1", "Rappeler", false);
    std::filesystem::remove_all(m.dossier.chemin() / "historique.kzv");
    EXPECT_EQ(texte_commande(m.envoyer("envoyer_note", {{"id", "ligne-1"}, {"texte", "Rappeler"}})),
              R"("envoyee")");
    // Still one post: the second scripted answer is left unused.
    EXPECT_EQ(m.relais.journal().size(), 1u);
    EXPECT_TRUE(tarvenn::coeur::etat_coeur(*m.coeur).verrouiller()->historique.front().note);
    // Once the line is marked the record has done its work; left there, it could make a later note
    // with the same text pass for one already sent.
    EXPECT_FALSE(std::filesystem::exists(envoyees));
}

// A record of accepted notes that cannot be removed when the notes are emptied: the failure is said in
// French first, the system's words after.
TEST_F(CommandesClient, RetraitDesNotesEnvoyeesImpossibleDitEnFrancais) {
    // A folder that is not empty cannot be removed by a plain remove. The number 39 in the
    // expected text is Linux's code for that error, so the text depends on the platform.
    std::filesystem::create_directories(m.dossier.chemin() / "notes-envoyees.kzv" / "occupe");
    auto r = vider_notes_locales(*m.coeur);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
              "suppression de notes-envoyees.kzv impossible : erreur système 39 (Directory not empty)");
}

TEST_F(CommandesClient, FichierDeNotesIlisibleOuPartage) {
    // Sealed with the right key, so it opens, but it holds an object where a list is expected: the
    // parsing fails, not the decryption.
    ASSERT_TRUE(FichierScelle({m.dossier.chemin() / "notes.kzv", m.cle})
                    .ecrire(std::string_view(R"({"pas":"un tableau"})")));
    EXPECT_EQ(texte_commande(m.envoyer("envoyer_note", {{"id", "a"}, {"texte", "n1"}})),
              R"("gardee_localement")");
    // The unreadable file is set aside under another name and the new note starts a fresh list, so
    // the old content is not overwritten.
    EXPECT_TRUE(std::filesystem::exists(m.dossier.chemin() / "notes.illisible"));
    EXPECT_EQ(notes_gardees().size(), 1u);
    std::vector<std::future<cadre::ReponseCommande>> envois;
    // `launch::async` starts a thread for each note; with the default policy they might run one
    // after another inside `get`. `i` is captured by value because the loop moves on while the
    // threads run.
    for (int i = 0; i < 4; ++i)
        envois.push_back(std::async(std::launch::async, [&, i] {
            return m.envoyer("envoyer_note", {{"id", "b"}, {"texte", "n" + std::to_string(i)}});
        }));
    for (auto& e : envois)
        EXPECT_EQ(texte_commande(e.get()), R"("gardee_localement")");
    // The first note and the four sent together. Each one reads the list, adds to it and writes it
    // back, so two overlapping writes would lose a note and give fewer than five.
    EXPECT_EQ(notes_gardees().size(), 5u);
}

}  // namespace
}  // namespace tarvenn::dorsaline
