/*
 * Drives the HTTP engine against real local servers, plain and TLS, through its coroutine form on
 * a runtime and its blocking form. The fixture's servers share one set of routes, and a Retenue
 * holds long polls open so that a test can cancel, time out or destroy an engine while a request
 * is in flight. Raw servers that record the connection and rank of what they receive serve the
 * tests on connection reuse and resending. Teardown order matters: held requests are released
 * first, then the engine closes its connections, then the servers stop.
 */
#include "execution/http/moteur_http.h"

#include <gtest/gtest.h>

#include <asio/experimental/awaitable_operators.hpp>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>

#include "commun/fichier_entier.h"
#include "execution/runtime.h"
#include "execution/signaux.h"
#include "fakes/resultat_tache.h"
#include "fakes/serveur_brut.h"
#include "fakes/serveur_factice.h"
#include "fakes/variable_temporaire.h"

namespace tarvenn::execution::http {
namespace {

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using fakes::lancer_futur;
using fakes::obtenir;
using fakes::VariableTemporaire;

// Holds long-poll requests on the server until the test lets them go.
class Retenue {
  public:
    // Runs on a server thread. The count is raised and announced under the lock; waiting then
    // gives the lock up, so further arrivals and liberer() can get in. The 20 s limit keeps a
    // failed test from blocking the server for good.
    void arrivee() {
        std::unique_lock verrou(mutex_);
        ++arrivees_;
        changement_.notify_all();
        changement_.wait_for(verrou, 20s, [this] { return liberee_; });
    }
    // Counts arrivals since construction, not requests currently held: a test that already waited
    // for 1 must wait for 2 next. Returns false after 20 s.
    bool attendre_arrivees(int n) {
        std::unique_lock verrou(mutex_);
        return changement_.wait_for(verrou, 20s, [&] { return arrivees_ >= n; });
    }
    // Release is permanent, so a request arriving later passes straight through.
    void liberer() {
        std::lock_guard verrou(mutex_);
        liberee_ = true;
        changement_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changement_;
    int arrivees_ = 0;
    bool liberee_ = false;
};

// The handlers keep a reference to the Retenue, which must therefore outlive the server.
void installer_routes(httplib::Server& s, Retenue& retenue) {
    // Writes back what the server received, so a test can see which headers the engine really
    // sent. A header that did not arrive shows as nothing after its "=".
    const auto echo = [](const httplib::Request& req, httplib::Response& rep) {
        rep.set_header("X-Reponse", "oui");
        rep.set_content(req.method + " " + req.path + " type=" + req.get_header_value("Content-Type") +
                            " expect=" + req.get_header_value("Expect") + " perso=" +
                            req.get_header_value("X-Perso") + " taille=" + std::to_string(req.body.size()),
                        "text/plain");
    };
    s.Get("/echo", echo);
    s.Post("/echo", echo);
    s.Put("/echo", echo);
    s.Get("/attente", [&retenue](const httplib::Request&, httplib::Response& rep) {
        retenue.arrivee();
        rep.set_content("fin", "text/plain");
    });
    s.Get("/redirection", [](const httplib::Request&, httplib::Response& rep) { rep.set_redirect("/echo"); });
    s.Get("/gros", [](const httplib::Request&, httplib::Response& rep) {
        rep.set_content(std::string(64 * 1024, 'g'), "application/octet-stream");
    });
    // Sends 16 pieces of 4,096 bytes, 65,536 in all like /gros, but chunked, so no length is
    // announced and the size is known only as data arrives.
    s.Get("/gros-flux", [](const httplib::Request&, httplib::Response& rep) {
        rep.set_chunked_content_provider("application/octet-stream", [](size_t, httplib::DataSink& sortie) {
            const std::string morceau(4 * 1024, 'f');
            for (int i = 0; i < 16; ++i)
                sortie.write(morceau.data(), morceau.size());
            sortie.done();
            return true;
        });
    });
    s.Get(R"(/chemin/.*)", [](const httplib::Request& req, httplib::Response& rep) {
        rep.set_content(req.path, "text/plain");
    });
}

class MoteurHttpTest : public ::testing::Test {
  protected:
    MoteurHttpTest() {
        installer_routes(https.routes(), retenue);
        installer_routes(http.routes(), retenue);
        https.demarrer();
        http.demarrer();
    }
    ~MoteurHttpTest() override {
        // Without this, a handler still waiting in arrivee() would keep its server busy until the
        // 20 s limit.
        retenue.liberer();
        moteur_possede.reset();  // closes its pooled connections, so the servers stop at once
        https.arreter();
        http.arreter();
    }

    // Builds a request that should succeed: it trusts the generated authority of the TLS server.
    // Tests then spoil one thing at a time.
    RequeteHttp requete(const std::string& chemin) const {
        RequeteHttp r;
        r.url = https.url(chemin);
        r.fichier_ca_supplementaire = https.fichier_ca();
        r.limite_totale = 20s;
        return r;
    }

    // Two results are nested: the task's own and the engine's. A failure of the task is folded
    // into the HTTP error so that callers have a single value to check.
    ResultatHttp executer(RequeteHttp r) {
        auto futur = lancer_futur(runtime, moteur.executer(std::move(r)));
        auto resultat = obtenir(futur);
        if (!resultat) return std::unexpected(erreur_http(GenreErreurHttp::autre, resultat.error()));
        return std::move(*resultat);
    }

    // A success maps to autre, which no caller of this helper expects, so an unexpected success
    // fails the comparison.
    static GenreErreurHttp genre(const ResultatHttp& r) {
        return r ? GenreErreurHttp::autre : r.error().genre;
    }

    Runtime runtime;
    // Held by pointer so that the destructor can end the engine before the servers; the reference
    // below is dead after that.
    std::unique_ptr<MoteurHttp> moteur_possede = std::make_unique<MoteurHttp>();
    MoteurHttp& moteur = *moteur_possede;
    // Declared before the servers, so it is destroyed after them and their handlers never see it
    // gone.
    Retenue retenue;
    fakes::ServeurHttpsFactice https;
    fakes::ServeurHttpFactice http;
};

struct CasAllerRetour {
    const char* methode;
    std::string corps;
    const char* type_contenu;
    std::string attendu;
};

TEST_F(MoteurHttpTest, AllerRetourTlsAvecLAutoriteGeneree) {
    // 2 MiB, 2,097,152 bytes, is large enough for libcurl to add an Expect header by default.
    const std::string gros(2 * 1024 * 1024, 'x');
    const std::vector<CasAllerRetour> cas = {
        {"GET", "", "", "GET /echo type= expect= perso=1 taille=0"},
        {"POST", R"({"a":1})", "application/json",
         "POST /echo type=application/json expect= perso=1 taille=7"},
        // No implicit `Expect: 100-continue` on a large body, no guessed content type.
        {"PUT", gros, "", "PUT /echo type= expect= perso=1 taille=2097152"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.methode);
        auto r = requete("/echo");
        r.methode = c.methode;
        r.corps = c.corps;
        r.type_contenu = c.type_contenu;
        r.en_tetes = {{"X-Perso", "1"}};
        const auto resultat = executer(r);
        ASSERT_TRUE(resultat.has_value()) << resultat.error().texte;
        EXPECT_EQ(resultat->statut, 200);
        EXPECT_EQ(resultat->corps, c.attendu);
        // Asked in another case than the server sent it: header names compare without regard to
        // case.
        EXPECT_EQ(resultat->en_tete("x-REPONSE"), "oui");
        EXPECT_EQ(resultat->en_tete("absent"), std::nullopt);
    }
}

// The order refused, trusted, refused is the point: a kept connection or remembered trust from the
// second exchange would let the third through.
TEST_F(MoteurHttpTest, SansLAutoriteLeCertificatEstRefuseEtLaConfianceNeFuitPas) {
    auto sans = requete("/echo");
    sans.fichier_ca_supplementaire.reset();
    EXPECT_EQ(genre(executer(sans)), GenreErreurHttp::certificat);
    ASSERT_TRUE(executer(requete("/echo")).has_value());
    // The same engine, the same host, right after a trusted exchange: still refused.
    EXPECT_EQ(genre(executer(sans)), GenreErreurHttp::certificat);
}

TEST_F(MoteurHttpTest, LesAutoritesDeLaRequeteSAjoutentACellesDuSysteme) {
    fakes::ServeurHttpsFactice autre;
    installer_routes(autre.routes(), retenue);
    autre.demarrer();
    // Must be set before the engine below is built. The fixture's engine already exists, so it
    // cannot serve here.
    VariableTemporaire systeme("SSL_CERT_FILE", autre.fichier_ca());
    MoteurHttp moteur_systeme;  // reads the system trust when it starts

    // Starts with the fixture's authority as the extra one while the target is signed by the
    // system's, so the first call shows that extras do not replace the system's trust.
    auto vers_autre = requete("/echo");
    vers_autre.url = autre.url("/echo");
    EXPECT_TRUE(moteur_systeme.executer_bloquant(vers_autre).has_value());  // system + extra
    vers_autre.fichier_ca_supplementaire.reset();
    EXPECT_TRUE(moteur_systeme.executer_bloquant(vers_autre).has_value());        // system alone
    EXPECT_TRUE(moteur_systeme.executer_bloquant(requete("/echo")).has_value());  // extra alone
}

// The system bundle is read whole or not at all, as curl reads one: a damaged block anywhere refuses every
// exchange it alone would have trusted, rather than trusting what came before the damage.
TEST_F(MoteurHttpTest, UnPaquetSystemeAbimeNeFaitConfianceANul) {
    fakes::ServeurHttpsFactice autre;
    installer_routes(autre.routes(), retenue);
    autre.demarrer();
    const auto autorite = commun::charger_texte_entier(autre.fichier_ca()).value();
    fakes::DossierTemporaire dossier;
    struct Cas {
        const char* nom;
        std::string paquet;
        bool accepte;
    };
    // The damaged block comes after the right authority, so reading up to the damage would have
    // been enough to accept the server.
    const std::vector<Cas> cas = {
        {"sain", autorite, true},
        {"bloc abîmé après l'autorité",
         autorite + "-----BEGIN CERTIFICATE-----\nMIIB!!!!\n-----END CERTIFICATE-----\n", false},
        {"aucun certificat", "rien ici\n", false},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        VariableTemporaire systeme("SSL_CERT_FILE", dossier.ecrire("paquet.pem", c.paquet));
        MoteurHttp moteur_systeme;  // reads the system trust when it starts
        auto r = requete("/echo");
        r.url = autre.url("/echo");
        // Leaves the system bundle as the only source of trust.
        r.fichier_ca_supplementaire.reset();
        const auto resultat = moteur_systeme.executer_bloquant(r);
        if (c.accepte)
            EXPECT_TRUE(resultat.has_value()) << resultat.error().texte;
        else
            EXPECT_FALSE(resultat.has_value());
    }
}

TEST_F(MoteurHttpTest, EpinglageDeCleEtDeCertificat) {
    fakes::DossierTemporaire dossier;
    const auto autres = fakes::generer_certificats_factices();
    // Well formed and readable, but belonging to another server, so only the comparison can refuse
    // it.
    const auto autre_certificat = dossier.ecrire("autre.pem", autres.certificat_pem);

    struct Cas {
        const char* nom;
        std::optional<std::string> cle;
        std::optional<std::string> certificat;
        bool accepte;
    };
    // The wrong key is refused although the chain verifies, since the authority is still supplied
    // in that row. A pinned certificate works the other way: it replaces the authority.
    const std::vector<Cas> cas = {
        {"bonne clé", https.empreinte_cle(), std::nullopt, true},
        {"autre clé", autres.empreinte_cle, std::nullopt, false},
        {"bon certificat", std::nullopt, https.fichier_certificat(), true},
        {"autre certificat", std::nullopt, autre_certificat, false},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        auto r = requete("/echo");
        r.cle_publique_epinglee = c.cle;
        r.certificat_epingle = c.certificat;
        if (c.certificat) r.fichier_ca_supplementaire.reset();  // the pinned certificate stands alone
        const auto resultat = executer(r);
        if (c.accepte) {
            ASSERT_TRUE(resultat.has_value()) << resultat.error().texte;
            EXPECT_EQ(resultat->statut, 200);
        } else {
            EXPECT_EQ(genre(resultat), GenreErreurHttp::certificat);
        }
    }
}

TEST_F(MoteurHttpTest, LaLimiteDeTempsTotaleEchoue) {
    auto r = requete("/attente");
    // The server holds the request for up to 20 s, so only this limit can end it so soon.
    r.limite_totale = 200ms;
    EXPECT_EQ(genre(executer(r)), GenreErreurHttp::delai_depasse);
}

// The request is taken by value because the coroutine outlives the expression that starts it; the
// engine and signal are references the caller must keep. nullopt means the signal won and the
// exchange was dropped.
asio::awaitable<std::optional<ResultatHttp>> attente_ou_signal(MoteurHttp& moteur, RequeteHttp r,
                                                               SignalUnique& signal) {
    auto gagnant = co_await (moteur.executer(std::move(r)) || signal.attendre());
    if (gagnant.index() == 0) co_return std::get<0>(std::move(gagnant));
    co_return std::nullopt;
}

TEST_F(MoteurHttpTest, UneAttenteLongueAnnuleeRendLaMainSansAttendreLeServeur) {
    // Cancelled by the task's owner: the result is the cancelled error.
    AnnulationTache annulation;
    auto directe = lancer_futur(runtime, moteur.executer(requete("/attente")), &annulation);
    // Cancelling before the request reached the server would not test an exchange in flight.
    ASSERT_TRUE(retenue.attendre_arrivees(1));
    annulation.annuler();
    const auto resultat = obtenir(directe);
    ASSERT_TRUE(resultat.has_value());
    EXPECT_EQ(genre(*resultat), GenreErreurHttp::annulee);

    // Woken by a signal racing the long poll: the request loses and is dropped.
    SignalUnique reveil;
    auto course = lancer_futur(runtime, attente_ou_signal(moteur, requete("/attente"), reveil));
    // 2 and not 1, because the count includes the cancelled request above.
    ASSERT_TRUE(retenue.attendre_arrivees(2));
    reveil.declencher();
    const auto fin = obtenir(course);
    ASSERT_TRUE(fin.has_value());
    // The outer value says the task ended normally, the empty inner one that the signal won.
    EXPECT_FALSE(fin->has_value());

    // Both ended while the server still holds the requests; the engine serves on.
    EXPECT_TRUE(executer(requete("/echo")).has_value());
}

TEST_F(MoteurHttpTest, UneRedirectionNEstPasSuivie) {
    const auto resultat = executer(requete("/redirection"));
    ASSERT_TRUE(resultat.has_value());
    EXPECT_EQ(resultat->statut, 302);
    EXPECT_EQ(resultat->en_tete("Location"), "/echo");
    // The answer of /echo must not appear: the caller gets the 302 itself and decides what to do
    // with Location.
    EXPECT_EQ(resultat->corps.find("GET /echo"), std::string::npos);
}

TEST_F(MoteurHttpTest, LaTailleDeReponseEstBornee) {
    struct Cas {
        const char* chemin;
        std::size_t limite;
        bool accepte;
    };
    // The limit is inclusive: 65,536 bytes pass under a limit of 65,536. Both ways of sending are
    // tried because a chunked answer announces no length to check beforehand.
    const std::vector<Cas> cas = {
        {"/gros", 1024, false},       // refused from its announced length
        {"/gros-flux", 1024, false},  // refused while it streams
        {"/gros", 64 * 1024, true},   // exactly the limit
        {"/gros-flux", 64 * 1024, true},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(std::string(c.chemin) + " " + std::to_string(c.limite));
        auto r = requete(c.chemin);
        r.taille_max_reponse = c.limite;
        const auto resultat = executer(r);
        if (c.accepte) {
            ASSERT_TRUE(resultat.has_value()) << resultat.error().texte;
            EXPECT_EQ(resultat->corps.size(), 64u * 1024u);
        } else {
            EXPECT_EQ(genre(resultat), GenreErreurHttp::trop_grande);
        }
    }
}

// By default the dot segments are resolved before sending, so /chemin/a/../b arrives as /chemin/b;
// with chemin_tel_quel the server sees the path as written.
TEST_F(MoteurHttpTest, LeCheminPeutPartirTelQuel) {
    for (const bool tel_quel : {true, false}) {
        RequeteHttp r;
        r.url = http.url("/chemin/a/../b");
        r.chemin_tel_quel = tel_quel;
        const auto resultat = executer(r);
        ASSERT_TRUE(resultat.has_value()) << resultat.error().texte;
        EXPECT_EQ(resultat->corps, tel_quel ? "/chemin/a/../b" : "/chemin/b");
    }
}

TEST_F(MoteurHttpTest, LesRequetesFautivesSontDesErreurs) {
    // Starts a server to obtain a port, then lets it be destroyed on return, which leaves a port
    // number with no listener of ours.
    const std::string port_ferme = [] {
        fakes::ServeurHttpFactice ferme;
        ferme.demarrer();
        return std::to_string(ferme.port());
    }();
    const std::string echo = http.url("/echo");
    using G = GenreErreurHttp;
    struct Cas {
        const char* nom;
        std::function<void(RequeteHttp&)> modifier;
        GenreErreurHttp attendu;
    };
    // Each lambda changes a working GET in one respect, so the error can come only from that
    // change. Line breaks in a method, header value or URL must be refused, since they would add
    // lines to the request. Only the closed port gets as far as connecting, hence its different
    // kind.
    const std::vector<Cas> cas = {
        {"http refusé", [](RequeteHttp& r) { r.https_seulement = true; }, G::requete_invalide},
        {"méthode", [](RequeteHttp& r) { r.methode = "GET /x HTTP/1.1\r\n"; }, G::requete_invalide},
        {"en-tête injecté",
         [](RequeteHttp& r) {
             r.en_tetes = {{"X-A", "1\r\nX-B: 2"}};
         },
         G::requete_invalide},
        {"nom d'en-tête",
         [](RequeteHttp& r) {
             r.en_tetes = {{"X A", "1"}};
         },
         G::requete_invalide},
        {"URL sans schéma", [](RequeteHttp& r) { r.url = r.url.substr(7); }, G::requete_invalide},
        {"URL avec saut de ligne", [](RequeteHttp& r) { r.url += "\r\nX-B: 2"; }, G::requete_invalide},
        {"schéma étranger", [](RequeteHttp& r) { r.url = "file:///etc/passwd"; }, G::requete_invalide},
        {"port hors bornes", [](RequeteHttp& r) { r.url = "http://127.0.0.1:99999/"; }, G::requete_invalide},
        {"port fermé", [&](RequeteHttp& r) { r.url = "http://127.0.0.1:" + port_ferme + "/"; }, G::connexion},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        RequeteHttp r;
        r.url = echo;
        c.modifier(r);
        const auto resultat = executer(std::move(r));
        ASSERT_FALSE(resultat.has_value());
        EXPECT_EQ(resultat.error().genre, c.attendu) << resultat.error().texte;
        EXPECT_FALSE(resultat.error().texte.empty());
    }
}

TEST_F(MoteurHttpTest, LaFormeBloquanteServeurLePoolEtLArretAnnuleLesRequetesEnCours) {
    const auto resultat = moteur.executer_bloquant(requete("/echo"));
    ASSERT_TRUE(resultat.has_value()) << resultat.error().texte;
    EXPECT_EQ(resultat->statut, 200);

    // A separate engine, so that destroying it leaves the fixture's usable.
    auto autre = std::make_unique<MoteurHttp>();
    auto pendante = lancer_futur(runtime, autre->executer(requete("/attente")));
    ASSERT_TRUE(retenue.attendre_arrivees(1));
    // Destroying the engine must complete the waiting task with an error; if it did not, the
    // obtenir() below would have nothing to return.
    autre.reset();
    const auto fin = obtenir(pendante);
    ASSERT_TRUE(fin.has_value());
    EXPECT_EQ(genre(*fin), GenreErreurHttp::annulee);
}

// A server that keeps its connections alive, then reads a request whole and closes without answering: it may
// have acted on the request before it fell. A request that is not idempotent reaches it once, and the caller
// gets the failure; an idempotent one keeps the pooled connection and may be sent again on a new one.
TEST(MoteurHttpRenvoi, UneRequeteNonIdempotenteNArriveQuUneFoisQuandLeServeurFermeSansRepondre) {
    using fakes::ServeurBrut;
    // Returning nullopt makes the raw server close the connection without an answer; other targets
    // get a 200 and stay connected.
    ServeurBrut serveur(ServeurBrut::Genre::http, [](const ServeurBrut::Recue& r) {
        return r.cible == "/ferme" ? std::nullopt : std::optional(ServeurBrut::Reponse{200, "{}"});
    });
    struct Cas {
        const char* methode;
        std::size_t envois;
    };
    // POST and PATCH must arrive once, since repeating them could apply an action twice. GET and
    // PUT arrive twice: on the pooled connection, then on a new one.
    const std::vector<Cas> cas = {{"POST", 1}, {"PATCH", 1}, {"GET", 2}, {"PUT", 2}};
    for (const auto& c : cas) {
        SCOPED_TRACE(c.methode);
        MoteurHttp moteur;  // a pool of its own
        // The server's list grows over all the cases, so this marks where the current one begins.
        const auto avant = serveur.recues().size();
        RequeteHttp ouvert;
        ouvert.url = serveur.url("/ouvert");
        // The first request opens the connection and the second proves it is reused, so that
        // /ferme then goes out on a pooled one.
        for (int i = 0; i < 2; ++i) {
            const auto r = moteur.executer_bloquant(ouvert);
            ASSERT_TRUE(r.has_value()) << r.error().texte;
            EXPECT_EQ(r->statut, 200);
        }
        RequeteHttp ferme;
        ferme.methode = c.methode;
        ferme.url = serveur.url("/ferme");
        ferme.corps = R"({"idClient":"client-0001"})";
        ferme.type_contenu = "application/json";
        const auto resultat = moteur.executer_bloquant(ferme);
        ASSERT_FALSE(resultat.has_value());
        EXPECT_EQ(resultat.error().genre, GenreErreurHttp::connexion) << resultat.error().texte;

        const auto recues = serveur.recues();
        // Guards the two indexed reads that follow.
        ASSERT_GE(recues.size(), avant + 2);
        // The kept-alive connection served the second request.
        EXPECT_EQ(recues[avant].connexion, recues[avant + 1].connexion);
        // Ranks count from 0 within a connection, so the second request has rank 1.
        EXPECT_EQ(recues[avant + 1].rang, 1);
        std::size_t envois = 0;
        for (std::size_t i = avant; i < recues.size(); ++i) {
            if (recues[i].cible != "/ferme") continue;
            ++envois;
            EXPECT_EQ(recues[i].methode, c.methode);
            // A resent request must carry its body again, whole.
            EXPECT_EQ(recues[i].corps, ferme.corps);
        }
        EXPECT_EQ(envois, c.envois);
    }
}

// A TLS connection the server keeps serves the next requests trusting the same authorities, and only those: a
// request trusting the system's alone is refused on a connection of its own rather than riding the one its
// neighbours' authority let in.
TEST(MoteurHttpConnexionGardee, UneConnexionTlsSertLesRequetesDeLaMemeConfianceSeulement) {
    using fakes::ServeurBrut;
    ServeurBrut serveur(ServeurBrut::Genre::https, [](const ServeurBrut::Recue&) {
        return std::optional(ServeurBrut::Reponse{200, "{}"});
    });
    MoteurHttp moteur;
    struct Cas {
        const char* nom;
        bool avec_autorite;
        bool accepte;
    };
    // The refused request sits between accepted ones, so it meets a pooled connection it could
    // wrongly reuse, and the last shows that this connection survived.
    const std::vector<Cas> cas = {
        {"première", true, true},
        {"deuxième", true, true},
        {"système seul", false, false},
        {"troisième", true, true},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        RequeteHttp r;
        r.url = serveur.url("/ping");
        if (c.avec_autorite) r.fichier_ca_supplementaire = serveur.fichier_ca();
        const auto resultat = moteur.executer_bloquant(r);
        ASSERT_EQ(resultat.has_value(), c.accepte);
        if (!c.accepte) {
            EXPECT_EQ(resultat.error().genre, GenreErreurHttp::certificat) << resultat.error().texte;
        }
    }
    const auto recues = serveur.recues();
    // Three for four attempts: the refused one failed during the TLS handshake and no request was
    // received.
    ASSERT_EQ(recues.size(), 3u);
    for (std::size_t i = 0; i < recues.size(); ++i) {
        // One connection throughout, with ranks 0, 1 and 2.
        EXPECT_EQ(recues[i].connexion, 0) << i;
        EXPECT_EQ(recues[i].rang, static_cast<int>(i));
    }
}

// Without libcurl (absent, or another library in its place) every request fails with the engine's own error,
// in both forms, again and again, and the engine stops cleanly.
TEST_F(MoteurHttpTest, SansLaBibliothequeReseauChaqueRequeteEchoue) {
    // The first name cannot be loaded; the second loads but lacks curl's functions, so finding a
    // library is not enough.
    for (const char* bibliotheque : {"libtarvenn-absente.so.0", "libm.so.6"}) {
        MoteurHttp sans_curl(bibliotheque);
        const auto bloquante = sans_curl.executer_bloquant(requete("/echo"));
        ASSERT_FALSE(bloquante.has_value()) << bibliotheque;
        EXPECT_EQ(bloquante.error().genre, GenreErreurHttp::autre);
        EXPECT_TRUE(
            bloquante.error().texte.starts_with("échec de la requête (bibliothèque réseau indisponible : "))
            << bloquante.error().texte;
        auto futur = lancer_futur(runtime, sans_curl.executer(requete("/echo")));
        const auto attendue = obtenir(futur);
        // The task itself completes normally; the failure is in the HTTP result inside, with the
        // same text as the blocking form.
        ASSERT_TRUE(attendue.has_value()) << attendue.error();
        ASSERT_FALSE(attendue->has_value()) << bibliotheque;
        EXPECT_EQ(attendue->error().texte, bloquante.error().texte);
    }
}

}  // namespace
}  // namespace tarvenn::execution::http
