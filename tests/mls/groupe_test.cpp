#include "mls/groupe.h"

#include <gtest/gtest.h>

#include "mls/asymetrique.h"
#include "vecteurs.h"

namespace tarvenn::mls {
namespace {

using test::hex;

// Joining from the working group's Welcomes: the tree in the extension, or given apart, with or
// without external PSKs (the last two are test-only switches).
TEST(GroupeVecteurs, AdhesionPassive) {
    std::size_t entrees = 0;
    for (const auto& v : test::enregistrements_suite1("mls/passive-client-welcome.json")) {
        SCOPED_TRACE(v.lieu());
        auto paquet = decoder<MessageMls>(v.octets("key_package"));
        auto bienvenue = decoder<MessageMls>(v.octets("welcome"));
        ASSERT_TRUE(paquet && bienvenue);
        PaquetPrive prive;
        prive.paquet = std::get<PaquetCles>(paquet->corps);
        prive.cle_init_privee = v.octets("init_priv");
        prive.cle_chiffrement_privee = v.octets("encryption_priv");
        prive.reference = reference(prive.paquet).value();
        OptionsAdhesion options;
        if (v.present("ratchet_tree"))
            options.arbre = ArbreRatchet::decoder(v.octets("ratchet_tree")).value();
        for (const auto& psk : v.liste("external_psks"))
            options.psks.emplace_back(psk.octets("psk_id"), psk.octets("psk"));

        auto groupe = Groupe::rejoindre(std::get<Bienvenue>(bienvenue->corps), prive,
                                        v.octets("signature_priv"), options);
        ASSERT_TRUE(groupe) << entrees << " : " << texte(groupe.error());
        EXPECT_EQ(groupe->authentifiant(), v.octets("initial_epoch_authenticator"));
        if (!v.present("ratchet_tree") && v.liste("external_psks").empty()) {
            // What the product does: it must work without any switch.
            EXPECT_TRUE(
                Groupe::rejoindre(std::get<Bienvenue>(bienvenue->corps), prive, v.octets("signature_priv")));
        }
        ++entrees;
    }
    EXPECT_EQ(entrees, 8u);
}

// Following commits after a join. Every Welcome there carries an external PSK and the commits are
// PublicMessages, so the test-only switches are on (PSKs, PublicMessage, proposal cache). Entries 0
// (an Add, then an empty commit with a path) and 1 (a Remove with a path) use only what the product
// uses; 2 commits an external PSK; 6 to 9 commit by reference an Add, an Update, a Remove and an
// external PSK. Left out on purpose, as they need what this system never does: 3 and 10 name the
// previous epoch's resumption PSK (none is kept), 4, 5, 11 and 12 carry a GroupContextExtensions
// proposal (a group's context extensions never change; no switch exists for them).
TEST(GroupeVecteurs, SuiviDeCommits) {
    const auto entrees = test::enregistrements_suite1("mls/passive-client-handling-commit.json");
    for (std::size_t i : {0u, 1u, 2u, 6u, 7u, 8u, 9u}) {
        const auto& v = entrees.at(i);
        auto paquet = decoder<MessageMls>(v.octets("key_package"));
        auto bienvenue = decoder<MessageMls>(v.octets("welcome"));
        ASSERT_TRUE(paquet && bienvenue);
        PaquetPrive prive;
        prive.paquet = std::get<PaquetCles>(paquet->corps);
        prive.cle_init_privee = v.octets("init_priv");
        prive.cle_chiffrement_privee = v.octets("encryption_priv");
        prive.reference = reference(prive.paquet).value();
        OptionsAdhesion options;
        options.accepter_public = true;
        options.cache_propositions = true;
        for (const auto& psk : v.liste("external_psks"))
            options.psks.emplace_back(psk.octets("psk_id"), psk.octets("psk"));
        auto groupe = Groupe::rejoindre(std::get<Bienvenue>(bienvenue->corps), prive,
                                        v.octets("signature_priv"), options);
        ASSERT_TRUE(groupe) << i << " : " << texte(groupe.error());
        EXPECT_EQ(groupe->authentifiant(), v.octets("initial_epoch_authenticator"));
        for (const auto& e : v.liste("epochs")) {
            SCOPED_TRACE(e.lieu());
            for (const auto& p : e.liste_octets("proposals"))
                ASSERT_TRUE(groupe->recevoir(p.value_or(Octets{}))) << i;
            auto recu = groupe->recevoir(e.octets("commit"));
            ASSERT_TRUE(recu) << i << " : " << texte(recu.error());
            EXPECT_EQ(groupe->authentifiant(), e.octets("epoch_authenticator")) << i;
        }
        // Without the switch the same commits are refused.
        auto produit =
            Groupe::rejoindre(std::get<Bienvenue>(bienvenue->corps), prive, v.octets("signature_priv"),
                              OptionsAdhesion{std::nullopt, options.psks, false, false});
        ASSERT_TRUE(produit);
        EXPECT_EQ(produit->recevoir(v.liste("epochs").at(0).octets("commit")).error(),
                  Erreur::NonPrisEnCharge);
    }
}

// 200 epochs of random Add and Remove commits: Adds come as standalone PublicMessage proposals
// committed by reference (PublicMessage and proposal-cache switches).
TEST(GroupeVecteurs, CommitsAleatoires) {
    for (const auto& v : test::enregistrements_suite1("mls/passive-client-random.json")) {
        SCOPED_TRACE(v.lieu());
        auto paquet = decoder<MessageMls>(v.octets("key_package"));
        auto bienvenue = decoder<MessageMls>(v.octets("welcome"));
        ASSERT_TRUE(paquet && bienvenue);
        PaquetPrive prive;
        prive.paquet = std::get<PaquetCles>(paquet->corps);
        prive.cle_init_privee = v.octets("init_priv");
        prive.cle_chiffrement_privee = v.octets("encryption_priv");
        prive.reference = reference(prive.paquet).value();
        OptionsAdhesion options;
        options.accepter_public = true;
        options.cache_propositions = true;
        auto groupe = Groupe::rejoindre(std::get<Bienvenue>(bienvenue->corps), prive,
                                        v.octets("signature_priv"), options);
        ASSERT_TRUE(groupe) << texte(groupe.error());
        EXPECT_EQ(groupe->authentifiant(), v.octets("initial_epoch_authenticator"));
        std::size_t n = 0;
        for (const auto& e : v.liste("epochs")) {
            SCOPED_TRACE(e.lieu());
            for (const auto& p : e.liste_octets("proposals")) {
                auto recu = groupe->recevoir(p.value_or(Octets{}));
                ASSERT_TRUE(recu) << "époque " << n << " : " << texte(recu.error());
            }
            auto recu = groupe->recevoir(e.octets("commit"));
            ASSERT_TRUE(recu) << "époque " << n << " : " << texte(recu.error());
            ASSERT_EQ(groupe->authentifiant(), e.octets("epoch_authenticator")) << "époque " << n;
            ++n;
        }
        EXPECT_EQ(n, 200u);
    }
}

// A device: its signature pair and a way to publish key packages.
struct Appareil {
    PaireCles signature = ed25519_generer();
    std::string nom;

    explicit Appareil(std::string n) : nom(std::move(n)) {}

    Identifiant identifiant() const {
        Identifiant id;
        id.identite.assign(nom.begin(), nom.end());
        return id;
    }
    PaquetPrive paquet() const {
        return creer_paquet(identifiant(), signature.privee, signature.publique, {1000, 2000}, false).value();
    }
    Groupe creer(const std::string& id_groupe) const {
        Octets cle;
        auto feuille = creer_feuille(identifiant(), signature.privee, signature.publique, {1000, 2000}, cle);
        return Groupe::creer(Octets(id_groupe.begin(), id_groupe.end()), *feuille, cle, signature.privee)
            .value();
    }
};

Octets octets(const std::string& s) {
    return Octets(s.begin(), s.end());
}

class GroupeScenario : public ::testing::Test {
  protected:
    Appareil alice{"a/1"}, bob{"b/1"}, carole{"c/1"};
};

TEST_F(GroupeScenario, AjoutRetraitMessagesEtExportateur) {
    Groupe a = alice.creer("conversation");
    const PaquetPrive pb = bob.paquet(), pc = carole.paquet();
    EXPECT_TRUE(valider_paquet(pb.paquet, 1500));

    // One commit adds both, one Welcome for both.
    auto ajout = a.commettre({pb.paquet, pc.paquet}, {}, true);
    ASSERT_TRUE(ajout && ajout->bienvenue);
    a = *ajout->suivant;
    auto welcome = decoder<MessageMls>(*ajout->bienvenue);
    ASSERT_TRUE(welcome);
    auto b = Groupe::rejoindre(std::get<Bienvenue>(welcome->corps), pb, bob.signature.privee);
    auto c = Groupe::rejoindre(std::get<Bienvenue>(welcome->corps), pc, carole.signature.privee);
    ASSERT_TRUE(b && c) << texte(b ? c.error() : b.error());
    EXPECT_EQ(a.epoque(), 1u);
    EXPECT_EQ(b->authentifiant(), a.authentifiant());
    EXPECT_EQ(c->exporter("e2e-perso-appel-v1", {}, 32).value(),
              a.exporter("e2e-perso-appel-v1", {}, 32).value());

    // Application messages with authenticated data, both ways.
    auto m = b->chiffrer(octets("bonjour"), octets("aad"));
    ASSERT_TRUE(m);
    auto recu = a.recevoir(*m);
    ASSERT_TRUE(recu);
    EXPECT_EQ(recu->donnees, octets("bonjour"));
    EXPECT_EQ(recu->donnees_authentifiees, octets("aad"));
    EXPECT_EQ(recu->emetteur, b->moi());
    EXPECT_TRUE(c->recevoir(*m));
    // A replay, and our own message echoed back, are errors.
    EXPECT_EQ(a.recevoir(*m).error(), Erreur::Generation);
    EXPECT_EQ(b->recevoir(*m).error(), Erreur::Generation);

    // Carole removes Bob, with a path; Alice follows, Bob learns he is out.
    const auto message_tardif = b->chiffrer(octets("tard"), {}).value();
    auto retrait = c->commettre({}, {b->moi()}, true);
    ASSERT_TRUE(retrait);
    EXPECT_FALSE(retrait->bienvenue);
    *c = *retrait->suivant;
    auto suivi = a.recevoir(retrait->message);
    ASSERT_TRUE(suivi) << texte(suivi.error());
    EXPECT_EQ(suivi->type, TypeContenu::Commit);
    EXPECT_EQ(a.epoque(), 2u);
    EXPECT_EQ(a.authentifiant(), c->authentifiant());
    EXPECT_EQ(a.exporter("e2e-perso-appel-v1", octets("x"), 32).value(),
              c->exporter("e2e-perso-appel-v1", octets("x"), 32).value());
    auto exclu = b->recevoir(retrait->message);
    ASSERT_TRUE(exclu);
    EXPECT_TRUE(exclu->moi_retire);
    EXPECT_TRUE(b->retire());
    EXPECT_FALSE(b->exporter("e2e-perso-appel-v1", {}, 32));

    // A message of the previous epoch still opens, for a member and for the committer; new ones
    // flow in the new epoch.
    EXPECT_EQ(c->recevoir(message_tardif)->donnees, octets("tard"));
    auto tardif = a.recevoir(message_tardif);
    ASSERT_TRUE(tardif);
    EXPECT_EQ(tardif->epoque, 1u);
    auto nouveau = a.chiffrer(octets("seuls"), {});
    ASSERT_TRUE(nouveau);
    EXPECT_EQ(c->recevoir(*nouveau)->donnees, octets("seuls"));
    EXPECT_EQ(b->recevoir(*nouveau).error(), Erreur::Generation);
}

TEST_F(GroupeScenario, CommitsRefuses) {
    Groupe a = alice.creer("g");
    const PaquetPrive pb = bob.paquet();
    auto ajout = a.commettre({pb.paquet}, {}, false);  // Add-only commit without a path
    ASSERT_TRUE(ajout);
    a = *ajout->suivant;
    auto b = Groupe::rejoindre(std::get<Bienvenue>(decoder<MessageMls>(*ajout->bienvenue)->corps), pb,
                               bob.signature.privee);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->authentifiant(), a.authentifiant());

    // Removing oneself, a remove without a path, a welcome for someone else.
    EXPECT_EQ(a.commettre({}, {a.moi()}, true).error(), Erreur::Arbre);
    EXPECT_EQ(a.commettre({}, {b->moi()}, false).error(), Erreur::Encodage);
    const PaquetPrive pc = carole.paquet();
    EXPECT_EQ(Groupe::rejoindre(std::get<Bienvenue>(decoder<MessageMls>(*ajout->bienvenue)->corps), pc,
                                carole.signature.privee)
                  .error(),
              Erreur::Dechiffrement);

    // A commit altered in transit does not decrypt; one for another epoch is refused.
    auto commit = a.commettre({}, {b->moi()}, true);
    ASSERT_TRUE(commit);
    Octets altere = commit->message;
    altere.back() ^= 1;
    EXPECT_FALSE(b->recevoir(altere));
    // The damaged copy did not spend the key: a message sent after it still opens.
    auto apres = a.chiffrer(octets("apres"), {});
    EXPECT_EQ(b->recevoir(*apres)->donnees, octets("apres"));
    Groupe a2 = *commit->suivant;
    EXPECT_EQ(b->epoque(), 1u);
    auto plus_tard = a2.chiffrer(octets("x"), {});
    EXPECT_EQ(b->recevoir(*plus_tard).error(), Erreur::Generation);
    // Garbage never crashes.
    EXPECT_FALSE(b->recevoir(octets("n'importe quoi")));
}

// Many commits by different members over a group that grows, shrinks and regrows: every member
// must follow every commit and agree on the epoch (blank nodes, unmerged leaves, truncation).
TEST(GroupeScenarioLong, TousSuiventTousLesCommits) {
    std::vector<std::unique_ptr<Appareil>> appareils;
    for (int i = 0; i < 12; ++i)
        appareils.push_back(std::make_unique<Appareil>("m/" + std::to_string(i)));
    std::vector<std::pair<std::size_t, Groupe>> membres;  // (device, its group state)
    membres.emplace_back(0, appareils[0]->creer("grand"));

    // `auteur` commits (devices are named by their number), adding `entrants`, removing `sortants`.
    auto appliquer = [&](std::size_t auteur, const std::vector<std::size_t>& entrants,
                         const std::vector<std::size_t>& sortants, bool chemin) {
        std::vector<PaquetCles> paquets;
        std::vector<PaquetPrive> prives;
        for (std::size_t e : entrants) {
            prives.push_back(appareils[e]->paquet());
            paquets.push_back(prives.back().paquet);
        }
        std::vector<std::uint32_t> retraits;
        for (std::size_t s : sortants)
            for (auto& [d, g] : membres)
                if (d == s) retraits.push_back(g.moi());
        std::size_t position = 0;
        while (position < membres.size() && membres[position].first != auteur)
            ++position;
        ASSERT_LT(position, membres.size()) << "l'auteur n'est pas membre";
        auto commit = membres[position].second.commettre(paquets, retraits, chemin);
        ASSERT_TRUE(commit) << texte(commit.error());
        for (std::size_t i = 0; i < membres.size(); ++i) {
            if (i == position) continue;
            auto recu = membres[i].second.recevoir(commit->message);
            ASSERT_TRUE(recu) << "membre " << membres[i].first << " : " << texte(recu.error());
        }
        membres[position].second = *commit->suivant;
        std::erase_if(membres, [](const auto& m) { return m.second.retire(); });
        if (commit->bienvenue) {
            auto bienvenue = decoder<MessageMls>(*commit->bienvenue);
            for (std::size_t k = 0; k < entrants.size(); ++k) {
                auto g = Groupe::rejoindre(std::get<Bienvenue>(bienvenue->corps), prives[k],
                                           appareils[entrants[k]]->signature.privee);
                ASSERT_TRUE(g) << texte(g.error());
                membres.emplace_back(entrants[k], std::move(*g));
            }
        }
        for (const auto& [d, g] : membres) {
            EXPECT_EQ(g.authentifiant(), membres[0].second.authentifiant()) << "appareil " << d;
            EXPECT_EQ(g.arbre().hachage_racine(), membres[0].second.arbre().hachage_racine());
            EXPECT_TRUE(g.arbre().valider(g.id()));
        }
    };

    appliquer(0, {1, 2, 3, 4, 5}, {}, true);
    appliquer(0, {6, 7}, {}, false);  // leaves unmerged below existing parents
    appliquer(2, {}, {3}, true);      // a path over unmerged leaves
    appliquer(5, {8}, {1, 7}, true);  // removes and an add that fills a blank leaf
    appliquer(2, {}, {6, 8}, true);
    appliquer(0, {9, 10, 11}, {2}, true);
    appliquer(0, {}, {9, 10, 11, 4, 5}, true);  // alone again: the tree shrinks to one leaf
    EXPECT_EQ(membres.size(), 1u);
    EXPECT_EQ(membres[0].second.arbre().nombre_feuilles(), 1u);
    appliquer(0, {1}, {}, true);
    EXPECT_EQ(membres.size(), 2u);
    EXPECT_EQ(membres[1].second.arbre().nombre_feuilles(), 2u);
}

TEST_F(GroupeScenario, EtatSauvegardeEtRestaure) {
    Groupe a = alice.creer("g");
    const PaquetPrive pb = bob.paquet(), pc = carole.paquet();
    auto ajout = a.commettre({pb.paquet, pc.paquet}, {}, true);
    ASSERT_TRUE(ajout);
    a = *ajout->suivant;
    const Bienvenue bienvenue = std::get<Bienvenue>(decoder<MessageMls>(*ajout->bienvenue)->corps);
    auto b = Groupe::rejoindre(bienvenue, pb, bob.signature.privee);
    auto c = Groupe::rejoindre(bienvenue, pc, carole.signature.privee);
    ASSERT_TRUE(b && c);
    // Some ratchet state worth keeping: a message received, one skipped, an epoch in the past.
    const Octets m1 = a.chiffrer(octets("1"), {}).value(), m2 = a.chiffrer(octets("2"), {}).value();
    ASSERT_TRUE(b->recevoir(m2));
    const Octets tardif = c->chiffrer(octets("tardif"), {}).value();
    auto retrait = a.commettre({}, {c->moi()}, true);
    ASSERT_TRUE(retrait);
    ASSERT_TRUE(b->recevoir(retrait->message));

    auto etat = b->serialiser();
    ASSERT_TRUE(etat);
    auto restaure = Groupe::restaurer(*etat, bob.signature.privee);
    ASSERT_TRUE(restaure) << texte(restaure.error());
    EXPECT_EQ(restaure->serialiser().value(), *etat);
    EXPECT_EQ(restaure->authentifiant(), b->authentifiant());
    EXPECT_EQ(restaure->exporter("x", {}, 32).value(), b->exporter("x", {}, 32).value());
    // The restored member reads the skipped and the late message, and follows the group on.
    EXPECT_EQ(restaure->recevoir(m1)->donnees, octets("1"));
    EXPECT_EQ(restaure->recevoir(tardif)->donnees, octets("tardif"));
    // The removed sender is still known as the past epoch's tree had it.
    const auto retiree = restaure->membre_a_l_epoque(restaure->epoque() - 1, c->moi());
    ASSERT_TRUE(retiree);
    EXPECT_EQ(retiree->identifiant, c->arbre().feuille(c->moi())->identifiant);
    EXPECT_FALSE(restaure->membre_a_l_epoque(restaure->epoque(), c->moi()));
    EXPECT_EQ(restaure->recevoir(m2).error(), Erreur::Generation);
    a = *retrait->suivant;
    auto suivant = a.commettre({}, {}, true);
    ASSERT_TRUE(suivant);
    ASSERT_TRUE(restaure->recevoir(suivant->message));
    a = *suivant->suivant;
    EXPECT_EQ(a.recevoir(restaure->chiffrer(octets("ok"), {}).value())->donnees, octets("ok"));

    // Another device's key, an unknown version, truncated or extended states are refused.
    EXPECT_EQ(Groupe::restaurer(*etat, carole.signature.privee).error(), Erreur::ClePublique);
    Octets autre_version = *etat;
    autre_version[0] = 3;
    EXPECT_EQ(Groupe::restaurer(autre_version, bob.signature.privee).error(), Erreur::NonPrisEnCharge);
    for (std::size_t n = 0; n < etat->size(); n += 7)
        EXPECT_FALSE(Groupe::restaurer(Vue(*etat).first(n), bob.signature.privee)) << n;
    Octets long_ = *etat;
    long_.push_back(0);
    EXPECT_EQ(Groupe::restaurer(long_, bob.signature.privee).error(), Erreur::OctetsEnTrop);
}

TEST(Paquets, Validation) {
    const PaireCles s = ed25519_generer();
    Identifiant id;
    id.identite = {'x'};
    auto p = creer_paquet(id, s.privee, s.publique, {100, 200}, true);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->paquet.extensions.size(), 1u);
    EXPECT_EQ(p->reference, reference(p->paquet).value());
    EXPECT_TRUE(valider_paquet(p->paquet, 150));
    EXPECT_FALSE(valider_paquet(p->paquet, 99));
    EXPECT_FALSE(valider_paquet(p->paquet, 201));
    PaquetCles altere = p->paquet;
    altere.cle_init = altere.feuille.cle_chiffrement;
    EXPECT_EQ(valider_paquet(altere, 150).error(), Erreur::ClePublique);
    altere = p->paquet;
    altere.feuille.identifiant.identite = {'y'};
    EXPECT_EQ(valider_paquet(altere, 150).error(), Erreur::Signature);
    altere = p->paquet;
    altere.suite = 2;
    EXPECT_EQ(valider_paquet(altere, 150).error(), Erreur::NonPrisEnCharge);
}

}  // namespace
}  // namespace tarvenn::mls
