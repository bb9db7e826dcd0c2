// Number normalisation and fingerprints of the address book's entries.
#include "natif/contacts_numeros.h"

#include "commun/hex.h"
#include "commun/texte.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>

namespace tarvenn::natif {
namespace {

// Turns raw address-book entries into contacts with normalised numbers, a fingerprint for each
// number and a display name. Each raw number is cleaned to digits with an optional leading plus,
// completed with a country code when written in national form, and checked for length.
// Fingerprints are computed from the normalised form, so different spellings of one number give
// the same value. Numbers that cannot be normalised are dropped, and so are entries left with
// none.
struct PrefixeNational {
    std::string_view debut;  // the three digits after the leading 0
    std::string_view indicatif;
};

// Tried in this order; the first match wins; no match gives +33.
constexpr std::array<PrefixeNational, 15> prefixes = {{
    {"262", "+262"},
    {"263", "+262"},
    {"692", "+262"},
    {"693", "+262"},
    {"269", "+262"},
    {"639", "+262"},
    {"590", "+590"},
    {"690", "+590"},
    {"691", "+590"},
    {"596", "+596"},
    {"696", "+596"},
    {"697", "+596"},
    {"594", "+594"},
    {"694", "+594"},
    {"508", "+508"},
}};

// These characters are skipped inside a number, the two non-breaking spaces included; a character
// that is neither one of them, a digit nor a plus makes the whole number invalid.
bool separateur(char32_t c) {
    return c == U' ' || c == U'(' || c == U')' || c == U'-' || c == U'.' || c == U'/' || c == U'\u00A0' ||
           c == U'\u202F';
}

// Must run before separators are skipped: they include the parentheses, so the zero would survive
// as a digit. "+33 (0)6 12 34 56 78" gives +33612345678 instead of +330612345678.
std::string sans_zero_entre_parentheses(std::string_view texte) {
    std::string sortie;
    for (std::size_t i = 0; i < texte.size();) {
        if (texte.substr(i, 3) == "(0)") {
            i += 3;
        } else {
            sortie += texte[i++];
        }
    }
    return sortie;
}

}  // namespace

std::optional<std::string> normaliser_e164(std::string_view numero) {
    const std::string sans_zero = sans_zero_entre_parentheses(numero);
    const std::string_view texte = commun::rogner(sans_zero);
    if (texte.empty()) return std::nullopt;
    std::string tampon;
    for (std::size_t pos = 0; pos < texte.size();) {
        const auto c = commun::lire_scalaire(texte, pos);
        if (!c) return std::nullopt;
        if (*c >= U'0' && *c <= U'9') {
            tampon += static_cast<char>(*c);
        } else if (*c == U'+') {
            // A plus counts only before the first digit; separators may precede it, as in "(+33)
            // 6".
            if (!tampon.empty()) return std::nullopt;
            tampon += '+';
        } else if (!separateur(*c)) {
            return std::nullopt;
        }
    }
    // The international prefix 00 becomes a plus: 0033612345678 turns into +33612345678.
    if (tampon.size() >= 2 && tampon.starts_with("00")) tampon.replace(0, 2, "+");
    if (tampon.empty()) return std::nullopt;
    std::string candidat;
    if (tampon.front() == '+') {
        candidat = tampon;
    } else {
        // Without a plus, only the ten-digit national form is accepted, since a shorter or longer
        // number gives no way to choose a country code.
        if (tampon.size() != 10 || tampon[0] != '0' || tampon[1] == '0') return std::nullopt;
        const std::string_view national = std::string_view(tampon).substr(1);
        std::string_view indicatif = "+33";
        // The leading 0 is already gone: 0692123456 is compared as 692123456, matches "692" and
        // becomes +262692123456, while 0612345678 matches nothing and becomes +33612345678.
        for (const auto& p : prefixes) {
            if (national.starts_with(p.debut)) {
                indicatif = p.indicatif;
                break;
            }
        }
        candidat = std::string(indicatif) + std::string(national);
    }
    // The plus and 8 to 15 digits, 15 being the E.164 maximum; no country code starts with 0.
    if (candidat.size() < 9 || candidat.size() > 16 || candidat[0] != '+' || candidat[1] == '0')
        return std::nullopt;
    if (!std::all_of(candidat.begin() + 1, candidat.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return candidat;
}

// The "tel:" prefix is part of the hashed text, so changing it changes every fingerprint. The
// result is the SHA-256 digest in hexadecimal, 64 characters.
std::string empreinte_numero(std::string_view e164) {
    const std::string texte = "tel:" + std::string(e164);
    std::array<std::uint8_t, 32> condensat{};
    unsigned int taille = 0;
    EVP_Digest(texte.data(), texte.size(), condensat.data(), &taille, EVP_sha256(), nullptr);
    return commun::encoder_hex(std::span<const std::uint8_t>(condensat.data(), taille));
}

std::string nom_carnet(std::string_view prenom, std::string_view nom, std::string_view organisation) {
    std::string complet(prenom);
    if (!nom.empty()) {
        if (!complet.empty()) complet += ' ';
        complet += nom;
    }
    // The organisation serves only when both given name and family name are empty.
    if (complet.empty()) complet = organisation;
    return complet;
}

std::vector<ContactTelephone> contacts_telephone(const std::vector<ContactCarnet>& carnet) {
    std::vector<ContactTelephone> contacts;
    for (const auto& entree : carnet) {
        ContactTelephone contact;
        for (const auto& brut : entree.numeros) {
            auto numero = normaliser_e164(brut);
            // Duplicates are compared after normalisation and within one entry only; the same
            // number in two entries stays in both.
            if (!numero ||
                std::find(contact.numeros.begin(), contact.numeros.end(), *numero) != contact.numeros.end())
                continue;
            // Computed before the number is moved away on the next step; both lists grow together,
            // so equal positions belong to the same number.
            contact.empreintes.push_back(empreinte_numero(*numero));
            contact.numeros.push_back(std::move(*numero));
        }
        if (contact.numeros.empty()) continue;
        const std::string_view nom = commun::rogner(entree.nom);
        // A blank name is replaced by the first number, which exists because entries without one
        // were skipped just above.
        contact.nom = nom.empty() ? contact.numeros.front() : std::string(nom);
        contacts.push_back(std::move(contact));
    }
    return contacts;
}

std::expected<std::pair<std::string, std::vector<ContactTelephone>>, std::string> tache_contacts(
    ServicesNatifs& services, ModeContacts mode) {
    auto acces = services.acceder_contacts(mode);
    if (!acces) return std::unexpected(std::move(acces.error()));
    return std::pair{std::move(acces->autorisation), contacts_telephone(acces->contacts)};
}

}  // namespace tarvenn::natif
