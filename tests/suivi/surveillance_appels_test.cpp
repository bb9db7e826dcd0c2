// The one-second call supervision on a core with a recording engine and the manual clock: the silence rule,
// held-back closes, removal of ended calls, attended-transfer fallback, the do-not-disturb deadline, the
// deferred restart, publication while a call is open, the loop's cadence and the SIP-flow probes.
#include <gtest/gtest.h>

#include <atomic>

#include "coeur/acces_coeur.h"
#include "coeur/compteur_instantanes.h"
#include "commun/temps.h"
#include "moteur_essai.h"
#include "standard/module_standard.h"
#include "suivi/outils_suivi.h"
#include "suivi/surveillance_appels.h"
#include "supervision/acces_supervision.h"
#include "supervision/etat_supervision.h"
#include "supervision/module_supervision.h"

namespace tarvenn::suivi {
namespace {

using coeur::Appel;
using coeur::PhaseAppel;

constexpr int64_t t0 = 1'736'087'400'000;  // 2025-01-05T14:30:00Z

class Surveillance : public ::testing::Test {
  public:
    Surveillance() {
        liens.lancer_superviseur = [this](coeur::CoeurPartage) { ++superviseurs; };
        liens.finir_ne_pas_deranger = [this](coeur::CoeurPartage) { ++fins_pause; };
        tarvenn::coeur::etat_coeur(*essai.c).verrouiller()->moteur = moteur;
    }

    // An answered call with engine id `id_moteur`, established at t0.
    std::string appel_etabli(const std::string& id_moteur, std::optional<std::string> numero = "0612345678") {
        auto e = tarvenn::coeur::etat_coeur(*essai.c).verrouiller();
        auto& a = coeur::creer_appel(e->appels, Sens::entrant, "sip:x@y", numero, std::nullopt, t0);
        a.vue.numero = numero;
        a.vue.phase = PhaseAppel::en_cours;
        a.vue.decroche_le = coeur::maintenant_rfc3339(t0);
        a.id_moteur = id_moteur;
        return a.vue.id;
    }
    std::optional<Appel> appel(const std::string& id) {
        auto e = tarvenn::coeur::etat_coeur(*essai.c).verrouiller();
        if (auto* a = e->appels.par_id(id)) return *a;
        return std::nullopt;
    }
    template <class F>
    void changer(const std::string& id, F f) {
        auto e = tarvenn::coeur::etat_coeur(*essai.c).verrouiller();
        f(*e->appels.par_id(id));
    }
    void avancer(uint64_t ms) { essai.horloge->avancer(ms); }
    void tic(uint64_t compteur = 1) { tic_surveillance(*essai.c, liens, compteur); }
    std::size_t publications() { return publiees.nombre(); }

    CoeurEssai essai{t0};
    // Every tick publishes while a call is open; the window is sent only what changed.
    coeur::CompteurInstantanes publiees{*essai.c};
    std::shared_ptr<MoteurEssai> moteur = std::make_shared<MoteurEssai>();
    LiensSuivi liens;
    std::atomic<int> superviseurs = 0;
    std::atomic<int> fins_pause = 0;
};

TEST_F(Surveillance, AppelSansVoixTermineApresTrenteSecondes) {
    const auto id = appel_etabli("e1");
    const auto sans_nom = appel_etabli("e2", std::nullopt);
    for (const auto& x : {id, sans_nom})
        changer(x, [](Appel& a) {
            a.releve_rtp = coeur::ReleveRtp{0, 10, std::nullopt};
            a.silence_depuis = t0;
        });
    auto releve_frais = [&] {
        for (const auto& x : {id, sans_nom})
            changer(x, [&](Appel& a) { a.dernier_releve_rtp = essai.c->maintenant(); });
    };
    avancer(29'999);
    releve_frais();
    tic(3);
    EXPECT_EQ(moteur->prendre_commandes(),
              (std::vector<std::string>{"DiagnosticAudio e1", "DiagnosticAudio e2"}));
    avancer(1);
    releve_frais();
    tic(6);
    EXPECT_EQ(moteur->prendre_commandes(),
              (std::vector<std::string>{"DiagnosticAudio e1", "DiagnosticAudio e2", "Raccrocher e1",
                                        "Raccrocher e2"}));
    {
        std::lock_guard v(essai.hote->mutex);
        EXPECT_EQ(
            essai.hote->messages,
            (std::vector<std::string>{
                "Appel avec 0612345678 terminé : plus aucune voix reçue depuis 30 s (connexion perdue).",
                "Appel avec votre correspondant terminé : plus aucune voix reçue depuis 30 s (connexion "
                "perdue)."}));
    }
    // Reported once; ticks that are not a multiple of 3 neither ask for statistics nor judge silence.
    releve_frais();
    tic(9);
    tic(10);
    EXPECT_EQ(moteur->prendre_commandes(),
              (std::vector<std::string>{"DiagnosticAudio e1", "DiagnosticAudio e2"}));
    EXPECT_EQ(essai.hote->messages.size(), 2u);
}

TEST_F(Surveillance, SilenceNonJugeSansReleveRecentNiEnAttenteDistante) {
    const auto vieux = appel_etabli("e1");
    const auto tenu = appel_etabli("e2");
    changer(vieux, [](Appel& a) {
        a.releve_rtp = coeur::ReleveRtp{0, 10, std::nullopt};
        a.silence_depuis = t0;
        a.dernier_releve_rtp = t0 + 29'000;
    });
    changer(tenu, [](Appel& a) {
        a.releve_rtp = coeur::ReleveRtp{0, 10, std::nullopt};
        a.silence_depuis = t0;
        a.vue.attente_distante = true;
    });
    avancer(40'000);
    changer(tenu, [&](Appel& a) { a.dernier_releve_rtp = essai.c->maintenant(); });
    tic(3);
    EXPECT_EQ(moteur->prendre_commandes().size(), 2u);
    EXPECT_TRUE(essai.hote->messages.empty());
    // The hold restarted the silence mark; it counts again once the hold ends.
    EXPECT_EQ(appel(tenu)->silence_depuis, t0 + 40'000);
    // Without an engine, no statistics and no silence rule.
    tarvenn::coeur::etat_coeur(*essai.c).verrouiller()->moteur.reset();
    changer(vieux, [&](Appel& a) { a.dernier_releve_rtp = essai.c->maintenant(); });
    tic(6);
    EXPECT_TRUE(essai.hote->messages.empty());
}

TEST_F(Surveillance, ReleveDuMoteurAppliqueAuxAppelsEtablis) {
    moteur->diagnostic = std::string("member 1: lost=0 Jitter=12ms RTT=80ms\n rcvd=150\n");
    const auto id = appel_etabli("e1");
    changer(id, [](Appel& a) { a.releve_rtp = coeur::ReleveRtp{0, 100, std::nullopt}; });
    tic(3);
    ASSERT_TRUE(essai::attendre_que([&] { return appel(id)->vue.mesures.has_value(); }));
    EXPECT_EQ(appel(id)->vue.mesures, (coeur::MesuresAppel{0, 12, 80}));
    EXPECT_EQ(appel(id)->vue.qualite, coeur::QualiteAppel::bonne);
}

TEST_F(Surveillance, FermetureDiffereeEtRetraitDesAppelsTermines) {
    const auto ferme = appel_etabli("e1");
    changer(ferme, [](Appel& a) { a.fermeture_differee = coeur::FermetureDifferee{t0, "fin"}; });
    avancer(2499);
    tic();
    EXPECT_TRUE(appel(ferme)->ouvert());
    avancer(1);
    tic();
    EXPECT_FALSE(appel(ferme)->ouvert());
    EXPECT_EQ(appel(ferme)->fin, t0 + 2500);
    EXPECT_EQ(appel(ferme)->raison_fin, "fin");
    EXPECT_FALSE(appel(ferme)->fermeture_differee);

    // 5.9 s after its end the call stays; at 6 s it goes once its recording is settled.
    changer(ferme, [](Appel& a) { a.fichiers.push_back({"/nulle/part-dec.wav", 1}); });
    avancer(5900);
    tic();
    EXPECT_TRUE(appel(ferme));
    EXPECT_TRUE(appel(ferme)->enregistrement_finalise);
    avancer(100);
    tic();
    EXPECT_FALSE(appel(ferme));
}

TEST_F(Surveillance, TransfertAssistePrisEnMainApresDeuxSecondesEtDemie) {
    tarvenn::coeur::etat_coeur(*essai.c).verrouiller()->appels.compte_sip = "sip.example.net";
    const auto id = appel_etabli("e1");
    changer(id, [](Appel& a) {
        a.transfert_assiste = coeur::TransfertAssiste{"06 12", std::nullopt, t0, true};
    });
    const auto refuse = appel_etabli("e2");
    changer(refuse, [](Appel& a) {
        a.transfert_assiste = coeur::TransfertAssiste{"<>", std::nullopt, t0, true};
    });
    avancer(2499);
    tic();
    EXPECT_TRUE(moteur->prendre_commandes().empty());
    avancer(1);
    tic();
    EXPECT_EQ(moteur->prendre_commandes(),
              (std::vector<std::string>{"Attente e1 oui", "Composer sip:0612@sip.example.net"}));
    EXPECT_FALSE(appel(id)->transfert_assiste->par_moteur);
    EXPECT_TRUE(appel(refuse)->transfert_assiste->par_moteur);  // tried again on every tick
}

TEST_F(Surveillance, FinDeLaPauseNePasDeranger) {
    {
        auto e = tarvenn::coeur::etat_coeur(*essai.c).verrouiller();
        e->reglages.ne_pas_deranger = true;
    }
    tic();
    EXPECT_EQ(fins_pause, 0);  // no deadline: never ends here
    tarvenn::coeur::etat_coeur(*essai.c).verrouiller()->reglages.ne_pas_deranger_jusqua =
        commun::instant_depuis_ms(t0 + 1);
    tic();
    EXPECT_EQ(fins_pause, 0);
    avancer(1);
    tic();
    EXPECT_EQ(fins_pause, 1);
}

TEST_F(Surveillance, RedemarrageDiffereApresLeDernierAppel) {
    const auto id = appel_etabli("e1");
    supervision::etat_supervision(*essai.c).verrouiller()->redemarrage_differe = true;
    const auto avant = publications();
    tic();
    tic();
    EXPECT_EQ(superviseurs, 0);
    EXPECT_EQ(publications(), avant + 2);  // published on every tick while a call is open
    changer(id, [](Appel& a) {
        a.fin = t0;
        a.vue.phase = PhaseAppel::termine;
    });
    tic();
    tic();
    EXPECT_EQ(superviseurs, 1);
    EXPECT_FALSE(supervision::etat_supervision(*essai.c).verrouiller()->redemarrage_differe);
    EXPECT_EQ(publications(), avant + 2);
}

TEST_F(Surveillance, UnTicParSecondeEtRattrapage) {
    appel_etabli("e1");
    auto partages = std::make_shared<const LiensSuivi>(liens);
    essai.runtime.lancer(surveiller_appels(essai.c, partages));
    ASSERT_TRUE(essai.horloge->attendre_dormeurs(1));
    EXPECT_EQ(publications(), 1u);  // the first tick at once
    essai.horloge->avancer(999);
    EXPECT_EQ(publications(), 1u);
    essai.horloge->avancer(1);
    ASSERT_TRUE(publiees.attendre(2));
    ASSERT_TRUE(essai.horloge->attendre_dormeurs(1));
    essai.horloge->avancer(3000);  // three ticks late: caught up one after the other
    ASSERT_TRUE(publiees.attendre(5));
    ASSERT_TRUE(essai.horloge->attendre_dormeurs(1));
    EXPECT_EQ(publications(), 5u);
}

// The program did not run for 40 s during a live call (stopped, or the machine asleep), and the engine's
// first reading after shows no new packet (it was held too): those 40 s are not silence. The count starts
// again when the program runs again, the missed ticks are not caught up, and a call that then stays silent
// for 30 s is still ended.
void silence_apres_interruption(Surveillance& t, bool sommeil) {
    auto& essai = t.essai;
    t.moteur->diagnostic = std::string("member 1: lost=0 Jitter=12ms RTT=80ms\n rcvd=10\n");
    const auto id = t.appel_etabli("e1");
    t.changer(id, [](Appel& a) {
        a.releve_rtp = coeur::ReleveRtp{0, 10, std::nullopt};
        a.silence_depuis = t0;
        a.dernier_releve_rtp = t0;
    });
    essai.runtime.lancer(surveiller_appels(essai.c, std::make_shared<const LiensSuivi>(t.liens)));
    ASSERT_TRUE(essai.horloge->attendre_dormeurs(1));
    if (sommeil) {
        // Asleep: the wall clock moved 40 s, the monotonic clock stood still.
        essai.horloge->regler_mur(t0 + 40'000);
        t.avancer(1000);
    } else {
        t.avancer(40'000);
    }
    const auto reprise = essai.c->maintenant();
    ASSERT_TRUE(essai.horloge->attendre_dormeurs(1));
    EXPECT_EQ(t.appel(id)->silence_depuis, reprise);
    // One tick, not forty: no statistics burst.
    EXPECT_LE(t.moteur->prendre_commandes().size(), 1u);
    for (int s = 1; s <= 29; ++s) {
        t.avancer(1000);
        ASSERT_TRUE(essai.horloge->attendre_dormeurs(1));
    }
    EXPECT_FALSE(t.appel(id)->coupure_signalee);
    EXPECT_TRUE(essai.hote->messages.empty());
    // Still no voice: ended once 30 s have passed since the program ran again.
    ASSERT_TRUE(essai::attendre_que([&] {
        t.avancer(1000);
        essai.horloge->attendre_dormeurs(1);
        return t.appel(id)->coupure_signalee;
    }));
    EXPECT_GE(essai.c->maintenant() - reprise, 30'000);
}

TEST_F(Surveillance, SilenceRecompteApresUnArretDuProgramme) {
    silence_apres_interruption(*this, false);
}

TEST_F(Surveillance, SilenceRecompteApresUnSommeilDeLaMachine) {
    silence_apres_interruption(*this, true);
}

TEST_F(Surveillance, SondesDuFluxSip) {
    supervision::etat_supervision(*essai.c).verrouiller()->aor_standard =
        "sip:p-12@pbx.example:5070;transport=tcp";
    supervision::vue_standard(*essai.c).verrouiller()->configure = true;
    // An engine that declines probes never has one pending.
    tic();
    avancer(30'000);
    tic();
    EXPECT_EQ(moteur->sondes.size(), 1u);
    EXPECT_FALSE((*supervision::marques_flux(*essai.c).verrouiller())->sonde_envoyee);

    // A probe the engine sends but that gets no answer: one re-registration at rest, then no more.
    moteur->accepte_sondes = true;
    avancer(30'000);
    tic();
    EXPECT_EQ(moteur->sondes.back(), "sip:p-12@pbx.example:5070 sip:p-12@pbx.example:5070;transport=tcp");
    EXPECT_TRUE((*supervision::marques_flux(*essai.c).verrouiller())->sonde_envoyee);
    avancer(1000);
    tic();
    ASSERT_TRUE(essai::attendre_que(
        [&] { return !(*supervision::marques_flux(*essai.c).verrouiller())->sonde_envoyee; }));
    EXPECT_EQ(moteur->reinscriptions, 1);
    avancer(30'000);
    tic();
    avancer(1000);
    tic();
    EXPECT_EQ(moteur->reinscriptions, 1);
    EXPECT_FALSE((*supervision::marques_flux(*essai.c).verrouiller())->sonde_envoyee);

    // UDP: reset and idle.
    supervision::etat_supervision(*essai.c).verrouiller()->transport_standard =
        moteur::TransportStandard::udp;
    const auto sondes = moteur->sondes.size();
    avancer(60'000);
    tic();
    EXPECT_EQ(moteur->sondes.size(), sondes);
    EXPECT_FALSE((*supervision::marques_flux(*essai.c).verrouiller())->derniere_verification);
}

}  // namespace
}  // namespace tarvenn::suivi
