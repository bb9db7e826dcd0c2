// The core against the scripted fake engine on 127.0.0.1: effects run in order after the lock, engine replies
// and refusals, the sealed queue and history files, and the road of an engine event to a published snapshot.
#include <gtest/gtest.h>

#include <asio/ip/tcp.hpp>
#include <filesystem>

#include "coeur/acces_coeur.h"
#include "coeur/coeur.h"
#include "coeur/evenements_appel.h"
#include "coeur/operations_coeur.h"
#include "coffre_memoire.h"
#include "constructeur_coeur.h"
#include "dorsaline/acces_dorsaline.h"
#include "dorsaline/module_dorsaline.h"
#include "execution/horloge_manuelle.h"
#include "fakes/attente.h"
#include "fakes/dossier_temporaire.h"
#include "fakes/moteur/moteur_factice.h"
#include "hote_factice.h"
#include "moteur/client_controle.h"
#include "moteur/fermeture_appel.h"
#include "moteur/moteur_baresip.h"
#include "reglages/lecture_listes.h"

namespace tarvenn::coeur {
namespace {

using namespace std::chrono_literals;
// Milliseconds since the Unix epoch: 2025-03-04T09:15:02.337Z, the instant the history lines below
// carry as text. The fixture's manual clock starts here, so a date the core stamps can be compared
// exactly as long as a test has not advanced the clock.
constexpr int64_t t0 = 1'741'079'702'337;

// Stands in for the identification and recording services: each call becomes one line of text, its
// fields separated by spaces, and nothing is looked up or sent. A test compares the whole list, so
// the order of calls is checked along with their arguments.
class ServicesFactices final : public ServicesCoeur {
  public:
    void identifier_appelant(Coeur&, std::string_view id, std::string_view numero, std::string_view adresse,
                             std::string_view cle) override {
        std::lock_guard v(mutex);
        appels.push_back("api " + std::string(id) + " " + std::string(numero) + " " + std::string(adresse) +
                         " " + std::string(cle));
    }
    // The pairing and the third argument are left out of the line, so a test that expects "relais
    // 0692123456 +262" says nothing about them.
    void identifier_par_relais(std::shared_ptr<const Appairage>, Coeur&, std::string_view,
                               std::string_view numero, std::string_view indicatif) override {
        std::lock_guard v(mutex);
        appels.push_back("relais " + std::string(numero) + " " + std::string(indicatif));
    }
    void finaliser_enregistrement(Coeur&, const effets::FinaliserEnregistrement& charge) override {
        std::lock_guard v(mutex);
        appels.push_back("finaliser " + charge.id_appel + " " + std::to_string(charge.generation_effacement));
    }
    // Guards `appels`. A recording may be handed over after executer_effets has returned, so a
    // test that waits for it takes this lock at each look.
    std::mutex mutex;
    std::vector<std::string> appels;
};

// The ground of the tests: a core with a real runtime, a manual clock and recording fakes, without
// an engine until relier() is called. Members are destroyed in reverse order of declaration, so
// the fixture lets go of the core before the runtime it was given by reference, the fake engine
// and the folder of its sealed files.
class CoeurTest : public ::testing::Test {
  protected:
    CoeurTest() {
        // Filled before scelles() hands it to the core below: the tests read the sealed files back
        // with this same member, so both sides must hold the same bytes.
        cle.fill(7);
        coeur = ConstructeurCoeur()
                    .hote(hote)
                    .horloge(horloge)
                    .runtime(runtime)
                    .services(services)
                    .scelles(dossier.chemin(), cle, {FichierCoeur::historique, FichierCoeur::file})
                    .creer();
    }

    // Links the core to the fake engine; the control client's events are returned for the test to read.
    moteur::RecepteurEvenements relier() {
        asio::ip::tcp::socket flux(runtime.contexte());
        flux.connect({asio::ip::make_address("127.0.0.1"), factice.port()});
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile
        // in a function that returns the receiver.
        EXPECT_TRUE(factice.attendre_connexion());
        auto liaison = moteur::lancer_client_controle(runtime, std::move(flux));
        // The engine is put straight into the state, without installer_moteur and its condition.
        // The right side of the assignment is evaluated first, so the engine is built before the
        // lock is taken, and the lock is released at the end of the statement.
        tarvenn::coeur::etat_coeur(*coeur).verrouiller()->moteur = std::make_shared<moteur::MoteurBaresip>(
            std::move(liaison.commandes), std::nullopt, runtime.contexte().get_executor());
        return std::move(liaison.evenements);
    }

    std::string nouvel_appel_sortant() {
        auto e = tarvenn::coeur::etat_coeur(*coeur).verrouiller();
        // The id is copied into the return value while `e` still holds the lock, so no reference
        // into the list of calls leaves the function.
        return creer_appel(e->appels, Sens::sortant, "sip:0612@x", std::nullopt, std::nullopt, t0).vue.id;
    }
    // Returns a copy made under the lock, so a test can compare its fields while the core goes on
    // working. The id must belong to an existing call: the result of the search is dereferenced
    // unchecked.
    Appel appel(const std::string& id) {
        auto e = tarvenn::coeur::etat_coeur(*coeur).verrouiller();
        return *e->appels.par_id(id);
    }

    fakes::DossierTemporaire dossier;
    CleScellement cle{};
    execution::Runtime runtime{2, 2};
    fakes::MoteurFactice factice;
    std::shared_ptr<HoteFactice> hote = std::make_shared<HoteFactice>();
    std::shared_ptr<execution::HorlogeManuelle> horloge =
        std::make_shared<execution::HorlogeManuelle>(1000, t0);
    std::shared_ptr<ServicesFactices> services = std::make_shared<ServicesFactices>();
    CoeurPartage coeur;
};

TEST_F(CoeurTest, SansMoteurLaCommandeEstAbandonnee) {
    // No engine was linked, so the command turns into a message for the user. The second effect
    // shows that this does not stop the list, and that the refusal comes before what follows it.
    // Both messages are read at once, without waiting: they are told before executer_effets
    // returns.
    executer_effets(*coeur, {commande(moteur::Accepter{"e1"}), effets::Message{"après"}});
    EXPECT_EQ(hote->messages, (std::vector<std::string>{"Le moteur SIP n'est pas démarré.", "après"}));
}

// The engine changes hands only while the condition the supervision checks under the core's lock holds.
TEST_F(CoeurTest, MoteurInstalleEtPrisSousCondition) {
    auto evenements = relier();
    const auto engin = moteur_courant(*coeur);
    ASSERT_TRUE(engin);
    // A refused condition gives nullopt, which differs from an optional holding a pointer: the
    // caller can tell "not allowed" from "taken". The engine stays in place.
    EXPECT_EQ(prendre_moteur_si(*coeur, [] { return false; }), std::nullopt);
    EXPECT_EQ(moteur_courant(*coeur), engin);
    EXPECT_EQ(prendre_moteur_si(*coeur, [] { return true; }), std::optional(engin));
    EXPECT_FALSE(moteur_courant(*coeur));
    // The slot is empty at this point, and a refused installation must leave it so. The same
    // engine then goes back in once the condition holds.
    EXPECT_FALSE(installer_moteur(*coeur, engin, [] { return false; }));
    EXPECT_FALSE(moteur_courant(*coeur));
    EXPECT_TRUE(installer_moteur(*coeur, engin, [] { return true; }));
    EXPECT_EQ(moteur_courant(*coeur), engin);
    int avant = 0;
    // The unconditional form hands over the engine and runs the given function once. Asked again
    // with the slot empty, it gives a null pointer.
    EXPECT_EQ(prendre_moteur(*coeur, [&] { ++avant; }), engin);
    EXPECT_EQ(prendre_moteur(*coeur), nullptr);
    EXPECT_EQ(avant, 1);
}

// The engine's refusal ends the call and is told; a system's failure it passes along is said in French first.
TEST_F(CoeurTest, EchecDeNumerotationTermineLAppel) {
    relier();
    // The first case shows the trimming: leading spaces go and the text stops at the end of its
    // first line, so "suite" is not shown. The next two put a French reason first and keep the
    // system's words in brackets. The last replaces the engine's text entirely.
    const struct {
        const char* refus;
        const char* message;
    } cas[] = {
        {"  486 Busy Here\r\nsuite", "Appel impossible : 486 Busy Here"},
        {"Cannot assign requested address",
         "Appel impossible : adresse locale indisponible (Cannot assign requested address)"},
        {"connect: Network is unreachable [101]",
         "Appel impossible : réseau injoignable (connect: Network is unreachable [101])"},
        // The engine gateway's sound server is gone: the reason the user can act on.
        {moteur::raison_serveur_son_absent.data(), texte_appel_sans_serveur_son},
    };
    for (const auto& c : cas) {
        {
            // Each round waits for a state to be published, so the states of the round before must
            // go first, or the wait would end at once on an old one. The messages go too, since
            // the whole list is compared.
            std::lock_guard v(hote->mutex);
            hote->messages.clear();
            hote->etats.clear();
        }
        factice.scripter("dial", std::nullopt, {false, c.refus});
        const auto id = nouvel_appel_sortant();
        executer_effets(*coeur, {commande(moteur::Composer{"sip:0612@x"})}, id);
        // The refusal comes back over the socket, after executer_effets has returned. The
        // published state is the signal; the message must already have been told by then, since it
        // is read without a further wait.
        ASSERT_TRUE(hote->attendre([](auto& h) { return !h.etats.empty(); })) << c.refus;
        EXPECT_EQ(hote->messages, (std::vector<std::string>{c.message}));
        EXPECT_EQ(appel(id).vue.phase, PhaseAppel::termine);
        // The clock has not moved since the fixture built it, so the end of the call is exactly
        // its starting instant.
        EXPECT_EQ(appel(id).fin, t0);
    }
}

TEST_F(CoeurTest, ReponseDeNumerotationDonneLIdentifiantDuMoteur) {
    relier();
    // The id is looked for line by line and trimmed: "  call id: c9  " gives "c9", and the second
    // "call id" line is ignored.
    factice.scripter("dial", std::nullopt, {true, "calling\n  call id: c9  \n call id: autre"});
    const auto id = nouvel_appel_sortant();
    // The user hangs up before the engine has given the call an id, so there is nothing yet to
    // name in a hangup. The request is remembered on the call, and the dial reply that brings c9
    // must set off the hangup.
    tarvenn::coeur::etat_coeur(*coeur).verrouiller()->appels.par_id(id)->raccrocher_demande = true;
    executer_effets(*coeur, {commande(moteur::Composer{"sip:0612@x"})}, id);
    // Two requests: the dial, then the hangup that its reply causes. The test itself sends only
    // the first.
    ASSERT_TRUE(factice.attendre_requetes(2));
    EXPECT_EQ(factice.requetes()[1].commande, "hangup");
    EXPECT_EQ(factice.requetes()[1].params, "c9");
    EXPECT_EQ(appel(id).id_moteur, "c9");

    // An id another call already holds, or a blank one, changes nothing.
    const auto id2 = nouvel_appel_sortant();
    executer_effets(*coeur, {commande(moteur::Composer{"sip:0612@x"})}, id2);
    factice.scripter("dial", std::nullopt, {true, "call id:   "});
    const auto id3 = nouvel_appel_sortant();
    executer_effets(*coeur, {commande(moteur::Composer{"sip:0612@x"})}, id3);
    // Four requests in all: dial and hangup for the first call, then one dial each for id2 and
    // id3.
    ASSERT_TRUE(factice.attendre_requetes(4));
    // The refusal is 200 letters and a second line. The message keeps the first line, cut to 120
    // characters.
    factice.scripter("accept", std::nullopt, {false, std::string(200, 'x') + "\ndeux"});
    executer_effets(*coeur, {commande(moteur::Accepter{"c1"})});
    ASSERT_TRUE(hote->attendre([](auto& h) { return !h.messages.empty(); }));
    EXPECT_EQ(hote->messages[0], "Action refusée par le moteur SIP : " + std::string(120, 'x'));
    EXPECT_FALSE(appel(id2).id_moteur);
    EXPECT_FALSE(appel(id3).id_moteur);
    // A refused answer to a call nobody had asked to answer publishes no state, before or after its message.
    EXPECT_FALSE(hote->attendre([](auto& h) { return !h.etats.empty(); }, std::chrono::milliseconds(300)));
}

TEST_F(CoeurTest, ResumerErreurMoteur) {
    // Without text on the first line there is a fallback wording. In the next case the second line
    // has text, yet it is not used in place of the blank first one.
    EXPECT_EQ(resumer_erreur_moteur(""), "erreur inconnue");
    EXPECT_EQ(resumer_erreur_moteur(" \r\nsuite"), "erreur inconnue");
    // The replace overwrites all 130 bytes, so the input is 65 "a" then 65 "b". Cut to 120
    // characters, it keeps 65 "a" and 55 "b".
    EXPECT_EQ(resumer_erreur_moteur(
                  std::string(130, '\xc3').replace(0, 130, std::string(65, 'a') + std::string(65, 'b'))),
              std::string(65, 'a') + std::string(55, 'b'));
    std::string accents;
    for (int i = 0; i < 130; ++i)
        accents += "é";
    // The limit counts characters, not bytes: 120 "é" of two UTF-8 bytes each make 240. A cut at
    // 120 bytes would give half of that.
    EXPECT_EQ(resumer_erreur_moteur(accents).size(), 240u);
}

TEST_F(CoeurTest, FileDeLaGestionBorneeEtScellee) {
    Effets evenements;
    // No pairing is set yet, so the event is dropped instead of waiting in the queue.
    evenements.push_back(effets::EvenementDorsaline{"a", "ev-0", "{}", "SONNE"});
    executer_effets(*coeur, evenements);
    EXPECT_TRUE(dorsaline::lien_dorsaline(*coeur).verrouiller()->file_evenements.elements.empty());
    *dorsaline::relais_dorsaline(*coeur).verrouiller() = std::make_shared<Appairage>();
    {
        // The block ends the lock before the effects run, as they need the same link to queue
        // their events.
        auto lien = dorsaline::lien_dorsaline(*coeur).verrouiller();
        for (int i = 0; i < 4999; ++i)
            lien->file_evenements.elements.push_back(
                ElementFile{"ev-" + std::to_string(i), "a", "FIN", "{}", 0, 0});
    }
    evenements.clear();
    // The queue holds ev-0 to ev-4998, 4999 elements. The repeated ev-0 adds none, ev-4999 makes
    // 5000, and ev-5000 would make 5001: ev-0 is the one that goes. That leaves ev-1 in front,
    // ev-4998 at index 4997 and ev-5000 last.
    evenements.push_back(effets::EvenementDorsaline{"a", "ev-0", "remplaçant", "SONNE"});
    evenements.push_back(effets::EvenementDorsaline{"a", "ev-4999", "{}", "FIN"});
    evenements.push_back(effets::EvenementDorsaline{"a", "ev-5000", "{}", "FIN"});
    executer_effets(*coeur, evenements);
    const auto file = dorsaline::lien_dorsaline(*coeur).verrouiller()->file_evenements;
    ASSERT_EQ(file.elements.size(), 5000u);
    EXPECT_EQ(file.elements.front().id_evenement, "ev-1");
    EXPECT_EQ(file.elements[4997].id_evenement, "ev-4998");
    EXPECT_EQ(file.elements.back().id_evenement, "ev-5000");
    // The file is written by the core's writer, apart from the effects, so its pending work must
    // be done before the file is read back.
    coeur->ecrivain.vider();
    auto relue = charger_liste_scellee(dossier.chemin() / "file.kzv", cle, &lire_file_evenements);
    EXPECT_EQ(relue, file.elements);
}

// A recording is handed over with the wipe generation the practice link holds when the call ends: a wipe
// raised afterwards drops it when it comes to be queued.
TEST_F(CoeurTest, EnregistrementConfieAvecLaGenerationDEffacementDuLien) {
    dorsaline::lien_dorsaline(*coeur).verrouiller()->generation_effacement = 3;
    executer_effets(*coeur, {effets::FinaliserEnregistrement{"a", {}, true}});
    // The hand-over may not have happened yet at this point. The expected 3, and not 4, shows that
    // the generation was read when the effect ran.
    ++dorsaline::lien_dorsaline(*coeur).verrouiller()->generation_effacement;
    ASSERT_TRUE(essai::attendre_que([&] {
        std::lock_guard v(services->mutex);
        return !services->appels.empty();
    }));
    std::lock_guard v(services->mutex);
    EXPECT_EQ(services->appels, std::vector<std::string>{"finaliser a 3"});
}

TEST_F(CoeurTest, HistoriqueBorneAvecNotesEtFichierScelle) {
    auto ligne = [](int i) {
        LigneHistorique l;
        l.id = "l-" + std::to_string(i);
        l.debut = "2025-03-04T09:15:02.337Z";
        return l;
    };
    {
        auto e = tarvenn::coeur::etat_coeur(*coeur).verrouiller();
        // A note written before its call has a history line: the id waits in this set. When line
        // l-2000 arrives it is marked as having a note, and the id leaves the set.
        e->notes_ecrites.insert("l-2000");
        // Newest first: l-1998 in front, l-0 at the back, 1999 lines. The first added line makes
        // 2000, the second would make 2001, so the oldest, l-0, is dropped and l-1 becomes the
        // last.
        for (int i = 1998; i >= 0; --i)
            e->historique.push_back(ligne(i));
        e->revision_historique = 1999;
    }
    Effets lignes{effets::Historique{ligne(1999)}, effets::Historique{ligne(2000)}};
    executer_effets(*coeur, lignes);
    coeur->ecrivain.vider();
    auto e = tarvenn::coeur::etat_coeur(*coeur).verrouiller();
    ASSERT_EQ(e->historique.size(), 2000u);
    EXPECT_EQ(e->historique.front().id, "l-2000");
    EXPECT_TRUE(e->historique.front().note);
    EXPECT_TRUE(e->notes_ecrites.empty());
    EXPECT_EQ(e->historique.back().id, "l-1");
    // The revision counts changes, not lines: 1999 plus two additions gives 2001, although the
    // list stopped at 2000.
    EXPECT_EQ(e->revision_historique, 2001u);
    auto relue = charger_liste_scellee(dossier.chemin() / "historique.kzv", cle, &lire_lignes_historique);
    EXPECT_EQ(relue, e->historique);
}

TEST_F(CoeurTest, NotificationsCoupeesMontrentQuandMemeLaFenetre) {
    tarvenn::coeur::etat_coeur(*coeur).verrouiller()->reglages.notifications = false;
    executer_effets(*coeur, {effets::Notification{"T", "x"}, effets::AppelEntrant{"a", std::string("06"), {}},
                             effets::Messagerie{4}, effets::SonnerieRattachee{"a"}});
    // Two of the four effects bring the window up, even with notifications off. The setting
    // silences the notices but leaves the voicemail state below up to date.
    EXPECT_EQ(hote->montrees, 2);
    EXPECT_TRUE(hote->notifications.empty());
    auto e = tarvenn::coeur::etat_coeur(*coeur).verrouiller();
    EXPECT_TRUE(e->messagerie_disponible);
    EXPECT_EQ(e->messagerie_nouveaux, 4u);
}

TEST_F(CoeurTest, IdentificationParLApiEtLeRelais) {
    {
        auto e = tarvenn::coeur::etat_coeur(*coeur).verrouiller();
        creer_appel(e->appels, Sens::entrant, "sip:0692123456@x", std::nullopt, std::nullopt, t0).vue.id =
            "a1";
    }
    // The cache is keyed by the international form: 0692123456 loses its leading 0 and gains +262.
    coeur->cache_noms.verrouiller()->entrees["+262692123456"] = EntreeNom{"Hoarau", 1, std::nullopt};
    executer_effets(*coeur, {effets::Identification{"a1", "0692123456"}});
    // With neither an identification key nor a pairing, no service is asked.
    EXPECT_TRUE(services->appels.empty());
    *dorsaline::cle_identification(*coeur).verrouiller() = "clé";
    *dorsaline::relais_dorsaline(*coeur).verrouiller() = std::make_shared<Appairage>();
    // With both set, both are asked, in this order: the API gets the international number, the
    // relay the number as it came with the prefix beside it. The cached name already shows while
    // the identification is still under way.
    executer_effets(*coeur, {effets::Identification{"a1", "0692123456"}});
    EXPECT_EQ(services->appels,
              (std::vector<std::string>{"api a1 +262692123456 https://dorsaline.example clé",
                                        "relais 0692123456 +262"}));
    auto a = appel("a1");
    EXPECT_EQ(a.vue.identification, EtatIdentification::en_cours);
    EXPECT_EQ(a.vue.nom, "Hoarau");
    EXPECT_EQ(a.vue.source_nom, SourceNom::dorsaline);
}

// A peer may send names and addresses of any length (Debian's engine passes a 60,000-character display name
// over TCP): a burst of such calls reaches the snapshots, the missed-call lines and the history file cut to
// what a call's line shows, the name at its last whole word, the cut marked.
TEST_F(CoeurTest, NomsEtAdressesDuPairBornesDesLeurArrivee) {
    auto evenements = relier();
    // One short word, then a single word of 30,000 "é", 60,008 bytes in all. The second word does
    // not fit, so the cut falls back to the end of the first and the expected name is "Cabinet…".
    std::string nom = "Cabinet ";
    for (int i = 0; i < 30'000; ++i)
        nom += "é";
    const std::string adresse = "sip:" + std::string(30'000, '6') + "@127.0.0.1:5080";
    constexpr int appels = 20;
    for (int i = 0; i < appels; ++i) {
        const auto id = "long-" + std::to_string(i);
        ASSERT_TRUE(factice.injecter_evenement({{"event", true},
                                                {"type", "CALL_INCOMING"},
                                                {"accountaor", "sip:alice@127.0.0.1"},
                                                {"peeruri", adresse},
                                                {"peerdisplayname", nom},
                                                {"id", id}}));
        ASSERT_TRUE(factice.injecter_evenement(
            {{"event", true}, {"type", "CALL_CLOSED"}, {"id", id}, {"param", std::string(20'000, 'x')}}));
    }
    // Two events for each call, its arrival and its end, so 40 for the 20 calls. They are handed
    // to the core by this loop, in the order they were received.
    for (int i = 0; i < 2 * appels; ++i) {
        auto e = evenements.recevoir_pour(5s);
        ASSERT_TRUE(e.has_value());
        recevoir_evenement_appel(*coeur, *e);
    }
    // One missed call adds one history line, so revision 20 means that every call has reached the
    // history.
    ASSERT_TRUE(hote->attendre([&](const HoteFactice& h) {
        return !h.instantanes.empty() && h.instantanes.back().revision_historique == appels;
    }));
    coeur->ecrivain.vider();
    const std::string nom_attendu = "Cabinet…";
    {
        auto e = tarvenn::coeur::etat_coeur(*coeur).verrouiller();
        ASSERT_EQ(e->historique.size(), static_cast<std::size_t>(appels));
        // Compared without printing a peer's 60 KB.
        for (const auto& l : e->historique) {
            EXPECT_TRUE(l.nom == nom_attendu) << (l.nom ? l.nom->size() : 0) << " octets";
            ASSERT_TRUE(l.numero.has_value());
            EXPECT_TRUE(*l.numero == std::string(l.numero->size(), '6'));
            EXPECT_LE(l.numero->size(), 256u);
        }
    }
    std::lock_guard v(hote->mutex);
    // Every state published during the burst is checked, not just the last. A single uncut name
    // would by itself exceed this limit.
    for (const auto& etat : hote->etats)
        EXPECT_LT(etat.size(), 32'768u);
    EXPECT_LT(std::filesystem::file_size(dossier.chemin() / "historique.kzv"), 32'768u);
}

TEST_F(CoeurTest, AppelEntrantNotifieAvecLeNomAttendu) {
    {
        auto e = tarvenn::coeur::etat_coeur(*coeur).verrouiller();
        creer_appel(e->appels, Sens::entrant, "sip:0611223344@x", std::nullopt, std::nullopt, t0).vue.id =
            "a1";
    }
    executer_effets(*coeur, {effets::AppelEntrant{"a1", std::string("0611223344"), std::nullopt}});
    // The notification waits a moment for a name, on the manual clock. Time must move only once
    // that wait has begun, or the advance could pass before there is anyone to wake.
    ASSERT_TRUE(horloge->attendre_dormeurs(1));
    // The effect was given no name. The one set here during the wait must appear, so the call has
    // to be read again when the wait ends.
    tarvenn::coeur::etat_coeur(*coeur).verrouiller()->appels.par_id("a1")->vue.nom = "Cabinet Test";
    horloge->avancer(100);
    ASSERT_TRUE(hote->attendre([](auto& h) { return !h.appels_entrants.empty(); }));
    EXPECT_EQ(hote->appels_entrants[0],
              (std::pair<std::string, std::string>{"Appel entrant", "Cabinet Test · 0611223344"}));
}

// The road of an incoming call: the fake engine reports it, a harness without supervisor hands the control
// client's events to the core, and the published snapshot shows the call ringing, then ended.
TEST_F(CoeurTest, EvenementsDuMoteurJusquAuSnapshot) {
    auto evenements = relier();
    // A failed ASSERT in here leaves the lambda, not the test, which goes on to its own checks.
    auto suivant = [&] {
        auto e = evenements.recevoir_pour(5s);
        ASSERT_TRUE(e.has_value());
        recevoir_evenement_appel(*coeur, *e);
    };
    factice.injecter_evenement({{"event", true},
                                {"type", "CALL_INCOMING"},
                                {"class", "call"},
                                {"accountaor", "sip:alice@127.0.0.1"},
                                {"direction", "incoming"},
                                {"peeruri", "sip:0611223344@127.0.0.1:5080"},
                                {"peerdisplayname", "Cabinet Test"},
                                {"id", "1-4465@127.0.0.1"},
                                {"param", "sip:0611223344@127.0.0.1:5080"}});
    suivant();
    {
        std::lock_guard v(hote->mutex);
        // Exactly one snapshot for the first event, published before recevoir_evenement_appel
        // returns: nothing waits for it here.
        ASSERT_EQ(hote->instantanes.size(), 1u);
        const auto& appels = hote->instantanes[0].appels;
        ASSERT_EQ(appels.size(), 1u);
        EXPECT_EQ(appels[0].phase, PhaseAppel::sonne);
        EXPECT_EQ(appels[0].nom, "Cabinet Test");
        EXPECT_EQ(appels[0].numero, "0611223344");
        EXPECT_NE(hote->etats[0].find(R"("phase":"sonne")"), std::string::npos);
        EXPECT_EQ(hote->montrees, 1);
    }
    factice.injecter_evenement({{"event", true},
                                {"type", "CALL_CLOSED"},
                                {"class", "call"},
                                {"id", "1-4465@127.0.0.1"},
                                {"param", "Connection reset by peer"}});
    suivant();
    // The missed call's history line shows once its save is on disk, in a snapshot of its own.
    EXPECT_TRUE(hote->attendre([](const HoteFactice& h) {
        return !h.instantanes.empty() && h.instantanes.back().manques_non_vus == 1 &&
               h.instantanes.back().revision_historique == 1;
    }));
    std::lock_guard v(hote->mutex);
    // In order: ringing, ended, then the one with the saved history line. The second still lists
    // the call, in its ended phase.
    ASSERT_GE(hote->instantanes.size(), 3u);
    ASSERT_EQ(hote->instantanes[1].appels.size(), 1u);
    EXPECT_EQ(hote->instantanes[1].appels[0].phase, PhaseAppel::termine);
}

}  // namespace
}  // namespace tarvenn::coeur
