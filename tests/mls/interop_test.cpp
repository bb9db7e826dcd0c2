// Interoperability with an independent MLS implementation: the npm package ts-mls, run by Node as a
// second member (interop/pair.mjs) and driven over pipes, one JSON line per request and answer.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

#include "mls/asymetrique.h"
#include "mls/stockage.h"
#include "vecteurs.h"

// POSIX leaves this declaration to the program. It is passed to posix_spawnp so that Node inherits
// the environment of the test process.
extern char** environ;

namespace tarvenn::mls {
namespace {

using nlohmann::json;
using test::en_hex;
using test::hex;

const std::filesystem::path dossier = TARVENN_INTEROP_MLS;

// The Node process and its two pipes.
class Pair {
  public:
    // When a pipe or the launch fails, both streams stay null; pret() reports that, and SetUp
    // checks it before a request is sent.
    Pair() {
        signal(SIGPIPE, SIG_IGN);  // a Node process that died fails the test instead of killing it
        int entree[2], sortie[2];
        // Close-on-exec keeps the parent's pipe ends out of Node. If Node inherited the write end
        // of its own input, it would never see end of file and the destructor would wait forever.
        // The copies that dup2 makes on descriptors 0 and 1 don't carry the flag, so they survive
        // the exec.
        if (pipe2(entree, O_CLOEXEC) != 0 || pipe2(sortie, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, entree[0], 0);
        posix_spawn_file_actions_adddup2(&actions, sortie[1], 1);
        const std::string script = (dossier / "pair.mjs").string();
        char* argv[] = {const_cast<char*>("node"), const_cast<char*>(script.c_str()), nullptr};
        const int erreur = posix_spawnp(&pid_, "node", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent drops the child's ends. With sortie[1] still open here, getline would block
        // instead of reporting end of file once Node has died.
        close(entree[0]);
        close(sortie[1]);
        if (erreur != 0) {
            pid_ = -1;
            close(entree[1]);
            close(sortie[0]);
            return;
        }
        // From here the streams own the descriptors, and fclose closes them.
        ecriture_ = fdopen(entree[1], "w");
        lecture_ = fdopen(sortie[0], "r");
    }
    ~Pair() {
        if (ecriture_) fclose(ecriture_);  // end of input: the script ends
        if (lecture_) fclose(lecture_);
        // Must come after the fclose calls: the script ends when its input closes, so waiting
        // first would deadlock.
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    bool pret() const { return ecriture_ && lecture_; }

    // Sends a request and returns its answer; a refused request fails the test.
    json operator()(const json& requete) {
        // dump() without indentation escapes line breaks inside strings, so the request stays on
        // one line, as the protocol requires.
        const std::string ligne = requete.dump() + "\n";
        fputs(ligne.c_str(), ecriture_);
        // A stream on a pipe is fully buffered; without the flush, Node would wait for the request
        // while getline waits for the answer.
        fflush(ecriture_);
        char* tampon = nullptr;
        std::size_t taille = 0;
        const ssize_t lu = getline(&tampon, &taille, lecture_);
        const std::string reponse =
            lu > 0 ? std::string(tampon, static_cast<std::size_t>(lu)) : std::string{};
        // getline allocates the buffer, and it has to be freed even when the read fails.
        free(tampon);
        // Exceptions are off: an empty or malformed answer gives a discarded value, which is not
        // an object, so the check below fails and shows the raw text.
        json j = json::parse(reponse, nullptr, false);
        EXPECT_TRUE(j.is_object() && j.value("ok", false)) << requete["op"] << " : " << reponse;
        return j.is_object() ? j : json::object();
    }

  private:
    pid_t pid_ = -1;
    FILE* ecriture_ = nullptr;
    FILE* lecture_ = nullptr;
};

// Copies the characters as they are, unlike hex(), which decodes digits: octets("aad") equals
// hex("616164").
Octets octets(const std::string& s) {
    return Octets(s.begin(), s.end());
}

std::string texte_de(const Octets& o) {
    return std::string(o.begin(), o.end());
}

std::uint64_t maintenant() {
    return static_cast<std::uint64_t>(std::time(nullptr));
}

// This side: a device with its key store, as the product keeps it.
struct Nous {
    PaireCles signature = ed25519_generer();
    MagasinCles magasin;
    Identifiant identifiant;

    Nous() {
        identifiant.identite = octets("cpt_interop/app_0123456789abcdef01234567");
        definir_signature(magasin, signature.privee);
    }
    // The window opens one hour before now and closes 84 days after it (7257600 = 84 × 86400). The
    // past start tolerates a verifier whose clock is up to an hour behind.
    DureeVie duree() const { return {maintenant() - 3600, maintenant() + 7257600}; }
    Octets publier() {
        auto p = creer_paquet(identifiant, signature.privee, signature.publique, duree(), false).value();
        // The whole result p goes into the store while only p.paquet is sent out;
        // preparer_adhesion later works from this same store when the Welcome arrives.
        EXPECT_TRUE(garder_paquet(magasin, p));
        return encoder(MessageMls{p.paquet}).value();
    }
};

class Interop : public ::testing::Test {
  protected:
    // A missing ts-mls fails the test instead of skipping it, and a fatal failure here keeps the
    // test body from running. The Node process has already been launched by then, since pair is a
    // fixture member.
    void SetUp() override {
        if (!std::filesystem::exists(dossier / "node_modules" / "ts-mls"))
            FAIL() << "ts-mls absent de " << dossier << " : lancez scripts/setup";
        ASSERT_TRUE(pair.pret()) << "node introuvable";
    }

    // Both sides must already have applied the same commits. The authenticator and the exported
    // secret derive from the epoch's secrets, so equal values show that both key schedules agree,
    // not just the epoch numbers.
    void memes_secrets(const Groupe& g) {
        const json etat = pair({{"op", "etat"}});
        EXPECT_EQ(etat["epoque"], g.epoque());
        EXPECT_EQ(etat["authentifiant"], en_hex(g.authentifiant()));
        const json exporte = pair({{"op", "exporter"},
                                   {"etiquette", "e2e-perso-appel-v1"},
                                   {"contexte", "0a0b"},
                                   {"longueur", 32}});
        EXPECT_EQ(exporte["secret"], en_hex(g.exporter("e2e-perso-appel-v1", hex("0a0b"), 32).value()));
    }

    Pair pair;
    Nous nous;
};

TEST_F(Interop, LeurGroupeNousAjouteEtNousRetire) {
    const Octets id = octets("conversation-ts");
    pair({{"op", "creer"}, {"groupe", en_hex(id)}, {"identite", "ts/1"}});
    const json ajout = pair({{"op", "ajouter"}, {"paquet", en_hex(nous.publier())}});
    ASSERT_TRUE(ajout.contains("bienvenue"));

    // Joined the product's way: stage, check the group id, write.
    auto adhesion = preparer_adhesion(nous.magasin, hex(ajout["bienvenue"]));
    ASSERT_TRUE(adhesion) << texte(adhesion.error());
    EXPECT_EQ(adhesion->groupe.id(), id);
    ASSERT_TRUE(confirmer_adhesion(nous.magasin, *adhesion));
    // Reloaded from the store, so the rest of the test runs on what confirmer_adhesion wrote and
    // not on the staged group.
    Groupe g = charger_groupe(nous.magasin, id).value();
    memes_secrets(g);

    // Messages both ways, with authenticated data.
    const json leur = pair({{"op", "chiffrer"}, {"texte", "bonjour de Node"}, {"aad", "616164"}});
    auto recu = g.recevoir(hex(leur["message"]));
    ASSERT_TRUE(recu) << texte(recu.error());
    EXPECT_EQ(texte_de(recu->donnees), "bonjour de Node");
    EXPECT_EQ(recu->donnees_authentifiees, octets("aad"));
    const json lu =
        pair({{"op", "recevoir"}, {"message", en_hex(g.chiffrer(octets("bonjour de C++"), {}).value())}});
    EXPECT_EQ(lu["type"], "application");
    EXPECT_EQ(lu["texte"], "bonjour de C++");

    // Our commit with a path, then theirs, and one of their messages delivered two epochs late.
    const json tardif = pair({{"op", "chiffrer"}, {"texte", "tardif"}});
    auto notre_commit = g.commettre({}, {}, true);
    ASSERT_TRUE(notre_commit);
    EXPECT_EQ(pair({{"op", "recevoir"}, {"message", en_hex(notre_commit->message)}})["type"], "commit");
    // commettre leaves g in its epoch and returns the next state apart; g is replaced once the
    // peer has taken the commit. recevoir, by contrast, advances g in place.
    g = *notre_commit->suivant;
    memes_secrets(g);
    const json leur_commit = pair({{"op", "commettre"}});
    auto suivi = g.recevoir(hex(leur_commit["commit"]));
    ASSERT_TRUE(suivi) << texte(suivi.error());
    memes_secrets(g);
    EXPECT_EQ(texte_de(g.recevoir(hex(tardif["message"]))->donnees), "tardif");

    // They remove us.
    const json retrait = pair({{"op", "retirer"}, {"feuille", g.moi()}});
    auto exclu = g.recevoir(hex(retrait["commit"]));
    ASSERT_TRUE(exclu) << texte(exclu.error());
    // Being removed is a successful result carrying a flag, not an error; afterwards the group
    // refuses to export secrets.
    EXPECT_TRUE(exclu->moi_retire);
    EXPECT_FALSE(g.exporter("e2e-perso-appel-v1", {}, 32));
}

TEST_F(Interop, NotreGroupeLesAjouteEtLesRetire) {
    Octets cle;
    // cle is an output of creer_feuille and has to be passed to Groupe::creer together with the
    // leaf it came with.
    auto feuille =
        creer_feuille(nous.identifiant, nous.signature.privee, nous.signature.publique, nous.duree(), cle);
    Groupe g = Groupe::creer(octets("conversation-cpp"), *feuille, cle, nous.signature.privee).value();

    // Their key package passes our checks, then one Add commit and its Welcome.
    const json paquet = pair({{"op", "paquet"}, {"identite", "ts/2"}});
    auto message = decoder<MessageMls>(hex(paquet["paquet"]));
    ASSERT_TRUE(message);
    // The key package travels inside an MLS message; std::get throws if the body holds another
    // kind.
    const PaquetCles leur_paquet = std::get<PaquetCles>(message->corps);
    EXPECT_TRUE(valider_paquet(leur_paquet, maintenant()));
    auto ajout = g.commettre({leur_paquet}, {}, true);
    ASSERT_TRUE(ajout && ajout->bienvenue);
    g = *ajout->suivant;
    const json rejoint = pair({{"op", "rejoindre"}, {"bienvenue", en_hex(*ajout->bienvenue)}});
    // A new group starts at epoch 0, and the Add commit takes it to 1, which is where the Welcome
    // places the newcomer.
    EXPECT_EQ(rejoint["epoque"], 1);
    // The leaf index comes from the peer's own answer and is what the removal below names.
    const std::uint32_t leur_feuille = rejoint["feuille"];
    memes_secrets(g);

    const json lu =
        pair({{"op", "recevoir"}, {"message", en_hex(g.chiffrer(octets("salut Node"), {}).value())}});
    EXPECT_EQ(lu["texte"], "salut Node");
    const json leur = pair({{"op", "chiffrer"}, {"texte", "salut C++"}});
    EXPECT_EQ(texte_de(g.recevoir(hex(leur["message"]))->donnees), "salut C++");

    // Their commit (with a path) moves us on; then we remove them.
    const json leur_commit = pair({{"op", "commettre"}});
    auto suivi = g.recevoir(hex(leur_commit["commit"]));
    ASSERT_TRUE(suivi) << texte(suivi.error());
    memes_secrets(g);
    auto retrait = g.commettre({}, {leur_feuille}, true);
    ASSERT_TRUE(retrait);
    const json exclu = pair({{"op", "recevoir"}, {"message", en_hex(retrait->message)}});
    EXPECT_EQ(exclu["type"], "commit");
    // g is not advanced to retrait->suivant; the test ends with the peer recognising its own
    // removal in the commit.
    EXPECT_EQ(exclu["retire"], true);
}

}  // namespace
}  // namespace tarvenn::mls
