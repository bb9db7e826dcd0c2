/*
 * Checks hexadecimal conversion in both directions and version 4 UUIDs, first from fixed bytes
 * whose text is known in full, then from fresh random bytes.
 */
#include <gtest/gtest.h>

#include "commun/hex.h"
#include "commun/uuid.h"

namespace tarvenn::commun {
namespace {

TEST(Hex, EcritEnMinusculesLitToutesCasses) {
    const std::vector<std::uint8_t> o = {0x00, 0x5A, 0xFF, 0x10};
    EXPECT_EQ(encoder_hex(o), "005aff10");
    EXPECT_EQ(decoder_hex("005AfF10").value(), o);
    EXPECT_TRUE(decoder_hex("").value().empty());
    EXPECT_EQ(decoder_hex("abc").error(), ErreurHex::longueur_impaire);
    EXPECT_EQ(decoder_hex("0g").error(), ErreurHex::caractere_invalide);
    EXPECT_EQ(decoder_hex(" 0").error(), ErreurHex::caractere_invalide);
}

TEST(Uuid, VersionEtVarianteSurDesOctetsDonnes) {
    std::array<std::uint8_t, 16> o{};
    for (std::size_t i = 0; i < o.size(); ++i)
        o[i] = static_cast<std::uint8_t>(i);
    // Byte 6 gets 4 as its high nibble (0x06 becomes 0x46) and byte 8 gets top bits 10 (0x08
    // becomes 0x88, 0xFF becomes 0xBF).
    EXPECT_EQ(uuid_v4_depuis(o), "00010203-0405-4607-8809-0a0b0c0d0e0f");
    o.fill(0xFF);
    EXPECT_EQ(uuid_v4_depuis(o), "ffffffff-ffff-4fff-bfff-ffffffffffff");
}

TEST(Uuid, TirageFrais) {
    const auto a = nouvel_uuid_v4();
    const auto b = nouvel_uuid_v4();
    ASSERT_TRUE(a.has_value() && b.has_value());
    EXPECT_NE(*a, *b);
    ASSERT_EQ(a->size(), 36u);
    EXPECT_EQ((*a)[14], '4');
    EXPECT_NE(std::string_view("89ab").find((*a)[19]), std::string_view::npos);
    std::vector<std::uint8_t> grand(1000, 0);
    ASSERT_TRUE(tirer_octets(grand).has_value());  // beyond one getentropy call
    // Random bytes may include zeros, so this refuses just the case where all 744 bytes after the
    // first 256 stayed zero.
    EXPECT_NE(std::count(grand.begin() + 256, grand.end(), 0), 744);
}

}  // namespace
}  // namespace tarvenn::commun
