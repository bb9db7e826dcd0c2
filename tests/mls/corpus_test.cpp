#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "rejeu_decodeurs.h"

namespace tarvenn::mls {
namespace {

// Every input the fuzzer kept goes through the decoders again: nothing crashes, and whatever
// decodes re-encodes to the same bytes.
TEST(CorpusFuzz, RejeuSansEcart) {
    std::size_t fichiers = 0;
    for (const auto& entree : std::filesystem::directory_iterator(TARVENN_CORPUS_MLS)) {
        std::ifstream f(entree.path(), std::ios::binary);
        const Octets donnees((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        const auto ecart = test::rejouer_decodeurs(donnees);
        EXPECT_FALSE(ecart) << entree.path().filename() << " : " << *ecart;
        ++fichiers;
    }
    EXPECT_GT(fichiers, 100u);
}

}  // namespace
}  // namespace tarvenn::mls
