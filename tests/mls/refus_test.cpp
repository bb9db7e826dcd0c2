// Hostile input to a group: each message is refused and leaves the serialised state byte for byte
// as it was, and the group still follows the next good message.
#include <gtest/gtest.h>

#include "mls/asymetrique.h"
#include "mls/crypto.h"
#include "mls/groupe.h"
#include "mls/protection.h"

namespace tarvenn::mls {
namespace {

Octets octets_refus(const std::string& s) {
    return Octets(s.begin(), s.end());
}

// The signature pair is made once per member, so the package from paquet() and the later join use
// the same key.
struct Membre {
    PaireCles signature = ed25519_generer();
    Identifiant identifiant;
    explicit Membre(const std::string& nom) { identifiant.identite = octets_refus(nom); }
    PaquetPrive paquet() const {
        return creer_paquet(identifiant, signature.privee, signature.publique, {0, 5000}, false).value();
    }
};

// The epoch secrets a member holds, read from its state: what an attacker who learnt them could use
// to forge messages that decrypt.
struct SecretsVoles {
    ContexteGroupe contexte;
    Octets donnees_emetteur;
    ArbreSecrets arbre;
};

// Reads the state by position, so the order here must follow Groupe::serialiser. A field added or
// moved there shifts the reads after it.
SecretsVoles voler(const Groupe& g) {
    const Octets etat = g.serialiser().value();
    Lecteur l(etat);
    l.u8();
    SecretsVoles s;
    lire(l, s.contexte);
    l.opaque();  // tree
    l.u32();     // own leaf
    l.opaque();  // private keys
    // All twelve secrets are read although only index 3 is kept, because the secret tree comes
    // after them.
    std::vector<Octets> secrets(12);
    for (auto& secret : secrets)
        secret = l.opaque();
    s.donnees_emetteur = secrets[3];  // sender_data_secret
    s.arbre = ArbreSecrets::lire(l);
    // One check after the last read covers the whole walk. It is an EXPECT because a fatal gtest
    // assertion cannot be used in a function that returns a value.
    EXPECT_TRUE(l.ok());
    return s;
}

// A PrivateMessage claiming to come from leaf `emetteur`, signed with `cle`.
Octets forger(SecretsVoles s, std::uint32_t emetteur, std::uint64_t epoque,
              std::variant<Octets, Proposition, Commit> corps, Vue cle) {
    // The secrets came in by value, so sealing spends a key in a private copy and each forged
    // message starts from the same tree.
    ContenuCadre cadre;
    cadre.groupe = s.contexte.groupe;
    // Taken from the argument, not from the context, so a message can claim epoch 3 while being
    // signed and sealed with the material of epoch 2.
    cadre.epoque = epoque;
    cadre.emetteur = {TypeEmetteur::Membre, emetteur};
    cadre.corps = std::move(corps);
    auto signe = signer_contenu(FormatFil::MessagePrive, cadre, cle, s.contexte).value();
    // Commits carry a confirmation tag in their authentication data, so one is filled in;
    // proposals and application data have none.
    if (cadre.type() == TypeContenu::Commit) signe.auth.tag_confirmation = Octets(32, 0);
    auto prive = proteger_prive(signe, s.donnees_emetteur, s.arbre).value();
    return encoder(MessageMls{prive}).value();
}

Commit avec(std::vector<PropositionOuRef> propositions) {
    Commit c;
    c.propositions = std::move(propositions);
    return c;
}

// Puts the proposal itself in the list. The by-reference form holds bare bytes instead, as in the
// case built from Octets(32, 1).
template <class T>
PropositionOuRef par_valeur(T corps) {
    return PropositionOuRef{Proposition{std::move(corps)}};
}

TEST(Refus, EtatInchangeApresChaqueRefus) {
    Membre alice("a/1"), bob("b/1"), carole("c/1"), dave("d/1");
    // creer_feuille fills this with the private key of the leaf, which Groupe::creer needs next,
    // so the two calls keep this order.
    Octets cle;
    auto feuille =
        creer_feuille(alice.identifiant, alice.signature.privee, alice.signature.publique, {0, 5000}, cle);
    Groupe a = Groupe::creer(octets_refus("g"), *feuille, cle, alice.signature.privee).value();
    const PaquetPrive pb = bob.paquet(), pc = carole.paquet(), pd = dave.paquet();
    auto ajout = a.commettre({pb.paquet, pc.paquet, pd.paquet}, {}, true).value();
    // The commit returns the next state beside the message; a moves from epoch 0 to 1 through this
    // assignment. Bob, Carole and Dave now hold leaves 1, 2 and 3.
    a = *ajout.suivant;
    const Bienvenue bienvenue = std::get<Bienvenue>(decoder<MessageMls>(*ajout.bienvenue)->corps);
    Groupe c = Groupe::rejoindre(bienvenue, pc, carole.signature.privee).value();
    Groupe d = Groupe::rejoindre(bienvenue, pd, dave.signature.privee).value();
    // Bob leaves: his leaf (1) is blank from epoch 2 on.
    auto retrait = a.commettre({}, {1}, true).value();
    a = *retrait.suivant;
    ASSERT_TRUE(c.recevoir(retrait.message));
    ASSERT_TRUE(d.recevoir(retrait.message));
    // The cases below rely on this number: 2 is the current epoch, 3 a future one.
    ASSERT_EQ(c.epoque(), 2u);

    // Dave does not adopt the state that follows his commit, so the message encrypted next still
    // belongs to epoch 2, like the commit.
    const Octets commit_bon = d.commettre({}, {}, true)->message;
    const Octets message_bon = d.chiffrer(octets_refus("bonjour"), {}).value();
    // Read while c stands at epoch 2, so the forged messages are sealed with the keys c itself
    // would try.
    const SecretsVoles voles = voler(c);
    const PaireCles intrus = ed25519_generer();
    const Octets vide;

    struct Cas {
        std::string nom;
        Octets message;
    };
    // Leaf 1 is blank and has no signature key to check against, whereas d.moi() is an occupied
    // leaf, so there the fault lies in the signing key, the epoch or the content.
    std::vector<Cas> cas = {
        {"commit d'un non-membre (feuille vide)", forger(voles, 1, 2, Commit{}, intrus.privee)},
        {"application d'un non-membre", forger(voles, 1, 2, octets_refus("x"), intrus.privee)},
        {"commit mal signé", forger(voles, d.moi(), 2, Commit{}, intrus.privee)},
        {"application mal signée", forger(voles, d.moi(), 2, octets_refus("x"), intrus.privee)},
        {"commit signé par un autre membre", forger(voles, d.moi(), 2, Commit{}, alice.signature.privee)},
        {"commit d'une époque future", forger(voles, d.moi(), 3, Commit{}, dave.signature.privee)},
        {"commit rejoué (époque passée)", retrait.message},
        {"commit de la première époque", ajout.message},
        {"proposition seule", forger(voles, d.moi(), 2, Proposition{Retrait{0}}, dave.signature.privee)},
        // Well signed by a member, with what this system never accepts.
        {"proposition par référence",
         forger(voles, d.moi(), 2, avec({PropositionOuRef{Octets(32, 1)}}), dave.signature.privee)},
        {"PSK",
         forger(voles, d.moi(), 2,
                avec({par_valeur(PropositionPsk{IdPsk{1, octets_refus("psk"), 1, {}, 0, Octets(32, 0)}})}),
                dave.signature.privee)},
        {"ReInit", forger(voles, d.moi(), 2,
                          avec({par_valeur(Reinit{octets_refus("g2"), version_mls10, suite_mls, {}})}),
                          dave.signature.privee)},
        {"Update par valeur",
         forger(voles, d.moi(), 2, avec({par_valeur(MiseAJour{*d.arbre().feuille(d.moi())})}),
                dave.signature.privee)},
        {"extensions du contexte",
         forger(voles, d.moi(), 2, avec({par_valeur(ExtensionsContexte{})}), dave.signature.privee)},
        {"init externe",
         forger(voles, d.moi(), 2, avec({par_valeur(InitExterne{Octets(32, 2)})}), dave.signature.privee)},
        {"retrait de son auteur",
         forger(voles, d.moi(), 2, avec({par_valeur(Retrait{d.moi()})}), dave.signature.privee)},
        {"vide", vide},
        {"Welcome au lieu d'un commit", *ajout.bienvenue},
    };
    // Every single byte of a good commit and a good message flipped in turn.
    for (std::size_t i = 0; i < commit_bon.size(); i += 3) {
        Octets altere = commit_bon;
        // The commit is altered at offsets 0, 3, 6 and so on, while the loop below alters the
        // message at each offset.
        altere[i] ^= 0x40;
        cas.push_back({"commit altéré à l'octet " + std::to_string(i), altere});
    }
    for (std::size_t i = 0; i < message_bon.size(); ++i) {
        Octets altere = message_bon;
        altere[i] ^= 0x01;
        cas.push_back({"message altéré à l'octet " + std::to_string(i), altere});
    }
    cas.push_back({"commit tronqué", Octets(commit_bon.begin(), commit_bon.end() - 1)});

    // Taken once and compared after each case, so a small change building up over several refusals
    // would show as well.
    const Octets avant = c.serialiser().value();
    for (const Cas& k : cas) {
        EXPECT_FALSE(c.recevoir(k.message)) << k.nom;
        // Fatal, unlike the line above: once the state has moved, the comparisons for the
        // remaining cases would mean nothing.
        ASSERT_EQ(c.serialiser().value(), avant) << k.nom;
    }
    // The good ones still apply afterwards.
    EXPECT_EQ(c.recevoir(message_bon)->donnees, octets_refus("bonjour"));
    auto suivi = c.recevoir(commit_bon);
    ASSERT_TRUE(suivi) << texte(suivi.error());
    EXPECT_EQ(c.epoque(), 3u);
}

}  // namespace
}  // namespace tarvenn::mls
