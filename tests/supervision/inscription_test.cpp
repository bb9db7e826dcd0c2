// Registration supervision: the failure texts, then the reactions with the core linked to the in-process
// scripted engine: the outside account's follow-up commands, the switch's TCP-to-UDP fallback (once, only
// before a TCP success), the rate-limited reactions, the engine's stop and the SIP-flow probe request.
#include <gtest/gtest.h>

#include "banc_supervision.h"
#include "coeur/acces_coeur.h"
#include "coeur/evenements_appel.h"
#include "fakes/moteur/moteur_factice.h"
#include "standard/module_standard.h"
#include "supervision/acces_supervision.h"
#include "supervision/inscription.h"
#include "supervision/inscription_standard.h"
#include "supervision/module_supervision.h"

namespace tarvenn::supervision::test {
namespace {

using coeur::EtatInscription;
using moteur::TransportStandard;

TEST(TextesInscription, TextesDesDeuxComptes) {
    struct Cas {
        const char* detail;
        const char* centrex;
        const char* standard;
    };
    // Each row gives the engine's detail and the text expected for either account. A status
    // without a text of its own, such as 503 or 488, falls back to the general refusal.
    const Cas cas[] = {
        {"401 Unauthorized", "Identifiants refusés par le Centrex (utilisateur ou mot de passe).",
         "Identifiants refusés par le standard (utilisateur ou mot de passe)."},
        {"Connection timed out", "Le Centrex ne répond pas (réseau, pare-feu ou domaine).",
         "Le standard ne répond pas (réseau, pare-feu ou adresse du serveur)."},
        {"DNS lookup failed", "Domaine SIP introuvable.", "Adresse du standard introuvable."},
        {"503 Service Unavailable", "Inscription refusée par le Centrex.",
         "Inscription refusée par le standard."},
        {"488 Not Acceptable Here", "Inscription refusée par le Centrex.",
         "Inscription refusée par le standard."},
        // The engine could not send the request at all (a loopback-only network): nothing answered, nothing
        // refused.
        {"Protocol not supported", "Le Centrex ne répond pas (réseau, pare-feu ou domaine).",
         "Le standard ne répond pas (réseau, pare-feu ou adresse du serveur)."},
    };
    for (const auto& c : cas) {
        // One function serves both accounts: the caller passes the name of the server side and the
        // words for the setting to check.
        EXPECT_EQ(texte_echec_inscription(c.detail, "Centrex", "domaine"), c.centrex);
        EXPECT_EQ(texte_echec_inscription(c.detail, "standard", "adresse du serveur"), c.standard);
    }
    // No network on this computer: neither account blames its server, over any transport.
    for (const char* detail : {"Network is unreachable", "No route to host", "connect: Network is down",
                               "Cannot assign requested address"}) {
        EXPECT_EQ(texte_echec_inscription(detail, "Centrex", "domaine"), texte_hors_reseau) << detail;
        // The offline text takes precedence over the wording tied to a transport, including the
        // one for TLS.
        for (auto transport : {TransportStandard::tcp, TransportStandard::udp, TransportStandard::tls})
            EXPECT_EQ(texte_echec_standard(std::string(detail), transport), texte_hors_reseau) << detail;
    }
    const std::string tls =
        "Connexion chiffrée au standard impossible (réseau, ou configuration du standard changée). La "
        "configuration est relue et l'inscription réessayée ; les appels ne passent jamais sans chiffrement.";
    // Over TLS a connection failure gets the text about encryption, but a 403 is still reported as
    // refused credentials, since the server was reached and answered.
    EXPECT_EQ(texte_echec_standard(std::string("Connection refused"), TransportStandard::tls), tls);
    EXPECT_EQ(texte_echec_standard(std::string("403 Forbidden"), TransportStandard::tls),
              "Identifiants refusés par le standard (utilisateur ou mot de passe).");
    // UDP is only tried after TCP, so a timeout there means both have failed and the text says so.
    EXPECT_EQ(texte_echec_standard(std::string("Connection timed out"), TransportStandard::udp),
              "Le standard ne répond ni en TCP ni en UDP (réseau, pare-feu ou adresse du serveur).");
    EXPECT_EQ(texte_echec_standard(std::string("503 Service Unavailable"), TransportStandard::tcp),
              "Inscription refusée par le standard.");
    // Refused credentials over TCP get a second sentence saying the server can be reached, which
    // rules out the network. The 503 above doesn't get it.
    EXPECT_EQ(texte_echec_standard(std::string("401 Unauthorized"), TransportStandard::tcp),
              "Identifiants refusés par le standard (utilisateur ou mot de passe). Le standard est joignable "
              "en TCP mais refuse l'inscription.");
    // Without a detail from the engine there is no text to show.
    EXPECT_EQ(texte_echec_standard(std::nullopt, TransportStandard::tcp), std::nullopt);
}

// Sets up a switch account already known to the supervision over TCP but not yet registered, with
// the scripted engine connected. Tests then hand in engine events and look at the views, the
// requests received by the engine and the calls to the services.
class InscriptionTest : public ::testing::Test {
  protected:
    InscriptionTest() {
        evenements = banc.relier(factice.port());
        // Commands are only received once the link is up, so the tests start from there.
        EXPECT_TRUE(factice.attendre_connexion());
        banc.comptes(compte);
        const auto enregistre = compte_enregistre(compte, TransportStandard::tcp);
        // The state starts on TCP, the only transport from which the UDP fallback is tested.
        retenir_compte_standard(*etat_supervision(*banc.c).verrouiller(), enregistre);
        *supervision::vue_standard(*banc.c).verrouiller() = nouvelle_vue_compte({}, "p-12@pbx.example:5070");
        // The core compares the account of an incoming call with this address to know that it
        // rings through the switch.
        tarvenn::coeur::etat_coeur(*banc.c).verrouiller()->appels.compte_standard = enregistre.aor;
    }

    // Reports a registration result for the switch over TCP. With both flags false the event is a
    // failure and the detail says why; "en_cours" marks an attempt still under way.
    void standard(bool reussie, std::optional<std::string> detail, bool en_cours = false) {
        traiter_evenement_moteur(
            banc.c, moteur::Inscription{std::move(detail), "sip:p-12@pbx.example:5070;transport=tcp", reussie,
                                        en_cours});
    }
    // Returns a copy, so no lock is held while the test compares it or sends another event.
    coeur::VueStandard vue() { return supervision::copie_vue_standard(*banc.c); }

    const moteur::CompteStandard compte{"pbx.example:5070", "p-12", "s3cret"};
    // Members are destroyed in reverse order: the event receiver first, then the scripted engine,
    // then the bench they are linked to.
    BancSupervision banc;
    fakes::MoteurFactice factice;
    moteur::RecepteurEvenements evenements;
};

TEST_F(InscriptionTest, CompteExterieurEtSesCommandes) {
    // An event without an address of record is taken as the outside account's.
    traiter_evenement_moteur(banc.c, moteur::Inscription{std::string("Connection timed out"), std::nullopt});
    EXPECT_EQ(
        vues_compte_sip(*banc.c).verrouiller()->inscription,
        (coeur::VueInscription{EtatInscription::echec,
                               "Le Centrex ne répond pas (réseau, pare-feu ou domaine).", std::nullopt}));
    // Registered with blank forwarding and do-not-disturb off: nothing is sent.
    tarvenn::coeur::etat_coeur(*banc.c).verrouiller()->reglages.renvoi = "  ";
    // An address other than the switch's also goes to the outside account.
    traiter_evenement_moteur(banc.c, moteur::Inscription{std::nullopt, "sip:autre@x", true});
    EXPECT_EQ(vues_compte_sip(*banc.c).verrouiller()->inscription.etat, EtatInscription::inscrit);
    // A renewal under way doesn't withdraw a registration that still holds, so the view stays
    // registered.
    traiter_evenement_moteur(banc.c, moteur::Inscription{std::nullopt, "sip:autre@x", false, true});
    EXPECT_EQ(vues_compte_sip(*banc.c).verrouiller()->inscription.etat, EtatInscription::inscrit);
    EXPECT_TRUE(factice.requetes().empty());
    {
        // The settings are changed under the lock, which is released before the event, whose
        // handling reads them.
        auto e = tarvenn::coeur::etat_coeur(*banc.c).verrouiller();
        e->reglages.renvoi = " 0612345678 ";
        e->reglages.ne_pas_deranger = true;
    }
    traiter_evenement_moteur(banc.c, moteur::Inscription{std::nullopt, std::nullopt, true});
    ASSERT_TRUE(factice.attendre_requetes(2));
    // The expected commands come from the same builder as the real ones, so this test checks what
    // is sent and when, not the engine's syntax. The number is expected without the blanks it has
    // in the settings.
    const auto renvoi = moteur::commandes_moteur(moteur::Renvoi{"0612345678"});
    const auto npd = moteur::commandes_moteur(moteur::NePasDeranger{true});
    ASSERT_TRUE(renvoi && npd);
    // The forwarding goes out first and do-not-disturb last; only these two ends are compared.
    EXPECT_EQ(factice.requetes()[0].commande, renvoi->front().commande);
    EXPECT_EQ(factice.requetes()[0].params, renvoi->front().params);
    EXPECT_EQ(factice.requetes().back().commande, npd->back().commande);
}

TEST_F(InscriptionTest, RepliUdpAvantToutSuccesTcp) {
    // No TCP registration has succeeded yet, so a timeout may mean that the switch only listens on
    // UDP.
    standard(false, "408 Request Timeout");
    ASSERT_TRUE(factice.attendre_requetes(2));
    EXPECT_EQ(factice.requetes()[0].commande, "uadel");
    // The account is removed by its address alone, without the transport parameter, before it is
    // added again over UDP.
    EXPECT_EQ(factice.requetes()[0].params, "sip:p-12@pbx.example:5070");
    EXPECT_EQ(factice.requetes()[1].commande, "uanew");
    EXPECT_NE(factice.requetes()[1].params.find(";transport=udp>"), std::string::npos);
    // The view shows a new attempt, not a failure, because the outcome over UDP is still open.
    EXPECT_EQ(vue().etat, EtatInscription::inscription);
    EXPECT_EQ(vue().detail, "Le standard ne répond pas en TCP : nouvel essai en UDP…");
    // The chosen transport is kept in the state, and this is what prevents a second fallback when
    // UDP fails too.
    EXPECT_EQ(supervision::etat_supervision(*banc.c).verrouiller()->transport_standard,
              TransportStandard::udp);
    // On UDP the same failure is only shown.
    traiter_evenement_moteur(banc.c, moteur::Inscription{std::string("Connection timed out"),
                                                         "sip:p-12@pbx.example:5070;transport=udp"});
    EXPECT_EQ(vue().detail,
              "Le standard ne répond ni en TCP ni en UDP (réseau, pare-feu ou adresse du serveur).");
    // Still the two requests of the fallback: the failure over UDP starts no further attempt.
    EXPECT_EQ(factice.requetes().size(), 2u);
}

TEST_F(InscriptionTest, ApresUnSuccesTcpPasDeRepli) {
    // One success proves that TCP works with this switch, so the timeout that follows is treated
    // as an outage and not as a reason to change transport.
    standard(true, std::nullopt);
    EXPECT_EQ(vue().etat, EtatInscription::inscrit);
    // The service is called once, with true, when the switch account gets registered.
    EXPECT_EQ(banc.services->conforts, std::vector<bool>{true});
    standard(false, "408 Request Timeout");
    EXPECT_EQ(vue().etat, EtatInscription::echec);
    // The text doesn't mention UDP, since it was never tried.
    EXPECT_EQ(vue().detail, "Le standard ne répond pas (réseau, pare-feu ou adresse du serveur).");
    EXPECT_EQ(supervision::etat_supervision(*banc.c).verrouiller()->transport_standard,
              TransportStandard::tcp);
    EXPECT_TRUE(factice.requetes().empty());
}

TEST_F(InscriptionTest, ReactionsLimiteesDansLeTemps) {
    // Rereads of the directory run in the background, so the count is awaited.
    const auto relectures = [&](int n) {
        return essai::attendre_que([&] { return banc.services->relectures == n; });
    };
    // A reread that fails still counts towards the limit; otherwise each refusal would start
    // another one.
    banc.services->relecture_reussie = false;
    standard(false, "403 Forbidden");
    // A second refusal at the same instant must not cause a second reread.
    standard(false, "403 Forbidden");
    ASSERT_TRUE(relectures(1));
    EXPECT_EQ(vue().detail,
              "Identifiants refusés par le standard (utilisateur ou mot de passe). Le standard est "
              "joignable en TCP mais refuse l'inscription.");
    // The limit is 30 s from the last reread. At 29,999 ms the refusal is only shown; one
    // millisecond later the next one starts the second reread. The silent refusal in between
    // doesn't push the limit back.
    banc.horloge->avancer(29'999);
    standard(false, "403 Forbidden");
    banc.horloge->avancer(1);
    banc.services->relecture_reussie = true;
    standard(false, "403 Forbidden");
    ASSERT_TRUE(relectures(2));
    // The directory was read again and holds no block: the view says the switch wants encrypted calls only.
    ASSERT_TRUE(
        essai::attendre_que([&] { return vue().detail->starts_with("Le standard refuse ce poste"); }));

    // Over TLS, transient failures are read again at most once a minute.
    supervision::etat_supervision(*banc.c).verrouiller()->transport_standard = TransportStandard::tls;
    // The clock hasn't moved since the second reread, yet a third one starts: connection failures
    // over TLS have their own limit, separate from the one for refused credentials. The second
    // failure falls within it.
    standard(false, "Connection refused");
    standard(false, "Connection refused");
    ASSERT_TRUE(relectures(3));
    // The length counts bytes: the prefix has 42 characters, but the accented letter takes two
    // bytes in UTF-8, which makes 43.
    EXPECT_EQ(vue().detail->substr(0, 43), "Connexion chiffrée au standard impossible ");
    // Exactly one minute is enough for the next reread.
    banc.horloge->avancer(60'000);
    standard(false, "Connection refused");
    ASSERT_TRUE(relectures(4));
    // None of these failures sends a command to the engine; in particular TLS never falls back to
    // an unencrypted transport.
    EXPECT_TRUE(factice.requetes().empty());
}

TEST_F(InscriptionTest, ArretDuMoteurEtSondeDuFlux) {
    vues_compte_sip(*banc.c).verrouiller()->compte.configure = true;
    // The end of a call the core doesn't know normally asks for a probe, but not when the reason
    // is "Replaced".
    traiter_evenement_moteur(banc.c, moteur::AppelTermine{"inconnu", std::string("Replaced")});
    EXPECT_FALSE((*marques_flux(*banc.c).verrouiller())->sonde_demandee);
    // An unknown call that ends without a reason does ask for the probe.
    traiter_evenement_moteur(banc.c, moteur::AppelTermine{"inconnu", std::nullopt});
    const auto sonde = (*marques_flux(*banc.c).verrouiller())->sonde_demandee;
    ASSERT_TRUE(sonde);
    // The clock moves so that a mark set again would have a different value. The equality below
    // shows that the first request stands until it is served.
    banc.horloge->avancer(10);
    traiter_evenement_moteur(banc.c, moteur::AppelTermine{"autre", std::nullopt});
    EXPECT_EQ((*marques_flux(*banc.c).verrouiller())->sonde_demandee, sonde);

    // The engine carries both accounts, so its stop has to clear both registrations from the
    // views.
    traiter_evenement_moteur(banc.c, moteur::MoteurArrete{});
    EXPECT_EQ(vue().etat, EtatInscription::moteur_absent);
    EXPECT_EQ(vue().detail, "Le moteur SIP s'est arrêté ; redémarrage…");
    EXPECT_EQ(vues_compte_sip(*banc.c).verrouiller()->inscription.etat, EtatInscription::moteur_absent);
}

TEST_F(InscriptionTest, ReinscriptionsForcees) {
    // The first forced registration has no earlier one to wait for; it removes the account and
    // adds it again.
    EXPECT_TRUE(reinscrire_standard_relais(*banc.c));
    ASSERT_TRUE(factice.attendre_requetes(2));
    EXPECT_EQ(factice.requetes()[0].commande, "uadel");
    EXPECT_EQ(factice.requetes()[1].commande, "uanew");
    // Within 10 s of the last one, the relay form waits; the watchdog form does not.
    banc.horloge->avancer(9'999);
    // One millisecond short of the limit, the relay form gives up and reports it by returning
    // false.
    EXPECT_FALSE(reinscrire_standard_relais(*banc.c));
    EXPECT_TRUE(reinscrire_standard_annuaire(*banc.c));
    // Four requests in all: two from the first registration and two from the watchdog form. The
    // refused attempt sent nothing.
    ASSERT_TRUE(factice.attendre_requetes(4));
    EXPECT_EQ(supervision::vue_standard(*banc.c).verrouiller()->etat, EtatInscription::inscription);
    // Never during a call.
    banc.horloge->avancer(20'000);
    {
        // The clock has moved 20 s past the last registration, so the open call is the only reason
        // left for the refusals below. The lock is released before they run.
        auto e = tarvenn::coeur::etat_coeur(*banc.c).verrouiller();
        coeur::creer_appel(e->appels, coeur::Sens::entrant, "sip:1@x", std::nullopt, std::nullopt,
                           banc.c->maintenant());
    }
    EXPECT_FALSE(reinscrire_standard_relais(*banc.c));
    EXPECT_FALSE(reinscrire_standard_annuaire(*banc.c));
}

TEST_F(InscriptionTest, AppelEntrantDuStandardNotesEtPresences) {
    banc.services->organisations = {"org-a", "org-b"};
    // The third field matches the address kept by the fixture, which makes this a call through the
    // switch.
    const moteur::AppelRecuSurCompte appel{"c1", "sip:0611223344@pbx.example", "sip:p-12@pbx.example:5070",
                                           std::string("Cabinet")};
    traiter_evenement_moteur(banc.c, appel);
    {
        // The lock covers only this reading and is released before the next event, which changes
        // the calls.
        auto e = tarvenn::coeur::etat_coeur(*banc.c).verrouiller();
        ASSERT_EQ(ids_appels_sonnant_standard(e->appels), std::vector<std::string>{"c1"});
    }
    EXPECT_EQ(banc.services->notes, 1);
    // Each organisation is asked for once, however many calls name it.
    traiter_evenement_moteur(banc.c, moteur::AppelRecuSurCompte{"c2", "sip:0622@pbx.example",
                                                                "sip:p-12@pbx.example:5070", std::nullopt});
    // The note reader is asked for each call, whereas the presence list still holds one entry per
    // organisation.
    EXPECT_EQ(banc.services->notes, 2);
    EXPECT_EQ(banc.services->presences, (std::vector<std::string>{"org-a", "org-b"}));
    // An outside-account call does not ring through the switch: no note reader.
    traiter_evenement_moteur(banc.c, moteur::AppelTermine{"c1", std::nullopt});
    traiter_evenement_moteur(banc.c, moteur::AppelTermine{"c2", std::nullopt});
    traiter_evenement_moteur(banc.c,
                             moteur::AppelRecuSurCompte{"c3", "sip:0633@ext", "sip:autre@ext", std::nullopt});
    // The account of "c3" isn't the switch's, so the count doesn't move although the call rings.
    EXPECT_EQ(banc.services->notes, 2);
}

// The same reactions follow from the core's own call events: an engine event handed straight to the core
// (not through the supervision) still sets the probe mark, asks the presence boards and the transfer note.
TEST_F(InscriptionTest, ReactionsAuxEvenementsDuCoeur) {
    // The returned value isn't used; the call comes before the first core event so that the
    // supervision is there to react to it.
    module_supervision(*banc.c);
    banc.services->organisations = {"org-a"};
    coeur::recevoir_evenement_appel(
        *banc.c, moteur::AppelRecuSurCompte{"c1", "sip:0611223344@pbx.example", "sip:p-12@pbx.example:5070",
                                            std::nullopt});
    EXPECT_EQ(banc.services->notes, 1);
    EXPECT_EQ(banc.services->presences, std::vector<std::string>{"org-a"});
    // An incoming call doesn't ask for a probe, which makes the later mark attributable to the end
    // of an unknown call.
    EXPECT_FALSE((*marques_flux(*banc.c).verrouiller())->sonde_demandee);
    coeur::recevoir_evenement_appel(*banc.c, moteur::AppelTermine{"c1", std::nullopt});
    EXPECT_FALSE((*marques_flux(*banc.c).verrouiller())->sonde_demandee);  // a known call
    // This identifier was never announced by an incoming call, so its end suggests one that was
    // missed and sets the mark.
    coeur::recevoir_evenement_appel(*banc.c, moteur::AppelTermine{"jamais-vu", std::nullopt});
    EXPECT_TRUE((*marques_flux(*banc.c).verrouiller())->sonde_demandee);
}

// A registration refreshed (the engine reports it under way, then done) leaves the window's view as it was:
// the window is sent no snapshot for it; the registration's loss is sent at once. Both accounts.
TEST_F(InscriptionTest, RafraichissementSansChangementRienALaFenetre) {
    struct Cas {
        const char* nom;
        const char* aor;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        // Each reads its own account's state from the snapshot.
        EtatInscription (*lire)(const coeur::Instantane&);
    };
    const Cas cas[] = {
        {"standard", "sip:p-12@pbx.example:5070;transport=tcp",
         [](const coeur::Instantane& s) { return s.standard.etat; }},
        {"extérieur", "sip:autre@x", [](const coeur::Instantane& s) { return s.inscription.etat; }},
    };
    // The host's list may be filled from another thread, hence its mutex.
    auto envoyes = [&] {
        std::lock_guard v(banc.hote->mutex);
        return banc.hote->etats.size();
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        auto evenement = [&](bool reussie, std::optional<std::string> detail, bool en_cours) {
            traiter_evenement_moteur(banc.c,
                                     moteur::Inscription{std::move(detail), std::string(c.aor), reussie, en_cours});
        };
        // Counts are taken relative to this value, since the second account runs on the same bench
        // after the first one's snapshots.
        const auto avant = envoyes();
        evenement(true, std::nullopt, false);
        // The first success changes the view and sends one snapshot. For the switch it also rules
        // out the UDP fallback, so the later 408 shows as a failure.
        ASSERT_EQ(envoyes(), avant + 1);
        // Three rounds of two events, six in all, must leave the count where it was.
        for (int rafraichissement = 0; rafraichissement < 3; ++rafraichissement) {
            evenement(false, std::nullopt, true);
            evenement(true, std::nullopt, false);
        }
        EXPECT_EQ(envoyes(), avant + 1);
        evenement(false, "408 Request Timeout", false);
        // The loss adds exactly one snapshot, the second since the start of this account's case.
        EXPECT_EQ(envoyes(), avant + 2);
        EXPECT_EQ(c.lire(banc.dernier_etat()), EtatInscription::echec);
    }
}

// The snapshot's switch view is encrypted while the configured account registers over TLS: the TCP account
// is not, the same account over TLS is, and a view emptied (the account forgotten or wiped) no longer is.
TEST_F(InscriptionTest, ChiffrementDuStandardDansLInstantane) {
    // Publishes first, so the value read reflects the current state and not an earlier snapshot.
    auto chiffre = [&] {
        coeur::publier_etat(*banc.c);
        return banc.dernier_etat().standard.chiffre;
    };
    EXPECT_FALSE(chiffre());
    // Server and credentials stay the same; only the transport differs from the account the
    // fixture registered.
    retenir_compte_standard(*etat_supervision(*banc.c).verrouiller(),
                            compte_enregistre(compte, TransportStandard::tls));
    EXPECT_TRUE(chiffre());
    *supervision::vue_standard(*banc.c).verrouiller() = coeur::VueStandard{};
    // The TLS account is still held in the supervision's state, so emptying the view is enough to
    // turn the mark off.
    EXPECT_FALSE(chiffre());
}

}  // namespace
}  // namespace tarvenn::supervision::test
