// Cutting netstrings from the received bytes: lengths, partial frames, framing errors.
#include <gtest/gtest.h>

#include "moteur/trame.h"

namespace tarvenn::moteur {
namespace {

// One received buffer and what cutting it must give; only the cases that succeed have their
// leftover checked.
struct CasTrame {
    std::string octets;
    // Payloads expected, or none for a framing error.
    std::optional<std::vector<std::string>> charges;
    // Bytes still held after the cut: "3:abc,2:d" gives "abc" and keeps the 3 bytes of "2:d".
    std::size_t reste = 0;
};

TEST(Trame, DecoupageEtErreurs) {
    // The largest length accepted, 1,048,576; one more, "1048577:", is refused on its prefix
    // alone, before a payload arrives.
    const std::string maxi = "1048576:" + std::string(1'048'576, 'a') + ",";
    const std::vector<CasTrame> cas = {
        {"0:,", std::vector<std::string>{""}, 0},
        {"3:abc,2:de,", std::vector<std::string>{"abc", "de"}, 0},
        {"003:abc,", std::vector<std::string>{"abc"}, 0},
        {"3:abc,2:d", std::vector<std::string>{"abc"}, 3},
        {"3:abc", std::vector<std::string>{}, 5},
        {"1234567890", std::vector<std::string>{}, 10},
        {"12345678901", std::nullopt},
        {"1234567890:x", std::nullopt},
        {"1048576:", std::vector<std::string>{}, 8},
        {"123456789:", std::nullopt},
        {"1048577:", std::nullopt},
        {":abc,", std::nullopt},
        {"-1:a,", std::nullopt},
        {" 1:a,", std::nullopt},
        {"3:abc;", std::nullopt},
        // A framing error discards what the same cut had already taken.
        {"3:abc,x:", std::nullopt},
        {maxi, std::vector<std::string>{std::string(1'048'576, 'a')}, 0},
    };
    for (const auto& c : cas) {
        DecoupeurTrames d;
        d.ajouter(c.octets);
        auto r = d.decouper();
        auto nom = c.octets.substr(0, 20);
        if (!c.charges) {
            EXPECT_FALSE(r.has_value()) << nom;
            continue;
        }
        // Must stop the test here, since the next lines dereference r.
        ASSERT_TRUE(r.has_value()) << nom;
        EXPECT_EQ(*r, *c.charges) << nom;
        EXPECT_EQ(d.octets_en_attente(), c.reste) << nom;
    }
}

// Feeding one byte per cut checks that an unfinished frame counts as success without payload, and
// that the state carries over between calls.
TEST(Trame, OctetParOctet) {
    // The last payload is 11 bytes long and holds a colon and a comma, so a cut that looked for
    // separators instead of counting bytes would split it.
    const std::string flux = "5:hello,0:,11:{\"a\":\"b:,\"},";
    DecoupeurTrames d;
    std::vector<std::string> charges;
    for (char c : flux) {
        d.ajouter(std::string_view(&c, 1));
        auto r = d.decouper();
        ASSERT_TRUE(r.has_value());
        charges.insert(charges.end(), r->begin(), r->end());
    }
    EXPECT_EQ(charges, (std::vector<std::string>{"hello", "", "{\"a\":\"b:,\"}"}));
    EXPECT_EQ(d.octets_en_attente(), 0u);
}

}  // namespace
}  // namespace tarvenn::moteur
