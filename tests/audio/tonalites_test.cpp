// The synthesised sounds: byte-exact rings and tones, the quiet-hours volume on a fixed local clock, and the
// tone folder as the engine finds it (files read back with libsndfile).
#include "audio/tonalites.h"
#include "audio/fichiers_tonalites.h"
#include "fakes/processus_essai.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <sndfile.h>

#include <fstream>
#include <iterator>

namespace tarvenn::audio {
namespace {

// Gives the digest as 64 lowercase hex digits, high half of each byte first, so that it compares
// as plain text with the expected values in the tables.
std::string sha256(const std::vector<std::uint8_t>& octets) {
    unsigned char d[SHA256_DIGEST_LENGTH];
    SHA256(octets.data(), octets.size(), d);
    static const char* hex = "0123456789abcdef";
    std::string s;
    for (unsigned char c : d) {
        s += hex[c >> 4];
        s += hex[c & 15];
    }
    return s;
}

// Sample `i` of a 16-bit mono WAV whose header takes 44 bytes, low byte first: sample 0 sits in
// bytes 44 and 45. The cast brings the sign back: bytes 00 F0 make 0xF000, read as -4096. No bound
// is checked, so callers must assert the size or stay within it.
std::int16_t echantillon(const std::vector<std::uint8_t>& wav, std::size_t i) {
    return static_cast<std::int16_t>(wav[44 + 2 * i] | (wav[45 + 2 * i] << 8));
}

// A file that cannot be opened reads as empty rather than throwing, so a missing file shows up as
// a failed comparison with the expected bytes.
std::vector<std::uint8_t> lire(const std::filesystem::path& chemin) {
    std::ifstream f(chemin, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// One ring to synthesise and the SHA-256 of the whole WAV, header included: a change to a single
// sample or header field breaks it.
struct CasSonnerie {
    const char* motif;
    std::uint8_t volume;
    bool discret;
    const char* empreinte;
};

TEST(Sonneries, SontIdentiquesOctetPourOctet) {
    const CasSonnerie cas[] = {
        {"carillon", 70, false, "0eddf20cfb5ff091de508f8334cda038bcd07e06967c4143e6384f655f3e1ae3"},
        {"carillon", 70, true, "91c249c9e23ed080dffab6c779d5ba01029030461a88d5e596e67daf204540a0"},
        {"carillon", 14, false, "4efb72bc271275bfed1b12f2e3ebb44642ae2ec2064081a8633606f19dd79e9c"},
        {"douce", 70, false, "10e94a53a7ae15cfcd753a671cbdca07348631a17d6b23807f27edad8aa9a84a"},
        {"douce", 70, true, "03c5a0fb0355a1ed8c873ad60ff27678f58bc8b60269c5585795ce9831b2844c"},
        {"classique", 70, false, "e8de121457a0856c56065901945539740cd23a01f97f62cf25d3266afceda27b"},
        {"classique", 70, true, "b6772a0483b9ddb69bdfbc2cd0d8bf9fd1a65a3d5fc13800b0881e42a1a1ffca"},
        // The style is compared exactly: a capital letter or a trailing space gives the chime.
        {"Douce", 70, false, "0eddf20cfb5ff091de508f8334cda038bcd07e06967c4143e6384f655f3e1ae3"},
        {"douce ", 70, true, "91c249c9e23ed080dffab6c779d5ba01029030461a88d5e596e67daf204540a0"},
    };
    for (const auto& c : cas) {
        const auto wav = synthetiser_sonnerie(c.motif, c.volume, c.discret);
        // 44 header bytes plus 24,000 samples of 2 bytes: 3 s at 8000 Hz, whatever the style, the
        // volume or the discreet variant.
        EXPECT_EQ(wav.size(), 48'044u) << c.motif;
        EXPECT_EQ(sha256(wav), c.empreinte) << c.motif << " " << int(c.volume) << " " << c.discret;
    }
}

TEST(Sonneries, VolumeBorneEtSilence) {
    // A volume above 100 is brought down to 100, so 250 yields the very same bytes.
    EXPECT_EQ(synthetiser_sonnerie("douce", 250, false), synthetiser_sonnerie("douce", 100, false));
    const auto muette = synthetiser_sonnerie("classique", 0, false);
    ASSERT_EQ(muette.size(), 48'044u);
    // Volume 0 still gives a ring of full length, with every sample at exactly zero. The size
    // asserted just above keeps these reads in bounds.
    for (std::size_t i = 0; i < 24'000; ++i)
        ASSERT_EQ(echantillon(muette, i), 0) << i;
}

TEST(Tonalites, RetourAppelEtOccupation) {
    // 1500 ms of sound then 3500 ms of silence, once: 5 s, or 40,000 samples, hence 80,044 bytes.
    const auto retour = synthetiser_tonalite(1500, 3500, 1);
    EXPECT_EQ(retour.size(), 80'044u);
    EXPECT_EQ(sha256(retour), "406038618c651f4d95dd34d07df6e91f548c2fcda50b65f6dc1a532e7ff76df3");
    // The sound ends at 1.5 s × 8000 = sample 12,000; from there to the end all must be zero.
    for (std::size_t i = 12'000; i < 40'000; ++i)
        ASSERT_EQ(echantillon(retour, i), 0) << i;

    // Four cycles of 500 ms on and 500 ms off: 32,000 samples, each cycle starting 8000 after the
    // last.
    const auto occupation = synthetiser_tonalite(500, 500, 4);
    EXPECT_EQ(occupation.size(), 64'044u);
    EXPECT_EQ(sha256(occupation), "6b4947e219424e2dfa3d69adf152a1366287abfcde5f11cb06f574c84ffa7df1");
    int crete = 0;
    for (std::size_t cycle = 0; cycle < 4; ++cycle) {
        // Every burst starts again at phase 0 and fades in and out to exactly 0.
        EXPECT_EQ(echantillon(occupation, cycle * 8000), 0);
        // A 500 ms burst is 4000 samples, so offset 3999 is its last one.
        EXPECT_EQ(echantillon(occupation, cycle * 8000 + 3999), 0);
        for (std::size_t j = 0; j < 4000; ++j) {
            ASSERT_EQ(echantillon(occupation, cycle * 8000 + j), echantillon(occupation, j));
            // Widened to int before `std::abs`, and read from the first burst alone, since the
            // line above holds the others equal to it.
            crete = std::max(crete, std::abs(int(echantillon(occupation, j))));
        }
    }
    // An eighth of the 16-bit full scale: 32,768 / 8.
    EXPECT_EQ(crete, 4096);
}

TEST(Heures, Lecture) {
    // Expected values are minutes since midnight: 20:00 is 20 × 60 = 1200. Every accepted text
    // has, once trimmed, five characters with the colon third; "+7:30" fits that and "7:00" does
    // not.
    const std::pair<const char*, std::optional<int>> cas[] = {
        {"07:00", 420},
        {" 20:00\t", 1200},
        {"+7:30", 450},
        {"23:59", 1439},
        {"00:00", 0},
        {"7:00", std::nullopt},
        {"24:00", std::nullopt},
        {"12:60", std::nullopt},
        {"12h00", std::nullopt},
        {"1:2:3", std::nullopt},
        {"+:300", std::nullopt},
        {"", std::nullopt},
        {"-1:00", std::nullopt},
    };
    for (const auto& [texte, attendu] : cas)
        EXPECT_EQ(lire_heure(texte), attendu) << '"' << texte << '"';
}

// Stands in for the local clock, so results do not depend on when the tests run.
struct HorlogeFixe final : HorlogeLocale {
    int minute;
    explicit HorlogeFixe(int m) : minute(m) {}
    int minute_du_jour() const override { return minute; }
};

TEST(Heures, VolumeEffectifSelonLHeureLocale) {
    struct Cas {
        std::uint8_t volume;
        bool actif;
        const char* debut;
        const char* fin;
        int maintenant;
        std::uint8_t attendu;
    };
    // Quiet hours take in their start and leave out their end: 20:00 is quiet, 07:00 is not, and a
    // range may cross midnight. Inside, the volume falls to a fifth (70 gives 14) but not below 5
    // (20 gives 5, not 4), while 0 stays 0; 250 counts as 100 and gives 20. Equal bounds or an
    // unreadable hour, such as "8:00" or "24:00", leave the volume as set.
    const Cas cas[] = {
        {70, true, "20:00", "07:00", 23 * 60 + 30, 14},
        {70, true, "20:00", "07:00", 20 * 60, 14},
        {70, true, "20:00", "07:00", 7 * 60, 70},
        {70, true, "20:00", "07:00", 6 * 60 + 59, 14},
        {20, true, "20:00", "07:00", 2 * 60, 5},
        {100, true, "20:00", "07:00", 2 * 60, 20},
        {0, true, "20:00", "07:00", 2 * 60, 0},
        {250, true, "20:00", "07:00", 2 * 60, 20},
        {70, true, "12:00", "14:00", 13 * 60, 14},
        {70, true, "12:00", "14:00", 14 * 60, 70},
        {70, true, "12:00", "12:00", 12 * 60, 70},
        {70, true, "8:00", "23:00", 12 * 60, 70},
        {70, true, "20:00", "24:00", 21 * 60, 70},
        {70, false, "20:00", "07:00", 23 * 60, 70},
        {250, false, "", "", 0, 100},
    };
    for (const auto& c : cas) {
        const HorlogeFixe horloge(c.maintenant);
        const auto r = reglage_sonnerie_effectif({"douce ", c.volume, c.actif, c.debut, c.fin}, horloge);
        EXPECT_EQ(r.volume, c.attendu)
            << int(c.volume) << " " << c.debut << "-" << c.fin << " à " << c.maintenant;
        // The style passes through untouched, trailing space included.
        EXPECT_EQ(r.motif, "douce ");
    }
}

struct InfoWav {
    sf_count_t trames = 0;
    int frequence = 0;
    int canaux = 0;
    int format = 0;
};

InfoWav charger_avec_sndfile(const std::filesystem::path& chemin) {
    // libsndfile wants `format` at zero before opening a file for reading, hence the braces.
    SF_INFO info{};
    SNDFILE* f = sf_open(chemin.c_str(), SFM_READ, &info);
    // All fields at zero match none of the expected values, so an unreadable file fails under its
    // name.
    if (f == nullptr) return {};
    sf_close(f);
    return {info.frames, info.samplerate, info.channels, info.format};
}

TEST(DossierTonalites, EcritLesQuatreFichiers) {
    essai::DossierPrive dossier;
    ASSERT_TRUE(ecrire_tonalites(dossier.chemin()).has_value());
    // Lengths in samples at 8000 Hz: 3 s for both rings, 5 s for the ringback, 4 s for the busy
    // tone.
    const std::pair<const char*, sf_count_t> fichiers[] = {{fichier_sonnerie, 24'000},
                                                           {fichier_signal_attente, 24'000},
                                                           {fichier_retour_appel, 40'000},
                                                           {fichier_occupation, 32'000}};
    for (const auto& [nom, trames] : fichiers) {
        const auto info = charger_avec_sndfile(dossier.chemin() / nom);
        EXPECT_EQ(info.trames, trames) << nom;
        EXPECT_EQ(info.frequence, 8000) << nom;
        EXPECT_EQ(info.canaux, 1) << nom;
        EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16) << nom;
    }
    // The default ring until the settings are applied: chime at 70, with its discreet variant.
    EXPECT_EQ(lire(dossier.chemin() / fichier_sonnerie), synthetiser_sonnerie("carillon", 70, false));
    EXPECT_EQ(lire(dossier.chemin() / fichier_signal_attente), synthetiser_sonnerie("carillon", 70, true));
    // No temporary file stays beside the finished ring.
    EXPECT_FALSE(std::filesystem::exists(dossier.chemin() / "sonnerie.wav.tmp"));
}

TEST(DossierTonalites, GardeUneSonnerieExistante) {
    essai::DossierPrive dossier;
    ASSERT_TRUE(ecrire_sonneries(dossier.chemin(), "douce", 30).has_value());
    { std::ofstream(dossier.chemin() / fichier_retour_appel) << "ancien"; }
    // Rings already in the folder survive this call, whereas the call tones are written anew:
    // "ancien" gives way to the synthesised ringback.
    ASSERT_TRUE(ecrire_tonalites(dossier.chemin()).has_value());
    EXPECT_EQ(lire(dossier.chemin() / fichier_sonnerie), synthetiser_sonnerie("douce", 30, false));
    EXPECT_EQ(lire(dossier.chemin() / fichier_signal_attente), synthetiser_sonnerie("douce", 30, true));
    EXPECT_EQ(lire(dossier.chemin() / fichier_retour_appel), synthetiser_tonalite(1500, 3500, 1));
}

TEST(DossierTonalites, DossierAbsentDonneLErreur) {
    essai::DossierPrive dossier;
    const auto absent = dossier.chemin() / "absent";
    const auto r = ecrire_sonneries(absent, "douce", 30);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "enregistrement de sonnerie.wav impossible : dossier introuvable");
    EXPECT_FALSE(ecrire_tonalites(absent).has_value());
    // Neither call creates the missing folder on its way to failing.
    EXPECT_FALSE(std::filesystem::exists(absent));
}

}  // namespace
}  // namespace tarvenn::audio
