// The WAV reader of the ringtone player, on files assembled chunk by chunk in the test.
#include "audio/wav.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace tarvenn::audio {
namespace {

using Octets = std::vector<std::uint8_t>;

void ajouter(Octets& o, const Octets& suite) {
    for (std::uint8_t x : suite)
        o.push_back(x);
}
void u16(Octets& o, std::uint16_t v) {
    // The low byte goes first, as RIFF numbers are little-endian: 8000 (0x1F40) becomes 40 1F.
    o.push_back(v & 0xFF);
    o.push_back(v >> 8);
}
void u32(Octets& o, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        o.push_back((v >> (8 * i)) & 0xFF);
}
// Writes the id, the size, the contents, then a zero pad byte when the contents have an odd
// length. Passing `taille` declares a size that may differ from the bytes really written; it also
// drops the pad, so the chunk ends exactly where its contents end.
void morceau(Octets& o, const char* id, const Octets& contenu, std::optional<std::uint32_t> taille = {}) {
    for (int i = 0; i < 4; ++i)
        o.push_back(static_cast<std::uint8_t>(id[i]));
    u32(o, taille.value_or(static_cast<std::uint32_t>(contenu.size())));
    ajouter(o, contenu);
    if (contenu.size() % 2 == 1 && !taille) o.push_back(0);
}
Octets fmt(std::uint16_t codage, std::uint16_t canaux, std::uint32_t frequence, std::uint16_t bits) {
    Octets f;
    u16(f, codage);
    u16(f, canaux);
    u32(f, frequence);
    // Derived from the other fields so that the header agrees with itself: 8000 Hz, one channel
    // and 16 bits give 16000 bytes per second, then 2 bytes per frame on the next line.
    u32(f, frequence * canaux * bits / 8);
    u16(f, canaux * bits / 8);
    u16(f, bits);
    return f;
}
Octets riff(const std::vector<Octets>& morceaux) {
    // The four size bytes of the RIFF header stay zero whatever follows, so the accepted cases
    // also require a reader that does not depend on them.
    Octets o{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    for (const auto& m : morceaux)
        ajouter(o, m);
    return o;
}
Octets avec(const char* id, const Octets& contenu, std::optional<std::uint32_t> taille = {}) {
    Octets o;
    morceau(o, id, contenu, taille);
    return o;
}
Octets octets(std::size_t n, std::uint8_t depart = 1) {
    Octets o(n);
    for (std::size_t i = 0; i < n; ++i)
        o[i] = static_cast<std::uint8_t>(depart + i);
    return o;
}

TEST(LectureWav, AccepteLesFormesPermises) {
    struct Cas {
        const char* nom;
        Octets fichier;
        std::uint32_t frequence;
        std::size_t decalage;  // where the samples start in the file
        std::size_t longueur;
    };
    const Octets pcm = fmt(1, 1, 8000, 16);
    // The RIFF header takes 12 bytes, a 16-byte fmt chunk 24 and the data header 8, hence 44. A
    // 10-byte LIST adds 18 and gives 62; a 3-byte junk adds 8 + 3 + 1 of padding and gives 56.
    // With two pairs, 12 + 24 + 12 + 24 + 8 gives 80. A declared size of 4000 is cut to the 10
    // bytes present, and 9 bytes are cut to 8, a whole number of 16-bit samples.
    const Cas cas[] = {
        {"simple", riff({avec("fmt ", pcm), avec("data", octets(8))}), 8000, 44, 8},
        {"LIST entre fmt et data",
         riff({avec("fmt ", pcm), avec("LIST", octets(10)), avec("data", octets(8))}), 8000, 62, 8},
        {"morceau de taille impaire",
         riff({avec("fmt ", pcm), avec("junk", octets(3)), avec("data", octets(8))}), 8000, 56, 8},
        {"data coupée à la fin", riff({avec("fmt ", pcm), avec("data", octets(10), 4000)}), 8000, 44, 10},
        {"nombre impair d'octets", riff({avec("fmt ", pcm), avec("data", octets(9))}), 8000, 44, 8},
        {"le dernier fmt et la dernière data comptent",
         riff({avec("fmt ", fmt(1, 2, 8000, 16)), avec("data", octets(4)), avec("fmt ", fmt(1, 1, 16000, 16)),
               avec("data", octets(6, 50))}),
         16000, 80, 6},
        {"fmt de 18 octets",
         riff({avec("fmt ",
                    [&] {
                        auto f = pcm;
                        f.push_back(0);
                        f.push_back(0);
                        return f;
                    }()),
               avec("data", octets(4))}),
         8000, 46, 4},
    };
    for (const auto& c : cas) {
        const auto son = analyser_wav(c.fichier);
        ASSERT_TRUE(son.has_value()) << c.nom;
        EXPECT_EQ(son->frequence, c.frequence) << c.nom;
        // Comparing addresses rather than contents checks that the result points into the file's
        // own bytes, so the file must outlive it.
        EXPECT_EQ(son->echantillons.data(), c.fichier.data() + c.decalage) << c.nom;
        EXPECT_EQ(son->echantillons.size(), c.longueur) << c.nom;
    }
}

TEST(LectureWav, RefuseLeReste) {
    const Octets pcm = fmt(1, 1, 8000, 16);
    // One data byte holds no whole sample; the chunk after it brings the file to 58 bytes, so the
    // refusal cannot be put down to a short file. The giant size would, in 32-bit arithmetic, wrap
    // the next position round to 4 (12 + 8 + 0xFFFFFFF0), back inside the file.
    const std::pair<const char*, Octets> cas[] = {
        {"stéréo", riff({avec("fmt ", fmt(1, 2, 8000, 16)), avec("data", octets(8))})},
        {"8 bits", riff({avec("fmt ", fmt(1, 1, 8000, 8)), avec("data", octets(8))})},
        {"flottant", riff({avec("fmt ", fmt(3, 1, 8000, 16)), avec("data", octets(8))})},
        {"fréquence nulle", riff({avec("fmt ", fmt(1, 1, 0, 16)), avec("data", octets(8))})},
        {"un seul octet", riff({avec("fmt ", pcm), avec("data", octets(1)), avec("pad!", octets(4))})},
        {"sans data", riff({avec("fmt ", pcm), avec("LIST", octets(10))})},
        {"sans fmt", riff({avec("fmtX", pcm), avec("data", octets(8))})},
        {"fmt trop court", riff({avec("fmt ", octets(14)), avec("data", octets(30))})},
        {"pas RIFF", [&] { auto o = riff({avec("fmt ", pcm), avec("data", octets(8))}); o[0] = 'X'; return o; }()},
        {"pas WAVE", [&] { auto o = riff({avec("fmt ", pcm), avec("data", octets(8))}); o[8] = 'X'; return o; }()},
        {"moins de 44 octets", riff({avec("fmt ", pcm)})},
        {"taille géante", riff({avec("JUNK", octets(4), 0xFFFFFFF0u), avec("fmt ", pcm), avec("data", octets(8))})},
        {"vide", {}},
    };
    for (const auto& [nom, fichier] : cas) {
        const auto son = analyser_wav(fichier);
        ASSERT_FALSE(son.has_value()) << nom;
        EXPECT_EQ(son.error(), "sonnerie illisible") << nom;
    }
}

TEST(LectureWav, RelitCeQueLeProgrammeEcrit) {
    const std::int16_t echantillons[] = {0, 1000, -1000, 32767, -32768};
    const auto wav = construire_wav(echantillons);
    // A 44-byte header and five 2-byte samples, which include both ends of the 16-bit range.
    ASSERT_EQ(wav.size(), 54u);
    const auto son = analyser_wav(wav);
    ASSERT_TRUE(son.has_value());
    EXPECT_EQ(son->frequence, 8000u);
    ASSERT_EQ(son->echantillons.size(), 10u);
    EXPECT_EQ(std::memcmp(son->echantillons.data(), wav.data() + 44, 10), 0);
}

}  // namespace
}  // namespace tarvenn::audio
