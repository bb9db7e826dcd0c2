/*
 * Exercises the queue that carries call events to the relay: which answers remove an event, which
 * keep it and for how long, and what an answer changes in the link, the calls and the history. A
 * typical test queues events, scripts the fake relay, runs one pass on a virtual clock, then
 * compares memory, file.kzv and the relay's journal. Retenue freezes a pass in mid-request so that
 * a test can queue, unpair or kill meanwhile. Tests, passes and relay callbacks share one locked
 * link record, so a guard has to be gone before a pass runs. The last test repeats the crash case
 * with a real child process, killed and started again on the same folder.
 */
#include "dorsaline/file_evenements.h"
#include "coeur/acces_coeur.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "coffre/echecs_sauvegarde.h"
#include "commun/hex.h"
#include "dorsaline/acces_dorsaline.h"
#include "dorsaline/coeur_relais.h"
#include "dorsaline/module_dorsaline.h"
#include "fakes/processus_essai.h"

namespace tarvenn::dorsaline {
namespace {

// The id goes in unescaped, so it must hold no quote or backslash. Relay callbacks also compare
// whole bodies with this text to tell which event they are answering.
std::string corps_evenement(const std::string& id) {
    return R"({"idEvenement":")" + id + R"("})";
}

// The two zeros stand for an event never tried and due at once. The id is copied, not moved,
// because the body is built from it later in the same initialiser list.
ElementFile evenement(std::string id, std::string appel, std::string type) {
    return ElementFile{id, appel, type, corps_evenement(id), 0, 0};
}

// Keeps queue order, so a comparison checks the order as well as the content, but leaves out
// attempts and due times.
std::vector<std::string> ids(const std::vector<ElementFile>& file) {
    std::vector<std::string> v;
    for (const auto& e : file)
        v.push_back(e.id_evenement);
    return v;
}

// Holds the relay's answer to the first request that reaches it until the test lets it go.
class Retenue {
  public:
    // Blocks the calling relay handler with no time limit, so every path of a test must end in
    // liberer(). If liberer() came first, the predicate already holds and the call goes straight
    // through.
    void retenir() {
        std::unique_lock v(mutex_);
        // Only the first caller is held. Later requests, such as a second sending of the same
        // event, pass at once.
        if (std::exchange(deja_, true)) return;
        arrivee_ = true;
        changement_.notify_all();
        changement_.wait(v, [&] { return libre_; });
    }
    // Gives false when the time limit runs out, so a request that never comes fails the test
    // instead of hanging it. The flag stays set, so an arrival before this call counts too.
    bool attendre_arrivee() {
        std::unique_lock v(mutex_);
        return changement_.wait_for(v, fakes::limite_attente_test, [&] { return arrivee_; });
    }
    // May be called more than once: a test releases the answer itself, then Liberation does it
    // again at scope end.
    void liberer() {
        {
            std::lock_guard v(mutex_);
            // Set under the mutex, so that a waiter between its check of the predicate and its
            // sleep cannot miss the notification.
            libre_ = true;
        }
        changement_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changement_;
    bool deja_ = false, arrivee_ = false, libre_ = false;
};

// Lets a held answer go when the test ends, passed or not, so that the fake relay can stop.
struct Liberation {
    // Shared with the relay callback, which may still be inside retenir() when the test body
    // returns.
    std::shared_ptr<Retenue> retenue;
    ~Liberation() { retenue->liberer(); }
};

// The wait is 10 s doubled at each attempt and capped at 600 s: attempt 6 gives 320, attempt 7
// would give 640 and gets 600.
TEST(FileEvenements, AttentesEtSaturation) {
    const int64_t attendues[] = {10, 20, 40, 80, 160, 320, 600, 600, 600};
    for (uint32_t t = 1; t <= 9; ++t)
        EXPECT_EQ(attente_evenement(t), attendues[t - 1]) << t;
    // An attempt count this large must reach the cap too, without the doubling overflowing.
    EXPECT_EQ(attente_evenement(UINT32_MAX), 600);
    EXPECT_EQ(ajouter_sature(100, 3600), 3700);
    EXPECT_EQ(ajouter_sature(100, UINT64_MAX), INT64_MAX);
    // This delay fits in an int64_t by itself; it is adding 100 that would overflow, so the sum
    // stops at INT64_MAX.
    EXPECT_EQ(ajouter_sature(100, static_cast<uint64_t>(INT64_MAX)), INT64_MAX);
}

// An answer is readable when it is a JSON object whose known fields have the right types. An
// absent or null field is accepted, while a contact without a statut, a card given as a bare
// string or a repeated key makes the whole answer unreadable.
TEST(FileEvenements, LectureDesReponses) {
    const std::pair<std::string, bool> cas[] = {
        {"", false},
        {"texte", false},
        {"[]", false},
        {"{}", true},
        {R"({"contact":null,"fiche":null,"resultat":null,"ouvrirFiche":null,"enregistrement":null})", true},
        {R"({"contact":{"nom":"X"}})", false},
        {R"({"contact":{"statut":"CONNU","nom":3}})", false},
        {R"({"fiche":"/f"})", false},
        {R"({"fiche":{}})", true},
        {R"({"ouvrirFiche":"oui"})", false},
        {R"({"enregistrement":{"accepte":"oui"}})", false},
        {R"({"resultat":1})", false},
        {R"({"a":1,"a":2})", false},
    };
    for (const auto& [corps, lisible] : cas)
        EXPECT_EQ(lire_reponse_evenement(corps).has_value(), lisible) << corps;
    // The unknown key "autre" is ignored. The answer does not mention supprimerApres, so the last
    // check below pins its default, true.
    auto r = lire_reponse_evenement(
        R"({"fiche":{"url":"/c/1"},"contact":{"statut":"CONNU","nom":"Durand"},"ouvrirFiche":true,)"
        R"("enregistrement":{"accepte":true},"autre":[1]})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->fiche, "/c/1");
    EXPECT_EQ(r->contact->nom, "Durand");
    EXPECT_TRUE(r->ouvrir_fiche);
    EXPECT_TRUE(r->enregistrement->accepte);
    EXPECT_TRUE(r->enregistrement->supprimer_apres);
}

// Each test starts paired. Due times are in seconds while the virtual clock moves in milliseconds,
// hence the factors of 1000 throughout.
class FileEnLigne : public ::testing::Test {
  protected:
    void SetUp() override { t.appairer(); }

    // The link's record, locked.
    coeur::Garde<LienDorsaline> lien() { return lien_dorsaline(*t.c).verrouiller(); }
    // Writes to the record directly, past the effect executor: nothing here wakes the queue task,
    // so a test runs the pass or sends the wake-up itself.
    void mettre_en_file(std::vector<ElementFile> elements) {
        auto l = lien();
        for (auto& x : elements)
            ajouter_element_file(l->file_evenements, std::move(x));
    }
    // Returns a copy. The guard lasts only for this expression, so the caller can keep the result
    // while another pass runs.
    std::vector<ElementFile> file() { return lien()->file_evenements.elements; }
    void passe() { t.executer(passe_file_evenements(t.c, t.client)); }
    // Covers the relay's whole journal, not just the last pass, and checks signature, path and
    // content type of each request on the way.
    std::vector<std::string> corps_envoyes() {
        std::vector<std::string> v;
        for (const auto& r : t.relais.journal()) {
            EXPECT_TRUE(r.signature_valide);
            EXPECT_EQ(r.cible, "/api/webhooks/telephonie/poste/v1/evenements");
            EXPECT_EQ(r.en_tete("content-type"), "application/json");
            v.push_back(r.corps);
        }
        return v;
    }
    // Whole seconds, the unit of prochain_essai.
    int64_t maintenant() { return t.c->maintenant() / 1000; }

    CoeurRelais t;
};

TEST_F(FileEnLigne, FileVideMetEnLigneEtPublie) {
    // The guard is a temporary that ends with this statement, which leaves the record free for the
    // pass.
    lien()->statut.en_ligne = false;
    passe();
    EXPECT_EQ(t.relais.nombre(), 0u);
    // With nothing to send, the pass still marks the link online, and that change is what gets
    // published.
    EXPECT_TRUE(lien()->statut.en_ligne);
    EXPECT_EQ(t.nombre_etats(), 1u);
}

TEST_F(FileEnLigne, NonAppaireLaFileResteIntacte) {
    *dorsaline::relais_dorsaline(*t.c).verrouiller() = nullptr;
    // Without a pairing the pass leaves before touching the queue: the event stays, nothing is
    // sent and no state is published.
    mettre_en_file({evenement("e1", "a1", "SONNE")});
    passe();
    EXPECT_EQ(t.relais.nombre(), 0u);
    EXPECT_EQ(file().size(), 1u);
    EXPECT_EQ(t.nombre_etats(), 0u);
}

// A 503 on e2 ends the pass. e3 is not sent although a 200 is scripted for it, since sending it
// would put the end of the call ahead of its pick-up.
TEST_F(FileEnLigne, UnePanneArreteLaPasseSansReordonner) {
    t.relais.scripter("POST /evenements", {{200, "{}", {}}, {503, "", {}}, {200, "{}", {}}});
    mettre_en_file(
        {evenement("e1", "a1", "SONNE"), evenement("e2", "a1", "DECROCHE"), evenement("e3", "a1", "FIN")});
    passe();
    EXPECT_EQ(corps_envoyes(),
              (std::vector<std::string>{R"({"idEvenement":"e1"})", R"({"idEvenement":"e2"})"}));
    auto f = file();
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].id_evenement, "e2");
    EXPECT_EQ(f[0].tentatives, 1u);
    // First failure, so the shortest wait, 10 s.
    EXPECT_EQ(f[0].prochain_essai, maintenant() + 10);
    // Equal to a fresh event: being queued behind a failure costs e3 neither an attempt nor a
    // delay.
    EXPECT_EQ(f[1], evenement("e3", "a1", "FIN"));
    EXPECT_EQ(t.file_sur_disque(), f);
    auto l = lien();
    // Set by the readable answer to e1. The later 503 leaves it alone, and since the relay did
    // answer, the link still counts as online.
    EXPECT_TRUE(l->statut.actif);
    EXPECT_TRUE(l->statut.en_ligne);
}

TEST_F(FileEnLigne, ReculEnTempsVirtuel) {
    // A single scripted answer serves all eight attempts, as the relay repeats the last one of its
    // list.
    t.relais.scripter("POST /evenements", {{503, R"({"error":"maintenance"})", {}}});
    mettre_en_file({evenement("e1", "a1", "SONNE")});
    const int64_t attendues[] = {10, 20, 40, 80, 160, 320, 600, 600};
    for (std::size_t i = 0; i < std::size(attendues); ++i) {
        const auto avant = maintenant();
        passe();
        auto f = file();
        ASSERT_EQ(f.size(), 1u);
        EXPECT_EQ(f[0].tentatives, i + 1);
        EXPECT_EQ(f[0].prochain_essai - avant, attendues[i]) << "essai " << i + 1;
        passe();  // not due yet: nothing is sent
        EXPECT_EQ(t.relais.nombre(), i + 1);
        // Advances by exactly the wait, which shows that an event is due as soon as the clock
        // reaches prochain_essai, not one second later.
        t.horloge->avancer(static_cast<uint64_t>(attendues[i]) * 1000);
    }
}

// Retry-After replaces the computed wait and is not held to the 600 s cap: the first failure waits
// 3600 s instead of 10.
TEST_F(FileEnLigne, ReessayerApresDuRelais) {
    t.relais.scripter("POST /evenements", {{503, "", {{"Retry-After", "3600"}}},
                                           {429, "", {{"Retry-After", "18446744073709551615"}}}});
    mettre_en_file({evenement("e1", "a1", "SONNE")});
    passe();
    EXPECT_EQ(file()[0].prochain_essai, maintenant() + 3600);
    t.horloge->avancer(3'600'000);
    passe();
    // The header holds the largest uint64_t. The due time stops at INT64_MAX instead of wrapping
    // to a past date, which would make the event due at once.
    EXPECT_EQ(file()[0].prochain_essai, INT64_MAX);
    EXPECT_EQ(file()[0].tentatives, 2u);
}

// A 404, a 422, a 302 and a 200 with an unreadable body all remove their event and let the pass go
// on, so five events leave in one pass. Keeping one of them would block those behind it.
TEST_F(FileEnLigne, RefusDefinitifsEtReponsesIllisibles) {
    t.relais.scripter(
        "POST /evenements",
        {{404, "", {}}, {422, R"({"error":"x"})", {}}, {200, "", {}}, {200, "texte", {}}, {302, "", {}}});
    // Starts false so that the last check can show that a 200 with an unreadable body does not
    // turn it on.
    lien()->statut.actif = false;
    mettre_en_file({evenement("e1", "a1", "SONNE"), evenement("e2", "a1", "DECROCHE"),
                    evenement("e3", "a2", "SONNE"), evenement("e4", "a2", "DECROCHE"),
                    evenement("e5", "a3", "SONNE")});
    passe();
    EXPECT_EQ(t.relais.nombre(), 5u);
    EXPECT_TRUE(file().empty());
    EXPECT_FALSE(lien()->statut.actif);  // nothing readable: actif unchanged
}

// A 403 keeps the event, sets a fixed wait of 900 s, ends the pass and clears actif, yet leaves
// the link online. The next readable answer sets actif again.
TEST_F(FileEnLigne, RefusDAccesPuisRetour) {
    t.relais.scripter("POST /evenements", {{403, R"({"error":"poste inactif"})", {}}, {200, "{}", {}}});
    lien()->statut.actif = true;
    mettre_en_file({evenement("e1", "a1", "SONNE"), evenement("e2", "a1", "FIN")});
    passe();
    EXPECT_EQ(t.relais.nombre(), 1u);
    EXPECT_EQ(file()[0].tentatives, 1u);
    EXPECT_EQ(file()[0].prochain_essai, maintenant() + 900);
    {
        auto l = lien();
        EXPECT_FALSE(l->statut.actif);
        EXPECT_TRUE(l->statut.en_ligne);
    }
    t.horloge->avancer(899'000);
    // One second short of the wait. e2 was never tried and is due, but it stays behind e1: the
    // head of the queue holds back the rest.
    passe();
    EXPECT_EQ(t.relais.nombre(), 1u);
    t.horloge->avancer(1'000);
    passe();
    // One refused request, then e1 again and e2.
    EXPECT_EQ(t.relais.nombre(), 3u);
    EXPECT_TRUE(file().empty());
    EXPECT_TRUE(lien()->statut.actif);
}

// The relay now checks against another key, so it refuses every signature. The pass stops at the
// first refusal, which gives the user one message per pass and not one per queued event: two
// passes, two messages.
TEST_F(FileEnLigne, SignatureRefuseeUnMessageParPasse) {
    t.relais.changer_cle("poste-1", "une-autre-cle");
    mettre_en_file({evenement("e1", "a1", "SONNE"), evenement("e2", "a1", "FIN")});
    passe();
    EXPECT_EQ(t.relais.nombre(), 1u);
    EXPECT_EQ(file()[0].prochain_essai, maintenant() + 10);
    t.horloge->avancer(10'000);
    passe();
    std::lock_guard v(t.hote->mutex);
    EXPECT_EQ(t.hote->messages, (std::vector<std::string>(2, texte_signature_refusee)));
}

TEST_F(FileEnLigne, RelaisInjoignableHorsLigne) {
    auto a = t.appairage();
    // A loopback port where nothing should be listening, so the connection fails without an
    // answer. Unlike a 503 this puts the link offline, but the attempt count and the 10 s wait are
    // the same.
    a.origine = "http://127.0.0.1:1";
    *dorsaline::relais_dorsaline(*t.c).verrouiller() = std::make_shared<const coeur::Appairage>(a);
    mettre_en_file({evenement("e1", "a1", "SONNE")});
    passe();
    EXPECT_FALSE(lien()->statut.en_ligne);
    EXPECT_EQ(file()[0].tentatives, 1u);
    EXPECT_EQ(file()[0].prochain_essai, maintenant() + 10);
}

// The callback locks the link's record while the pass awaits its answer, so this also proves that
// the pass does not hold that lock during a request; it would deadlock here.
TEST_F(FileEnLigne, EvenementsMisEnFilePendantLaPasse) {
    t.relais.scripter_tout([this](const RequeteRecue& r) {
        if (r.corps == R"({"idEvenement":"e1"})") {
            auto l = lien();
            ajouter_element_file(l->file_evenements, evenement("e3", "a2", "SONNE"));
            ajouter_element_file(l->file_evenements, evenement("e2", "a1", "FIN"));  // already taken
            return ReponseScriptee{200, "{}", {}};
        }
        return ReponseScriptee{500, "", {}};
    });
    mettre_en_file({evenement("e1", "a1", "SONNE"), evenement("e2", "a1", "FIN")});
    passe();
    auto f = file();
    // e2 appears once, ahead of e3, and with one attempt: the copy the pass had taken returns to
    // the front and the one queued meanwhile does not double it.
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].id_evenement, "e2");
    EXPECT_EQ(f[0].tentatives, 1u);
    EXPECT_EQ(f[1].id_evenement, "e3");
    EXPECT_EQ(t.file_sur_disque(), f);
}

TEST_F(FileEnLigne, PendantUnePasseLeFichierGardeToutCeQuiNEstPasAcquitte) {
    auto retenue = std::make_shared<Retenue>();
    // Declared in the test body, so it goes before the fixture's relay even when an ASSERT returns
    // early.
    Liberation liberation{retenue};
    t.relais.scripter_tout([retenue](const RequeteRecue& r) {
        if (r.corps == corps_evenement("e2")) retenue->retenir();
        return ReponseScriptee{200, "{}", {}};
    });
    // Queued the way the phone core queues them: through the effect executor, which saves file.kzv.
    auto mettre_en_file_coeur = [this](std::initializer_list<const char*> liste) {
        coeur::Effets effets;
        for (std::string id : liste)
            effets.push_back(coeur::effets::EvenementDorsaline{"a1", id, corps_evenement(id), "SONNE"});
        coeur::executer_effets(*t.c, std::move(effets));
    };
    mettre_en_file_coeur({"e1", "e2", "e3"});
    // Runs on the runtime and not through passe(), because this thread must go on working while
    // the pass is stuck on e2.
    auto passe = fakes::lancer_futur(t.runtime, passe_file_evenements(t.c, t.client));
    ASSERT_TRUE(retenue->attendre_arrivee());

    // e1 is answered, e2 awaits its answer, e3 is not sent yet; e4 comes in meanwhile.
    mettre_en_file_coeur({"e4"});
    // Saving for e4 must also write the events the pass has out. With only the queued ones on
    // disk, a crash now would lose e2 and e3.
    EXPECT_EQ(ids(t.file_sur_disque()), (std::vector<std::string>{"e2", "e3", "e4"}));

    retenue->liberer();
    ASSERT_TRUE(fakes::obtenir(passe).has_value());
    // A pass handles what it took at its start, so e4 waits for the next one.
    EXPECT_EQ(ids(file()), std::vector<std::string>{"e4"});
    EXPECT_EQ(t.file_sur_disque(), file());
}

// Unpairing leaves none of the forgotten relay's events for a relay paired later: neither on a full disk,
// where file.kzv cannot be written empty (it goes whole), nor while a pass has events out (what it did not
// get answered is not given back to the queue). The next relay, after a restart that reads file.kzv, gets
// nothing.
TEST_F(FileEnLigne, DesappairerNeLaisseRienAuRelaisSuivant) {
    auto mettre_en_file_coeur = [this](std::initializer_list<const char*> liste) {
        coeur::Effets effets;
        for (std::string id : liste)
            effets.push_back(coeur::effets::EvenementDorsaline{"a1", id, corps_evenement(id), "SONNE"});
        coeur::executer_effets(*t.c, std::move(effets));
    };
    // Returns the first error met: that of the unpairing itself, or else that of the saves it
    // started, which are awaited so that the disk can be read afterwards.
    const auto desappairer = [this] {
        coffre::SuiviSauvegardes sauvegardes;
        auto r = oublier_appairage(*t.c, sauvegardes.fin());
        return r ? sauvegardes.attendre(t.c->ecrivain) : r;
    };
    // Carried across both rounds because the clock is set to an absolute value: the second restart
    // must come a day after the first, not on the same date.
    int64_t mur = mur_essai_ms;
    for (const bool pendant_une_passe : {false, true}) {
        SCOPED_TRACE(pendant_une_passe ? "pendant une passe" : "disque plein");
        t.appairer();
        t.relais.scripter_tout([](const RequeteRecue&) { return ReponseScriptee{200, "{}", {}}; });
        mettre_en_file_coeur({"e1", "e2", "e3"});
        ASSERT_EQ(ids(t.file_sur_disque()), (std::vector<std::string>{"e1", "e2", "e3"}));
        if (pendant_une_passe) {
            // The relay holds its answer to e1, then refuses it for now.
            auto retenue = std::make_shared<Retenue>();
            Liberation liberation{retenue};
            // A 500 normally puts the event back with a new due time. Here the pairing is gone by
            // the time it arrives, so the pass must drop e1 and leave e2 and e3 unsent.
            t.relais.scripter_tout([retenue](const RequeteRecue&) {
                retenue->retenir();
                return ReponseScriptee{500, "", {}};
            });
            auto passe = fakes::lancer_futur(t.runtime, passe_file_evenements(t.c, t.client));
            ASSERT_TRUE(retenue->attendre_arrivee());
            const auto r = desappairer();
            EXPECT_TRUE(r) << r.error();
            retenue->liberer();
            ASSERT_TRUE(fakes::obtenir(passe).has_value());
            // Accept everything again, so that a leftover event would go through and show in the
            // count below.
            t.relais.scripter_tout([](const RequeteRecue&) { return ReponseScriptee{200, "{}", {}}; });
        } else {
            *t.disque_plein = true;
            const auto r = desappairer();
            *t.disque_plein = false;
            // Unpairing has to succeed on a full disk too, since removing the file needs no room.
            EXPECT_TRUE(r) << r.error();
        }
        EXPECT_TRUE(file().empty());
        EXPECT_TRUE(t.file_sur_disque().empty());

        // A restart, a day later (past any wait), and a relay paired again.
        const auto envoyes = t.relais.nombre();
        // The new core gets only what the disk holds, so events surviving in the old core's memory
        // cannot hide or cause a failure.
        LienDorsaline relu;
        relu.file_evenements.elements = t.file_sur_disque();
        t.construire(std::move(relu));
        mur += 86'400'000;
        t.horloge->regler_mur(mur);
        t.appairer();
        passe();
        EXPECT_EQ(t.relais.nombre(), envoyes) << "the next relay got the forgotten one's events";
    }
}

// The answer to FIN decides the recording. Silence means no upload but leaves the workstation's
// own consent alone; only an explicit refusal clears it. The history line goes from aucun to
// en_attente when accepted and to local otherwise.
TEST_F(FileEnLigne, ConsentementDeFin) {
    struct Cas {
        std::string reponse;
        bool accepte;
        bool accepte_poste;  // enregistrementAccepte afterwards (true before)
        EtatEnregistrement ligne;
    };
    const Cas cas[] = {
        {"{}", false, true, EtatEnregistrement::local},
        {R"({"enregistrement":{"accepte":true,"supprimerApres":false}})", true, true,
         EtatEnregistrement::en_attente},
        {R"({"enregistrement":{"accepte":false}})", false, false, EtatEnregistrement::local},
    };
    int n = 0;
    for (const auto& c : cas) {
        const std::string appel = "appel-" + std::to_string(++n);
        {
            auto l = lien();
            l->statut.enregistrement_accepte = true;
            Televersement tv;
            tv.id_appel = appel;
            // Starts as the opposite of the expected value, so the check below passes only if the
            // pass wrote it.
            tv.accepte = !c.accepte;
            l->televersements.push_back(tv);
        }
        {
            LigneHistorique l;
            l.id = appel;
            l.enregistrement = EtatEnregistrement::aucun;
            auto e = tarvenn::coeur::etat_coeur(*t.c).verrouiller();
            // Put at the front, where the check after the pass looks for it.
            e->historique.insert(e->historique.begin(), l);
        }
        t.relais.scripter("POST /evenements", {{200, c.reponse, {}}});
        mettre_en_file({evenement("fin-" + appel, appel, "FIN")});
        passe();
        {
            auto l = lien();
            // The upload entry carries the consent: nothing is kept aside for the call.
            EXPECT_FALSE(l->accords_enregistrement.contains(appel)) << c.reponse;
            EXPECT_EQ(l->statut.enregistrement_accepte, c.accepte_poste) << c.reponse;
            EXPECT_EQ(l->televersements.back().accepte, c.accepte) << c.reponse;
        }
        EXPECT_EQ(tarvenn::coeur::etat_coeur(*t.c).verrouiller()->historique.front().enregistrement, c.ligne)
            << c.reponse;
    }
    // Entries pile up over the three cases, so the disk holds them in case order: silence,
    // acceptance, refusal.
    auto disque = t.televersements_sur_disque();
    ASSERT_EQ(disque.size(), 3u);
    EXPECT_FALSE(disque[0].accepte);
    EXPECT_TRUE(disque[1].accepte);
    EXPECT_FALSE(disque[2].accepte);
}

// Without an upload entry the consent is kept for the seal only when a recording is still to come.
TEST_F(FileEnLigne, ConsentementGardePourUnSceauAVenir) {
    struct Cas {
        std::optional<EtatEnregistrement> ligne;  // none: the call has no history line
        bool garde;
    };
    // A line waiting for its recording, or no line yet, means a seal may still come and the
    // consent is kept. With aucun or erreur none will come, and a kept entry would stay for good.
    const Cas cas[] = {
        {EtatEnregistrement::en_attente, true},
        {std::nullopt, true},
        {EtatEnregistrement::aucun, false},
        {EtatEnregistrement::erreur, false},
    };
    int n = 0;
    for (const auto& c : cas) {
        const std::string appel = "appel-" + std::to_string(++n);
        if (c.ligne) {
            LigneHistorique l;
            l.id = appel;
            l.enregistrement = *c.ligne;
            auto e = tarvenn::coeur::etat_coeur(*t.c).verrouiller();
            e->historique.insert(e->historique.begin(), l);
        }
        t.relais.scripter("POST /evenements", {{200, R"({"enregistrement":{"accepte":true}})", {}}});
        mettre_en_file({evenement("fin-" + appel, appel, "FIN")});
        passe();
        auto l = lien();
        EXPECT_EQ(l->accords_enregistrement.contains(appel), c.garde) << n;
        if (c.garde) {
            // Guarded by the case, since at() throws on a missing key.
            EXPECT_TRUE(l->accords_enregistrement.at(appel)) << n;
        }
        EXPECT_TRUE(l->televersements.empty());
    }
}

// The contact's name replaces the shown one only if the contact is CONNU, the call is still
// running and its name has no source yet. a1 meets all three; a2 is already named by the standard,
// a3 gets PLUSIEURS and a4 has ended.
TEST_F(FileEnLigne, SonnerieNommeLAppelEtOuvreLaFiche) {
    auto appel = [](std::string id, std::optional<coeur::SourceNom> source) {
        coeur::Appel a;
        a.vue.id = std::move(id);
        a.vue.nom = "Avant";
        a.vue.source_nom = source;
        return a;
    };
    {
        auto e = tarvenn::coeur::etat_coeur(*t.c).verrouiller();
        e->appels.appels = {appel("a1", std::nullopt), appel("a2", coeur::SourceNom::standard),
                            appel("a3", std::nullopt), appel("a4", std::nullopt)};
        e->appels.appels[3].fin = 1;  // ended
    }
    // Needed to write the third card as an absolute address on the relay itself.
    const std::string origine = t.relais.origine();
    t.relais.scripter(
        "POST /evenements",
        {{200, R"({"contact":{"statut":"CONNU","nom":"Mme Durand"},"fiche":{"url":"/c/1"}})", {}},
         {200,
          R"({"contact":{"statut":"CONNU","nom":"M. Blanc"},"ouvrirFiche":true,)"
          R"("fiche":{"url":"https://ailleurs.example/c/2"}})",
          {}},
         {200,
          R"({"contact":{"statut":"PLUSIEURS","nom":"Plusieurs"},"ouvrirFiche":true,)"
          R"("fiche":{"url":")" +
              origine + R"(/c/3"}})",
          {}},
         {200, R"({"contact":{"statut":"CONNU","nom":"Fini"}})", {}}});
    mettre_en_file({evenement("e1", "a1", "SONNE"), evenement("e2", "a2", "SONNE"),
                    evenement("e3", "a3", "SONNE"), evenement("e4", "a4", "SONNE")});
    passe();
    {
        auto e = tarvenn::coeur::etat_coeur(*t.c).verrouiller();
        const auto& a = e->appels.appels;
        EXPECT_EQ(a[0].vue.nom, "Mme Durand");
        EXPECT_EQ(a[0].vue.source_nom, coeur::SourceNom::dorsaline);
        EXPECT_EQ(a[1].vue.nom, "Avant");
        EXPECT_EQ(a[2].vue.nom, "Avant");
        EXPECT_EQ(a[3].vue.nom, "Avant");
    }
    {
        std::lock_guard v(t.hote->mutex);
        // e1's card is not opened because neither its answer nor the settings ask for it.
        EXPECT_EQ(t.hote->liens, (std::vector<std::string>{origine + "/c/3"}));  // the last card of the pass
    }

    // With this setting a card opens even though the answer below has no ouvrirFiche.
    tarvenn::coeur::etat_coeur(*t.c).verrouiller()->reglages.ouvrir_fiche_automatiquement = true;
    t.relais.scripter("POST /evenements", {{200, R"({"fiche":{"url":"https://ailleurs.example/c/2"}})", {}}});
    mettre_en_file({evenement("e5", "a1", "SONNE")});
    passe();
    std::lock_guard v(t.hote->mutex);
    // A card outside the relay's origin is not followed: the relay's own /admin page opens in its
    // place.
    EXPECT_EQ(t.hote->liens.back(), origine + "/admin");
}

// Attempts and due times have to survive as well as the events, for the wait to go on after a
// restart.
TEST_F(FileEnLigne, LaFileSurvitAuRedemarrage) {
    t.relais.scripter("POST /evenements", {{503, "", {}}});
    mettre_en_file({evenement("e1", "a1", "SONNE"), evenement("e2", "a1", "FIN")});
    passe();
    ASSERT_EQ(t.file_sur_disque().size(), 2u);

    // A new process: the queue comes back from file.kzv alone.
    LienDorsaline lien;
    lien.file_evenements.elements = t.file_sur_disque();
    t.construire(std::move(lien));
    t.appairer();
    t.relais.scripter("POST /evenements", {{200, "{}", {}}});
    // Covers the 10 s set by the 503 before the restart. Without it e1 would not be due and
    // nothing would be sent.
    t.horloge->avancer(10'000);
    passe();
    const auto envoyes = corps_envoyes();
    // The relay outlives the restart, so its journal shows e1 twice: the failed sending, then the
    // one that is accepted.
    EXPECT_EQ(envoyes, (std::vector<std::string>{R"({"idEvenement":"e1"})", R"({"idEvenement":"e1"})",
                                                 R"({"idEvenement":"e2"})"}));
    EXPECT_TRUE(file().empty());
    EXPECT_TRUE(t.file_sur_disque().empty());
}

TEST_F(FileEnLigne, LaTacheSeReveilleSurSignalEtToutesLesDixSecondes) {
    t.relais.scripter("POST /evenements", {{200, "{}", {}}});
    execution::AnnulationTache annulation;
    auto f = fakes::lancer_futur(t.runtime, traiter_file_evenements(t.c, t.client), &annulation);
    // Waits until the task sleeps on the virtual clock, so that the wake-up below reaches a
    // sleeping task.
    ASSERT_TRUE(t.horloge->attendre_dormeurs(1));
    mettre_en_file({evenement("e1", "a1", "SONNE")});
    t.c->reveil_file.reveiller();
    ASSERT_TRUE(t.publiees.attendre(1));
    EXPECT_EQ(t.relais.nombre(), 1u);

    // The task must be asleep again before the clock moves. Advanced too early, the 10 s would be
    // spent before the sleep begins and the task would wait for 10 more.
    ASSERT_TRUE(t.horloge->attendre_dormeurs(1));
    // No wake-up is sent this time: only the ten-second timer can get e2 sent.
    mettre_en_file({evenement("e2", "a1", "FIN")});
    t.horloge->avancer(10'000);
    ASSERT_TRUE(t.publiees.attendre(2));
    EXPECT_EQ(t.relais.nombre(), 2u);
    annulation.annuler();
    EXPECT_TRUE(fakes::obtenir(f).has_value());
}

// The queue task in a child process of its own, fed event ids on its standard input; killed outright or
// stopped when the object goes.
class ProcessusFile {
  public:
    ProcessusFile(const std::filesystem::path& dossier, const RelaisFactice& relais,
                  const CleScellement& cle) {
        int tube[2];
        // If this fails, pid_ stays at -1 and demarre() reports it. O_CLOEXEC keeps the write end
        // out of the child, which would otherwise hold its own input open and never see it end.
        if (::pipe2(tube, O_CLOEXEC) != 0) return;
        essai::Lancement l{{TARVENN_FILE_FILS, dossier.string(), relais.origine(), "poste-1",
                            "cle-essai-0123456789", commun::encoder_hex(cle)}};
        l.entree_fd = tube[0];
        l.erreur = (dossier / "fils.log").string();
        // Appends, so the second process does not wipe the log of the first.
        l.erreur_a_la_suite = true;
        pid_ = essai::demarrer(l);
        ::close(tube[0]);
        entree_ = tube[1];
    }
    ~ProcessusFile() {
        if (entree_ >= 0) ::close(entree_);
        tuer();
    }

    bool demarre() const { return pid_ > 0; }
    void mettre_en_file(const std::string& id) {
        const std::string ligne = id + "\n";
        // The child reads ids line by line, hence the newline. So short a write to a pipe is not
        // split.
        ASSERT_EQ(::write(entree_, ligne.data(), ligne.size()), static_cast<ssize_t>(ligne.size()));
    }
    void tuer() {
        // More than a shortcut for a second call: kill() with -1 would signal every process this
        // user may signal.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        // Once reaped, the number can be given to another process, so it must not be used again.
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    int entree_ = -1;
};

// On the real clock, a child is killed while e2 is unanswered and another starts on the same
// folder. The second sends at once, because a kill records no failed attempt and therefore no
// wait.
TEST(FileEvenementsProcessus, TueEnPleinePassePuisRelanceRienNEstPerdu) {
    fakes::DossierTemporaire dossier;
    CleScellement cle{};
    cle.fill(7);
    // Opens the file as a starting program would. A missing or unreadable file gives a marker and
    // not an empty list, so it cannot pass for an emptied queue.
    auto sur_disque = [&] {
        auto octets = coffre::charger_fichier_entier(dossier.chemin() / "file.kzv");
        if (!octets) return std::vector<std::string>{"(absent)"};
        auto clair = ouvrir_fichier_scelle(cle, *octets);
        if (!clair) return std::vector<std::string>{"(illisible)"};
        auto file = lire_file_evenements(*clair);
        return file ? ids(*file) : std::vector<std::string>{"(illisible)"};
    };

    // The identifier and key must match those ProcessusFile passes to the child, or every
    // signature would be refused.
    RelaisFactice relais{"poste-1", "cle-essai-0123456789"};
    auto retenue = std::make_shared<Retenue>();
    Liberation liberation{retenue};  // after the relay: the held answer goes before the relay stops
    relais.scripter_tout([retenue](const RequeteRecue& r) {
        if (r.corps == corps_evenement("e2")) retenue->retenir();
        return ReponseScriptee{200, "{}", {}};
    });

    {
        ProcessusFile premier(dossier.chemin(), relais, cle);
        ASSERT_TRUE(premier.demarre());
        for (const char* id : {"e1", "e2", "e3"})
            premier.mettre_en_file(id);
        ASSERT_TRUE(retenue->attendre_arrivee());
        premier.mettre_en_file("e4");
        const std::vector<std::string> attendus{"e2", "e3", "e4"};
        // Polled, because the child saves in its own time after reading e4.
        EXPECT_TRUE(essai::attendre_que([&] { return sur_disque() == attendus; }))
            << testing::PrintToString(sur_disque());
        premier.tuer();
        // Read once the child has been reaped, so nothing can write to the file any more: this is
        // what the kill really left.
        EXPECT_EQ(sur_disque(), attendus);
    }
    retenue->liberer();  // its answer goes nowhere: e2 was never acknowledged

    ProcessusFile second(dossier.chemin(), relais, cle);
    ASSERT_TRUE(second.demarre());
    // Five requests: e1 and e2 from the first process, then e2, e3 and e4 from the second.
    EXPECT_TRUE(essai::attendre_que([&] { return sur_disque().empty() && relais.nombre() >= 5; }))
        << testing::PrintToString(sur_disque());
    std::vector<std::string> envoyes;
    for (const auto& r : relais.journal()) {
        EXPECT_TRUE(r.signature_valide);
        envoyes.push_back(r.corps);
    }
    // e1, acknowledged before the kill, is not sent again; e2 goes again; each is acknowledged once.
    EXPECT_EQ(envoyes,
              (std::vector<std::string>{corps_evenement("e1"), corps_evenement("e2"), corps_evenement("e2"),
                                        corps_evenement("e3"), corps_evenement("e4")}));
}

}  // namespace
}  // namespace tarvenn::dorsaline
