// Conversations, sending and attachments on spaces of the fake service, the search's normalisation, and
// the long poll's answers other than 200.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <future>
#include <random>
#include <set>
#include <thread>

#include "coffre/fichiers_mis_de_cote.h"
#include "commun/json_analyse.h"
#include "e2e/banc_service_e2e.h"
#include "e2e/conversations_e2e.h"
#include "e2e/enregistrement_appareil.h"
#include "e2e/envoi_e2e.h"
#include "e2e/fichiers_e2e.h"
#include "e2e/journal_e2e.h"
#include "e2e/journal_essai.h"
#include "e2e/recherche_e2e.h"
#include "e2e/reseau_service_e2e.h"
#include "e2e/synchro_longue_e2e.h"

namespace tarvenn::e2e {
namespace {

using essai::ReseauService;
using Conversations = ReseauService;

std::vector<std::string> id_clients_postes(const fakes::ServiceE2eFactice& service,
                                           const std::string& chemin) {
    std::vector<std::string> ids;
    for (const auto& r : service.requetes())
        if (r.methode == "POST" && r.chemin == chemin)
            ids.push_back(nlohmann::json::parse(r.corps)["idClient"].get<std::string>());
    return ids;
}

TEST_F(Conversations, EpoqueRefuseeRattrapeEtRenvoieAvecUnNouvelId) {
    ASSERT_TRUE(creer_conversation(*a1, "c1", {}));
    const fakes::ServiceE2eFactice::Reponse epoque{409, R"({"erreur":"epoque"})"};
    const struct {
        int refus;
        bool accepte;
        std::size_t posts;
    } cas[] = {{2, true, 3}, {4, false, 4}};
    for (const auto& c : cas) {
        const std::string id = "c-" + std::to_string(c.refus);
        ASSERT_TRUE(creer_conversation(*a1, id, {}));
        const std::string chemin = "/conversations/" + id + "/messages";
        for (int i = 0; i < c.refus; ++i)
            service.scripter_une_fois("POST", chemin, epoque);
        const std::size_t avant = a1->historique.size();
        auto r = envoyer_texte(*a1, id, "bonjour", false);
        const auto ids = id_clients_postes(service, chemin);
        ASSERT_EQ(ids.size(), c.posts) << id;
        EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), c.posts);
        EXPECT_EQ(requetes("GET", "/conversations/" + id + "/messages"), std::min<std::size_t>(c.refus, 3));
        if (c.accepte) {
            ASSERT_TRUE(r);
            EXPECT_EQ(*r, ids.back());
            ASSERT_EQ(a1->historique.size(), avant + 1);
            EXPECT_EQ(a1->historique.back().id_client, ids.back());
            EXPECT_FALSE(a1->historique.back().preuve);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(message_erreur_service(r.error()), "Refusé par le service (409 epoque).");
            EXPECT_EQ(a1->historique.size(), avant);
        }
    }
}

TEST_F(Conversations, SecondeCreationRefuseeParMlsMemeApresUnRefusDuService) {
    service.scripter_une_fois("POST", "/conversations/c1/groupe", {500, R"({"erreur":"panne"})"});
    auto premiere = creer_conversation(*a1, "c1", {});
    ASSERT_FALSE(premiere);
    EXPECT_EQ(message_erreur_service(premiere.error()), "Refusé par le service (500 panne).");
    EXPECT_TRUE(a1->client.groupes.contains("c1"));
    auto seconde = creer_conversation(*a1, "c1", {});
    ASSERT_FALSE(seconde);
    EXPECT_EQ(message_erreur_service(seconde.error()),
              "MLS : cette conversation existe déjà sur cet appareil");
}

TEST_F(Conversations, RetraitDUnCompteAbsentNePublieRien) {
    conversation_a_trois("c1");
    auto r = retirer_compte(*a1, "c1", "cpt_z");
    ASSERT_FALSE(r);
    EXPECT_EQ(message_erreur_service(r.error()), "aucun changement en attente");
    EXPECT_EQ(requetes("POST", "/conversations/c1/commits"), 1u);  // the addition only
    ASSERT_TRUE(retirer_compte(*a1, "c1", "cpt_b"));
    EXPECT_EQ(appareils_service("c1"), (std::vector<std::string>{"app_a1", "app_a2"}));
}

// A device that joined the account later is added to every active conversation; one refusal does not stop
// the others, and a conversation this device left is not touched.
TEST_F(Conversations, CompleterGroupesAjouteLeNouvelAppareilDuCompte) {
    EXPECT_EQ(completer_groupes(*a1), 0u);
    for (const char* id : {"c1", "c2", "c3", "c4"})
        ASSERT_TRUE(creer_conversation(*a1, id, {}));
    a1->client.groupes["c4"].retire = true;
    auto client_a3 = chiffrement::nouvelle_identite_appareil("cpt_a", "app_a3");
    chiffrement::attacher_cle_maitresse(client_a3, *a1->client.cle_maitre);
    auto a3 = ouvrir(std::move(client_a3), "jeton-a");
    service.scripter("POST", "/conversations/c2/commits", {500, R"({"erreur":"panne"})"});
    EXPECT_EQ(completer_groupes(*a1), 2u);
    const std::vector<std::string> avec_a3{"app_a1", "app_a2", "app_a3"};
    const std::vector<std::string> sans_a3{"app_a1", "app_a2"};
    EXPECT_EQ(appareils_service("c1"), avec_a3);
    EXPECT_EQ(appareils_service("c2"), sans_a3);
    EXPECT_EQ(appareils_service("c3"), avec_a3);
    EXPECT_EQ(appareils_service("c4"), sans_a3);
}

// A post whose answer is lost is entered into the history when the log shows it came from this device.
TEST_F(Conversations, EnvoiSansReponseEntreAuRetourDuJournal) {
    ASSERT_TRUE(creer_conversation(*a1, "c1", {}));
    fakes::ServiceE2eFactice::Reponse coupe;
    coupe.statut = 0;
    coupe.coupure = true;
    service.scripter_une_fois("POST", "/conversations/c1/messages", coupe);
    auto r = envoyer_texte(*a1, "c1", "perdu puis retrouvé", false);
    ASSERT_FALSE(r);
    EXPECT_TRUE(a1->historique.empty());
    ASSERT_TRUE(rattraper_conversation(*a1, "c1"));
    ASSERT_EQ(a1->historique.size(), 1u);
    EXPECT_EQ(a1->historique[0].contenu, "perdu puis retrouvé");
    EXPECT_EQ(a1->historique[0].id_client, id_clients_postes(service, "/conversations/c1/messages").at(0));
}

// Nothing leaves unless the space is saved first (a message sent from an older state after a restart would
// reuse its ratchet step): a failed save is answered with its text and the service gets nothing; once saves
// work again, the next send goes.
TEST_F(Conversations, EnvoiRetenuQuandLaSauvegardeEchoue) {
    using chiffrement::ErreurService;
    ASSERT_TRUE(creer_conversation(*a1, "c1", {}));
    const std::string plein = "enregistrement de etat.bin impossible : plus de place sur le disque";
    auto crochet = a1->crochet;
    a1->crochet = [&](EspacePersonnel&) -> std::expected<void, std::string> {
        return std::unexpected(plein);
    };
    auto r = envoyer_texte(*a1, "c1", "bonjour", false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), ErreurService{ErreurService::Stockage{plein}});
    EXPECT_EQ(message_erreur_service(r.error()), plein);
    EXPECT_TRUE(id_clients_postes(service, "/conversations/c1/messages").empty());
    EXPECT_TRUE(a1->envois_non_confirmes.empty());
    EXPECT_TRUE(a1->historique.empty());

    a1->crochet = crochet;
    ASSERT_TRUE(envoyer_texte(*a1, "c1", "bonjour", false));
    EXPECT_EQ(id_clients_postes(service, "/conversations/c1/messages").size(), 1u);
}

// A device of the fixture moved onto disk as the program holds it (its folder, vault and session), and read
// back from there as the next start of the program would.
struct AppareilSurDisque {
    AppareilSurDisque(fakes::ServiceE2eFactice& service, std::shared_ptr<execution::http::MoteurHttp> http,
                      std::unique_ptr<EspacePersonnel> espace, const std::string& jeton)
        : transport{std::move(http), service.fichier_ca()} {
        coffre->secrets["session-e2e"] = json_session_e2e({service.base(), espace->client.compte_id, jeton});
        auto r = etat->installer_espace(etat->generation(), std::move(espace));
        EXPECT_TRUE(r) << r.error();
    }
    void redemarrer() { etat = std::make_unique<EtatE2e>(dossier, coffre, transport); }
    std::vector<std::string> contenus(const std::string& conversation) {
        auto h = historique_e2e(*etat, conversation);
        EXPECT_TRUE(h) << h.error();
        std::vector<std::string> c;
        if (h)
            for (const auto& m : *h)
                c.push_back(m["contenu"].get<std::string>());
        return c;
    }
    std::filesystem::path journal() const { return essai::journal_historique(dossier); }

    fakes::DossierTemporaire temporaire;
    std::filesystem::path dossier = temporaire.chemin() / "e2e";
    std::shared_ptr<essai::CoffreEssai> coffre = std::make_shared<essai::CoffreEssai>();
    TransportE2e transport;
    std::unique_ptr<EtatE2e> etat = std::make_unique<EtatE2e>(dossier, coffre, transport);
};

// The answer to a post is lost and the program stops before its next synchronisation: the attempt was kept
// with the state, so after the restart the log's echo enters it into the sender's history, once.
TEST_F(Conversations, EnvoiSansReponsePuisArretEntreAuRetourDuJournal) {
    ASSERT_TRUE(creer_conversation(*a1, "c1", {"cpt_b"}));
    ASSERT_EQ(types(synchroniser(*b1)), std::vector<std::string>{"rejoint"});
    AppareilSurDisque a(service, http, std::move(a1), "jeton-a");
    ASSERT_TRUE(envoyer_e2e(*a.etat, "c1", "avant", false));
    fakes::ServiceE2eFactice::Reponse coupe;
    coupe.statut = 0;
    coupe.coupure = true;
    service.scripter_une_fois("POST", "/conversations/c1/messages", coupe);
    auto r = envoyer_e2e(*a.etat, "c1", "réponse perdue", false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Service injoignable. Réessayez dans un instant.");
    EXPECT_EQ(contenus(synchroniser(*b1)), (std::vector<std::string>{"avant", "réponse perdue"}));

    a.redemarrer();
    EXPECT_EQ(a.contenus("c1"), std::vector<std::string>{"avant"});
    ASSERT_TRUE(synchroniser_e2e(*a.etat));
    EXPECT_EQ(a.contenus("c1"), (std::vector<std::string>{"avant", "réponse perdue"}));
    auto h = historique_e2e(*a.etat, "c1");
    ASSERT_TRUE(h);
    EXPECT_EQ((*h)[1]["idClient"], id_clients_postes(service, "/conversations/c1/messages").at(1));
    // Settled once: neither a later pass nor another restart enters it again.
    ASSERT_TRUE(synchroniser_e2e(*a.etat));
    a.redemarrer();
    ASSERT_TRUE(synchroniser_e2e(*a.etat));
    EXPECT_EQ(a.contenus("c1"), (std::vector<std::string>{"avant", "réponse perdue"}));
}

// The history's journal damaged before its end (its first record altered, then the file cut inside a later
// record): each time the conversation's cursor goes back to the last message still held, or to where this
// device joined, so the messages after it are fetched again. Their keys were spent when they were first
// read: they come back as unreadable lines in their place; nothing still held comes twice, and nothing from
// before the device joined comes at all.
TEST_F(Conversations, JournalAbimeAvantSaFinRelitLaSuite) {
    ASSERT_TRUE(creer_conversation(*a1, "c1", {}));
    ASSERT_TRUE(envoyer_texte(*a1, "c1", "avant l'arrivée de B", false));
    ASSERT_TRUE(ajouter_membres(*a1, "c1", {"cpt_b"}));
    AppareilSurDisque b(service, http, std::move(b1), "jeton-b");
    ASSERT_TRUE(synchroniser_e2e(*b.etat));
    auto recevoir = [&](const std::vector<std::string>& textes) {
        for (const auto& t : textes) {
            ASSERT_TRUE(envoyer_texte(*a1, "c1", t, false));
            ASSERT_TRUE(synchroniser_e2e(*b.etat));
        }
    };
    // The offset of the journal's record `n` (from 0), after its length.
    auto debut_enregistrement = [&](std::size_t n) {
        std::ifstream f(b.journal(), std::ios::binary);
        std::vector<unsigned char> octets(std::istreambuf_iterator<char>(f), {});
        std::size_t position = 0;
        for (std::size_t i = 0; i < n; ++i)
            position +=
                4 + ((std::size_t{octets[position]} << 24) | (std::size_t{octets[position + 1]} << 16) |
                     (std::size_t{octets[position + 2]} << 8) | octets[position + 3]);
        return position + 4;
    };
    const std::string illisible = texte_message_illisible;

    recevoir({"un", "deux", "trois"});
    ASSERT_EQ(b.contenus("c1"), (std::vector<std::string>{"un", "deux", "trois"}));
    {
        std::fstream f(b.journal(), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(debut_enregistrement(0) + 30));
        f.put('\x5a');
    }
    b.redemarrer();
    EXPECT_EQ(b.contenus("c1"), std::vector<std::string>{});
    ASSERT_TRUE(synchroniser_e2e(*b.etat));
    EXPECT_EQ(b.contenus("c1"), (std::vector<std::string>{illisible, illisible, illisible}));

    recevoir({"quatre", "cinq"});
    std::filesystem::resize_file(b.journal(), debut_enregistrement(3) + 10);
    b.redemarrer();
    ASSERT_TRUE(synchroniser_e2e(*b.etat));
    recevoir({"six"});
    const std::vector<std::string> attendu{illisible, illisible, illisible, illisible, illisible, "six"};
    EXPECT_EQ(b.contenus("c1"), attendu);
    auto h = historique_e2e(*b.etat, "c1");
    ASSERT_TRUE(h);
    std::set<std::string> ids;
    for (const auto& m : *h)
        ids.insert(m["idClient"].get<std::string>());
    EXPECT_EQ(ids.size(), attendu.size());
    b.redemarrer();
    ASSERT_TRUE(synchroniser_e2e(*b.etat));
    EXPECT_EQ(b.contenus("c1"), attendu);
}

// The journal zeroed while the program was off: the damaged file is kept aside byte for byte and told once,
// the conversation is read again from the service, and this device's own messages, which it can never open,
// are said to be unreadable in their place instead of vanishing.
TEST_F(Conversations, JournalAbimeGardeDeCoteEtMessagesPropresDits) {
    ASSERT_TRUE(creer_conversation(*a1, "c1", {"cpt_b"}));
    AppareilSurDisque b(service, http, std::move(b1), "jeton-b");
    ASSERT_TRUE(synchroniser_e2e(*b.etat));
    for (const char* t : {"un", "deux"}) {
        ASSERT_TRUE(envoyer_texte(*a1, "c1", t, false));
        ASSERT_TRUE(synchroniser_e2e(*b.etat));
    }
    for (const char* t : {"moi un", "moi deux"})
        ASSERT_TRUE(envoyer_e2e(*b.etat, "c1", t, false));
    ASSERT_TRUE(envoyer_texte(*a1, "c1", "trois", false));
    ASSERT_TRUE(synchroniser_e2e(*b.etat));
    ASSERT_EQ(b.contenus("c1").size(), 5u);

    const auto journal = b.journal();
    const auto taille = std::filesystem::file_size(journal);
    const std::string zeros(taille, '\0');
    std::ofstream(journal, std::ios::binary | std::ios::trunc) << zeros;
    (void)coffre::prendre_fichiers_mis_de_cote();
    b.redemarrer();
    EXPECT_EQ(b.contenus("c1"), std::vector<std::string>{});
    const auto dits = coffre::prendre_fichiers_mis_de_cote();
    ASSERT_EQ(dits.size(), 1u);
    EXPECT_EQ(dits[0].fichier, journal.filename().string());
    {
        std::ifstream f(dits[0].copie, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), zeros) << "kept as it was";
    }
    ASSERT_TRUE(synchroniser_e2e(*b.etat));
    const std::string illisible = texte_message_illisible;
    EXPECT_EQ(b.contenus("c1"), std::vector<std::string>(5, illisible));
    auto h = historique_e2e(*b.etat, "c1");
    ASSERT_TRUE(h);
    std::size_t miens = 0;
    for (const auto& m : *h)
        if (m["compteId"] == "cpt_b") ++miens;
    EXPECT_EQ(miens, 2u) << h->dump();
    // Said once: another start and pass neither set anything aside nor add a line.
    b.redemarrer();
    ASSERT_TRUE(synchroniser_e2e(*b.etat));
    EXPECT_EQ(b.contenus("c1"), std::vector<std::string>(5, illisible));
    EXPECT_TRUE(coffre::prendre_fichiers_mis_de_cote().empty());
    EXPECT_TRUE(std::filesystem::exists(dits[0].copie));
}

// The user's own messages sent after the last one received, some echoed by the log before the stop and some
// not, then the journal damaged three ways: every message lost keeps a line in its place, the user's own
// included; nothing still held comes twice; and the file set aside says how many messages it lost.
TEST_F(Conversations, JournalAbimeGardeUneLignePourChaqueMessagePerdu) {
    const std::string illisible = texte_message_illisible;
    struct Cas {
        const char* nom;
        // Damages the journal of four records and more; gives the records still read.
        std::function<std::size_t(const std::filesystem::path&)> abimer;
    };
    // The offset of record `n` (from 0), its length included.
    auto enregistrement = [](const std::filesystem::path& journal, std::size_t n) {
        std::ifstream f(journal, std::ios::binary);
        std::vector<unsigned char> o(std::istreambuf_iterator<char>(f), {});
        std::size_t p = 0;
        for (std::size_t i = 0; i < n; ++i)
            p += 4 + ((std::size_t{o[p]} << 24) | (std::size_t{o[p + 1]} << 16) |
                      (std::size_t{o[p + 2]} << 8) | o[p + 3]);
        return p;
    };
    const std::vector<Cas> cas{
        {"coupé dans le quatrième",
         [&](const std::filesystem::path& j) {
             std::filesystem::resize_file(j, enregistrement(j, 3) + 12);
             return std::size_t{3};
         }},
        {"mis à zéro",
         [](const std::filesystem::path& j) {
             const std::string zeros(std::filesystem::file_size(j), '\0');
             std::ofstream(j, std::ios::binary | std::ios::trunc) << zeros;
             return std::size_t{0};
         }},
        {"un octet inversé dans le deuxième",
         [&](const std::filesystem::path& j) {
             std::fstream f(j, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(static_cast<std::streamoff>(enregistrement(j, 1) + 40));
             const int c = f.peek();
             f.put(static_cast<char>(c ^ 0x01));
             return std::size_t{1};
         }},
    };
    for (const auto& [nom, abimer] : cas) {
        SCOPED_TRACE(nom);
        fakes::ServiceE2eFactice service_cas;
        service_cas.activer_modele({{"jeton-a", "cpt_a"}, {"jeton-b", "cpt_b"}});
        auto ouvrir_cas = [&](chiffrement::ClientE2e client, const std::string& jeton) {
            auto e = std::make_unique<EspacePersonnel>(
                std::move(client),
                ConnexionE2e{service_cas.base(), jeton, TransportE2e{http, service_cas.fichier_ca()}});
            EXPECT_TRUE(enregistrer_appareil_maintenant(*e));
            return e;
        };
        auto a = ouvrir_cas(chiffrement::nouveau_client_avec_cle_maitresse("cpt_a", "app_a1"), "jeton-a");
        auto b1_cas =
            ouvrir_cas(chiffrement::nouveau_client_avec_cle_maitresse("cpt_b", "app_b1"), "jeton-b");
        ASSERT_TRUE(creer_conversation(*a, "c1", {"cpt_b"}));
        AppareilSurDisque b(service_cas, http, std::move(b1_cas), "jeton-b");
        ASSERT_TRUE(synchroniser_e2e(*b.etat));
        for (const char* t : {"un", "deux"}) {
            ASSERT_TRUE(envoyer_texte(*a, "c1", t, false));
            ASSERT_TRUE(synchroniser_e2e(*b.etat));
        }
        ASSERT_TRUE(envoyer_e2e(*b.etat, "c1", "moi un", false));
        ASSERT_TRUE(synchroniser_e2e(*b.etat));  // its echo read before the stop
        for (const char* t : {"moi deux", "moi trois"})
            ASSERT_TRUE(envoyer_e2e(*b.etat, "c1", t, false));
        const std::vector<std::string> avant{"un", "deux", "moi un", "moi deux", "moi trois"};
        ASSERT_EQ(b.contenus("c1"), avant);

        const std::size_t gardes = abimer(b.journal());
        (void)coffre::prendre_fichiers_mis_de_cote();
        b.redemarrer();
        std::vector<std::string> attendu(avant.begin(), avant.begin() + static_cast<std::ptrdiff_t>(gardes));
        EXPECT_EQ(b.contenus("c1"), attendu);
        const auto dits = coffre::prendre_fichiers_mis_de_cote();
        ASSERT_EQ(dits.size(), 1u);
        EXPECT_EQ(dits[0].messages_perdus, avant.size() - gardes);

        ASSERT_TRUE(synchroniser_e2e(*b.etat));
        attendu.resize(avant.size(), illisible);
        EXPECT_EQ(b.contenus("c1"), attendu);
        auto h = historique_e2e(*b.etat, "c1");
        ASSERT_TRUE(h);
        std::size_t miens = 0;
        for (const auto& m : *h)
            if (m["compteId"] == "cpt_b") ++miens;
        EXPECT_EQ(miens, 3u) << h->dump();
        // Settled: a message sent now is its own line, and neither a pass nor a restart adds any other.
        ASSERT_TRUE(envoyer_e2e(*b.etat, "c1", "après", false));
        ASSERT_TRUE(synchroniser_e2e(*b.etat));
        b.redemarrer();
        ASSERT_TRUE(synchroniser_e2e(*b.etat));
        attendu.push_back("après");
        EXPECT_EQ(b.contenus("c1"), attendu);
    }
}

// etat.bin damaged while the program was off (its keys still in the vault): it is kept aside with the
// journal whose key it holds, both told, and the space reads as not opened on this device instead of
// answering "illisible" until the user deletes it.
TEST_F(Conversations, EtatAbimeGardeDeCoteEtDit) {
    ASSERT_TRUE(creer_conversation(*a1, "c1", {"cpt_b"}));
    AppareilSurDisque b(service, http, std::move(b1), "jeton-b");
    ASSERT_TRUE(synchroniser_e2e(*b.etat));
    ASSERT_TRUE(envoyer_texte(*a1, "c1", "un", false));
    ASSERT_TRUE(synchroniser_e2e(*b.etat));
    const auto etat = b.dossier / fichier_etat;
    std::string abime;
    {
        std::ifstream f(etat, std::ios::binary);
        abime.assign(std::istreambuf_iterator<char>(f), {});
    }
    abime[abime.size() / 2] ^= 0x20;
    std::ofstream(etat, std::ios::binary | std::ios::trunc) << abime;
    const auto journal = b.journal().filename().string();
    (void)coffre::prendre_fichiers_mis_de_cote();
    b.redemarrer();
    auto r = historique_e2e(*b.etat, "c1");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), texte_espace_non_ouvert);
    EXPECT_FALSE(std::filesystem::exists(etat));
    const auto dits = coffre::prendre_fichiers_mis_de_cote();
    ASSERT_EQ(dits.size(), 2u);
    EXPECT_EQ(dits[0].fichier, fichier_etat);
    EXPECT_EQ(dits[1].fichier, journal);
    std::ifstream f(dits[0].copie, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), abime);
    EXPECT_TRUE(std::filesystem::exists(dits[1].copie));
}

TEST_F(Conversations, PieceJointeVerifieeContreSonDescripteur) {
    ASSERT_TRUE(creer_conversation(*a1, "c1", {}));
    auto d = envoyer_piece(*a1, "c1", "note.txt", "text/plain", "Ym9uam91cg==", false);
    ASSERT_TRUE(d) << d.error();
    EXPECT_EQ(d->taille, 7u);
    EXPECT_EQ(demander_piece(*a1, *d).value_or(""), "Ym9uam91cg==");
    EXPECT_EQ(a1->historique.back().genre, "piece");
    EXPECT_EQ(a1->historique.back().contenu, json_descripteur(*d).dump());

    DescripteurPiece taille_fausse = *d;
    taille_fausse.taille = 99;
    EXPECT_TRUE(demander_piece(*a1, taille_fausse));
    DescripteurPiece autre_empreinte = *d;
    autre_empreinte.sha256 = chiffrement::encoder_base64(std::string(32, 'x'));
    auto r = demander_piece(*a1, autre_empreinte);
    ASSERT_FALSE(r);
    EXPECT_EQ(message_erreur_service(r.error()), "intégrité de la pièce jointe rompue");

    // A download larger than any attachment is cut short and refused.
    service.scripter(
        "GET", "/pieces/" + d->id,
        {200, R"({"contenu":")" + std::string(taille_piece_max / 3 * 4 + 100'000, 'A') + R"("})"});
    r = demander_piece(*a1, *d);
    ASSERT_FALSE(r);
    EXPECT_EQ(message_erreur_service(r.error()), "intégrité de la pièce jointe rompue");
}

// Another account's text of megabytes and its attachment named with 100,000 characters: signed, they are
// never cut; each keeps its place in the thread as a message that does not open, and none of it is stored.
TEST_F(Conversations, MessagesHorsBornesGardentLeurPlaceSansLeurContenu) {
    ASSERT_TRUE(creer_conversation(*b1, "c1", {"cpt_a"}));
    ASSERT_EQ(types(synchroniser(*a1)), std::vector<std::string>{"rejoint"});
    DescripteurPiece d;
    d.id = "p1";
    d.nom = std::string(100'000, 'n');
    d.type_mime = "text/plain";
    d.taille = 1;
    d.cle = d.nonce = d.sha256 = "AA==";
    ASSERT_TRUE(envoyer(*b1, "c1", std::string(5'000'000, 'x')));
    ASSERT_TRUE(envoyer(*b1, "c1", json_descripteur(d).dump(), "piece"));
    d.nom = std::string(255, 'n');
    ASSERT_TRUE(envoyer(*b1, "c1", json_descripteur(d).dump(), "piece"));
    // A long text a person could paste (100,000 accented letters) is kept whole.
    std::string long_texte;
    for (int i = 0; i < 100'000; ++i)
        long_texte += "é";
    ASSERT_TRUE(envoyer(*b1, "c1", long_texte));

    const auto recus = synchroniser(*a1);
    const std::vector<std::string> attendus = {texte_message_illisible, texte_message_illisible,
                                               json_descripteur(d).dump(), long_texte};
    EXPECT_EQ(contenus(recus), attendus);
    std::size_t octets = 0;
    for (const auto& m : a1->historique)
        octets += m.contenu.size() + (m.preuve ? m.preuve->contenu.size() : 0);
    EXPECT_LT(octets, 2 * long_texte.size() + 20'000u);
}

// The sender refuses, with its reason, what the receiver would not keep: a text or an attachment name just
// over its bound leaves nothing (no upload, no post); one at its bound goes, and opens on the other side.
TEST_F(Conversations, EnvoisHorsBornesRefusesAvantDePartir) {
    service.ajouter_jeton("jeton-essai", "cpt_c");
    essai::AppareilEssai c(service);
    c.installer(chiffrement::nouveau_client_avec_cle_maitresse("cpt_c", "app_c1"));
    ASSERT_TRUE(c.etat->avec_espace([](EspacePersonnel& e) -> std::expected<JsonE2e, std::string> {
        if (auto r = enregistrer_appareil_maintenant(e); !r)
            return std::unexpected(message_erreur_service(r.error()));
        return JsonE2e();
    }));
    ASSERT_TRUE(creer_conversation(*a1, "c1", {"cpt_c"}));
    ASSERT_TRUE(synchroniser_long_e2e(*c.etat, 0));

    auto fois = [](std::string_view motif, std::size_t n) {
        std::string t;
        for (std::size_t i = 0; i < n; ++i)
            t += motif;
        return t;
    };
    const std::string texte_refuse = "Message trop long pour être envoyé : 100\u202f000 caractères au plus.";
    const std::string nom_refuse = "Nom de fichier trop long pour être envoyé : 255 caractères au plus.";
    struct Cas {
        std::string genre;  // "texte", or "piece" for an attachment named `valeur`
        std::string valeur;
        std::optional<std::string> refus;
    };
    const Cas cas[] = {
        {"texte", fois("x", 100'000), std::nullopt},      {"texte", fois("é", 100'000), std::nullopt},
        {"texte", fois("x", 100'001), texte_refuse},      {"texte", fois("é", 100'001), texte_refuse},
        {"texte", fois("x", 5'000'000), texte_refuse},    {"piece", fois("n", 251) + ".txt", std::nullopt},
        {"piece", fois("é", 251) + ".txt", std::nullopt}, {"piece", fois("n", 252) + ".txt", nom_refuse},
        {"piece", fois("é", 252) + ".txt", nom_refuse},
    };
    std::vector<std::string> partis;
    for (const auto& k : cas) {
        SCOPED_TRACE(k.genre + " de " + std::to_string(k.valeur.size()) + " octets");
        const auto posts_avant = requetes("POST", "/conversations/c1/messages");
        const auto pieces_avant = requetes("POST", "/conversations/c1/pieces");
        auto r = k.genre == "texte" ? envoyer_e2e(*c.etat, "c1", k.valeur, false)
                                    : envoyer_piece_e2e(*c.etat, "c1", k.valeur, "text/plain", "QQ==", false);
        if (k.refus) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), *k.refus);
            EXPECT_EQ(requetes("POST", "/conversations/c1/messages"), posts_avant);
            EXPECT_EQ(requetes("POST", "/conversations/c1/pieces"), pieces_avant);
        } else {
            ASSERT_TRUE(r) << r.error();
            partis.push_back(k.genre == "texte" ? k.valeur : (*r)["nom"].get<std::string>());
        }
    }
    // What left opens on the receiving side, the texts whole and each attachment under its name.
    std::vector<std::string> recus;
    for (const auto& m : contenus(synchroniser(*a1)))
        recus.push_back(m.starts_with("{") ? JsonE2e::parse(m)["nom"].get<std::string>() : m);
    EXPECT_EQ(recus, partis);
}

// The long poll of a device added to a conversation: the joining call says "suite" (its conversation was not
// among the cursors), the next one asks for it and brings the message; the own directory is asked once.
TEST_F(Conversations, AttenteLongueRejointPuisRecoit) {
    service.ajouter_jeton("jeton-essai", "cpt_c");
    essai::AppareilEssai c(service);
    c.installer(chiffrement::nouveau_client_avec_cle_maitresse("cpt_c", "app_c1"));
    ASSERT_TRUE(c.etat->avec_espace([](EspacePersonnel& e) -> std::expected<JsonE2e, std::string> {
        if (auto r = enregistrer_appareil_maintenant(e); !r)
            return std::unexpected(message_erreur_service(r.error()));
        return JsonE2e();
    }));
    ASSERT_TRUE(creer_conversation(*a1, "c1", {"cpt_c"}));

    auto joint = synchroniser_long_e2e(*c.etat, 0);
    ASSERT_TRUE(joint) << joint.error();
    EXPECT_EQ((*joint)["etat"], "suite");
    EXPECT_EQ((*joint)["nouveaux"].back(), JsonE2e::parse(R"({"type":"rejoint","conversation_id":"c1"})"));

    ASSERT_TRUE(envoyer_texte(*a1, "c1", "salut", false));
    auto recu = synchroniser_long_e2e(*c.etat, 100);
    ASSERT_TRUE(recu) << recu.error();
    EXPECT_EQ((*recu)["etat"], "ok");
    ASSERT_EQ((*recu)["nouveaux"].size(), 1u);
    EXPECT_EQ((*recu)["nouveaux"][0]["message"]["contenu"], "salut");

    std::vector<JsonE2e> corps;
    std::size_t annuaire_propre = 0;
    for (const auto& r : service.requetes()) {
        if (r.chemin == "/sync") corps.push_back(JsonE2e::parse(r.corps));
        if (r.autorisation == "Bearer jeton-essai" && r.chemin == "/identite?comptes=cpt_c")
            ++annuaire_propre;
    }
    ASSERT_EQ(corps.size(), 2u);
    EXPECT_EQ(corps[0]["curseurs"], JsonE2e::object());
    EXPECT_EQ(corps[1]["curseurs"].size(), 1u);
    EXPECT_TRUE(corps[1]["curseurs"].contains("c1"));
    EXPECT_EQ(corps[1]["attendre"], 25);
    EXPECT_EQ(corps[1]["limite"], 200);
    EXPECT_EQ(annuaire_propre, 1u);
}

TEST(LectureDescripteur, ChampsManquantsOuEnDouble) {
    const struct {
        const char* texte;
        const char* erreur;
    } cas[] = {
        {R"({"id":"p","nom":"n","typeMime":"t","taille":1,"cle":"k","nonce":"n"})", "missing field `sha256`"},
        {R"({"id":"p","nom":"n","nom":"m","typeMime":"t","taille":1,"cle":"k","nonce":"n","sha256":"s"})",
         "duplicate field `nom`"},
        {R"({"id":"p","nom":"n","typeMime":"t","taille":-1,"cle":"k","nonce":"n","sha256":"s"})", "invalid"},
    };
    for (const auto& c : cas) {
        auto arbre = commun::analyser_json_strict(c.texte, commun::DoublonsJson::gardes);
        ASSERT_TRUE(arbre);
        auto d = lire_descripteur(*arbre);
        ASSERT_FALSE(d) << c.texte;
        EXPECT_NE(d.error().find(c.erreur), std::string::npos) << d.error();
    }
    auto bon = lire_descripteur(nlohmann::ordered_json::parse(
        R"({"autre":1,"id":"p","nom":"n","typeMime":"t","taille":1,"cle":"k","nonce":"n","sha256":"s"})"));
    ASSERT_TRUE(bon);
    EXPECT_EQ(json_descripteur(*bon).dump(),
              R"({"id":"p","nom":"n","typeMime":"t","taille":1,"cle":"k","nonce":"n","sha256":"s"})");
}

TEST(Recherche, TexteNormaliseDesDeuxCotes) {
    auto message = [](std::string genre, std::string contenu) {
        MessageLocal m;
        m.conversation_id = "c";
        m.genre = std::move(genre);
        m.contenu = std::move(contenu);
        return m;
    };
    const std::vector<MessageLocal> historique = {message("texte", "Rendez-vous à l’école"),
                                                  message("texte", "Bon\tjour"),
                                                  message("texte", "Bon   jour"),
                                                  message("texte", "bonjour"),
                                                  message("piece", R"({"nom":"ecole.pdf"})"),
                                                  message("empreinte", "ecole")};
    const struct {
        const char* requete;
        std::vector<std::size_t> trouves;
    } cas[] = {
        {"Ecole", {0}},      {"l'ecole", {0}},   {"L’ÉCOLE", {0}},       {"bon  jour", {1, 2}},
        {"jour", {1, 2, 3}}, {"", {0, 1, 2, 3}}, {"  \t", {0, 1, 2, 3}}, {"ecole.pdf", {}},
    };
    for (const auto& c : cas) {
        std::vector<std::size_t> trouves;
        for (const auto& m : chercher_messages(historique, c.requete))
            for (std::size_t i = 0; i < historique.size(); ++i)
                if (historique[i].contenu == m.contenu) trouves.push_back(i);
        EXPECT_EQ(trouves, c.trouves) << c.requete;
    }
    EXPECT_EQ(historique_conversation(historique, "c").size(), 5u);
    EXPECT_EQ(json_message_local(historique[3]).dump(),
              R"({"conversationId":"c","idClient":"","compteId":"","appareilId":"","genre":"texte",)"
              R"("contenu":"bonjour","horodatage":0,"preuve":null})");
    EXPECT_TRUE(historique_conversation(historique, "autre").empty());
}

TEST(Recherche, HistoireLuePageParPageDepuisLaFin) {
    // Conversation "c": c0..c6 between records of another conversation and a fingerprint.
    std::vector<MessageLocal> historique;
    auto ajouter = [&](std::string conversation, std::string genre, std::string id) {
        MessageLocal m;
        m.conversation_id = std::move(conversation);
        m.genre = std::move(genre);
        m.id_client = std::move(id);
        historique.push_back(std::move(m));
    };
    for (int i = 0; i < 7; ++i) {
        ajouter("c", "texte", "c" + std::to_string(i));
        ajouter("autre", "texte", "a" + std::to_string(i));
        if (i == 3) ajouter("c", "empreinte", "e");
    }
    // Each page read both ways: walking the history, and through an index kept from one page to the next.
    IndexConversations index;
    auto ids = [&](const PageHistorique& page) -> std::string {
        auto ecrire = [](const std::expected<std::vector<MessageLocal>, std::string>& r) -> std::string {
            if (!r) return "erreur : " + r.error();
            std::string s;
            for (const auto& m : *r)
                s += m.id_client + " ";
            return s;
        };
        const std::string parcours = ecrire(page_conversation(historique, "c", page));
        EXPECT_EQ(ecrire(page_conversation(historique, index, "c", page)), parcours);
        return parcours;
    };
    // Page size (0: none), the message the page ends before (empty: none), what comes back.
    const std::string repere = std::string("erreur : ") + texte_repere_introuvable;
    const struct {
        std::size_t limite;
        const char* avant;
        std::string attendu;
    } cas[] = {
        {0, "", "c0 c1 c2 c3 c4 c5 c6 "},
        {3, "", "c4 c5 c6 "},
        {3, "c4", "c1 c2 c3 "},
        {3, "c1", "c0 "},
        {3, "c0", ""},
        {0, "c3", "c0 c1 c2 "},
        {100, "", "c0 c1 c2 c3 c4 c5 c6 "},
        {3, "a4", repere},
        {3, "e", repere},
    };
    for (const auto& c : cas) {
        PageHistorique page;
        if (c.limite) page.limite = c.limite;
        if (*c.avant) page.avant = c.avant;
        EXPECT_EQ(ids(page), c.attendu) << c.limite << " " << c.avant;
    }
    EXPECT_EQ(ids(PageHistorique{0, std::nullopt}), std::string("erreur : ") + texte_limite_nulle);
    // From the start: who wrote first, whatever was read before.
    EXPECT_EQ(ids(PageHistorique{1, std::nullopt, true}), "c0 ");
    EXPECT_EQ(ids(PageHistorique{5, "c6", true}), "c0 c1 c2 c3 c4 ");
    EXPECT_EQ(ids(PageHistorique{std::nullopt, std::nullopt, true}), "c0 c1 c2 c3 c4 c5 c6 ");

    // Pages read one after the other give back the whole conversation once, as without a page size.
    std::vector<std::string> lus;
    PageHistorique page{2, std::nullopt};
    for (;;) {
        auto r = page_conversation(historique, "c", page);
        ASSERT_TRUE(r);
        if (r->empty()) break;
        std::vector<std::string> avant;
        for (const auto& m : *r)
            avant.push_back(m.id_client);
        lus.insert(lus.begin(), avant.begin(), avant.end());
        page.avant = r->front().id_client;
    }
    std::vector<std::string> tous;
    for (const auto& m : historique_conversation(historique, "c"))
        tous.push_back(m.id_client);
    EXPECT_EQ(lus, tous);
}

TEST(Recherche, IndexDesPagesSuitLHistoireQuiGranditOuEstRemplacee) {
    // Records of three conversations, fingerprints, and idClients that come back (the latest one counts).
    auto message = [](std::string conversation, std::string genre, std::string id) {
        MessageLocal m;
        m.conversation_id = std::move(conversation);
        m.genre = std::move(genre);
        m.id_client = std::move(id);
        return m;
    };
    std::mt19937 hasard(69);
    auto ajouter_au_hasard = [&](std::vector<MessageLocal>& historique, std::size_t nombre) {
        const char* conversations[] = {"c", "d", "e"};
        for (std::size_t i = 0; i < nombre; ++i) {
            const char* conversation = conversations[hasard() % 3];
            const char* genre = hasard() % 9 == 0 ? "empreinte" : "texte";
            historique.push_back(message(conversation, genre, "m" + std::to_string(hasard() % 40)));
        }
    };
    // Every page of every conversation, for every record as `avant` and a few sizes, the same both ways.
    IndexConversations index;
    auto comparer = [&](const std::vector<MessageLocal>& historique, const std::string& etape) {
        for (const char* conversation : {"c", "d", "e", "inconnue"}) {
            std::vector<std::optional<std::string>> reperes = {std::nullopt, "absent"};
            for (const auto& m : historique)
                reperes.push_back(m.id_client);
            for (const auto& avant : reperes)
                for (std::size_t limite : {0, 1, 3, 500}) {  // 0: no page size
                    PageHistorique page{std::nullopt, avant};
                    if (limite) page.limite = limite;
                    const auto attendu = page_conversation(historique, conversation, page);
                    const auto lu = page_conversation(historique, index, conversation, page);
                    ASSERT_EQ(lu.has_value(), attendu.has_value()) << etape << " " << conversation;
                    if (lu)
                        ASSERT_EQ(*lu, *attendu)
                            << etape << " " << conversation << " " << avant.value_or("-");
                    else
                        ASSERT_EQ(lu.error(), attendu.error());
                }
        }
    };
    std::vector<MessageLocal> historique;
    comparer(historique, "vide");
    ajouter_au_hasard(historique, 60);
    comparer(historique, "premiers");
    ajouter_au_hasard(historique, 25);  // appended after the index's last use
    comparer(historique, "prolongee");
    historique.push_back(message("c", "texte", "m3"));  // an idClient already in the conversation
    comparer(historique, "repere repete");

    // Replaced whole by a history as long (its last message different), then shortened, then emptied.
    std::vector<MessageLocal> autre;
    ajouter_au_hasard(autre, historique.size());
    historique = std::move(autre);
    comparer(historique, "remplacee");
    historique.resize(historique.size() / 2);
    comparer(historique, "raccourcie");
    historique.clear();
    comparer(historique, "videe");
    ajouter_au_hasard(historique, 10);
    comparer(historique, "reprise");
}

TEST(SynchronisationLongue, DelaiApresUnRefus429) {
    const struct {
        std::optional<std::string> en_tete;
        const char* corps;
        std::uint64_t delai;
    } cas[] = {
        {std::nullopt, "{}", 5},
        {"0", "{}", 1},
        {std::nullopt, R"({"reessayerDans":900})", 300},
        {" 12 ", "{}", 12},
        {"demain", R"({"reessayerDans":7})", 7},
        {std::nullopt, R"({"reessayerDans":-3})", 5},
    };
    for (const auto& c : cas)
        EXPECT_EQ(delai_reessai(c.en_tete, JsonE2e::parse(c.corps)), c.delai) << c.corps;
}

class LongueAttente : public ::testing::Test {
  protected:
    LongueAttente() { appareil.installer(chiffrement::nouveau_client_avec_cle_maitresse("cpt_x", "app_x")); }
    fakes::ServiceE2eFactice service;
    essai::AppareilEssai appareil{service};
};

TEST_F(LongueAttente, ReponsesDuServiceAutresQue200) {
    const struct {
        int statut;
        const char* corps;
        std::string attendu;  // the etat, or the error text
    } cas[] = {
        {429, R"({"reessayerDans":900})", "limite"},
        {409, R"({"motif":"REMPLACEE"})", "remplacee"},
        {409, R"({"motif":"AUTRE","erreur":"x"})", "Refusé par le service (409 x)."},
        {404, "{}", texte_appareil_non_reconnu},
        {200, R"({"suite":true})", "suite"},
        {200, "{}", "ok"},
    };
    for (const auto& c : cas) {
        service.scripter("POST", "/sync", {c.statut, c.corps});
        auto r = synchroniser_long_e2e(*appareil.etat, 0);
        const std::string vu = r ? (*r)["etat"].get<std::string>() : r.error();
        EXPECT_EQ(vu, c.attendu) << c.corps;
        if (r && c.statut == 429) {
            EXPECT_EQ((*r)["reessayerDans"], 300);
        }
    }
}

// The answer of a poll that waited across an erase is not applied to the space opened afterwards.
TEST_F(LongueAttente, EffacementPendantLAttente) {
    fakes::ServiceE2eFactice::Reponse lente{200, "{}"};
    lente.delai_ms = 400;
    service.scripter("POST", "/sync", lente);
    auto attente = std::async(std::launch::async, [&] { return synchroniser_long_e2e(*appareil.etat, 1); });
    auto sync_recue = [&] {
        const auto requetes = service.requetes();
        return std::ranges::any_of(requetes, [](const auto& r) { return r.chemin == "/sync"; });
    };
    while (!sync_recue())
        std::this_thread::yield();
    ASSERT_TRUE(appareil.etat->effacer_local());
    appareil.installer(chiffrement::nouveau_client_avec_cle_maitresse("cpt_x", "app_y"));
    auto r = attente.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), texte_reinitialise);
}

}  // namespace
}  // namespace tarvenn::e2e
