// The three-party conference through the gateway, heard for real: the program's engine (Debian's engine 1.0
// behind the gateway) and two more engines 1.0 as the other parties, registered on kamailio, all playing and
// recording through a private sound server. Each party sends its own tone from a file; recordings of what
// each one hears are judged by Goertzel: each hears the two others and never itself, whichever call was
// placed or received first; the device choice during the conference keeps the mix; one leg hung up (by the
// user or by its party) keeps the other call with the user. Also: the modules a killed gateway left on the
// sound server go at the next start, and without a reachable sound server the conference stays refused.
// All of it on PulseAudio and on PipeWire's pulse layer.
// Skipped where those packages are absent.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <numeric>
#include <thread>

#include "audio/serveur_son_essai.h"
#include "audio/ton_essai.h"
#include "execution/runtime.h"
#include "fakes/attente.h"
#include "fakes/dossier_temporaire.h"
#include "fakes/sip/moteur_essai.h"
#include "fakes/sip/pairs_sip.h"
#include "fakes/sip/partie_baresip.h"
#include "moteur/compte_sip.h"
#include "moteur/outils_moteur.h"
#include "moteur/passerelle/conference_passerelle.h"
#include "moteur/passerelle/passerelle.h"
#include "moteur/passerelle/sons_appels.h"

namespace tarvenn::moteur::passerelle {
namespace {

using namespace std::chrono_literals;
namespace sip = fakes::sip;

constexpr int taux = essai::Ecoute::taux;
// Far from each other and from each other's harmonics.
constexpr double ton_programme = 500;
constexpr double ton_a = 900;
constexpr double ton_b = 1400;

template <class T>
const T* comme(const std::optional<EvenementMoteur>& e) {
    return e ? std::get_if<T>(&*e) : nullptr;
}

// The share of the recording's power at `frequence`.
double part_de(const std::vector<int16_t>& echantillons, double frequence) {
    return essai::part_ton(echantillons, frequence, taux);
}

struct Entendu {
    bool programme;
    bool a;
    bool b;
};

std::string decrire(const std::vector<int16_t>& e) {
    return "programme " + std::to_string(part_de(e, ton_programme)) + ", A " +
           std::to_string(part_de(e, ton_a)) + ", B " + std::to_string(part_de(e, ton_b)) + " (" +
           std::to_string(e.size()) + " échantillons)";
}

// The weakest share among the tones expected and the strongest among the others.
std::pair<double, double> parts(const std::vector<int16_t>& e, Entendu attendu) {
    double plus_faible_entendu = 1, plus_fort_absent = 0;
    for (auto [frequence, present] : {std::pair{ton_programme, attendu.programme},
                                      std::pair{ton_a, attendu.a}, std::pair{ton_b, attendu.b}}) {
        const double part = part_de(e, frequence);
        if (present)
            plus_faible_entendu = std::min(plus_faible_entendu, part);
        else
            plus_fort_absent = std::max(plus_fort_absent, part);
    }
    return {plus_faible_entendu, plus_fort_absent};
}

bool rien_attendu(Entendu attendu) {
    return !attendu.programme && !attendu.a && !attendu.b;
}

// Each tone heard stands well above each tone not heard (the codec's and a loaded machine's dropouts spread
// some power everywhere), and clearly above the noise.
bool clair(const std::vector<int16_t>& e, Entendu attendu) {
    const auto [entendu, absent] = parts(e, attendu);
    if (rien_attendu(attendu)) return absent < 0.003;
    return entendu > 0.003 && entendu > 5 * absent;
}

void verifier(const std::vector<int16_t>& e, Entendu attendu, const std::string& qui) {
    SCOPED_TRACE(qui + " : " + decrire(e));
    ASSERT_GT(e.size(), static_cast<std::size_t>(taux / 2));
    const auto [entendu, absent] = parts(e, attendu);
    if (rien_attendu(attendu)) {
        EXPECT_LT(absent, 0.003);
    } else {
        EXPECT_GT(entendu, 0.003);
        EXPECT_GT(entendu, 5 * absent);
    }
}

enum class Sens { compose, recu };

// What one device should carry at a moment of a test.
struct Ecoute {
    std::string puits;
    Entendu attendu;
    std::string qui;
};

class ConferenceReelleTest : public ::testing::TestWithParam<essai::GenreServeurSon> {
  protected:
    void SetUp() override {
        if (auto absent = sip::programme_absent({moteur_distribution, sip::kamailio, "/usr/bin/pacat",
                                                 "/usr/bin/parec", "/usr/lib/baresip/modules/alsa.so"}))
            GTEST_SKIP() << *absent << " absent : conférence devant le moteur réel sautée";
        if (auto absent = essai::ServeurSon::absent(GetParam()))
            GTEST_SKIP() << *absent << " absent : conférence sur ce serveur de son sautée";
        std::vector<std::string> modules;
        for (const char* nom : {"hp_programme", "hp_programme_2", "micro_programme", "micro_programme_2",
                                "pa_out", "pa_in", "pb_out", "pb_in"})
            modules.push_back(std::string("module-null-sink sink_name=") + nom);
        serveur_.emplace(modules, GetParam());
        ASSERT_TRUE(serveur_->pret()) << "le serveur de son privé ne démarre pas";
        ASSERT_TRUE(serveur_->pactl({"set-default-sink", "hp_programme"}));
        ASSERT_TRUE(serveur_->pactl({"set-default-source", "micro_programme.monitor"}));
        // Every process of the test (the gateway, its engine, the parties, the tools) uses that server.
        ::setenv("PULSE_SERVER", serveur_->adresse().c_str(), 1);
        const auto ton_p = essai::ecrire_ton(donnees_.chemin(), ton_programme, taux);
        jouer(ton_p, "micro_programme");
        jouer(ton_p, "micro_programme_2");
        jouer(essai::ecrire_ton(donnees_.chemin(), ton_a, taux), "pa_in");
        jouer(essai::ecrire_ton(donnees_.chemin(), ton_b, taux), "pb_in");

        port_sip_ = test::port_libre(true);
        auto registrar = sip::Registrar::lancer(donnees_.chemin(), test::port_libre(true));
        ASSERT_TRUE(registrar.has_value()) << registrar.error();
        registrar_.emplace(std::move(*registrar));
        for (const char* nom : {"pa", "pb"}) {
            auto p = sip::Partie::lancer(donnees_.chemin(), nom, registrar_->adresse());
            ASSERT_TRUE(p.has_value()) << p.error();
            parties_.push_back(std::move(*p));
        }
    }

    void TearDown() override {
        moteur_.reset();
        parties_.clear();
        registrar_.reset();
        lecteurs_.clear();
        ::unsetenv("PULSE_SERVER");
    }

    void jouer(const std::filesystem::path& fichier, const std::string& puits) {
        lecteurs_.emplace_back(fichier, puits);
    }

    // What the monitors of `puits` carry over the same stretch of time, recorded side by side: 3 s of sound
    // each (a loaded machine may take longer to deliver them).
    std::vector<std::vector<int16_t>> enregistrer(const std::vector<std::string>& puits) {
        std::vector<essai::Ecoute> ecoutes;
        ecoutes.reserve(puits.size());
        for (const auto& p : puits)
            ecoutes.emplace_back(donnees_.chemin() / ("enr-" + std::to_string(++enregistrements_) + ".raw"),
                                 p + ".monitor");
        std::this_thread::sleep_for(1s);
        essai::attendre_que(
            [&] {
                return std::ranges::all_of(ecoutes, [](const essai::Ecoute& ecoute) {
                    return ecoute.recus() >= static_cast<std::size_t>(taux) * 3;
                });
            },
            15s);
        std::vector<std::vector<int16_t>> enregistrements;
        for (auto& ecoute : ecoutes) {
            auto e = ecoute.arreter();
            // The first half second holds what the server had buffered before.
            if (e.size() > taux / 2) e.erase(e.begin(), e.begin() + taux / 2);
            enregistrements.push_back(std::move(e));
        }
        return enregistrements;
    }
    std::vector<int16_t> enregistrer(const std::string& puits) {
        return std::move(enregistrer(std::vector{puits}).front());
    }

    // Records the devices of `ecoutes` side by side and judges each. With `reprises`, a loaded machine's
    // dropouts may blur a recording: the devices not yet clear are recorded again together, up to that many
    // times, and each is judged on its first clear recording, its last one otherwise.
    void ecouter(const std::vector<Ecoute>& ecoutes, int reprises = 0) {
        std::vector<std::vector<int16_t>> entendu(ecoutes.size());
        std::vector<std::size_t> a_enregistrer(ecoutes.size());
        std::iota(a_enregistrer.begin(), a_enregistrer.end(), 0);
        for (int essai = 0; essai <= reprises && !a_enregistrer.empty(); ++essai) {
            std::vector<std::string> puits;
            for (auto i : a_enregistrer)
                puits.push_back(ecoutes[i].puits);
            auto enregistrements = enregistrer(puits);
            std::vector<std::size_t> flous;
            for (std::size_t k = 0; k < a_enregistrer.size(); ++k) {
                const auto i = a_enregistrer[k];
                entendu[i] = std::move(enregistrements[k]);
                if (!clair(entendu[i], ecoutes[i].attendu)) flous.push_back(i);
            }
            a_enregistrer = std::move(flous);
        }
        for (std::size_t i = 0; i < ecoutes.size(); ++i)
            verifier(entendu[i], ecoutes[i].attendu, ecoutes[i].qui);
    }

    void demarrer() {
        auto config = sip::configuration_essai(donnees_.chemin(), port_sip_);
        auto demarre = sip::MoteurEssai::demarrer(runtime_, TARVENN_PASSERELLE, std::move(config));
        ASSERT_TRUE(demarre.has_value()) << demarre.error();
        moteur_.emplace(std::move(*demarre));
        CompteSip alice{"alice", "alicepw", registrar_->adresse(), "", "", "", "udp"};
        auto i = moteur_->inscrire(sip::ligne_sans_messagerie(alice));
        ASSERT_TRUE(i.has_value() && i->reussie) << "pas d'inscription";
    }

    ResultatCommande envoyer(const CommandeMoteur& commande) { return moteur_->envoyer(commande); }

    // A call with party `nom` (placed by the program or by the party), established; its id.
    std::string appeler(const std::string& nom, Sens sens, sip::Partie& partie) {
        std::string appel;
        if (sens == Sens::compose) {
            EXPECT_TRUE(envoyer(Composer{"sip:" + nom + "@" + registrar_->adresse()}).has_value());
            auto e = moteur_->attendre(
                [&](const EvenementMoteur& e) {
                    auto* s = std::get_if<AppelSortant>(&e);
                    return s && s->distant.find(nom) != std::string::npos;
                },
                15s);
            if (auto* s = comme<AppelSortant>(e)) appel = s->appel;
        } else {
            partie.commande("dial", "sip:alice@" + registrar_->adresse());
            auto e = moteur_->attendre(
                [](const EvenementMoteur& e) { return std::holds_alternative<AppelRecuSurCompte>(e); }, 15s);
            if (auto* r = comme<AppelRecuSurCompte>(e)) {
                appel = r->appel;
                EXPECT_TRUE(envoyer(Accepter{appel}).has_value());
            }
        }
        EXPECT_FALSE(appel.empty()) << "pas d'appel avec " << nom;
        if (!appel.empty()) {
            EXPECT_TRUE(moteur_->attendre_appel<AppelEtabli>(appel, 15s).has_value()) << nom;
        }
        return appel;
    }

    // The program's sinks and sources whose names the gateway's modules carry.
    std::size_t modules_de_passerelle() const {
        auto liste = serveur_->pactl({"list", "short", "modules"}).value_or("");
        std::size_t n = 0;
        for (std::size_t i = liste.find(prefixe_modules_sons); i != std::string::npos;
             i = liste.find(prefixe_modules_sons, i + 1))
            ++n;
        return n;
    }

    execution::Runtime runtime_;
    fakes::DossierTemporaire donnees_;
    std::optional<essai::ServeurSon> serveur_;
    std::deque<essai::Voix> lecteurs_;
    uint16_t port_sip_ = 0;
    int enregistrements_ = 0;
    std::optional<sip::Registrar> registrar_;
    std::vector<std::unique_ptr<sip::Partie>> parties_;
    std::optional<sip::MoteurEssai> moteur_;
};

TEST_P(ConferenceReelleTest, ChacunEntendLesDeuxAutresJamaisLuiMemeQuelQueSoitLOrdreDesAppels) {
    demarrer();
    for (auto [premier, second] :
         {std::pair{Sens::compose, Sens::compose}, std::pair{Sens::recu, Sens::compose},
          std::pair{Sens::compose, Sens::recu}, std::pair{Sens::recu, Sens::recu}}) {
        SCOPED_TRACE(std::string("appel A ") + (premier == Sens::compose ? "composé" : "reçu") +
                     ", appel B " + (second == Sens::compose ? "composé" : "reçu"));
        const auto a = appeler("pa", premier, *parties_[0]);
        ASSERT_FALSE(a.empty());
        // Before the conference the call is a plain call: A hears the program alone, and the program A.
        verifier(enregistrer("pa_out"), {true, false, false}, "A seul");
        EXPECT_TRUE(envoyer(Attente{a, true}).has_value());
        const auto b = appeler("pb", second, *parties_[1]);
        ASSERT_FALSE(b.empty());
        // As the program does: the held call back, then the conference.
        EXPECT_TRUE(envoyer(Attente{a, false}).has_value());
        auto joint = envoyer(Conference{});
        ASSERT_TRUE(joint.has_value()) << joint.error();
        std::this_thread::sleep_for(500ms);
        ecouter({{"hp_programme", {false, true, true}, "le programme"},
                 {"pa_out", {true, false, true}, "A"},
                 {"pb_out", {true, true, false}, "B"}});

        // B's leg ends (the user hangs it up, or B itself when B called): A stays with the user, without B.
        if (second == Sens::recu)
            parties_[1]->commande("hangup", "");
        else
            EXPECT_TRUE(envoyer(Raccrocher{b}).has_value());
        ASSERT_TRUE(moteur_->attendre_appel<AppelTermine>(b, 15s).has_value());
        std::this_thread::sleep_for(300ms);
        ecouter({{"pa_out", {true, false, false}, "A après la fin de B"},
                 {"hp_programme", {false, true, false}, "le programme après la fin de B"}});
        EXPECT_TRUE(envoyer(Raccrocher{a}).has_value());
        ASSERT_TRUE(moteur_->attendre_appel<AppelTermine>(a, 15s).has_value());
        if (HasFatalFailure()) return;
    }
}

// The program's first call after its start is received (nothing dialled before, the engine's current account
// never chosen by a dial), on the second of two registered accounts: every command that names the call acts
// on it.
TEST_P(ConferenceReelleTest, PremierAppelRecuSurLeSecondCompteSeCommande) {
    demarrer();
    CompteSip bob{"bob", "bobpw", registrar_->adresse(), "", "", "", "udp"};
    auto i = moteur_->inscrire(sip::ligne_sans_messagerie(bob));
    ASSERT_TRUE(i.has_value() && i->reussie) << "pas d'inscription du second compte";
    parties_[0]->commande("dial", "sip:bob@" + registrar_->adresse());
    auto recu = moteur_->attendre(
        [](const EvenementMoteur& e) { return std::holds_alternative<AppelRecuSurCompte>(e); }, 15s);
    const auto* r = comme<AppelRecuSurCompte>(recu);
    ASSERT_NE(r, nullptr) << "l'appel ne sonne pas";
    const auto a = r->appel;
    // The sound slots' rotation for the new call takes place before the answer, as on every desktop.
    std::this_thread::sleep_for(300ms);
    auto decroche = envoyer(Accepter{a});
    ASSERT_TRUE(decroche.has_value()) << decroche.error();
    ASSERT_TRUE(moteur_->attendre_appel<AppelEtabli>(a, 15s).has_value());
    verifier(enregistrer("pa_out"), {true, false, false}, "A décroché");
    for (const auto& commande : std::vector<CommandeMoteur>{Attente{a, true}, Attente{a, false},
                                                            Muet{a, true}, Muet{a, false}, Dtmf{a, "1"}}) {
        auto fait = envoyer(commande);
        EXPECT_TRUE(fait.has_value()) << fait.error();
    }
    // A hears the user again right after the resume: the first recording, started at once, holds the
    // program's tone alone, from its first second on.
    const auto repris = enregistrer("pa_out");
    verifier(repris, {true, false, false}, "A repris");
    const std::vector<int16_t> premiere_seconde(
        repris.begin(), repris.begin() + std::min<std::ptrdiff_t>(std::ssize(repris), taux));
    verifier(premiere_seconde, {true, false, false}, "A repris, première seconde");
    auto fin = envoyer(Raccrocher{a});
    ASSERT_TRUE(fin.has_value()) << fin.error();
    ASSERT_TRUE(moteur_->attendre_appel<AppelTermine>(a, 15s).has_value());
}

// A held call stays held whichever way the other call ends: its party hears nothing of the user, and the
// user's speaker never plays it. The other call ends by its party's hang-up (a BYE received) after it was
// answered, or by its caller giving up before the answer (a CANCEL).
TEST_P(ConferenceReelleTest, AppelTenuResteTenuQuandLAutreAppelSeTermine) {
    demarrer();
    for (bool repondu : {true, false}) {
        SCOPED_TRACE(repondu ? "l'autre appel raccroché par sa partie"
                             : "l'autre appel abandonné avant réponse");
        const auto a = appeler("pa", Sens::compose, *parties_[0]);
        ASSERT_FALSE(a.empty());
        ASSERT_TRUE(envoyer(Attente{a, true}).has_value());
        std::string b;
        if (repondu) {
            b = appeler("pb", Sens::recu, *parties_[1]);
            ASSERT_FALSE(b.empty());
            parties_[1]->commande("hangup", "");
        } else {
            parties_[1]->commande("dial", "sip:alice@" + registrar_->adresse());
            auto recu = moteur_->attendre(
                [](const EvenementMoteur& e) { return std::holds_alternative<AppelRecuSurCompte>(e); }, 15s);
            const auto* r = comme<AppelRecuSurCompte>(recu);
            ASSERT_NE(r, nullptr) << "l'autre appel ne sonne pas";
            b = r->appel;
            std::this_thread::sleep_for(500ms);
            parties_[1]->commande("hangup", "");
        }
        ASSERT_TRUE(moteur_->attendre_appel<AppelTermine>(b, 15s).has_value());
        // That engine takes the held call off hold by itself up to ~2 s after the other call's end.
        std::this_thread::sleep_for(2500ms);
        ecouter({{"pa_out", {false, false, false}, "A tenu"},
                 {"hp_programme", {false, false, false}, "le haut-parleur"}});
        // Resumed by the user, the call carries its sound both ways again.
        ASSERT_TRUE(envoyer(Attente{a, false}).has_value());
        std::this_thread::sleep_for(300ms);
        ecouter({{"pa_out", {true, false, false}, "A repris"},
                 {"hp_programme", {false, true, false}, "le haut-parleur, A repris"}});
        ASSERT_TRUE(envoyer(Raccrocher{a}).has_value());
        ASSERT_TRUE(moteur_->attendre_appel<AppelTermine>(a, 15s).has_value());
        if (HasFatalFailure()) return;
    }
}

// The user's mute during a conference is the microphone's: neither party hears the user, each still hears
// the other; the mute lifted, both hear the user again.
TEST_P(ConferenceReelleTest, MuetEnConferenceCoupeLeMicroPourLesDeuxParties) {
    demarrer();
    const auto a = appeler("pa", Sens::compose, *parties_[0]);
    ASSERT_FALSE(a.empty());
    ASSERT_TRUE(envoyer(Attente{a, true}).has_value());
    const auto b = appeler("pb", Sens::recu, *parties_[1]);
    ASSERT_FALSE(b.empty());
    ASSERT_TRUE(envoyer(Attente{a, false}).has_value());
    ASSERT_TRUE(envoyer(Conference{}).has_value());
    // A loaded machine's dropouts can blur one recording: what a party hears is judged on the first of a
    // few that is clear, the last one otherwise.
    constexpr int reprises = 3;
    std::this_thread::sleep_for(500ms);
    ecouter({{"pa_out", {true, false, true}, "A"}}, reprises);

    ASSERT_TRUE(envoyer(Muet{a, true}).has_value());
    std::this_thread::sleep_for(300ms);
    ecouter({{"pa_out", {false, false, true}, "A, micro coupé"},
             {"pb_out", {false, true, false}, "B, micro coupé"},
             {"hp_programme", {false, true, true}, "le programme, micro coupé"}},
            reprises);

    ASSERT_TRUE(envoyer(Muet{a, false}).has_value());
    std::this_thread::sleep_for(300ms);
    ecouter({{"pa_out", {true, false, true}, "A, micro rendu"},
             {"pb_out", {true, true, false}, "B, micro rendu"}},
            reprises);
}

TEST_P(ConferenceReelleTest, LeChoixDesPeripheriquesGardeLeMelange) {
    demarrer();
    const auto a = appeler("pa", Sens::compose, *parties_[0]);
    ASSERT_FALSE(a.empty());
    EXPECT_TRUE(envoyer(Attente{a, true}).has_value());
    const auto b = appeler("pb", Sens::recu, *parties_[1]);
    ASSERT_FALSE(b.empty());
    EXPECT_TRUE(envoyer(Attente{a, false}).has_value());
    ASSERT_TRUE(envoyer(Conference{}).has_value());

    ASSERT_TRUE(envoyer(ChoisirHautParleur{"hp_programme_2"}).has_value());
    ASSERT_TRUE(envoyer(ChoisirMicro{"micro_programme_2.monitor"}).has_value());
    // The first microphone falls silent: only the chosen one can carry the program's tone now.
    lecteurs_.front().arreter();
    std::this_thread::sleep_for(500ms);
    // The first busy stream moved onto an idle device can fall silent there for a few seconds while the
    // server settles the device's latency (seen on null sinks): the mix is judged once it has come.
    ecouter({{"hp_programme_2", {false, true, true}, "le programme sur le second haut-parleur"}}, 4);
    ecouter({{"hp_programme", {false, false, false}, "le premier haut-parleur"},
             {"pa_out", {true, false, true}, "A"},
             {"pb_out", {true, true, false}, "B"}});
    // A device the server does not have is refused.
    EXPECT_FALSE(envoyer(ChoisirHautParleur{"absent"}).has_value());
}

TEST_P(ConferenceReelleTest, ModulesDUnePasserelleTueeRetiresAuDemarrageSuivant) {
    demarrer();
    EXPECT_GT(modules_de_passerelle(), 0u);
    auto& garde = *moteur_->moteur->garde();
    int pid = 0;
    {
        std::lock_guard verrou(garde.mutex);
        ASSERT_TRUE(garde.processus.has_value());
        pid = garde.processus->pid();
    }
    ::kill(pid, SIGKILL);
    moteur_.reset();
    // Gone with its run: nothing removed them.
    EXPECT_GT(modules_de_passerelle(), 0u);
    auto sons = SonsAppels::ouvrir();
    ASSERT_TRUE(sons.has_value()) << sons.error();
    EXPECT_EQ(modules_de_passerelle(), 0u);
}

// The program stops its engine as it does when it closes, with a call under way: the gateway's modules leave
// the sound server with it, not at some later start.
TEST_P(ConferenceReelleTest, ModulesRetiresALArretDuMoteur) {
    demarrer();
    const auto a = appeler("pa", Sens::compose, *parties_[0]);
    ASSERT_FALSE(a.empty());
    EXPECT_GT(modules_de_passerelle(), 0u);
    moteur_.reset();
    EXPECT_TRUE(essai::attendre_que([&] { return modules_de_passerelle() == 0; }, 5s))
        << serveur_->pactl({"list", "short", "modules"}).value_or("");
}

TEST_P(ConferenceReelleTest, SansServeurDeSonLaConferenceResteRefusee) {
    ::setenv("PULSE_SERVER", (donnees_.chemin() / "aucun-serveur").c_str(), 1);
    demarrer();
    EXPECT_EQ(envoyer(Conference{}),
              ResultatCommande(std::unexpected(std::string(texte_conference_impossible))));
}

INSTANTIATE_TEST_SUITE_P(Serveurs, ConferenceReelleTest,
                         ::testing::Values(essai::GenreServeurSon::pulseaudio,
                                           essai::GenreServeurSon::pipewire),
                         [](const auto& info) { return essai::nom_serveur_son(info.param); });

}  // namespace
}  // namespace tarvenn::moteur::passerelle
