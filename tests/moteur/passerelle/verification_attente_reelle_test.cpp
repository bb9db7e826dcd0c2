// The held call's check against real phones: the gateway started by the program's own engine start in front
// of Debian's engine 1.0, kamailio as registrar and proxy, the customer's phone a linphone-cli or a sipp
// scenario, all on free ports of 127.0.0.1. A customer out of reach for a while (its phone stopped, or late
// to answer the check) keeps the call; a phone gone for good still ends it, not before a live call would;
// a phone that refuses every check keeps it. Skipped where those packages are absent.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "execution/runtime.h"
#include "fakes/attente.h"
#include "fakes/dossier_temporaire.h"
#include "fakes/sip/linphone.h"
#include "fakes/sip/moteur_essai.h"
#include "fakes/sip/pairs_sip.h"
#include "moteur/compte_sip.h"
#include "moteur/fermeture_appel.h"
#include "moteur/outils_moteur.h"
#include "moteur/passerelle/passerelle.h"

namespace tarvenn::moteur::passerelle {
namespace {

using namespace std::chrono_literals;
namespace sip = fakes::sip;

// How long a live call goes without the other side's voice before it ends: a held call's other side is
// never given less.
constexpr auto tolerance_appel = 30s;

class VerificationAttenteReelleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (auto absent = sip::programme_absent({moteur_distribution, sip::kamailio, sip::sipp}))
            GTEST_SKIP() << *absent << " absent : vérification de l'appel tenu devant le moteur réel sautée";
        const uint16_t port_uas = test::port_libre();
        const uint16_t port_sip = test::port_libre(true);
        ASSERT_NE(port_uas * port_sip, 0);
        auto registrar = sip::Registrar::lancer(donnees_.chemin(), port_uas);
        ASSERT_TRUE(registrar.has_value()) << registrar.error();
        registrar_.emplace(std::move(*registrar));
        auto demarre = sip::MoteurEssai::demarrer(
            runtime_, sip::lanceur_passerelle(donnees_.chemin(), TARVENN_PASSERELLE),
            sip::configuration_essai(donnees_.chemin(), port_sip));
        ASSERT_TRUE(demarre.has_value()) << demarre.error();
        moteur_.emplace(std::move(*demarre));
        CompteSip alice{"alice", "alicepw", registrar_->adresse(), "", "", "", "udp"};
        auto inscription = moteur_->inscrire(sip::ligne_sans_messagerie(alice));
        ASSERT_TRUE(inscription && inscription->reussie) << "alice non inscrite";
    }

    void TearDown() override {
        moteur_.reset();
        client_sipp_.reset();
        linphone_.reset();
        registrar_.reset();
    }

    // The customer's phone played by sipp with `scenario`, its messages written to `journal_sipp_`; its
    // address.
    std::string client_sipp(const std::string& scenario) {
        const uint16_t port = test::port_libre();
        auto p = sip::lancer_sipp({"-sf", scenario, "-rtp_echo", "-trace_msg", "-message_file",
                                   journal_sipp_.string()},
                                  port);
        EXPECT_TRUE(p.has_value()) << (p ? "" : p.error());
        if (!p) return {};
        client_sipp_.emplace(std::move(*p));
        EXPECT_TRUE(test::attendre_ecoute_udp(port, 10s));
        return "sip:client@127.0.0.1:" + std::to_string(port);
    }

    // The customer's phone played by linphone-cli ("lina"); its address.
    std::string client_linphone() {
        if (auto absent = sip::programme_absent({sip::linphonec})) {
            ADD_FAILURE() << *absent << " absent";
            return {};
        }
        auto l = sip::Linphone::lancer(donnees_.chemin(), "lina", registrar_->adresse());
        EXPECT_TRUE(l.has_value()) << (l ? "" : l.error());
        if (!l) return {};
        linphone_.emplace(std::move(*l));
        return "sip:lina@" + registrar_->adresse();
    }

    // The customer's call, placed, answered and held by the program: its id (empty on failure).
    std::string appeler_et_tenir(const std::string& uri) {
        if (uri.empty()) return {};
        EXPECT_TRUE(moteur_->envoyer(Composer{uri}).has_value());
        auto sortant = moteur_->attendre([](const EvenementMoteur& e) { return std::holds_alternative<AppelSortant>(e); });
        if (!sortant) {
            ADD_FAILURE() << "l'appel sortant n'a pas appris son identifiant";
            return {};
        }
        const auto appel = std::get<AppelSortant>(*sortant).appel;
        if (!moteur_->attendre_appel<AppelEtabli>(appel)) {
            ADD_FAILURE() << "appel non établi";
            return {};
        }
        const auto tenu = moteur_->envoyer(Attente{appel, true});
        EXPECT_TRUE(tenu.has_value()) << (tenu ? "" : tenu.error());
        return tenu ? appel : std::string();
    }

    // The end of `appel` within `limite`, its reason, and how long after `depuis` it came.
    struct Fin {
        std::string raison;
        std::chrono::milliseconds apres;
    };
    std::optional<Fin> fin(const std::string& appel, std::chrono::milliseconds limite,
                           std::chrono::steady_clock::time_point depuis = std::chrono::steady_clock::now()) {
        auto e = moteur_->attendre_appel<AppelTermine>(appel, limite);
        if (!e) return std::nullopt;
        return Fin{std::get<AppelTermine>(*e).detail.value_or(""),
                   std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                         depuis)};
    }

    // The user hangs up the call still there: it ends as the user's.
    void raccrocher(const std::string& appel) {
        ASSERT_TRUE(moteur_->envoyer(Raccrocher{appel}).has_value());
        auto f = fin(appel, 15s);
        ASSERT_TRUE(f.has_value()) << "appel non terminé";
        EXPECT_NE(f->raison, raison_correspondant_perdu);
    }

    // The INVITEs the sipp phone received so far (first one and re-INVITEs, retransmissions apart).
    int invites_recus() const {
        std::ifstream f(journal_sipp_);
        std::stringstream s;
        s << f.rdbuf();
        const auto texte = s.str();
        int n = 0;
        std::string derniere_cseq;
        std::istringstream lignes(texte);
        bool invite = false;
        for (std::string ligne; std::getline(lignes, ligne);) {
            if (ligne.starts_with("INVITE sip:")) invite = true;
            if (invite && ligne.starts_with("CSeq:")) {
                if (ligne != derniere_cseq) ++n;
                derniere_cseq = ligne;
                invite = false;
            }
        }
        return n;
    }

    execution::Runtime runtime_;
    fakes::DossierTemporaire donnees_;
    std::filesystem::path journal_sipp_ = donnees_.chemin() / "sipp-messages.txt";
    std::optional<sip::Registrar> registrar_;
    std::optional<ProcessusMoteur> client_sipp_;
    std::optional<sip::Linphone> linphone_;
    std::optional<sip::MoteurEssai> moteur_;
};

// The customer's phone answers the check of the held call 10 s late (its answer was on its way): the call
// stays, through that check and the next one.
TEST_F(VerificationAttenteReelleTest, ReponseTardiveALaVerificationGardeLAppel) {
    const auto appel = appeler_et_tenir(client_sipp(sip::scenario_client_verifie(donnees_.chemin(), 10'000)));
    ASSERT_FALSE(appel.empty());
    const auto coupe = fin(appel, 45s);
    EXPECT_FALSE(coupe.has_value()) << "appel tenu coupé " << coupe->apres.count()
                                    << " ms après la mise en attente : " << coupe->raison;
    EXPECT_GE(invites_recus(), 3) << "l'appel tenu n'a pas été vérifié";
    if (!coupe) raccrocher(appel);
}

// The customer's phone is out of reach for 12 s around the check of the held call (stopped, as a phone on a
// network that drops out): the call stays once it answers again.
TEST_F(VerificationAttenteReelleTest, TelephoneInjoignableDouzeSecondesGardeLAppel) {
    const auto appel = appeler_et_tenir(client_linphone());
    ASSERT_FALSE(appel.empty());
    const auto tenu = std::chrono::steady_clock::now();
    // The first check leaves 15 s after the hold: the phone goes a little before and comes back 12 s later.
    std::this_thread::sleep_for(13s);
    linphone_->figer(true);
    auto coupe = fin(appel, 12s, tenu);
    linphone_->figer(false);
    if (!coupe) coupe = fin(appel, 25s, tenu);
    EXPECT_FALSE(coupe.has_value()) << "appel tenu coupé " << coupe->apres.count()
                                    << " ms après la mise en attente : " << coupe->raison;
    if (!coupe) raccrocher(appel);
}

// The customer's phone is gone for good while held: the call ends as the other side gone, never before a
// live call would have (30 s), and soon after that.
TEST_F(VerificationAttenteReelleTest, TelephoneDisparuTermineLAppelTenu) {
    const auto appel = appeler_et_tenir(client_linphone());
    ASSERT_FALSE(appel.empty());
    linphone_->tuer();
    const auto disparu = std::chrono::steady_clock::now();
    const auto f = fin(appel, tolerance_appel + 30s, disparu);
    ASSERT_TRUE(f.has_value()) << "l'appel tenu reste ouvert après la disparition du client";
    RecordProperty("fin_apres_disparition_ms", static_cast<int>(f->apres.count()));
    std::cout << "appel tenu fermé " << f->apres.count() << " ms après la disparition du client\n";
    EXPECT_EQ(f->raison, raison_correspondant_perdu);
    EXPECT_GE(f->apres, tolerance_appel - 1s) << "fermé avant ce qu'un appel en cours tolère";
}

// The customer's phone refuses every check with "491 Request Pending": the call stays. That engine itself
// sends a re-INVITE refused so again 3 s later, for as long as the phone refuses it (the gateway's own checks
// then add none, the engine holding them behind its own): how many reached the phone is told, not judged.
TEST_F(VerificationAttenteReelleTest, VerificationsRefuseesGardentLAppel) {
    const auto appel =
        appeler_et_tenir(client_sipp(sip::scenario_client_verifie(donnees_.chemin(), 1, "491 Request Pending")));
    ASSERT_FALSE(appel.empty());
    const auto apres_attente = invites_recus();
    const auto coupe = fin(appel, 50s);
    EXPECT_FALSE(coupe.has_value()) << "appel tenu coupé : " << coupe->raison;
    const auto verifications = invites_recus() - apres_attente;
    RecordProperty("reinvites_en_50_s", verifications);
    std::cout << "re-INVITE reçus en 50 s d'attente : " << verifications << '\n';
    EXPECT_GE(verifications, 1) << "l'appel tenu n'a pas été vérifié";
    if (!coupe) raccrocher(appel);
}

}  // namespace
}  // namespace tarvenn::moteur::passerelle
