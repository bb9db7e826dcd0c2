#include "commun/temps.h"

#include <gtest/gtest.h>

namespace tarvenn::commun {
namespace {

TEST(Temps, Ecriture) {
    constexpr std::int64_t mai_2026 = 1777889700000;  // 2026-05-04T10:15:00Z
    struct Cas {
        Instant instant;
        Decimales decimales;
        Suffixe suffixe;
        std::string_view texte;
    };
    const Cas cas[] = {
        {instant_depuis_ms(mai_2026), Decimales::aucune, Suffixe::z, "2026-05-04T10:15:00Z"},
        {instant_depuis_ms(mai_2026 + 250), Decimales::aucune, Suffixe::z, "2026-05-04T10:15:00Z"},
        {instant_depuis_ms(mai_2026 + 250), Decimales::millisecondes, Suffixe::z, "2026-05-04T10:15:00.250Z"},
        {instant_depuis_ms(mai_2026), Decimales::millisecondes, Suffixe::z, "2026-05-04T10:15:00.000Z"},
        {instant_depuis_ms(mai_2026), Decimales::selon_besoin, Suffixe::plus_zero,
         "2026-05-04T10:15:00+00:00"},
        {instant_depuis_ms(mai_2026 + 250), Decimales::selon_besoin, Suffixe::z, "2026-05-04T10:15:00.250Z"},
        {Instant{0, 1000}, Decimales::selon_besoin, Suffixe::plus_zero, "1970-01-01T00:00:00.000001+00:00"},
        {Instant{0, 1}, Decimales::selon_besoin, Suffixe::z, "1970-01-01T00:00:00.000000001Z"},
        {Instant{0, 120'000'000}, Decimales::selon_besoin, Suffixe::z, "1970-01-01T00:00:00.120Z"},
        {instant_depuis_ms(1500), Decimales::millisecondes, Suffixe::z, "1970-01-01T00:00:01.500Z"},
        {instant_depuis_ms(-1), Decimales::millisecondes, Suffixe::z, "1969-12-31T23:59:59.999Z"},
        {Instant{951'782'400, 0}, Decimales::aucune, Suffixe::z, "2000-02-29T00:00:00Z"},
        {Instant{253'402'300'799, 0}, Decimales::aucune, Suffixe::z, "9999-12-31T23:59:59Z"},
    };
    for (const auto& c : cas)
        EXPECT_EQ(formater_rfc3339(c.instant, c.decimales, c.suffixe), c.texte);
    EXPECT_EQ(formater_rfc3339_ms(mai_2026 + 7, Decimales::millisecondes), "2026-05-04T10:15:00.007Z");
    EXPECT_EQ(en_ms(instant_depuis_ms(-1)), -1);
    EXPECT_EQ(en_ms(Instant{1, 999'999'999}), 1999);
}

TEST(Temps, LectureRameneEnUtc) {
    struct Cas {
        std::string_view texte, utc;
    };
    const Cas cas[] = {
        {"2026-05-04T10:00:00+02:00", "2026-05-04T08:00:00Z"},
        {"2026-05-04t10:00:00z", "2026-05-04T10:00:00Z"},
        {"2026-05-04 10:00:00Z", "2026-05-04T10:00:00Z"},
        {"2026-05-04T10:00:00UTC", "2026-05-04T10:00:00Z"},
        {"2026-05-04T10:00:00uTc", "2026-05-04T10:00:00Z"},
        {"2026-05-04T01:00:00-05:30", "2026-05-04T06:30:00Z"},
        {"2026-05-04T00:30:00+01:00", "2026-05-03T23:30:00Z"},
        {"2026-05-04T10:00:00.25Z", "2026-05-04T10:00:00.250Z"},
        {"2026-05-04T10:00:00.000Z", "2026-05-04T10:00:00Z"},
        {"2026-05-04T10:00:00.123456789-00:00", "2026-05-04T10:00:00.123456789Z"},
        {"2024-02-29T23:59:59Z", "2024-02-29T23:59:59Z"},
        {"1969-12-31T23:59:59.5Z", "1969-12-31T23:59:59.500Z"},
    };
    for (const auto& c : cas) {
        const auto i = lire_rfc3339(c.texte);
        ASSERT_TRUE(i.has_value()) << c.texte << ": " << i.error();
        EXPECT_EQ(formater_rfc3339(*i, Decimales::selon_besoin), c.utc) << c.texte;
    }
}

TEST(Temps, LectureRefusee) {
    struct Cas {
        std::string_view texte, raison;
    };
    const Cas cas[] = {
        {"", "premature end of input"},
        {"2026-05-04", "premature end of input"},
        {"2026-05-04T10:00:00", "premature end of input"},
        {"2026-05-04T10:00Z", "input contains invalid characters"},
        {"2026-5-04T10:00:00Z", "input contains invalid characters"},
        {"2026-05-04X10:00:00Z", "input contains invalid characters"},
        {"2026-05-04T10:00:00+0200", "input contains invalid characters"},
        {"2026-05-04T10:00:00.Z", "input contains invalid characters"},
        {"2026-05-04T10:00:00.1234567890Z", "input contains invalid characters"},
        {"2026-05-04T10:00:00Z ", "trailing input"},
        {"2026-05-04T10:00:00UTCx", "trailing input"},
        {"2026-13-04T10:00:00Z", "input is out of range"},
        {"2023-02-29T10:00:00Z", "input is out of range"},
        {"2026-04-31T10:00:00Z", "input is out of range"},
        {"2026-05-04T24:00:00Z", "input is out of range"},
        {"2026-05-04T10:00:00+24:00", "input is out of range"},
        {"2026-05-04T10:00:00+02:60", "input is out of range"},
    };
    for (const auto& c : cas) {
        const auto i = lire_rfc3339(c.texte);
        ASSERT_FALSE(i.has_value()) << c.texte;
        EXPECT_EQ(i.error(), c.raison) << c.texte;
    }
    EXPECT_FALSE(lire_rfc3339("2026-05-04T10:00:00UTC", LectureRfc3339::stricte).has_value());
    EXPECT_TRUE(lire_rfc3339("2026-05-04T10:00:00Z", LectureRfc3339::stricte).has_value());
}

}  // namespace
}  // namespace tarvenn::commun
