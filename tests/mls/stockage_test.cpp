#include "mls/stockage.h"

#include <gtest/gtest.h>

#include <tuple>

#include "mls/asymetrique.h"

namespace tarvenn::mls {
namespace {

Octets octets_stockage(const std::string& s) {
    return Octets(s.begin(), s.end());
}

TEST(MagasinCles, OrdreSerialisationEtRefus) {
    MagasinCles m;
    m.ecrire(octets_stockage("kp/\x80"), octets_stockage("b"));
    m.ecrire(octets_stockage("kp/\x7f"), octets_stockage("a"));
    m.ecrire(octets_stockage("kp/"), octets_stockage("vide"));
    m.ecrire(octets_stockage("grp/g"), {});
    m.ecrire(octets_stockage("kp/\x7f"), octets_stockage("a2"));  // replaced
    const auto entrees = m.instantane();
    ASSERT_EQ(entrees.size(), 4u);
    // Unsigned byte order, a prefix before its extensions.
    EXPECT_EQ(entrees[0].first, octets_stockage("grp/g"));
    EXPECT_EQ(entrees[1].first, octets_stockage("kp/"));
    EXPECT_EQ(entrees[2].first, octets_stockage("kp/\x7f"));
    EXPECT_EQ(entrees[3].first, octets_stockage("kp/\x80"));
    EXPECT_EQ(m.cles(octets_stockage("kp/")).size(), 3u);
    EXPECT_EQ(m.cles(octets_stockage("pend/")).size(), 0u);

    const Octets forme = m.serialiser().value();
    auto relu = MagasinCles::restaurer(forme);
    ASSERT_TRUE(relu);
    EXPECT_EQ(relu->instantane(), entrees);
    EXPECT_EQ(relu->serialiser().value(), forme);

    // Damaged forms: another version, cut anywhere, bytes after the end, keys out of order.
    Octets version = forme;
    version[0] = 9;
    EXPECT_EQ(MagasinCles::restaurer(version).error(), Erreur::NonPrisEnCharge);
    for (std::size_t n = 0; n < forme.size(); ++n)
        EXPECT_FALSE(MagasinCles::restaurer(Vue(forme).first(n))) << n;
    Octets long_ = forme;
    long_.push_back(0);
    EXPECT_EQ(MagasinCles::restaurer(long_).error(), Erreur::OctetsEnTrop);
    MagasinCles deux;
    deux.ecrire(octets_stockage("a"), octets_stockage("1"));
    deux.ecrire(octets_stockage("b"), octets_stockage("2"));
    Octets desordre = deux.serialiser().value();
    std::swap(desordre[3], desordre[7]);  // "b" first, then "a"
    EXPECT_EQ(MagasinCles::restaurer(desordre).error(), Erreur::Encodage);
}

// A device with its own store, as the layer above keeps it.
struct Poste {
    PaireCles signature = ed25519_generer();
    MagasinCles magasin;
    std::string nom;

    explicit Poste(std::string n) : nom(std::move(n)) { definir_signature(magasin, signature.privee); }

    Identifiant identifiant() const {
        Identifiant id;
        id.identite = octets_stockage(nom);
        return id;
    }
    PaquetCles publier(bool dernier_recours) {
        auto p =
            creer_paquet(identifiant(), signature.privee, signature.publique, {0, 5000}, dernier_recours);
        EXPECT_TRUE(garder_paquet(magasin, *p));
        return p->paquet;
    }
    void creer(const Octets& id) {
        Octets cle;
        auto feuille = creer_feuille(identifiant(), signature.privee, signature.publique, {0, 5000}, cle);
        ASSERT_TRUE(sauver_groupe(magasin, Groupe::creer(id, *feuille, cle, signature.privee).value()));
    }
    // A restart: the store goes through its byte form, the device pair is written back.
    void redemarrer() {
        const Octets forme = magasin.serialiser().value();
        magasin = MagasinCles::restaurer(forme).value();
        definir_signature(magasin, signature.privee);
    }
};

class Stockage : public ::testing::Test {
  protected:
    const Octets id = octets_stockage("conversation");
    Poste alice{"a/1"}, bob{"b/1"}, carole{"c/1"};

    void rejoindre(Poste& p, const Octets& bienvenue) {
        auto adhesion = preparer_adhesion(p.magasin, bienvenue);
        ASSERT_TRUE(adhesion) << texte(adhesion.error());
        EXPECT_EQ(adhesion->groupe.id(), id);
        ASSERT_TRUE(confirmer_adhesion(p.magasin, *adhesion));
    }
};

TEST_F(Stockage, AdhesionEnDeuxTempsEtPaquets) {
    const PaquetCles ordinaire = bob.publier(false);
    const PaquetCles secours = carole.publier(true);
    alice.creer(id);
    auto attente = proposer_commit(alice.magasin, id, {ordinaire, secours}, {}, true);
    ASSERT_TRUE(attente && attente->bienvenue);
    ASSERT_TRUE(fusionner_commit(alice.magasin, id));

    // Preparing writes nothing; confirming stores the group and spends the ordinary package only.
    const auto avant = bob.magasin.instantane();
    auto adhesion = preparer_adhesion(bob.magasin, *attente->bienvenue);
    ASSERT_TRUE(adhesion);
    EXPECT_EQ(adhesion->groupe.moi(), 1u);
    EXPECT_EQ(bob.magasin.instantane(), avant);
    ASSERT_TRUE(confirmer_adhesion(bob.magasin, *adhesion));
    EXPECT_TRUE(bob.magasin.cles(cle_magasin(prefixe_paquet)).empty());
    EXPECT_EQ(confirmer_adhesion(bob.magasin, *adhesion).error(), Erreur::Encodage);  // group exists
    rejoindre(carole, *attente->bienvenue);
    EXPECT_EQ(carole.magasin.cles(cle_magasin(prefixe_paquet)).size(), 1u);  // last resort kept

    // A Welcome for nobody of this store, or not a Welcome at all.
    Poste dave{"d/1"};
    EXPECT_EQ(preparer_adhesion(dave.magasin, *attente->bienvenue).error(), Erreur::Dechiffrement);
    EXPECT_EQ(preparer_adhesion(bob.magasin, attente->message).error(), Erreur::Encodage);

    // Messages through the stores, each side restarting in between.
    Groupe a = charger_groupe(alice.magasin, id).value();
    const Octets message = a.chiffrer(octets_stockage("salut"), octets_stockage("aad")).value();
    bob.redemarrer();
    auto recu = recevoir_message(bob.magasin, id, message);
    ASSERT_TRUE(recu);
    EXPECT_EQ(recu->donnees, octets_stockage("salut"));
    bob.redemarrer();
    EXPECT_EQ(recevoir_message(bob.magasin, id, message).error(), Erreur::Generation);  // spent, kept spent
}

TEST_F(Stockage, CommitEnAttenteSurvitAuRedemarrage) {
    const PaquetCles pb = bob.publier(false), pc = carole.publier(false);
    alice.creer(id);
    auto ajout = proposer_commit(alice.magasin, id, {pb, pc}, {}, true);
    ASSERT_TRUE(ajout);
    // Only one pending commit per group.
    EXPECT_EQ(proposer_commit(alice.magasin, id, {}, {}, true).error(), Erreur::Encodage);
    alice.redemarrer();
    auto garde = commit_en_attente(alice.magasin, id);
    ASSERT_TRUE(garde && *garde);
    EXPECT_EQ((*garde)->message, ajout->message);
    EXPECT_EQ((*garde)->bienvenue, ajout->bienvenue);
    EXPECT_EQ(charger_groupe(alice.magasin, id)->epoque(), 0u);  // not merged yet
    auto fusionne = fusionner_commit(alice.magasin, id);
    ASSERT_TRUE(fusionne);
    EXPECT_EQ(fusionne->epoque(), 1u);
    EXPECT_FALSE(commit_en_attente(alice.magasin, id).value());
    EXPECT_EQ(fusionner_commit(alice.magasin, id).error(), Erreur::Arbre);
    rejoindre(bob, *ajout->bienvenue);
    rejoindre(carole, *ajout->bienvenue);

    // Merged on its echo from the log, after a restart.
    const std::uint32_t leaf_carole = charger_groupe(carole.magasin, id)->moi();
    auto retrait = proposer_commit(alice.magasin, id, {}, {leaf_carole}, true);
    ASSERT_TRUE(retrait);
    alice.redemarrer();
    auto echo = recevoir_message(alice.magasin, id, retrait->message);
    ASSERT_TRUE(echo) << texte(echo.error());
    EXPECT_EQ(echo->type, TypeContenu::Commit);
    ASSERT_TRUE(recevoir_message(bob.magasin, id, retrait->message));
    EXPECT_TRUE(recevoir_message(carole.magasin, id, retrait->message)->moi_retire);
    EXPECT_EQ(charger_groupe(alice.magasin, id)->authentifiant(),
              charger_groupe(bob.magasin, id)->authentifiant());

    // Two commits race: Bob's is accepted first; Alice's pending one is then stale and dropped.
    auto perdu = proposer_commit(alice.magasin, id, {}, {}, true);
    auto gagnant = proposer_commit(bob.magasin, id, {}, {}, true);
    ASSERT_TRUE(perdu && gagnant);
    ASSERT_TRUE(fusionner_commit(bob.magasin, id));
    alice.redemarrer();
    ASSERT_TRUE(recevoir_message(alice.magasin, id, gagnant->message));
    EXPECT_FALSE(commit_en_attente(alice.magasin, id).value());
    Groupe a = charger_groupe(alice.magasin, id).value(), b = charger_groupe(bob.magasin, id).value();
    EXPECT_EQ(a.epoque(), 3u);
    EXPECT_EQ(a.authentifiant(), b.authentifiant());
    // The handshake key spent on the lost commit stays spent; application messages still flow.
    EXPECT_EQ(recevoir_message(bob.magasin, id, a.chiffrer(octets_stockage("ok"), {}).value())->donnees,
              octets_stockage("ok"));

    // A discarded commit leaves the group as it was.
    auto jete = proposer_commit(bob.magasin, id, {}, {}, true);
    ASSERT_TRUE(jete);
    abandonner_commit(bob.magasin, id);
    EXPECT_FALSE(commit_en_attente(bob.magasin, id).value());
    EXPECT_EQ(charger_groupe(bob.magasin, id)->epoque(), 3u);
}

TEST_F(Stockage, EntreesAbimeesRefusees) {
    alice.creer(id);
    const Octets ref = reference(alice.publier(false)).value();
    const Octets cle_paquet = cle_magasin(prefixe_paquet, ref), cle_groupe = cle_magasin(prefixe_groupe, id);
    const auto lisible = [&] { return lire_paquet(alice.magasin, ref) && charger_groupe(alice.magasin, id); };
    ASSERT_TRUE(lisible());
    // Another version or a value cut short, in either entry: an error value, never a crash.
    for (const Octets& cle : {cle_paquet, cle_groupe}) {
        const Octets bon = *alice.magasin.lire(cle);
        Octets version = bon;
        version[0] = 7;
        for (const Octets& abime : {version, Octets(bon.begin(), bon.begin() + bon.size() / 2), Octets{}}) {
            alice.magasin.ecrire(cle, abime);
            EXPECT_FALSE(lisible());
        }
        alice.magasin.ecrire(cle, bon);
    }
    // A package filed under another reference, a missing device pair, a missing group.
    alice.magasin.ecrire(cle_magasin(prefixe_paquet, Octets(32, 0)), *alice.magasin.lire(cle_paquet));
    EXPECT_EQ(lire_paquet(alice.magasin, Octets(32, 0)).error(), Erreur::Encodage);
    EXPECT_EQ(charger_groupe(alice.magasin, octets_stockage("autre")).error(), Erreur::Arbre);
    alice.magasin.effacer(cle_magasin(prefixe_signature));
    EXPECT_EQ(charger_groupe(alice.magasin, id).error(), Erreur::ClePublique);
}

// Application messages go through the secret trees saved apart; each gives exactly what the whole
// group gives (data, or the same error), and the state of the epoch is not rewritten.
TEST_F(Stockage, MessagesParLesRatchetsCommeParLeGroupe) {
    const PaquetCles pb = bob.publier(false);
    alice.creer(id);
    auto ajout = proposer_commit(alice.magasin, id, {pb}, {}, true);
    ASSERT_TRUE(ajout && fusionner_commit(alice.magasin, id));
    rejoindre(bob, *ajout->bienvenue);
    Groupe a = charger_groupe(alice.magasin, id).value();
    const Octets tardif = a.chiffrer(octets_stockage("tardif"), {}).value();
    auto commit = proposer_commit(alice.magasin, id, {}, {}, true);
    ASSERT_TRUE(commit && fusionner_commit(alice.magasin, id));
    ASSERT_TRUE(recevoir_message(bob.magasin, id, commit->message));
    a = charger_groupe(alice.magasin, id).value();
    const Octets un = a.chiffrer(octets_stockage("un"), octets_stockage("aad")).value(),
                 deux = a.chiffrer(octets_stockage("deux"), {}).value();
    Groupe g = charger_groupe(bob.magasin, id).value();
    Poste dave{"d/1"};
    dave.creer(octets_stockage("autre"));
    const Octets autre_groupe =
        charger_groupe(dave.magasin, octets_stockage("autre"))->chiffrer(octets_stockage("x"), {}).value();

    const Octets etat = *bob.magasin.lire(cle_magasin(prefixe_groupe, id));
    for (const Octets* m : {&deux, &un, &un, &tardif, &tardif, &autre_groupe}) {
        // Opened without a write, with the sender the group names for the message's epoch.
        const auto avant = bob.magasin.instantane();
        auto ouverte = ouvrir_message_application(bob.magasin, id, *m);
        ASSERT_TRUE(ouverte);
        EXPECT_EQ(bob.magasin.instantane(), avant);
        auto attendu = g.recevoir(*m);
        if (attendu) {
            const auto membre = g.membre_a_l_epoque(attendu->epoque, attendu->emetteur).value();
            ASSERT_TRUE(*ouverte && (*ouverte)->emetteur);
            EXPECT_EQ((*ouverte)->emetteur->identifiant, membre.identifiant);
            EXPECT_EQ((*ouverte)->emetteur->cle_signature, membre.cle_signature);
        }
        auto recu = recevoir_message(bob.magasin, id, *m);
        ASSERT_EQ(recu.has_value(), attendu.has_value());
        if (!attendu) {
            EXPECT_EQ(recu.error(), attendu.error());
            continue;
        }
        EXPECT_EQ(recu->donnees, attendu->donnees);
        EXPECT_EQ(recu->donnees_authentifiees, attendu->donnees_authentifiees);
        EXPECT_EQ(std::tie(recu->emetteur, recu->epoque), std::tie(attendu->emetteur, attendu->epoque));
    }
    EXPECT_EQ(*bob.magasin.lire(cle_magasin(prefixe_groupe, id)), etat);
    EXPECT_EQ(charger_groupe(bob.magasin, id)->serialiser_ratchets(), g.serialiser_ratchets());
}

// Saving a whole state writes it, then drops the trees saved apart. A store kept between the two writes
// still holds those trees, now behind the state: they must not count, or the handshake key spent by the
// commit would come back. A store of states saved whole (before the split) opens and moves over.
TEST_F(Stockage, RatchetsPerimesIgnoresEtAnciensEtatsRepris) {
    const PaquetCles pb = bob.publier(false);
    alice.creer(id);
    auto ajout = proposer_commit(alice.magasin, id, {pb}, {}, true);
    ASSERT_TRUE(ajout && fusionner_commit(alice.magasin, id));
    rejoindre(bob, *ajout->bienvenue);
    Groupe a = charger_groupe(alice.magasin, id).value();
    ASSERT_TRUE(recevoir_message(bob.magasin, id, a.chiffrer(octets_stockage("un"), {}).value()));
    const Octets cle_ratchets = cle_magasin(prefixe_ratchets, id);
    const Octets perimes = bob.magasin.lire(cle_ratchets).value();
    ASSERT_TRUE(proposer_commit(bob.magasin, id, {}, {}, true));
    EXPECT_FALSE(bob.magasin.contient(cle_ratchets));
    const Octets apres_commit = charger_groupe(bob.magasin, id)->serialiser_ratchets().value();
    bob.magasin.ecrire(cle_ratchets, perimes);
    EXPECT_EQ(charger_groupe(bob.magasin, id)->serialiser_ratchets(), apres_commit);
    abandonner_commit(bob.magasin, id);

    // The state alone, as stored before: it opens, and the first message stores it in the new form.
    const Octets cle_groupe = cle_magasin(prefixe_groupe, id);
    const Groupe avant = charger_groupe(bob.magasin, id).value();
    supprimer_groupe(bob.magasin, id);
    EXPECT_TRUE(bob.magasin.cles(cle_magasin(prefixe_ratchets)).empty());
    bob.magasin.ecrire(cle_groupe, avant.serialiser().value());
    bob.redemarrer();
    EXPECT_EQ(charger_groupe(bob.magasin, id)->serialiser(), avant.serialiser());
    const Octets deux = a.chiffrer(octets_stockage("deux"), {}).value();
    EXPECT_EQ(recevoir_message(bob.magasin, id, deux)->donnees, octets_stockage("deux"));
    EXPECT_NE(*bob.magasin.lire(cle_groupe), avant.serialiser().value());
    EXPECT_EQ(recevoir_message(bob.magasin, id, deux).error(), Erreur::Generation);
    EXPECT_EQ(recevoir_message(bob.magasin, id, a.chiffrer(octets_stockage("trois"), {}).value())->donnees,
              octets_stockage("trois"));
}

}  // namespace
}  // namespace tarvenn::mls
