// The installed policy declares the very action the program asks for, with the user's own password asked at
// every confirmation (nothing kept between two).
#include "natif/confirmation_polkit.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace tarvenn::natif {
namespace {

TEST(PolitiqueConfirmation, DeclareLActionDemandee) {
    std::ifstream f(TARVENN_POLITIQUE);
    const std::string texte{std::istreambuf_iterator<char>(f), {}};
    ASSERT_FALSE(texte.empty()) << TARVENN_POLITIQUE;
    EXPECT_NE(texte.find(std::string("<action id=\"") + action_confirmation + "\">"), std::string::npos);
    for (const char* cle : {"allow_any", "allow_inactive", "allow_active"})
        EXPECT_NE(texte.find(std::string("<") + cle + ">auth_self</" + cle + ">"), std::string::npos) << cle;
    EXPECT_EQ(texte.find("_keep"), std::string::npos);
}

}  // namespace
}  // namespace tarvenn::natif
