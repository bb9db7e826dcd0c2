// Calls of the core through the engine gateway in front of Debian's engine 1.0, with kamailio as registrar
// and proxy and sipp as answering and calling peer, all on free ports of 127.0.0.1: an outgoing call placed
// with `appeler` and ended with `raccrocher`, and an incoming call that rings in the published snapshot, is
// answered with `decrocher` and ended by the caller; each leaves one history line. Attended transfers against
// real user agents: Debian's linphone-cli as customer and colleague (the customer's phone replaces the
// consultation), and a colleague on a second engine behind the gateway (a plain transfer after the
// consultation). Two calls at once with linphone-cli peers, and the conference from the window's commands
// with the engine on a private sound server. Skipped where those packages are absent.
#include <mutex>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <fstream>
#include <functional>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <thread>

#include "audio/serveur_son_essai.h"
#include "audio/ton_essai.h"
#include "audio/wav.h"
#include "coeur/acces_coeur.h"
#include "coeur/commandes_appels.h"
#include "coeur/commandes_coeur.h"
#include "coeur/controle_appel.h"
#include "coeur/evenements_appel.h"
#include "coeur/suivi_peripheriques.h"
#include "coeur/transferts_appel.h"
#include "coffre_memoire.h"
#include "commandes/repartiteur.h"
#include "commun/bornes_textes.h"
#include "commun/temps.h"
#include "constructeur_coeur.h"
#include "fakes/attente.h"
#include "fakes/dossier_temporaire.h"
#include "fakes/sip/compteur_udp.h"
#include "fakes/sip/linphone.h"
#include "fakes/sip/moteur_essai.h"
#include "fakes/sip/pairs_sip.h"
#include "hote_factice.h"
#include "moteur/compte_sip.h"
#include "moteur/outils_moteur.h"
#include "moteur/passerelle/passerelle.h"
#include "standard/module_standard.h"
#include "supervision/acces_supervision.h"
#include "supervision/comptes.h"
#include "supervision/module_supervision.h"

namespace tarvenn::coeur {
namespace {

using namespace std::chrono_literals;
namespace m = tarvenn::moteur;
namespace sip = tarvenn::fakes::sip;

// The account the calls go through: the station's outside account, or its account on the switch.
enum class CompteAppel { exterieur, standard };

class AppelReelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (auto absent =
                sip::programme_absent({m::passerelle::moteur_distribution, sip::kamailio, sip::sipp}))
            GTEST_SKIP() << *absent << " absent : appel réel sauté";
        const uint16_t port_uas = m::test::port_libre();
        port_sip_ = m::test::port_libre(true);
        ASSERT_NE(port_uas * port_sip_, 0);
        auto registrar = sip::Registrar::lancer(donnees_.chemin(), port_uas);
        ASSERT_TRUE(registrar.has_value()) << registrar.error();
        registrar_.emplace(std::move(*registrar));
        auto uas = sip::lancer_repondeur(port_uas);
        ASSERT_TRUE(uas.has_value()) << uas.error();
        uas_.emplace(std::move(*uas));
    }

    void TearDown() override {
        arreter_la_pompe();
        moteur_.reset();
        uas_.reset();
        registrar_.reset();
    }

    // The gateway started as the program starts any engine, with the test's audio drivers (no sound card).
    void demarrer_moteur() {
        auto demarre = sip::MoteurEssai::demarrer(
            runtime_, sip::lanceur_passerelle(donnees_.chemin(), TARVENN_PASSERELLE),
            sip::configuration_essai(donnees_.chemin(), port_sip_));
        ASSERT_TRUE(demarre.has_value()) << demarre.error();
        moteur_.emplace(std::move(*demarre));
    }

    // The account registered on kamailio (alice outside, or the station "p-12" on the switch); its
    // registration event is awaited here, then every later engine event goes to the core's call handling.
    void inscrire_puis_relier_le_coeur(CompteAppel compte = CompteAppel::exterieur) {
        const m::CompteStandard poste{registrar(), "p-12", "p-12pw"};
        ASSERT_NO_FATAL_FAILURE(inscrire(compte));

        coeur_ = ConstructeurCoeur()
                     .hote(hote_)
                     .horloge(std::make_shared<execution::HorlogeSysteme>())
                     .runtime(runtime_)
                     .creer();
        if (compte == CompteAppel::exterieur) {
            // As the program keeps a stored outside account.
            supervision::installer_compte_sip(
                *coeur_, m::CompteSip{"alice", "alicepw", registrar(), "", "", "", "udp"});
            supervision::vues_compte_sip(*coeur_).verrouiller()->inscription.etat = EtatInscription::inscrit;
        }
        {
            auto e = tarvenn::coeur::etat_coeur(*coeur_).verrouiller();
            e->moteur = moteur_->moteur;
            if (compte != CompteAppel::exterieur) {
                e->appels.compte_standard =
                    m::aor_compte(m::compte_depuis_standard(poste, m::TransportStandard::udp));
            }
        }
        if (compte != CompteAppel::exterieur) {
            auto vue = supervision::vue_standard(*coeur_).verrouiller();
            vue->configure = true;
            vue->etat = EtatInscription::inscrit;
        }
        enregistrer_commandes_coeur(repartiteur_, coeur_);
        enregistrer_commandes_appels(repartiteur_, coeur_);
        pomper();
    }

    void inscrire(CompteAppel compte) {
        const auto ligne =
            compte == CompteAppel::exterieur
                ? sip::ligne_sans_messagerie(m::CompteSip{"alice", "alicepw", registrar(), "", "", "", "udp"})
                : m::ligne_compte_standard(m::CompteStandard{registrar(), "p-12", "p-12pw"},
                                           m::TransportStandard::udp, std::nullopt);
        auto inscription = moteur_->inscrire(ligne);
        ASSERT_TRUE(inscription.has_value()) << "pas d'inscription";
        ASSERT_TRUE(inscription->reussie) << inscription->detail.value_or("");
    }

    // The engine's events go to the core's call handling, until `arreter_la_pompe`.
    void pomper() {
        pompe_active_ = true;
        pompe_ = std::thread([this] {
            // Read, then handed over unless held back at that moment: an event read while the pump is held
            // waits here, whenever its reading began.
            std::deque<m::EvenementMoteur> retenus;
            while (pompe_active_) {
                if (auto e = moteur_->evenements.recevoir_pour(retenus.empty() ? 100ms : 10ms))
                    retenus.push_back(std::move(*e));
                while (!pompe_retenue_ && !retenus.empty()) {
                    recevoir_evenement_appel(*coeur_, retenus.front());
                    retenus.pop_front();
                }
            }
        });
    }
    void arreter_la_pompe() {
        pompe_active_ = false;
        if (pompe_.joinable()) pompe_.join();
    }

    std::string registrar() const { return registrar_->adresse(); }

    cadre::ReponseCommande envoyer(const std::string& nom, commun::Json arguments) {
        std::optional<cadre::ReponseCommande> reponse;
        repartiteur_.traiter(cadre::RequeteCommande{"main", nom, std::move(arguments)},
                             [&](cadre::ReponseCommande r) { reponse = std::move(r); });
        return reponse.value_or(std::unexpected(std::string("sans réponse")));
    }

    // Waits until the call satisfies `condition` (read under the state lock).
    template <class F>
    bool attendre_appel(const std::string& id, F condition, std::chrono::milliseconds limite = 15s) {
        return essai::attendre_que(
            [&] {
                auto e = tarvenn::coeur::etat_coeur(*coeur_).verrouiller();
                auto* a = e->appels.par_id(id);
                return a && condition(*a);
            },
            limite);
    }

    // The consultation call of `origine`'s attended transfer or invitation, once the engine reported it
    // (empty when it did not in time).
    std::string attendre_consultation(const std::string& origine) {
        std::string consultation;
        attendre_appel(origine, [&](const Appel& a) {
            if (!a.transfert_assiste || !a.transfert_assiste->id_consultation) return false;
            consultation = *a.transfert_assiste->id_consultation;
            return true;
        });
        return consultation;
    }

    // The first call of a published snapshot that satisfies `condition`, as written (none within `limite`).
    template <class F>
    std::optional<nlohmann::json> attendre_appel_publie(F condition, std::chrono::milliseconds limite = 15s) {
        std::optional<nlohmann::json> trouve;
        std::size_t lus = 0;
        hote_->attendre(
            [&](HoteFactice& h) {
                for (; lus < h.etats.size() && !trouve; ++lus) {
                    const auto etat = nlohmann::json::parse(h.etats[lus]);
                    for (const auto& a : etat["appels"])
                        if (condition(a)) trouve = a;
                }
                return trouve.has_value();
            },
            limite);
        return trouve;
    }

    // The messages shown to the user, for failure messages.
    std::string messages() {
        std::lock_guard v(hote_->mutex);
        std::string texte;
        for (const auto& m : hote_->messages)
            texte += "\n message : " + m;
        return texte;
    }

    // The calls of the last published snapshot, for failure messages.
    std::string dernier_etat() {
        std::lock_guard v(hote_->mutex);
        return hote_->etats.empty() ? "aucun" : nlohmann::json::parse(hote_->etats.back())["appels"].dump();
    }

    execution::Runtime runtime_;
    fakes::DossierTemporaire donnees_;
    uint16_t port_sip_ = 0;
    std::optional<sip::Registrar> registrar_;
    std::optional<m::ProcessusMoteur> uas_;
    std::optional<sip::MoteurEssai> moteur_;
    std::shared_ptr<HoteFactice> hote_ = std::make_shared<HoteFactice>();
    commandes::Repartiteur repartiteur_{std::make_shared<cadre::EtatsApplication>(), runtime_};
    CoeurPartage coeur_;
    std::atomic<bool> pompe_active_{true};
    // While set, the engine's events wait: the core learns of them late, as on a loaded machine.
    std::atomic<bool> pompe_retenue_{false};
    std::thread pompe_;
};

TEST_F(AppelReelTest, AppelPasseEtabliPuisRaccroche) {
    ASSERT_NO_FATAL_FAILURE(demarrer_moteur());
    ASSERT_NO_FATAL_FAILURE(inscrire_puis_relier_le_coeur());

    auto r = envoyer("appeler", {{"numero", "sip:uas1@" + registrar()}});
    ASSERT_TRUE(r) << r.error();
    const auto id = r->get<std::string>();
    ASSERT_TRUE(attendre_appel(id, [](const Appel& a) { return a.vue.phase == PhaseAppel::en_cours; }))
        << "appel non établi";
    {
        auto e = tarvenn::coeur::etat_coeur(*coeur_).verrouiller();
        const auto* a = e->appels.par_id(id);
        EXPECT_TRUE(a->id_moteur.has_value());
        EXPECT_EQ(a->vue.sens, Sens::sortant);
        EXPECT_EQ(a->vue.numero, "uas1");
        EXPECT_FALSE(a->vue.via_standard);
    }

    auto fin = envoyer("raccrocher", {{"id", id}});
    ASSERT_TRUE(fin) << fin.error();
    ASSERT_TRUE(attendre_appel(id, [](const Appel& a) { return a.fin.has_value(); })) << "appel non terminé";
    // The history line is written by the end's effects, right after the end is set.
    essai::attendre_que(
        [&] { return !tarvenn::coeur::etat_coeur(*coeur_).verrouiller()->historique.empty(); });
    auto e = tarvenn::coeur::etat_coeur(*coeur_).verrouiller();
    EXPECT_EQ(e->appels.par_id(id)->raison_fin, "Connection reset by user");
    ASSERT_EQ(e->historique.size(), 1u);
    EXPECT_EQ(e->historique[0].id, id);
    EXPECT_EQ(e->historique[0].issue, IssueAppel::abouti);
    EXPECT_TRUE(hote_->messages.empty()) << hote_->messages.front();
}

// A call received on the outside account or the switch's; the caller's SIP Call-ID of the usual length, or
// longer than the program keeps an engine's call id (the engine takes the Call-ID as the call's id).
struct CasEntrant {
    CompteAppel compte;
    bool call_id_long = false;
};
class AppelEntrantReelTest : public AppelReelTest, public ::testing::WithParamInterface<CasEntrant> {};

TEST_P(AppelEntrantReelTest, SonneDecrochePuisRaccrocheParLAppelant) {
    ASSERT_NO_FATAL_FAILURE(demarrer_moteur());
    ASSERT_NO_FATAL_FAILURE(inscrire_puis_relier_le_coeur(GetParam().compte));
    const bool standard = GetParam().compte == CompteAppel::standard;
    std::vector<std::string> options;
    if (GetParam().call_id_long) options = {"-cid_str", std::string(320, 'c') + "-%u-%p@%s"};
    auto appelant = sip::lancer_appelant(sip::scenario_appelant_qui_raccroche(donnees_.chemin(), 1500),
                                         registrar(), standard ? "p-12" : "alice", options);
    ASSERT_TRUE(appelant.has_value()) << appelant.error();

    auto sonne = attendre_appel_publie([](const nlohmann::json& a) { return a["phase"] == "sonne"; });
    ASSERT_TRUE(sonne.has_value()) << "l'appel entrant ne sonne pas dans l'état publié : " << dernier_etat();
    EXPECT_EQ((*sonne)["sens"], "entrant");
    EXPECT_EQ((*sonne)["numero"], "0611223344");
    EXPECT_EQ((*sonne)["nom"], "Cabinet Test");
    EXPECT_EQ((*sonne)["viaStandard"], standard);
    EXPECT_TRUE((*sonne)["decrocheLe"].is_null());
    const auto id = (*sonne)["id"].get<std::string>();

    auto decroche = envoyer("decrocher", {{"id", id}});
    ASSERT_TRUE(decroche) << decroche.error();
    EXPECT_EQ(*decroche, commun::Json(nullptr));
    auto en_cours = attendre_appel_publie(
        [&](const nlohmann::json& a) { return a["id"] == id && a["phase"] == "en_cours"; });
    ASSERT_TRUE(en_cours.has_value()) << "appel non décroché" << messages();
    EXPECT_FALSE((*en_cours)["decrocheLe"].is_null());
    // The program names the call within its bound, whatever the caller's Call-ID.
    EXPECT_LE(
        tarvenn::coeur::etat_coeur(*coeur_).verrouiller()->appels.par_id(id)->id_moteur.value_or("").size(),
        commun::bornes::identifiant_octets);

    // The caller hangs up: the call ends and the history gets its line (written by the end's effects).
    ASSERT_TRUE(attendre_appel(id, [](const Appel& a) { return a.fin.has_value(); })) << "appel non terminé";
    essai::attendre_que(
        [&] { return !tarvenn::coeur::etat_coeur(*coeur_).verrouiller()->historique.empty(); });
    {
        auto e = tarvenn::coeur::etat_coeur(*coeur_).verrouiller();
        ASSERT_EQ(e->historique.size(), 1u);
        const auto& ligne = e->historique[0];
        EXPECT_EQ(ligne.id, id);
        EXPECT_EQ(ligne.sens, Sens::entrant);
        EXPECT_EQ(ligne.numero, "0611223344");
        EXPECT_EQ(ligne.issue, IssueAppel::abouti);
        EXPECT_FALSE(ligne.manque);
    }
    // The snapshot published after the end counts that line.
    EXPECT_TRUE(hote_->attendre([](HoteFactice& h) {
        return !h.etats.empty() && nlohmann::json::parse(h.etats.back())["revisionHistorique"] == 1;
    }));
    // The caller got the answer to its BYE and ended its scenario well.
    ASSERT_TRUE(sip::attendre_fin(*appelant, 10s));
    EXPECT_TRUE(WIFEXITED(*appelant->statut()) && WEXITSTATUS(*appelant->statut()) == 0);
    EXPECT_TRUE(hote_->messages.empty()) << hote_->messages.front();
}

INSTANTIATE_TEST_SUITE_P(Comptes, AppelEntrantReelTest,
                         ::testing::Values(CasEntrant{CompteAppel::exterieur},
                                           CasEntrant{CompteAppel::standard},
                                           CasEntrant{CompteAppel::exterieur, true}),
                         [](const auto& info) {
                             return std::string(info.param.compte == CompteAppel::exterieur ? "Exterieur"
                                                                                            : "Standard") +
                                    (info.param.call_id_long ? "CallIdLong" : "");
                         });

// Attended transfer against real user agents (Debian's linphone-cli, registered on the same registrar): the
// customer is called, the colleague consulted, then the customer is handed to the colleague in place of the
// consultation. Through the switch account the program holds and dials itself and finishes with a transfer
// of the customer; through the outside account the engine's attended transfer (carried out by the gateway)
// is used. Either way the customer's phone replaces the consultation (REFER with Replaces): the colleague's
// phone ends the consultation itself, the customer's call ends as transferred, and nobody rings twice.
class TransfertAssisteReelTest : public AppelReelTest, public ::testing::WithParamInterface<CompteAppel> {};

TEST_P(TransfertAssisteReelTest, LeClientRemplaceLaConsultationChezLeCollegue) {
    if (auto absent = sip::programme_absent({sip::linphonec})) GTEST_SKIP() << *absent << " absent";
    ASSERT_NO_FATAL_FAILURE(demarrer_moteur());
    ASSERT_NO_FATAL_FAILURE(inscrire_puis_relier_le_coeur(GetParam()));
    auto client = sip::Linphone::lancer(donnees_.chemin(), "lina", registrar());
    ASSERT_TRUE(client.has_value()) << client.error();
    auto collegue = sip::Linphone::lancer(donnees_.chemin(), "linb", registrar());
    ASSERT_TRUE(collegue.has_value()) << collegue.error();

    auto r = envoyer("appeler", {{"numero", "sip:lina@" + registrar()}});
    ASSERT_TRUE(r) << r.error();
    const auto origine = r->get<std::string>();
    ASSERT_TRUE(attendre_appel(origine, [](const Appel& a) { return a.vue.phase == PhaseAppel::en_cours; }))
        << "appel du client non établi : " << dernier_etat();

    auto debut = debuter_transfert_assiste(*coeur_, origine, "sip:linb@" + registrar(), std::nullopt);
    ASSERT_TRUE(debut) << debut.error();
    const auto consultation = attendre_consultation(origine);
    ASSERT_FALSE(consultation.empty()) << "pas de consultation : " << dernier_etat();
    ASSERT_TRUE(attendre_appel(consultation, [](const Appel& a) { return a.decroche(); }))
        << "consultation non décrochée : " << dernier_etat();
    {
        auto e = tarvenn::coeur::etat_coeur(*coeur_).verrouiller();
        // Through the switch the program holds and dials itself; otherwise the engine's transfer is used,
        // with no fall-back to the program's own form.
        EXPECT_EQ(e->appels.par_id(origine)->transfert_assiste->par_moteur,
                  GetParam() == CompteAppel::exterieur);
    }
    const auto avant = collegue->sortie().size();

    auto fin =
        operation_appel(*coeur_, [&](EtatCoeur& e) { return achever_transfert_assiste(e.appels, origine); });
    ASSERT_FALSE(fin.has_value()) << *fin;

    // The colleague's phone took the customer in place of the consultation and ended the consultation.
    ASSERT_TRUE(attendre_appel(
        consultation, [](const Appel& a) { return a.fin.has_value(); }, 20s))
        << "la consultation reste ouverte : " << dernier_etat() << messages();
    ASSERT_TRUE(attendre_appel(
        origine, [](const Appel& a) { return a.fin.has_value(); }, 20s))
        << "l'appel du client reste ouvert : " << dernier_etat();
    {
        auto e = tarvenn::coeur::etat_coeur(*coeur_).verrouiller();
        EXPECT_EQ(e->appels.par_id(consultation)->raison_fin, "Connection reset by peer");
    }
    // The colleague's phone has one call, with the customer: it never rang for a second one.
    collegue->commande("calls");
    ASSERT_TRUE(collegue->attendre_sortie("sip:lina@", avant)) << collegue->sortie().substr(avant);
    EXPECT_EQ(collegue->sortie().find("New incoming call", avant), std::string::npos)
        << collegue->sortie().substr(avant);
    EXPECT_TRUE(hote_->messages.empty()) << hote_->messages.front();
}

// The colleague is another station of this program on Debian's engine 1.0, whose phone cannot take a
// replacement of its call: the transfer does not ask it to (its refusal would cost the customer's call);
// the customer is handed over by a plain transfer after the consultation is hung up, and the colleague
// answers the customer's call.
TEST_F(AppelReelTest, CollegueSansRemplacementRecoitLeClientParTransfertSimple) {
    if (auto absent = sip::programme_absent({sip::linphonec})) GTEST_SKIP() << *absent << " absent";
    ASSERT_NO_FATAL_FAILURE(demarrer_moteur());
    ASSERT_NO_FATAL_FAILURE(inscrire_puis_relier_le_coeur(CompteAppel::standard));
    auto client = sip::Linphone::lancer(donnees_.chemin(), "lina", registrar());
    ASSERT_TRUE(client.has_value()) << client.error();
    const auto dossier_collegue = donnees_.chemin() / "collegue";
    std::filesystem::create_directories(dossier_collegue);
    auto demarre =
        sip::MoteurEssai::demarrer(runtime_, sip::lanceur_passerelle(dossier_collegue, TARVENN_PASSERELLE),
                                   sip::configuration_essai(dossier_collegue, m::test::port_libre(true)));
    ASSERT_TRUE(demarre.has_value()) << demarre.error();
    auto collegue = std::move(*demarre);
    auto inscription = collegue.inscrire(
        sip::ligne_sans_messagerie(m::CompteSip{"bob", "bobpw", registrar(), "", "", "", "udp"}));
    ASSERT_TRUE(inscription && inscription->reussie);
    // The next call that rings at the colleague's.
    auto sonnerie = [&]() -> std::string {
        auto recu = collegue.attendre([](const m::EvenementMoteur& e) {
            return std::holds_alternative<m::AppelRecuSurCompte>(e) ||
                   std::holds_alternative<m::AppelRecu>(e);
        });
        if (!recu) return {};
        const auto appel = std::visit(
            [](const auto& x) -> std::string {
                if constexpr (requires { x.appel; }) return x.appel;
                return {};
            },
            *recu);
        return appel;
    };
    auto decrocher = [&](const std::string& appel) {
        ASSERT_FALSE(appel.empty()) << "rien ne sonne chez le collègue";
        EXPECT_TRUE(collegue.envoyer(m::Accepter{appel}).has_value());
    };

    auto r = envoyer("appeler", {{"numero", "sip:lina@" + registrar()}});
    ASSERT_TRUE(r) << r.error();
    const auto origine = r->get<std::string>();
    ASSERT_TRUE(attendre_appel(origine, [](const Appel& a) { return a.vue.phase == PhaseAppel::en_cours; }));
    auto debut = debuter_transfert_assiste(*coeur_, origine, "sip:bob@" + registrar(), std::nullopt);
    ASSERT_TRUE(debut) << debut.error();
    ASSERT_NO_FATAL_FAILURE(decrocher(sonnerie()));
    const auto consultation = attendre_consultation(origine);
    ASSERT_FALSE(consultation.empty());
    ASSERT_TRUE(attendre_appel(consultation, [](const Appel& a) { return a.decroche(); }));

    auto fin =
        operation_appel(*coeur_, [&](EtatCoeur& e) { return achever_transfert_assiste(e.appels, origine); });
    ASSERT_FALSE(fin.has_value()) << *fin;
    // The consultation ends first; then the customer's phone calls the colleague, who answers: the customer's
    // call ends as transferred. The colleague never has the two calls at once.
    const auto appel_du_client = sonnerie();
    EXPECT_TRUE(attendre_appel(
        consultation, [](const Appel& a) { return a.fin.has_value(); }, 2s))
        << "la consultation est encore ouverte quand le client appelle le collègue";
    ASSERT_NO_FATAL_FAILURE(decrocher(appel_du_client));
    ASSERT_TRUE(attendre_appel(
        origine, [](const Appel& a) { return a.fin.has_value(); }, 20s))
        << dernier_etat();
    ASSERT_TRUE(attendre_appel(
        consultation, [](const Appel& a) { return a.fin.has_value(); }, 20s));
    auto e = tarvenn::coeur::etat_coeur(*coeur_).verrouiller();
    EXPECT_EQ(e->appels.par_id(origine)->raison_fin, "Call transfered");
    EXPECT_EQ(e->appels.par_id(consultation)->raison_fin, "Connection reset by user");
    std::lock_guard v(hote_->mutex);
    EXPECT_TRUE(hote_->messages.empty()) << hote_->messages.front();
}

// Two calls at once against Debian's linphone-cli: the customer ("lina") and a second person ("linb"), both
// answering by themselves. What the customer's phone receives is counted on the loopback interface.
class DeuxAppelsReelTest : public AppelReelTest {
  protected:
    void SetUp() override {
        if (auto absent = sip::programme_absent({sip::linphonec}))
            TARVENN_SAUTER_HORS_CI(*absent + " absent");
        auto compteur = sip::CompteurUdp::ouvrir();
        if (!compteur) TARVENN_SAUTER_HORS_CI(compteur.error() + " : le son reçu ne se compte pas ici");
        compteur_ = std::move(*compteur);
        if (serveur_genre_) {
            // As on a desktop: the engine plays and records through a sound server.
            if (auto absent = essai::ServeurSon::absent(*serveur_genre_))
                TARVENN_SAUTER_HORS_CI(*absent + " absent");
            serveur_.emplace(modules_son_, *serveur_genre_, memoire_son_);
            ASSERT_TRUE(serveur_->pret()) << "le serveur de son privé ne démarre pas";
            ASSERT_TRUE(serveur_->definir_defauts("hp", "micro.monitor"));
            ::setenv("PULSE_SERVER", serveur_->adresse().c_str(), 1);
            son_ = true;
            faire_parler();
        }
        ASSERT_NO_FATAL_FAILURE(AppelReelTest::SetUp());
        if (son_) {
            // As the program runs it: the engine plays and records through the sound server.
            auto demarre = sip::MoteurEssai::demarrer(runtime_, TARVENN_PASSERELLE,
                                                      sip::configuration_essai(donnees_.chemin(), port_sip_));
            ASSERT_TRUE(demarre.has_value()) << demarre.error();
            moteur_.emplace(std::move(*demarre));
        } else {
            ASSERT_NO_FATAL_FAILURE(demarrer_moteur());
        }
        ASSERT_NO_FATAL_FAILURE(inscrire_puis_relier_le_coeur(compte_));
        auto client = sip::Linphone::lancer(donnees_.chemin(), "lina", registrar());
        ASSERT_TRUE(client.has_value()) << client.error();
        client_.emplace(std::move(*client));
        auto autre = sip::Linphone::lancer(donnees_.chemin(), nom_autre_, registrar());
        ASSERT_TRUE(autre.has_value()) << autre.error();
        autre_.emplace(std::move(*autre));
    }
    void TearDown() override {
        AppelReelTest::TearDown();
        client_.reset();
        autre_.reset();
        compteur_.reset();
        voix_.reset();
        if (serveur_) ::unsetenv("PULSE_SERVER");
        serveur_.reset();
    }

    // The user speaks: a tone into the microphone, for the whole test (or until the sound server ends).
    void faire_parler() {
        const auto ton = donnees_.chemin() / "voix.raw";
        if (!std::filesystem::exists(ton)) {
            std::vector<int16_t> e(8000 * 300);
            for (std::size_t i = 0; i < e.size(); ++i)
                e[i] = static_cast<int16_t>(6000 * std::sin(2 * 3.14159265358979 * 700 * i / 8000));
            std::ofstream(ton, std::ios::binary)
                .write(reinterpret_cast<const char*>(e.data()), static_cast<std::streamsize>(e.size() * 2));
        }
        voix_ = essai::Fils(essai::lancer({"/usr/bin/pacat", "--playback", "--raw", "--format=s16le",
                                           "--rate=8000", "--channels=1", "-d", "micro", ton.string()}));
    }

    // The customer's call, placed by the program and answered.
    std::string appeler_le_client() {
        auto r = envoyer("appeler", {{"numero", "sip:lina@" + registrar()}});
        EXPECT_TRUE(r) << r.error();
        if (!r) return {};
        const auto id = r->get<std::string>();
        EXPECT_TRUE(attendre_appel(id, [](const Appel& a) { return a.vue.phase == PhaseAppel::en_cours; }))
            << "appel du client non établi : " << dernier_etat();
        return id;
    }

    uint64_t son_recu_par_le_client() const { return compteur_->recus(client_->port_audio()); }

    // Waits until the customer's phone receives nothing more for half a second: its hold is in place.
    bool son_coupe_chez_le_client() {
        return se_tait([&] { return son_recu_par_le_client(); });
    }

    uint64_t son_entendu_par_le_client() const { return compteur_->audibles(client_->port_audio()); }

    // The engine reopens a call's sound as it reads the other side's answer to a hold, on the thread that also
    // reads the gateway's requests, and on a loaded machine for up to two seconds after that answer shows
    // (its ACK and anything else it would send wait as long). A request the engine itself answers (the gateway
    // answers some alone) comes back once this is over.
    ::testing::AssertionResult moteur_libre(const std::string& id) {
        const auto id_moteur =
            tarvenn::coeur::etat_coeur(*coeur_).verrouiller()->appels.par_id(id)->id_moteur.value_or("");
        if (auto r = moteur_->envoyer(m::DiagnosticAudio{id_moteur}); !r)
            return ::testing::AssertionFailure() << "le moteur ne répond pas : " << r.error();
        return ::testing::AssertionSuccess();
    }

    // For `duree`, the held call stays "attente" and the customer hears nothing of the user (the engine's
    // tone). The engine's own resume of the call can let its first packets out before the gateway holds the
    // call again (a round trip, longer on a loaded machine): they must carry only silence. Their count is
    // told, and none may arrive in the second half of the wait: the call is held again on the wire.
    void verifier_reste_en_attente(const std::string& id, std::chrono::milliseconds duree) {
        const auto avant = son_recu_par_le_client();
        const auto entendu_avant = son_entendu_par_le_client();
        const auto debut = std::chrono::steady_clock::now();
        std::optional<uint64_t> a_mi_chemin;
        while (std::chrono::steady_clock::now() < debut + duree) {
            {
                auto e = tarvenn::coeur::etat_coeur(*coeur_).verrouiller();
                ASSERT_EQ(e->appels.par_id(id)->vue.phase, PhaseAppel::attente) << dernier_etat();
            }
            if (!a_mi_chemin && std::chrono::steady_clock::now() >= debut + duree / 2)
                a_mi_chemin = son_recu_par_le_client();
            std::this_thread::sleep_for(50ms);
        }
        const auto apres = son_recu_par_le_client();
        RecordProperty("paquets_avant_la_remise_en_attente", static_cast<int>(apres - avant));
        if (apres != avant)
            std::cout << "paquets reçus par le client avant la remise en attente : " << apres - avant << '\n';
        EXPECT_EQ(son_entendu_par_le_client(), entendu_avant) << "le client en attente entend l'utilisateur";
        EXPECT_EQ(apres, a_mi_chemin.value_or(avant)) << "le client en attente reçoit encore du son";
    }

    // The customer's call resumed by the user: the customer hears the user again (what shows that the
    // counting hears it at all, and that the call's silence while held went with its hold).
    void reprendre_et_entendre(const std::string& id) {
        auto r = envoyer("attente", {{"id", id}, {"active", false}});
        ASSERT_TRUE(r) << r.error();
        const auto avant = son_entendu_par_le_client();
        EXPECT_TRUE(essai::attendre_que([&] { return son_entendu_par_le_client() > avant + 20; }, 10s))
            << "le client repris n'entend rien";
    }

    uint64_t son_recu_par_l_autre() const { return compteur_->recus(autre_->port_audio()); }

    // The user quits the program and opens it again on the same sound server: the engine and its gateway end
    // as the program ends them, start anew and register again; the core carries on with the new engine.
    void relancer_le_programme() {
        ASSERT_TRUE(moteur_->arreter()) << "le moteur ne s'arrête pas";
        // The engine ends on its own time after the request: the next one starts once it let go of its port.
        ASSERT_TRUE(essai::attendre_que([&] { return m::test::port_disponible(port_sip_); }))
            << "le moteur arrêté garde son port";
        arreter_la_pompe();
        moteur_.reset();
        auto demarre = sip::MoteurEssai::demarrer(runtime_, TARVENN_PASSERELLE,
                                                  sip::configuration_essai(donnees_.chemin(), port_sip_));
        ASSERT_TRUE(demarre.has_value()) << demarre.error();
        moteur_.emplace(std::move(*demarre));
        ASSERT_NO_FATAL_FAILURE(inscrire(compte_));
        tarvenn::coeur::etat_coeur(*coeur_).verrouiller()->moteur = moteur_->moteur;
        pomper();
    }

    // The user of the program's account, as callers dial it.
    std::string utilisateur() const { return compte_ == CompteAppel::standard ? "p-12" : "alice"; }

    // The second person calls the program: the ringing call's id (empty when nothing rings).
    std::string appel_de_l_autre() {
        const auto avant = dernier_numero_sonnant_;
        autre_->commande("call sip:" + utilisateur() + "@" + registrar());
        auto sonne = attendre_appel_publie([&](const nlohmann::json& a) {
            return a["phase"] == "sonne" && a["id"].get<std::string>() != avant;
        });
        EXPECT_TRUE(sonne.has_value()) << "l'appel entrant ne sonne pas : " << dernier_etat();
        if (!sonne) return {};
        dernier_numero_sonnant_ = (*sonne)["id"].get<std::string>();
        return dernier_numero_sonnant_;
    }

    // No command of the user was refused.
    void aucun_refus() {
        std::lock_guard v(hote_->mutex);
        for (const auto& m : hote_->messages)
            EXPECT_EQ(m.find("refusée"), std::string::npos) << m;
    }

    std::string dernier_numero_sonnant_;

    // Sound reaches that phone within a few seconds.
    bool entend(const std::function<uint64_t()>& recus) {
        const auto avant = recus();
        return essai::attendre_que([&] { return recus() > avant + 20; }, 10s);
    }

    // No sound reaches that phone for half a second, within a few seconds.
    bool se_tait(const std::function<uint64_t()>& recus) {
        return essai::attendre_que(
            [&] {
                const auto avant = recus();
                std::this_thread::sleep_for(500ms);
                return recus() == avant;
            },
            10s);
    }

    std::unique_ptr<sip::CompteurUdp> compteur_;
    std::optional<sip::Linphone> client_;
    std::optional<sip::Linphone> autre_;
    // The sound server the engine plays and records through, when the test sets one up; the account the
    // calls go through; the second person's user.
    std::optional<essai::GenreServeurSon> serveur_genre_;
    std::vector<std::string> modules_son_ = {"module-null-sink sink_name=hp",
                                             "module-null-sink sink_name=micro"};
    essai::ServeurSon::MemoireFlux memoire_son_;
    std::optional<essai::ServeurSon> serveur_;
    std::optional<essai::Fils> voix_;
    bool son_ = false;
    CompteAppel compte_ = CompteAppel::exterieur;
    std::string nom_autre_ = "linb";
};

// The conference from the window's commands, as the program runs it (its engine on a private sound server):
// the user invites a third person (a short number, as a colleague's extension) during the customer's call,
// joins the two calls, then leaves: the customer and the third person stay together.
class ConferenceReelleTest : public DeuxAppelsReelTest {
  protected:
    void SetUp() override {
        serveur_genre_ = essai::GenreServeurSon::pulseaudio;
        nom_autre_ = "222";
        DeuxAppelsReelTest::SetUp();
    }
};

// Two calls at once as on a desktop: the engine on a private PulseAudio server.
class AppelsServeurSonReelTest : public DeuxAppelsReelTest {
  protected:
    void SetUp() override {
        serveur_genre_ = essai::GenreServeurSon::pulseaudio;
        DeuxAppelsReelTest::SetUp();
    }

    // The customer's call, answered: placed by the program, or placed by the customer when `client_appelant`
    // (then the first call since the program started).
    std::string appel_du_client(bool client_appelant) {
        if (!client_appelant) return appeler_le_client();
        client_->commande("call sip:" + utilisateur() + "@" + registrar());
        auto sonne = attendre_appel_publie([](const nlohmann::json& a) { return a["phase"] == "sonne"; });
        EXPECT_TRUE(sonne.has_value()) << "l'appel du client ne sonne pas : " << dernier_etat();
        if (!sonne) return {};
        const auto id = (*sonne)["id"].get<std::string>();
        dernier_numero_sonnant_ = id;
        auto r = envoyer("decrocher", {{"id", id}});
        EXPECT_TRUE(r) << r.error();
        EXPECT_TRUE(attendre_appel(id, [](const Appel& a) { return a.vue.phase == PhaseAppel::en_cours; }))
            << "appel du client non établi : " << dernier_etat() << messages();
        return id;
    }

    // A call placed by the program to `utilisateur`'s phone, which rings there without answering.
    std::string appeler_sans_reponse(sip::Linphone& telephone, const std::string& utilisateur) {
        telephone.commande("autoanswer disable");
        const auto depuis = telephone.sortie().size();
        auto r = envoyer("appeler", {{"numero", "sip:" + utilisateur + "@" + registrar()}});
        EXPECT_TRUE(r) << r.error();
        if (!r) return {};
        EXPECT_TRUE(telephone.attendre_sortie("Receiving new incoming call", depuis)) << telephone.sortie();
        return r->get<std::string>();
    }

    // A second caller, answered by the user over the customer's call `client`, hangs up `apres_ms` after the
    // answer: the second call's id once it ended and the caller's phone finished (empty on a failure, reported).
    std::string second_appelant_qui_raccroche(const std::string& client, int apres_ms) {
        auto appelant = sip::lancer_appelant(sip::scenario_appelant_qui_raccroche(donnees_.chemin(), apres_ms),
                                             registrar(), utilisateur());
        EXPECT_TRUE(appelant.has_value()) << appelant.error();
        if (!appelant) return {};
        auto sonne = attendre_appel_publie(
            [&](const nlohmann::json& a) { return a["phase"] == "sonne" && a["id"] != client; });
        EXPECT_TRUE(sonne.has_value()) << "le second appel ne sonne pas : " << dernier_etat();
        if (!sonne) return {};
        const auto second = (*sonne)["id"].get<std::string>();
        auto decroche = envoyer("decrocher", {{"id", second}});
        EXPECT_TRUE(decroche) << decroche.error();
        if (!decroche) return {};
        if (!attendre_appel(second, [](const Appel& a) { return a.fin.has_value(); })) {
            ADD_FAILURE() << "le second appel ne finit pas : " << dernier_etat();
            return {};
        }
        // The caller's phone got the answer, and its BYE was answered.
        EXPECT_TRUE(sip::attendre_fin(*appelant, 10s));
        EXPECT_TRUE(WIFEXITED(*appelant->statut()) && WEXITSTATUS(*appelant->statut()) == 0);
        return second;
    }

    // The history line of the call `id`, once written.
    std::optional<LigneHistorique> ligne_historique(const std::string& id) {
        essai::attendre_que([&] {
            auto e = tarvenn::coeur::etat_coeur(*coeur_).verrouiller();
            return std::ranges::any_of(e->historique, [&](const auto& l) { return l.id == id; });
        });
        auto e = tarvenn::coeur::etat_coeur(*coeur_).verrouiller();
        auto ligne = std::ranges::find_if(e->historique, [&](const auto& l) { return l.id == id; });
        if (ligne == e->historique.end()) return std::nullopt;
        return *ligne;
    }

    PhaseAppel phase(const std::string& id) {
        return tarvenn::coeur::etat_coeur(*coeur_).verrouiller()->appels.par_id(id)->vue.phase;
    }

    // The user's voice reaches the phone `entend` and never the phone `tenu`: once the hold has settled (the
    // held phone receiving nothing audible for a second), for two more seconds the held phone receives
    // nothing audible while the other receives the user.
    void seul_entend(const sip::Linphone& entend, const sip::Linphone& tenu, const std::string& qui) {
        SCOPED_TRACE(qui);
        auto audibles = [&](const sip::Linphone& t) { return compteur_->audibles(t.port_audio()); };
        EXPECT_TRUE(essai::attendre_que(
            [&] {
                const auto avant = audibles(tenu);
                std::this_thread::sleep_for(1s);
                return audibles(tenu) == avant;
            },
            10s))
            << "le correspondant en attente entend toujours l'utilisateur";
        const auto tenu_avant = audibles(tenu);
        const auto entend_avant = audibles(entend);
        std::this_thread::sleep_for(2s);
        EXPECT_EQ(audibles(tenu), tenu_avant) << "le correspondant en attente entend l'utilisateur";
        EXPECT_GT(audibles(entend), entend_avant + 20)
            << "le correspondant courant n'entend pas l'utilisateur";
    }
};

// The same, the customer's call placed by the program or by the customer.
class DeuxAppelsServeurSonReelTest : public AppelsServeurSonReelTest,
                                     public ::testing::WithParamInterface<bool> {};

// The program just started, as on a desktop (a sound server, nothing dialled yet), on the outside account or
// the switch's, on PulseAudio or PipeWire.
class DemarrageReelTest
    : public DeuxAppelsReelTest,
      public ::testing::WithParamInterface<std::tuple<CompteAppel, essai::GenreServeurSon>> {
  protected:
    void SetUp() override {
        compte_ = std::get<0>(GetParam());
        serveur_genre_ = std::get<1>(GetParam());
        DeuxAppelsReelTest::SetUp();
    }
};

// The customer is put on hold by answering a second call; that call ends: the engine takes the customer off
// hold by itself, and the gateway holds it again before any sound leaves.
TEST_F(DeuxAppelsReelTest, DoubleAppelRaccrocheLeClientResteEnAttente) {
    const auto client = appeler_le_client();
    ASSERT_FALSE(client.empty());
    autre_->commande("call sip:alice@" + registrar());
    auto sonne = attendre_appel_publie([](const nlohmann::json& a) { return a["phase"] == "sonne"; });
    ASSERT_TRUE(sonne.has_value()) << "le second appel ne sonne pas : " << dernier_etat();
    const auto second = (*sonne)["id"].get<std::string>();
    auto decroche = envoyer("decrocher", {{"id", second}});
    ASSERT_TRUE(decroche) << decroche.error();
    ASSERT_TRUE(attendre_appel(second, [](const Appel& a) { return a.vue.phase == PhaseAppel::en_cours; }));
    ASSERT_TRUE(son_coupe_chez_le_client()) << "le client en attente reçoit encore du son";

    auto fin = envoyer("raccrocher", {{"id", second}});
    ASSERT_TRUE(fin) << fin.error();
    ASSERT_TRUE(attendre_appel(second, [](const Appel& a) { return a.fin.has_value(); }));
    ASSERT_NO_FATAL_FAILURE(verifier_reste_en_attente(client, 4s));
    ASSERT_NO_FATAL_FAILURE(reprendre_et_entendre(client));
}

// Both phones call the user, who is free, at once; "Répondre" on either ringing call answers that one on the
// wire: its caller hears the user, while the other call rings on, unanswered and shown ringing. That one is
// answered next: its caller hears the user and the first waits on hold.
TEST_F(DeuxAppelsReelTest, DeuxAppelsQuiSonnentChacunSeDecroche) {
    auto recus = [&](const sip::Linphone& t) { return compteur_->recus(t.port_audio()); };
    auto audibles = [&](const sip::Linphone& t) { return compteur_->audibles(t.port_audio()); };
    for (bool client_d_abord : {true, false}) {
        SCOPED_TRACE(client_d_abord ? "le premier appel décroché" : "le second appel décroché");
        client_->commande("call sip:alice@" + registrar());
        autre_->commande("call sip:alice@" + registrar());
        // The ringing call of each phone (the caller's user in its address).
        std::string id_client, id_autre;
        ASSERT_TRUE(essai::attendre_que([&] {
            auto e = tarvenn::coeur::etat_coeur(*coeur_).verrouiller();
            for (const auto& a : e->appels.appels) {
                if (!a.ouvert() || a.vue.phase != PhaseAppel::sonne) continue;
                if (a.uri_distante.starts_with("sip:lina@")) id_client = a.vue.id;
                if (a.uri_distante.starts_with("sip:linb@")) id_autre = a.vue.id;
            }
            return !id_client.empty() && !id_autre.empty();
        })) << "les deux appels ne sonnent pas : "
            << dernier_etat() << client_->sortie() << autre_->sortie();
        const auto& premier = client_d_abord ? *client_ : *autre_;
        const auto& second = client_d_abord ? *autre_ : *client_;
        const auto& id_premier = client_d_abord ? id_client : id_autre;
        const auto& id_second = client_d_abord ? id_autre : id_client;

        // "Répondre" on the call `id`: live, and its caller hears the user.
        auto repondre = [&](const std::string& id, const sip::Linphone& telephone) {
            auto r = envoyer("decrocher", {{"id", id}});
            ASSERT_TRUE(r) << r.error();
            ASSERT_TRUE(
                attendre_appel(id, [](const Appel& a) { return a.vue.phase == PhaseAppel::en_cours; }))
                << dernier_etat() << messages();
            EXPECT_TRUE(entend([&] { return audibles(telephone); }))
                << "l'appelant décroché n'entend pas l'utilisateur";
        };

        const auto second_avant = recus(second);
        ASSERT_NO_FATAL_FAILURE(repondre(id_premier, premier));
        EXPECT_EQ(recus(second), second_avant) << "l'appelant qui sonne encore reçoit du son";
        EXPECT_TRUE(attendre_appel_publie([&](const nlohmann::json& a) {
            return a["id"] == id_second && a["phase"] == "sonne";
        })) << dernier_etat();

        ASSERT_NO_FATAL_FAILURE(repondre(id_second, second));
        EXPECT_TRUE(attendre_appel(id_premier, [](const Appel& a) {
            return a.vue.phase == PhaseAppel::attente;
        })) << dernier_etat();
        EXPECT_TRUE(se_tait([&] { return recus(premier); })) << "l'appelant tenu reçoit encore du son";
        aucun_refus();
        // Both phones free again before they call anew.
        const auto fin_client = client_->sortie().size(), fin_autre = autre_->sortie().size();
        for (const auto& id : {id_client, id_autre}) {
            ASSERT_TRUE(envoyer("raccrocher", {{"id", id}}));
            ASSERT_TRUE(attendre_appel(id, [](const Appel& a) { return a.fin.has_value(); }))
                << dernier_etat();
        }
        ASSERT_TRUE(client_->attendre_sortie("ended", fin_client)) << client_->sortie();
        ASSERT_TRUE(autre_->attendre_sortie("ended", fin_autre)) << autre_->sortie();
        if (HasFailure()) return;
    }
}

// The colleague consulted during an attended transfer hangs up: the customer stays on hold, and silent.
TEST_F(DeuxAppelsReelTest, ConsultationRaccrocheeParLeCollegueLeClientResteEnAttente) {
    const auto client = appeler_le_client();
    ASSERT_FALSE(client.empty());
    auto debut = debuter_transfert_assiste(*coeur_, client, "sip:linb@" + registrar(), std::nullopt);
    ASSERT_TRUE(debut) << debut.error();
    const auto consultation = attendre_consultation(client);
    ASSERT_FALSE(consultation.empty()) << "pas de consultation : " << dernier_etat();
    ASSERT_TRUE(attendre_appel(consultation, [](const Appel& a) { return a.decroche(); }));
    ASSERT_TRUE(son_coupe_chez_le_client()) << "le client en attente reçoit encore du son";

    autre_->commande("terminate");
    ASSERT_TRUE(attendre_appel(consultation, [](const Appel& a) { return a.fin.has_value(); }));
    ASSERT_TRUE(attendre_appel(client, [](const Appel& a) { return a.vue.phase == PhaseAppel::attente; }))
        << dernier_etat();
    ASSERT_NO_FATAL_FAILURE(verifier_reste_en_attente(client, 4s));
    ASSERT_NO_FATAL_FAILURE(reprendre_et_entendre(client));
}

// The customer's phone puts the call on hold, then resumes it: the call shows it both times.
TEST_F(DeuxAppelsReelTest, AttenteDuCorrespondantMontree) {
    const auto client = appeler_le_client();
    ASSERT_FALSE(client.empty());
    client_->commande("pause");
    EXPECT_TRUE(attendre_appel_publie([&](const nlohmann::json& a) {
        return a["id"] == client && a["attenteDistante"] == true;
    })) << dernier_etat();
    ASSERT_TRUE(client_->attendre_sortie("is now paused"));
    client_->commande("resume 1");
    EXPECT_TRUE(attendre_appel(client, [](const Appel& a) { return !a.vue.attente_distante; }))
        << dernier_etat() << client_->sortie();
    EXPECT_EQ(tarvenn::coeur::etat_coeur(*coeur_).verrouiller()->appels.par_id(client)->vue.phase,
              PhaseAppel::en_cours);
}

// The customer's phone transfers the call to linb: the program's phone calls linb, the user reads that the
// customer transferred the call (never that a transfer of the user's failed), and the customer's call ends
// with its history line, as its dialog ends on the wire (the engine never reports that end).
// The customer's call placed by the program, or by the customer as the first call since the program started.
class TransfereParLeCorrespondantTest : public AppelsServeurSonReelTest,
                                        public ::testing::WithParamInterface<std::tuple<bool, bool>> {};

TEST_P(TransfereParLeCorrespondantTest, LAncienAppelSeTermine) {
    const auto client = appel_du_client(std::get<1>(GetParam()));
    ASSERT_FALSE(client.empty());
    if (std::get<0>(GetParam())) {
        // As desk phones do: the customer's phone holds the call, then transfers it.
        client_->commande("pause");
        ASSERT_TRUE(client_->attendre_sortie("is now paused")) << client_->sortie();
    }
    client_->commande("transfer 1 sip:linb@" + registrar());
    std::string nouvel;
    ASSERT_TRUE(essai::attendre_que([&] {
        auto e = tarvenn::coeur::etat_coeur(*coeur_).verrouiller();
        for (const auto& a : e->appels.appels)
            if (a.vue.id != client && a.vue.numero == "linb" && a.vue.phase == PhaseAppel::en_cours)
                nouvel = a.vue.id;
        return !nouvel.empty();
    })) << "pas d'appel établi vers linb : "
        << dernier_etat() << messages();
    ASSERT_TRUE(attendre_appel(
        client, [](const Appel& a) { return a.fin.has_value(); }, 20s))
        << dernier_etat();
    EXPECT_TRUE(essai::attendre_que([&] {
        auto e = tarvenn::coeur::etat_coeur(*coeur_).verrouiller();
        return std::any_of(e->historique.begin(), e->historique.end(),
                           [&](const LigneHistorique& l) { return l.id == client; });
    })) << "pas de ligne d'historique pour l'appel transféré";
    std::this_thread::sleep_for(1500ms);
    {
        auto e = tarvenn::coeur::etat_coeur(*coeur_).verrouiller();
        EXPECT_EQ(std::count_if(e->appels.appels.begin(), e->appels.appels.end(),
                                [](const Appel& a) { return a.ouvert(); }),
                  1)
            << dernier_etat();
    }
    std::vector<std::string> lus;
    {
        std::lock_guard v(hote_->mutex);
        lus = hote_->messages;
    }
    ASSERT_FALSE(lus.empty());
    EXPECT_EQ(lus.front(), "lina a transféré l'appel vers linb : votre téléphone l'appelle.") << messages();
    for (const auto& m : lus)
        EXPECT_EQ(m.find("échoué"), std::string::npos) << m;
}

INSTANTIATE_TEST_SUITE_P(Telephones, TransfereParLeCorrespondantTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool()), [](const auto& info) {
                             return std::string(std::get<0>(info.param) ? "ApresAttente" : "Direct") +
                                    (std::get<1>(info.param) ? "ClientAppelant" : "ClientAppele");
                         });

// The customer's phone transfers the call to an address nothing answers at: the call the engine places there
// fails with a French text once the engine gives up, and the customer's call, still up on the wire, is not
// reported lost.
TEST_F(DeuxAppelsReelTest, TransfereVersUneAdresseInjoignable) {
    const auto client = appeler_le_client();
    ASSERT_FALSE(client.empty());
    client_->commande("transfer 1 sip:personne@127.0.0.1:9");
    ASSERT_TRUE(essai::attendre_que(
        [&] {
            std::lock_guard v(hote_->mutex);
            return std::any_of(hote_->messages.begin(), hote_->messages.end(), [](const std::string& m) {
                return m.starts_with("Appel vers personne non abouti");
            });
        },
        45s))
        << dernier_etat() << messages();
    // The customer's call was never reported lost: it stays open with the customer, as on the customer's
    // phone.
    EXPECT_TRUE(tarvenn::coeur::etat_coeur(*coeur_).verrouiller()->appels.par_id(client)->ouvert());
    EXPECT_EQ(client_->sortie().find("Call 1 with sip:alice@" + registrar() + " ended"), std::string::npos)
        << client_->sortie();
    std::lock_guard v(hote_->mutex);
    for (const auto& m : hote_->messages)
        EXPECT_EQ(m.find("échoué"), std::string::npos) << m;
}

// The first call after the start is incoming, as it often is on a desktop: declining it ends it, and the next
// one is answered, held and resumed, muted, sent a digit and hung up, each command acting on that call. While
// the program holds the call, the call does not show the other side holding it.
TEST_P(DemarrageReelTest, LePremierAppelEntrantSeRefuseEtLeSuivantSeCommande) {
    const auto refuse = appel_de_l_autre();
    ASSERT_FALSE(refuse.empty());
    auto r = envoyer("raccrocher", {{"id", refuse}});
    ASSERT_TRUE(r) << r.error();
    ASSERT_TRUE(attendre_appel(refuse, [](const Appel& a) { return a.fin.has_value(); }))
        << "l'appel refusé sonne encore : " << dernier_etat() << messages();
    // The caller's phone shows its call ended.
    ASSERT_TRUE(autre_->attendre_sortie("Call 1 with")) << autre_->sortie();

    const auto id = appel_de_l_autre();
    ASSERT_FALSE(id.empty());
    r = envoyer("decrocher", {{"id", id}});
    ASSERT_TRUE(r) << r.error();
    ASSERT_TRUE(attendre_appel(id, [](const Appel& a) { return a.vue.phase == PhaseAppel::en_cours; }))
        << "appel non décroché : " << dernier_etat() << messages();
    ASSERT_TRUE(entend([&] { return son_recu_par_l_autre(); })) << "l'appelant n'entend rien";

    r = envoyer("attente", {{"id", id}, {"active", true}});
    ASSERT_TRUE(r) << r.error();
    ASSERT_TRUE(se_tait([&] { return son_recu_par_l_autre(); }))
        << "l'appel mis en attente envoie encore du son";
    // The other side answered the hold; it holds nothing itself.
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(tarvenn::coeur::etat_coeur(*coeur_).verrouiller()->appels.par_id(id)->vue.attente_distante)
        << dernier_etat();
    r = envoyer("attente", {{"id", id}, {"active", false}});
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(entend([&] { return son_recu_par_l_autre(); })) << "l'appel repris n'envoie rien";
    for (bool muet : {true, false}) {
        r = envoyer("muet", {{"id", id}, {"actif", muet}});
        EXPECT_TRUE(r) << r.error();
    }
    r = envoyer("dtmf", {{"id", id}, {"touches", "5"}});
    EXPECT_TRUE(r) << r.error();

    const auto raccroche = std::chrono::steady_clock::now();
    r = envoyer("raccrocher", {{"id", id}});
    ASSERT_TRUE(r) << r.error();
    ASSERT_TRUE(attendre_appel(id, [](const Appel& a) { return a.fin.has_value(); }))
        << "appel non terminé : " << dernier_etat() << messages();
    // How long the end took to show (its dialog ends on the wire within a round trip): told, not judged.
    const auto delai =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - raccroche);
    RecordProperty("fin_apres_raccrocher_ms", static_cast<int>(delai.count()));
    std::cout << "fin montrée " << delai.count() << " ms après le raccrocher\n";
    essai::attendre_que(
        [&] { return tarvenn::coeur::etat_coeur(*coeur_).verrouiller()->historique.size() >= 2; });
    EXPECT_EQ(tarvenn::coeur::etat_coeur(*coeur_).verrouiller()->historique.size(), 2u);
    aucun_refus();
}

INSTANTIATE_TEST_SUITE_P(
    Comptes, DemarrageReelTest,
    ::testing::Combine(::testing::Values(CompteAppel::exterieur, CompteAppel::standard),
                       ::testing::Values(essai::GenreServeurSon::pulseaudio,
                                         essai::GenreServeurSon::pipewire)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param) == CompteAppel::exterieur ? "Exterieur" : "Standard") +
               essai::nom_serveur_son(std::get<1>(info.param));
    });

// The customer is put on hold by answering a second call, and that call's caller hangs up: the customer stays
// on hold, and silent, on a desktop's sound server.
TEST_P(DeuxAppelsServeurSonReelTest, LAppelantDuDoubleAppelRaccrocheLeClientResteEnAttente) {
    const auto client = appel_du_client(GetParam());
    ASSERT_FALSE(client.empty());
    const auto second = appel_de_l_autre();
    ASSERT_FALSE(second.empty());
    auto decroche = envoyer("decrocher", {{"id", second}});
    ASSERT_TRUE(decroche) << decroche.error();
    ASSERT_TRUE(attendre_appel(second, [](const Appel& a) { return a.vue.phase == PhaseAppel::en_cours; }));
    ASSERT_TRUE(son_coupe_chez_le_client()) << "le client en attente reçoit encore du son";

    autre_->commande("terminate");
    ASSERT_TRUE(attendre_appel(second, [](const Appel& a) { return a.fin.has_value(); }));
    ASSERT_NO_FATAL_FAILURE(verifier_reste_en_attente(client, 4s));
    ASSERT_NO_FATAL_FAILURE(reprendre_et_entendre(client));
    aucun_refus();
}

// The customer is on hold when another call rings and its caller gives up: the customer stays on hold.
TEST_P(DeuxAppelsServeurSonReelTest, UnAppelAbandonneAvantReponseLaisseLeClientEnAttente) {
    const auto client = appel_du_client(GetParam());
    ASSERT_FALSE(client.empty());
    auto r = envoyer("attente", {{"id", client}, {"active", true}});
    ASSERT_TRUE(r) << r.error();
    ASSERT_TRUE(son_coupe_chez_le_client()) << "le client en attente reçoit encore du son";
    const auto second = appel_de_l_autre();
    ASSERT_FALSE(second.empty());
    autre_->commande("terminate");
    ASSERT_TRUE(attendre_appel(second, [](const Appel& a) { return a.fin.has_value(); }));
    ASSERT_NO_FATAL_FAILURE(verifier_reste_en_attente(client, 4s));
    ASSERT_NO_FATAL_FAILURE(reprendre_et_entendre(client));
}

// A second call taken as the window's banner takes it: the call in progress is held first, then the ringing
// call answered. On the wire the customer then receives nothing, the second caller hears the user; the
// window's "Reprendre" brings the customer back the same way, and the second caller no longer hears the user.
TEST_F(AppelsServeurSonReelTest, SecondAppelPrisDuBandeauTientLePremierEtLAutreEntendLUtilisateur) {
    const auto client = appeler_le_client();
    ASSERT_FALSE(client.empty());
    ASSERT_TRUE(entend([&] { return son_entendu_par_le_client(); }))
        << "le client n'entend pas l'utilisateur";
    const auto second = appel_de_l_autre();
    ASSERT_FALSE(second.empty());

    auto tenu = envoyer("attente", {{"id", client}, {"active", true}});
    ASSERT_TRUE(tenu) << tenu.error();
    auto decroche = envoyer("decrocher", {{"id", second}});
    ASSERT_TRUE(decroche) << decroche.error();
    ASSERT_TRUE(attendre_appel(second, [](const Appel& a) { return a.vue.phase == PhaseAppel::en_cours; }))
        << dernier_etat() << messages();
    ASSERT_TRUE(son_coupe_chez_le_client()) << "le client en attente reçoit encore du son";
    const auto entendu_par_le_client = son_entendu_par_le_client();
    EXPECT_TRUE(entend([&] { return compteur_->audibles(autre_->port_audio()); }))
        << "le second appelant n'entend pas l'utilisateur";
    EXPECT_EQ(son_entendu_par_le_client(), entendu_par_le_client)
        << "le client en attente entend l'utilisateur";
    EXPECT_EQ(tarvenn::coeur::etat_coeur(*coeur_).verrouiller()->appels.par_id(client)->vue.phase,
              PhaseAppel::attente);

    auto echange = envoyer("attente", {{"id", second}, {"active", true}});
    ASSERT_TRUE(echange) << echange.error();
    ASSERT_NO_FATAL_FAILURE(reprendre_et_entendre(client));
    EXPECT_TRUE(se_tait([&] { return son_recu_par_l_autre(); }))
        << "le second appelant, tenu, reçoit encore du son";
    aucun_refus();
}

// Two calls placed one after the other ring at once, and their people answer in either order: the call
// answered first stays with the user, the one answered while it is live waits on hold, and shows it; only the
// first person hears the user. "Reprendre" on the held call (the current one held first, as the window does)
// gives the user to the other person alone.
TEST_F(AppelsServeurSonReelTest, DeuxAppelsSortantsRepondusUnSeulEntendLUtilisateur) {
    for (bool client_d_abord : {true, false}) {
        SCOPED_TRACE(client_d_abord ? "le client répond le premier" : "l'autre répond le premier");
        const auto client = appeler_sans_reponse(*client_, "lina");
        const auto autre = appeler_sans_reponse(*autre_, "linb");
        ASSERT_FALSE(client.empty() || autre.empty());
        auto& premier = client_d_abord ? *client_ : *autre_;
        auto& second = client_d_abord ? *autre_ : *client_;
        const auto& id_premier = client_d_abord ? client : autre;
        const auto& id_second = client_d_abord ? autre : client;
        premier.commande("answer");
        ASSERT_TRUE(attendre_appel(id_premier, [](const Appel& a) {
            return a.vue.phase == PhaseAppel::en_cours;
        })) << dernier_etat();
        second.commande("answer");
        ASSERT_TRUE(attendre_appel(id_second, [](const Appel& a) { return a.decroche(); })) << dernier_etat();
        EXPECT_TRUE(attendre_appel(
            id_second, [](const Appel& a) { return a.vue.phase == PhaseAppel::attente; }, 5s))
            << dernier_etat();
        EXPECT_EQ(phase(id_premier), PhaseAppel::en_cours) << dernier_etat();
        seul_entend(premier, second, "deux appels répondus");

        ASSERT_TRUE(envoyer("attente", {{"id", id_premier}, {"active", true}}));
        ASSERT_TRUE(envoyer("attente", {{"id", id_second}, {"active", false}}));
        EXPECT_EQ(phase(id_premier), PhaseAppel::attente);
        EXPECT_EQ(phase(id_second), PhaseAppel::en_cours);
        seul_entend(second, premier, "l'appel tenu repris");
        aucun_refus();
        for (const auto& id : {client, autre}) {
            ASSERT_TRUE(envoyer("raccrocher", {{"id", id}}));
            ASSERT_TRUE(attendre_appel(id, [](const Appel& a) { return a.fin.has_value(); }))
                << dernier_etat();
        }
        if (HasFailure()) return;
    }
}

// The customer's call rings while the user talks with a second person who called; the customer answers: the
// engine puts the customer on hold by itself on the wire, and the call shows it held, the second person alone
// hearing the user. "Reprendre" then resumes the customer (the second person held first), who alone hears
// the user.
TEST_F(AppelsServeurSonReelTest, AppelSortantReponduPendantUnAutreMontreEnAttentePuisRepris) {
    const auto client = appeler_sans_reponse(*client_, "lina");
    ASSERT_FALSE(client.empty());
    const auto second = appel_de_l_autre();
    ASSERT_FALSE(second.empty());
    auto decroche = envoyer("decrocher", {{"id", second}});
    ASSERT_TRUE(decroche) << decroche.error();
    ASSERT_TRUE(attendre_appel(second, [](const Appel& a) { return a.vue.phase == PhaseAppel::en_cours; }));
    const auto depuis = client_->sortie().size();
    client_->commande("answer");
    ASSERT_TRUE(attendre_appel(client, [](const Appel& a) { return a.decroche(); })) << dernier_etat();
    EXPECT_TRUE(client_->attendre_sortie("has been paused by", depuis)) << client_->sortie();
    EXPECT_TRUE(attendre_appel(
        client, [](const Appel& a) { return a.vue.phase == PhaseAppel::attente && !a.vue.attente_distante; },
        5s))
        << dernier_etat();
    EXPECT_EQ(phase(second), PhaseAppel::en_cours) << dernier_etat();
    seul_entend(*autre_, *client_, "le client répond pendant l'autre appel");

    ASSERT_TRUE(envoyer("attente", {{"id", second}, {"active", true}}));
    ASSERT_TRUE(envoyer("attente", {{"id", client}, {"active", false}}));
    seul_entend(*client_, *autre_, "le client repris");
    EXPECT_EQ(phase(client), PhaseAppel::en_cours) << dernier_etat();
    EXPECT_EQ(phase(second), PhaseAppel::attente) << dernier_etat();
    aucun_refus();
}

// The customer's call rings while the user takes a second person's call, then puts that person on hold; the
// customer answers: engine 1.0 holds the customer's call by itself on the wire, yet it is the call the user
// is with: the customer alone hears the user, and the call shows live; the second person stays held.
TEST_F(AppelsServeurSonReelTest, AppelSortantReponduPendantUnAutreTenuEntendLUtilisateur) {
    const auto client = appeler_sans_reponse(*client_, "lina");
    ASSERT_FALSE(client.empty());
    const auto second = appel_de_l_autre();
    ASSERT_FALSE(second.empty());
    ASSERT_TRUE(envoyer("decrocher", {{"id", second}}));
    ASSERT_TRUE(attendre_appel(second, [](const Appel& a) { return a.vue.phase == PhaseAppel::en_cours; }));
    ASSERT_TRUE(envoyer("attente", {{"id", second}, {"active", true}}));
    ASSERT_TRUE(se_tait([&] { return son_recu_par_l_autre(); }))
        << "le second appelant, tenu, reçoit encore du son";

    client_->commande("answer");
    ASSERT_TRUE(attendre_appel(client, [](const Appel& a) { return a.decroche(); })) << dernier_etat();
    seul_entend(*client_, *autre_, "le client répond pendant que l'autre appel est tenu");
    EXPECT_EQ(phase(client), PhaseAppel::en_cours) << dernier_etat();
    EXPECT_EQ(phase(second), PhaseAppel::attente) << dernier_etat();
    aucun_refus();
}

// The second caller gives up just as the user presses "Répondre" (the program learns of the end only after
// the click): the answer fails, and the customer's call, held for it, is taken back: the customer hears the
// user again and the call shows live.
TEST_F(AppelsServeurSonReelTest, AppelantPartiAuMomentDeRepondreLeClientEstRepris) {
    const auto client = appeler_le_client();
    ASSERT_FALSE(client.empty());
    const auto second = appel_de_l_autre();
    ASSERT_FALSE(second.empty());
    const auto depuis = autre_->sortie().size();
    pompe_retenue_ = true;
    autre_->commande("terminate");
    ASSERT_TRUE(autre_->attendre_sortie("ended", depuis)) << autre_->sortie();
    auto decroche = envoyer("decrocher", {{"id", second}});
    pompe_retenue_ = false;
    ASSERT_TRUE(decroche) << decroche.error();
    ASSERT_TRUE(attendre_appel(second, [](const Appel& a) { return a.fin.has_value(); })) << dernier_etat();
    EXPECT_TRUE(attendre_appel(
        client, [](const Appel& a) { return a.vue.phase == PhaseAppel::en_cours; }, 5s))
        << dernier_etat();
    EXPECT_TRUE(entend([&] { return son_entendu_par_le_client(); }))
        << "le client, tenu pour la réponse, n'entend plus rien";
    aucun_refus();
}

// The second caller hangs up as the engine answers: the caller's phone takes the answer and sends its BYE at
// once, so that the engine reports the call established, then ended. Nothing was said on it: the customer,
// held for that answer, is taken back and hears the user again; the user is told that the caller hung up; the
// history line is what the caller saw, a call nobody answered.
TEST_F(AppelsServeurSonReelTest, AppelantRaccrocheALaReponseLeClientEstRepris) {
    const auto client = appeler_le_client();
    ASSERT_FALSE(client.empty());
    // The caller's phone gets the answer as it hangs up: the answer crosses its hang-up.
    const auto second = second_appelant_qui_raccroche(client, 0);
    ASSERT_FALSE(second.empty());

    EXPECT_TRUE(attendre_appel(
        client, [](const Appel& a) { return a.vue.phase == PhaseAppel::en_cours; }, 5s))
        << dernier_etat();
    EXPECT_TRUE(entend([&] { return son_entendu_par_le_client(); }))
        << "le client, tenu pour la réponse, n'entend plus rien";
    EXPECT_TRUE(hote_->attendre([](HoteFactice& h) {
        return std::ranges::find(h.messages, "Cabinet Test a raccroché au moment où vous répondiez.") !=
               h.messages.end();
    })) << messages();
    const auto ligne = ligne_historique(second);
    ASSERT_TRUE(ligne.has_value());
    EXPECT_EQ(ligne->issue, IssueAppel::non_repondu);
    EXPECT_EQ(ligne->duree_secondes, 0u);
    EXPECT_TRUE(ligne->manque);
    aucun_refus();
}

// The second caller, answered over the customer, hangs up 0.4 s after the answer: past the answer's crossing,
// a call that went through. The customer, held for it, stays held and hears nothing of the user; the user is
// told, by name, that the customer waits on hold; the history line says answered, 0 s (the whole seconds of a
// 0.4 s call).
TEST_F(AppelsServeurSonReelTest, AppelantRaccrocheApresLaReponseLeClientTenuEstNomme) {
    const auto client = appeler_le_client();
    ASSERT_FALSE(client.empty());
    const auto second = second_appelant_qui_raccroche(client, 400);
    ASSERT_FALSE(second.empty());
    {
        auto e = tarvenn::coeur::etat_coeur(*coeur_).verrouiller();
        const auto* a = e->appels.par_id(second);
        ASSERT_TRUE(a && a->vue.decroche_le) << "le second appel n'a pas été répondu : " << dernier_etat();
        const auto decroche_ms = commun::en_ms(*commun::lire_rfc3339(*a->vue.decroche_le));
        RecordProperty("fin_apres_reponse_ms", static_cast<int>(*a->fin - decroche_ms));
    }

    EXPECT_TRUE(hote_->attendre([](HoteFactice& h) {
        return std::ranges::find(h.messages, "Appel avec Cabinet Test terminé : l'appel avec lina est toujours "
                                             "en attente.") != h.messages.end();
    })) << messages();
    EXPECT_EQ(phase(client), PhaseAppel::attente) << dernier_etat();
    EXPECT_TRUE(se_tait([&] { return son_entendu_par_le_client(); }))
        << "le client, tenu, entend l'utilisateur";
    const auto ligne = ligne_historique(second);
    ASSERT_TRUE(ligne.has_value());
    EXPECT_EQ(ligne->issue, IssueAppel::abouti);
    EXPECT_EQ(ligne->duree_secondes, 0u);
    EXPECT_FALSE(ligne->manque);
    // Taken back, the customer hears the user again.
    ASSERT_TRUE(envoyer("attente", {{"id", client}, {"active", false}}));
    EXPECT_TRUE(entend([&] { return son_entendu_par_le_client(); })) << "le client repris n'entend rien";
    aucun_refus();
}

// Ten quick hold and resume clicks on the customer's call, a little over half a second apart: once the engine
// has confirmed the hold (until then the call shows the hold on its way, not done), past a stated margin for
// the sound already on its way, the customer's phone receives nothing audible of the user while the call
// shows held; the call ends as the last click left it, resumed, and the customer hears the user again. On a
// loaded machine the engine confirms later: the judgement starts later, never on a time guessed from the
// click.
TEST_F(AppelsServeurSonReelTest, AttentesRapidesJamaisEntenduesEnAttente) {
    const auto client = appeler_le_client();
    ASSERT_FALSE(client.empty());
    ASSERT_TRUE(entend([&] { return son_entendu_par_le_client(); }))
        << "le client n'entend pas l'utilisateur";
    // The sound already through the sound server and the network when the gateway silenced the call.
    constexpr auto marge = 150ms;
    uint64_t entendus_en_attente = 0;
    auto confirme = [&] {
        return attendre_appel(
            client, [](const Appel& a) { return !a.vue.bascule_en_cours; }, 20s);
    };
    for (int clic = 0; clic < 10; ++clic) {
        ASSERT_TRUE(envoyer("attente", {{"id", client}, {"active", true}}));
        std::this_thread::sleep_for(550ms);
        ASSERT_TRUE(confirme()) << "le moteur ne confirme pas la mise en attente : " << dernier_etat();
        std::this_thread::sleep_for(marge);
        const auto avant = son_entendu_par_le_client();
        std::this_thread::sleep_for(400ms);
        ASSERT_EQ(phase(client), PhaseAppel::attente);
        entendus_en_attente += son_entendu_par_le_client() - avant;
        ASSERT_TRUE(envoyer("attente", {{"id", client}, {"active", false}}));
        std::this_thread::sleep_for(550ms);
    }
    RecordProperty("paquets_entendus_en_attente", static_cast<int>(entendus_en_attente));
    EXPECT_EQ(entendus_en_attente, 0u)
        << "le client entend l'utilisateur pendant que l'appel est montré en attente";
    ASSERT_TRUE(confirme()) << dernier_etat();
    EXPECT_EQ(phase(client), PhaseAppel::en_cours);
    // Shown live, the call is live on the wire, and stays so: the customer's phone never shows it paused
    // afterwards (a hold of the engine's still on its way would show there).
    for (int regard = 0; regard < 8; ++regard) {
        const auto depuis = client_->sortie().size();
        client_->commande("calls");
        ASSERT_TRUE(client_->attendre_sortie("Flags", depuis)) << client_->sortie().substr(depuis);
        std::this_thread::sleep_for(200ms);
        const auto tableau = client_->sortie().substr(depuis);
        EXPECT_NE(tableau.find("StreamsRunning"), std::string::npos)
            << "montré en cours, l'appel reste en attente chez le client (" << regard * 500
            << " ms après) : " << tableau;
        std::this_thread::sleep_for(400ms);
    }
    EXPECT_TRUE(entend([&] { return son_entendu_par_le_client(); })) << "le client repris n'entend rien";
    aucun_refus();
}

// A held call whose other side vanished (the customer's phone killed: nothing more leaves it), held by the
// user or by the customer: the call ends within `borne` (the gateway checks a held call 15 s after the
// previous check's answer and waits 30 s for the answer, as long as a live call waits for the other side's
// voice), and the user is told why; while the customer's phone was there, a check left
// the call held on both sides. A resume asked of such a call shows on its way ("Reprise…") until it fails,
// then says it failed and why.
enum class Disparition { tenu_par_l_utilisateur, tenu_par_le_client, reprise_demandee };

class CorrespondantDisparuTest : public DeuxAppelsReelTest,
                                 public ::testing::WithParamInterface<Disparition> {};

TEST_P(CorrespondantDisparuTest, AppelTenuFinitEtLUtilisateurSaitPourquoi) {
    constexpr auto borne = 55s;
    const auto client = appeler_le_client();
    ASSERT_FALSE(client.empty());
    if (GetParam() == Disparition::tenu_par_le_client) {
        client_->commande("pause");
        ASSERT_TRUE(attendre_appel(client, [](const Appel& a) { return a.vue.attente_distante; }))
            << dernier_etat();
    } else {
        ASSERT_TRUE(envoyer("attente", {{"id", client}, {"active", true}}));
        ASSERT_TRUE(attendre_appel(client, [](const Appel& a) {
            return a.vue.phase == PhaseAppel::attente && !a.vue.bascule_en_cours;
        })) << dernier_etat();
    }
    ASSERT_TRUE(client_->attendre_sortie("paused")) << client_->sortie();
    if (GetParam() != Disparition::reprise_demandee) {
        // Past a check of the held call, the phone there.
        std::this_thread::sleep_for(17s);
        const auto depuis = client_->sortie().size();
        client_->commande("calls");
        ASSERT_TRUE(client_->attendre_sortie("Flags", depuis)) << client_->sortie().substr(depuis);
        std::this_thread::sleep_for(200ms);
        const auto tableau = client_->sortie().substr(depuis);
        EXPECT_NE(
            tableau.find(GetParam() == Disparition::tenu_par_le_client ? "| Paused " : "PausedByRemote"),
            std::string::npos)
            << tableau;
        EXPECT_TRUE(attendre_appel(client, [&](const Appel& a) {
            return !a.fin &&
                   (GetParam() == Disparition::tenu_par_le_client ? a.vue.attente_distante
                                                                  : a.vue.phase == PhaseAppel::attente);
        })) << dernier_etat();
    }
    client_->tuer();
    const auto disparu = std::chrono::steady_clock::now();
    std::string attendu =
        "Appel en attente avec lina terminé : son téléphone ne répond plus (connexion perdue).";
    if (GetParam() == Disparition::reprise_demandee) {
        attendu = "Reprise impossible : lina ne répond plus, l'appel est terminé.";
        ASSERT_TRUE(envoyer("attente", {{"id", client}, {"active", false}}));
        std::this_thread::sleep_for(1s);
        auto e = tarvenn::coeur::etat_coeur(*coeur_).verrouiller();
        const auto* a = e->appels.par_id(client);
        ASSERT_NE(a, nullptr);
        EXPECT_TRUE(a->vue.bascule_en_cours && a->vue.phase == PhaseAppel::en_cours && !a->fin)
            << "la reprise sans réponse n'est pas montrée en cours";
    }
    ASSERT_TRUE(attendre_appel(
        client, [](const Appel& a) { return a.fin.has_value(); }, borne))
        << "l'appel tenu reste ouvert " << borne.count()
        << " s après la disparition du client : " << dernier_etat();
    const auto delai =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - disparu);
    RecordProperty("fin_apres_disparition_ms", static_cast<int>(delai.count()));
    std::cout << "appel fermé " << delai.count() << " ms après la disparition du client\n";
    const auto montres = messages();
    EXPECT_NE(montres.find("message : " + attendu), std::string::npos) << montres;
}

INSTANTIATE_TEST_SUITE_P(Cas, CorrespondantDisparuTest,
                         ::testing::Values(Disparition::tenu_par_l_utilisateur,
                                           Disparition::tenu_par_le_client, Disparition::reprise_demandee),
                         [](const auto& info) {
                             switch (info.param) {
                                 case Disparition::tenu_par_l_utilisateur:
                                     return "TenuParLUtilisateur";
                                 case Disparition::tenu_par_le_client:
                                     return "TenuParLeClient";
                                 case Disparition::reprise_demandee:
                                     return "RepriseDemandee";
                             }
                             return "";
                         });

INSTANTIATE_TEST_SUITE_P(Client, DeuxAppelsServeurSonReelTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Appelant" : "Appele"; });

// A desktop's sound server that remembers a mute per stream name and gives it back to the next stream of that
// name: PipeWire's session manager, its memory kept between the calls and between runs of the program, and
// PulseAudio with its stream and device memories.
class MemoireDesFluxReelTest : public DeuxAppelsReelTest,
                               public ::testing::WithParamInterface<essai::GenreServeurSon> {
  protected:
    void SetUp() override {
        serveur_genre_ = GetParam();
        if (GetParam() == essai::GenreServeurSon::pulseaudio) {
            modules_son_.insert(modules_son_.end(), {"module-stream-restore", "module-device-restore"});
        } else {
            // The pulse layer names the streams its loopbacks play "loopback-<its pid>-<index> output", the
            // indices recurring within a session, unless the loopback names them itself: a call that ended
            // held or muted leaves its name remembered silenced, for whichever loopback takes that name next.
            // Every name the run may use is remembered so here (every index of the pulse layer's, and the
            // gateway's own names of its slots' loopbacks and speakers), as a desktop's memory can be after
            // earlier sessions, so that the outcome does not depend on which names the loopbacks take; the
            // speaker's stream of a call the same.
            memoire_son_ = [](pid_t couche_pulse) {
                std::vector<std::string> lignes = {
                    R"(Output/Audio:media.name:Remapped\shp\ssink\soutput:mute=true)"};
                for (int index = 0; index < 1024; ++index)
                    lignes.push_back("Output/Audio:media.name:" + nom_boucle(couche_pulse, index) +
                                     ":mute=true");
                for (int k = 1; k <= 8; ++k) {
                    const auto emplacement = "tarvenn_moteur_" + std::to_string(k);
                    for (const char* genre : {"Output/Audio", "Input/Audio"})
                        lignes.push_back(std::string(genre) + ":application.name:" + emplacement +
                                         "_in.micro:mute=true");
                    lignes.push_back("Audio/Sink:node.name:" + emplacement + "_out:mute=true");
                }
                return lignes;
            };
        }
        DeuxAppelsReelTest::SetUp();
        couche_pulse_ = GetParam() == essai::GenreServeurSon::pipewire;
    }

    // A loopback's playing stream as the session manager's file writes its name (a space is "\s").
    static std::string nom_boucle(pid_t couche_pulse, int index) {
        return "loopback-" + std::to_string(couche_pulse) + "-" + std::to_string(index) + "\\soutput";
    }

    // The keys the session manager keeps the loopbacks' playing streams on the server now under, as its file
    // writes them ("Output/Audio:<property>:<name>", a space being "\s"): the name the stream has for the
    // server's stream memory, by application or by media name.
    std::set<std::string> boucles() const {
        std::set<std::string> cles;
        std::istringstream liste(serveur_->pactl({"list", "sink-inputs"}).value_or(""));
        bool boucle = false;
        for (std::string ligne; std::getline(liste, ligne);) {
            if (ligne.starts_with("Sink Input #")) boucle = false;
            if (ligne.find("media.name = \"loopback-") != std::string::npos) boucle = true;
            const std::string cle = "module-stream-restore.id = \"sink-input-by-";
            const auto debut = ligne.find(cle);
            if (!boucle || debut == std::string::npos) continue;
            auto id = ligne.substr(debut + cle.size());
            id = id.substr(0, id.find('"'));
            const auto deux_points = id.find(':');
            if (deux_points == std::string::npos) continue;
            const auto propriete =
                id.substr(0, deux_points) == "application-name" ? "application.name" : "media.name";
            auto nom = id.substr(deux_points + 1);
            for (auto espace = nom.find(' '); espace != std::string::npos; espace = nom.find(' '))
                nom.replace(espace, 1, "\\s");
            cles.insert(std::string("Output/Audio:") + propriete + ":" + nom);
        }
        return cles;
    }

    // The session manager's memory, as it saved it last.
    std::string memoire() const {
        std::ifstream fichier{std::filesystem::path(fichier_memoire())};
        return std::string(std::istreambuf_iterator<char>(fichier), {});
    }
    std::string fichier_memoire() const {
        for (const auto& variable : serveur_->environnement())
            if (variable.starts_with("HOME="))
                return variable.substr(5) + "/.local/state/wireplumber/restore-stream";
        return {};
    }

    // A call to the customer: answered, the customer hears the user from the answer on, then it ends as `fin`
    // says: hung up while held, while the user is muted, or plainly; or left held for the program's end.
    enum class Fin { en_attente, muet, simple, programme_ferme };
    void appel(Fin fin) {
        const auto id = appeler_le_client();
        ASSERT_FALSE(id.empty());
        EXPECT_TRUE(entend([&] { return son_entendu_par_le_client(); }))
            << "le client n'entend pas l'utilisateur, l'appel montré " << dernier_etat();
        if (couche_pulse_) utilisees_.merge(boucles());
        if (fin == Fin::en_attente || fin == Fin::programme_ferme) {
            ASSERT_TRUE(envoyer("attente", {{"id", id}, {"active", true}}));
            ASSERT_TRUE(son_coupe_chez_le_client()) << "le client en attente reçoit encore du son";
            // The program stops once the engine is done with the hold: it gives its engine a second to end,
            // not enough for an engine still reopening the call's sound to get to the BYE.
            if (fin == Fin::programme_ferme) {
                ASSERT_TRUE(moteur_libre(id));
            }
        } else if (fin == Fin::muet) {
            ASSERT_TRUE(envoyer("muet", {{"id", id}, {"actif", true}}));
            ASSERT_TRUE(se_tait([&] { return son_entendu_par_le_client(); }))
                << "le client entend l'utilisateur muet";
        }
        if (fin == Fin::programme_ferme) return;
        ASSERT_TRUE(envoyer("raccrocher", {{"id", id}}));
        ASSERT_TRUE(attendre_appel(id, [](const Appel& a) { return a.fin.has_value(); })) << dernier_etat();
    }

    bool couche_pulse_ = false;
    // The keys of the loopbacks' streams the calls went through.
    std::set<std::string> utilisees_;
};

// Calls in a row, ending held, muted or plainly, over two runs of the program, the first ended with a call
// held: every call answered carries the user's voice to the customer from the answer on. After the program
// ended with a call held, the session manager remembers none of the program's loopbacks silenced.
TEST_P(MemoireDesFluxReelTest, ChaqueAppelReponduPorteLaVoixDeLUtilisateur) {
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("lancement " + std::to_string(run));
        if (run > 1) {
            const auto depuis = client_->sortie().size();
            ASSERT_NO_FATAL_FAILURE(relancer_le_programme());
            // The call left held ended with the program: the customer's phone is free again.
            ASSERT_TRUE(client_->attendre_sortie(" ended", depuis)) << client_->sortie();
        }
        int numero = 0;
        for (auto fin : {Fin::en_attente, Fin::simple, Fin::muet, Fin::en_attente, Fin::programme_ferme}) {
            SCOPED_TRACE("appel " + std::to_string(++numero));
            ASSERT_NO_FATAL_FAILURE(appel(fin));
        }
    }
    aucun_refus();
    if (!couche_pulse_) return;
    ASSERT_TRUE(moteur_->arreter());
    ASSERT_FALSE(utilisees_.empty());
    // The session manager saves a second after a change.
    const auto silencieuses = [&] {
        const auto texte = memoire();
        std::vector<std::string> noms;
        for (const auto& nom : utilisees_)
            if (texte.find(nom + ":mute=true") != std::string::npos) noms.push_back(nom);
        return noms;
    };
    EXPECT_TRUE(essai::attendre_que([&] { return silencieuses().empty(); }))
        << "retenues silencieuses : " << ::testing::PrintToString(silencieuses());
}

INSTANTIATE_TEST_SUITE_P(Serveurs, MemoireDesFluxReelTest,
                         ::testing::Values(essai::GenreServeurSon::pulseaudio,
                                           essai::GenreServeurSon::pipewire),
                         [](const auto& info) { return essai::nom_serveur_son(info.param); });

// The desktop's sound server restarts during a call (its processes end and start again with their devices
// and defaults), on PulseAudio and on PipeWire: the user is told which call lost its sound, the customer's
// phone sees that call end, and every later call carries the user's voice to the customer and stays up.
class RedemarrageServeurSonReelTest : public DeuxAppelsReelTest,
                                      public ::testing::WithParamInterface<essai::GenreServeurSon> {
  protected:
    void SetUp() override {
        serveur_genre_ = GetParam();
        DeuxAppelsReelTest::SetUp();
    }
};

TEST_P(RedemarrageServeurSonReelTest, LAppelCoupeEstDitEtLesAppelsSuivantsPortentLaVoix) {
    const auto id = appeler_le_client();
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(entend([&] { return son_entendu_par_le_client(); })) << dernier_etat();
    const auto depuis = client_->sortie().size();
    voix_.reset();
    serveur_->redemarrer();
    ASSERT_TRUE(serveur_->pret()) << "le serveur de son privé ne redémarre pas";
    faire_parler();
    EXPECT_TRUE(attendre_appel(
        id, [](const Appel& a) { return a.fin.has_value(); }, 10s))
        << "l'appel sans son reste montré : " << dernier_etat();
    EXPECT_NE(messages().find("coupé : le serveur de son de l'ordinateur s'est arrêté"), std::string::npos)
        << messages();
    EXPECT_TRUE(client_->attendre_sortie(" ended", depuis, 10s)) << client_->sortie().substr(depuis);
    for (int n = 1; n <= 2; ++n) {
        SCOPED_TRACE("appel suivant " + std::to_string(n));
        const auto suivant = appeler_le_client();
        ASSERT_FALSE(suivant.empty());
        EXPECT_TRUE(entend([&] { return son_entendu_par_le_client(); }))
            << "le client n'entend pas l'utilisateur : " << dernier_etat() << messages();
        std::this_thread::sleep_for(2s);
        {
            auto e = tarvenn::coeur::etat_coeur(*coeur_).verrouiller();
            ASSERT_EQ(e->appels.par_id(suivant)->vue.phase, PhaseAppel::en_cours) << messages();
        }
        ASSERT_TRUE(envoyer("raccrocher", {{"id", suivant}}));
        ASSERT_TRUE(attendre_appel(suivant, [](const Appel& a) { return a.fin.has_value(); }))
            << dernier_etat();
    }
    EXPECT_EQ(messages().find("non abouti"), std::string::npos) << messages();
}

INSTANTIATE_TEST_SUITE_P(Serveurs, RedemarrageServeurSonReelTest,
                         ::testing::Values(essai::GenreServeurSon::pulseaudio,
                                           essai::GenreServeurSon::pipewire),
                         [](const auto& info) { return essai::nom_serveur_son(info.param); });

// The desktop's sound server stops, or restarts while a call rings, on PulseAudio and on PipeWire; the
// program follows the server as it runs (its device lists, hence the window's word that there is no sound).
class ServeurSonAbsentReelTest : public DeuxAppelsReelTest,
                                 public ::testing::WithParamInterface<essai::GenreServeurSon> {
  protected:
    void SetUp() override {
        serveur_genre_ = GetParam();
        DeuxAppelsReelTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        coeur_->modules.suivre<evenements::InstantaneConstruit>(
            [construits = construits_](Coeur&, const evenements::InstantaneConstruit& e) {
                const auto& p = e.instantane.peripheriques;
                std::lock_guard v(construits->mutex);
                construits->sans_son.push_back(p.micros.empty() && p.haut_parleurs.empty());
            });
        suivi_ = runtime_.lancer(suivre_peripheriques(coeur_, serveur_->adresse()));
        // The second person speaks too: a tone of their own, which the user hears on the program's speaker.
        const auto ton = donnees_.chemin() / "voix-autre.wav";
        std::vector<int16_t> e(8000 * 240);
        for (std::size_t i = 0; i < e.size(); ++i)
            e[i] = static_cast<int16_t>(6000 * std::sin(2 * 3.14159265358979 * frequence_autre * i / 8000));
        const auto wav = audio::construire_wav(e);
        std::ofstream(ton, std::ios::binary)
            .write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
        autre_->commande("play " + ton.string());
    }
    void TearDown() override {
        suivi_.annuler();
        DeuxAppelsReelTest::TearDown();
    }

    static constexpr double frequence_autre = 1100;

    // The program's word on the sound server: a snapshot whose device lists are both empty (none), or list a
    // speaker (some), whichever is asked, among the snapshots built since `depuis` (the window is sent only
    // those that differ from the last one it was sent: a restart quick enough to show no absence sends it none).
    bool sans_son_publie(bool sans_son, std::size_t depuis = 0) {
        return essai::attendre_que(
            [&] {
                std::lock_guard v(construits_->mutex);
                for (std::size_t i = depuis; i < construits_->sans_son.size(); ++i)
                    if (construits_->sans_son[i] == sans_son) return true;
                return false;
            },
            15s);
    }
    std::size_t publies() {
        std::lock_guard v(construits_->mutex);
        return construits_->sans_son.size();
    }
    // Of every snapshot the core builds, whether it shows no sound.
    struct Construits {
        std::mutex mutex;
        std::vector<bool> sans_son;
    };
    std::shared_ptr<Construits> construits_ = std::make_shared<Construits>();

    // The server stops (or restarts): the user's voice stops with it, and starts again once it is back.
    void arreter_le_serveur() {
        voix_.reset();
        serveur_->arreter();
    }
    void relancer_le_serveur() {
        voix_.reset();
        serveur_->redemarrer();
        ASSERT_TRUE(serveur_->pret()) << "le serveur de son privé ne redémarre pas";
        faire_parler();
    }

    // The ringing call `id` answered: the second person hears the user, and the user hears the second person
    // on the program's speaker.
    void decrocher_et_entendre(const std::string& id) {
        const auto depuis = autre_->sortie().size();
        auto r = envoyer("decrocher", {{"id", id}});
        ASSERT_TRUE(r) << r.error();
        ASSERT_TRUE(attendre_appel(id, [](const Appel& a) { return a.vue.phase == PhaseAppel::en_cours; }))
            << "appel non établi : " << dernier_etat() << messages();
        EXPECT_TRUE(autre_->attendre_sortie(" connected", depuis)) << autre_->sortie().substr(depuis);
        EXPECT_TRUE(entend([&] { return compteur_->audibles(autre_->port_audio()); }))
            << "l'appelant n'entend pas l'utilisateur" << messages();
        essai::Ecoute ecoute(donnees_.chemin() / ("hp-" + id + ".raw"), "hp.monitor");
        ASSERT_TRUE(essai::attendre_que([&] { return ecoute.recus() >= 8000u * 3; }, 15s))
            << "rien n'est enregistré du haut-parleur";
        const auto enregistre = ecoute.arreter();
        EXPECT_TRUE(essai::debut_ton(enregistre, frequence_autre, essai::Ecoute::taux, 0).has_value())
            << "l'utilisateur n'entend pas l'appelant (part du ton : "
            << essai::part_ton(enregistre, frequence_autre, essai::Ecoute::taux) << ")" << messages();
    }

    execution::AnnulationTache suivi_;
};

// While the sound server is stopped the window says that the computer has no sound; a call placed is
// refused with that reason before anything leaves for the customer's phone; a caller rings, and the answer is
// refused with the reason (the call rings on, the caller is not answered into silence) until the server is
// back: then the answer carries the voices both ways.
TEST_P(ServeurSonAbsentReelTest, AppelRefuseEtAppelantNonDecrocheTantQueLeServeurEstArrete) {
    ASSERT_TRUE(sans_son_publie(false)) << "les périphériques du serveur de son ne sont pas montrés";
    const auto avant_arret = publies();
    arreter_le_serveur();
    ASSERT_TRUE(sans_son_publie(true, avant_arret)) << "l'absence de son n'est pas montrée";

    const auto depuis_client = client_->sortie().size();
    auto r = envoyer("appeler", {{"numero", "sip:lina@" + registrar()}});
    ASSERT_TRUE(r) << r.error();
    const auto compose = r->get<std::string>();
    EXPECT_TRUE(attendre_appel(compose, [](const Appel& a) { return a.fin.has_value(); }))
        << "l'appel sans son n'est pas refusé : " << dernier_etat();
    EXPECT_TRUE(hote_->attendre(
        [](HoteFactice& h) {
            return std::find(h.messages.begin(), h.messages.end(), texte_appel_sans_serveur_son) !=
                   h.messages.end();
        },
        10s))
        << messages();
    EXPECT_EQ(messages().find("non abouti"), std::string::npos) << messages();
    // Nothing left for the customer's phone, however long it may take to get there.
    EXPECT_FALSE(client_->attendre_sortie("Receiving new incoming call", depuis_client, 3s))
        << client_->sortie().substr(depuis_client);

    const auto id = appel_de_l_autre();
    ASSERT_FALSE(id.empty());
    const auto depuis_autre = autre_->sortie().size();
    ASSERT_TRUE(envoyer("decrocher", {{"id", id}}));
    std::string refus;
    {
        auto e = tarvenn::coeur::etat_coeur(*coeur_).verrouiller();
        refus = texte_reponse_sans_serveur_son(*e->appels.par_id(id));
    }
    EXPECT_TRUE(hote_->attendre(
        [&](HoteFactice& h) { return std::find(h.messages.begin(), h.messages.end(), refus) != h.messages.end(); },
        10s))
        << messages();
    EXPECT_FALSE(autre_->attendre_sortie(" connected", depuis_autre, 2s))
        << "l'appelant est décroché sans son : " << autre_->sortie().substr(depuis_autre);
    {
        auto e = tarvenn::coeur::etat_coeur(*coeur_).verrouiller();
        const auto* a = e->appels.par_id(id);
        ASSERT_FALSE(a->fin.has_value()) << dernier_etat() << messages();
        EXPECT_EQ(a->vue.phase, PhaseAppel::sonne) << dernier_etat();
    }

    const auto avant_retour = publies();
    ASSERT_NO_FATAL_FAILURE(relancer_le_serveur());
    ASSERT_TRUE(sans_son_publie(false, avant_retour)) << "le retour du son n'est pas montré";
    ASSERT_NO_FATAL_FAILURE(decrocher_et_entendre(id));
}

// A caller rings when the sound server restarts: a ringing call has no sound yet, so it rings on through the
// restart and, answered once the server is back, carries the voices both ways; the user is told of no cut.
TEST_P(ServeurSonAbsentReelTest, AppelQuiSonnePendantLeRedemarrageSeDecrocheEnsuite) {
    const auto id = appel_de_l_autre();
    ASSERT_FALSE(id.empty());
    const auto depuis_autre = autre_->sortie().size();
    const auto avant = publies();
    ASSERT_NO_FATAL_FAILURE(relancer_le_serveur());
    // The program saw the server go and come back; the engine gateway set its call slots up again on it.
    ASSERT_TRUE(sans_son_publie(false, avant));
    ASSERT_TRUE(essai::attendre_que(
        [&] {
            return serveur_->pactl({"list", "short", "sinks"}).value_or("").find("tarvenn_moteur_") !=
                   std::string::npos;
        },
        15s))
        << "les emplacements du moteur ne reviennent pas";
    // The engine gateway looks at the server twice a second: a cut would have come by now.
    std::this_thread::sleep_for(2s);
    {
        auto e = tarvenn::coeur::etat_coeur(*coeur_).verrouiller();
        const auto* a = e->appels.par_id(id);
        ASSERT_FALSE(a->fin.has_value()) << "l'appel qui sonnait est coupé : " << dernier_etat() << messages();
        EXPECT_EQ(a->vue.phase, PhaseAppel::sonne);
    }
    EXPECT_EQ(autre_->sortie().find(" ended", depuis_autre), std::string::npos)
        << autre_->sortie().substr(depuis_autre);
    ASSERT_NO_FATAL_FAILURE(decrocher_et_entendre(id));
    EXPECT_EQ(messages().find("serveur de son"), std::string::npos) << messages();
}

INSTANTIATE_TEST_SUITE_P(Serveurs, ServeurSonAbsentReelTest,
                         ::testing::Values(essai::GenreServeurSon::pulseaudio,
                                           essai::GenreServeurSon::pipewire),
                         [](const auto& info) { return essai::nom_serveur_son(info.param); });

// The program stops while the sound server no longer answers (a desktop's sound server hung, or swamped):
// the engine is killed when its time is up, and the customer's phone is told the call ended all the same.
TEST_F(AppelsServeurSonReelTest, ArretPendantQueLeServeurDeSonNeRepondPlusTermineLAppel) {
    for (bool tenu : {false, true}) {
        SCOPED_TRACE(tenu ? "appel en attente" : "appel en cours");
        const auto id = appeler_le_client();
        ASSERT_FALSE(id.empty());
        ASSERT_TRUE(entend([&] { return son_entendu_par_le_client(); })) << dernier_etat();
        if (tenu) {
            ASSERT_TRUE(envoyer("attente", {{"id", id}, {"active", true}}));
            ASSERT_TRUE(son_coupe_chez_le_client());
            // The server freezes after the engine is done with the hold, not in the middle of it (a server
            // frozen then would keep the engine itself from sending anything, its ACK and the BYE included).
            ASSERT_TRUE(moteur_libre(id));
        }
        const auto depuis = client_->sortie().size();
        struct Degel {
            const essai::ServeurSon& serveur;
            ~Degel() { serveur.figer(false); }
        } degel{*serveur_};
        serveur_->figer(true);
        ASSERT_TRUE(moteur_->arreter());
        ASSERT_TRUE(client_->attendre_sortie(" ended", depuis, 5s)) << client_->sortie().substr(depuis);
        serveur_->figer(false);
        if (!tenu) {
            ASSERT_NO_FATAL_FAILURE(relancer_le_programme());
        }
    }
}

// On the outside account, an attended transfer to a number typed as the user types it: the consultation
// calls that number on the account's domain, and the customer ends with the colleague.
TEST_F(DeuxAppelsReelTest, TransfertAssisteVersUnNumeroTapeSurLeCompteExterieur) {
    auto collegue = sip::Linphone::lancer(donnees_.chemin(), "703", registrar());
    ASSERT_TRUE(collegue.has_value()) << collegue.error();
    const auto client = appeler_le_client();
    ASSERT_FALSE(client.empty());
    auto debut = envoyer("transfert_assiste_debut", {{"id", client}, {"cible", "703"}});
    ASSERT_TRUE(debut) << debut.error();
    const auto consultation = attendre_consultation(client);
    ASSERT_FALSE(consultation.empty()) << "pas de consultation : " << dernier_etat() << messages();
    ASSERT_TRUE(attendre_appel(consultation, [](const Appel& a) { return a.decroche(); }))
        << "consultation non décrochée : " << dernier_etat() << messages();
    auto fin =
        operation_appel(*coeur_, [&](EtatCoeur& e) { return achever_transfert_assiste(e.appels, client); });
    ASSERT_FALSE(fin.has_value()) << *fin;
    for (const auto& id : {client, consultation})
        ASSERT_TRUE(attendre_appel(
            id, [](const Appel& a) { return a.fin.has_value(); }, 20s))
            << dernier_etat() << messages();
    EXPECT_TRUE(collegue->attendre_sortie("sip:lina@")) << collegue->sortie();
    std::lock_guard v(hote_->mutex);
    for (const auto& m : hote_->messages)
        EXPECT_EQ(m.find("non abouti"), std::string::npos) << m;
}

TEST_F(ConferenceReelleTest, InviterJoindrePuisQuitterLaConference) {
    const auto client = appeler_le_client();
    ASSERT_FALSE(client.empty());
    auto invite = envoyer("inviter", {{"id", client}, {"cible", "222"}});
    ASSERT_TRUE(invite) << invite.error();
    const auto tiers = attendre_consultation(client);
    ASSERT_FALSE(tiers.empty()) << "pas d'appel vers le tiers : " << dernier_etat();
    ASSERT_TRUE(attendre_appel(tiers, [](const Appel& a) { return a.decroche(); })) << dernier_etat();
    // The invitation joins the calls once the third person answers; when the engine could not join them yet
    // (the new call's sound not started), the user asks again.
    if (!attendre_appel(
            client, [](const Appel& a) { return a.vue.conference; }, 5s)) {
        auto joint = envoyer("conference", {{"id", client}});
        ASSERT_TRUE(joint) << joint.error();
    }
    for (const auto& id : {client, tiers})
        ASSERT_TRUE(attendre_appel(
            id, [](const Appel& a) { return a.vue.conference && a.vue.phase == PhaseAppel::en_cours; }))
            << dernier_etat() << messages();
    EXPECT_TRUE(entend([&] { return son_recu_par_le_client(); })) << "le client n'entend pas la conférence";
    EXPECT_TRUE(entend([&] { return son_recu_par_l_autre(); })) << "le tiers n'entend pas la conférence";

    // The user leaves: the customer's phone is handed to the third person, the user's two calls end.
    auto quitte = envoyer("quitter_conference", {{"id", client}});
    ASSERT_TRUE(quitte) << quitte.error();
    for (const auto& id : {client, tiers})
        ASSERT_TRUE(attendre_appel(
            id, [](const Appel& a) { return a.fin.has_value(); }, 20s))
            << dernier_etat() << messages();
    // The customer's phone replaced the user's call to the third person by its own: both phones hold that
    // call, with its sound, and keep it.
    EXPECT_TRUE(client_->attendre_sortie("Call 2 with <sip:222@")) << client_->sortie();
    EXPECT_TRUE(client_->attendre_sortie("for call 2 (audio)")) << client_->sortie();
    EXPECT_TRUE(autre_->attendre_sortie("Call 2 with sip:lina@")) << autre_->sortie();
    EXPECT_TRUE(autre_->attendre_sortie("for call 2 (audio)")) << autre_->sortie();
    std::this_thread::sleep_for(2s);
    for (const auto* telephone : {&*client_, &*autre_}) {
        std::istringstream lignes(telephone->sortie());
        for (std::string ligne; std::getline(lignes, ligne);)
            EXPECT_FALSE(ligne.starts_with("Call 2 ") && ligne.find("ended") != std::string::npos) << ligne;
    }
    std::lock_guard v(hote_->mutex);
    for (const auto& m : hote_->messages)
        EXPECT_EQ(m.find("échoué"), std::string::npos) << m;
}

// A third person calls during the conference and the user takes the call from the banner: the conference is
// held whole (neither member hears the user), and once that call ends, "Reprendre" on one member brings both
// back joined: each hears the user again.
TEST_F(ConferenceReelleTest, AppelPrisPendantLaConferenceLaTientEntierePuisLaRend) {
    const auto client = appeler_le_client();
    ASSERT_FALSE(client.empty());
    ASSERT_TRUE(envoyer("inviter", {{"id", client}, {"cible", "222"}}));
    const auto tiers = attendre_consultation(client);
    ASSERT_FALSE(tiers.empty()) << dernier_etat();
    ASSERT_TRUE(attendre_appel(tiers, [](const Appel& a) { return a.decroche(); })) << dernier_etat();
    if (!attendre_appel(
            client, [](const Appel& a) { return a.vue.conference; }, 5s)) {
        ASSERT_TRUE(envoyer("conference", {{"id", client}}));
    }
    for (const auto& id : {client, tiers})
        ASSERT_TRUE(attendre_appel(
            id, [](const Appel& a) { return a.vue.conference && a.vue.phase == PhaseAppel::en_cours; }))
            << dernier_etat() << messages();
    auto troisieme = sip::Linphone::lancer(donnees_.chemin(), "linc", registrar());
    ASSERT_TRUE(troisieme.has_value()) << troisieme.error();
    troisieme->commande("call sip:alice@" + registrar());
    auto sonne = attendre_appel_publie([](const nlohmann::json& a) { return a["phase"] == "sonne"; });
    ASSERT_TRUE(sonne.has_value()) << dernier_etat();
    const auto appelant = (*sonne)["id"].get<std::string>();

    ASSERT_TRUE(envoyer("decrocher", {{"id", appelant}}));
    ASSERT_TRUE(attendre_appel(appelant, [](const Appel& a) { return a.vue.phase == PhaseAppel::en_cours; }))
        << dernier_etat() << messages();
    for (const auto& id : {client, tiers})
        EXPECT_EQ(tarvenn::coeur::etat_coeur(*coeur_).verrouiller()->appels.par_id(id)->vue.phase,
                  PhaseAppel::attente)
            << dernier_etat();
    EXPECT_TRUE(son_coupe_chez_le_client()) << "le client de la conférence tenue reçoit encore du son";
    EXPECT_TRUE(se_tait([&] { return son_recu_par_l_autre(); }))
        << "le tiers de la conférence tenue reçoit encore du son";

    troisieme->commande("terminate");
    ASSERT_TRUE(attendre_appel(appelant, [](const Appel& a) { return a.fin.has_value(); })) << dernier_etat();
    ASSERT_TRUE(envoyer("attente", {{"id", tiers}, {"active", false}}));
    for (const auto& id : {client, tiers})
        EXPECT_TRUE(attendre_appel(
            id, [](const Appel& a) { return a.vue.conference && a.vue.phase == PhaseAppel::en_cours; }, 5s))
            << dernier_etat();
    EXPECT_TRUE(entend([&] { return son_entendu_par_le_client(); }))
        << "le client repris n'entend pas l'utilisateur";
    EXPECT_TRUE(entend([&] { return compteur_->audibles(autre_->port_audio()); }))
        << "le tiers repris n'entend pas l'utilisateur";
}

INSTANTIATE_TEST_SUITE_P(Comptes, TransfertAssisteReelTest,
                         ::testing::Values(CompteAppel::standard, CompteAppel::exterieur),
                         [](const auto& info) {
                             return info.param == CompteAppel::exterieur ? "Exterieur" : "Standard";
                         });

}  // namespace
}  // namespace tarvenn::coeur
