// Speed of the MLS engine: suite 1 primitives, PrivateMessage protection of a 1 KiB message, and
// group operations (adding a member, following that commit, messages) at 10, 100 and 1,000 members.
// Run by scripts/bench; the tests never time anything.
#include <benchmark/benchmark.h>

#include "mls/asymetrique.h"
#include "mls/calendrier.h"
#include "mls/crypto.h"
#include "mls/groupe.h"
#include "mls/hpke.h"
#include "mls/protection.h"
#include "mls/stockage.h"

#include <map>

namespace {

using namespace tarvenn::mls;

const Octets kio(1024, 0x61);

void BM_Sha256_1Kio(benchmark::State& etat) {
    for (auto _ : etat)
        benchmark::DoNotOptimize(hacher(kio));
    etat.SetBytesProcessed(static_cast<std::int64_t>(etat.iterations()) * 1024);
}
BENCHMARK(BM_Sha256_1Kio);

void BM_ExpandWithLabel(benchmark::State& etat) {
    const Octets secret(32, 1);
    for (auto _ : etat)
        benchmark::DoNotOptimize(etendre_avec_etiquette(secret, "key", {}, 16));
}
BENCHMARK(BM_ExpandWithLabel);

void BM_Aes128Gcm_1Kio(benchmark::State& etat) {
    const Octets cle(16, 2), nonce(12, 3);
    for (auto _ : etat)
        benchmark::DoNotOptimize(aead_chiffrer(cle, nonce, {}, kio));
    etat.SetBytesProcessed(static_cast<std::int64_t>(etat.iterations()) * 1024);
}
BENCHMARK(BM_Aes128Gcm_1Kio);

void BM_X25519(benchmark::State& etat) {
    const PaireCles a = x25519_generer(), b = x25519_generer();
    for (auto _ : etat)
        benchmark::DoNotOptimize(x25519_accord(a.privee, b.publique));
}
BENCHMARK(BM_X25519);

// Signing with the pair, whose key was parsed once (as a group signs), and from the bare seed.
void BM_Ed25519_Signer(benchmark::State& etat) {
    const PaireCles paire = ed25519_generer();
    for (auto _ : etat)
        benchmark::DoNotOptimize(ed25519_signer(paire, kio));
}
BENCHMARK(BM_Ed25519_Signer);

void BM_Ed25519_SignerGraine(benchmark::State& etat) {
    const PaireCles paire = ed25519_generer();
    for (auto _ : etat)
        benchmark::DoNotOptimize(ed25519_signer(paire.privee, kio));
}
BENCHMARK(BM_Ed25519_SignerGraine);

void BM_Ed25519_Verifier(benchmark::State& etat) {
    const PaireCles paire = ed25519_generer();
    const Octets signature = ed25519_signer(paire.privee, kio).value();
    for (auto _ : etat)
        benchmark::DoNotOptimize(ed25519_verifier(paire.publique, kio, signature));
}
BENCHMARK(BM_Ed25519_Verifier);

void BM_Ed25519_ControlePoint(benchmark::State& etat) {
    const PaireCles paire = ed25519_generer();
    for (auto _ : etat)
        benchmark::DoNotOptimize(ed25519_point_valide(paire.publique));
}
BENCHMARK(BM_Ed25519_ControlePoint);

void BM_Hpke_Sceller(benchmark::State& etat) {
    const PaireCles destinataire = x25519_generer();
    for (auto _ : etat)
        benchmark::DoNotOptimize(hpke::sceller(destinataire.publique, {}, {}, kio));
}
BENCHMARK(BM_Hpke_Sceller);

void BM_Hpke_Ouvrir(benchmark::State& etat) {
    const PaireCles destinataire = x25519_generer();
    const auto scelle = hpke::sceller(destinataire.publique, {}, {}, kio).value();
    for (auto _ : etat)
        benchmark::DoNotOptimize(hpke::ouvrir(scelle.enc, destinataire.privee, {}, {}, scelle.chiffre));
}
BENCHMARK(BM_Hpke_Ouvrir);

void BM_CalendrierEpoque(benchmark::State& etat) {
    const Octets secret(32, 4);
    ContexteGroupe contexte;
    contexte.suite = suite_mls;
    contexte.groupe = Octets(16, 5);
    contexte.hachage_arbre = secret;
    contexte.hachage_transcription = secret;
    for (auto _ : etat)
        benchmark::DoNotOptimize(calculer_epoque(secret, secret, secret, contexte));
}
BENCHMARK(BM_CalendrierEpoque);

// A signed 1 KiB application message of leaf 0 in a 2-member group.
struct Conversation {
    PaireCles signature = ed25519_generer();
    ContexteGroupe contexte;
    Octets secret_donnees_emetteur = Octets(32, 6);
    Octets secret_chiffrement = Octets(32, 7);
    ContenuAuthentifie message;

    Conversation() {
        contexte.suite = suite_mls;
        contexte.groupe = Octets(16, 8);
        contexte.hachage_arbre = Octets(32, 9);
        contexte.hachage_transcription = Octets(32, 10);
        message = signer(kio).value();
    }

    Resultat<ContenuAuthentifie> signer(const Octets& donnees) const {
        ContenuCadre cadre;
        cadre.groupe = contexte.groupe;
        cadre.emetteur = {TypeEmetteur::Membre, 0};
        cadre.corps = donnees;
        return signer_contenu(FormatFil::MessagePrive, cadre, signature.privee, contexte);
    }
};

// Seal: sign and encrypt, as a sender does for each message.
void BM_MessagePrive_Sceller_1Kio(benchmark::State& etat) {
    const Conversation g;
    ArbreSecrets secrets(g.secret_chiffrement, 2);
    for (auto _ : etat) {
        auto signe = g.signer(kio);
        benchmark::DoNotOptimize(proteger_prive(*signe, g.secret_donnees_emetteur, secrets));
    }
    etat.SetItemsProcessed(static_cast<std::int64_t>(etat.iterations()));
}
BENCHMARK(BM_MessagePrive_Sceller_1Kio);

// Open: decrypt and verify the signature, as a receiver does.
void BM_MessagePrive_Ouvrir_1Kio(benchmark::State& etat) {
    const Conversation g;
    const std::size_t lot = 1000;  // below the ratchet's forward reach
    std::vector<MessagePrive> messages;
    ArbreSecrets emetteur(g.secret_chiffrement, 2);
    for (std::size_t i = 0; i < lot; ++i)
        messages.push_back(proteger_prive(g.message, g.secret_donnees_emetteur, emetteur).value());
    std::size_t i = 0;
    ArbreSecrets recepteur(g.secret_chiffrement, 2);
    for (auto _ : etat) {
        if (i == lot) {
            etat.PauseTiming();
            recepteur = ArbreSecrets(g.secret_chiffrement, 2);
            i = 0;
            etat.ResumeTiming();
        }
        auto contenu = deproteger_prive(messages[i++], g.secret_donnees_emetteur, recepteur);
        benchmark::DoNotOptimize(verifier_signature_contenu(*contenu, g.signature.publique, g.contexte));
    }
    etat.SetItemsProcessed(static_cast<std::int64_t>(etat.iterations()));
}
BENCHMARK(BM_MessagePrive_Ouvrir_1Kio);

// A group of `n` members as seen by its creator, and one other member's state.
struct GrandGroupe {
    Groupe createur;
    Groupe autre;
    Octets signature_autre;  // the other member's seed, for its key store
};

GrandGroupe grand_groupe(std::size_t n) {
    auto appareil = [](std::size_t i) {
        Identifiant id;
        const std::string nom = "compte/" + std::to_string(i);
        id.identite.assign(nom.begin(), nom.end());
        return std::pair{id, ed25519_generer()};
    };
    auto [id0, s0] = appareil(0);
    Octets cle;
    auto feuille = creer_feuille(id0, s0.privee, s0.publique, {0, UINT64_MAX}, cle);
    Groupe createur = Groupe::creer({'g'}, *feuille, cle, s0.privee).value();
    std::vector<PaquetCles> paquets;
    std::optional<PaquetPrive> premier;
    PaireCles signature_premier;
    for (std::size_t i = 1; i < n; ++i) {
        auto [id, s] = appareil(i);
        auto p = creer_paquet(id, s.privee, s.publique, {0, UINT64_MAX}, false).value();
        if (!premier) {
            premier = p;
            signature_premier = s;
        }
        paquets.push_back(p.paquet);
    }
    auto commit = createur.commettre(paquets, {}, true).value();
    const Octets message_bienvenue = commit.bienvenue.value_or(Octets{});
    auto bienvenue = decoder<MessageMls>(message_bienvenue).value();
    Groupe autre =
        Groupe::rejoindre(std::get<Bienvenue>(bienvenue.corps), *premier, signature_premier.privee).value();
    return {*commit.suivant, std::move(autre), signature_premier.privee};
}

// A commit with an UpdatePath (as for a Remove) in a 32-member group.
void BM_Groupe_CommitAvecChemin_32(benchmark::State& etat) {
    GrandGroupe g = grand_groupe(32);
    for (auto _ : etat)
        benchmark::DoNotOptimize(g.createur.commettre({}, {}, true));
}
BENCHMARK(BM_Groupe_CommitAvecChemin_32)->Unit(benchmark::kMillisecond);

void BM_Groupe_RecevoirCommit_32(benchmark::State& etat) {
    GrandGroupe g = grand_groupe(32);
    const Octets commit = g.createur.commettre({}, {}, true)->message;
    for (auto _ : etat) {
        etat.PauseTiming();
        Groupe recepteur = g.autre;
        etat.ResumeTiming();
        benchmark::DoNotOptimize(recepteur.recevoir(commit));
    }
}
BENCHMARK(BM_Groupe_RecevoirCommit_32)->Unit(benchmark::kMillisecond);

// Groups built once per size: the creator added everyone in one commit with a path, so the other
// parent nodes are blank and a path encrypts to every other leaf (the dense worst case).
const GrandGroupe& groupe_de(std::size_t n) {
    static std::map<std::size_t, GrandGroupe> groupes;
    auto it = groupes.find(n);
    if (it == groupes.end()) it = groupes.emplace(n, grand_groupe(n)).first;
    return it->second;
}

PaquetCles paquet_entrant() {
    Identifiant id;
    id.identite = {'n', '/', '1'};
    const PaireCles s = ed25519_generer();
    return creer_paquet(id, s.privee, s.publique, {0, UINT64_MAX}, false).value().paquet;
}

// Adding one member: the commit with its UpdatePath and the Welcome.
void BM_Groupe_AjoutMembre(benchmark::State& etat) {
    Groupe createur = groupe_de(static_cast<std::size_t>(etat.range(0))).createur;
    const PaquetCles paquet = paquet_entrant();
    for (auto _ : etat) {
        auto commit = createur.commettre({paquet}, {}, true);
        if (!commit || !commit->bienvenue) etat.SkipWithError("commit refusé");
        benchmark::DoNotOptimize(commit);
    }
}
BENCHMARK(BM_Groupe_AjoutMembre)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// Another member processing that commit (the state copy before each run is not timed).
void BM_Groupe_TraiterAjout(benchmark::State& etat) {
    const GrandGroupe& g = groupe_de(static_cast<std::size_t>(etat.range(0)));
    Groupe createur = g.createur;
    const Octets commit = createur.commettre({paquet_entrant()}, {}, true)->message;
    for (auto _ : etat) {
        etat.PauseTiming();
        Groupe recepteur = g.autre;
        etat.ResumeTiming();
        auto recu = recepteur.recevoir(commit);
        if (!recu) etat.SkipWithError("commit refusé");
        benchmark::DoNotOptimize(recu);
    }
}
BENCHMARK(BM_Groupe_TraiterAjout)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

const Octets message_court(200, 0x62);

void BM_Groupe_Chiffrer(benchmark::State& etat) {
    Groupe createur = groupe_de(static_cast<std::size_t>(etat.range(0))).createur;
    for (auto _ : etat)
        benchmark::DoNotOptimize(createur.chiffrer(message_court, {}));
}
BENCHMARK(BM_Groupe_Chiffrer)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// One 200-byte message encrypted by the creator and decrypted (and its signature checked) by another.
void BM_Groupe_ChiffrerDechiffrer(benchmark::State& etat) {
    const GrandGroupe& g = groupe_de(static_cast<std::size_t>(etat.range(0)));
    Groupe createur = g.createur, autre = g.autre;
    for (auto _ : etat) {
        auto recu = autre.recevoir(createur.chiffrer(message_court, {}).value());
        if (!recu) etat.SkipWithError("message refusé");
        benchmark::DoNotOptimize(recu);
    }
}
BENCHMARK(BM_Groupe_ChiffrerDechiffrer)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// One 1 KiB application message received through the key store, as the client receives each one:
// the secret trees alone are read and written back. The whole-group variant loads the state, receives
// and saves it whole, which is what every message used to cost.
struct MagasinRecepteur {
    MagasinCles initial;
    std::vector<Octets> messages;

    explicit MagasinRecepteur(std::size_t n) {
        const GrandGroupe& g = groupe_de(n);
        definir_signature(initial, g.signature_autre);
        (void)sauver_groupe(initial, g.autre);
        Groupe createur = g.createur;
        for (std::size_t i = 0; i < 500; ++i)
            messages.push_back(createur.chiffrer(kio, {}).value());
    }
};

template <bool groupe_entier>
void recevoir_par_le_magasin(benchmark::State& etat) {
    const MagasinRecepteur r(static_cast<std::size_t>(etat.range(0)));
    MagasinCles magasin = r.initial;
    const Octets& id = groupe_de(static_cast<std::size_t>(etat.range(0))).autre.id();
    std::size_t i = 0;
    for (auto _ : etat) {
        if (i == r.messages.size()) {
            etat.PauseTiming();
            magasin = r.initial;
            i = 0;
            etat.ResumeTiming();
        }
        if constexpr (groupe_entier) {
            auto groupe = charger_groupe(magasin, id);
            auto recu = groupe->recevoir(r.messages[i++]);
            if (!recu || !sauver_groupe(magasin, *groupe)) etat.SkipWithError("message refusé");
        } else {
            auto recu = recevoir_message(magasin, id, r.messages[i++]);
            if (!recu) etat.SkipWithError("message refusé");
            benchmark::DoNotOptimize(recu);
        }
    }
}

void BM_Magasin_RecevoirMessage_1Kio(benchmark::State& etat) {
    recevoir_par_le_magasin<false>(etat);
}
BENCHMARK(BM_Magasin_RecevoirMessage_1Kio)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_Magasin_RecevoirMessageGroupeEntier_1Kio(benchmark::State& etat) {
    recevoir_par_le_magasin<true>(etat);
}
BENCHMARK(BM_Magasin_RecevoirMessageGroupeEntier_1Kio)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
