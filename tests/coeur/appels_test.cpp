// Placing and controlling calls through the dispatcher on the fake engine: every refusal in its order with
// nothing sent, the holds before the dial, the outgoing line put back, station numbers dialled on the
// switch, the deep-link wait, and each call command's exact engine requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <memory>

#include "coeur/acces_coeur.h"
#include "coeur/annuaire_garde.h"
#include "coeur/evenements_appel.h"
#include "coeur/placement_appel.h"
#include "fakes/attente.h"
#include "moteur/fermeture_appel.h"
#include "montage_appels.h"
#include "postes/acces_postes.h"
#include "postes/module_postes.h"

namespace tarvenn::coeur {
namespace {

using Requetes = std::vector<std::string>;
using Preparation = std::function<void(MontageAppels&)>;

// Sets just the two fields these tests vary and leaves the rest of LigneSortante at its defaults.
// The name is taken by value and moved, so a caller can pass a literal or a string it still needs,
// as the 129-character case does.
LigneSortante ligne_sortante(std::string etablissement, bool disponible) {
    LigneSortante l;
    l.etablissement = std::move(etablissement);
    l.disponible = disponible;
    return l;
}

// One refused call: what to break in an otherwise working set-up, the arguments sent, and the
// exact sentence the user must read. An empty preparer means the arguments alone are enough to
// cause the refusal, as with "agence-9" or "abc".
struct CasRefus {
    const char* nom;
    Preparation preparer;
    commun::Json arguments;
    std::string texte;
};

// Each case starts from a registered set-up and breaks what its refusal needs. Where a case breaks
// two things at once, the expected sentence tells which check speaks. A change in the order of the
// checks can therefore show up here as another sentence, not just as a missing refusal.
TEST(PlacementAppel, RefusDansLOrdreSansRienEnvoyer) {
    // Must be declared before the table and outlive it, since one preparer captures it by
    // reference. That preparer also adds the name to the post's lines, so the refusal comes from
    // its length and not from the line being unknown.
    const std::string ligne_longue(129, 'a');
    const std::vector<CasRefus> cas = {
        {"visio",
         [](MontageAppels& m) { m.services->visio = true; },
         {{"numero", "0692123456"}},
         "Une visio est ouverte et tient le micro : quittez la visio pour appeler."},
        {"ligne avec espace",
         [](MontageAppels& m) {
             // The post really has a line "agence 1", yet " agence 1 " is refused. Trimming the
             // outer spaces and looking the name up would find it, so this case keeps that
             // shortcut from being accepted.
             m.modifier_sortie([](SortiePoste& s) { s.lignes.push_back(ligne_sortante("agence 1", true)); });
         },
         {{"numero", "0692123456"}, {"ligne", " agence 1 "}},
         "Cette ligne n'est pas une ligne de ce poste."},
        {"ligne de 129 caractères",
         [&](MontageAppels& m) {
             m.modifier_sortie(
                 [&](SortiePoste& s) { s.lignes.push_back(ligne_sortante(ligne_longue, true)); });
         },
         {{"numero", "0692123456"}, {"ligne", ligne_longue}},
         "Cette ligne n'est pas une ligne de ce poste."},
        {"ligne inconnue",
         nullptr,
         {{"numero", "0692123456"}, {"ligne", "agence-9"}},
         "Cette ligne n'est pas une ligne de ce poste."},
        {"non relié",
         [](MontageAppels& m) { m.modifier_vue_standard([](VueStandard& vue) { vue.configure = false; }); },
         {{"numero", "0692123456"}},
         "Ce poste n'est pas encore relié au standard du cabinet : appairez-le avec le code du cabinet, ou "
         "saisissez un compte d'émission (Réglages › Appels sortants)."},
        {"sortie fermée",
         [](MontageAppels& m) { m.modifier_sortie([](SortiePoste& s) { s.actifs = false; }); },
         {{"numero", "0692123456"}},
         "Appels vers l'extérieur pas encore ouverts par le cabinet. Les urgences restent joignables."},
        {"ligne hors service",
         [](MontageAppels& m) {
             // The command names no line, so the default counts. "agence-2" is out of service and
             // the call is refused, although "agence-1" is available and is also the line held in
             // the state at that moment.
             m.modifier_sortie([](SortiePoste& s) {
                 s.lignes = {ligne_sortante("agence-1", true), ligne_sortante("agence-2", false)};
                 s.par_defaut = "agence-2";
             });
         },
         {{"numero", "0692123456"}},
         "Appels sortants indisponibles : aucune ligne du cabinet n'est encore en service. Les numéros "
         "d'urgence restent joignables."},
        {"urgence, standard non joint",
         [](MontageAppels& m) {
             // Two things are broken here: outside calls are closed and the registration is not
             // finished. The sentence expected for "15" is the one about the switch, which shows
             // that an emergency number passes the closed check but still needs the switch to be
             // joined.
             m.modifier_sortie([](SortiePoste& s) { s.actifs = false; });
             m.modifier_vue_standard([](VueStandard& vue) { vue.etat = EtatInscription::inscription; });
         },
         {{"numero", "15"}},
         "Le standard du cabinet n'est pas joint pour l'instant : l'appel est impossible (voir la barre "
         "d'état)."},
        {"compte extérieur, adresse du standard non joint",
         [](MontageAppels& m) {
             // An outside account is configured, but the address dialled is on the switch's own
             // host, so the failed registration still blocks it. A plain number in the same state
             // goes out through the outside account, as
             // CompteExterieurSansStandardJointComposeLeNumeroTelQuel checks.
             m.modifier_vues_compte_sip([](VuesCompteSip& v) { v.compte.configure = true; });
             m.modifier([](EtatCoeur& e) { e.appels.compte_sip = "sip.example.net"; });
             m.modifier_vue_standard([](VueStandard& vue) { vue.etat = EtatInscription::echec; });
         },
         {{"numero", "sip:201@pbx.example:5070"}},
         "Le standard du cabinet n'est pas joint pour l'instant : l'appel est impossible (voir la barre "
         "d'état)."},
        {"numéro invalide", nullptr, {{"numero", "abc"}}, "Numéro invalide."},
        {"adresse avec contrôle", nullptr, {{"numero", "sip:20\t1@pbx.example"}}, "Numéro invalide."},
        {"quatre appels ouverts",
         [](MontageAppels& m) {
             // Four open calls, with engine ids "e0" to "e3", make the next one the fifth, which
             // is refused. MetEnAttenteLesAppelsEtablisPuisCompose covers the other side of the
             // limit: with three open, a fourth goes through.
             for (int i = 0; i < 4; ++i)
                 m.ajouter_appel(Sens::entrant, PhaseAppel::en_cours, "e" + std::to_string(i));
         },
         {{"numero", "0692123456"}},
         "Quatre appels sont déjà ouverts."},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        // A fresh set-up for each case keeps calls, lines and recorded engine requests from
        // leaking into the next one, so the empty request list below speaks for this case alone.
        MontageAppels m;
        m.standard_inscrit();
        // Gives the state a known outgoing line before the command, so that the check at the end
        // of the loop can see a refusal that left another one behind. It comes before the
        // preparer, which has to run last to undo part of the working set-up.
        m.modifier([](EtatCoeur& e) { e.appels.ligne = "agence-1"; });
        // The test for empty is needed because some cases pass nullptr, and calling an empty
        // std::function throws std::bad_function_call.
        if (c.preparer) c.preparer(m);
        auto r = m.envoyer("appeler", c.arguments);
        // ASSERT rather than EXPECT, because error() may only be read once the result is known to
        // hold one. A failure here leaves the whole test, so the cases after it do not run.
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.texte);
        EXPECT_EQ(m.requetes_moteur(), Requetes{});
        // The change function is used here just to read the state: its body holds a check and
        // assigns nothing.
        m.modifier([](EtatCoeur& e) { EXPECT_EQ(e.appels.ligne, "agence-1"); });
    }
}

TEST(PlacementAppel, MetEnAttenteLesAppelsEtablisPuisCompose) {
    MontageAppels m;
    m.standard_inscrit();
    const auto a = m.ajouter_appel(Sens::entrant, PhaseAppel::en_cours, "e1");
    const auto b = m.ajouter_appel(Sens::sortant, PhaseAppel::en_cours, "e2");
    // Established as far as the state knows, but without an engine id, so no hold request could
    // name it. It must neither add a request to the list nor change phase, while "e1" and "e2" do
    // both.
    const auto sans_id = m.ajouter_appel(Sens::sortant, PhaseAppel::en_cours, "");
    auto r = m.envoyer("appeler", {{"numero", "0692 12 34 56"}});
    ASSERT_TRUE(r) << r.error();
    // The list is compared whole, so order counts: both holds come before the dial. The number
    // loses its spaces, "0692 12 34 56" giving 0692123456, and is completed with the host, port
    // and transport of the switch.
    EXPECT_EQ(m.requetes_moteur(),
              (Requetes{"hold e1", "hold e2", "dial sip:0692123456@pbx.example:5070;transport=tcp"}));
    EXPECT_EQ(m.appel(a).vue.phase, PhaseAppel::attente);
    EXPECT_EQ(m.appel(b).vue.phase, PhaseAppel::attente);
    EXPECT_EQ(m.appel(sans_id).vue.phase, PhaseAppel::en_cours);
    // The command returns the id of the new call as a string, which is how the test finds it among
    // the four now open. It is still dialling, since no engine event has come to move it on.
    const auto nouvel = m.appel(r->get<std::string>());
    EXPECT_EQ(nouvel.vue.phase, PhaseAppel::numerotation);
    EXPECT_EQ(nouvel.vue.sens, Sens::sortant);
    EXPECT_EQ(nouvel.vue.numero, "0692123456");
    EXPECT_TRUE(nouvel.vue.via_standard);
    EXPECT_TRUE(nouvel.via_compte_standard);
    // A fourth open call may still be placed; the published snapshot shows the new call.
    EXPECT_FALSE(m.hote->instantanes.empty());
}

TEST(PlacementAppel, LigneChoisieEtUrgences) {
    MontageAppels m;
    m.standard_inscrit();
    m.modifier([](EtatCoeur& e) { e.appels.ligne = "agence-1"; });
    // Both lines are in service, so what holds back an ordinary number at this point is the closed
    // flag and the video room, not the state of a line.
    m.modifier_sortie([](SortiePoste& s) {
        s.lignes = {ligne_sortante("agence-1", true), ligne_sortante("agence-2", true)};
        s.actifs = false;
    });
    // Outside numbers are closed, an emergency number still goes out, without line, even with a video room.
    m.services->visio = true;
    // "1 5" must be reduced to 15 before it is compared with emergency numbers, or the call would
    // be refused as an outside one. The line "agence-2" is given on purpose: the dial request must
    // come out without any ";ligne=" part.
    ASSERT_TRUE(m.envoyer("appeler", {{"numero", "1 5"}, {"ligne", "agence-2"}}));
    // Both obstacles are lifted before the ordinary number, which either one would refuse. The
    // line asked for then appears at the end of the address as ";ligne=agence-2".
    m.services->visio = false;
    m.modifier_sortie([](SortiePoste& s) { s.actifs = true; });
    ASSERT_TRUE(m.envoyer("appeler", {{"numero", "0262000000"}, {"ligne", "agence-2"}}));
    EXPECT_EQ(m.requetes_moteur(),
              (Requetes{"dial sip:15@pbx.example:5070;transport=tcp",
                        "dial sip:0262000000@pbx.example:5070;transport=tcp;ligne=agence-2"}));
    // The line chosen for one call does not stay: after a call placed through "agence-2" the state
    // is back on "agence-1", just as it is after a refusal.
    m.modifier([](EtatCoeur& e) { EXPECT_EQ(e.appels.ligne, "agence-1"); });
}

TEST(PlacementAppel, NumeroDePosteComposeSurLeStandardAvecSonNom) {
    MontageAppels m;
    m.standard_inscrit();
    // The number gets two names, "Accueil" here and "Accueil Saint-Denis" in the list of
    // recipients below. The new call must show the second, so the list of recipients wins over
    // this table.
    m.modifier([](EtatCoeur& e) { e.appels.numeros_annuaire["201"] = "Accueil"; });
    Destinataire d;
    d.nom = "Accueil Saint-Denis";
    d.numero = "sip:201@pbx.example:5070";
    d.genre = GenreDestinataire::poste;
    (*postes::annuaire_derive(*m.coeur).verrouiller())->destinataires_standard.push_back(d);
    // The user types a bare station number with spaces around it, while the recipient is stored as
    // a full address. The engine gets the full address, and the call still shows the short "201".
    auto r = m.envoyer("appeler", {{"numero", " 201 "}});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(m.requetes_moteur(), (Requetes{"dial sip:201@pbx.example:5070;transport=tcp"}));
    const auto a = m.appel(r->get<std::string>());
    EXPECT_EQ(a.vue.nom, "Accueil Saint-Denis");
    EXPECT_EQ(a.vue.numero, "201");
}

TEST(PlacementAppel, CompteExterieurSansStandardJointComposeLeNumeroTelQuel) {
    MontageAppels m;
    m.standard_inscrit();
    // The outside account has to be set in two places, its view and the call state. With the
    // switch's registration failed as well, the number is dialled as bare digits, without "sip:"
    // or a host, unlike the calls that go through the switch.
    m.modifier_vues_compte_sip([](VuesCompteSip& v) { v.compte.configure = true; });
    m.modifier([](EtatCoeur& e) { e.appels.compte_sip = "sip.example.net"; });
    m.modifier_vue_standard([](VueStandard& vue) { vue.etat = EtatInscription::echec; });
    ASSERT_TRUE(m.envoyer("appeler", {{"numero", "06 92 12 34 56"}}));
    EXPECT_EQ(m.requetes_moteur(), (Requetes{"dial 0692123456"}));
}

TEST(PlacementAppel, LienAttendLeMoteurVingtSecondesPuisAppelleQuandMeme) {
    MontageAppels m(false);
    m.modifier_vues_compte_sip([](VuesCompteSip& v) {
        v.compte.configure = true;
        v.inscription.etat = EtatInscription::demarrage;
    });
    m.modifier([](EtatCoeur& e) { e.appels.compte_sip = "sip.example.net"; });
    // The Coeur is passed as a parameter and not captured. A coroutine copies its parameters into
    // its own frame, whereas captures stay in the lambda object, so the shared pointer keeps the
    // Coeur alive across each suspension whatever becomes of the lambda.
    auto tache = [](std::shared_ptr<Coeur> c) -> asio::awaitable<void> {
        co_await appeler_depuis_lien(c, "0692123456");
    };
    m.runtime.lancer(tache(m.coeur));
    // Each time the task sleeps, the clock moves one step on, until the call is placed.
    int pas = 0;
    // The one-millisecond wait is real time and gives the task's thread a chance to run, while the
    // twenty seconds under test pass on the fake clock alone. The loop ends at the first message
    // shown to the user.
    while (!m.hote->attendre([](auto& h) { return !h.messages.empty(); }, std::chrono::milliseconds(1))) {
        // Moving the clock while nobody sleeps would use up a step the task never saw, and the
        // count of steps checked below would vary from run to run.
        if (m.horloge->nombre_dormeurs() == 0) continue;
        m.horloge->avancer(150);
        // Stops a task that never gives up from looping for ever. The bound is well above the
        // expected count, so it does not decide the result.
        ASSERT_LT(++pas, 1000);
    }
    ASSERT_TRUE(m.hote->attendre([](auto& h) { return !h.messages.empty(); }));
    // 20,000 / 150 is 133.3, so the wait passes its limit on step 134, at 20,100 ms.
    EXPECT_EQ(pas, 134);  // 20 s in 150 ms steps
    EXPECT_EQ(m.hote->messages, (std::vector<std::string>{"Le moteur SIP n'est pas démarré."}));
    auto e = tarvenn::coeur::etat_coeur(*m.coeur).verrouiller();
    // The call was really attempted once the wait ran out: the engine's refusal is shown to the
    // user, and one call is in the list, not marked as ended.
    ASSERT_EQ(e->appels.appels.size(), 1u);
    EXPECT_FALSE(e->appels.appels[0].fin);
}

TEST(PlacementAppel, CibleOuNumero) {
    // A full address is trimmed at both ends and otherwise kept. A space inside it or angle
    // brackets make it invalid, giving nullopt. A plain number loses its separators instead, so
    // "06 92-12" becomes 069212.
    EXPECT_EQ(cible_ou_numero(" sip:contact-7@pbx.example "), "sip:contact-7@pbx.example");
    EXPECT_EQ(cible_ou_numero("sip:a b@pbx.example"), std::nullopt);
    EXPECT_EQ(cible_ou_numero("sip:<a@b>"), std::nullopt);
    EXPECT_EQ(cible_ou_numero("06 92-12"), "069212");
    TableAppels t;
    // With neither account set there is no host to complete a number with, so the error is about
    // the configuration although the number itself is good.
    EXPECT_EQ(uri_cible(t, "0692"), std::unexpected(std::string("Compte SIP non configuré.")));
    t.compte_standard = aor_test;
    EXPECT_EQ(uri_cible(t, "06 92"), "sip:0692@pbx.example:5070");
    // Both accounts are now set and the outside one wins: the same "06 92" moves from
    // pbx.example:5070 to sip.example.net. An address that already names its host, such as
    // sip:x@y, is left as it is.
    t.compte_sip = "sip.example.net";
    EXPECT_EQ(uri_cible(t, "06 92"), "sip:0692@sip.example.net");
    EXPECT_EQ(uri_cible(t, "sip:x@y"), "sip:x@y");
    EXPECT_EQ(uri_cible(t, "abc"), std::unexpected(std::string("Numéro invalide.")));
}

TEST(PlacementAppel, DestinatairesEtAssistantDepuisLAnnuaire) {
    EtatCoeur e;
    e.appels.compte_standard = aor_test;
    AnnuairePostes a;
    PosteAnnuaire zoe{"zoé", "203", {}, true, false, {}};
    PosteAnnuaire accueil{"Accueil", "201", {"Nord", "Sud"}, false, true, {}};
    PosteAnnuaire accueil2{"accueil b", "202", {}, false, true, {}};
    // The three stations are given in the reverse of the order expected, so the test fails if they
    // are not sorted by name. The second firm has no station and adds no recipient; it is there
    // for its assistant number.
    a.cabinets.push_back(
        CabinetAnnuaire{"Cabinet Payet", "org-a", {zoe, accueil2, accueil}, "qor-a", {}, {}});
    a.cabinets.push_back(CabinetAnnuaire{"Cabinet Hoarau", "org-b", {}, "0262999999", {}, {}});
    ContactAnnuaire avec{"Me Grondin", "Notaire", {{"Bureau", "0262111111"}}, {}, "Partenaires", "c-1"};
    ContactAnnuaire sans{"M. Técher", std::nullopt, {}, {}, "Partenaires", "c-2"};
    // No phone number and no id, so nothing to build an address from. This contact is the one left
    // out: three stations and three contacts give five recipients.
    ContactAnnuaire sans_cible{"Mme Rivière", "Expert", {}, {}, "Partenaires", std::nullopt};
    a.contacts = {avec, sans, sans_cible};

    // Stations come first, with their agencies joined as "Nord, Sud", then the contacts. For a
    // contact the agency field carries the role and the phone's label, "Notaire · Bureau", and the
    // address is made from the id "c-1", not from the phone number 0262111111.
    auto d = destinataires_transfert(e, &a, {});
    // ASSERT, because d[2] and d[3] are read further down and a shorter list would put those reads
    // out of bounds.
    ASSERT_EQ(d.size(), 5u);
    std::vector<std::string> vus;
    for (const auto& x : d)
        vus.push_back(x.nom + " | " + x.numero + " | " + x.agence.value_or("-") + " | " +
                      x.groupe.value_or("-"));
    EXPECT_EQ(vus, (std::vector<std::string>{
                       "Accueil | sip:201@pbx.example:5070 | Nord, Sud | Cabinet Payet",
                       "accueil b | sip:202@pbx.example:5070 | - | Cabinet Payet",
                       "zoé | sip:203@pbx.example:5070 | - | Cabinet Payet",
                       "Me Grondin | sip:c-1@pbx.example:5070 | Notaire \u00b7 Bureau | Partenaires",
                       "M. Técher | sip:c-2@pbx.example:5070 | - | Partenaires"}));
    EXPECT_EQ(d[2].genre, GenreDestinataire::poste);
    EXPECT_TRUE(d[2].transferts_seulement);
    // joignable has three states. False means the station is known not to be reachable; a contact
    // has no value at all, which a reader of the list must not take for false.
    EXPECT_EQ(d[2].joignable, false);
    EXPECT_EQ(d[2].organisation, "org-a");
    EXPECT_EQ(d[3].genre, GenreDestinataire::contact);
    EXPECT_EQ(d[3].joignable, std::nullopt);

    // The spaces around the number must be gone when it is used as the fallback, for an unknown
    // firm such as "org-x" or when no firm is given and there are several.
    e.reglages.numero_qor = " 0262000000 ";
    // "qor-a" is not a phone number, so it becomes an address on the switch's host, whereas the
    // all-digit "0262999999" of the other firm is returned unchanged.
    EXPECT_EQ(numero_assistant_ligne(e, &a, std::nullopt, "org-a"), "sip:qor-a@pbx.example:5070");
    EXPECT_EQ(numero_assistant_ligne(e, &a, std::nullopt, "org-b"), "0262999999");
    EXPECT_EQ(numero_assistant_ligne(e, &a, std::nullopt, "org-x"), "0262000000");
    EXPECT_EQ(numero_assistant_ligne(e, &a, std::nullopt, std::nullopt),
              "0262000000");  // two firms: none is the only one
    // With a single firm left, a call that names none can only belong to that one, so its
    // assistant replaces the number from the settings.
    a.cabinets.pop_back();
    EXPECT_EQ(numero_assistant_ligne(e, &a, std::nullopt, std::nullopt), "sip:qor-a@pbx.example:5070");
    // Without the switch's account "qor-a" has no host to go with. The answer is then nothing at
    // all, and not the settings' number, which is still set. The list of recipients empties for
    // the same lack of an account.
    e.appels.compte_standard.reset();
    EXPECT_EQ(numero_assistant_ligne(e, &a, std::nullopt, std::nullopt), std::nullopt);
    EXPECT_TRUE(destinataires_transfert(e, &a, {}).empty());
}

// ---- Call control commands ----

struct CasCommande {
    const char* nom;
    std::function<std::string(MontageAppels&)> preparer;  // returns the id named by the command
    std::string commande;
    commun::Json arguments;  // "id" is added
    std::optional<std::string> texte;
    Requetes requetes;
};

// Mute and touch-tone requests name no call, so "callfind e1" goes first to select it. Hanging up
// a ringing incoming call sends 486 Busy, any other a plain hangup. Tones are filtered before the
// call is looked up: "12a b#é" leaves "12#", and "abc" leaves nothing, which succeeds even for an
// unknown call.
TEST(ControleAppel, CommandeParCommande) {
    // Builds the preparer for cases that need a single call. The inner lambda captures by value
    // because it runs long after this one has returned; the engine id is a pointer, which is fine
    // with the string literals passed here.
    auto appel = [](Sens s, PhaseAppel p, const char* id_moteur) {
        return [=](MontageAppels& m) { return m.ajouter_appel(s, p, id_moteur); };
    };
    const auto entrant = Sens::entrant;
    const std::vector<CasCommande> cas = {
        {"décrocher avec un appel établi",
         [](MontageAppels& m) {
             // Two established calls, one without an engine id: "hold e1" goes out before the
             // accept, and the other is passed over since no request could name it.
             m.ajouter_appel(Sens::sortant, PhaseAppel::en_cours, "e1");
             m.ajouter_appel(Sens::sortant, PhaseAppel::en_cours, "");
             return m.ajouter_appel(Sens::entrant, PhaseAppel::sonne, "e2");
         },
         "decrocher",
         {},
         std::nullopt,
         {"hold e1", "accept e2"}},
        {"décrocher un appel en cours",
         appel(entrant, PhaseAppel::en_cours, "e1"),
         "decrocher",
         {},
         std::nullopt,
         {}},
        {"décrocher son propre appel qui sonne",
         appel(Sens::sortant, PhaseAppel::numerotation, "e1"),
         "decrocher",
         {},
         "C'est votre appel qui sonne chez votre correspondant : il n'y a rien à décrocher.",
         {}},
        {"décrocher un appel en attente",
         appel(entrant, PhaseAppel::attente, "e1"),
         "decrocher",
         {},
         "L'appel est en attente : reprenez-le.",
         {}},
        {"décrocher sans id du moteur",
         appel(entrant, PhaseAppel::sonne, ""),
         "decrocher",
         {},
         "Appel inconnu du moteur.",
         {}},
        {"décrocher un appel terminé",
         [](MontageAppels&) { return std::string("inconnu"); },
         "decrocher",
         {},
         "Cet appel est déjà terminé.",
         {}},
        {"décrocher pendant une visio",
         [](MontageAppels& m) {
             // The caller is "15" on purpose. The exception for emergencies does not cover
             // answering an incoming call, while resuming an outgoing call to 15 during a video
             // call is allowed in a later case.
             m.services->visio = true;
             return m.ajouter_appel(Sens::entrant, PhaseAppel::sonne, "e1", "sip:15@pbx.example");
         },
         "decrocher",
         {},
         "Une visio est ouverte et tient le micro : quittez la visio pour répondre.",
         {}},
        {"refuser un appel qui sonne",
         appel(entrant, PhaseAppel::sonne, "e1"),
         "raccrocher",
         {},
         std::nullopt,
         {"hangup e1 scode=486 reason=Busy"}},
        {"raccrocher",
         appel(entrant, PhaseAppel::attente, "e1"),
         "raccrocher",
         {},
         std::nullopt,
         {"hangup e1"}},
        {"raccrocher avant l'id du moteur",
         appel(Sens::sortant, PhaseAppel::numerotation, ""),
         "raccrocher",
         {},
         std::nullopt,
         {}},
        {"attente",
         appel(entrant, PhaseAppel::en_cours, "e1"),
         "attente",
         {{"active", true}},
         std::nullopt,
         {"hold e1"}},
        {"attente d'un appel déjà en attente",
         appel(entrant, PhaseAppel::attente, "e1"),
         "attente",
         {{"active", true}},
         std::nullopt,
         {}},
        {"reprise",
         appel(entrant, PhaseAppel::attente, "e1"),
         "attente",
         {{"active", false}},
         std::nullopt,
         {"resume e1"}},
        {"reprise d'un appel en cours",
         appel(entrant, PhaseAppel::en_cours, "e1"),
         "attente",
         {{"active", false}},
         std::nullopt,
         {}},
        {"reprise avec un autre appel en cours, tenu d'abord",
         [](MontageAppels& m) {
             m.ajouter_appel(Sens::sortant, PhaseAppel::en_cours, "e1");
             return m.ajouter_appel(Sens::entrant, PhaseAppel::attente, "e2");
         },
         "attente",
         {{"active", false}},
         std::nullopt,
         {"hold e1", "resume e2"}},
        {"attente d'une conférence entière",
         [](MontageAppels& m) {
             // Two calls marked as one conference. The command names the first alone, yet both
             // must be held, since holding just one would leave the other party live.
             const auto id = m.ajouter_appel(Sens::entrant, PhaseAppel::en_cours, "e1");
             const auto autre = m.ajouter_appel(Sens::sortant, PhaseAppel::en_cours, "e2");
             m.modifier([&](EtatCoeur& e) {
                 e.appels.par_id(id)->vue.conference = true;
                 e.appels.par_id(autre)->vue.conference = true;
             });
             return id;
         },
         "attente",
         {{"active", true}},
         std::nullopt,
         {"hold e1", "hold e2"}},
        {"reprise d'une conférence entière, l'autre appel tenu d'abord",
         [](MontageAppels& m) {
             const auto id = m.ajouter_appel(Sens::entrant, PhaseAppel::attente, "e1");
             const auto autre = m.ajouter_appel(Sens::sortant, PhaseAppel::attente, "e2");
             // This third call is outside the conference, so it is held before either member is
             // taken back.
             m.ajouter_appel(Sens::entrant, PhaseAppel::en_cours, "e3");
             m.modifier([&](EtatCoeur& e) {
                 e.appels.par_id(id)->vue.conference = true;
                 e.appels.par_id(autre)->vue.conference = true;
             });
             // Names the second member, which shows the order of the resumes: the call named goes
             // first, then the rest of its conference, hence "resume e2" before "resume e1".
             return autre;
         },
         "attente",
         {{"active", false}},
         std::nullopt,
         {"hold e3", "resume e2", "resume e1"}},
        {"attente d'un appel sortant qui sonne",
         appel(Sens::sortant, PhaseAppel::numerotation, "e1"),
         "attente",
         {{"active", true}},
         "L'appel n'est pas encore décroché : il ne se met pas en attente.",
         {}},
        {"reprise d'un appel qui sonne",
         appel(entrant, PhaseAppel::sonne, "e1"),
         "attente",
         {{"active", false}},
         "L'appel n'est pas encore décroché : il n'y a rien à reprendre.",
         {}},
        {"attente sans id du moteur",
         appel(entrant, PhaseAppel::en_cours, ""),
         "attente",
         {{"active", true}},
         "Appel pas encore établi.",
         {}},
        {"reprise pendant une visio",
         [](MontageAppels& m) {
             m.services->visio = true;
             return m.ajouter_appel(Sens::entrant, PhaseAppel::attente, "e1");
         },
         "attente",
         {{"active", false}},
         "Une visio est ouverte et tient le micro : quittez la visio pour reprendre l'appel.",
         {}},
        {"reprise d'une urgence pendant une visio",
         [](MontageAppels& m) {
             m.services->visio = true;
             auto id = m.ajouter_appel(Sens::sortant, PhaseAppel::attente, "e1");
             // The number has to be changed after the call is added, by finding the call again
             // through its id. It is what separates this case from the one before, where the same
             // video room blocks the resume.
             m.modifier([&](EtatCoeur& e) { e.appels.par_id(id)->vue.numero = "15"; });
             return id;
         },
         "attente",
         {{"active", false}},
         std::nullopt,
         {"resume e1"}},
        {"muet d'un appel qui sonne",
         appel(entrant, PhaseAppel::sonne, "e1"),
         "muet",
         {{"actif", true}},
         std::nullopt,
         {"callfind e1", "mute yes"}},
        {"muet sans id du moteur",
         appel(entrant, PhaseAppel::sonne, ""),
         "muet",
         {{"actif", true}},
         "Appel pas encore établi.",
         {}},
        {"touches filtrées",
         appel(entrant, PhaseAppel::en_cours, "e1"),
         "dtmf",
         {{"touches", "12a b#é"}},
         std::nullopt,
         {"callfind e1", "sndcode 12#"}},
        {"touches sur un appel en attente",
         appel(entrant, PhaseAppel::attente, "e1"),
         "dtmf",
         {{"touches", "1"}},
         "L'appel est en attente : reprenez-le pour envoyer des touches.",
         {}},
        {"touches sur un appel qui sonne",
         appel(entrant, PhaseAppel::sonne, "e1"),
         "dtmf",
         {{"touches", "1"}},
         "L'appel n'est pas encore décroché : décrochez pour envoyer des touches.",
         {}},
        {"aucune touche gardée",
         [](MontageAppels&) { return std::string("inconnu"); },
         "dtmf",
         {{"touches", "abc"}},
         std::nullopt,
         {}},
        {"touches sur un appel terminé",
         [](MontageAppels&) { return std::string("inconnu"); },
         "dtmf",
         {{"touches", "1"}},
         "Cet appel est déjà terminé.",
         {}},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        MontageAppels m;
        // The preparer runs first because the id exists only once the call has been added to this
        // set-up; that is why the table holds functions and not ids.
        const auto id = c.preparer(m);
        // Cases without arguments hold a null value, turned here into an object that can take the
        // id. The copy is needed because the table is const.
        auto arguments = c.arguments.is_null() ? commun::Json::object() : c.arguments;
        arguments["id"] = id;
        auto r = m.envoyer(c.commande, arguments);
        if (c.texte) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), *c.texte);
        } else {
            ASSERT_TRUE(r) << r.error();
            EXPECT_TRUE(r->is_null());
        }
        // Checked after a refusal as well as after a success: a command that failed must not have
        // held another call on its way.
        EXPECT_EQ(m.requetes_moteur(), c.requetes);
    }
}

// Quick hold and resume clicks while the engine has not answered the first hold: the phase shown follows
// every click, one hold or resume of the call at a time reaches the engine, and the last wish goes once it
// answered.
TEST(ControleAppel, AttentesRapidesUneALaFoisPuisLaDerniere) {
    MontageAppels m;
    const auto id = m.ajouter_appel(Sens::entrant, PhaseAppel::en_cours, "e1");
    // Makes the engine take 300 ms to answer a hold, so that the clicks below arrive while the
    // first request is still under way.
    m.factice.scripter("hold", std::nullopt, {true, "", std::chrono::milliseconds(300)});
    // The wishes are hold, resume, hold, resume. The first goes out at once, the two in the middle
    // are overtaken, and the last goes after the answer, which gives "hold e1" then "resume e1"
    // and not four requests.
    for (bool tenir : {true, false, true, false}) {
        ASSERT_TRUE(m.envoyer("attente", {{"id", id}, {"active", tenir}}));
        EXPECT_EQ(m.appel(id).vue.phase, tenir ? PhaseAppel::attente : PhaseAppel::en_cours);
        // Shown on its way, not done, until the engine confirms.
        EXPECT_TRUE(m.appel(id).vue.bascule_en_cours);
    }
    // The second request leaves once the first is answered, so the test has to wait for it before
    // comparing the list.
    ASSERT_TRUE(m.factice.attendre_requetes(2));
    EXPECT_EQ(m.requetes_moteur(), (Requetes{"hold e1", "resume e1"}));
    EXPECT_TRUE(essai::attendre_que([&] { return !m.appel(id).vue.bascule_en_cours; }));
}

// The engine, or the other phone, refuses a hold, or a resume: the call shows what the wire still has (live, or held), nothing
// more is asked of the engine, and the user reads which call still hears them, or stays held.
TEST(ControleAppel, AttenteRefuseeLaissePhaseDuFil) {
    // The phase before the command is also the phase expected after the refusal, so one field
    // serves for both.
    struct Cas {
        bool tenir;
        PhaseAppel avant;
        const char* refus;
        const char* texte;
    };
    // The refusal text decides who is blamed: one that opens with a SIP status such as 488 or 491
    // comes from the other phone, other words from the engine. The newline that ends the engine's
    // text must not reach the message.
    for (const auto& c :
         {Cas{true, PhaseAppel::en_cours, "re-INVITE en cours\n",
              "Mise en attente refusée par le moteur SIP (re-INVITE en cours) : 0692123456 vous entend "
              "toujours."},
          Cas{false, PhaseAppel::attente, "re-INVITE en cours\n",
              "Reprise refusée par le moteur SIP (re-INVITE en cours) : 0692123456 reste en attente."},
          // The other phone's answer on the wire: the user reads that the other phone refused, not the engine.
          Cas{true, PhaseAppel::en_cours, "488 Not Acceptable Here",
              "Mise en attente refusée par l'autre téléphone (488 Not Acceptable Here) : 0692123456 vous "
              "entend toujours."},
          Cas{false, PhaseAppel::attente, "491 Request Pending",
              "Reprise refusée par l'autre téléphone (491 Request Pending) : 0692123456 reste en attente."}}) {
        SCOPED_TRACE(c.texte);
        MontageAppels m;
        m.factice.scripter(c.tenir ? "hold" : "resume", std::nullopt, {false, c.refus});
        const auto id = m.ajouter_appel(Sens::entrant, c.avant, "e1");
        // The command itself succeeds. The refusal comes later and reaches the user as a message,
        // so the test waits for that message before it looks at the phase.
        ASSERT_TRUE(m.envoyer("attente", {{"id", id}, {"active", c.tenir}}));
        ASSERT_TRUE(m.hote->attendre([](HoteFactice& h) { return !h.messages.empty(); }));
        EXPECT_EQ(m.appel(id).vue.phase, c.avant);
        EXPECT_FALSE(m.appel(id).vue.bascule_en_cours);
        std::lock_guard v(m.hote->mutex);
        EXPECT_EQ(m.hote->messages, std::vector<std::string>{c.texte});
    }
}

// The second caller gives up as the user answers: the engine no longer has the call, which ends, and the call
// held for that answer is taken back, live again on the wire.
TEST(ControleAppel, ReponseAUnAppelantPartiRepriseDuTenu) {
    MontageAppels m;
    // The text "call not found" is what tells a caller who has gone from an answer that failed. It
    // ends the call; the refusals in ReponseNonFaiteRepriseDuTenu leave it ringing.
    m.factice.scripter("accept", std::nullopt, {false, "call not found (id=e2)\n"});
    const auto tenu = m.ajouter_appel(Sens::sortant, PhaseAppel::en_cours, "e1");
    const auto parti = m.ajouter_appel(Sens::entrant, PhaseAppel::sonne, "e2");
    ASSERT_TRUE(m.envoyer("decrocher", {{"id", parti}}));
    ASSERT_TRUE(essai::attendre_que([&] { return m.appel(parti).fin.has_value(); }));
    // Waiting for the end of the call is not enough, since the resume of the held call is a
    // separate request, the third after the hold and the accept.
    ASSERT_TRUE(m.factice.attendre_requetes(3));
    EXPECT_EQ(m.requetes_moteur(), (Requetes{"hold e1", "accept e2", "resume e1"}));
    EXPECT_EQ(m.appel(tenu).vue.phase, PhaseAppel::en_cours);
    std::lock_guard v(m.hote->mutex);
    // front() is evaluated only if the check fails, when the list has at least one message, so the
    // empty list expected here does no harm.
    EXPECT_TRUE(m.hote->messages.empty()) << m.hote->messages.front();
}

// The engine does not carry out an answer: the call rings on, to be answered again, the user is told why, and
// the call held for that answer is taken back, live again on the wire. The engine gateway's sound server
// gone is told in the user's words, naming the caller.
TEST(ControleAppel, ReponseNonFaiteRepriseDuTenu) {
    // The first refusal is shown as the engine wrote it, after a fixed opening and without its
    // newline. The second is a known reason, replaced by a full sentence that names the caller and
    // says the call still rings.
    const struct {
        std::string refus;
        std::string message;
    } cas[] = {
        {"la réponse n'est pas partie vers l'appelant\n",
         "Action refusée par le moteur SIP : la réponse n'est pas partie vers l'appelant"},
        {std::string(moteur::raison_serveur_son_absent),
         "Impossible de répondre à 0692123456 : le serveur de son de l'ordinateur ne répond pas, ni "
         "micro ni haut-parleur. L'appel sonne encore : répondez quand le son sera revenu."},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.refus);
        MontageAppels m;
        m.factice.scripter("accept", std::nullopt, {false, c.refus});
        const auto tenu = m.ajouter_appel(Sens::sortant, PhaseAppel::en_cours, "e1");
        const auto sonne = m.ajouter_appel(Sens::entrant, PhaseAppel::sonne, "e2");
        ASSERT_TRUE(m.envoyer("decrocher", {{"id", sonne}}));
        ASSERT_TRUE(m.factice.attendre_requetes(3));
        EXPECT_EQ(m.requetes_moteur(), (Requetes{"hold e1", "accept e2", "resume e1"}));
        EXPECT_EQ(m.appel(tenu).vue.phase, PhaseAppel::en_cours);
        EXPECT_EQ(m.appel(sonne).vue.phase, PhaseAppel::sonne);
        EXPECT_FALSE(m.appel(sonne).fin.has_value());
        // The mark must be cleared after the refusal: while it is set a further answer sends
        // nothing, and the user could no longer take a call that is still ringing.
        EXPECT_FALSE(m.appel(sonne).vue.decrocher_demande);
        std::lock_guard v(m.hote->mutex);
        EXPECT_EQ(m.hote->messages, std::vector<std::string>{c.message});
    }
}

// A second caller answered over the customer, who waits on hold for that answer, hangs up 0.4 s after it
// (past the answer's crossing) or seconds later, or the user, having gone back to the customer, takes the second
// caller back and that call ends: the customer stays held, the user is told so by name, and the second call's
// history line says answered, for its whole seconds.
TEST(ControleAppel, ClientTenuNommeQuandLAppelPrisFinit) {
    // The duration is counted in whole seconds, rounded down: 400 ms gives 0 and 6,200 ms gives 6.
    // The 0 must still go with a history line that says answered.
    struct Cas {
        const char* nom;
        uint64_t apres_ms;
        bool va_et_vient;
        uint64_t duree;
    };
    for (const auto& c : {Cas{"raccroché 0,4 s après la réponse", 400, false, 0},
                          Cas{"raccroché 6 s après la réponse", 6200, false, 6},
                          Cas{"repris après un va-et-vient puis raccroché", 6200, true, 6}}) {
        SCOPED_TRACE(c.nom);
        MontageAppels m;
        // The customer needs a number different from the second caller's, or the message could not
        // show which of the two ended and which is still held.
        const auto client = m.ajouter_appel(Sens::sortant, PhaseAppel::en_cours, "e1",
                                            "sip:0692000001@pbx.example:5070");
        const auto second = m.ajouter_appel(Sens::entrant, PhaseAppel::sonne, "e2");
        ASSERT_TRUE(m.envoyer("decrocher", {{"id", second}}));
        // The test plays the engine's part here. Accepting does not by itself make the call
        // established in these tests; this event does, and the duration in the history depends on
        // it.
        recevoir_evenement_appel(*m.coeur, moteur::AppelEtabli{"e2"});
        if (c.va_et_vient) {
            // Taking the customer back holds the second call, and taking the second back holds the
            // customer again. Each change is awaited, so that the next click does not overtake a
            // request still under way.
            ASSERT_TRUE(m.envoyer("attente", {{"id", client}, {"active", false}}));
            ASSERT_TRUE(essai::attendre_que([&] { return !m.appel(client).vue.bascule_en_cours; }));
            ASSERT_TRUE(m.envoyer("attente", {{"id", second}, {"active", false}}));
            ASSERT_TRUE(essai::attendre_que([&] { return !m.appel(second).vue.bascule_en_cours; }));
        }
        // The customer's hold must be settled before the clock moves and the second call ends, so
        // that what is checked is an established hold and not one in progress.
        ASSERT_TRUE(essai::attendre_que([&] { return !m.appel(client).vue.bascule_en_cours; }));
        m.horloge->avancer(c.apres_ms);
        // The reason given looks like a failure, but the call had been established, so its history
        // line must still say answered.
        recevoir_evenement_appel(*m.coeur, moteur::AppelTermine{"e2", "Connection reset by peer"});

        ASSERT_TRUE(m.hote->attendre([](HoteFactice& h) { return !h.messages.empty(); }));
        {
            std::lock_guard v(m.hote->mutex);
            EXPECT_EQ(m.hote->messages, std::vector<std::string>{"Appel avec 0692123456 terminé : l'appel avec "
                                                                 "0692000001 est toujours en attente."});
        }
        EXPECT_EQ(m.appel(client).vue.phase, PhaseAppel::attente);
        EXPECT_TRUE(m.appel(client).ouvert());
        // The customer's last request on the wire is its hold: nothing took it back.
        const auto requetes = m.requetes_moteur();
        // Searches from the end because the back-and-forth case sends several requests for "e1",
        // including a resume. What matters is the last one.
        const auto dernier = std::ranges::find_if(requetes.rbegin(), requetes.rend(),
                                                  [](const std::string& r) { return r.ends_with(" e1"); });
        ASSERT_NE(dernier, requetes.rend());
        EXPECT_EQ(*dernier, "hold e1");
        // The state stays locked until the end of the loop body. As it is declared after the
        // set-up, the lock is released before the set-up is destroyed.
        auto e = etat_coeur(*m.coeur).verrouiller();
        auto ligne = std::ranges::find_if(e->historique, [&](const auto& l) { return l.id == second; });
        ASSERT_NE(ligne, e->historique.end());
        EXPECT_EQ(ligne->issue, IssueAppel::abouti);
        EXPECT_EQ(ligne->duree_secondes, c.duree);
    }
}

// A ringing call answered twice before the engine's word (Enter repeated, a second click) is answered once; an
// answer the engine refuses leaves the call ringing, to be answered again.
TEST(ControleAppel, DecrocherUneSeuleFoisPuisDeNouveauApresUnRefus) {
    MontageAppels m;
    m.factice.scripter("accept", std::nullopt, {false, "audio indisponible\n"});
    // The engine answers once the user has pressed twice.
    auto deux_fois = std::make_shared<std::promise<void>>();
    auto attendue = deux_fois->get_future().share();
    // The handler runs for each request, but once the promise is kept it no longer waits, so the
    // later accept passes straight through. The five-second limit keeps a failed check above from
    // blocking the engine for ever.
    m.factice.sur_requete([attendue](const auto&) { attendue.wait_for(std::chrono::seconds(5)); });
    const auto sonne = m.ajouter_appel(Sens::entrant, PhaseAppel::sonne, "e1");
    ASSERT_TRUE(m.envoyer("decrocher", {{"id", sonne}}));
    ASSERT_TRUE(m.envoyer("decrocher", {{"id", sonne}}));
    deux_fois->set_value();
    ASSERT_TRUE(m.hote->attendre([](HoteFactice& h) { return !h.messages.empty(); }));
    // The message and the clearing of the mark are awaited separately, as a new answer counts only
    // once the mark is gone.
    ASSERT_TRUE(essai::attendre_que([&] { return !m.appel(sonne).vue.decrocher_demande; }));
    EXPECT_EQ(m.requetes_moteur(), (Requetes{"accept e1"}));
    EXPECT_EQ(m.appel(sonne).vue.phase, PhaseAppel::sonne);
    ASSERT_TRUE(m.envoyer("decrocher", {{"id", sonne}}));
    // Two accepts in all: one for the first two clicks together, and one for the click after the
    // refusal.
    EXPECT_TRUE(essai::attendre_que([&] {
        const auto r = m.factice.requetes();
        return std::count_if(r.begin(), r.end(), [](const auto& q) { return q.commande == "accept"; }) == 2;
    }));
}

TEST(ControleAppel, MarquesEtPhasesApresLesCommandes) {
    MontageAppels m;
    const auto etabli = m.ajouter_appel(Sens::sortant, PhaseAppel::en_cours, "e1");
    const auto sonne = m.ajouter_appel(Sens::entrant, PhaseAppel::sonne, "e2");
    // Has no engine id yet, so a hang-up cannot be sent. The command leaves a mark on the call
    // instead, which raccrocher_demande shows below.
    const auto numerote = m.ajouter_appel(Sens::sortant, PhaseAppel::numerotation, "");
    ASSERT_TRUE(m.envoyer("decrocher", {{"id", sonne}}));
    // The held call changes phase with the command itself, whereas the answered one stays ringing
    // with a mark, since its phase follows the engine's word.
    EXPECT_EQ(m.appel(etabli).vue.phase, PhaseAppel::attente);
    EXPECT_EQ(m.appel(sonne).vue.phase, PhaseAppel::sonne);
    EXPECT_TRUE(m.appel(sonne).vue.decrocher_demande);
    ASSERT_TRUE(m.envoyer("raccrocher", {{"id", numerote}}));
    EXPECT_TRUE(m.appel(numerote).raccrocher_demande);
    ASSERT_TRUE(m.envoyer("muet", {{"id", etabli}, {"actif", true}}));
    EXPECT_TRUE(m.appel(etabli).vue.muet);
    const auto sonne2 = m.ajouter_appel(Sens::entrant, PhaseAppel::sonne, "e3");
    ASSERT_TRUE(m.envoyer("raccrocher", {{"id", sonne2}}));
    // Refusing sets a mark of its own and leaves the phase at ringing; the command alone does not
    // end the call.
    EXPECT_TRUE(m.appel(sonne2).refuse);
    EXPECT_EQ(m.appel(sonne2).vue.phase, PhaseAppel::sonne);
}

// The engine refuses a hang-up: a call it no longer has ends here with its history line, quietly; any other
// refusal keeps the call and is shown.
TEST(ControleAppel, RefusDuRaccrocherSelonSonGenre) {
    struct Cas {
        const char* refus;
        bool termine;
    };
    // The engine's text alone separates the two outcomes: "call not found" means the call is
    // already gone, while "busy" says nothing about its end, so the call stays.
    for (const auto& [refus, termine] : {Cas{"call not found (id=e1)\n", true}, Cas{"busy\n", false}}) {
        SCOPED_TRACE(refus);
        MontageAppels m;
        m.factice.scripter("hangup", std::nullopt, {false, refus});
        const auto id = m.ajouter_appel(Sens::entrant, PhaseAppel::en_cours, "e1");
        ASSERT_TRUE(m.envoyer("raccrocher", {{"id", id}}));
        const auto montre = [&] {
            std::lock_guard v(m.hote->mutex);
            return !m.hote->messages.empty();
        };
        // Waits for either outcome, so both cases share one wait and a wrong outcome is caught by
        // the checks below instead of running out the time.
        ASSERT_TRUE(essai::attendre_que([&] { return m.appel(id).fin.has_value() || montre(); }));
        EXPECT_EQ(m.appel(id).fin.has_value(), termine);
        std::lock_guard v(m.hote->mutex);
        EXPECT_EQ(m.hote->messages,
                  termine ? std::vector<std::string>{}
                          : std::vector<std::string>{"Action refusée par le moteur SIP : busy"});
    }
}

}  // namespace
}  // namespace tarvenn::coeur
