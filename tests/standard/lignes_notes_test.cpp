// Station lines and transfer notes against the fake phone API and the fake engine: answer forms and messages,
// one directory reload after a switch, the note sent before the transfer, the note read while a call rings.
#include "coeur/acces_coeur.h"
#include "essai_standard.h"
#include "postes/acces_postes.h"
#include "postes/module_postes.h"
#include "standard/acces_standard.h"
#include "standard/jetons_occupant.h"
#include "standard/lignes_poste.h"
#include "standard/module_standard.h"
#include "standard/notes_transfert.h"

namespace tarvenn::standard {
namespace {

// Runs the station's line commands and the transfer notes against a fake phone API with scripted
// answers, plus a fake engine on a loopback socket for the transfers. The tests queue an answer,
// run the command, then read back the recorded requests, the engine's commands and the messages
// shown by the host. `NotesTest` adds what notes depend on: an account, the switch's address and a
// directory entry for the target. Reading a note while a call rings sleeps on the manual clock, so
// the test must advance it before the result can arrive.
class LignesTest : public EssaiStandard {
  protected:
    std::expected<commun::Json, std::string> lister() { return executer(lignes_poste(client)); }
    std::expected<commun::Json, std::string> basculer(bool active) {
        return executer(basculer_ligne_poste(client, "e1", active));
    }
};

TEST_F(LignesTest, SansCompteOuSansAdresse) {
    EXPECT_EQ(lister().error(), "Ce poste n'est pas relié au standard du cabinet.");
    EXPECT_EQ(basculer(true).error(), "Ce poste n'est pas relié au standard du cabinet.");
    relier();
    // The address for the lines is derived from the pairing address. One that does not end as
    // expected yields none, and the command stops before sending.
    client->configuration.adresse_appairage = api.base() + "/postes/autre";
    EXPECT_EQ(lister().error(), "« Mes lignes » n'est pas disponible dans cette version.");
    EXPECT_TRUE(api.recues().empty());
}

TEST_F(LignesTest, FormesDeReponseEtMessages) {
    relier();
    // Gives the account a token to send, so that the missing header checked below shows that this
    // request does not carry one, and not merely that there was none.
    retenir_jeton_occupant("poste-12", std::string(20, 'j'));
    struct Cas {
        ReponseScriptee reponse;
        std::string attendu;  // the JSON answer, or the refusal
    };
    // The keys are in the order in which the reader writes them back, so the same text serves as
    // input and as expected output.
    const std::string ligne = R"({"etablissement":"e1","agence":"Nord","cabinet":"c","active":true})";
    // A line at the bounds of its id (256 bytes) and names (120 characters), and just over each.
    auto ligne_de = [](const std::string& etablissement, const std::string& agence,
                       const std::string& cabinet) {
        return commun::Json{
            {"etablissement", etablissement}, {"agence", agence}, {"cabinet", cabinet}, {"active", true}}
            .dump();
    };
    // 120 times "é" is 240 bytes: names are measured in characters, while the id is measured in
    // bytes.
    std::string nom_borne;
    for (int i = 0; i < 120; ++i)
        nom_borne += "é";
    const std::string a_la_borne = ligne_de(std::string(256, 'e'), nom_borne, nom_borne);
    // One faulty line refuses the whole answer, so the user never sees a partial list. "agence"
    // and "cabinet" may be missing and become empty, but "active" may not. The list can be bare or
    // under "lignes", with white space ahead of it; text after it is refused.
    const std::vector<Cas> cas = {
        {{200, "[" + a_la_borne + "]"}, "[" + a_la_borne + "]"},
        {{200, "[" + ligne + "," + ligne_de(std::string(257, 'e'), "Nord", "c") + "]"},
         "Réponse du standard illisible."},
        {{200, "[" + ligne_de("e1", nom_borne + "é", "c") + "]"}, "Réponse du standard illisible."},
        {{200, "[" + ligne_de("e1", "Nord", std::string(15'000'000, 'c')) + "]"},
         "Réponse du standard illisible."},
        {{200, " \r\n\t{\"autre\":1,\"lignes\":[" + ligne + "]}"}, "[" + ligne + "]"},
        {{200, R"([{"active":false,"etablissement":"e2"}])"},
         R"([{"etablissement":"e2","agence":"","cabinet":"","active":false}])"},
        {{200, "[]"}, "[]"},
        {{200, "null"}, "Réponse du standard illisible."},
        {{200, R"({"autre":[]})"}, "Réponse du standard illisible."},
        {{200, R"([{"etablissement":"e1"}])"}, "Réponse du standard illisible."},
        {{200, "[] x"}, "Réponse du standard illisible."},
        {{401, "{}"}, "Le standard ne reconnaît plus ce poste : refaites l'appairage avec un nouveau code."},
        {{429, "{}"}, "Trop d'essais : réessayez dans une minute."},
        {{500, "{}"}, "Le standard ne répond pas : votre choix n'est pas enregistré, réessayez."},
    };
    for (const auto& c : cas) {
        // Queued just before its request, so an answer cannot drift to another case.
        api.ajouter("GET /postes/lignes", c.reponse);
        auto r = lister();
        // A JSON list starts with a bracket and the refusal texts do not, which picks the branch.
        if (c.attendu.starts_with("[")) {
            ASSERT_TRUE(r.has_value()) << c.attendu;
            EXPECT_EQ(r->dump(), c.attendu);
        } else {
            ASSERT_FALSE(r.has_value()) << c.attendu;
            EXPECT_EQ(r.error(), c.attendu);
        }
    }
    auto recue = api.recues().back();
    EXPECT_EQ(recue.entete("authorization"), autorisation_basique({"", "poste-12", "s3cr3t"}));
    EXPECT_FALSE(recue.a_entete("x-occupant-poste"));
    // The token is kept by user name, outside the core and the client, so it would outlive this
    // fixture and reach later tests that use the same account.
    retenir_jeton_occupant("poste-12", std::nullopt);

    // Port 1 stands for a server that cannot be reached: a failed connection must give the same
    // message as a 500.
    client->configuration.adresse_appairage = "https://127.0.0.1:1/postes/appairage";
    EXPECT_EQ(lister().error(), "Le standard ne répond pas : votre choix n'est pas enregistré, réessayez.");
}

TEST_F(LignesTest, BasculeEtRelectureDeLAnnuaire) {
    relier();
    // The reload after a switch gets "not modified", so it ends without a directory body to read.
    api.toujours("GET /postes/annuaire", {304, ""});
    api.ajouter("POST /postes/lignes", {409, "{}"});
    api.ajouter("POST /postes/lignes", {404, "{}"});
    EXPECT_EQ(basculer(true).error(),
              "Ce poste est déclaré par le cabinet : ses lignes se règlent dans la console.");
    EXPECT_EQ(basculer(true).error(), "Cette agence n'est pas une ligne de ce poste.");
    // Neither refusal changed a line, so neither may trigger a reload.
    EXPECT_TRUE(api.recues("/postes/annuaire").empty());
    api.ajouter("POST /postes/lignes", {200, R"({"lignes":[]})"});
    auto r = basculer(false);
    ASSERT_TRUE(r.has_value());
    // The answer wraps its list in an object; the caller gets the bare list.
    EXPECT_EQ(r->dump(), "[]");
    EXPECT_EQ(api.recues("/postes/lignes").back().corps, R"({"active":false,"etablissement":"e1"})");
    EXPECT_EQ(api.recues("/postes/annuaire").size(), 1u);
}

TEST(NoteTransfert, Normalisation) {
    // Lines are trimmed, blank ones dropped and control characters removed before the limits
    // apply. More than 3 lines or 280 characters refuses the note, it is never cut, and a note
    // with nothing left is refused too. The literal is split after \x01 because C++ would
    // otherwise read the following "c" as one more hexadecimal digit.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cas = {
        {"Rappeler\r\nle patient", "Rappeler\nle patient"},
        {"  a \n\n  b\x01"
         "c \n",
         "a\nbc"},
        {"a\nb\nc\nd", std::nullopt},
        {"   \n \n", std::nullopt},
        {std::string(280, 'x'), std::string(280, 'x')},
        {std::string(281, 'x'), std::nullopt},
        {"é\u0085\u0090", "é"},
    };
    for (const auto& [texte, attendu] : cas)
        EXPECT_EQ(normaliser_note_transfert(texte), attendu) << texte;
}

class NotesTest : public EssaiStandard {
  protected:
    // Same host and port as the account set in `SetUp`, which is what makes it a target on the
    // switch.
    static constexpr const char* poste_201 = "sip:201@pbx.example:5070";
    void SetUp() override {
        relier();
        auto e = tarvenn::coeur::etat_coeur(*coeur).verrouiller();
        e->appels.compte_standard = "sip:poste-12@pbx.example:5070;transport=tcp";
        // Releases the core's state before the derived directory is locked, so the two locks are
        // not held together.
        e.liberer();
        Destinataire d;
        d.nom = "Accueil";
        d.numero = poste_201;
        d.genre = GenreDestinataire::poste;
        auto derive = postes::annuaire_derive(*coeur).verrouiller();
        (*derive)->poste.sortie = coeur::SortiePoste{};
        (*derive)->destinataires_standard = {d};
    }
    // Adds an answered call to the table. The reference `a` is valid under the lock, and the id is
    // copied out on return.
    std::string appel(const std::string& id_moteur, bool via_standard, Sens sens = Sens::entrant) {
        auto e = tarvenn::coeur::etat_coeur(*coeur).verrouiller();
        auto& a = coeur::creer_appel(e->appels, sens, "sip:0612@pbx.example", std::nullopt, std::nullopt, 1);
        a.id_moteur = id_moteur;
        a.vue.phase = coeur::PhaseAppel::en_cours;
        a.vue.decroche_le = "2025-03-04T09:15:02.337Z";
        a.vue.via_standard = via_standard;
        return a.vue.id;
    }
    std::vector<std::string> messages() {
        // The host may be called from the runtime's threads, so the list is copied under its
        // mutex.
        std::lock_guard v(hote->mutex);
        return hote->messages;
    }
};

TEST_F(NotesTest, PosteCibleSeulementSurLeStandard) {
    EXPECT_EQ(poste_cible_transfert(*coeur, poste_201), "201");
    EXPECT_FALSE(poste_cible_transfert(*coeur, "sip:201@autre.example:5070"));
    // The host is right, but the directory has no station 202; both conditions must hold.
    EXPECT_FALSE(poste_cible_transfert(*coeur, "sip:202@pbx.example:5070"));
    EXPECT_FALSE(poste_cible_transfert(*coeur, "0612345678"));
}

TEST_F(NotesTest, NoteEnvoyeeAvantLeTransfertQuelleQueSoitLIssue) {
    auto& moteur = relier_moteur();
    struct Cas {
        ReponseScriptee reponse;
        std::optional<std::string> message;
    };
    // The outcome of the note never stops the transfer. An accepted note is silent; a refused one
    // puts one message before the user, chosen from the status and the "motif", with the bare
    // status as the last resort.
    const std::vector<Cas> cas = {
        {{200, "{}"}, std::nullopt},
        {{409, R"({"motif":"aucun_appel"})"},
         "Note non jointe : aucun appel du standard en cours sur ce poste."},
        {{409, R"({"motif":"sante_sans_hds"})"},
         "Note non jointe : un établissement de santé ne garde aucune note tant que l'hébergement des "
         "données de "
         "santé n'est pas en service."},
        {{400, "{}"},
         "Note non jointe : texte ou destinataire refusé par le standard (280 caractères, 3 lignes, vers un "
         "poste "
         "du cabinet)."},
        {{409, R"({"motif":"autre"})"}, "Note non jointe : Le standard a répondu 409."},
    };
    std::size_t transferts = 0;
    for (const auto& c : cas) {
        // A fresh call with its own engine id for every case, since the previous one has already
        // been transferred.
        const auto id = appel("1-" + std::to_string(transferts) + "@pbx", true);
        api.ajouter("POST /postes/transferts/note", c.reponse);
        const auto avant = messages().size();
        auto r = executer(transfert_aveugle(client, id, poste_201, std::string("Rappeler\r\nle patient")));
        ASSERT_TRUE(r.has_value()) << r.error();
        EXPECT_TRUE(r->is_null());
        ++transferts;
        // Each blind transfer takes two engine commands, the last being "transfer". The engine's
        // list grows over the loop, hence the running total.
        ASSERT_TRUE(moteur.attendre_requetes(2 * transferts));
        EXPECT_EQ(moteur.requetes().back().commande, "transfer");
        auto note = nlohmann::json::parse(api.recues("/postes/transferts/note").back().corps);
        EXPECT_EQ(note["cible"], "201");
        EXPECT_EQ(note["note"], "Rappeler\nle patient");
        EXPECT_EQ(note["idClient"].get<std::string>().size(), 32u);
        auto m = messages();
        if (c.message) {
            ASSERT_EQ(m.size(), avant + 1);
            EXPECT_EQ(m.back(), *c.message);
        } else {
            EXPECT_EQ(m.size(), avant);
        }
    }
    // No note for a target outside the switch, for a call not through the switch, or for a note too long.
    const auto externe = appel("1-x@pbx", false);
    // The note is left out but the transfer itself must still succeed, here and in the two cases
    // below.
    ASSERT_TRUE(executer(transfert_aveugle(client, externe, poste_201, std::string("note"))).has_value());
    const auto autre = appel("1-y@pbx", true);
    ASSERT_TRUE(executer(transfert_aveugle(client, autre, "0612345678", std::string("note"))).has_value());
    const auto long_ = appel("1-z@pbx", true);
    ASSERT_TRUE(executer(transfert_aveugle(client, long_, poste_201, std::string("a\nb\nc\nd"))).has_value());
    // Still one note for each row of the table: the three transfers above added none.
    EXPECT_EQ(api.recues("/postes/transferts/note").size(), cas.size());
    // Five transfers from the table and three more, two commands each: 16 in all.
    ASSERT_TRUE(moteur.attendre_requetes(2 * (transferts + 3)));
}

TEST_F(NotesTest, NoteRetenueJointeALaFinDuTransfertAssiste) {
    auto& moteur = relier_moteur();
    const auto origine = appel("1-1@pbx", true);
    const auto consultation = appel("1-2@pbx", true, Sens::sortant);
    {
        // The block lets go of the state before the calls below, which need it themselves.
        auto e = tarvenn::coeur::etat_coeur(*coeur).verrouiller();
        auto* o = e->appels.par_id(origine);
        // An assisted transfer is linked both ways: the origin holds the target and the
        // consultation's id, and the consultation points back through `consultation_de`. Setting
        // one side alone would leave the pair inconsistent.
        o->transfert_assiste = coeur::TransfertAssiste{poste_201, consultation, 1, false, false};
        o->vue.phase = coeur::PhaseAppel::attente;
        e->appels.par_id(consultation)->consultation_de = origine;
        e->appels.par_id(consultation)->uri_distante = poste_201;
    }
    // The text is cleaned when it is kept, not when it is sent, as the next check shows.
    retenir_note_transfert(*coeur, origine, poste_201, "  Dossier prêt ");
    EXPECT_EQ((*standard::cache_standard(*coeur).verrouiller())->notes_transfert_retenues.at(origine).note,
              "Dossier prêt");
    auto r = executer(transfert_assiste_finir(client, origine));
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(nlohmann::json::parse(api.recues("/postes/transferts/note").at(0).corps)["note"],
              "Dossier prêt");
    // Once sent, the note leaves the cache, so it cannot be attached to a later transfer.
    EXPECT_TRUE((*standard::cache_standard(*coeur).verrouiller())->notes_transfert_retenues.empty());
    ASSERT_TRUE(moteur.attendre_requetes(1));
}

TEST_F(NotesTest, NoteLueALaSonnerie) {
    const auto sonne = appel("1-7@pbx", true);
    // An outgoing switch call, there for the first row of the table below: a note naming it must
    // not be taken.
    appel("1-8@pbx", true, Sens::sortant);
    // The 404 means that there is no note yet, so the request is made again after a pause; the
    // second answer carries the note.
    api.ajouter("POST /postes/sonnerie", {404, "{}"});
    api.ajouter(
        "POST /postes/sonnerie",
        {200, R"({"noteTransfert":{"appel":"1-7@pbx","texte":"Dossier 12","de":"p-3","libelleDe":""}})"});
    // Started in the background because it will sleep on the manual clock; waiting for it here
    // would block the very thread that has to advance that clock.
    auto futur = fakes::lancer_futur(runtime, demander_note_transfert(client));
    ASSERT_TRUE(api.attendre(1));
    // The sleeper must be registered before the clock moves. An advance made too early would be
    // missed, and the task would wait for a second one that never comes.
    ASSERT_TRUE(horloge->attendre_dormeurs(1));
    // No second request may leave until the clock has been advanced.
    EXPECT_EQ(api.recues().size(), 1u);
    horloge->avancer(1500);
    ASSERT_TRUE(fakes::obtenir(futur).has_value());
    EXPECT_EQ(api.recues().size(), 2u);
    EXPECT_EQ(api.recues().back().corps, R"({"transfert":"courant"})");
    auto note = tarvenn::coeur::etat_coeur(*coeur).verrouiller()->appels.par_id(sonne)->vue.note_transfert;
    ASSERT_TRUE(note.has_value());
    EXPECT_EQ(note->texte, "Dossier 12");
    EXPECT_EQ(note->de, "p-3");

    // A note for an outgoing call only, an empty text, then a 500: no note, and the 500 ends at once.
    struct Cas {
        std::vector<ReponseScriptee> reponses;
        std::size_t requetes;
    };
    // The note can also come as an array: call, text, sender, label. An unusable note is treated
    // like a 404 and leads to the second and last attempt, while a 500 ends after one request.
    const std::vector<Cas> cas = {
        {{{200, R"({"noteTransfert":["1-8@pbx","x","a","b"]})"}, {404, "{}"}}, 2},
        {{{200, R"({"noteTransfert":{"appel":"1-7@pbx","texte":"   "}})"}, {404, "{}"}}, 2},
        {{{500, "{}"}}, 1},
    };
    for (const auto& c : cas) {
        // Removes the note left by the previous part, which would otherwise make the final check
        // fail.
        tarvenn::coeur::etat_coeur(*coeur).verrouiller()->appels.par_id(sonne)->vue.note_transfert.reset();
        const auto avant = api.recues().size();
        for (const auto& r : c.reponses)
            api.ajouter("POST /postes/sonnerie", r);
        auto f = fakes::lancer_futur(runtime, demander_note_transfert(client));
        // With the 500 nothing goes to sleep, so waiting for a sleeper would fail the test.
        if (c.requetes == 2) {
            ASSERT_TRUE(horloge->attendre_dormeurs(1));
            horloge->avancer(1500);
        }
        ASSERT_TRUE(fakes::obtenir(f).has_value());
        EXPECT_EQ(api.recues().size(), avant + c.requetes);
        EXPECT_FALSE(tarvenn::coeur::etat_coeur(*coeur)
                         .verrouiller()
                         ->appels.par_id(sonne)
                         ->vue.note_transfert.has_value());
    }
    // The display label wins over the switch's name.
    api.ajouter("POST /postes/sonnerie", {200, R"({"noteTransfert":["1-7@pbx","Vu","p-3","Dr Martin"]})"});
    // The first answer already holds a usable note, so the task ends without sleeping and the
    // clock is left alone.
    auto derniere = fakes::lancer_futur(runtime, demander_note_transfert(client));
    ASSERT_TRUE(fakes::obtenir(derniere).has_value());
    EXPECT_EQ(tarvenn::coeur::etat_coeur(*coeur).verrouiller()->appels.par_id(sonne)->vue.note_transfert->de,
              "Dr Martin");
}

}  // namespace
}  // namespace tarvenn::standard
