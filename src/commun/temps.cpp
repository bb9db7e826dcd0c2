/*
 * Converts between millisecond counts, instants (seconds since 1970-01-01 UTC plus nanoseconds)
 * and RFC 3339 text. Writing splits the seconds into a day number and a time of day, then turns
 * the day number into a Gregorian date. Reading takes the text apart with a cursor that remembers
 * its first fault, checks the ranges, and runs the calendar step the other way. It is integer
 * arithmetic throughout, with divisions rounded down so that times before 1970 work too.
 */
#include "commun/temps.h"

#include <fmt/format.h>

namespace tarvenn::commun {

namespace {

constexpr std::int64_t secondes_par_jour = 86400;

// Days from 1970-01-01 to a date. Years are counted from March, which puts the leap day last, and
// grouped in eras of 400 years, or 146097 days. For 1970-01-01 the year becomes 1969, era 4, year
// 369 of the era, day 306: 4 * 146097 + 135080 - 719468 = 0.
std::int64_t jours_depuis_civil(std::int64_t an, int mois, int jour) {
    an -= mois <= 2 ? 1 : 0;
    // Integer division rounds towards zero; taking 399 off a negative year makes it round down, so
    // year -1 falls in era -1 as its year 399.
    const std::int64_t ere = (an >= 0 ? an : an - 399) / 400;
    const std::int64_t an_ere = an - ere * 400;
    // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: 31 for April,
    // 306 for January.
    const std::int64_t jour_an = (153 * (mois + (mois > 2 ? -3 : 9)) + 2) / 5 + jour - 1;
    const std::int64_t jour_ere = an_ere * 365 + an_ere / 4 - an_ere / 100 + jour_an;
    return ere * 146097 + jour_ere - 719468;
}

struct Civil {
    std::int64_t an;
    int mois;
    int jour;
};

// The inverse of `jours_depuis_civil`, with the same March years and eras.
Civil civil_depuis_jours(std::int64_t jours) {
    jours += 719468;
    const std::int64_t ere = (jours >= 0 ? jours : jours - 146096) / 146097;
    const std::int64_t jour_ere = jours - ere * 146097;
    // Leap days are taken out before dividing by 365. The last term matters on the era's final
    // day: 146096 - 100 + 4 - 1 = 145999 gives year 399, where 146000 would give 400.
    const std::int64_t an_ere = (jour_ere - jour_ere / 1460 + jour_ere / 36524 - jour_ere / 146096) / 365;
    const std::int64_t jour_an = jour_ere - (365 * an_ere + an_ere / 4 - an_ere / 100);
    const std::int64_t mp = (5 * jour_an + 2) / 153;
    const int jour = static_cast<int>(jour_an - (153 * mp + 2) / 5 + 1);
    const int mois = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {an_ere + ere * 400 + (mois <= 2 ? 1 : 0), mois, jour};
}

bool bissextile(std::int64_t an) {
    return (an % 4 == 0 && an % 100 != 0) || an % 400 == 0;
}

// `mois` must already be within 1 to 12, as it indexes the table.
int jours_du_mois(std::int64_t an, int mois) {
    static constexpr int jours[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return mois == 2 && bissextile(an) ? 29 : jours[mois - 1];
}

// Reads RFC 3339 texts left to right; the first fault gives the reason.
class Lecteur {
  public:
    explicit Lecteur(std::string_view texte) : texte_(texte) {}

    bool fini() const { return pos_ >= texte_.size(); }
    // Does not check the bounds: callers test `fini()` first.
    char suivant() const { return texte_[pos_]; }
    void avancer() { ++pos_; }

    // `n` digits; -1 with the reason set when they are not there.
    int chiffres(int n) {
        int valeur = 0;
        for (int i = 0; i < n; ++i) {
            if (fini()) return echec("premature end of input");
            const char c = suivant();
            if (c < '0' || c > '9') return echec("input contains invalid characters");
            valeur = valeur * 10 + (c - '0');
            avancer();
        }
        return valeur;
    }
    bool attendre(char attendu) {
        // `echec` returns -1, so the comparison records the reason and yields false.
        if (fini()) return echec("premature end of input") >= 0;
        if (suivant() != attendu) return echec("input contains invalid characters") >= 0;
        avancer();
        return true;
    }
    int echec(const char* raison) {
        if (raison_.empty()) raison_ = raison;
        return -1;
    }
    std::string_view reste() const { return texte_.substr(pos_); }
    void sauter(std::size_t n) { pos_ += n; }
    const std::string& raison() const { return raison_; }

  private:
    std::string_view texte_;
    std::size_t pos_ = 0;
    std::string raison_;
};

// Only `a` is put in capitals, so `b` must be given in capitals.
bool egal_sans_casse(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char x = (a[i] >= 'a' && a[i] <= 'z') ? static_cast<char>(a[i] - 'a' + 'A') : a[i];
        if (x != b[i]) return false;
    }
    return true;
}

}  // namespace

Instant instant_depuis_ms(std::int64_t ms) {
    std::int64_t s = ms / 1000;
    std::int64_t reste = ms % 1000;
    // Keeps the nanoseconds from going negative: -1 ms becomes second -1 plus 999,000,000 ns.
    if (reste < 0) {
        reste += 1000;
        --s;
    }
    return {s, static_cast<std::uint32_t>(reste * 1'000'000)};
}

std::int64_t en_ms(Instant instant) {
    // Digits below the millisecond are cut off, not rounded.
    return instant.secondes * 1000 + instant.nanosecondes / 1'000'000;
}

std::string formater_rfc3339(Instant instant, Decimales decimales, Suffixe suffixe) {
    std::int64_t jours = instant.secondes / secondes_par_jour;
    std::int64_t dans_jour = instant.secondes % secondes_par_jour;
    // Borrows a day for times before 1970: second -1 becomes day -1 at 86399, written
    // 1969-12-31T23:59:59.
    if (dans_jour < 0) {
        dans_jour += secondes_par_jour;
        --jours;
    }
    const Civil c = civil_depuis_jours(jours);
    std::string texte = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", c.an, c.mois, c.jour,
                                    dans_jour / 3600, dans_jour / 60 % 60, dans_jour % 60);
    const std::uint32_t ns = instant.nanosecondes;
    switch (decimales) {
        case Decimales::aucune:
            break;
        case Decimales::millisecondes:
            texte += fmt::format(".{:03}", ns / 1'000'000);
            break;
        case Decimales::selon_besoin:
            // Writes no fraction for zero, otherwise the shortest of 3, 6 or 9 digits that loses
            // nothing: 500,000,000 ns gives ".500" and 1,500 ns gives ".000001500".
            if (ns == 0) {
            } else if (ns % 1'000'000 == 0) {
                texte += fmt::format(".{:03}", ns / 1'000'000);
            } else if (ns % 1'000 == 0) {
                texte += fmt::format(".{:06}", ns / 1'000);
            } else {
                texte += fmt::format(".{:09}", ns);
            }
            break;
    }
    texte += suffixe == Suffixe::z ? "Z" : "+00:00";
    return texte;
}

std::string formater_rfc3339_ms(std::int64_t ms, Decimales decimales, Suffixe suffixe) {
    return formater_rfc3339(instant_depuis_ms(ms), decimales, suffixe);
}

std::expected<Instant, std::string> lire_rfc3339(std::string_view texte, LectureRfc3339 lecture) {
    Lecteur l(texte);
    const int an = l.chiffres(4);
    // Each step runs only if the one before succeeded, and -1 carries a failure down to the test
    // on `jour`.
    const bool date_lue = an >= 0 && l.attendre('-');
    const int mois = date_lue ? l.chiffres(2) : -1;
    const int jour = mois >= 0 && l.attendre('-') ? l.chiffres(2) : -1;
    if (jour < 0) return std::unexpected(l.raison());
    if (l.fini()) return std::unexpected("premature end of input");
    if (l.suivant() != 'T' && l.suivant() != 't' && l.suivant() != ' ')
        return std::unexpected("input contains invalid characters");
    l.avancer();
    const int heure = l.chiffres(2);
    const int minute = heure >= 0 && l.attendre(':') ? l.chiffres(2) : -1;
    const int seconde = minute >= 0 && l.attendre(':') ? l.chiffres(2) : -1;
    if (seconde < 0) return std::unexpected(l.raison());

    std::uint32_t nanos = 0;
    if (!l.fini() && l.suivant() == '.') {
        l.avancer();
        int n = 0;
        while (!l.fini() && l.suivant() >= '0' && l.suivant() <= '9') {
            // Nine digits at most, so the value stays below one second and fits 32 bits.
            if (++n > 9) return std::unexpected("input contains invalid characters");
            nanos = nanos * 10 + static_cast<std::uint32_t>(l.suivant() - '0');
            l.avancer();
        }
        if (n == 0) {
            return std::unexpected(l.fini() ? "premature end of input" : "input contains invalid characters");
        }
        // Scales the digits read to nanoseconds: ".25" is 25 after two digits, then seven tenfold
        // steps make 250,000,000.
        for (int i = n; i < 9; ++i)
            nanos *= 10;
    }

    int decalage_minutes = 0;
    if (l.fini()) return std::unexpected("premature end of input");
    if (l.suivant() == 'Z' || l.suivant() == 'z') {
        l.avancer();
    } else if (l.suivant() == '+' || l.suivant() == '-') {
        const int signe = l.suivant() == '-' ? -1 : 1;
        l.avancer();
        const int dh = l.chiffres(2);
        const int dm = dh >= 0 && l.attendre(':') ? l.chiffres(2) : -1;
        if (dm < 0) return std::unexpected(l.raison());
        if (dh > 23 || dm > 59) return std::unexpected("input is out of range");
        decalage_minutes = signe * (dh * 60 + dm);
    } else if (lecture == LectureRfc3339::utc_admis && egal_sans_casse(l.reste().substr(0, 3), "UTC")) {
        l.sauter(3);
    } else {
        return std::unexpected("input contains invalid characters");
    }
    if (!l.fini()) return std::unexpected("trailing input");

    // The month is tested before `jours_du_mois` uses it as an index. Second 60 is let through for
    // leap seconds and counts as the first second of the next minute.
    if (mois < 1 || mois > 12 || jour < 1 || jour > jours_du_mois(an, mois) || heure > 23 || minute > 59 ||
        seconde > 60)
        return std::unexpected("input is out of range");

    // The offset is subtracted to reach UTC: 1970-01-01T01:00:00+02:00 gives 3600 - 7200 = -3600.
    const std::int64_t secondes = jours_depuis_civil(an, mois, jour) * secondes_par_jour + heure * 3600 +
                                  minute * 60 + seconde - static_cast<std::int64_t>(decalage_minutes) * 60;
    return Instant{secondes, nanos};
}

}  // namespace tarvenn::commun
