// Instants in UTC and their RFC 3339 texts: writing with "Z" or "+00:00" and a chosen number of decimals,
// reading any RFC 3339 date-time with an offset and bringing it to UTC.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace tarvenn::commun {

// Seconds and nanoseconds since 1970-01-01T00:00:00Z (nanosecondes < 1e9; secondes may be negative).
struct Instant {
    std::int64_t secondes = 0;
    std::uint32_t nanosecondes = 0;
    auto operator<=>(const Instant&) const = default;
};

Instant instant_depuis_ms(std::int64_t ms);
// Milliseconds since 1970, rounded down.
std::int64_t en_ms(Instant instant);

enum class Decimales {
    aucune,         // whole seconds: 2026-05-04T10:15:00Z
    millisecondes,  // always three: 2026-05-04T10:15:00.250Z
    selon_besoin,   // none, 3, 6 or 9, the fewest that hold the sub-second part exactly
};

enum class Suffixe {
    z,          // "Z"
    plus_zero,  // "+00:00"
};

std::string formater_rfc3339(Instant instant, Decimales decimales, Suffixe suffixe = Suffixe::z);
std::string formater_rfc3339_ms(std::int64_t ms, Decimales decimales, Suffixe suffixe = Suffixe::z);

enum class LectureRfc3339 {
    stricte,    // offset "Z", "z" or ±hh:mm
    utc_admis,  // also the letters "UTC", in any case, in place of the offset
};

// Date "YYYY-MM-DD", then "T", "t" or a space, then "hh:mm:ss", an optional fraction of 1 to 9 digits and
// the offset. Returns the instant in UTC, or the reason in English ("input contains invalid characters",
// "premature end of input", "input is out of range", "trailing input").
std::expected<Instant, std::string> lire_rfc3339(std::string_view texte,
                                                 LectureRfc3339 lecture = LectureRfc3339::utc_admis);

}  // namespace tarvenn::commun
