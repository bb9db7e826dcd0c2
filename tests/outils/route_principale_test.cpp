// The main road through banc, with real peers on free ports of 127.0.0.1: the program's own setup starts the
// engine gateway in front of Debian's engine when an account is saved by command, the switch account
// registers on kamailio, a call placed to a sipp answerer is established then hung up, a call from a sipp
// caller rings, is answered and ended by the caller; an outside account on a TLS registrar whose certificate
// the trust file does not hold is refused; an attended transfer between two linphone-cli user agents.
// Skipped where those packages are absent.
#include "audio/serveur_son_essai.h"
#include "fakes/attente.h"
#include "fakes/banc_pilote.h"
#include "fakes/certificats_factices.h"
#include "fakes/dossier_temporaire.h"
#include "fakes/processus_essai.h"
#include "fakes/sip/linphone.h"
#include "fakes/sip/moteur_essai.h"
#include "fakes/sip/pairs_sip.h"
#include "moteur/outils_moteur.h"
#include "moteur/passerelle/passerelle.h"
#include "moteur/passerelle/sons_appels.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

namespace tarvenn::essai {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using nlohmann::literals::operator""_json_pointer;
namespace sip = tarvenn::fakes::sip;

// The calls of a snapshot.
const json& appels(const json& etat) {
    static const json aucun = json::array();
    auto it = etat.find("appels");
    return it != etat.end() && it->is_array() ? *it : aucun;
}

// A snapshot condition: call `id` is in `phase`.
auto phase_de(const std::string& id, const std::string& phase) {
    return [id, phase](const json& e) {
        for (const auto& a : appels(e))
            if (a.value("id", "") == id && a.value("phase", "") == phase) return true;
        return false;
    };
}

// The children of process `pid` (every thread's).
std::vector<pid_t> enfants(pid_t pid) {
    std::vector<pid_t> trouves;
    const auto taches = std::filesystem::path("/proc") / std::to_string(pid) / "task";
    std::error_code erreur;
    for (const auto& tache : std::filesystem::directory_iterator(taches, erreur)) {
        std::ifstream liste(tache.path() / "children");
        for (pid_t enfant; liste >> enfant;)
            trouves.push_back(enfant);
    }
    return trouves;
}

bool vivant(pid_t pid) {
    return ::kill(pid, 0) == 0;
}

class RoutePrincipaleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (auto absent = sip::programme_absent(
                {moteur::passerelle::moteur_distribution, sip::kamailio, sip::sipp, sip::python}))
            GTEST_SKIP() << *absent << " absent : route principale sautée";
        const uint16_t port_uas = moteur::test::port_libre();
        ASSERT_NE(port_uas, 0);
        auto registrar = sip::Registrar::lancer(dossier_.chemin(), port_uas);
        ASSERT_TRUE(registrar.has_value()) << registrar.error();
        registrar_.emplace(std::move(*registrar));
        auto uas = sip::lancer_repondeur(port_uas);
        ASSERT_TRUE(uas.has_value()) << uas.error();
        uas_.emplace(std::move(*uas));
        // The gateway as the engine, with audio drivers that need no sound card.
        const auto lanceur = sip::lanceur_passerelle(dossier_.chemin(), TARVENN_PASSERELLE);
        banc_.emplace(TARVENN_BANC, dossier_.chemin(), std::vector<std::string>{},
                      std::vector<std::string>{"TARVENN_BARESIP=" + lanceur.string()});
        ASSERT_TRUE(banc_->demarre());
        ASSERT_TRUE(banc_->etat([](const json&) { return true; })) << "aucun instantané au départ";
    }

    void TearDown() override {
        banc_.reset();
        uas_.reset();
        registrar_.reset();
    }

    // banc started (again) on the test's data folder, its engine the gateway.
    void lancer_banc() {
        banc_.reset();
        banc_.emplace(TARVENN_BANC, dossier_.chemin(), std::vector<std::string>{},
                      std::vector<std::string>{
                          "TARVENN_BARESIP=" +
                          sip::lanceur_passerelle(dossier_.chemin(), TARVENN_PASSERELLE).string()});
        ASSERT_TRUE(banc_->demarre());
    }

    // The switch account saved by command and registered.
    void inscrire_le_poste() {
        banc_->envoyer(
            "enregistrer_compte_standard",
            {{"compte",
              {{"serveur", registrar_->adresse()}, {"utilisateur", "p-12"}, {"motDePasse", "p-12pw"}}}});
        ASSERT_TRUE(banc_->reponse("enregistrer_compte_standard").has_value());
        ASSERT_TRUE(banc_->etat([](const json& e) {
            return e.value("/standard/etat"_json_pointer, "") == "inscrit";
        })) << "compte du standard non inscrit";
    }

    // A call placed to `utilisateur` on the registrar and established: its id.
    std::string appeler_etabli(const std::string& utilisateur) {
        banc_->envoyer("appeler", {{"numero", "sip:" + utilisateur + "@" + registrar_->adresse()}});
        auto place = banc_->reponse("appeler");
        EXPECT_TRUE(place.has_value() && (*place)["resultat"].is_string()) << place.value_or(json()).dump();
        if (!place || !(*place)["resultat"].is_string()) return {};
        const std::string id = (*place)["resultat"];
        EXPECT_TRUE(banc_->etat(phase_de(id, "en_cours"))) << "appel vers " << utilisateur << " non établi";
        return id;
    }

    // A sipp caller (`appelant`) ringing the station, left unanswered: the ringing call's id as shown, empty
    // (a failure added) when it never showed.
    std::string appel_entrant_qui_sonne(std::optional<moteur::ProcessusMoteur>& appelant) {
        auto scenario = sip::scenario_appelant_qui_raccroche(dossier_.chemin(), 1000);
        auto lance = sip::lancer_appelant(scenario, registrar_->adresse(), "p-12");
        EXPECT_TRUE(lance.has_value()) << lance.error();
        if (!lance) return {};
        appelant.emplace(std::move(*lance));
        std::string entrant;
        EXPECT_TRUE(banc_->etat([&](const json& e) {
            for (const auto& a : appels(e))
                if (a.value("sens", "") == "entrant" && a.value("phase", "") == "sonne") entrant = a["id"];
            return !entrant.empty();
        })) << "appel entrant absent";
        return entrant;
    }

    // After a kill: banc started again, each call of `attendus` in its history once (one missing is added to
    // `perdus`, after `nom`), and the account registered again for the next round.
    void relancer_et_compter(const std::vector<std::string>& attendus, const std::string& nom,
                             std::vector<std::string>& perdus) {
        ASSERT_NO_FATAL_FAILURE(lancer_banc());
        const auto lignes = historique_avec(attendus);
        for (const auto& id : attendus) {
            const auto n =
                std::ranges::count_if(lignes, [&](const json& l) { return l.value("id", "") == id; });
            if (n == 0) perdus.push_back(nom + id);
            EXPECT_LE(n, 1) << "appel " << id << " en double";
        }
        ASSERT_TRUE(banc_->etat([](const json& e) {
            return e.value("/standard/etat"_json_pointer, "") == "inscrit";
        })) << "compte du standard non inscrit au nouveau départ";
    }

    // The history as on disk, once it holds every id of `ids`.
    json historique_avec(const std::vector<std::string>& ids) {
        json lignes = json::array();
        attendre_que(
            [&] {
                banc_->envoyer("historique", json::object());
                auto h = banc_->reponse("historique");
                if (!h) return false;
                lignes = (*h)["resultat"];
                return std::ranges::all_of(ids, [&](const std::string& id) {
                    return std::ranges::any_of(lignes,
                                               [&](const json& l) { return l.value("id", "") == id; });
                });
            },
            10s);
        return lignes;
    }

    fakes::DossierTemporaire dossier_;
    std::optional<sip::Registrar> registrar_;
    std::optional<moteur::ProcessusMoteur> uas_;
    std::optional<BancPilote> banc_;
};

TEST_F(RoutePrincipaleTest, CompteDuStandardPuisAppelsSortantEtEntrant) {
    auto& banc = *banc_;
    banc.envoyer("enregistrer_compte_standard",
                 {{"compte",
                   {{"serveur", registrar_->adresse()}, {"utilisateur", "p-12"}, {"motDePasse", "p-12pw"}}}});
    auto enregistre = banc.reponse("enregistrer_compte_standard");
    ASSERT_TRUE(enregistre.has_value());
    EXPECT_EQ(*enregistre, (json{{"commande", "enregistrer_compte_standard"}, {"resultat", nullptr}}));
    auto inscrit =
        banc.etat([](const json& e) { return e.value("/standard/etat"_json_pointer, "") == "inscrit"; });
    ASSERT_TRUE(inscrit.has_value()) << "compte du standard non inscrit";
    EXPECT_EQ((*inscrit)["standard"]["identite"], "p-12@" + registrar_->adresse());

    // Outgoing: established by the answerer, then hung up here.
    banc.envoyer("appeler", {{"numero", "sip:uas1@" + registrar_->adresse()}});
    auto place = banc.reponse("appeler");
    ASSERT_TRUE(place.has_value() && (*place)["resultat"].is_string()) << place.value_or(json()).dump();
    const std::string sortant = (*place)["resultat"];
    ASSERT_TRUE(banc.etat(phase_de(sortant, "en_cours"))) << "appel sortant non établi";
    banc.envoyer("raccrocher", {{"id", sortant}});
    ASSERT_TRUE(banc.etat(phase_de(sortant, "termine"))) << "appel sortant non terminé";

    // Incoming: rings, answered here, ended by the caller.
    auto scenario = sip::scenario_appelant_qui_raccroche(dossier_.chemin(), 1500);
    auto appelant = sip::lancer_appelant(scenario, registrar_->adresse(), "p-12");
    ASSERT_TRUE(appelant.has_value()) << appelant.error();
    std::string entrant;
    auto sonne = banc.etat([&](const json& e) {
        for (const auto& a : appels(e))
            if (a.value("sens", "") == "entrant" && a.value("phase", "") == "sonne") entrant = a["id"];
        return !entrant.empty();
    });
    ASSERT_TRUE(sonne.has_value()) << "appel entrant absent";
    banc.envoyer("decrocher", {{"id", entrant}});
    EXPECT_TRUE(banc.etat(phase_de(entrant, "en_cours"))) << "appel entrant non décroché";
    EXPECT_TRUE(banc.etat(phase_de(entrant, "termine"))) << "appel entrant non terminé";
    EXPECT_TRUE(sip::attendre_fin(*appelant, 10s));

    // Récents lists what is on disk: the incoming call's line shows once its save has ended.
    std::optional<json> historique;
    for (auto fin = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < fin;) {
        banc.envoyer("historique", json::object());
        historique = banc.reponse("historique");
        ASSERT_TRUE(historique.has_value());
        if ((*historique)["resultat"].size() >= 2) break;
        std::this_thread::sleep_for(50ms);
    }
    // Newest first: one line per call, both through.
    const auto& lignes = (*historique)["resultat"];
    ASSERT_EQ(lignes.size(), 2u) << historique->dump();
    EXPECT_EQ(lignes[0]["id"], entrant);
    EXPECT_EQ(lignes[0]["numero"], "0611223344");
    EXPECT_EQ(lignes[0]["nom"], "Cabinet Test");
    EXPECT_EQ(lignes[1]["id"], sortant);
    for (const auto& l : lignes)
        EXPECT_EQ(l["issue"], "ABOUTI");

    EXPECT_EQ(banc.terminer(), 0);
}

// Asked to end by SIGTERM with its input still open, banc ends as the program does: at once, with status 0,
// its engine stopped; the sound-server modules of the engine gateway leave with it, not at some later start.
TEST_F(RoutePrincipaleTest, SigtermTermineBancEtRetireLesModulesDeLaPasserelle) {
    if (auto absent = ServeurSon::absent(GenreServeurSon::pulseaudio)) GTEST_SKIP() << *absent << " absent";
    if (auto absent = sip::programme_absent({"/usr/lib/baresip/modules/alsa.so"}))
        GTEST_SKIP() << *absent << " absent";
    ServeurSon serveur({"module-null-sink sink_name=hp", "module-null-sink sink_name=micro"},
                       GenreServeurSon::pulseaudio);
    ASSERT_TRUE(serveur.pret()) << "le serveur de son privé ne démarre pas";
    ASSERT_TRUE(serveur.pactl({"set-default-sink", "hp"}));
    ASSERT_TRUE(serveur.pactl({"set-default-source", "micro.monitor"}));
    auto modules = [&] {
        const auto liste = serveur.pactl({"list", "short", "modules"}).value_or("");
        std::size_t n = 0;
        for (auto i = liste.find(moteur::passerelle::prefixe_modules_sons); i != std::string::npos;
             i = liste.find(moteur::passerelle::prefixe_modules_sons, i + 1))
            ++n;
        return n;
    };
    // banc again, its engine gateway playing and recording through that sound server, as on a desktop.
    banc_.reset();
    banc_.emplace(TARVENN_BANC, dossier_.chemin(), std::vector<std::string>{},
                  std::vector<std::string>{std::string("TARVENN_BARESIP=") + TARVENN_PASSERELLE,
                                           "PULSE_SERVER=" + serveur.adresse()});
    auto& banc = *banc_;
    ASSERT_TRUE(banc.demarre());
    banc.envoyer("enregistrer_compte_standard",
                 {{"compte",
                   {{"serveur", registrar_->adresse()}, {"utilisateur", "p-12"}, {"motDePasse", "p-12pw"}}}});
    ASSERT_TRUE(banc.etat([](const json& e) {
        return e.value("/standard/etat"_json_pointer, "") == "inscrit";
    })) << "compte du standard non inscrit";
    ASSERT_TRUE(attendre_que([&] { return modules() > 0; }, 10s)) << "aucun module de la passerelle";

    EXPECT_EQ(banc.signaler(SIGTERM), 0);
    EXPECT_EQ(modules(), 0u) << serveur.pactl({"list", "short", "modules"}).value_or("");
}

// The program whole, through banc: a customer called through the switch account is handed to a colleague
// after a consultation (both Debian's linphone-cli on the registrar). The customer's phone replaces the
// consultation at the colleague's, so both of the program's calls end and the colleague rings only once.
TEST_F(RoutePrincipaleTest, TransfertAssisteLeClientRemplaceLaConsultation) {
    if (auto absent = sip::programme_absent({sip::linphonec})) GTEST_SKIP() << *absent << " absent";
    auto& banc = *banc_;
    const auto registrar = registrar_->adresse();
    banc.envoyer("enregistrer_compte_standard",
                 {{"compte", {{"serveur", registrar}, {"utilisateur", "p-12"}, {"motDePasse", "p-12pw"}}}});
    ASSERT_TRUE(banc.reponse("enregistrer_compte_standard").has_value());
    ASSERT_TRUE(
        banc.etat([](const json& e) { return e.value("/standard/etat"_json_pointer, "") == "inscrit"; }))
        << "compte du standard non inscrit";
    auto client = sip::Linphone::lancer(dossier_.chemin(), "lina", registrar);
    ASSERT_TRUE(client.has_value()) << client.error();
    auto collegue = sip::Linphone::lancer(dossier_.chemin(), "linb", registrar);
    ASSERT_TRUE(collegue.has_value()) << collegue.error();

    banc.envoyer("appeler", {{"numero", "sip:lina@" + registrar}});
    auto place = banc.reponse("appeler");
    ASSERT_TRUE(place.has_value() && (*place)["resultat"].is_string()) << place.value_or(json()).dump();
    const std::string origine = (*place)["resultat"];
    ASSERT_TRUE(banc.etat(phase_de(origine, "en_cours"))) << "appel du client non établi";

    banc.envoyer("transfert_assiste_debut", {{"id", origine}, {"cible", "sip:linb@" + registrar}});
    auto debut = banc.reponse("transfert_assiste_debut");
    ASSERT_TRUE(debut.has_value() && (*debut)["resultat"] == origine) << debut.value_or(json()).dump();
    std::string consultation;
    ASSERT_TRUE(banc.etat([&](const json& e) {
        for (const auto& a : appels(e))
            if (a.value("id", "") != origine && a.value("phase", "") == "en_cours") consultation = a["id"];
        return !consultation.empty();
    })) << "consultation non établie";
    const auto avant = collegue->sortie().size();

    banc.envoyer("transfert_assiste_finir", {{"id", origine}});
    auto fin = banc.reponse("transfert_assiste_finir");
    ASSERT_TRUE(fin.has_value() && !fin->contains("erreur")) << fin.value_or(json()).dump();
    EXPECT_TRUE(banc.etat(phase_de(consultation, "termine"))) << "la consultation reste ouverte";
    EXPECT_TRUE(banc.etat(phase_de(origine, "termine"))) << "l'appel du client reste ouvert";
    collegue->commande("calls");
    ASSERT_TRUE(collegue->attendre_sortie("sip:lina@", avant)) << collegue->sortie().substr(avant);
    EXPECT_EQ(collegue->sortie().find("New incoming call", avant), std::string::npos)
        << collegue->sortie().substr(avant);
    EXPECT_EQ(banc.terminer(), 0);
}

// The program killed (SIGKILL, as a crash or a power cut ends it) under a live call and a held one: both
// customers' phones are hung up within `borne`, the gateway outliving the program to do it, and at the next
// start the history has both calls. Then the engine killed under a call: the user is told which call was cut,
// and it has its history line.
TEST_F(RoutePrincipaleTest, MortDuProgrammeOuDuMoteurRaccrocheLesAppelsEtLesGardeEnHistorique) {
    if (auto absent = sip::programme_absent({sip::linphonec})) GTEST_SKIP() << *absent << " absent";
    constexpr auto borne = 3s;
    const auto registrar = registrar_->adresse();
    ASSERT_NO_FATAL_FAILURE(inscrire_le_poste());
    auto client = sip::Linphone::lancer(dossier_.chemin(), "lina", registrar);
    ASSERT_TRUE(client.has_value()) << client.error();
    auto autre = sip::Linphone::lancer(dossier_.chemin(), "linb", registrar);
    ASSERT_TRUE(autre.has_value()) << autre.error();

    const auto tenu = appeler_etabli("lina");
    ASSERT_FALSE(tenu.empty());
    // The second call holds the first.
    const auto vivant_id = appeler_etabli("linb");
    ASSERT_FALSE(vivant_id.empty());
    ASSERT_TRUE(banc_->etat([&](const json& e) {
        for (const auto& a : appels(e))
            if (a.value("id", "") == tenu && a.value("phase", "") == "attente" &&
                !a.value("basculeEnCours", true))
                return true;
        return false;
    })) << "le premier appel n'est pas en attente";
    // The calls are on disk as open calls (written within a tick of call supervision).
    std::this_thread::sleep_for(1500ms);

    const auto passerelles = enfants(banc_->pid());
    ASSERT_EQ(passerelles.size(), 1u) << "le moteur du programme introuvable";
    const auto depuis_client = client->sortie().size();
    const auto depuis_autre = autre->sortie().size();
    banc_->tuer();
    const auto tue_le = std::chrono::steady_clock::now();
    EXPECT_TRUE(client->attendre_sortie(" ended", depuis_client, borne))
        << client->sortie().substr(depuis_client);
    EXPECT_TRUE(autre->attendre_sortie(" ended", depuis_autre, borne))
        << autre->sortie().substr(depuis_autre);
    const auto delai =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - tue_le);
    RecordProperty("fin_chez_les_correspondants_ms", static_cast<int>(delai.count()));
    std::cout << "les deux correspondants raccrochés " << delai.count() << " ms après la mort du programme\n";
    // The gateway ends once its calls are hung up.
    EXPECT_TRUE(attendre_que([&] { return !vivant(passerelles.front()); }, 5s)) << "la passerelle survit";

    ASSERT_NO_FATAL_FAILURE(lancer_banc());
    const auto apres_la_mort = historique_avec({tenu, vivant_id});
    for (const auto& id : {tenu, vivant_id}) {
        const auto ligne = std::ranges::find_if(apres_la_mort, [&](const json& l) { return l["id"] == id; });
        ASSERT_NE(ligne, apres_la_mort.end())
            << "appel " << id << " absent de l'historique : " << apres_la_mort.dump();
        EXPECT_EQ((*ligne)["issue"], "ABOUTI") << ligne->dump();
    }

    // The engine killed under a call.
    ASSERT_TRUE(banc_->etat([](const json& e) {
        return e.value("/standard/etat"_json_pointer, "") == "inscrit";
    })) << "compte du standard non inscrit au nouveau départ";
    const auto coupe = appeler_etabli("lina");
    ASSERT_FALSE(coupe.empty());
    const auto moteur = enfants(banc_->pid());
    ASSERT_EQ(moteur.size(), 1u);
    ASSERT_EQ(::kill(moteur.front(), SIGKILL), 0);
    auto message = banc_->evenement("message", [](const json& texte) {
        return texte.is_string() && texte.get<std::string>().starts_with("Le moteur SIP s'est arrêté");
    });
    ASSERT_TRUE(message.has_value()) << "l'arrêt du moteur n'est pas dit";
    EXPECT_EQ(message->get<std::string>(), "Le moteur SIP s'est arrêté : l'appel avec lina a été coupé.");
    const auto apres_le_moteur = historique_avec({coupe});
    EXPECT_TRUE(std::ranges::any_of(apres_le_moteur, [&](const json& l) { return l["id"] == coupe; }))
        << apres_le_moteur.dump();
    EXPECT_EQ(banc_->terminer(), 0);
}

// The program killed (SIGKILL) at a random instant of a sequence of short calls: 1 to 3 outgoing calls one
// after the other, each hung up after a short while, and, in half the rounds, an incoming call left ringing
// beside them. At the next start, every call the window showed ended, and every call it showed ringing or
// live `borne_note` or more before the kill, is in the history, once.
TEST_F(RoutePrincipaleTest, TueAuHasardPendantDesAppelsCourtsAucunAppelPerdu) {
    constexpr int tours = 16;
    constexpr auto borne_note = 1s;
    const auto graine = std::random_device{}();
    std::mt19937 hasard(graine);
    RecordProperty("graine", static_cast<int>(graine));
    std::cout << "graine " << graine << "\n";
    const auto registrar = registrar_->adresse();
    ASSERT_NO_FATAL_FAILURE(inscrire_le_poste());
    using horloge = std::chrono::steady_clock;
    auto au_hasard = [&](int de, int a) { return std::uniform_int_distribution<int>(de, a)(hasard); };

    int attendus_en_tout = 0;
    std::vector<std::string> perdus;
    for (int tour = 0; tour < tours; ++tour) {
        SCOPED_TRACE("tour " + std::to_string(tour));
        // Each call the test saw shown, with when it saw it open (ringing or live) and whether it saw it ended.
        struct Vu {
            std::string id;
            horloge::time_point ouvert_le;
            bool termine = false;
        };
        std::vector<Vu> vus;
        const auto tuer_a = horloge::now() + std::chrono::milliseconds(au_hasard(0, 5000));
        // Sleeps up to `duree`, or up to the kill: false once the kill is due.
        auto dormir = [&](std::chrono::milliseconds duree) {
            const auto jusqua = std::min(horloge::now() + duree, tuer_a);
            std::this_thread::sleep_until(jusqua);
            return horloge::now() < tuer_a;
        };
        std::optional<moteur::ProcessusMoteur> appelant;
        if (tour % 2 == 0) {
            const auto entrant = appel_entrant_qui_sonne(appelant);
            ASSERT_FALSE(entrant.empty());
            vus.push_back({entrant, horloge::now()});
        }
        const int sortants = au_hasard(1, 3);
        for (int n = 0; n < sortants && horloge::now() < tuer_a; ++n) {
            banc_->envoyer("appeler", {{"numero", "sip:uas1@" + registrar}});
            auto place = banc_->reponse("appeler");
            ASSERT_TRUE(place.has_value() && (*place)["resultat"].is_string()) << place.value_or(json()).dump();
            const std::string id = (*place)["resultat"];
            ASSERT_TRUE(banc_->etat(phase_de(id, "en_cours"))) << "appel sortant non établi";
            vus.push_back({id, horloge::now()});
            if (!dormir(std::chrono::milliseconds(au_hasard(100, 1500)))) break;
            banc_->envoyer("raccrocher", {{"id", id}});
            ASSERT_TRUE(banc_->etat(phase_de(id, "termine"))) << "appel sortant non terminé";
            vus.back().termine = true;
            if (!dormir(std::chrono::milliseconds(au_hasard(0, 400)))) break;
        }
        dormir(5s);
        const auto tue_le = horloge::now();
        banc_->tuer();

        std::vector<std::string> attendus;
        for (const auto& v : vus)
            if (v.termine || tue_le - v.ouvert_le >= borne_note) attendus.push_back(v.id);
        attendus_en_tout += static_cast<int>(attendus.size());
        ASSERT_NO_FATAL_FAILURE(relancer_et_compter(attendus, "", perdus));
        if (appelant) sip::attendre_fin(*appelant, 10s);
    }
    std::cout << perdus.size() << " appels perdus sur " << attendus_en_tout << "\n";
    EXPECT_TRUE(perdus.empty()) << perdus.size() << " appels perdus sur " << attendus_en_tout;
    EXPECT_EQ(banc_->terminer(), 0);
}

// The program killed (SIGKILL) at a set instant after the window showed a change of the calls: a call shown
// live or ringing for `vu_depuis`, or shown ended a moment before, is in the history at the next start, once.
// Each sequence is run several times: the one-second tick of call supervision has no phase the test can
// choose, so a file that followed the calls only at that tick would miss a call just shown ringing in most
// rounds.
TEST_F(RoutePrincipaleTest, TueJusteApresUnChangementMontreAucunAppelPerdu) {
    constexpr auto vu_depuis = 300ms;
    struct Sequence {
        const char* nom;
        bool sonnerie;        // an incoming call left ringing beside, from the start
        int termines;         // outgoing calls hung up one after the other, each once shown live
        bool dernier_vivant;  // then one more, killed while live
        std::chrono::milliseconds apres;  // from the last change shown to the kill
        int fois;
    };
    const Sequence sequences[] = {
        {"appel entrant qui sonne", true, 0, false, vu_depuis, 6},
        {"appel vivant à côté d'une sonnerie", true, 0, true, vu_depuis, 2},
        {"appel fini puis le suivant vivant, une sonnerie à côté", true, 1, true, vu_depuis, 2},
        {"deux appels courts, tué dès le second montré fini", false, 2, false, 0ms, 2},
    };
    ASSERT_NO_FATAL_FAILURE(inscrire_le_poste());
    int attendus_en_tout = 0;
    std::vector<std::string> perdus;
    for (const auto& s : sequences)
        for (int tour = 0; tour < s.fois; ++tour) {
            SCOPED_TRACE(std::string(s.nom) + ", tour " + std::to_string(tour));
            std::vector<std::string> attendus;
            std::optional<moteur::ProcessusMoteur> appelant;
            if (s.sonnerie) {
                const auto entrant = appel_entrant_qui_sonne(appelant);
                ASSERT_FALSE(entrant.empty());
                attendus.push_back(entrant);
            }
            for (int n = 0; n < s.termines; ++n) {
                const auto id = appeler_etabli("uas1");
                ASSERT_FALSE(id.empty());
                attendus.push_back(id);
                std::this_thread::sleep_for(300ms);
                banc_->envoyer("raccrocher", {{"id", id}});
                ASSERT_TRUE(banc_->etat(phase_de(id, "termine"))) << "appel sortant non terminé";
            }
            if (s.dernier_vivant) {
                const auto id = appeler_etabli("uas1");
                ASSERT_FALSE(id.empty());
                attendus.push_back(id);
            }
            std::this_thread::sleep_for(s.apres);
            banc_->tuer();

            attendus_en_tout += static_cast<int>(attendus.size());
            ASSERT_NO_FATAL_FAILURE(relancer_et_compter(attendus, std::string(s.nom) + " : ", perdus));
            if (appelant) sip::attendre_fin(*appelant, 10s);
        }
    std::cout << perdus.size() << " appels perdus sur " << attendus_en_tout << "\n";
    for (const auto& p : perdus)
        std::cout << "  perdu : " << p << "\n";
    EXPECT_TRUE(perdus.empty()) << perdus.size() << " appels perdus sur " << attendus_en_tout;
    EXPECT_EQ(banc_->terminer(), 0);
}

TEST_F(RoutePrincipaleTest, RegistrarTlsHorsDuFichierDeConfianceRefuse) {
    // A registrar over TLS whose certificate comes from an authority the program does not trust.
    auto etranger = fakes::generer_certificats_factices();
    auto certificat = dossier_.ecrire("etranger.pem", etranger.certificat_pem);
    auto cle = dossier_.ecrire("etranger.key", etranger.cle_privee_pem);
    const uint16_t port = moteur::test::port_libre();
    auto registrar_tls = moteur::ProcessusMoteur::lancer(
        sip::python, {sip::fichier_donnees("tls-registrar.py"), certificat, cle, std::to_string(port)});
    ASSERT_TRUE(registrar_tls.has_value()) << registrar_tls.error();
    ASSERT_TRUE(sip::attendre_ecoute_tcp(port, 5s));

    const std::string domaine = "127.0.0.1:" + std::to_string(port);
    banc_->envoyer("enregistrer_compte_sip", {{"compte",
                                               {{"utilisateur", "tina"},
                                                {"motDePasse", "x"},
                                                {"domaine", domaine},
                                                {"proxy", ""},
                                                {"identifiantAuth", ""},
                                                {"nomAffiche", ""},
                                                {"transport", "tls"}}}});
    auto refuse =
        banc_->etat([](const json& e) { return e.value("/inscription/etat"_json_pointer, "") == "echec"; });
    ASSERT_TRUE(refuse.has_value()) << "compte TLS non refusé";
    EXPECT_EQ((*refuse)["inscription"]["identite"], "tina@" + domaine);
    EXPECT_FALSE(banc_->etat(
        [](const json& e) { return e.value("/inscription/etat"_json_pointer, "") == "inscrit"; }, 2s));
    EXPECT_EQ(banc_->terminer(), 0);
}

}  // namespace
}  // namespace tarvenn::essai
