/*
 * Appends compact JSON to a caller's string as the calls come, holding no tree. Each value or key
 * first goes through one separator step, which decides on a comma from the depth, a bit for each
 * open container and a flag raised by the last key. The caller must give calls that form valid
 * JSON, with each opening closed by its own kind, since the writer does not check this.
 */
#include "commun/json_ecriture.h"

#include <cassert>
#include <cmath>

#include <nlohmann/json.hpp>

#include "commun/texte.h"

namespace tarvenn::commun {

namespace {

// Bytes copied as they are: printable ASCII except the quote and the backslash.
constexpr bool tel_quel(unsigned char o) {
    return o >= 0x20 && o < 0x80 && o != '"' && o != '\\';
}

void echapper_controle(std::string& sortie, unsigned char o) {
    switch (o) {
        case '"':
            sortie += "\\\"";
            return;
        case '\\':
            sortie += "\\\\";
            return;
        case '\b':
            sortie += "\\b";
            return;
        case '\t':
            sortie += "\\t";
            return;
        case '\n':
            sortie += "\\n";
            return;
        case '\f':
            sortie += "\\f";
            return;
        case '\r':
            sortie += "\\r";
            return;
        default: {
            constexpr char chiffres[] = "0123456789abcdef";
            const char code[] = {'\\', 'u', '0', '0', chiffres[o >> 4], chiffres[o & 0xF]};
            sortie.append(code, sizeof code);
        }
    }
}

}  // namespace

void ajouter_texte_json(std::string& sortie, std::string_view texte) {
    sortie += '"';
    std::size_t i = 0;
    while (i < texte.size()) {
        std::size_t fin = i;
        // Extends the run of plain bytes as far as it goes, to copy it in one append. For a"b the
        // run "a" is copied, the quote escaped, then "b" copied.
        while (fin < texte.size() && tel_quel(static_cast<unsigned char>(texte[fin])))
            ++fin;
        sortie.append(texte.data() + i, fin - i);
        i = fin;
        if (i == texte.size()) break;
        const auto o = static_cast<unsigned char>(texte[i]);
        if (o < 0x80) {
            echapper_controle(sortie, o);
            ++i;
            continue;
        }
        const std::size_t debut = i;
        // This branch leaves `i` to lire_scalaire, so the loop depends on it moving past an
        // ill-formed sequence as well as a good one.
        if (lire_scalaire(texte, i))
            sortie.append(texte.data() + debut, i - debut);
        else
            sortie += "\xEF\xBF\xBD";
    }
    sortie += '"';
}

void EcrivainJson::separer() {
    // The value right after a key takes no comma, as the colon is already written and the key
    // itself went through this step.
    if (apres_cle_) {
        apres_cle_ = false;
        return;
    }
    if (profondeur_ == 0) return;
    const auto bit = std::uint64_t{1} << (profondeur_ - 1);
    // The first element clears the bit and writes nothing; later ones find it clear and write the
    // comma. In [1,2], 1 clears it and 2 gets the comma.
    if (vides_ & bit)
        vides_ &= ~bit;
    else
        sortie_ += ',';
}

void EcrivainJson::ouvrir(char signe) {
    // Must come before the depth changes: the comma, if any, belongs to the parent container.
    separer();
    assert(profondeur_ < profondeur_max);
    sortie_ += signe;
    // The 64 allowed levels match the 64 bits. Setting the bit on each opening also renews one
    // that an earlier container at this depth had cleared.
    vides_ |= std::uint64_t{1} << profondeur_;
    ++profondeur_;
}

EcrivainJson& EcrivainJson::objet() {
    ouvrir('{');
    return *this;
}

EcrivainJson& EcrivainJson::tableau() {
    ouvrir('[');
    return *this;
}

EcrivainJson& EcrivainJson::fin_objet() {
    --profondeur_;
    sortie_ += '}';
    return *this;
}

EcrivainJson& EcrivainJson::fin_tableau() {
    --profondeur_;
    sortie_ += ']';
    return *this;
}

EcrivainJson& EcrivainJson::cle(std::string_view cle) {
    separer();
    ajouter_texte_json(sortie_, cle);
    sortie_ += ':';
    apres_cle_ = true;
    return *this;
}

EcrivainJson& EcrivainJson::texte(std::string_view texte) {
    separer();
    ajouter_texte_json(sortie_, texte);
    return *this;
}

EcrivainJson& EcrivainJson::texte_ou_nul(const std::optional<std::string>& texte) {
    return texte ? this->texte(*texte) : nul();
}

EcrivainJson& EcrivainJson::booleen(bool valeur) {
    separer();
    sortie_ += valeur ? "true" : "false";
    return *this;
}

EcrivainJson& EcrivainJson::flottant(double valeur) {
    // Returns before `separer`, since `nul` calls it: calling it twice would put a second comma.
    if (!std::isfinite(valeur)) return nul();
    separer();
    // The library's own shortest-digits writing, so that a float reads the same here and in its dumps.
    char tampon[64];
    // The result has no terminating zero, so its length comes from the returned end pointer.
    const auto* fin = ::nlohmann::detail::to_chars(tampon, tampon + sizeof tampon, valeur);
    sortie_.append(tampon, static_cast<std::size_t>(fin - tampon));
    return *this;
}

EcrivainJson& EcrivainJson::nul() {
    separer();
    sortie_ += "null";
    return *this;
}

// The fragment must be exactly one complete value: it is neither parsed nor escaped, and the
// separator logic counts it as one element.
EcrivainJson& EcrivainJson::brut(std::string_view json) {
    separer();
    sortie_ += json;
    return *this;
}

}  // namespace tarvenn::commun
