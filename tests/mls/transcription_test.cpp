#include "mls/transcription.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "vecteurs.h"

namespace tarvenn::mls {
namespace {

using test::hex;

TEST(Transcription, Vecteurs) {
    for (const auto& v : test::entrees_suite1("mls/transcript-hashes.json")) {
        auto contenu = decoder<ContenuAuthentifie>(hex(v["authenticated_content"]));
        ASSERT_TRUE(contenu);
        EXPECT_EQ(encoder(*contenu).value(), hex(v["authenticated_content"]));
        auto confirme = hachage_transcription_confirme(hex(v["interim_transcript_hash_before"]), *contenu);
        ASSERT_TRUE(confirme);
        EXPECT_EQ(*confirme, hex(v["confirmed_transcript_hash_after"]));
        const Octets cle = hex(v["confirmation_key"]);
        EXPECT_TRUE(verifier_tag_confirmation(cle, *confirme, contenu->auth.tag_confirmation));
        EXPECT_EQ(tag_confirmation(cle, *confirme), contenu->auth.tag_confirmation);
        EXPECT_EQ(hachage_transcription_intermediaire(*confirme, contenu->auth.tag_confirmation),
                  hex(v["interim_transcript_hash_after"]));

        Octets faux = contenu->auth.tag_confirmation;
        faux.back() ^= 1;
        EXPECT_FALSE(verifier_tag_confirmation(cle, *confirme, faux));
    }
}

}  // namespace
}  // namespace tarvenn::mls
