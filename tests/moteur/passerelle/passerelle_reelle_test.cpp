// The gateway program started by the program's own engine start, in front of Debian's engine 1.0, with
// kamailio as registrar and proxy and sipp as answering and calling peers, all on free ports of 127.0.0.1:
// registration, an outgoing call that learns its id, an incoming call answered, call commands and the
// refusals of what that engine lacks, a call that nothing answers, a transfer that must wait for the engine's
// own resume of the customer, TLS accounts checked against the trust file, and how the engine's end and the
// gateway's end are seen. Skipped where those packages are absent.
#include <gtest/gtest.h>

#include <signal.h>
#include <array>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>

#include <chrono>
#include <fstream>
#include <thread>

#include "execution/runtime.h"
#include "fakes/attente.h"
#include "fakes/certificats_factices.h"
#include "fakes/dossier_temporaire.h"
#include "fakes/sip/moteur_essai.h"
#include "fakes/sip/pairs_sip.h"
#include "moteur/compte_sip.h"
#include "moteur/demarrage_moteur.h"
#include "moteur/outils_moteur.h"
#include "moteur/passerelle/conference_passerelle.h"
#include "moteur/passerelle/passerelle.h"

namespace tarvenn::moteur::passerelle {
namespace {

using namespace std::chrono_literals;
namespace sip = fakes::sip;

template <class T>
const T* comme(const std::optional<EvenementMoteur>& e) {
    return e ? std::get_if<T>(&*e) : nullptr;
}

class PasserelleReelleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (auto absent = sip::programme_absent({moteur_distribution, sip::kamailio, sip::sipp}))
            GTEST_SKIP() << *absent << " absent : tests de la passerelle devant le moteur réel sautés";
        const uint16_t port_uas = test::port_libre();
        port_sip_ = test::port_libre(true);
        ASSERT_NE(port_uas * port_sip_, 0);
        auto registrar = sip::Registrar::lancer(donnees_.chemin(), port_uas);
        ASSERT_TRUE(registrar.has_value()) << registrar.error();
        registrar_.emplace(std::move(*registrar));
        ASSERT_TRUE(ajouter_pair(sip::lancer_repondeur(port_uas)));
    }

    void TearDown() override {
        moteur_.reset();
        pairs_.clear();
        registrar_.reset();
    }

    // Keeps a started peer until the end of the test; false (and a failure) when it did not start.
    bool ajouter_pair(std::expected<ProcessusMoteur, std::string> p) {
        EXPECT_TRUE(p.has_value()) << (p ? "" : p.error());
        if (!p) return false;
        pairs_.push_back(std::move(*p));
        return true;
    }

    // Starts the gateway (with `options` after its executable) as the program starts any engine, without
    // sound hardware.
    std::expected<sip::MoteurEssai, std::string> lancer(std::optional<std::filesystem::path> fichier_ca = {},
                                                       const std::string& options = "") {
        auto config = sip::configuration_essai(donnees_.chemin(), port_sip_);
        config.fichier_ca = std::move(fichier_ca);
        dossier_moteur_ = config.dossier;
        return sip::MoteurEssai::demarrer(
            runtime_, sip::lanceur_passerelle(donnees_.chemin(), std::string(TARVENN_PASSERELLE) + options),
            std::move(config));
    }

    void demarrer(std::optional<std::filesystem::path> fichier_ca = std::nullopt,
                  const std::string& options = "") {
        auto demarre = lancer(std::move(fichier_ca), options);
        ASSERT_TRUE(demarre.has_value()) << demarre.error();
        moteur_.emplace(std::move(*demarre));
    }

    // The engine 1.0's process behind the gateway (its command line names the gateway's copy).
    std::vector<int> moteurs_derriere() const {
        return test::processus_contenant((dossier_moteur_ / nom_copie).string());
    }

    bool passerelle_terminee(std::chrono::milliseconds limite) {
        auto& garde = *moteur_->moteur->garde();
        return essai::attendre_que(
            [&] {
                std::lock_guard verrou(garde.mutex);
                if (garde.statut_final) return true;
                auto& p = garde.processus;
                return p && p->a_termine() == std::optional<bool>(true);
            },
            limite);
    }

    ResultatCommande envoyer(const CommandeMoteur& commande) { return moteur_->envoyer(commande); }

    std::optional<EvenementMoteur> attendre(const std::function<bool(const EvenementMoteur&)>& accepte,
                                            std::chrono::milliseconds limite = 15s) {
        return moteur_->attendre(accepte, limite);
    }

    template <class T>
    std::optional<EvenementMoteur> attendre_appel(const std::string& appel,
                                                  std::chrono::milliseconds limite = 15s) {
        return moteur_->attendre_appel<T>(appel, limite);
    }

    // Alice on the registrar, without voicemail subscription (nothing answers it here).
    std::string inscrire_alice() {
        const auto registrar = registrar_->adresse();
        CompteSip alice{"alice", "alicepw", registrar, "", "", "", "udp"};
        auto i = moteur_->inscrire(sip::ligne_sans_messagerie(alice));
        EXPECT_TRUE(i.has_value()) << "pas d'inscription";
        if (i) {
            EXPECT_TRUE(i->reussie) << i->detail.value_or("");
            EXPECT_EQ(i->compte, "sip:alice@" + registrar);
        }
        return registrar;
    }

    execution::Runtime runtime_;
    fakes::DossierTemporaire donnees_;
    std::filesystem::path dossier_moteur_;
    uint16_t port_sip_ = 0;
    std::optional<sip::Registrar> registrar_;
    std::vector<ProcessusMoteur> pairs_;
    std::optional<sip::MoteurEssai> moteur_;
};

TEST_F(PasserelleReelleTest, AppelSortantEtabliCommandesPuisTermine) {
    demarrer();
    auto registrar = inscrire_alice();
    ASSERT_TRUE(envoyer(Composer{"sip:uas1@" + registrar}).has_value());
    auto sortant = attendre([](const EvenementMoteur& e) { return std::holds_alternative<AppelSortant>(e); });
    auto* annonce = comme<AppelSortant>(sortant);
    ASSERT_NE(annonce, nullptr) << "l'appel sortant n'a pas appris son identifiant";
    EXPECT_TRUE(annonce->distant.starts_with("sip:uas1@127.0.0.1")) << annonce->distant;
    const auto appel = annonce->appel;
    ASSERT_TRUE(attendre_appel<AppelEtabli>(appel).has_value()) << "appel non établi";

    EXPECT_TRUE(envoyer(Attente{appel, true}).has_value());
    EXPECT_TRUE(envoyer(Attente{appel, false}).has_value());
    auto muet = envoyer(Muet{appel, true});
    ASSERT_TRUE(muet.has_value());
    EXPECT_NE(muet->find("call muted"), std::string::npos) << *muet;
    // Asked twice, the state stays: that engine's toggle is undone.
    muet = envoyer(Muet{appel, true});
    ASSERT_TRUE(muet.has_value());
    EXPECT_NE(muet->find("call muted"), std::string::npos) << *muet;
    auto parle = envoyer(Muet{appel, false});
    ASSERT_TRUE(parle.has_value());
    EXPECT_NE(parle->find("call un-muted"), std::string::npos) << *parle;
    EXPECT_TRUE(envoyer(Dtmf{appel, "1#"}).has_value());
    // A call the engine does not know is refused, and the call in progress is not touched.
    EXPECT_FALSE(envoyer(Raccrocher{"inconnu"}).has_value());
    // What that engine lacks takes the refusal paths; do-not-disturb stays with the program.
    EXPECT_EQ(envoyer(Conference{}),
              ResultatCommande(std::unexpected(std::string(texte_conference_impossible))));
    // The gateway carries out attended transfers itself; finishing one on a call that is no consultation
    // is refused.
    EXPECT_EQ(
        envoyer(ExecuterTransfertAssiste{appel}),
        ResultatCommande(std::unexpected(std::string("aucun transfert assisté en cours pour cet appel"))));
    EXPECT_TRUE(envoyer(NePasDeranger{true}).has_value());

    EXPECT_TRUE(envoyer(Raccrocher{appel}).has_value());
    auto termine = attendre_appel<AppelTermine>(appel);
    ASSERT_NE(comme<AppelTermine>(termine), nullptr) << "appel non terminé";
    EXPECT_EQ(comme<AppelTermine>(termine)->detail, "Connection reset by user");
}

TEST_F(PasserelleReelleTest, AppelLacheApresTransfertEchoueEstTermine) {
    demarrer();
    auto registrar = inscrire_alice();
    ASSERT_TRUE(envoyer(Composer{"sip:uas1@" + registrar}).has_value());
    auto sortant = attendre([](const EvenementMoteur& e) { return std::holds_alternative<AppelSortant>(e); });
    auto* annonce = comme<AppelSortant>(sortant);
    ASSERT_NE(annonce, nullptr);
    const auto appel = annonce->appel;
    ASSERT_TRUE(attendre_appel<AppelEtabli>(appel).has_value());
    // The answering peer reports the transfer target busy; that engine then drops the call without closing
    // it: the program hears of the call's end, with the failure, and not of a failure that leaves it a call.
    EXPECT_TRUE(envoyer(Transferer{appel, "sip:uas2@" + registrar}).has_value());
    auto termine = attendre_appel<AppelTermine>(appel, 10s);
    ASSERT_NE(comme<AppelTermine>(termine), nullptr) << "l'appel lâché n'a pas été terminé";
    EXPECT_EQ(comme<AppelTermine>(termine)->detail, "refer failed, call dropped: 486 Busy Here");
}

// The consultation is hung up first, and that engine then resumes the held customer by itself: the
// transfer that follows waits for that resume to be answered, instead of crossing it and getting "491
// Request Pending" from the customer's phone, after which that engine would drop the customer.
TEST_F(PasserelleReelleTest, TransfertApresLaConsultationAttendLaRepriseDuClient) {
    const uint16_t port_client = test::port_libre();
    ASSERT_TRUE(ajouter_pair(sip::lancer_sipp(
        {"-sf", sip::scenario_client_reinvite_lent(donnees_.chemin()), "-rtp_echo"}, port_client)));
    ASSERT_TRUE(test::attendre_ecoute_udp(port_client, 10s));
    demarrer();
    auto registrar = inscrire_alice();
    auto appel_etabli = [&](const std::string& uri) -> std::string {
        EXPECT_TRUE(envoyer(Composer{uri}).has_value());
        auto sortant = attendre([&](const EvenementMoteur& e) {
            auto* s = std::get_if<AppelSortant>(&e);
            return s && s->distant.starts_with(uri.substr(0, uri.find(';')));
        });
        auto* annonce = comme<AppelSortant>(sortant);
        if (!annonce) return {};
        EXPECT_TRUE(attendre_appel<AppelEtabli>(annonce->appel).has_value()) << uri;
        return annonce->appel;
    };
    const auto client = appel_etabli("sip:client@127.0.0.1:" + std::to_string(port_client));
    ASSERT_FALSE(client.empty());
    ASSERT_TRUE(envoyer(Attente{client, true}).has_value());
    const auto collegue = appel_etabli("sip:uas1@" + registrar);
    ASSERT_FALSE(collegue.empty());

    ASSERT_TRUE(envoyer(Raccrocher{collegue}).has_value());
    ASSERT_TRUE(envoyer(Transferer{client, "sip:uas2@" + registrar}).has_value());
    // The customer's phone accepted the transfer and reported it through: the call ends as transferred.
    auto fin = attendre([&](const EvenementMoteur& e) {
        if (auto* t = std::get_if<AppelTermine>(&e)) return t->appel == client;
        if (auto* t = std::get_if<TransfertEchoue>(&e)) return t->appel == client;
        return false;
    });
    ASSERT_TRUE(fin.has_value()) << "ni fin ni échec du transfert";
    ASSERT_NE(comme<AppelTermine>(fin), nullptr)
        << "transfert échoué : " << std::get<TransfertEchoue>(*fin).detail.value_or("");
    EXPECT_EQ(comme<AppelTermine>(fin)->detail, "Call transfered");
}

// The customer's phone refuses a resume: the program hears of it with the status, and the engine holds the
// call again (the wire has it held), so that the next resume goes on the wire and takes the call back. The
// phone's scenario requires that order of offers and ends with status 0 only then.
TEST_F(PasserelleReelleTest, RepriseRefuseeLaSuivantePartSurLeFil) {
    const uint16_t port_client = test::port_libre();
    auto client_sipp = sip::lancer_sipp(
        {"-sf", sip::scenario_client_refuse_une_reprise(donnees_.chemin()), "-rtp_echo", "-m", "1"},
        port_client);
    ASSERT_TRUE(client_sipp.has_value()) << client_sipp.error();
    ASSERT_TRUE(test::attendre_ecoute_udp(port_client, 10s));
    demarrer();
    (void)inscrire_alice();
    const std::string uri = "sip:client@127.0.0.1:" + std::to_string(port_client);
    ASSERT_TRUE(envoyer(Composer{uri}).has_value());
    auto sortant =
        attendre([&](const EvenementMoteur& e) { return std::holds_alternative<AppelSortant>(e); });
    ASSERT_NE(comme<AppelSortant>(sortant), nullptr);
    const auto appel = comme<AppelSortant>(sortant)->appel;
    ASSERT_TRUE(attendre_appel<AppelEtabli>(appel).has_value());

    ASSERT_TRUE(envoyer(Attente{appel, true}).has_value());
    const auto refusee = envoyer(Attente{appel, false});
    ASSERT_FALSE(refusee.has_value()) << "reprise refusée répondue comme faite";
    EXPECT_EQ(refusee.error(), "488 Not Acceptable Here");
    const auto reprise = envoyer(Attente{appel, false});
    EXPECT_TRUE(reprise.has_value()) << reprise.error();
    EXPECT_TRUE(envoyer(Raccrocher{appel}).has_value());
    ASSERT_NE(comme<AppelTermine>(attendre_appel<AppelTermine>(appel)), nullptr);
    ASSERT_TRUE(sip::attendre_fin(*client_sipp, 10s)) << "le téléphone du client n'a pas fini son appel";
    const auto statut = client_sipp->statut();
    ASSERT_TRUE(statut.has_value());
    EXPECT_TRUE(WIFEXITED(*statut) && WEXITSTATUS(*statut) == 0)
        << "le téléphone du client n'a pas reçu les offres attendues (statut " << *statut << ")";
}

// A call to a peer that never answers anything is known to the program at once (that engine reports its
// calls only once the other side answers), so that it can be hung up. The address dialled carries the
// account's transport once, though both the program and that engine add it.
TEST_F(PasserelleReelleTest, AppelSansReponseConnuAussitot) {
    asio::io_context contexte;
    asio::ip::udp::socket muet(contexte, {asio::ip::make_address_v4("127.0.0.1"), 0});
    muet.non_blocking(true);
    const auto port = muet.local_endpoint().port();
    demarrer();
    (void)inscrire_alice();
    const std::string uri = "sip:muet@127.0.0.1:" + std::to_string(port);
    ASSERT_TRUE(envoyer(Composer{uri + ";transport=udp"}).has_value());
    auto sortant =
        attendre([](const EvenementMoteur& e) { return std::holds_alternative<AppelSortant>(e); }, 3s);
    auto* annonce = comme<AppelSortant>(sortant);
    ASSERT_NE(annonce, nullptr) << "appel sans réponse inconnu du programme";
    EXPECT_TRUE(annonce->distant.starts_with(uri)) << annonce->distant;
    std::string invite;
    ASSERT_TRUE(essai::attendre_que([&] {
        std::array<char, 4096> zone;
        std::error_code erreur;
        auto n = muet.receive(asio::buffer(zone), 0, erreur);
        if (!erreur) invite.assign(zone.data(), n);
        return !invite.empty();
    }));
    const auto ligne = invite.substr(0, invite.find('\r'));
    EXPECT_EQ(ligne, "INVITE " + uri + ";transport=udp SIP/2.0");
    EXPECT_TRUE(envoyer(Raccrocher{annonce->appel}).has_value());
    auto termine = attendre_appel<AppelTermine>(annonce->appel);
    ASSERT_NE(comme<AppelTermine>(termine), nullptr);
}

TEST_F(PasserelleReelleTest, AppelEntrantDecrochePuisRaccroche) {
    demarrer();
    auto registrar = inscrire_alice();
    ASSERT_TRUE(ajouter_pair(sip::lancer_appelant(sip::fichier_donnees("uac-call.xml"), registrar, "alice")));
    auto entrant =
        attendre([](const EvenementMoteur& e) { return std::holds_alternative<AppelRecuSurCompte>(e); });
    auto* recu = comme<AppelRecuSurCompte>(entrant);
    ASSERT_NE(recu, nullptr) << "pas d'appel entrant";
    EXPECT_EQ(recu->compte, "sip:alice@" + registrar);
    EXPECT_EQ(recu->nom, "Cabinet Test");
    EXPECT_TRUE(recu->distant.starts_with("sip:0611223344@127.0.0.1")) << recu->distant;
    const auto appel = recu->appel;
    EXPECT_TRUE(envoyer(Accepter{appel}).has_value());
    ASSERT_TRUE(attendre_appel<AppelEtabli>(appel).has_value()) << "appel non décroché";
    EXPECT_TRUE(envoyer(Raccrocher{appel}).has_value());
    ASSERT_TRUE(attendre_appel<AppelTermine>(appel).has_value()) << "appel non terminé";
}

// A call dialled to an address that never resolves sends no INVITE; the next call comes in, and the program's
// hold of it is its own, never read as the other side holding.
TEST_F(PasserelleReelleTest, AppelRecuApresUnAppelSansInviteTenuParNousSeulement) {
    demarrer();
    auto registrar = inscrire_alice();
    ASSERT_TRUE(envoyer(Composer{"sip:x@adresse-inconnue.invalid"}).has_value());
    auto echec = attendre([](const EvenementMoteur& e) { return std::holds_alternative<AppelTermine>(e); });
    ASSERT_NE(comme<AppelTermine>(echec), nullptr) << "l'appel sans adresse ne s'est pas terminé";

    ASSERT_TRUE(ajouter_pair(sip::lancer_appelant(
        sip::scenario_appelant_qui_raccroche(donnees_.chemin(), 20'000), registrar, "alice")));
    auto entrant =
        attendre([](const EvenementMoteur& e) { return std::holds_alternative<AppelRecuSurCompte>(e); });
    auto* recu = comme<AppelRecuSurCompte>(entrant);
    ASSERT_NE(recu, nullptr) << "pas d'appel entrant";
    const auto appel = recu->appel;
    ASSERT_TRUE(envoyer(Accepter{appel}).has_value());
    ASSERT_TRUE(attendre_appel<AppelEtabli>(appel).has_value()) << "appel non décroché";
    ASSERT_TRUE(envoyer(Attente{appel, true}).has_value());
    // The engine traces its re-INVITE before it answers the hold: a misreading shows within this wait.
    EXPECT_FALSE(attendre_appel<AppelEnAttente>(appel, 2s).has_value())
        << "notre mise en attente lue comme celle de l'autre partie";
    EXPECT_TRUE(envoyer(Raccrocher{appel}).has_value());
    EXPECT_TRUE(attendre_appel<AppelTermine>(appel).has_value()) << "appel non terminé";
}

TEST_F(PasserelleReelleTest, CompteTlsVerifieContreLeFichierDeConfiance) {
    auto confiance = fakes::generer_certificats_factices();
    auto etranger = fakes::generer_certificats_factices();
    auto fichier_ca = donnees_.ecrire("standard-ca.pem", confiance.autorite_pem);
    // Two registrars over TLS: one with a certificate from the trusted authority, one from another.
    const uint16_t port_bon = test::port_libre();
    const uint16_t port_etranger = test::port_libre();
    for (auto [port, certificats, nom] :
         {std::tuple{port_bon, &confiance, "bon"}, std::tuple{port_etranger, &etranger, "etranger"}}) {
        auto certificat = donnees_.ecrire(std::string(nom) + ".pem", certificats->certificat_pem);
        auto cle = donnees_.ecrire(std::string(nom) + ".key", certificats->cle_privee_pem);
        ASSERT_TRUE(ajouter_pair(ProcessusMoteur::lancer(
            sip::python, {sip::fichier_donnees("tls-registrar.py"), certificat, cle, std::to_string(port)})));
    }
    for (auto port : {port_bon, port_etranger})
        ASSERT_TRUE(sip::attendre_ecoute_tcp(port, 5s)) << "registrar TLS absent sur " << port;
    demarrer(fichier_ca);

    auto ligne = [](uint16_t port) {
        return "<sip:tina@127.0.0.1:" + std::to_string(port) +
               ";transport=tls>;auth_pass=x;regint=600;answermode=manual;audio_codecs=PCMU;mwi=no";
    };
    auto refuse = envoyer(AjouterCompte{ligne(port_etranger)});
    ASSERT_FALSE(refuse.has_value()) << "certificat étranger accepté";
    EXPECT_TRUE(refuse.error().starts_with(
        "certificat TLS du serveur 127.0.0.1:" + std::to_string(port_etranger) + " refusé : "))
        << refuse.error();

    ASSERT_TRUE(envoyer(AjouterCompte{ligne(port_bon)}).has_value());
    auto inscrit = attendre([](const EvenementMoteur& e) {
        auto* i = std::get_if<Inscription>(&e);
        return i != nullptr && !i->en_cours;
    });
    ASSERT_NE(comme<Inscription>(inscrit), nullptr);
    EXPECT_TRUE(comme<Inscription>(inscrit)->reussie);
    EXPECT_EQ(comme<Inscription>(inscrit)->compte, "sip:tina@127.0.0.1:" + std::to_string(port_bon));
}

TEST_F(PasserelleReelleTest, MoteurQuiMeurtVuCommeArretDuMoteur) {
    demarrer();
    auto derriere = moteurs_derriere();
    ASSERT_EQ(derriere.size(), 1u);
    ::kill(derriere.front(), SIGKILL);
    auto arret =
        attendre([](const EvenementMoteur& e) { return std::holds_alternative<MoteurArrete>(e); }, 5s);
    ASSERT_TRUE(arret.has_value()) << "la fin du moteur n'a pas été vue";
    EXPECT_EQ(envoyer(Conference{}), ResultatCommande(std::unexpected(std::string("moteur SIP arrêté"))));
    EXPECT_TRUE(passerelle_terminee(5s)) << "la passerelle survit à son moteur";
}

TEST_F(PasserelleReelleTest, ArreterLaPasserelleArreteLeMoteur) {
    demarrer();
    inscrire_alice();
    ASSERT_EQ(moteurs_derriere().size(), 1u);
    ASSERT_TRUE(moteur_->arreter());
    EXPECT_TRUE(passerelle_terminee(5s));
    EXPECT_TRUE(essai::attendre_que([&] { return moteurs_derriere().empty(); }, 5s))
        << "le moteur survit à la passerelle";
    EXPECT_TRUE(
        attendre([](const EvenementMoteur& e) { return std::holds_alternative<MoteurArrete>(e); }, 5s));
}

// An engine 1.0 whose control port opens only after 6 s (a loaded machine) is awaited by the gateway, and the
// gateway by the program: the start succeeds and the account registers.
TEST_F(PasserelleReelleTest, MoteurLentADemarrerEstAttendu) {
    const auto lent = donnees_.chemin() / "moteur-lent.sh";
    std::ofstream(lent) << "#!/bin/sh\nsleep 6\nexec " << moteur_distribution << " \"$@\"\n";
    std::filesystem::permissions(lent, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    ASSERT_NO_FATAL_FAILURE(demarrer(std::nullopt, " --moteur " + lent.string()));
    inscrire_alice();
}

// An engine that cannot start ends the gateway, which the program reports with its text once the gateway
// ended, long before its bound for a slow start.
TEST_F(PasserelleReelleTest, MoteurQuiNeDemarrePasSignaleParLaPasserelle) {
    const auto debut = std::chrono::steady_clock::now();
    auto demarre = lancer(std::nullopt, " --moteur /bin/false");
    ASSERT_FALSE(demarre.has_value());
    EXPECT_EQ(demarre.error(), "le moteur SIP ne répond pas sur son port de contrôle");
    EXPECT_LT(std::chrono::steady_clock::now() - debut, AttenteDemarrage{}.limite / 2);
    EXPECT_TRUE(test::processus_contenant(dossier_moteur_.string()).empty());
}

TEST_F(PasserelleReelleTest, PasserelleTueeEmporteLeMoteur) {
    demarrer();
    ASSERT_EQ(moteurs_derriere().size(), 1u);
    {
        // What the program does to an engine that does not quit in time.
        std::lock_guard verrou(moteur_->moteur->garde()->mutex);
        ASSERT_TRUE(moteur_->moteur->garde()->processus.has_value());
        moteur_->moteur->garde()->processus->tuer();
    }
    EXPECT_TRUE(essai::attendre_que([&] { return moteurs_derriere().empty(); }, 5s))
        << "le moteur survit à la passerelle tuée";
}

}  // namespace
}  // namespace tarvenn::moteur::passerelle
