#include "mls/calendrier.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "mls/crypto.h"

#include "vecteurs.h"

namespace tarvenn::mls {
namespace {

using test::hex;

TEST(Calendrier, EpoquesChainees) {
    for (const auto& v : test::entrees_suite1("mls/key-schedule.json")) {
        Octets init = hex(v["initial_init_secret"]);
        std::uint64_t numero = 0;
        for (const auto& e : v["epochs"]) {
            ContexteGroupe contexte;
            contexte.suite = suite_mls;
            contexte.groupe = hex(v["group_id"]);
            contexte.epoque = numero++;
            contexte.hachage_arbre = hex(e["tree_hash"]);
            contexte.hachage_transcription = hex(e["confirmed_transcript_hash"]);
            EXPECT_EQ(encoder(contexte).value(), hex(e["group_context"]));

            auto s = calculer_epoque(init, hex(e["commit_secret"]), hex(e["psk_secret"]), contexte);
            ASSERT_TRUE(s);
            EXPECT_EQ(s->secret_adhesion, hex(e["joiner_secret"]));
            EXPECT_EQ(s->secret_bienvenue, hex(e["welcome_secret"]));
            EXPECT_EQ(s->secret_init, hex(e["init_secret"]));
            EXPECT_EQ(s->secret_donnees_emetteur, hex(e["sender_data_secret"]));
            EXPECT_EQ(s->secret_chiffrement, hex(e["encryption_secret"]));
            EXPECT_EQ(s->secret_exportateur, hex(e["exporter_secret"]));
            EXPECT_EQ(s->authentifiant, hex(e["epoch_authenticator"]));
            EXPECT_EQ(s->secret_externe, hex(e["external_secret"]));
            EXPECT_EQ(s->cle_confirmation, hex(e["confirmation_key"]));
            EXPECT_EQ(s->cle_appartenance, hex(e["membership_key"]));
            EXPECT_EQ(s->psk_reprise, hex(e["resumption_psk"]));
            EXPECT_EQ(cle_publique_externe(s->secret_externe).value(), hex(e["external_pub"]));

            // The same epoch reached from the joiner secret, as a new member does.
            auto rejoint =
                calculer_epoque_depuis_adhesion(s->secret_adhesion, hex(e["psk_secret"]), contexte);
            ASSERT_TRUE(rejoint);
            EXPECT_EQ(rejoint->secret_epoque, s->secret_epoque);

            // The exporter label is the literal text of the file, the context is hex.
            const auto& x = e["exporter"];
            auto exporte = exporter(s->secret_exportateur, x["label"].get<std::string>(), hex(x["context"]),
                                    x["length"]);
            ASSERT_TRUE(exporte);
            EXPECT_EQ(*exporte, hex(x["secret"]));
            init = s->secret_init;
        }
    }
}

TEST(Calendrier, SecretPsk) {
    for (const auto& v : test::entrees_suite1("mls/psk_secret.json")) {
        std::vector<PskEntree> psks;
        for (const auto& p : v["psks"]) {
            IdPsk id;
            id.type = 1;
            id.id = hex(p["psk_id"]);
            id.nonce = hex(p["psk_nonce"]);
            psks.push_back({id, hex(p["psk"])});
        }
        auto secret = calculer_secret_psk(psks);
        ASSERT_TRUE(secret);
        EXPECT_EQ(*secret, hex(v["psk_secret"])) << psks.size() << " PSK";
    }
}

}  // namespace
}  // namespace tarvenn::mls
