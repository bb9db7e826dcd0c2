// The pass-through commands against a fake of the maker's APIs over TLS (authority made at test time): what
// is sent (address, query, token, body), refusals that send nothing, the session ended by a 401, the login
// proof, the station road, attachments, and exports stopped as soon as they pass 64 MiB.
#include "compte/passage_api.h"
#include "compte/session.h"
#include "essai_compte.h"
#include "fakes/serveur_factice.h"

#include <atomic>

namespace tarvenn::compte {
namespace {

using commun::Json;

const std::string jeton_a = "jeton-de-session-A-0123456789";
const std::string jeton_b = "jeton-de-connexion-B-0123456789";

// One request as the fake received it, copied because httplib's object does not outlive the
// handler. `cible` is the raw target, query still encoded; a header that was not sent reads as an
// empty text.
struct Recue {
    std::string methode, cible, autorisation, poste, type, corps, agent;
};

// The station road of the switch subsystem, in front of the same fake.
class PosteEssai final : public RoutePoste {
  public:
    PosteEssai(const fakes::ServeurFactice& serveur, std::weak_ptr<execution::http::MoteurHttp> http)
        : serveur_(serveur), http_(std::move(http)) {}
    std::optional<std::string> base_lien() override { return serveur_.url(""); }
    std::optional<std::vector<std::pair<std::string, std::string>>> entetes() override {
        return std::vector<std::pair<std::string, std::string>>{{"X-Poste", "p1"}};
    }
    // Adds the station header itself, so the caller has no need of `entetes()` here. An error from
    // the engine, whatever its cause, is replaced by one station text; a response passes through
    // unchanged, whatever its status.
    asio::awaitable<std::expected<execution::http::ReponseHttp, std::string>> envoyer(
        execution::http::RequeteHttp requete) override {
        requete.en_tetes.emplace_back("X-Poste", "p1");
        auto http = http_.lock();
        auto tache = http->executer(std::move(requete));
        auto r = co_await std::move(tache);
        if (!r) co_return std::unexpected(std::string("Le standard ne répond pas."));
        co_return std::move(*r);
    }
    void verifier_fin_session_occupant(const execution::http::ReponseHttp&) override { ++verifications; }
    std::atomic<int> verifications{0};

  private:
    // Borrowed: the server must outlive this object, which `ServeurCompte` ensures by declaring it
    // first. The engine is held weakly so that this road does not prolong its life.
    const fakes::ServeurFactice& serveur_;
    std::weak_ptr<execution::http::MoteurHttp> http_;
};

// The fake APIs, started before the bench is built.
class ServeurCompte {
  protected:
    // Routes go in before the server starts. The three methods share one catch-all pattern, so
    // `repondre` records a request even when its path is unexpected. PUT has no route: the module
    // refuses it before sending.
    ServeurCompte() {
        auto gerer = [this](const httplib::Request& req, httplib::Response& rep) { repondre(req, rep); };
        auto& r = serveur.routes();
        r.Get(".*", gerer);
        r.Post(".*", gerer);
        r.Delete(".*", gerer);
        serveur.demarrer();
    }

    // A copy under the lock: the server's threads may append while a test looks at its list.
    std::vector<Recue> recues() {
        std::lock_guard garde(verrou);
        return recues_;
    }
    void oublier() {
        std::lock_guard garde(verrou);
        recues_.clear();
    }

    fakes::ServeurHttpsFactice serveur;
    std::shared_ptr<execution::http::MoteurHttp> http = std::make_shared<execution::http::MoteurHttp>();
    std::shared_ptr<PosteEssai> poste = std::make_shared<PosteEssai>(serveur, http);
    std::atomic<int> morceaux{0};

  private:
    void repondre(const httplib::Request& req, httplib::Response& rep) {
        {
            // Recorded before the answer is built, so a client that has its response can count on
            // the request being in the list. The block frees the lock before the answer is chosen.
            std::lock_guard garde(verrou);
            recues_.push_back({req.method, req.target, req.get_header_value("Authorization"),
                               req.get_header_value("X-Poste"), req.get_header_value("Content-Type"),
                               req.body, req.get_header_value("User-Agent")});
        }
        const std::string& p = req.path;
        if (p == "/comptes/v2/verifier") {
            rep.set_content(Json{{"jeton", jeton_b}, {"compte", "compte-B"}}.dump(), "application/json");
        } else if (p == "/comptes/v2/texte") {
            rep.set_content("ok", "text/plain");
        } else if (p == "/comptes/v2/refus-code") {
            rep.status = 401;
            rep.set_content(R"({"erreur":"CODE_FAUX"})", "application/json");
        } else if (p == "/comptes/v2/refus") {
            rep.status = 401;
            rep.set_content(R"({"erreur":"SESSION_EXPIREE"})", "application/json");
        } else if (p == "/comptes/v2/refus-vide" || p == "/api/v1/app/refus") {
            rep.status = 401;
        } else if (p == "/v2/piece/absente0") {
            // This name and the next have the 8 characters an attachment name needs, and must be
            // tested before the general prefix below, which would answer them with a file.
            rep.status = 404;
        } else if (p == "/v2/piece/panne000") {
            rep.status = 500;
        } else if (p.starts_with("/v2/piece/")) {
            // The length is given because the content starts with a zero byte, which would end a C
            // string at once. The parameter after `;` must not reach the interface.
            rep.set_content(std::string("\x00\x01piece", 7), "image/png; q=1");
        } else if (p == "/comptes/v2/compte/export/telecharger") {
            exporter(req.get_param_value("jeton"), rep);
        } else {
            rep.set_content(R"({"ok":true})", "application/json");
        }
    }

    void exporter(const std::string& jeton, httplib::Response& rep) {
        if (jeton == "ok") {
            rep.set_content(R"({"export":1})", "application/json");
        } else if (jeton == "annonce") {
            // 70 MiB with its length announced, so the 64 MiB limit can be seen to be passed
            // before the body is read.
            rep.set_content(std::string(70u << 20, 'a'), "application/json");
        } else if (jeton == "flux") {
            // 200 MiB in 1 MiB chunks without an announced length; counts what was produced.
            rep.set_chunked_content_provider("application/json", [this](size_t, httplib::DataSink& sink) {
                // The provider is called again until `done()`. Returning false when a write fails
                // ends the transfer, so `morceaux` counts chunks actually handed over and stops
                // growing soon after the client hangs up.
                if (morceaux >= 200) {
                    sink.done();
                    return true;
                }
                const std::string morceau(1u << 20, 'a');
                if (!sink.write(morceau.data(), morceau.size())) return false;
                ++morceaux;
                return true;
            });
        } else {
            // Other tokens must be numbers, used as the status: "404" answers 404. A word would
            // make `stoi` throw.
            rep.status = std::stoi(jeton);
        }
    }

    std::mutex verrou;
    std::vector<Recue> recues_;
};

// Query pairs as the interface sends them: an array of two-text arrays.
Json paires(const std::vector<std::pair<std::string, std::string>>& liste) {
    Json j = Json::array();
    for (const auto& [cle, valeur] : liste)
        j.push_back(Json::array({cle, valeur}));
    return j;
}

// Both API addresses point at the fake, and its authority file lets the client accept its
// certificate. `domaine` decides whether the token may go there.
ConfigurationCompte configuration(const fakes::ServeurHttpsFactice& serveur, const std::string& domaine) {
    return {serveur.url(""), serveur.url(""), domaine, serveur.fichier_ca()};
}

// `base_compte` in place of the fake's address as the account API's base.
ConfigurationCompte configuration(const fakes::ServeurHttpsFactice& serveur, const std::string& domaine,
                                  const std::optional<std::string>& base_compte) {
    auto c = configuration(serveur, domaine);
    if (base_compte) c.base_api = *base_compte;
    return c;
}

// Base order matters: `ServeurCompte` must exist first, because the constructor of `SocleCompte`
// is given its server's address, its engine and its station road. Destruction runs the other way,
// so the server is still there when the runtime stops.
class Passage : public ServeurCompte, public SocleCompte {
  protected:
    explicit Passage(const std::string& domaine = "127.0.0.1", bool avec_poste = false,
                     const std::optional<std::string>& base_compte = std::nullopt)
        : SocleCompte(configuration(serveur, domaine, base_compte), http, avec_poste ? poste : nullptr) {
        // Stored after the module is built: the tests rely on a command finding the session in the
        // vault when it runs.
        coffre->secrets["session-mobile"] = json_session_rangee({jeton_a, "compte-A"});
    }
    // `ServeurCompte` is destroyed after `SocleCompte`, runtime included. Without this reset, its
    // reference would keep the engine alive past the runtime.
    ~Passage() override { http.reset(); }

    // A null `corps` means no body. Inside, the parameter `paires` hides the function of that
    // name.
    std::string requete(const std::string& espace, const std::string& methode, const std::string& chemin,
                        const Json& paires = Json::array(), const Json& corps = nullptr) {
        return executer("v2_requete", {{"espace", espace},
                                       {"methode", methode},
                                       {"chemin", chemin},
                                       {"requete", paires},
                                       {"corps", corps}});
    }
};

TEST_F(Passage, RequetesDuCompte) {
    // The body given to this GET is dropped on the way, as `r[0].corps` shows, and the pair with
    // an empty value disappears from the query.
    EXPECT_EQ(requete("compte", "GET", "/comptes/v2/profil",
                      paires({{"a", "1 2"}, {"vide", ""}, {"b", "é&"}}), {{"x", 1}}),
              R"({"statut":200,"corps":{"ok":true}})");
    EXPECT_EQ(requete("compte", "POST", "/comptes/v2/profil", Json::array(), {{"x", 1}, {"y", "é"}}),
              R"({"statut":200,"corps":{"ok":true}})");
    EXPECT_EQ(requete("compte", "DELETE", "/comptes/v2/profil"), R"({"statut":200,"corps":{"ok":true}})");
    EXPECT_EQ(requete("compte", "GET", "/comptes/v2/texte"), R"({"statut":200,"corps":null})");
    const auto r = recues();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].cible, "/comptes/v2/profil?a=1+2&b=%C3%A9%26");
    EXPECT_EQ(r[0].autorisation, "Bearer " + jeton_a);
    EXPECT_EQ(r[0].corps, "");
    EXPECT_EQ(r[1].methode, "POST");
    EXPECT_EQ(r[1].type, "application/json");
    EXPECT_EQ(r[1].corps, R"({"x":1,"y":"é"})");
    EXPECT_EQ(r[2].methode, "DELETE");
    EXPECT_EQ(r[2].corps, "");
}

TEST_F(Passage, RefusSansRienEnvoyer) {
    const std::string non_prevue = "!Demande non prévue par l'application.";
    const Json dix_sept = paires(std::vector<std::pair<std::string, std::string>>(17, {"k", ""}));
    EXPECT_EQ(requete("compte", "GET", "/comptes/v2"), non_prevue);
    EXPECT_EQ(requete("compte", "GET", "/comptes/v2/a%20b"), non_prevue);
    EXPECT_EQ(requete("poste", "GET", "/api/v1/app/x"), non_prevue);
    EXPECT_EQ(requete("compte", "PUT", "/comptes/v2/x", Json::array(), {{"x", 1}}), non_prevue);
    EXPECT_EQ(requete("compte", "GET", "/comptes/v2/x", dix_sept), non_prevue);
    EXPECT_EQ(requete("compte", "POST", "/comptes/v2/x", Json::array(), std::string(1'048'575, 'a')),
              "!Contenu trop lourd pour être envoyé.");
    // `Passage` gives no station road by default, so a valid station request fails for want of a
    // link.
    EXPECT_EQ(requete("poste", "GET", "/postes/v2/lignes"),
              "!Ce poste n'est pas relié au standard du cabinet.");
    EXPECT_EQ(executer("v2_lire_piece", {{"url", "/v2/piece/abc"}}), "!Adresse du fichier illisible.");
    EXPECT_EQ(executer("v2_lire_piece", {{"url", "/v2/piece/abcdefgh"}, {"espace", "poste"}}),
              "!Ce poste n'est pas relié au standard du cabinet.");
    for (const std::string& chemin :
         {std::string("https://ailleurs.example/comptes/v2/compte/export/telecharger?jeton=ok"),
          serveur.url("/comptes/v2/compte/export/telecharger?jeton=ok"),
          std::string("https://u@127.0.0.1/comptes/v2/compte/export/telecharger?jeton=ok"), std::string()})
        EXPECT_EQ(executer("v2_telecharger_export", {{"chemin", chemin}}), "!Adresse refusée.") << chemin;
    // Shared by the refusals above: one request that slipped out to the fake would fail here.
    EXPECT_TRUE(recues().empty());
}

// A 401 ends the session when it comes from the account API without a `CODE_` value. A wrong code
// is a refusal of the code, not of the session, so it keeps the session, and so does a 401 under
// `/api/v1/app/`. The status reaches the interface in each case.
TEST_F(Passage, Refus401EtFinDeSession) {
    struct Cas {
        std::string chemin;
        bool garde_session;
    };
    for (const auto& c : {Cas{"/comptes/v2/refus-code", true}, Cas{"/comptes/v2/refus", false},
                          Cas{"/comptes/v2/refus-vide", false}, Cas{"/api/v1/app/refus", true}}) {
        // Put back before each case, because the one before may have removed it.
        coffre->secrets["session-mobile"] = json_session_rangee({jeton_a, "compte-A"});
        const std::string r = requete("compte", "GET", c.chemin);
        EXPECT_TRUE(r.starts_with(R"({"statut":401,)")) << r;
        EXPECT_EQ(secret("session-mobile").has_value(), c.garde_session) << c.chemin;
    }
}

TEST_F(Passage, ConnexionParCodeVueParLeNatif) {
    coffre->secrets.clear();
    EXPECT_EQ(requete("compte", "POST", "/comptes/v2/verifier", Json::array(), {{"code", "123456"}}),
              R"({"statut":200,"corps":{"jeton":")" + jeton_b + R"(","compte":"compte-B"}})");
    // Without a session no token is sent; the login answer is the proof that settles the owner.
    EXPECT_EQ(recues().back().autorisation, "");
    // The caller names "autre", but the login answer seen on the way carried this token with
    // "compte-B", and that account wins.
    EXPECT_EQ(executer("v2_session", {{"jeton", jeton_b}, {"compteId", "autre"}}),
              R"({"ouverte":true,"compteId":"compte-B"})");
    EXPECT_EQ(secret("compte-titulaire"), "compte-B");
}

TEST_F(Passage, Pieces) {
    // The bytes 00 01 then "piece" in base64; the type has lost its parameter.
    EXPECT_EQ(executer("v2_lire_piece", {{"url", "/v2/piece/abc-def_1.png"}}),
              R"({"donnees":"AAFwaWVjZQ==","mime":"image/png"})");
    EXPECT_EQ(recues().back().autorisation, "Bearer " + jeton_a);
    EXPECT_EQ(recues().back().agent, "Tarvenn-Phone/0.2.12");
    EXPECT_EQ(executer("v2_lire_piece", {{"url", "/v2/piece/absente0"}}), "!Pièce indisponible.");
    EXPECT_EQ(executer("v2_lire_piece", {{"url", "/v2/piece/panne000"}}),
              "!Le fichier ne s'ouvre pas pour l'instant.");
}

TEST_F(Passage, Exports) {
    const std::string chemin = "/comptes/v2/compte/export/telecharger?jeton=";
    // The file name follows the manual clock, so the test can rebuild it.
    EXPECT_EQ(executer("v2_telecharger_export", {{"chemin", chemin + "ok"}}),
              R"({"nom":")" + nom_export(horloge->maintenant_ms()) + R"(","emplacement":"Téléchargements"})");
    EXPECT_EQ(recues().back().autorisation, "Bearer " + jeton_a);
    EXPECT_EQ(systeme->enregistres.back().second, 12u);

    const std::vector<std::pair<std::string, std::string>> statuts = {
        {"401", "Votre session n'est plus valide : reconnectez-vous, puis relancez l'export."},
        {"403", "Votre session n'est plus valide : reconnectez-vous, puis relancez l'export."},
        {"404", "Le lien d'export a expiré : relancez l'export."},
        {"410", "Le lien d'export a expiré : relancez l'export."},
        {"429", "Un seul export par jour : réessayez demain."},
        {"500", "L'export n'a pas pu être téléchargé pour l'instant : réessayez dans un moment."},
    };
    for (const auto& [statut, texte] : statuts)
        EXPECT_EQ(executer("v2_telecharger_export", {{"chemin", chemin + statut}}), "!" + texte) << statut;

    const std::string trop = "!L'archive dépasse 64 Mo : elle n'est pas enregistrée.";
    EXPECT_EQ(executer("v2_telecharger_export", {{"chemin", chemin + "annonce"}}), trop);
    // No length is announced here, so the limit has to be found by counting: the 65th chunk
    // crosses 64 MiB. The bound of 100 leaves room for chunks already on their way when the client
    // stops.
    EXPECT_EQ(executer("v2_telecharger_export", {{"chemin", chemin + "flux"}}), trop);
    // The download stopped once past the limit: far from the 200 MiB the server would have sent.
    EXPECT_LT(morceaux.load(), 100);
    // Still the one file from the first export: an oversized or refused download leaves no partial
    // file.
    EXPECT_EQ(systeme->enregistres.size(), 1u);

    // Downloads that cannot be written is said before the export is asked for.
    systeme->telechargements_refuses = "Le dossier Téléchargements n'est pas accessible en écriture.";
    // Compared after the command: an equal count proves the folder was checked before a request
    // was sent.
    const auto demandes = recues().size();
    EXPECT_EQ(executer("v2_telecharger_export", {{"chemin", chemin + "ok"}}),
              "!Le dossier Téléchargements n'est pas accessible en écriture.");
    EXPECT_EQ(recues().size(), demandes);
    EXPECT_EQ(systeme->enregistres.size(), 1u);
}

TEST_F(Passage, ServiceInjoignable) {
    serveur.arreter();
    EXPECT_EQ(requete("compte", "GET", "/comptes/v2/profil"),
              "!Le service ne répond pas. Vérifiez la connexion.");
    EXPECT_EQ(executer("v2_lire_piece", {{"url", "/v2/piece/abcdefgh"}}),
              "!Le fichier ne s'ouvre pas pour l'instant.");
    EXPECT_EQ(
        executer("v2_telecharger_export", {{"chemin", "/comptes/v2/compte/export/telecharger?jeton=ok"}}),
        "!Le service ne répond pas. Vérifiez la connexion, puis relancez l'export.");
}

class PassageHorsDomaine : public Passage {
  protected:
    PassageHorsDomaine() : Passage("tarvenn.example") {}
};

TEST_F(PassageHorsDomaine, JetonGardePourLeFabricant) {
    EXPECT_EQ(requete("compte", "GET", "/comptes/v2/profil"), R"({"statut":200,"corps":{"ok":true}})");
    EXPECT_EQ(executer("v2_lire_piece", {{"url", "/v2/piece/abcdefgh"}}).front(), '{');
    // The loop would pass on an empty list; the two answers checked above prove that it is not.
    for (const auto& r : recues())
        EXPECT_EQ(r.autorisation, "") << r.cible;
}

class PassagePoste : public Passage {
  protected:
    PassagePoste() : Passage("127.0.0.1", true) {}
};

TEST_F(PassagePoste, RouteDuPoste) {
    EXPECT_EQ(requete("poste", "GET", "/postes/v2/lignes", paires({{"n", "1"}})),
              R"({"statut":200,"corps":{"ok":true}})");
    EXPECT_EQ(executer("v2_lire_piece", {{"url", "/v2/piece/abcdefgh"}, {"espace", "poste"}}).front(), '{');
    const auto r = recues();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].cible, "/postes/v2/lignes?n=1");
    // A session is in the vault and the domain would permit its token, yet the station road must
    // not carry it.
    for (const auto& recue : r) {
        EXPECT_EQ(recue.poste, "p1");
        EXPECT_EQ(recue.autorisation, "");
    }
    // Two requests, one check: the attachment read does not trigger the end-of-session check.
    EXPECT_EQ(poste->verifications.load(), 1);
}

// The account API's base elsewhere (nothing listens there): a station's attachment still comes from where the
// station's requests go, the link's base, with the station's headers and the program's name.
class PassagePosteSeul : public Passage {
  protected:
    PassagePosteSeul() : Passage("127.0.0.1", true, "https://127.0.0.1:9") {}
};

TEST_F(PassagePosteSeul, PieceDuPosteChezLeLien) {
    // Asked of the account base, this would fail to connect, so a returned file shows that the
    // link's base was used.
    EXPECT_EQ(executer("v2_lire_piece", {{"url", "/v2/piece/abcdefgh"}, {"espace", "poste"}}),
              R"({"donnees":"AAFwaWVjZQ==","mime":"image/png"})");
    const auto r = recues();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].cible, "/v2/piece/abcdefgh");
    EXPECT_EQ(r[0].poste, "p1");
    EXPECT_EQ(r[0].agent, "Tarvenn-Phone/0.2.12");
}

}  // namespace
}  // namespace tarvenn::compte
