/*
 * Replays the suite 1 transcript-hash vectors. Each authenticated content is decoded and must
 * re-encode to the same bytes, then the confirmed hash computed from it feeds the confirmation
 * tag, and both feed the next interim hash.
 */
#include "mls/transcription.h"

#include <gtest/gtest.h>

#include "vecteurs.h"

namespace tarvenn::mls {
namespace {

using test::hex;

TEST(Transcription, Vecteurs) {
    for (const auto& v : test::enregistrements_suite1("mls/transcript-hashes.json")) {
        SCOPED_TRACE(v.lieu());
        auto contenu = decoder<ContenuAuthentifie>(v.octets("authenticated_content"));
        ASSERT_TRUE(contenu);
        EXPECT_EQ(encoder(*contenu).value(), v.octets("authenticated_content"));
        auto confirme = hachage_transcription_confirme(v.octets("interim_transcript_hash_before"), *contenu);
        ASSERT_TRUE(confirme);
        EXPECT_EQ(*confirme, v.octets("confirmed_transcript_hash_after"));
        const Octets cle = v.octets("confirmation_key");
        EXPECT_TRUE(verifier_tag_confirmation(cle, *confirme, contenu->auth.tag_confirmation));
        EXPECT_EQ(tag_confirmation(cle, *confirme), contenu->auth.tag_confirmation);
        EXPECT_EQ(hachage_transcription_intermediaire(*confirme, contenu->auth.tag_confirmation),
                  v.octets("interim_transcript_hash_after"));

        Octets faux = contenu->auth.tag_confirmation;
        // Flipping one bit keeps the tag's length, so a check of the length alone would not refuse
        // it. The tag must not be empty for back().
        faux.back() ^= 1;
        EXPECT_FALSE(verifier_tag_confirmation(cle, *confirme, faux));
    }
}

}  // namespace
}  // namespace tarvenn::mls
