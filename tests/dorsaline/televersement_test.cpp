/*
 * Follows finished recordings from the queue to the relay. Each online test seals a file, queues
 * its entry with a history line, runs a pass and then looks at four places: the queue in memory,
 * its copy on disk, the local file and the history line. ServeurEnregistrements plays the relay's
 * side, storing chunks in order unless a test scripts another answer for an opening, a chunk or a
 * finish. Time comes from the manual clock, so retry delays and the thirty-day purge run without
 * waiting.
 */
#include "dorsaline/televersement.h"
#include "coeur/acces_coeur.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "coffre/ecriture_atomique.h"
#include "dorsaline/acces_dorsaline.h"
#include "dorsaline/coeur_relais.h"
#include "dorsaline/module_dorsaline.h"
#include "suivi/encodage_flac.h"

namespace tarvenn::dorsaline {
namespace {

namespace fs = std::filesystem;

// The server's limit is held between 65,536 and 4,194,304 bytes: 1,000 is raised, 10,000,000
// lowered, 100,000 kept. No limit gives the largest size.
TEST(Televersement, MorceauxEtAttentes) {
    const std::pair<std::optional<uint64_t>, uint64_t> morceaux[] = {
        {1'000, 65'536}, {10'000'000, 4'194'304}, {std::nullopt, 4'194'304}, {100'000, 100'000}, {0, 65'536}};
    for (const auto& [max, attendu] : morceaux)
        EXPECT_EQ(taille_morceau(max), attendu);
    // The waits fit 5 seconds times two to the power of the attempt, held between 30 and 600.
    // Attempt 2 would give 20 and is raised to 30, attempt 3 gives 40, attempt 7 would give 640
    // and is cut to 600.
    const int64_t attentes[] = {30, 30, 40, 80, 160, 320, 600, 600};
    for (uint32_t t = 1; t <= 8; ++t)
        EXPECT_EQ(attente_televersement(t), attentes[t - 1]) << t;
}

// Every field may be missing, and null counts as missing. A field of the wrong type makes the
// whole reply unreadable, as does a negative or fractional position, or a body that is not an
// object.
TEST(Televersement, LectureDeLOuverture) {
    const std::pair<std::string, bool> cas[] = {
        {"{}", true},
        {R"({"id":"u1","statut":"EN_COURS","recu":5,"morceauMax":null,"deja":true,"supprimerLocal":null})",
         true},
        {R"({"id":1})", false},
        {R"({"recu":-1})", false},
        {R"({"recu":1.5})", false},
        {R"({"supprimerLocal":"non"})", false},
        {"[]", false},
        {"", false},
    };
    for (const auto& [corps, lisible] : cas)
        EXPECT_EQ(lire_ouverture(corps).has_value(), lisible) << corps;
    auto o = lire_ouverture(R"({"statut":"TERMINE","supprimerLocal":false})");
    ASSERT_TRUE(o);
    EXPECT_EQ(o->statut, "TERMINE");
    // A missing position means that the server holds nothing yet. The false on the next line is an
    // answer in its own right, distinct from a missing one.
    EXPECT_EQ(o->recu, 0u);
    EXPECT_EQ(o->supprimer_local, false);
}

// The fake relay's upload side: openings, chunks stored in order, finish; each step can be scripted.
struct ServeurEnregistrements {
    std::mutex mutex;
    std::map<std::string, std::string> recus;  // by upload id (as sent in the path)
    // The space is deliberate: in a path the identifier must be sent as u%201, and repondre checks
    // that form. The keys of recus use the plain form.
    std::string id = "u 1";
    std::optional<uint64_t> morceau_max;
    std::deque<ReponseScriptee> ouvertures;  // overrides, in order
    std::deque<ReponseScriptee> morceaux;    // overrides, in order
    std::deque<ReponseScriptee> fins;        // overrides, in order
    // The start position of each PUT as text, refused ones included; its size is the number of
    // chunks sent.
    std::vector<std::string> debuts;
    int nombre_fins = 0;

    // Called by RelaisFactice while it holds its own mutex, and takes this one second. A test
    // holding this mutex must therefore not call the relay's locking methods, or the two threads
    // could block each other.
    ReponseScriptee repondre(const RequeteRecue& r) {
        std::lock_guard v(mutex);
        const std::string prefixe = RelaisFactice::prefixe;
        const std::string chemin = r.cible.substr(prefixe.size());
        // Takes the next scripted answer. An empty queue gives nothing, and the step then behaves
        // normally, so a test scripts only the failures it wants.
        auto suivante = [](std::deque<ReponseScriptee>& file) -> std::optional<ReponseScriptee> {
            if (file.empty()) return std::nullopt;
            auto x = file.front();
            file.pop_front();
            return x;
        };
        if (r.methode == "POST" && chemin == "/enregistrements") {
            if (auto x = suivante(ouvertures)) return *x;
            // Announces how many bytes are already held, which is where the client has to resume.
            // A new identifier gets an empty entry and so announces 0.
            nlohmann::json o{{"id", id}, {"recu", recus[id].size()}};
            if (morceau_max) o["morceauMax"] = *morceau_max;
            return {200, o.dump(), {}};
        }
        if (r.methode == "PUT") {
            const auto q = chemin.find("?debut=");
            // Noted before the scripted answer is taken, so a chunk that gets an error still
            // counts. The 7 is the length of "?debut=".
            debuts.push_back(chemin.substr(q + 7));
            if (auto x = suivante(morceaux)) return *x;
            auto& donnees = recus["u 1"];
            // A chunk must start exactly where the stored data ends. A gap or an overlap gets 400,
            // so a client that loses its place fails the test instead of leaving a corrupt file.
            if (chemin.substr(0, q) != "/enregistrements/u%201" ||
                std::stoull(chemin.substr(q + 7)) != donnees.size())
                return {400, R"({"error":"position"})", {}};
            donnees += r.corps;
            return {200, nlohmann::json{{"recu", donnees.size()}}.dump(), {}};
        }
        if (r.methode == "POST" && chemin == "/enregistrements/u%201/terminer") {
            // Counted before any override, so refused finishes are included.
            ++nombre_fins;
            if (auto x = suivante(fins)) return *x;
            return {200, R"({"ok":true})", {}};
        }
        return {404, "", {}};
    }
};

class TeleversementEnLigne : public ::testing::Test {
  protected:
    // Pairs the core first, so that its requests carry an identifier and a signature. The fake
    // relay still checks them before it calls this script.
    void SetUp() override {
        t.appairer();
        t.relais.scripter_tout([this](const RequeteRecue& r) { return serveur.repondre(r); });
    }

    // A sealed recording of `contenu` for call `id`, queued with its history line.
    fs::path preparer(const std::string& id, const std::string& contenu, bool accepte = true) {
        // Size and digest describe the clear content, not the sealed file, because the clear bytes
        // are what the relay receives. The entry exists only in memory until the program saves the
        // queue.
        const auto chemin = t.dossier.chemin() / "enregistrements" / (id + ".flac.kzv");
        fs::create_directories(chemin.parent_path());
        const std::vector<std::uint8_t> clair(contenu.begin(), contenu.end());
        EXPECT_TRUE(coffre::ecrire_fichier_atomique(chemin, sceller_fichier(t.cle, clair)).has_value());
        Televersement tv;
        tv.id_appel = id;
        tv.fichier = chemin.string();
        tv.nom_fichier = "20250105-143000.flac";
        tv.taille = contenu.size();
        tv.empreinte = empreinte_corps(contenu);
        tv.accepte = accepte;
        tv.cree_le = maintenant_essai;
        LigneHistorique l;
        l.id = id;
        l.enregistrement = EtatEnregistrement::en_attente;
        // The link's lock ends with this statement, before the core's state is locked on the next
        // one, so the two are not held together.
        lien_dorsaline(*t.c).verrouiller()->televersements.push_back(tv);
        auto e = tarvenn::coeur::etat_coeur(*t.c).verrouiller();
        e->historique.insert(e->historique.begin(), l);
        return chemin;
    }
    // Runs one whole pass and returns when it is over, so the state can be checked straight after.
    void passe() { t.executer(passe_televersements(t.c, t.client)); }
    std::optional<Televersement> entree(const std::string& id) {
        auto lien = lien_dorsaline(*t.c).verrouiller();
        for (const auto& x : lien->televersements)
            if (x.id_appel == id) return x;
        return std::nullopt;
    }
    // Gives aucun when the call has no history line.
    EtatEnregistrement ligne(const std::string& id) {
        auto e = tarvenn::coeur::etat_coeur(*t.c).verrouiller();
        for (const auto& l : e->historique)
            if (l.id == id) return l.enregistrement;
        return EtatEnregistrement::aucun;
    }
    std::string recu() {
        std::lock_guard v(serveur.mutex);
        return serveur.recus["u 1"];
    }
    std::size_t nombre_morceaux() {
        std::lock_guard v(serveur.mutex);
        return serveur.debuts.size();
    }

    CoeurRelais t;
    ServeurEnregistrements serveur;
};

// The seed is fixed, so a failure can be replayed with the same bytes. They may include zeros,
// which text handling along the way would cut short.
std::string octets_aleatoires(std::size_t n, unsigned graine = 1) {
    std::mt19937 g(graine);
    std::string s(n, '\0');
    for (auto& x : s)
        x = static_cast<char>(g() & 0xFF);
    return s;
}

TEST_F(TeleversementEnLigne, FlacDeDixMioEnMorceauxDeQuatre) {
    // Noise hardly compresses: 2,800,000 stereo samples of 16 bits are 11.2 million bytes raw, so
    // the FLAC stays above the 10,000,000 that the test needs. Silence or a tone would shrink to
    // far less.
    std::mt19937 g(7);
    std::uniform_int_distribution<int> bruit(-32768, 32767);
    std::vector<std::int16_t> gauche(2'800'000), droite(2'800'000);
    for (std::size_t i = 0; i < gauche.size(); ++i) {
        gauche[i] = static_cast<std::int16_t>(bruit(g));
        droite[i] = static_cast<std::int16_t>(bruit(g));
    }
    auto flac = suivi::encoder_flac_stereo(gauche, droite, 48'000);
    ASSERT_TRUE(flac.has_value());
    ASSERT_GT(flac->size(), 10'000'000u);
    const std::string contenu(flac->begin(), flac->end());
    const auto fichier = preparer("appel-1", contenu);
    // Above the client's own ceiling, so the chunks must still be cut at 4 MiB.
    serveur.morceau_max = 10'000'000;
    passe();

    // Division rounded up: any size from 8,388,609 to 12,582,912 bytes takes three chunks.
    EXPECT_EQ(nombre_morceaux(), (contenu.size() + morceau_max - 1) / morceau_max);
    for (const auto& r : t.relais.journal()) {
        EXPECT_TRUE(r.signature_valide) << r.cible;
        if (r.methode == "PUT") {
            EXPECT_LE(r.corps.size(), morceau_max);
        }
    }
    // ordered_json keeps the fields in the order they were received, so comparing the two dumps
    // checks the order of the opening's fields as well as their values.
    const auto ouverture = nlohmann::ordered_json::parse(t.relais.journal().front().corps);
    EXPECT_EQ(ouverture.dump(), nlohmann::ordered_json({{"empreinte", empreinte_corps(contenu)},
                                                        {"idAppel", "appel-1"},
                                                        {"nomFichier", "20250105-143000.flac"},
                                                        {"taille", contenu.size()}})
                                    .dump());
    const auto reassemble = t.dossier.chemin() / "reassemble.flac";
    {
        std::ofstream f(reassemble, std::ios::binary);
        const auto octets = recu();
        f.write(octets.data(), static_cast<std::streamsize>(octets.size()));
    }
    // Outside tools judge the result, independently of the program's own digest and encoder. Both
    // must be installed, and the exit status is 0 only if both succeed.
    const std::string commande =
        "sha256sum '" + reassemble.string() + "' && flac -s -t '" + reassemble.string() + "'";
    FILE* p = ::popen(commande.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char tampon[256] = {};
    const auto n = std::fread(tampon, 1, sizeof tampon - 1, p);
    EXPECT_EQ(::pclose(p), 0);
    // sha256sum prints the digest first, as 64 hex digits, then the file's name.
    EXPECT_EQ(std::string(tampon, std::min<std::size_t>(n, 64)), empreinte_corps(contenu));

    // What a completed upload leaves: no entry in memory or on disk, no local file, and a history
    // line marked as uploaded.
    EXPECT_FALSE(entree("appel-1"));
    EXPECT_FALSE(fs::exists(fichier));
    EXPECT_EQ(ligne("appel-1"), EtatEnregistrement::televerse);
    EXPECT_TRUE(t.televersements_sur_disque().empty());
}

TEST_F(TeleversementEnLigne, CasSansMorceauOuReprise) {
    struct Cas {
        std::string contenu;
        uint64_t recu_initial;
        std::vector<ReponseScriptee> ouvertures;
        std::size_t morceaux;
    };
    const auto mio = octets_aleatoires(1'500'000);
    // The last case asks for chunks of 1,000 bytes and gets the floor of 65,536: 1,500,000 divided
    // by 65,536 is 22.9, hence 23 chunks. The others send none, yet each must end as uploaded.
    const Cas cas[] = {
        {"", 0, {}, 0},                                                  // empty recording
        {mio, 1'500'000, {}, 0},                                         // server holds it all
        {mio, 0, {{200, R"({"statut":"TERMINE","id":"u 1"})", {}}}, 0},  // already complete
        {mio, 0, {{200, R"({"id":"u 1","morceauMax":1000})", {}}}, 23},  // 65,536-byte chunks
    };
    int n = 0;
    for (const auto& c : cas) {
        const std::string id = "appel-" + std::to_string(++n);
        {
            std::lock_guard v(serveur.mutex);
            serveur.recus.clear();
            serveur.debuts.clear();
            serveur.ouvertures.assign(c.ouvertures.begin(), c.ouvertures.end());
            // A value other than zero means that the server already holds the whole content; the
            // position it announces comes from what is stored here.
            if (c.recu_initial) serveur.recus["u 1"] = c.contenu;
        }
        preparer(id, c.contenu);
        passe();
        EXPECT_EQ(nombre_morceaux(), c.morceaux) << id;
        EXPECT_FALSE(entree(id)) << id;
        EXPECT_EQ(ligne(id), EtatEnregistrement::televerse) << id;
    }
    EXPECT_EQ(serveur.nombre_fins, 3);  // the complete one is not finished again
}

TEST_F(TeleversementEnLigne, ConflitAvecRecuRepriseSansReessai) {
    const auto contenu = octets_aleatoires(2'000'000);
    // The opening claims that nothing is held, while the server has the first 1,048,576 bytes. The
    // first chunk therefore starts at 0 and is refused.
    serveur.ouvertures = {{200, R"({"id":"u 1","recu":0,"morceauMax":1048576})", {}}};
    serveur.morceaux = {{409, R"({"error":"position","recu":1048576})", {}}};
    {
        std::lock_guard v(serveur.mutex);
        serveur.recus["u 1"] = contenu.substr(0, 1'048'576);
    }
    preparer("appel-1", contenu);
    passe();
    // The position given with the 409 moves the client forward within the same pass. The remaining
    // 951,424 bytes fit in one chunk.
    EXPECT_EQ(serveur.debuts, (std::vector<std::string>{"0", "1048576"}));
    EXPECT_TRUE(recu() == contenu);
    EXPECT_FALSE(entree("appel-1"));
    EXPECT_EQ(ligne("appel-1"), EtatEnregistrement::televerse);
}

TEST_F(TeleversementEnLigne, FinRefuseeDeuxFoisPuisPurgeApresTrenteJours) {
    // Two refusals are needed: after the first the finish is tried again in the same pass, after
    // the second the upload is given up.
    serveur.fins = {{422, R"({"error":"incomplet"})", {}}, {422, R"({"error":"incomplet"})", {}}};
    const auto fichier = preparer("appel-1", octets_aleatoires(1000));
    passe();
    EXPECT_EQ(serveur.nombre_fins, 2);
    auto x = entree("appel-1");
    ASSERT_TRUE(x);
    // Giving up keeps the entry but withdraws its consent, which stops further sending and starts
    // the rule for files that stay local.
    EXPECT_FALSE(x->accepte);
    EXPECT_EQ(ligne("appel-1"), EtatEnregistrement::local);
    EXPECT_FALSE(t.televersements_sur_disque().front().accepte);

    passe();  // unaccepted: neither sent nor removed before 30 days
    EXPECT_EQ(serveur.nombre_fins, 2);
    EXPECT_TRUE(fs::exists(fichier));
    // At exactly the retention period the entry is still there; one second more and it goes. The
    // limit itself is part of the time kept.
    t.horloge->avancer(static_cast<uint64_t>(duree_garde_non_acceptes_s) * 1000);
    passe();
    EXPECT_TRUE(entree("appel-1"));
    t.horloge->avancer(1000);
    // Taken just before the pass, so that the rise checked at the end comes from the purge.
    const auto etats = t.nombre_etats();
    passe();
    EXPECT_FALSE(entree("appel-1"));
    EXPECT_FALSE(fs::exists(fichier));
    // The purge is saved and shown.
    EXPECT_TRUE(t.televersements_sur_disque().empty());
    EXPECT_GT(t.nombre_etats(), etats);
}

TEST_F(TeleversementEnLigne, FichierLocalGardeSelonServeurEtReglage) {
    // The server asks for the file to be kept in both cases. It stays when the setting is off, but
    // with the setting on it is removed all the same, so the server's false does not override the
    // user's choice.
    const std::pair<bool, bool> cas[] = {{false, true}, {true, false}};  // {supprimerApresEnvoi, file kept}
    int n = 0;
    for (const auto& [reglage, garde] : cas) {
        const std::string id = "appel-" + std::to_string(++n);
        tarvenn::coeur::etat_coeur(*t.c).verrouiller()->reglages.supprimer_apres_envoi = reglage;
        serveur.fins = {{200, R"({"supprimerLocal":false})", {}}};
        const auto fichier = preparer(id, octets_aleatoires(100));
        passe();
        // The queue entry goes either way; only the file's fate differs.
        EXPECT_FALSE(entree(id));
        EXPECT_EQ(fs::exists(fichier), garde) << reglage;
    }
}

TEST_F(TeleversementEnLigne, PannesPassageresEnTempsVirtuel) {
    // Five statuses that count as passing trouble at the opening. A 401 is among them, and so is a
    // 409 without a position, since there is nowhere to resume from.
    serveur.ouvertures = {{503, "", {}}, {429, "", {}}, {500, "", {}}, {401, "", {}}, {409, "", {}}};
    preparer("appel-1", octets_aleatoires(100));
    const int64_t attentes[] = {30, 30, 40, 80, 160};
    for (std::size_t i = 0; i < std::size(attentes); ++i) {
        const int64_t avant = t.c->maintenant() / 1000;
        passe();
        auto x = entree("appel-1");
        ASSERT_TRUE(x);
        EXPECT_EQ(x->tentatives, i + 1);
        // prochain_essai is in seconds, hence the division of the clock's milliseconds above.
        EXPECT_EQ(x->prochain_essai - avant, attentes[i]) << i;
        EXPECT_TRUE(x->accepte);
        // One second before it is due, a pass must leave the entry alone: a further attempt would
        // use up the next scripted answer and lengthen the wait.
        t.horloge->avancer(static_cast<uint64_t>(attentes[i] - 1) * 1000);
        passe();  // not yet due
        EXPECT_EQ(entree("appel-1")->tentatives, i + 1);
        t.horloge->avancer(1000);
    }
    // The scripted failures are used up and the last wait is over, so this sixth attempt meets the
    // normal server and succeeds.
    passe();
    EXPECT_FALSE(entree("appel-1"));
    EXPECT_EQ(ligne("appel-1"), EtatEnregistrement::televerse);
}

TEST_F(TeleversementEnLigne, ReessaiGardeLIdDuServeur) {
    // The opening succeeds and the first chunk fails. The server's identifier must already be in
    // the saved queue by then, so that it is still known after a restart.
    serveur.morceaux = {{500, "", {}}};
    preparer("appel-1", octets_aleatoires(100));
    passe();
    auto x = entree("appel-1");
    ASSERT_TRUE(x);
    EXPECT_EQ(x->id_serveur, "u 1");
    EXPECT_EQ(t.televersements_sur_disque().front().id_serveur, "u 1");
}

TEST_F(TeleversementEnLigne, EchecsDefinitifs) {
    struct Cas {
        std::vector<ReponseScriptee> ouvertures, morceaux, fins;
    };
    // Two cases for each step: at the opening a 400 and an unreadable 200, for a chunk a 200
    // without its position and a 403, at the finish an unreadable 200 and a 404. A success status
    // is thus not enough; the body must be readable too.
    const Cas cas[] = {
        {{{400, R"({"error":"non"})", {}}}, {}, {}}, {{{200, "pas du json", {}}}, {}, {}},
        {{}, {{200, R"({"ok":true})", {}}}, {}},     {{}, {{403, "", {}}}, {}},
        {{}, {}, {{200, "pas du json", {}}}},        {{}, {}, {{404, "", {}}}},
    };
    int n = 0;
    for (const auto& c : cas) {
        const std::string id = "appel-" + std::to_string(++n);
        {
            std::lock_guard v(serveur.mutex);
            // All cases share one server identifier. Without this, bytes from an earlier case
            // would be announced as already received and the chunk answers might not be reached.
            serveur.recus.clear();
            serveur.ouvertures.assign(c.ouvertures.begin(), c.ouvertures.end());
            serveur.morceaux.assign(c.morceaux.begin(), c.morceaux.end());
            serveur.fins.assign(c.fins.begin(), c.fins.end());
        }
        preparer(id, octets_aleatoires(100));
        passe();
        auto x = entree(id);
        ASSERT_TRUE(x) << id;
        EXPECT_FALSE(x->accepte) << id;
        // No attempt is counted, as these failures do not lead to a retry; the recording simply
        // stays local.
        EXPECT_EQ(x->tentatives, 0u) << id;
        EXPECT_EQ(ligne(id), EtatEnregistrement::local) << id;
    }
}

// Three local faults with three outcomes. A missing file drops the entry and leaves its history
// line as it was. A file that cannot be unsealed drops the entry, marks the line as an error and
// keeps the file. A size that differs from the entry's keeps the entry, without consent.
TEST_F(TeleversementEnLigne, FichiersLocauxIllisiblesOuFaux) {
    const auto absent = preparer("appel-1", "abc");
    fs::remove(absent);
    const auto altere = preparer("appel-2", "abc");
    { std::ofstream(altere, std::ios::binary) << "pas un fichier scellé, assez long pour passer la taille"; }
    const auto taille = preparer("appel-3", "abc");
    // The entry just queued is the last one. Its content has 3 bytes, so 4 makes it disagree with
    // its file.
    lien_dorsaline(*t.c).verrouiller()->televersements.back().taille = 4;
    passe();
    // No request at all: the local file is checked before the upload is opened.
    EXPECT_EQ(t.relais.nombre(), 0u);
    EXPECT_FALSE(entree("appel-1"));
    EXPECT_FALSE(entree("appel-2"));
    EXPECT_EQ(ligne("appel-1"), EtatEnregistrement::en_attente);
    EXPECT_EQ(ligne("appel-2"), EtatEnregistrement::erreur);
    EXPECT_TRUE(fs::exists(altere));
    ASSERT_TRUE(entree("appel-3"));
    EXPECT_FALSE(entree("appel-3")->accepte);
    EXPECT_EQ(ligne("appel-3"), EtatEnregistrement::local);
}

// Without a link the pass changes nothing: the entry waits with its consent for a later pairing,
// and no new state is published.
TEST_F(TeleversementEnLigne, NonAppaireRienNEstEnvoye) {
    *dorsaline::relais_dorsaline(*t.c).verrouiller() = nullptr;
    preparer("appel-1", "abc");
    passe();
    EXPECT_EQ(t.relais.nombre(), 0u);
    EXPECT_TRUE(entree("appel-1"));
    EXPECT_EQ(t.nombre_etats(), 0u);
}

}  // namespace
}  // namespace tarvenn::dorsaline
