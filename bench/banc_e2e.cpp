// Speed of the end-to-end core's log: the catch-up of 2,000 messages of one conversation (decrypt, apply,
// save through the sealing hook) from the fake service over TLS, and the cost per applied entry as the
// stored history grows (the new message appended to the history's journal and flushed, the client and
// cursors serialised and sealed, `cle-e2e` rotation, atomic write), from 1,000 to 50,000 messages; one
// message received in a 1,000-member conversation; a conversation's history read whole or by its latest page;
// an earlier page read by walking the history or through its index, and that index's building.
// Run by scripts/bench; the tests never time anything.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>

#include "chiffrement-perso/conversations.h"
#include "chiffrement-perso/enveloppe.h"
#include "chiffrement-perso/reception.h"
#include "e2e/enregistrement_appareil.h"
#include "e2e/envoi_e2e.h"
#include "e2e/espace_personnel.h"
#include "e2e/journal_e2e.h"
#include "e2e/membres_e2e.h"
#include "e2e/recherche_e2e.h"
#include "e2e/synchronisation_e2e.h"
#include "fakes/dossier_temporaire.h"
#include "fakes/e2e/service_e2e_factice.h"
#include "mls/asymetrique.h"
#include "mls/creation_paquet.h"
#include "mls/stockage.h"

namespace {

using namespace tarvenn;
using namespace tarvenn::e2e;

class CoffreMemoire final : public Coffre {
  public:
    std::expected<std::optional<std::string>, std::string> charger_secret(std::string_view nom) override {
        std::lock_guard g(verrou_);
        auto it = secrets_.find(std::string(nom));
        if (it == secrets_.end()) return std::optional<std::string>{};
        return std::optional<std::string>(it->second);
    }
    std::expected<void, std::string> ecrire_secret(std::string_view nom, std::string_view valeur) override {
        std::lock_guard g(verrou_);
        secrets_[std::string(nom)] = std::string(valeur);
        return {};
    }
    std::expected<void, std::string> effacer_secret(std::string_view nom) override {
        std::lock_guard g(verrou_);
        secrets_.erase(std::string(nom));
        return {};
    }

  private:
    std::mutex verrou_;
    std::map<std::string, std::string> secrets_;
};

MessageLocal message_stocke(std::size_t i) {
    MessageLocal m;
    m.conversation_id = "conv-banc";
    m.id_client = "e2e_" + std::string(32, 'a');
    m.compte_id = "cpt_b";
    m.appareil_id = "app_b1";
    m.genre = "texte";
    m.contenu = "Message numéro " + std::to_string(i) + " : une ligne de texte d'une longueur ordinaire.";
    m.horodatage = 1'700'000'000'000 + static_cast<std::int64_t>(i);
    m.preuve = Preuve{1,       m.conversation_id, m.id_client,          m.appareil_id,       m.horodatage,
                      m.genre, m.contenu,         std::string(43, 'n'), std::string(86, 's')};
    return m;
}

// Two devices of two accounts on the fake service, B1 in a conversation created by A1.
struct Banc {
    fakes::ServiceE2eFactice service;
    std::shared_ptr<execution::http::MoteurHttp> http = std::make_shared<execution::http::MoteurHttp>();
    fakes::DossierTemporaire dossier;
    CoffrePartage coffre = std::make_shared<CoffreMemoire>();
    std::unique_ptr<EspacePersonnel> a1, b1;

    Banc() {
        service.activer_modele({{"jeton-a", "cpt_a"}, {"jeton-b", "cpt_b"}});
        a1 = espace(chiffrement::nouveau_client_avec_cle_maitresse("cpt_a", "app_a1"), "jeton-a");
        b1 = espace(chiffrement::nouveau_client_avec_cle_maitresse("cpt_b", "app_b1"), "jeton-b");
        auto& c = a1->client;
        const auto propre = chiffrement::identite_membre_propre(c);
        chiffrement::Octets privee;
        auto feuille = mls::creer_feuille(propre.identifiant, c.cle_appareil.graine(), propre.cle_signature,
                                          {0, 4'000'000'000}, privee);
        auto groupe = mls::Groupe::creer(chiffrement::id_groupe("conv-banc"), *feuille, privee,
                                         c.cle_appareil.graine());
        (void)mls::sauver_groupe(c.magasin, *groupe);
        c.groupes["conv-banc"] = {};
        (void)appeler_service_e2e(a1->connexion, "POST", "/conversations/conv-banc/groupe",
                                  JsonE2e{{"appareilId", "app_a1"}});
        (void)completer_membres(*a1, "conv-banc", {"cpt_b"});
        (void)synchroniser_conversations(*b1);
        attacher_sauvegarde_espace(*b1, crochet_sauvegarde(dossier.chemin() / "e2e", coffre));
    }

    std::unique_ptr<EspacePersonnel> espace(chiffrement::ClientE2e client, const std::string& jeton) {
        auto e = std::make_unique<EspacePersonnel>(
            std::move(client), ConnexionE2e{service.base(), jeton, TransportE2e{http, service.fichier_ca()}});
        (void)enregistrer_appareil_maintenant(*e);
        return e;
    }

    void envoyer(std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            auto sortant = chiffrement::preparer_message(a1->client, "conv-banc", "texte",
                                                         "message " + std::to_string(i), 1'700'000'000'000);
            JsonE2e corps{{"appareilId", "app_a1"},
                          {"idClient", sortant->charge.id_client},
                          {"engagement", sortant->engagement},
                          {"contenu", sortant->message},
                          {"epoque", sortant->epoque}};
            (void)appeler_service_e2e(a1->connexion, "POST", "/conversations/conv-banc/messages", corps);
        }
    }
};

// Catch-up of 2,000 messages by B1 over a stored history of `range(0)` messages; reports the time per
// applied entry, which should not grow with the history.
void BM_Rattrapage2000(benchmark::State& etat) {
    Banc banc;
    const std::size_t historique = static_cast<std::size_t>(etat.range(0));
    for (std::size_t i = 0; i < historique; ++i)
        banc.b1->historique.push_back(message_stocke(i));
    // As after the command that loaded the space: saved once, the history's text kept.
    if (!persister_espace(*banc.b1)) etat.SkipWithError("sauvegarde impossible");
    for (auto _ : etat) {
        etat.PauseTiming();
        banc.envoyer(2'000);
        etat.ResumeTiming();
        auto r = rattraper_conversation(*banc.b1, "conv-banc");
        if (!r || r->size() != 2'000) etat.SkipWithError("rattrapage incomplet");
    }
    etat.counters["par_entree"] =
        benchmark::Counter(static_cast<double>(etat.iterations()) * 2'000,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Rattrapage2000)->Arg(0)->Arg(50'000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The save after one applied entry (one more stored message, the cursor moved on), alone, over a history of
// `range(0)` messages: the time per entry should not grow with the history.
void BM_SauvegardeApresEntree(benchmark::State& etat) {
    fakes::DossierTemporaire dossier;
    CoffrePartage coffre = std::make_shared<CoffreMemoire>();
    EspacePersonnel espace(chiffrement::nouveau_client_avec_cle_maitresse("cpt_b", "app_b1"), ConnexionE2e{});
    attacher_sauvegarde_espace(espace, crochet_sauvegarde(dossier.chemin() / "e2e", coffre));
    const std::size_t historique = static_cast<std::size_t>(etat.range(0));
    for (std::size_t i = 0; i < historique; ++i)
        espace.historique.push_back(message_stocke(i));
    if (!persister_espace(espace)) etat.SkipWithError("sauvegarde impossible");
    std::size_t rang = historique;
    for (auto _ : etat) {
        espace.historique.push_back(message_stocke(rang));
        espace.curseurs["conv-banc"] = std::to_string(++rang);
        if (!persister_espace(espace)) etat.SkipWithError("sauvegarde impossible");
    }
}
BENCHMARK(BM_SauvegardeApresEntree)->Arg(1'000)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond);

void BM_SerialiserEspace(benchmark::State& etat) {
    EspacePersonnel espace(chiffrement::nouveau_client_avec_cle_maitresse("cpt_b", "app_b1"), ConnexionE2e{});
    for (std::size_t i = 0; i < static_cast<std::size_t>(etat.range(0)); ++i)
        espace.historique.push_back(message_stocke(i));
    for (auto _ : etat)
        benchmark::DoNotOptimize(json_persiste_espace(espace));
}
BENCHMARK(BM_SerialiserEspace)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond);

void BM_EcrirePersiste(benchmark::State& etat) {
    Persiste p;
    for (std::size_t i = 0; i < static_cast<std::size_t>(etat.range(0)); ++i)
        p.historique.push_back(message_stocke(i));
    for (auto _ : etat)
        benchmark::DoNotOptimize(json_persiste(p).dump());
}
BENCHMARK(BM_EcrirePersiste)->Arg(10'000)->Unit(benchmark::kMillisecond);

void BM_EcrireMessagesUnParUn(benchmark::State& etat) {
    std::vector<MessageLocal> h;
    for (std::size_t i = 0; i < static_cast<std::size_t>(etat.range(0)); ++i)
        h.push_back(message_stocke(i));
    for (auto _ : etat) {
        std::string s;
        for (const auto& m : h)
            s += json_message_stocke(m).dump();
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_EcrireMessagesUnParUn)->Arg(10'000)->Unit(benchmark::kMillisecond);

void BM_SerialiserClient(benchmark::State& etat) {
    EspacePersonnel espace(chiffrement::nouveau_client_avec_cle_maitresse("cpt_b", "app_b1"), ConnexionE2e{});
    for (auto _ : etat)
        benchmark::DoNotOptimize(json_persiste_espace(espace));
}
BENCHMARK(BM_SerialiserClient)->Unit(benchmark::kMillisecond);

}  // namespace

// Search over a history of `range(0)` messages: every text normalised on every call, no index.
void BM_ChercherHistorique(benchmark::State& etat) {
    std::vector<MessageLocal> historique;
    for (std::size_t i = 0; i < static_cast<std::size_t>(etat.range(0)); ++i)
        historique.push_back(message_stocke(i));
    for (auto _ : etat)
        benchmark::DoNotOptimize(chercher_messages(historique, "Numéro 4999"));
}
BENCHMARK(BM_ChercherHistorique)->Arg(50'000)->Unit(benchmark::kMillisecond);

// A conversation of 2,000 messages in a history of 50,000, as the thread reads it (arg 0: whole, as before
// pages; arg 100: its latest page of 100), the JSON answer included.
void BM_HistoriqueConversation(benchmark::State& etat) {
    std::vector<MessageLocal> historique;
    for (std::size_t i = 0; i < 50'000; ++i) {
        historique.push_back(message_stocke(i));
        if (i % 25 != 0) historique.back().conversation_id = "autre";
        historique.back().id_client = "e2e_" + std::to_string(i);
    }
    PageHistorique page;
    if (etat.range(0) > 0) page.limite = static_cast<std::size_t>(etat.range(0));
    for (auto _ : etat) {
        auto r = page_conversation(historique, "conv-banc", page);
        benchmark::DoNotOptimize(json_liste_messages(*r).dump());
    }
}
BENCHMARK(BM_HistoriqueConversation)->Arg(0)->Arg(100)->Unit(benchmark::kMillisecond);

// An earlier page of 100 (the thread's page size) of a conversation of 12,500 messages in a history of
// 50,000, the JSON answer included: range(0) is the page's number from the end (1, 10, 100), range(1) the
// reading (0: a walk of the history from its end; 1: through the space's index, already built, as from the
// second read on).
void BM_PageConversation(benchmark::State& etat) {
    std::vector<MessageLocal> historique;
    std::vector<std::string> conversation;  // its idClients in history order
    for (std::size_t i = 0; i < 50'000; ++i) {
        historique.push_back(message_stocke(i));
        if (i % 4 != 0) historique.back().conversation_id = "autre";
        historique.back().id_client = "e2e_" + std::to_string(i);
        if (i % 4 == 0) conversation.push_back(historique.back().id_client);
    }
    const auto numero = static_cast<std::size_t>(etat.range(0));
    PageHistorique page{100, std::nullopt};
    if (numero > 1) page.avant = conversation[conversation.size() - (numero - 1) * 100];
    IndexConversations index;
    if (etat.range(1) == 1) (void)index.positions(historique, "conv-banc");
    for (auto _ : etat) {
        auto r = etat.range(1) == 1 ? page_conversation(historique, index, "conv-banc", page)
                                    : page_conversation(historique, "conv-banc", page);
        if (!r || r->size() != 100) etat.SkipWithError("page incomplète");
        benchmark::DoNotOptimize(json_liste_messages(*r).dump());
    }
}
BENCHMARK(BM_PageConversation)
    ->ArgsProduct({{1, 10, 100}, {0, 1}})
    ->ArgNames({"page", "index"})
    ->Unit(benchmark::kMicrosecond);

// The index built at the first read of a space just loaded: every message of a history of 50,000.
void BM_IndexerHistorique(benchmark::State& etat) {
    std::vector<MessageLocal> historique;
    for (std::size_t i = 0; i < 50'000; ++i) {
        historique.push_back(message_stocke(i));
        if (i % 4 != 0) historique.back().conversation_id = "autre";
        historique.back().id_client = "e2e_" + std::to_string(i);
    }
    for (auto _ : etat) {
        IndexConversations index;
        benchmark::DoNotOptimize(index.positions(historique, "conv-banc").size());
    }
}
BENCHMARK(BM_IndexerHistorique)->Unit(benchmark::kMillisecond);

// One text sent end to end by A1: seal, save through the vault into etat.bin, POST to the loopback fake.
void BM_EnvoyerTexte(benchmark::State& etat) {
    Banc banc;
    attacher_sauvegarde_espace(*banc.a1, crochet_sauvegarde(banc.dossier.chemin() / "e2e-a1", banc.coffre));
    for (auto _ : etat)
        if (!envoyer_texte(*banc.a1, "conv-banc", "Bonjour, à demain.", false)) etat.SkipWithError("refus");
}
BENCHMARK(BM_EnvoyerTexte)->Unit(benchmark::kMillisecond);

// One 1 KiB text of a 1,000-member conversation received by B1 as the log's catch-up receives it
// (chiffrement::recevoir_message: conversation checks, decryption, sender and envelope checks), its
// 500 messages taken in turn and the key store put back when they run out.
struct Conversation1000 {
    chiffrement::ClientE2e a1 = chiffrement::nouveau_client_avec_cle_maitresse("cpt_a", "app_a1");
    chiffrement::ClientE2e b1 = chiffrement::nouveau_client_avec_cle_maitresse("cpt_b", "app_b1");
    mls::MagasinCles initial;
    std::vector<std::string> messages;

    Conversation1000() {
        const std::string conversation = "conv-banc";
        const mls::DureeVie duree{0, 4'000'000'000};
        const auto propre_a = chiffrement::identite_membre_propre(a1);
        chiffrement::Octets privee;
        auto feuille = mls::creer_feuille(propre_a.identifiant, a1.cle_appareil.graine(),
                                          propre_a.cle_signature, duree, privee);
        auto groupe = mls::Groupe::creer(chiffrement::id_groupe(conversation), *feuille, privee,
                                         a1.cle_appareil.graine())
                          .value();
        const auto propre_b = chiffrement::identite_membre_propre(b1);
        auto paquet_b = mls::creer_paquet(propre_b.identifiant, b1.cle_appareil.graine(),
                                          propre_b.cle_signature, duree, false)
                            .value();
        (void)mls::garder_paquet(b1.magasin, paquet_b);
        std::vector<mls::PaquetCles> paquets{paquet_b.paquet};
        for (std::size_t i = 2; i < 1000; ++i) {
            mls::Identifiant id;
            id.type = mls::identifiant_basique;
            const std::string nom = "cpt_x/app_" + std::to_string(i);
            id.identite.assign(nom.begin(), nom.end());
            const auto s = mls::ed25519_generer();
            paquets.push_back(mls::creer_paquet(id, s.privee, s.publique, duree, false).value().paquet);
        }
        auto commit = groupe.commettre(paquets, {}, true).value();
        (void)mls::sauver_groupe(a1.magasin, *commit.suivant);
        a1.groupes[conversation] = {};
        auto adhesion = mls::preparer_adhesion(b1.magasin, commit.bienvenue.value()).value();
        (void)mls::confirmer_adhesion(b1.magasin, adhesion);
        b1.groupes[conversation] = {};
        b1.annuaire["app_a1"] = *chiffrement::appareil_public_propre(a1);
        b1.carnet.contacts["cpt_a"] = {*a1.cle_maitre_publique, false, false, {}};
        for (std::size_t i = 0; i < 500; ++i)
            messages.push_back(chiffrement::preparer_message(a1, conversation, "texte",
                                                             std::string(1024, 'x'), 1'700'000'000'000)
                                   ->message);
        initial = b1.magasin;
    }
};

void BM_RecevoirTexte1Kio_1000Membres(benchmark::State& etat) {
    Conversation1000 c;
    std::size_t i = 0;
    for (auto _ : etat) {
        if (i == c.messages.size()) {
            etat.PauseTiming();
            c.b1.magasin = c.initial;
            i = 0;
            etat.ResumeTiming();
        }
        auto recu = chiffrement::recevoir_message(c.b1, "conv-banc", c.messages[i++]);
        if (!recu) etat.SkipWithError("message refusé");
        benchmark::DoNotOptimize(recu);
    }
}
BENCHMARK(BM_RecevoirTexte1Kio_1000Membres)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
