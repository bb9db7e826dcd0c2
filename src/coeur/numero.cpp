// Phone numbers and SIP addresses: pure text functions, total on any input.
#include "coeur/numero.h"

#include <algorithm>
#include <array>

#include "coeur/table_appels.h"
#include "commun/texte.h"

namespace tarvenn::coeur {
namespace {

// These are compared with what follows the leading 0 of a ten-character number, so "0692123456" is
// tested as "692123456".
constexpr std::array<std::string_view, 6> prefixes_outre_mer{"262", "263", "269", "639", "692", "693"};
constexpr std::array<std::string_view, 13> numeros_urgence{
    "15", "17", "18", "112", "114", "115", "119", "191", "196", "197", "116000", "116006", "116117"};

// ASCII digits only, whatever the locale; a byte of a multi-byte character is refused.
bool est_chiffre(char c) {
    return c >= '0' && c <= '9';
}

// Gives 0 to 15, or -1 for anything else. Callers test the sign before they use the value.
int valeur_hexa(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Strips every leading "<", not just one. The result, like that of `couper_a`, is a view into the
// caller's text and must not outlive it.
std::string_view sans_chevrons_debut(std::string_view t) {
    while (!t.empty() && t.front() == '<')
        t.remove_prefix(1);
    return t;
}

std::string_view couper_a(std::string_view t, std::string_view separateurs) {
    auto pos = t.find_first_of(separateurs);
    return pos == std::string_view::npos ? t : t.substr(0, pos);
}

// The cuts shared by the address comparisons: trim, "<", cut at ">", ";" or "?", scheme dropped.
std::string_view adresse_nue(std::string_view texte) {
    auto t = couper_a(sans_chevrons_debut(commun::rogner(texte)), ">;?");
    if (t.starts_with("sips:"))
        t.remove_prefix(5);
    else if (t.starts_with("sip:"))
        t.remove_prefix(4);
    return t;
}

}  // namespace

std::optional<std::string> nettoyer_numero(std::string_view texte) {
    std::string garde;
    // A "+" counts only while nothing has been kept, so "06 12+3" gives "06123". Every other
    // character is dropped without failing.
    for (char c : commun::rogner(texte)) {
        if (est_chiffre(c) || c == '*' || c == '#')
            garde.push_back(c);
        else if (c == '+' && garde.empty())
            garde.push_back(c);
    }
    // `all_of` is true on an empty string, so this one test refuses both a text with nothing
    // dialable and a lone "+".
    if (std::all_of(garde.begin(), garde.end(), [](char c) { return c == '+'; })) return std::nullopt;
    return garde;
}

std::optional<std::string> normaliser_numero(std::string_view texte, std::string_view indicatif) {
    auto n = nettoyer_numero(texte);
    if (!n) return std::nullopt;
    // A number already international, or a single key such as "0" or "*", has nothing to convert.
    if (n->starts_with('+') || n->size() == 1) return n;
    // The "00" prefix becomes "+" only from eight characters on: "0033612345678" gives
    // "+33612345678", while "0012345" stays as it is.
    if (n->starts_with("00")) return n->size() > 7 ? "+" + n->substr(2) : *n;
    if (n->size() == 10 && n->front() == '0') {
        std::string r = n->substr(1);
        // Tested before `indicatif`, so these numbers get "+262" whatever the caller's own prefix
        // is: "0692123456" gives "+262692123456".
        for (auto p : prefixes_outre_mer)
            if (r.starts_with(p)) return "+262" + r;
        // A ten-character number that reached this point matched no overseas prefix, so "+262" as
        // `indicatif` is replaced by "+33": "0612345678" gives "+33612345678". An `indicatif`
        // without its "+" is ignored in favour of "+33".
        if (indicatif.starts_with('+')) return indicatif == "+262" ? "+33" + r : std::string(indicatif) + r;
        return "+33" + r;
    }
    return n;
}

// Stricter than `nettoyer_numero`: only the usual separators are dropped, and any other character
// that is not a digit or a leading "+" refuses the whole text instead of vanishing from it.
std::optional<std::string> normaliser_numero_mobile(std::string_view texte) {
    std::string t;
    for (char c : texte)
        if (c != ' ' && c != '(' && c != ')' && c != '-' && c != '.') t.push_back(c);
    std::string_view reste = t;
    // All leading "+" are removed here just to check the digits; `t` still holds them, which lets
    // the length test below detect a second one.
    while (reste.starts_with('+'))
        reste.remove_prefix(1);
    if (reste.empty() || !std::all_of(reste.begin(), reste.end(), est_chiffre)) return std::nullopt;
    if (t.starts_with('+')) {
        // Exactly one "+" followed by digits.
        std::string_view apres = std::string_view(t).substr(1);
        if (apres.size() != reste.size()) return std::nullopt;
        // The bounds count digits without the "+". A leading 0 cannot begin a country code, and
        // numbers in "338" are refused as well.
        if (apres.size() < 8 || apres.size() > 15 || apres.starts_with('0') || apres.starts_with("338"))
            return std::nullopt;
        return t;
    }
    // Rewritten with "+" and judged by the branch above, so "0033612345678" gives "+33612345678".
    // The new text starts with "+", so the recursion goes one level deep at most.
    if (t.size() > 1 && t.starts_with("00")) return normaliser_numero_mobile("+" + t.substr(2));
    if (t.size() == 10 && (t.starts_with("06") || t.starts_with("07"))) return t;
    return std::nullopt;
}

std::string decoder_pourcent(std::string_view texte) {
    std::string octets;
    octets.reserve(texte.size());
    for (std::size_t i = 0; i < texte.size();) {
        // An escape needs two characters after the "%"; a truncated one at the end of the text is
        // copied as written.
        if (texte[i] == '%' && i + 2 < texte.size()) {
            const auto a = static_cast<unsigned char>(texte[i + 1]);
            const auto b = static_cast<unsigned char>(texte[i + 2]);
            int valeur = -1;
            // With a "+" in first place the second character alone gives the value: "%+A" is 10.
            if (a == '+')
                valeur = valeur_hexa(b);
            else if (valeur_hexa(a) >= 0 && valeur_hexa(b) >= 0)
                valeur = valeur_hexa(a) * 16 + valeur_hexa(b);
            // When the escape is not valid only the "%" is copied and reading resumes at the next
            // character, so "%%41" gives "%A".
            if (valeur >= 0) {
                octets.push_back(static_cast<char>(valeur));
                i += 3;
                continue;
            }
        }
        octets.push_back(texte[i]);
        ++i;
    }
    // The UTF-8 check waits for the whole byte string, because one character may span several
    // escapes, as "%C3%A9" does.
    return commun::utf8_avec_remplacement(octets);
}

std::optional<std::string> numero_de_uri(std::string_view texte) {
    auto t = sans_chevrons_debut(commun::rogner(texte));
    while (!t.empty() && t.back() == '>')
        t.remove_suffix(1);
    // One scheme at most is removed; a text without any is read as a bare number or user.
    for (std::string_view schema : {"sip:", "sips:", "tel:"})
        if (t.starts_with(schema)) {
            t.remove_prefix(schema.size());
            break;
        }
    // Cut before decoding, so that an escaped separator stays in the user part: "sip:a%40b@h"
    // gives "a@b".
    auto decode = decoder_pourcent(couper_a(t, "@;?"));
    // Lower case serves the comparison only; the user part is returned with its own case.
    const auto bas = commun::minuscules_ascii(decode);
    if (decode.empty() || bas == "anonymous" || bas == "unknown") return std::nullopt;
    return decode;
}

std::optional<std::string> domaine_uri(std::string_view texte) {
    // The parameters are left on for now: a ";" may also stand in the user part, so they are cut
    // only once the "@" has been passed. "sip:a;x=1@Host;y=2" gives "host".
    auto t = couper_a(sans_chevrons_debut(commun::rogner(texte)), ">?");
    if (t.starts_with("sips:"))
        t.remove_prefix(5);
    else if (t.starts_with("sip:"))
        t.remove_prefix(4);
    else
        return std::nullopt;
    if (auto at = t.rfind('@'); at != std::string_view::npos) t = t.substr(at + 1);
    auto hote = commun::minuscules_ascii(couper_a(t, ";"));
    if (hote.empty()) return std::nullopt;
    return hote;
}

std::optional<DomaineCompte> domaine_du_compte(const std::optional<std::string>& compte_standard) {
    if (!compte_standard) return std::nullopt;
    auto hote = domaine_uri(*compte_standard);
    if (!hote) return std::nullopt;
    // "udp" holds unless a parameter below names another known transport.
    DomaineCompte d{*hote, "udp"};
    std::string_view t = *compte_standard;
    if (auto pv = t.find(';'); pv != std::string_view::npos) {
        t = t.substr(pv + 1);
        while (true) {
            auto fin = t.find(';');
            auto piece = t.substr(0, fin);
            // The first "transport=" parameter ends the search, even when its value is not one of
            // the three and "udp" is kept.
            if (piece.starts_with("transport=")) {
                auto v = piece.substr(10);
                if (v == "udp" || v == "tcp" || v == "tls") d.transport = std::string(v);
                break;
            }
            if (fin == std::string_view::npos) break;
            t = t.substr(fin + 1);
        }
    }
    return d;
}

std::optional<DomaineCompte> domaine_du_compte(const TableAppels& table) {
    return domaine_du_compte(table.compte_standard);
}

// The accepted characters exclude ";", "@" and "=", so a valid identifier can be appended to a URI
// as a parameter value without altering its structure.
bool ligne_valide(std::string_view ligne) {
    if (ligne.empty() || ligne.size() > 128) return false;
    return std::all_of(ligne.begin(), ligne.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || est_chiffre(c) || c == '.' || c == '_' ||
               c == '-';
    });
}

// Whole-string match on a cleaned number: "112" is found, "+112" or "0112" is not.
bool est_numero_urgence(std::string_view numero) {
    return std::find(numeros_urgence.begin(), numeros_urgence.end(), numero) != numeros_urgence.end();
}

std::expected<UriAppel, std::string> uri_appel(const TableAppels& table, std::string_view texte) {
    const auto t = commun::rogner(texte);
    std::string cible;
    if (t.starts_with("sip:") || t.starts_with("sips:")) {
        // No control character or white space ever reaches a dialled address.
        if (t.find_first_of("<>\"") != std::string_view::npos || commun::contient_controle_ou_espace(t))
            return std::unexpected(std::string(texte_numero_invalide));
        cible = std::string(t);
    } else {
        auto n = nettoyer_numero(t);
        if (!n) return std::unexpected(std::string(texte_numero_invalide));
        cible = *n;
    }
    if (cible.empty()) return std::unexpected(std::string(texte_numero_invalide));
    const auto compte = domaine_du_compte(table);
    // Without a readable switch account the target is dialled as it stands, outside the switch.
    if (!compte) return UriAppel{cible, false};
    // An unusable line identifier does not fail the call; the ";ligne=" parameter is simply left
    // out.
    const bool ligne_ok = table.ligne && ligne_valide(*table.ligne);
    if (cible.starts_with("sip:")) {
        // Only an address on the account's own host goes through the switch. The port is part of
        // that comparison.
        if (domaine_uri(cible) != compte->hote) return UriAppel{cible, false};
        std::string u = cible;
        // A transport already written in the address wins over the account's.
        if (u.find(";transport=") == std::string::npos) u += ";transport=" + compte->transport;
        const auto utilisateur = numero_de_uri(u);
        // Among full addresses, only those whose user starts with "contact-" get the line, and one
        // already present is kept.
        if (ligne_ok && utilisateur && utilisateur->starts_with("contact-") &&
            u.find(";ligne=") == std::string::npos)
            u += ";ligne=" + *table.ligne;
        return UriAppel{u, true};
    }
    // When an outside SIP account exists, numbers go through it rather than through the switch.
    if (table.compte_sip) return UriAppel{cible, false};
    auto n = nettoyer_numero(cible);
    if (!n) return std::unexpected(std::string(texte_numero_invalide));
    std::string partie_ligne;
    // Emergency numbers are sent without a line identifier.
    if (ligne_ok && !est_numero_urgence(*n)) partie_ligne = ";ligne=" + *table.ligne;
    // For "06 12 34 56 78", host "h", transport "udp" and line "L1", this builds
    // "sip:0612345678@h;transport=udp;ligne=L1". The number is the cleaned one, not the
    // international form.
    return UriAppel{"sip:" + *n + "@" + compte->hote + ";transport=" + compte->transport + partie_ligne,
                    true};
}

// The user's case is significant and the host's is not: "<sip:Bob@Host;x=1>" gives "Bob@host". A
// port is kept, so "a@h" and "a@h:5060" differ here, unlike in `normaliser_uri_pair`.
std::string aor_de_uri(std::string_view texte) {
    auto t = adresse_nue(texte);
    if (auto at = t.find('@'); at != std::string_view::npos)
        return std::string(t.substr(0, at)) + "@" + commun::minuscules_ascii(t.substr(at + 1));
    return commun::minuscules_ascii(t);
}

bool meme_aor(std::string_view a, std::string_view b) {
    return aor_de_uri(a) == aor_de_uri(b);
}

std::string normaliser_uri_pair(std::string_view texte) {
    auto t = adresse_nue(texte);
    // 5060 is the default SIP port, so an address naming it equals one without a port; other ports
    // stay significant.
    if (t.ends_with(":5060")) t.remove_suffix(5);
    return commun::minuscules_ascii(t);
}

bool meme_domaine_compte(const std::optional<DomaineCompte>& compte, std::string_view uri) {
    // False without an account, and also for a `uri` without a "sip:" or "sips:" scheme, since an
    // empty optional never equals a host.
    return compte && domaine_uri(uri) == compte->hote;
}

}  // namespace tarvenn::coeur
