// Room links: a small parser of web addresses with the special schemes (the rules browsers apply: any number
// of slashes or backslashes after the scheme, backslashes as slashes, dot segments, numeric IPv4 forms,
// default ports dropped, an empty query or fragment still present), and the room link rules on top of it.
#include "visio/lien_salle.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "commun/decoupage.h"
#include "commun/texte.h"
#include "visio/appel_visio.h"

namespace tarvenn::visio {

namespace {

// The pieces of a parsed address, kept so that equal addresses serialise to equal text. A query or
// fragment that is present but empty holds an empty string, which differs from none: the room
// rules refuse a link ending in "?" for that reason.
struct UrlSpeciale {
    std::string schema;
    bool identifiants = false;
    std::string hote;
    std::optional<uint16_t> port;  // none when absent or the scheme's default
    std::string chemin;
    std::optional<std::string> requete;
    std::optional<std::string> fragment;

    // Leaves out a default port, so origins can be compared as plain strings.
    std::string origine() const {
        std::string o = schema + "://" + hote;
        if (port) o += ":" + std::to_string(*port);
        return o;
    }
    std::string sans_fragment() const {
        std::string s = origine() + chemin;
        if (requete) s += "?" + *requete;
        return s;
    }
    std::string serialisee() const { return fragment ? sans_fragment() + "#" + *fragment : sans_fragment(); }
};

// Also serves as the list of accepted schemes: analyser_speciale refuses an address whose scheme
// has no default port here.
std::optional<uint16_t> port_par_defaut(std::string_view schema) {
    if (schema == "https" || schema == "wss") return 443;
    if (schema == "http" || schema == "ws") return 80;
    return std::nullopt;
}

bool chiffre(char c) {
    return c >= '0' && c <= '9';
}
bool hexa(char c) {
    return chiffre(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// One part of a numeric IPv4 host: decimal, "0x" hexadecimal or leading-zero octal.
std::optional<uint64_t> nombre_ipv4(std::string_view p) {
    // The prefix picks the base: "10" is ten, "010" is eight and "0x10" is sixteen. A lone "0"
    // stays decimal, and "0x" with nothing after it gives 0.
    int base = 10;
    if (p.size() >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p.remove_prefix(2);
    } else if (p.size() >= 2 && p[0] == '0') {
        base = 8;
        p.remove_prefix(1);
    }
    uint64_t v = 0;
    for (char c : p) {
        unsigned d;
        if (chiffre(c))
            d = static_cast<unsigned>(c - '0');
        else if (base == 16 && hexa(c))
            d = static_cast<unsigned>((c | 0x20) - 'a' + 10);
        else
            return std::nullopt;
        // Catches digits too large for the base, such as the 9 in "09", which makes the whole host
        // invalid.
        if (d >= static_cast<unsigned>(base)) return std::nullopt;
        v = v * static_cast<uint64_t>(base) + d;
        // Checked after each digit, so `v` stays under 2^40 and the next multiplication by at most
        // 16 cannot overflow 64 bits, however long the text is.
        if (v > 0xFFFFFFFFull * 256) return std::nullopt;
    }
    return v;
}

// Decides whether a host must be read as IPv4, from its last part alone and ignoring one trailing
// dot. A host that passes this test and then fails hote_ipv4 is refused, never taken as a name:
// "a.1" is an example.
bool finit_par_nombre(std::string_view hote) {
    auto parts = commun::decouper(hote, '.');
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    auto dernier = parts.back();
    if (!dernier.empty() && std::all_of(dernier.begin(), dernier.end(), chiffre)) return true;
    return dernier.size() >= 2 && dernier[0] == '0' && (dernier[1] == 'x' || dernier[1] == 'X') &&
           std::all_of(dernier.begin() + 2, dernier.end(), hexa);
}

std::optional<std::string> hote_ipv4(std::string_view hote) {
    auto parts = commun::decouper(hote, '.');
    if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
    if (parts.empty() || parts.size() > 4) return std::nullopt;
    std::vector<uint64_t> nombres;
    for (auto p : parts) {
        if (p.empty()) return std::nullopt;
        auto n = nombre_ipv4(p);
        if (!n) return std::nullopt;
        nombres.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < nombres.size(); ++i)
        if (nombres[i] > 255) return std::nullopt;
    // The last number fills all the bytes the earlier ones leave. With four parts it must be below
    // 256, with two below 2^24, with one below 2^32. The parts 1 and 2 thus give the bytes 1, 0,
    // 0, 2.
    const uint64_t limite = uint64_t{1} << (8 * (5 - nombres.size()));
    if (nombres.back() >= limite) return std::nullopt;
    uint64_t adresse = nombres.back();
    for (std::size_t i = 0; i + 1 < nombres.size(); ++i)
        adresse += nombres[i] << (8 * (3 - i));
    std::string texte;
    for (int i = 3; i >= 0; --i) {
        texte += std::to_string((adresse >> (8 * i)) & 0xFF);
        if (i) texte += '.';
    }
    return texte;
}

// ASCII hosts only: letters (brought to lower case), digits, "-", "." and "_".
std::optional<std::string> analyser_hote(std::string_view brut) {
    if (brut.empty()) return std::nullopt;
    std::string hote;
    for (char c : brut) {
        const char m = (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c;
        if (!((m >= 'a' && m <= 'z') || chiffre(m) || m == '-' || m == '.' || m == '_')) return std::nullopt;
        hote += m;
    }
    // Tested on the lower-case text, after the character check, so a numeric host in any accepted
    // spelling comes out in one dotted form.
    if (finit_par_nombre(hote)) return hote_ipv4(hote);
    return hote;
}

bool point_simple(std::string_view s) {
    return s == "." || commun::minuscules_ascii(s) == "%2e";
}
// Percent-encoded dots count as dots, so an encoded ".." cannot slip past the path normalisation.
bool point_double(std::string_view s) {
    const auto m = commun::minuscules_ascii(s);
    return m == ".." || m == ".%2e" || m == "%2e." || m == "%2e%2e";
}

std::string analyser_chemin(std::string_view brut) {
    // `brut` starts with "/" (backslashes already turned to slashes) or is empty.
    std::vector<std::string> segments;
    if (!brut.empty()) brut.remove_prefix(1);
    std::size_t debut = 0;
    // Runs one step past the end so that the last segment, which has no slash after it, is handled
    // too.
    for (std::size_t i = 0; i <= brut.size(); ++i) {
        if (i != brut.size() && brut[i] != '/') continue;
        const bool dernier = i == brut.size();
        auto seg = brut.substr(debut, i - debut);
        debut = i + 1;
        if (point_double(seg)) {
            // A ".." at the root has nothing to remove and is dropped. As the last segment it
            // leaves an empty one, which keeps the final slash: "/a/.." becomes "/", and "/a/../b"
            // becomes "/b".
            if (!segments.empty()) segments.pop_back();
            if (dernier) segments.emplace_back();
        } else if (point_simple(seg)) {
            if (dernier) segments.emplace_back();
        } else {
            segments.emplace_back(seg);
        }
    }
    std::string chemin;
    for (const auto& s : segments)
        chemin += "/" + s;
    return chemin.empty() ? "/" : chemin;
}

std::optional<UrlSpeciale> analyser_speciale(std::string_view texte) {
    auto borne = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    // Repeats until the length stops changing, because each kind of trimming can uncover
    // characters that the other one removes.
    for (;;) {
        const auto avant = texte.size();
        while (!texte.empty() && borne(texte.front()))
            texte.remove_prefix(1);
        while (!texte.empty() && borne(texte.back()))
            texte.remove_suffix(1);
        texte = commun::rogner(texte);
        if (texte.size() == avant) break;
    }
    std::string t;
    // Tabs and line breaks are dropped from inside the text as well, before any delimiter is
    // searched for, so they cannot split a scheme or a host.
    for (char c : texte)
        if (c != '\t' && c != '\n' && c != '\r') t += c;

    UrlSpeciale u;
    std::size_t i = 0;
    if (t.empty() || !std::isalpha(static_cast<unsigned char>(t[0]))) return std::nullopt;
    while (i < t.size() &&
           (std::isalnum(static_cast<unsigned char>(t[i])) || t[i] == '+' || t[i] == '-' || t[i] == '.'))
        ++i;
    if (i >= t.size() || t[i] != ':') return std::nullopt;
    u.schema = commun::minuscules_ascii(std::string_view(t).substr(0, i));
    const auto defaut = port_par_defaut(u.schema);
    if (!defaut) return std::nullopt;
    ++i;
    while (i < t.size() && (t[i] == '/' || t[i] == '\\'))
        ++i;
    // When no delimiter follows, the position is npos and the substring simply runs to the end.
    const std::size_t fin_autorite = t.find_first_of("/\\?#", i);
    std::string_view autorite = std::string_view(t).substr(i, fin_autorite - i);
    // The last "@" ends the user part, so the host is what follows it. The user part is not kept,
    // only the fact that there was one, which analyser_lien_salle refuses.
    if (const auto arobase = autorite.rfind('@'); arobase != std::string_view::npos) {
        u.identifiants = true;
        autorite.remove_prefix(arobase + 1);
    }
    // Bracketed IPv6 hosts are not supported, and leaving here also keeps their colons from being
    // read as a port separator.
    if (autorite.starts_with('[')) return std::nullopt;
    std::string_view hote = autorite;
    if (const auto deux_points = autorite.rfind(':'); deux_points != std::string_view::npos) {
        hote = autorite.substr(0, deux_points);
        auto port = autorite.substr(deux_points + 1);
        if (!port.empty()) {
            // Five digits at most keep std::stoul within range before the 65535 test. An empty
            // port, as in "host:", counts as absent; "00443" on https is 443 and is dropped as the
            // default.
            if (port.size() > 5 || !std::all_of(port.begin(), port.end(), chiffre)) return std::nullopt;
            const auto n = std::stoul(std::string(port));
            if (n > 65535) return std::nullopt;
            if (n != *defaut) u.port = static_cast<uint16_t>(n);
        }
    }
    auto h = analyser_hote(hote);
    if (!h) return std::nullopt;
    u.hote = std::move(*h);

    std::string reste = fin_autorite == std::string::npos ? std::string() : t.substr(fin_autorite);
    std::optional<std::string> fragment;
    // The fragment is cut off before the query is looked for, so a "?" after "#" stays part of the
    // fragment.
    if (const auto diese = reste.find('#'); diese != std::string::npos) {
        fragment = reste.substr(diese + 1);
        reste.resize(diese);
    }
    if (const auto question = reste.find('?'); question != std::string::npos) {
        u.requete = reste.substr(question + 1);
        reste.resize(question);
    }
    // Done once query and fragment have been removed, so only the path has its backslashes
    // changed.
    std::replace(reste.begin(), reste.end(), '\\', '/');
    u.chemin = analyser_chemin(reste);
    u.fragment = std::move(fragment);
    return u;
}

bool caractere_lien(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || chiffre(c) || c == '_' || c == '-';
}

// The length is exact: "e2e=" and 43 characters, 47 in all. A shorter, longer or padded key is
// refused.
bool partie_cle(std::string_view p) {
    if (!p.starts_with("e2e=")) return false;
    p.remove_prefix(4);
    return p.size() == 43 && std::all_of(p.begin(), p.end(), caractere_lien);
}

// "auto", "auto-audio" (no key), "e2e=K", or a flag then "&" then the key part. Absent: accepted, no key.
bool lire_fragment(const std::optional<std::string>& fragment, std::optional<std::string>& cle) {
    cle.reset();
    // An absent fragment is accepted, but an empty one, from a link ending in "#", matches no form
    // below and is refused.
    if (!fragment) return true;
    const std::string_view f = *fragment;
    if (f == "auto" || f == "auto-audio") return true;
    if (partie_cle(f)) {
        cle = std::string(f.substr(4));
        return true;
    }
    const auto et = f.find('&');
    if (et == std::string_view::npos) return false;
    const auto drapeau = f.substr(0, et);
    const auto suite = f.substr(et + 1);
    // The order is fixed: a key followed by a flag is refused, as is a flag followed by "&" and
    // nothing.
    if ((drapeau != "auto" && drapeau != "auto-audio") || !partie_cle(suite)) return false;
    cle = std::string(suite.substr(4));
    return true;
}

}  // namespace

std::optional<LienSalle> analyser_lien_salle(std::string_view texte, const std::vector<std::string>& hotes) {
    auto u = analyser_speciale(texte);
    if (!u || u->schema != "https" || u->identifiants || u->requete) return std::nullopt;
    // 35 is the 3 characters of "/v/" plus the 32 of the room. The path is already normalised
    // here, and a further slash or a percent sign fails the character test.
    if (u->chemin.size() != 35 || !u->chemin.starts_with("/v/") ||
        !std::all_of(u->chemin.begin() + 3, u->chemin.end(), caractere_lien))
        return std::nullopt;
    LienSalle lien;
    if (!lire_fragment(u->fragment, lien.cle)) return std::nullopt;
    if (!domaine_autorise(hotes, u->hote)) return std::nullopt;
    // The results are built from the parsed pieces, not from the text received, so later
    // comparisons and the window use the same form that was checked.
    lien.adresse = u->serialisee();
    lien.sans_fragment = u->sans_fragment();
    lien.origine = u->origine();
    lien.hote = u->hote;
    return lien;
}

std::optional<std::string> verifier_lien_salle(std::string_view texte,
                                               const std::vector<std::string>& hotes) {
    auto lien = analyser_lien_salle(texte, hotes);
    if (!lien) return std::nullopt;
    return lien->adresse;
}

// The link's own flag is dropped and `audio_seul` decides: a link ending in "#auto-audio&e2e=K"
// opened with video gives "#auto&e2e=K". The result contains the key, so it must stay out of the
// journal.
std::string adresse_fenetre_visio(const LienSalle& lien, bool audio_seul) {
    std::string adresse = lien.sans_fragment + "#" + (audio_seul ? "auto-audio" : "auto");
    if (lien.cle) adresse += "&e2e=" + *lien.cle;
    return adresse;
}

// Applies the parser but none of the room rules: http addresses, queries and other hosts pass, and
// the caller must compare the origin itself.
std::optional<AdresseAnalysee> analyser_adresse(std::string_view texte) {
    auto u = analyser_speciale(texte);
    if (!u) return std::nullopt;
    return AdresseAnalysee{u->schema, u->origine(), u->chemin};
}

}  // namespace tarvenn::visio
