// The confirmation commands and the confirmation other modules ask, run through the dispatcher on a scripted
// stand-in for the services: the JSON answers, the prompt text, the no-lock road and the worker's failures.
#include "natif/commandes_natives.h"
#include "natif/biometrie.h"
#include "natif/etat_natif.h"
#include "services_factices.h"

#include <gtest/gtest.h>

namespace tarvenn::natif {
namespace {

// The dispatcher is built from etats and runtime, so both are declared before it and destroyed
// after it.
struct CommandesNatives : testing::Test {
    execution::Runtime runtime;
    std::shared_ptr<cadre::EtatsApplication> etats = std::make_shared<cadre::EtatsApplication>();
    commandes::Repartiteur repartiteur{etats, runtime};
    std::shared_ptr<ServicesFactices> services = std::make_shared<ServicesFactices>();

    // Registers the commands but places no services, which is the state SansServicesRienNEstFait
    // needs; the other tests of this fixture call placer() first.
    CommandesNatives() { enregistrer_commandes_natives(repartiteur); }
    // Stops the runtime while the dispatcher and the states are still whole, because members are
    // destroyed only after this body has run.
    ~CommandesNatives() override { runtime.arreter(); }

    // The assertion returns from this helper only: after a failure the calling test is marked
    // failed but goes on.
    void placer() { ASSERT_TRUE(etats->placer(std::make_shared<EtatNatif>(services))); }

    // Sends the command through the dispatcher, as a real caller would, then waits for its answer,
    // so tests can read it in sequence.
    cadre::ReponseCommande executer(const std::string& commande,
                                    commun::Json corps = commun::Json::object()) {
        auto f = envoyer(repartiteur, commande, std::move(corps));
        return reponse(f);
    }

    struct Confirmation {
        std::expected<void, std::string> resultat;
        std::vector<std::pair<std::string, commun::Json>> evenements;
    };
    // Starts the confirmation on the runtime and blocks the test thread until the completion
    // callback fills the promise. The events are copied out with the result, so a test can check
    // both what was answered and what was emitted.
    Confirmation confirmer(const std::string& raison, bool emission_en_echec = false) {
        // Shared with the emitter, which may be called from the runtime while this function waits.
        auto evenements = std::make_shared<std::vector<std::pair<std::string, commun::Json>>>();
        EmettreEvenement emettre = [evenements, emission_en_echec](const std::string& nom,
                                                                   const commun::Json& d) {
            // Recorded before the throw, so a lost message still counts as one attempt.
            evenements->emplace_back(nom, d);
            if (emission_en_echec) throw std::runtime_error("fenêtre fermée");
        };
        std::promise<std::expected<void, std::string>> promesse;
        auto futur = promesse.get_future();
        runtime.lancer(confirmer_par_biometrie(etats, runtime, raison, emettre),
                       [&promesse](std::expected<std::expected<void, std::string>, std::string> r) {
                           // Flattens two layers: the outer error says that the task itself
                           // failed, the inner one is the confirmation's own refusal. Both reach
                           // the test as the same kind of error.
                           promesse.set_value(r ? *r : std::unexpected(r.error()));
                       });
        // Bounds the wait, so a confirmation that never completes fails the test instead of
        // hanging the run.
        if (futur.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
            return {std::unexpected(std::string("pas de réponse")), *evenements};
        auto r = futur.get();
        return {r, *evenements};
    }
};

TEST_F(CommandesNatives, SansServicesRienNEstFait) {
    EXPECT_EQ(texte(executer("biometrie_etat")), "erreur: Services du téléphone indisponibles.");
    EXPECT_EQ(texte(executer("biometrie_confirmer", {{"raison", "x"}})),
              "erreur: Services du téléphone indisponibles.");
    const auto c = confirmer("Créer un nouveau code de secours");
    EXPECT_EQ(c.resultat, std::unexpected(std::string("Services du téléphone indisponibles.")));
    EXPECT_TRUE(c.evenements.empty());
    EXPECT_TRUE(services->raisons.empty());
}

TEST_F(CommandesNatives, UnTravailQuiEchoueDonneTacheInterrompue) {
    placer();
    services->lever_exception = true;
    EXPECT_EQ(texte(executer("biometrie_etat")), "erreur: tâche interrompue");
    EXPECT_EQ(texte(executer("biometrie_confirmer", {{"raison", "x"}})), "erreur: tâche interrompue");
    EXPECT_EQ(confirmer("x").resultat, std::unexpected(std::string("tâche interrompue")));
}

TEST_F(CommandesNatives, EtatEnJson) {
    placer();
    EXPECT_EQ(texte(executer("biometrie_etat")),
              R"({"disponible":false,"type":"aucun","verrouillage":true})");
    // The state is itself an expected value: an error put in it comes out as the command's error,
    // with its text unchanged.
    services->etat = std::unexpected(std::string("service en panne"));
    EXPECT_EQ(texte(executer("biometrie_etat")), "erreur: service en panne");
}

TEST_F(CommandesNatives, ConfirmerRepondSansErreurPourUnRefus) {
    placer();
    // A refusal is a normal answer with ok false, not a command error. The raison key is present
    // only when there is a word: {false, "annule"} gives both keys, {false, nullopt} gives ok
    // alone.
    const std::pair<ResultatBiometrie, const char*> cas[] = {
        {{true, std::nullopt}, R"({"ok":true})"},
        {{false, "annule"}, R"({"ok":false,"raison":"annule"})"},
        {{false, "sans_verrouillage"}, R"({"ok":false,"raison":"sans_verrouillage"})"},
        {{false, std::nullopt}, R"({"ok":false})"},
    };
    for (const auto& [resultat, attendu] : cas) {
        services->resultat = resultat;
        EXPECT_EQ(texte(executer("biometrie_confirmer", {{"raison", "Autoriser"}})), attendu);
    }
    // A missing raison is an error, unlike a blank one, which TexteDuDialogue shows is replaced by
    // a default text.
    EXPECT_EQ(texte(executer("biometrie_confirmer", commun::Json::object())),
              "erreur: argument `raison` refusé : argument manquant (invalid args `raison` for command "
              "`biometrie_confirmer`: command biometrie_confirmer missing required key raison)");
}

TEST_F(CommandesNatives, TexteDuDialogue) {
    placer();
    std::string longue;
    // Each letter takes two bytes in UTF-8, so longue is 400 bytes for 200 letters. The expected
    // 240 bytes are exactly 120 letters, and the cut falls between two of them.
    for (int i = 0; i < 200; ++i)
        longue += "é";
    // Blank covers more than ASCII: a text of a no-break space, an ideographic space and a tab
    // also falls back to the default. Otherwise the ends are trimmed and the inside is kept.
    const std::pair<std::string, std::string> cas[] = {
        {"  ", "Confirmer votre identité"},
        {"\u00a0\u3000\t", "Confirmer votre identité"},
        {"  Autoriser un nouvel appareil sur votre compte \n",
         "Autoriser un nouvel appareil sur votre compte"},
        {longue, longue.substr(0, 240)},
    };
    for (const auto& [raison, attendue] : cas) {
        // Has to hold before back() is read, which is undefined on an empty list.
        ASSERT_TRUE(executer("biometrie_confirmer", {{"raison", raison}}).has_value());
        EXPECT_EQ(services->raisons.back(), attendue);
    }
}

TEST_F(CommandesNatives, ConfirmationDemandeeParUnModule) {
    placer();
    // verrouillage is what the state reports, mot what the prompt then answers; message and
    // dialogues say whether the user is told that no lock exists and how many prompts were opened.
    struct Cas {
        bool verrouillage;
        const char* mot;     // the owner's answer; none: confirmed
        const char* erreur;  // the expected failure; none: success
        bool message;
        std::size_t dialogues;
    };
    // Having no lock lets the caller go on, whichever step finds it. In the second case the state
    // already says so and no prompt opens; in the third the state claims a lock, the prompt
    // answers "sans_verrouillage", and the result is still success with the message. The other
    // words stop the caller.
    const std::vector<Cas> cas = {
        {true, nullptr, nullptr, false, 1},
        {false, nullptr, nullptr, true, 0},
        {true, "sans_verrouillage", nullptr, true, 1},
        {true, "annule", "Confirmation biométrique refusée.", false, 1},
        {true, "erreur", "La confirmation biométrique a échoué.", false, 1},
        {true, "bloque",
         "Biométrie bloquée après trop d'essais : déverrouillez l'appareil avec son code, puis recommencez.",
         false, 1},
    };
    for (const auto& c : cas) {
        services->etat = EtatBiometrie{"aucun", false, c.verrouillage};
        services->resultat =
            c.mot ? ResultatBiometrie{false, std::string(c.mot)} : ResultatBiometrie{true, {}};
        services->raisons.clear();
        const auto r = confirmer("Sauvegarder vos messages avec le code de secours");
        const std::string trace = c.mot ? c.mot : "ok";
        if (c.erreur) {
            // error() may be read only when there is no value, hence the assertion first.
            ASSERT_FALSE(r.resultat.has_value()) << trace;
            EXPECT_EQ(r.resultat.error(), c.erreur);
        } else {
            EXPECT_TRUE(r.resultat.has_value()) << trace << " : " << (r.resultat ? "" : r.resultat.error());
        }
        ASSERT_EQ(services->raisons.size(), c.dialogues) << trace;
        if (c.dialogues == 1) {
            EXPECT_EQ(services->raisons[0], "Sauvegarder vos messages avec le code de secours");
        }
        if (c.message) {
            ASSERT_EQ(r.evenements.size(), 1u) << trace;
            EXPECT_EQ(r.evenements[0].first, "message");
            EXPECT_EQ(r.evenements[0].second, commun::Json(texte_sans_verrouillage));
        } else {
            EXPECT_TRUE(r.evenements.empty()) << trace;
        }
    }
    // A state that cannot be read is not taken for a missing lock: the caller is stopped with the
    // service's error.
    services->etat = std::unexpected(std::string("service en panne"));
    EXPECT_EQ(confirmer("x").resultat, std::unexpected(std::string("service en panne")));
}

TEST_F(CommandesNatives, UnMessagePerduNEmpechePasDeContinuer) {
    placer();
    // No lock, so the message is emitted, and the emitter throws; the confirmation must still
    // succeed, with one recorded attempt.
    services->etat = EtatBiometrie{"aucun", false, false};
    const auto r = confirmer("x", true);
    EXPECT_TRUE(r.resultat.has_value());
    EXPECT_EQ(r.evenements.size(), 1u);
}

TEST(TextesBiometrie, RefusParMot) {
    // The last three rows share the general refusal, which also serves when there is no word at
    // all.
    const std::pair<std::optional<std::string>, const char*> cas[] = {
        {"indisponible", "La confirmation biométrique n'est pas disponible sur ce système."},
        {"bloque",
         "Biométrie bloquée après trop d'essais : déverrouillez l'appareil avec son code, puis recommencez."},
        {"erreur", "La confirmation biométrique a échoué."},
        {"biometrie_absente", "Aucune biométrie n'est réglée sur cet appareil."},
        {"annule", "Confirmation biométrique refusée."},
        {"sans_verrouillage", "Confirmation biométrique refusée."},
        {std::nullopt, "Confirmation biométrique refusée."},
    };
    for (const auto& [mot, attendu] : cas)
        EXPECT_EQ(message_refus_biometrique(mot), attendu);
}

}  // namespace
}  // namespace tarvenn::natif
