// Transfers, conference, the assistant transfer, kept recordings and parked calls through the dispatcher on
// the fake engine: each command's engine requests in order, the pair it records, and every refusal with
// nothing sent.
#include <gtest/gtest.h>

#include <functional>
#include <future>

#include "coeur/acces_coeur.h"
#include "coeur/transferts_appel.h"
#include "fakes/attente.h"
#include "montage_appels.h"
#include "outils_effets.h"
#include "postes/acces_postes.h"
#include "postes/module_postes.h"
#include "standard/acces_standard.h"
#include "standard/module_standard.h"

namespace tarvenn::coeur {
namespace {

using Requetes = std::vector<std::string>;
// This is also the address a typed "201" resolves to under the account set by standard_inscrit,
// before any transport parameter.
constexpr const char* adresse_collegue = "sip:201@pbx.example:5070";

// Both members are the table's own call ids, not the engine's ids e1 and e2.
struct Paire {
    std::string origine;
    std::string consultation;
};

// A customer's call (e1) and the colleague's call (e2) linked as an attended transfer.
Paire paire(MontageAppels& m, bool par_moteur, bool collegue_decroche, bool via_standard = false) {
    Paire p;
    p.origine = m.ajouter_appel(Sens::entrant, PhaseAppel::transfert, "e1");
    p.consultation =
        m.ajouter_appel(Sens::sortant, collegue_decroche ? PhaseAppel::en_cours : PhaseAppel::numerotation,
                        "e2", adresse_collegue);
    // The link is written from both sides, as the commands can be sent on either call: the origin
    // reaches the consultation through transfert_assiste and lie_a, the consultation comes back
    // through consultation_de and lie_a. Setting one side only would make a pair that one of the
    // two ids cannot resolve.
    m.modifier([&](EtatCoeur& e) {
        auto* o = e.appels.par_id(p.origine);
        auto* c = e.appels.par_id(p.consultation);
        // In order: target, consultation id, start of the consultation, whether the engine runs
        // the transfer, and whether it is an invitation.
        o->transfert_assiste = TransfertAssiste{"201", p.consultation, instant_depart, par_moteur, false};
        o->vue.lie_a = p.consultation;
        o->vue.via_standard = via_standard;
        c->consultation_de = p.origine;
        c->vue.lie_a = p.origine;
        // An unanswered colleague must have no answer time, whatever ajouter_appel filled in,
        // because the phase alone does not describe the pair.
        if (!collegue_decroche) c->vue.decroche_le.reset();
    });
    return p;
}

// One entry is enough to change the rule on targets: with an empty list the short number 123 is
// accepted, with this list 123 is refused because it is not on it.
void lister_collegue(MontageAppels& m) {
    Destinataire d;
    d.nom = "Accueil";
    d.numero = adresse_collegue;
    d.genre = GenreDestinataire::poste;
    (*postes::annuaire_derive(*m.coeur).verrouiller())->destinataires_standard.push_back(d);
}

// One row of a table played by jouer: preparer sets up the calls and returns the id on which the
// command is sent. An absent texte means the command must succeed; otherwise it is the exact
// refusal. The requests are the whole list the engine must have received, in order.
struct Cas {
    const char* nom;
    std::function<std::string(MontageAppels&)> preparer;
    std::string commande;
    commun::Json arguments;  // "id" is added
    std::optional<std::string> texte;
    Requetes requetes;
};

void jouer(const std::vector<Cas>& cas) {
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        // Each row gets its own engine and state, so requests and calls from one row cannot reach
        // the next.
        MontageAppels m;
        m.standard_inscrit();
        const auto id = c.preparer(m);
        // A row without arguments holds a null value, replaced by an empty object before the id
        // goes in.
        auto arguments = c.arguments.is_null() ? commun::Json::object() : c.arguments;
        arguments["id"] = id;
        auto r = m.envoyer(c.commande, arguments);
        if (c.texte) {
            // A fatal assertion leaves jouer itself, so the rows after a wrongly accepted command
            // are not played. It also guards the read of the error on the next line.
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), *c.texte);
        } else {
            EXPECT_TRUE(r) << r.error();
        }
        // Compared after refusals as well: an empty list there shows that the command was turned
        // down before anything left for the engine.
        EXPECT_EQ(m.requetes_moteur(), c.requetes);
    }
}

// Builds a preparation step rather than a call, since the row's engine does not exist yet when the
// table is written. The captures are copies, but id_moteur is copied as a pointer, so it must
// point to text that lives on, such as a literal.
std::function<std::string(MontageAppels&)> appel(Sens s, PhaseAppel p, const char* id_moteur) {
    return [=](MontageAppels& m) { return m.ajouter_appel(s, p, id_moteur); };
}

// A call that still rings cannot be transferred directly, so the command first accepts it and
// keeps the target for later; the engine sees only "accept e1". The refusals cover a target off
// the list, a call from the switch, a call already answered and a call without an engine id.
TEST(Transferts, AvantReponse) {
    const char* refus_cible =
        "Seulement vers un conseiller ou une agence du cabinet (Réglages › Transferts).";
    auto sonne = appel(Sens::entrant, PhaseAppel::sonne, "e1");
    jouer({
        {"vers un poste listé",
         [&](MontageAppels& m) {
             lister_collegue(m);
             return sonne(m);
         },
         "transfert_avant_reponse",
         {{"cible", adresse_collegue}},
         std::nullopt,
         {"accept e1"}},
        {"liste vide, numéro court",
         sonne,
         "transfert_avant_reponse",
         {{"cible", "123"}},
         std::nullopt,
         {"accept e1"}},
        {"liste vide, numéro extérieur",
         sonne,
         "transfert_avant_reponse",
         {{"cible", "0692123456"}},
         refus_cible,
         {}},
        {"liste non vide, numéro non listé",
         [&](MontageAppels& m) {
             // The same target 123 passes in the row with an empty list; the entry added here is
             // what makes it refused.
             lister_collegue(m);
             return sonne(m);
         },
         "transfert_avant_reponse",
         {{"cible", "123"}},
         refus_cible,
         {}},
        {"appel du standard",
         [&](MontageAppels& m) {
             auto id = sonne(m);
             // Apart from this mark the call and the target are those of an accepted row, so the
             // refusal can come only from the switch.
             m.modifier([&](EtatCoeur& e) { e.appels.par_id(id)->vue.via_standard = true; });
             return id;
         },
         "transfert_avant_reponse",
         {{"cible", "123"}},
         "Un appel du standard ne se transfère pas encore avant réponse : décrochez, ou laissez-le passer à "
         "l'IA.",
         {}},
        {"appel décroché",
         appel(Sens::entrant, PhaseAppel::en_cours, "e1"),
         "transfert_avant_reponse",
         {{"cible", "123"}},
         "L'appel ne sonne plus : utilisez « Transférer » pendant l'appel.",
         {}},
        {"sans id du moteur",
         appel(Sens::entrant, PhaseAppel::sonne, ""),
         "transfert_avant_reponse",
         {{"cible", "123"}},
         "Appel inconnu du moteur.",
         {}},
    });
    MontageAppels m;
    m.standard_inscrit();
    const auto id = m.ajouter_appel(Sens::entrant, PhaseAppel::sonne, "e1");
    // The spaces around the target are deliberate: they separate what is dialled from what is
    // shown.
    ASSERT_TRUE(m.envoyer("transfert_avant_reponse", {{"id", id}, {"cible", " 123 "}}));
    const auto a = m.appel(id);
    // The dialled address is built from the trimmed number, 123, with the account's host and port.
    EXPECT_EQ(a.transfert_en_attente, "sip:123@pbx.example:5070");
    // The displayed target stays exactly as typed, spaces included.
    EXPECT_EQ(a.vue.transfert_vers, " 123 ");
    EXPECT_TRUE(a.refuse);
    // The phase already says transfer once the command returns, though the target is still waiting
    // and only the accept has gone out.
    EXPECT_EQ(a.vue.phase, PhaseAppel::transfert);
}

// Two ways lead to the colleague. By default the engine runs the transfer: callfind selects the
// call, since atransferstart names only the target. For a call from the switch the program holds
// the customer and dials the colleague itself. Cancelling follows the same split, with
// atransferabort sent only for the engine's own transfer.
TEST(Transferts, TransfertAssisteDebutBasculerAnnuler) {
    auto etabli = appel(Sens::entrant, PhaseAppel::en_cours, "e1");
    // A request without arguments appears as its name followed by a space, as in "atransferabort
    // ". In the control character row the literal is split after \x01, because a hexadecimal
    // escape would otherwise take in the 1 that follows.
    jouer({
        {"par le moteur",
         etabli,
         "transfert_assiste_debut",
         {{"cible", "201"}},
         std::nullopt,
         {"callfind e1", "atransferstart sip:201@pbx.example:5070;transport=tcp"}},
        {"appel du standard : attente puis numérotation",
         [&](MontageAppels& m) {
             auto id = etabli(m);
             // This mark alone switches the row from the engine's transfer to hold then dial; the
             // call is otherwise the one of the first row.
             m.modifier([&](EtatCoeur& e) { e.appels.par_id(id)->vue.via_standard = true; });
             return id;
         },
         "transfert_assiste_debut",
         {{"cible", "201"}},
         std::nullopt,
         {"hold e1", "dial sip:201@pbx.example:5070;transport=tcp"}},
        {"adresse avec un caractère de contrôle",
         etabli,
         "transfert_assiste_debut",
         {{"cible",
           "sip:20\x01"
           "1@pbx.example:5070"}},
         "Numéro invalide.",
         {}},
        {"déjà en préparation",
         [](MontageAppels& m) { return paire(m, true, false).origine; },
         "transfert_assiste_debut",
         {{"cible", "202"}},
         "Un transfert est déjà en préparation.",
         {}},
        {"pas encore établi",
         appel(Sens::sortant, PhaseAppel::numerotation, ""),
         "transfert_assiste_debut",
         {{"cible", "201"}},
         "Appel pas encore établi.",
         {}},
        {"visio",
         [&](MontageAppels& m) {
             // An open video meeting holds the microphone, so the refusal comes before the
             // customer is put on hold.
             m.services->visio = true;
             return etabli(m);
         },
         "transfert_assiste_debut",
         {{"cible", "201"}},
         "Une visio est ouverte et tient le micro : quittez la visio pour appeler.",
         {}},
        {"basculer vers le collègue",
         [](MontageAppels& m) {
             auto p = paire(m, true, true);
             m.modifier(
                 [&](EtatCoeur& e) { e.appels.par_id(p.consultation)->vue.phase = PhaseAppel::attente; });
             return p.consultation;
         },
         "basculer",
         {},
         std::nullopt,
         {"hold e1", "resume e2"}},
        {"basculer vers l'appel déjà en cours",
         [](MontageAppels& m) { return paire(m, true, true).consultation; },
         "basculer",
         {},
         std::nullopt,
         {}},
        {"basculer avant la réponse du collègue",
         [](MontageAppels& m) { return paire(m, true, false).origine; },
         "basculer",
         {},
         "Le conseiller n'a pas encore décroché : « Annuler » pour reprendre le client.",
         {}},
        {"basculer sans consultation",
         etabli,
         "basculer",
         {},
         "Aucun conseiller en ligne : appelez d'abord un conseiller.",
         {}},
        {"basculer en conférence",
         [](MontageAppels& m) {
             auto p = paire(m, true, true);
             // In a conference both calls are already heard together, so neither may be put on
             // hold by a switch, even though the pair is otherwise complete.
             m.modifier([&](EtatCoeur& e) { e.appels.par_id(p.origine)->vue.conference = true; });
             return p.origine;
         },
         "basculer",
         {},
         "En conférence, tout le monde s'entend déjà.",
         {}},
        {"annuler un transfert du moteur",
         [](MontageAppels& m) { return paire(m, true, false).consultation; },
         "transfert_assiste_annuler",
         {},
         std::nullopt,
         {"atransferabort ", "hangup e2", "resume e1"}},
        {"annuler un transfert du standard",
         [](MontageAppels& m) { return paire(m, false, true).origine; },
         "transfert_assiste_annuler",
         {},
         std::nullopt,
         {"hangup e2", "resume e1"}},
        {"annuler sans transfert",
         etabli,
         "transfert_assiste_annuler",
         {},
         "Aucun transfert en préparation.",
         {}},
    });

    MontageAppels m;
    m.standard_inscrit();
    const auto id = m.ajouter_appel(Sens::entrant, PhaseAppel::en_cours, "e1");
    // A note given with the transfer is passed on with the call's id and the target as typed,
    // joined by spaces in the fake service's record.
    auto r = m.envoyer("transfert_assiste_debut", {{"id", id}, {"cible", "201"}, {"note", "Rappel contrat"}});
    ASSERT_TRUE(r);
    // The answer is the id of the customer's call, not that of a new consultation.
    EXPECT_EQ(*r, commun::Json(id));
    EXPECT_EQ(m.services->notes, (std::vector<std::string>{id + " 201 Rappel contrat"}));
    const auto a = m.appel(id);
    ASSERT_TRUE(a.transfert_assiste);
    EXPECT_TRUE(a.transfert_assiste->par_moteur);
    EXPECT_FALSE(a.transfert_assiste->invitation);
    // The clock has not moved since the setup, so the start of the consultation equals the
    // starting instant exactly.
    EXPECT_EQ(a.transfert_assiste->debut_consultation, instant_depart);
    EXPECT_EQ(a.vue.phase, PhaseAppel::transfert);

    // A second pair in the same setup, with ids of its own, serves to check what cancelling
    // clears.
    const auto p = paire(m, true, true);
    ASSERT_TRUE(m.envoyer("transfert_assiste_annuler", {{"id", p.origine}}));
    const auto o = m.appel(p.origine);
    // After cancelling, the customer's call is an ordinary one again: no transfer record, no
    // linked call and the phase back to en_cours. A leftover record would make the next attempt
    // fail as already in preparation.
    EXPECT_FALSE(o.transfert_assiste);
    EXPECT_FALSE(o.vue.lie_a);
    EXPECT_EQ(o.vue.phase, PhaseAppel::en_cours);
}

// A call presented to a colleague from the transfer screen, which held it as it opened: the consultation
// starts from the call as the wire has it, held, with no resume in between and no second hold; a hold still
// on its way is left to finish. The call shows the transfer being prepared.
TEST(Transferts, ConsultationDUnAppelDejaTenu) {
    struct CasTenu {
        const char* nom;
        bool via_standard;
        bool attente_en_route;
        Requetes requetes;
    };
    // Compared with a call in conversation, only the switch's rows change: "hold e1" disappears
    // and the dial remains. The engine's rows keep the same two requests, with or without a hold
    // still on its way.
    const std::vector<CasTenu> cas{
        {"par le moteur",
         false,
         false,
         {"callfind e1", "atransferstart sip:201@pbx.example:5070;transport=tcp"}},
        {"par le moteur, l'attente en route",
         false,
         true,
         {"callfind e1", "atransferstart sip:201@pbx.example:5070;transport=tcp"}},
        {"appel du standard", true, false, {"dial sip:201@pbx.example:5070;transport=tcp"}},
        {"appel du standard, l'attente en route",
         true,
         true,
         {"dial sip:201@pbx.example:5070;transport=tcp"}},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        MontageAppels m;
        m.standard_inscrit();
        const auto id = m.ajouter_appel(Sens::entrant, PhaseAppel::attente, "e1");
        // Three facts describe the hold: the phase attente from the setup, attente_envoyee for a
        // request already sent, and bascule_en_cours while its answer is still awaited.
        m.modifier([&](EtatCoeur& e) {
            auto* a = e.appels.par_id(id);
            a->vue.via_standard = c.via_standard;
            a->attente_envoyee = true;
            a->vue.bascule_en_cours = c.attente_en_route;
        });
        auto r = m.envoyer("transfert_assiste_debut", {{"id", id}, {"cible", "201"}});
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(m.requetes_moteur(), c.requetes);
        // The phase moves from attente to transfert, even though the customer is still held on the
        // wire.
        EXPECT_EQ(m.appel(id).vue.phase, PhaseAppel::transfert);
    }
}

// An engine that cannot start its attended transfer: the consultation is held and dialled as soon as the
// engine says so, not after the supervision's 2.5 s (the clock does not move here), and the user is not told
// of a refusal the program made up for.
TEST(Transferts, RefusDuMoteurConsultationComposeeAussitot) {
    MontageAppels m;
    m.standard_inscrit();
    // Only atransferstart is scripted to fail; the following hold and dial get the fake engine's
    // ordinary answers.
    m.factice.scripter("atransferstart", std::nullopt, {false, "command not found (atransferstart)\n"});
    const auto id = m.ajouter_appel(Sens::entrant, PhaseAppel::en_cours, "e1");
    // The command succeeds all the same, because the refusal is handled by falling back to another
    // route and not returned to the caller.
    auto r = m.envoyer("transfert_assiste_debut", {{"id", id}, {"cible", "201"}});
    ASSERT_TRUE(r) << r.error();
    // The fallback runs after the command has returned, so the test waits for all four requests
    // before comparing them; comparing at once could see only the first two.
    ASSERT_TRUE(m.factice.attendre_requetes(4));
    EXPECT_EQ(m.requetes_moteur(),
              (Requetes{"callfind e1", "atransferstart sip:201@pbx.example:5070;transport=tcp", "hold e1",
                        "dial sip:201@pbx.example:5070;transport=tcp"}));
    // The record must now say that the program runs the transfer. Completing it later depends on
    // this flag: true would ask the engine to finish a transfer it did not start.
    EXPECT_FALSE(m.appel(id).transfert_assiste->par_moteur);
    // The host's messages are shared with the code that reports to the user, hence the lock before
    // reading them. The first message is read only if the check fails, when the list is not empty.
    std::lock_guard v(m.hote->mutex);
    EXPECT_TRUE(m.hote->messages.empty()) << m.hote->messages.front();
}

// An invitation sends the same requests as an assisted transfer and differs in the record it
// leaves. Its targets obey the same list rule as a transfer before answer.
TEST(Transferts, InvitationEtConference) {
    const char* trois = "La conférence réunit trois personnes au plus : terminez d'abord les autres appels.";
    auto etabli = appel(Sens::entrant, PhaseAppel::en_cours, "e1");
    jouer({
        {"inviter",
         etabli,
         "inviter",
         {{"cible", "123"}},
         std::nullopt,
         {"callfind e1", "atransferstart sip:123@pbx.example:5070;transport=tcp"}},
        {"inviter avec deux appels ouverts",
         [&](MontageAppels& m) {
             // With e1 this makes two open calls, so the user and two correspondents already fill
             // the three places and an invited person would be a fourth.
             m.ajouter_appel(Sens::sortant, PhaseAppel::attente, "e2");
             return etabli(m);
         },
         "inviter",
         {{"cible", "123"}},
         trois,
         {}},
        {"inviter avant de décrocher",
         appel(Sens::entrant, PhaseAppel::sonne, "e1"),
         "inviter",
         {{"cible", "123"}},
         "Décrochez d'abord : l'invitation se fait pendant la conversation.",
         {}},
        {"inviter hors liste",
         etabli,
         "inviter",
         {{"cible", "0692123456"}},
         "Seulement vers un conseiller ou une agence du cabinet (Réglages › Transferts).",
         {}},
        {"conférence refusée : l'appel en attente n'est jamais repris",
         [&](MontageAppels& m) {
             // The scripted refusal makes the row meaningful: without it, an accepted conference
             // would be followed by "resume e2".
             m.factice.scripter("conference", std::nullopt, {false, "refusée"});
             m.ajouter_appel(Sens::sortant, PhaseAppel::attente, "e2");
             return etabli(m);
         },
         "conference",
         {},
         std::nullopt,
         {"conference "}},
        {"conférence à trois appels ouverts",
         [&](MontageAppels& m) {
             // Two held calls and the established one make three calls, hence four people with the
             // user, and the command is refused before the engine is asked.
             m.ajouter_appel(Sens::sortant, PhaseAppel::attente, "e2");
             m.ajouter_appel(Sens::sortant, PhaseAppel::attente, "e3");
             return etabli(m);
         },
         "conference",
         {},
         trois,
         {}},
        {"conférence avec un seul appel établi",
         etabli,
         "conference",
         {},
         "La conférence demande deux appels établis.",
         {}},
    });
    MontageAppels m;
    m.standard_inscrit();
    const auto id = m.ajouter_appel(Sens::entrant, PhaseAppel::en_cours, "e1");
    ASSERT_TRUE(m.envoyer("inviter", {{"id", id}, {"cible", "123"}}));
    ASSERT_TRUE(m.appel(id).transfert_assiste);
    // This flag is the visible difference from the record left by transfert_assiste_debut, where
    // it is false.
    EXPECT_TRUE(m.appel(id).transfert_assiste->invitation);
}

// The calls are in a conference only once the engine has joined them, and the held call is taken off hold
// only then: a refusal marks none, never touches the held call and tells the user why.
TEST(Transferts, ConferenceSelonLaReponseDuMoteur) {
    // This type hides the file's own Cas inside the test. Here marques says whether both calls
    // must end up marked as in conference.
    struct Cas {
        const char* nom;
        fakes::ReponseScriptee reponse;
        bool marques;
        std::optional<std::string> message;
        Requetes requetes;
    };
    const std::vector<Cas> cas = {
        {"acceptée", {true, ""}, true, std::nullopt, {"conference ", "resume e2"}},
        {"refusée",
         {false, "ce moteur SIP ne sait pas réunir les appels en conférence"},
         false,
         "Conférence impossible : ce moteur SIP ne sait pas réunir les appels en conférence",
         {"conference "}},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        MontageAppels m;
        m.standard_inscrit();
        m.factice.scripter("conference", std::nullopt, c.reponse);
        // The engine's answer waits until the calls were seen unmarked (a dropped promise lets it go).
        std::promise<void> repondre;
        // A shared future is used so that the callback can be copied. The promise is declared
        // after the setup and so destroyed before it: if an assertion leaves the loop early, the
        // wait ends before the setup is torn down, and the engine is not left blocked.
        m.factice.sur_requete([libre = repondre.get_future().share()](const fakes::RequeteRecue& r) {
            if (r.commande == "conference") libre.wait();
        });
        const auto attente = m.ajouter_appel(Sens::sortant, PhaseAppel::attente, "e2");
        const auto etabli = m.ajouter_appel(Sens::entrant, PhaseAppel::en_cours, "e1");
        ASSERT_TRUE(m.envoyer("conference", {{"id", etabli}}));
        // Once the request has arrived the engine is known to be waiting for its answer, so the
        // two checks that follow look at the calls while the outcome is still open.
        ASSERT_TRUE(m.factice.attendre_requetes(1));
        EXPECT_FALSE(m.appel(etabli).vue.conference);
        EXPECT_FALSE(m.appel(attente).vue.conference);
        repondre.set_value();
        // Both conditions are needed. conference_demandee falls when the answer has been handled,
        // but in the accepted case "resume e2" may reach the engine a little later, so the number
        // of requests is awaited too.
        ASSERT_TRUE(essai::attendre_que([&] {
            return !m.appel(attente).conference_demandee && m.factice.requetes().size() >= c.requetes.size();
        }));
        EXPECT_EQ(m.requetes_moteur(), c.requetes);
        EXPECT_EQ(m.appel(etabli).vue.conference, c.marques);
        EXPECT_EQ(m.appel(attente).vue.conference, c.marques);
        // The held call changes phase only with an accepted conference; after a refusal it is
        // still attente.
        EXPECT_EQ(m.appel(attente).vue.phase, c.marques ? PhaseAppel::en_cours : PhaseAppel::attente);
        std::lock_guard verrou(m.hote->mutex);
        // A refusal must reach the user with the engine's own wording after the prefix, wherever
        // it stands among the messages. An accepted conference must leave no message at all.
        if (c.message)
            EXPECT_NE(std::find(m.hote->messages.begin(), m.hote->messages.end(), *c.message),
                      m.hote->messages.end());
        else
            EXPECT_TRUE(m.hote->messages.empty());
    }
}

TEST(Transferts, QuitterLaConference) {
    // Returns a preparation step with the mark for the switch already chosen, so the same function
    // serves the table's rows and the direct call after them. It hands back the colleague's id, so
    // the command starts from that side and must find the customer itself.
    auto en_conference = [](bool via_standard) {
        return [=](MontageAppels& m) {
            const auto client = m.ajouter_appel(Sens::entrant, PhaseAppel::en_cours, "e1");
            const auto collegue =
                m.ajouter_appel(Sens::sortant, PhaseAppel::en_cours, "e2", adresse_collegue);
            // Both calls carry the conference mark but no link between them: the command has to
            // pair them on its own.
            m.modifier([&](EtatCoeur& e) {
                e.appels.par_id(client)->vue.conference = true;
                e.appels.par_id(client)->vue.via_standard = via_standard;
                e.appels.par_id(collegue)->vue.conference = true;
            });
            return collegue;
        };
    };
    jouer({
        // The colleague stays on the line: the transfer names that call, so that the colleague's phone takes
        // the customer in its place.
        {"transfert du client au collègue",
         en_conference(false),
         "quitter_conference",
         {},
         std::nullopt,
         {"callfind e1", "transfer sip:201@pbx.example:5070"}},
        {"client venu du standard",
         en_conference(true),
         "quitter_conference",
         {},
         "Le standard ne prend pas encore le transfert : restez dans la conférence, ou retirez le "
         "conseiller.",
         {}},
        {"hors conférence",
         appel(Sens::entrant, PhaseAppel::en_cours, "e1"),
         "quitter_conference",
         {},
         "Aucune conférence en cours.",
         {}},
    });
    // The pair is recorded before the switch's refusal, and stays.
    MontageAppels m;
    m.standard_inscrit();
    const auto collegue = en_conference(true)(m);
    // The customer came from the switch, so the command is refused; the interest lies in what the
    // table holds afterwards.
    ASSERT_FALSE(m.envoyer("quitter_conference", {{"id", collegue}}));
    const auto c = m.appel(collegue);
    // The colleague's call now leads to the customer through consultation_de, a link that the
    // preparation did not set.
    ASSERT_TRUE(c.consultation_de);
    const auto client = m.appel(*c.consultation_de);
    ASSERT_TRUE(client.transfert_assiste);
    // The target is the colleague's full address, taken from the call, where a typed transfer
    // would record "201".
    EXPECT_EQ(client.transfert_assiste->cible, adresse_collegue);
    EXPECT_EQ(client.transfert_assiste->id_consultation, collegue);
    EXPECT_FALSE(client.transfert_assiste->par_moteur);
}

// Works on a bare table and calls achever_transfert_assiste directly, so what is compared is the
// list of effects it returns and not engine requests. The outcome depends on who runs the
// transfer, whether the colleague has answered and whether the customer's call has an engine id.
TEST(Transferts, AcheverLeTransfertAssiste) {
    auto table_paire = [](bool par_moteur, bool via_standard, bool origine_avec_id, bool decroche = true) {
        TableAppels t;
        t.compte_standard = aor_test;
        // This reference is used only until the next creer_appel, since adding a call to the table
        // may move the earlier ones; after that the origin is reached as t.appels[0].
        auto& o = creer_appel(t, Sens::entrant, "sip:0692@pbx.example:5070", std::nullopt, std::nullopt, 1);
        if (origine_avec_id) o.id_moteur = "e1";
        o.vue.via_standard = via_standard;
        auto& c = creer_appel(t, Sens::sortant, adresse_collegue, std::nullopt, std::nullopt, 1);
        c.id_moteur = "e2";
        // The presence of an answer time is what decides here whether the colleague counts as
        // having answered; its value plays no part in the expected results.
        if (decroche) c.vue.decroche_le = "2025-03-04T09:15:02.337Z";
        c.consultation_de = t.appels[0].vue.id;
        t.appels[0].transfert_assiste = TransfertAssiste{"201", c.vue.id, 1, par_moteur, false};
        return t;
    };
    struct Ligne {
        const char* nom;
        bool par_moteur, via_standard, origine_avec_id;
        // Holds either the descriptions of the expected effects or, as a plain string, the
        // expected refusal.
        std::variant<std::vector<std::string>, std::string> attendu;
        bool decroche = true;
    };
    // A colleague who still rings is hung up first, then the customer is transferred to the
    // address: "Raccrocher e2" must precede "Transferer e1". Once the colleague has answered, no
    // hangup appears, since that call is still needed for the replacement.
    const std::vector<Ligne> lignes = {
        {"par le moteur", true, false, true, std::vector<std::string>{"ExecuterTransfertAssiste e2"}},
        // Hold and dial without the switch (the engine did not start its own): the colleague who answered
        // takes the customer in place of the consultation, as on the switch.
        {"collègue décroché hors du standard", false, false, true,
         std::vector<std::string>{"Transferer e1 sip:201@pbx.example:5070"}},
        {"collègue décroché sur le standard", false, true, true,
         std::vector<std::string>{"Transferer e1 sip:201@pbx.example:5070"}},
        {"transfert aveugle après raccroché du collègue qui sonne", false, false, true,
         std::vector<std::string>{"Raccrocher e2", "Transferer e1 sip:201@pbx.example:5070"}, false},
        {"origine sans id", false, false, false, std::string("Appel d'origine inconnu.")},
    };
    for (const auto& l : lignes) {
        SCOPED_TRACE(l.nom);
        // Index 0 is the customer's call and index 1 the consultation: either id must give the
        // same result. The table is rebuilt for each, because completing the transfer changes it.
        for (int par_consultation = 0; par_consultation < 2; ++par_consultation) {
            auto t = table_paire(l.par_moteur, l.via_standard, l.origine_avec_id, l.decroche);
            auto r = achever_transfert_assiste(t, t.appels[par_consultation].vue.id);
            if (auto* texte = std::get_if<std::string>(&l.attendu)) {
                ASSERT_FALSE(r);
                EXPECT_EQ(r.error(), *texte);
            } else {
                ASSERT_TRUE(r) << r.error();
                auto d = decrire(*r);
                // decrire has no branch for ExecuterTransfertAssiste and would give "autre
                // commande", so its text is replaced at the same index with one that names the
                // call.
                for (std::size_t k = 0; k < r->size(); ++k)
                    if (auto* c = std::get_if<effets::CommandeMoteur>(&(*r)[k]))
                        if (auto* x = std::get_if<moteur::ExecuterTransfertAssiste>(&c->commande))
                            d[k] = "ExecuterTransfertAssiste " + x->appel;
                EXPECT_EQ(d, std::get<std::vector<std::string>>(l.attendu));
            }
        }
        auto t = table_paire(l.par_moteur, l.via_standard, l.origine_avec_id, l.decroche);
        // Only a transfer that takes over an answered consultation is checked for a fallback
        // address; the engine's own transfer, the ringing colleague and the refused row are left
        // out.
        if (!l.par_moteur && l.decroche && l.origine_avec_id) {
            (void)achever_transfert_assiste(t, t.appels[0].vue.id);
            EXPECT_EQ(t.appels[0].transfert_repli, "sip:201@pbx.example:5070");
        }
    }
    TableAppels vide;
    EXPECT_EQ(achever_transfert_assiste(vide, "x"),
              std::unexpected(std::string("Aucun transfert en préparation.")));
}

// A call placed and not answered yet has only an early dialog: no transfer of any kind leaves on it.
TEST(Transferts, AucunTransfertAvantLaReponseDuCorrespondant) {
    const char* texte =
        "Votre correspondant n'a pas encore décroché : le transfert se fait pendant la conversation.";
    // The call has an engine id, so the refusal is due to the missing answer; without an id the
    // same command says "Appel pas encore établi."
    auto sonne_chez_lui = appel(Sens::sortant, PhaseAppel::numerotation, "s1");
    // The assistant's number is declared first, as otherwise the command would be refused for that
    // reason and the row would prove nothing about the answer.
    auto avec_qor = [&](MontageAppels& m) {
        m.modifier([](EtatCoeur& e) { e.reglages.numero_qor = "0262999999"; });
        return sonne_chez_lui(m);
    };
    jouer({
        {"transfert assisté", sonne_chez_lui, "transfert_assiste_debut", {{"cible", "201"}}, texte, {}},
        {"transfert à l'assistant", avec_qor, "transferer_a_qor", {}, texte, {}},
    });
    MontageAppels m;
    m.standard_inscrit();
    const auto id = sonne_chez_lui(m);
    // The state stays locked as long as this variable lives, so the blind transfer and the checks
    // after it all go through it.
    auto e = tarvenn::coeur::etat_coeur(*m.coeur).verrouiller();
    auto r = preparer_transfert_aveugle(e->appels, id, "201");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), texte);
    // The refusal must leave the call as it was: still dialling, with no transfer under way.
    EXPECT_EQ(e->appels.par_id(id)->vue.phase, PhaseAppel::numerotation);
    EXPECT_FALSE(e->appels.par_id(id)->transfert_en_cours.has_value());
}

TEST(Transferts, AssistantEnregistrementEtPlaceDeParcage) {
    const char* sans_qor = "Qor n'est pas joignable en transfert : le cabinet ne l'a pas déclarée.";
    auto etabli = appel(Sens::entrant, PhaseAppel::en_cours, "e1");
    jouer({
        {"assistant non déclaré", etabli, "transferer_a_qor", {}, sans_qor, {}},
        {"assistant des réglages",
         [&](MontageAppels& m) {
             // The spaces are trimmed from the configured number before the address is built; it
             // takes the account's host and gets no country code.
             m.modifier([](EtatCoeur& e) { e.reglages.numero_qor = " 0262999999 "; });
             return etabli(m);
         },
         "transferer_a_qor",
         {},
         std::nullopt,
         {"callfind e1", "transfer sip:0262999999@pbx.example:5070"}},
        {"assistant de l'organisation de l'appel",
         [&](MontageAppels& m) {
             auto id = etabli(m);
             {
                 // The call's organisation, org-a, selects the directory entry with the same id,
                 // whose assistant is qor-a. The number of org-b must not appear in the request.
                 AnnuairePostes a;
                 a.cabinets.push_back(CabinetAnnuaire{"Cabinet A", "org-a", {}, "qor-a", {}, {}});
                 a.cabinets.push_back(CabinetAnnuaire{"Cabinet B", "org-b", {}, "0262888888", {}, {}});
                 (*standard::cache_standard(*m.coeur).verrouiller())->annuaire_garde.annuaire = a;
             }
             m.modifier([&](EtatCoeur& e) { e.appels.par_id(id)->vue.organisation = "org-a"; });
             return id;
         },
         "transferer_a_qor",
         {},
         std::nullopt,
         {"callfind e1", "transfer sip:qor-a@pbx.example:5070"}},
    });
    MontageAppels m;
    m.standard_inscrit();
    const auto id = m.ajouter_appel(Sens::entrant, PhaseAppel::en_cours, "e1");
    ASSERT_FALSE(m.envoyer("transferer_a_qor", {{"id", id}}));
    // An undeclared assistant leaves the conversation untouched: the phase has not moved to
    // transfert.
    EXPECT_EQ(m.appel(id).vue.phase, PhaseAppel::en_cours);

    // Keeping a recording is accepted only while it is offered for the call, so the offer is set
    // by hand here.
    m.modifier([&](EtatCoeur& e) { e.appels.par_id(id)->vue.enregistrement_proposable = true; });
    ASSERT_TRUE(m.envoyer("conserver_enregistrement", {{"id", id}}));
    EXPECT_TRUE(m.appel(id).enregistrement_conserve);
    EXPECT_TRUE(m.appel(id).vue.enregistre);
    // The offer serves once: the same command sent again is refused.
    auto r = m.envoyer("conserver_enregistrement", {{"id", id}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "L'enregistrement n'est pas proposé pour cet appel.");

    // The two values just outside the range 1 to 9.
    for (int place : {0, 10}) {
        auto refus = m.envoyer("reprendre_place", {{"place", place}});
        ASSERT_FALSE(refus);
        EXPECT_EQ(refus.error(), "Place : de 1 à 9.");
    }
    // Place 3 becomes the address parc-3 on the account's host. The name is trimmed before it is
    // shown, and the answer is null, not a call id.
    auto repris = m.envoyer("reprendre_place", {{"place", 3}, {"nom", "  Mme Payet "}});
    ASSERT_TRUE(repris) << repris.error();
    EXPECT_TRUE(repris->is_null());
    std::optional<std::string> nom;
    // As no id is returned, the dialled call is found as the last one in the table.
    m.modifier([&](EtatCoeur& e) { nom = e.appels.appels.back().vue.nom; });
    EXPECT_EQ(nom, "Mme Payet");
    // The conversation in progress is held before the parked call is dialled. The list covers the
    // whole setup since its start, so it also shows that the refused commands and the kept
    // recording sent nothing to the engine.
    EXPECT_EQ(m.requetes_moteur(), (Requetes{"hold e1", "dial sip:parc-3@pbx.example:5070;transport=tcp"}));

    // Without standard_inscrit there is no switch on which to reach a place, so even a valid
    // number is refused.
    MontageAppels sans_standard;
    auto refus = sans_standard.envoyer("reprendre_place", {{"place", 3}});
    ASSERT_FALSE(refus);
    EXPECT_EQ(refus.error(), "Ce poste n'est pas relié au standard du cabinet.");
}

}  // namespace
}  // namespace tarvenn::coeur
