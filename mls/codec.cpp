/*
 * Encodes and decodes the binary format: big-endian integers and byte strings preceded by a
 * variable-size length. Ecrivain and Lecteur record failure instead of throwing, so callers can
 * chain many calls and check once at the end. After its first error a Lecteur yields zeros and
 * empty values. Nested content is read through ouvrir, which returns a reader limited to it, and
 * fermer, which passes the outcome back.
 */
#include "mls/codec.h"

namespace tarvenn::mls {

// The top two bits of the first byte give the header size: 0, 1 and 2 mean 1, 2 and 4 bytes, and 3
// is refused. For 0x40 0x64 the size is 2 and the length is 100. 0x40 0x05 is refused because 5
// fits in one byte.
Resultat<EnTeteLongueur> lire_en_tete(Vue octets) {
    if (octets.empty()) return std::unexpected(Erreur::Tronque);
    const std::uint8_t premier = octets[0];
    const unsigned prefixe = premier >> 6;
    if (prefixe == 3) return std::unexpected(Erreur::Encodage);
    const std::size_t taille = std::size_t{1} << prefixe;
    if (octets.size() < taille) return std::unexpected(Erreur::Tronque);
    std::size_t longueur = premier & 0x3F;
    for (std::size_t i = 1; i < taille; ++i)
        longueur = (longueur << 8) | octets[i];
    // Only the shortest form is valid.
    if (taille == 2 && longueur < 64) return std::unexpected(Erreur::Encodage);
    if (taille == 4 && longueur < 16384) return std::unexpected(Erreur::Encodage);
    return EnTeteLongueur{longueur, taille};
}

// A length of 300 (0x12C) becomes 0x41 0x2C. The length must stay below 2^30, or its high bits
// would run into the size prefix.
void ecrire_en_tete(Octets& sortie, std::size_t longueur) {
    if (longueur < 64) {
        sortie.push_back(static_cast<std::uint8_t>(longueur));
    } else if (longueur < 16384) {
        sortie.push_back(static_cast<std::uint8_t>(0x40 | (longueur >> 8)));
        sortie.push_back(static_cast<std::uint8_t>(longueur));
    } else {
        sortie.push_back(static_cast<std::uint8_t>(0x80 | (longueur >> 24)));
        sortie.push_back(static_cast<std::uint8_t>(longueur >> 16));
        sortie.push_back(static_cast<std::uint8_t>(longueur >> 8));
        sortie.push_back(static_cast<std::uint8_t>(longueur));
    }
}

void Ecrivain::u16(std::uint16_t v) {
    u8(static_cast<std::uint8_t>(v >> 8));
    u8(static_cast<std::uint8_t>(v));
}

void Ecrivain::u32(std::uint32_t v) {
    u16(static_cast<std::uint16_t>(v >> 16));
    u16(static_cast<std::uint16_t>(v));
}

void Ecrivain::u64(std::uint64_t v) {
    u32(static_cast<std::uint32_t>(v >> 32));
    u32(static_cast<std::uint32_t>(v));
}

void Ecrivain::opaque(Vue v) {
    // Nothing is appended for an oversized value, but ok_ stays false, so the output must not be
    // used without checking it.
    if (v.size() > longueur_max) {
        ok_ = false;
        return;
    }
    ecrire_en_tete(octets_, v.size());
    brut(v);
}

void Ecrivain::texte(std::string_view t) {
    opaque(Vue(reinterpret_cast<const std::uint8_t*>(t.data()), t.size()));
}

bool Lecteur::disponible(std::size_t n) {
    if (erreur_) return false;
    // Comparing with the remaining bytes avoids the overflow that position_ + n could cause for a
    // large n.
    if (octets_.size() - position_ < n) {
        erreur_ = Erreur::Tronque;
        return false;
    }
    return true;
}

std::uint8_t Lecteur::u8() {
    if (!disponible(1)) return 0;
    return octets_[position_++];
}

std::uint16_t Lecteur::u16() {
    if (!disponible(2)) return 0;
    const std::uint16_t v = static_cast<std::uint16_t>((octets_[position_] << 8) | octets_[position_ + 1]);
    position_ += 2;
    return v;
}

std::uint32_t Lecteur::u32() {
    // The halves are read in separate statements because the operands of | have no fixed
    // evaluation order.
    const std::uint32_t haut = u16();
    const std::uint32_t bas = u16();
    return (haut << 16) | bas;
}

std::uint64_t Lecteur::u64() {
    const std::uint64_t haut = u32();
    const std::uint64_t bas = u32();
    return (haut << 32) | bas;
}

Octets Lecteur::brut(std::size_t n) {
    if (!disponible(n)) return {};
    Octets v(octets_.begin() + static_cast<std::ptrdiff_t>(position_),
             octets_.begin() + static_cast<std::ptrdiff_t>(position_ + n));
    position_ += n;
    return v;
}

// Moves past the whole nested block at once, before its content is read. On failure the returned
// reader carries the same error, so loops that test ok() on it do not start.
Lecteur Lecteur::ouvrir() {
    if (erreur_) {
        Lecteur vide(Vue{});
        vide.erreur_ = erreur_;
        return vide;
    }
    auto en_tete = lire_en_tete(octets_.subspan(position_));
    if (!en_tete) {
        erreur_ = en_tete.error();
        Lecteur vide(Vue{});
        vide.erreur_ = erreur_;
        return vide;
    }
    position_ += en_tete->taille;
    if (!disponible(en_tete->longueur)) {
        Lecteur vide(Vue{});
        vide.erreur_ = erreur_;
        return vide;
    }
    Lecteur sous(octets_.subspan(position_, en_tete->longueur));
    position_ += en_tete->longueur;
    return sous;
}

// Needed after reading a nested block: errors in the sub-reader are otherwise unknown to this one,
// and leftover bytes count as an encoding error.
void Lecteur::fermer(const Lecteur& sous) {
    if (sous.erreur_) {
        echouer(*sous.erreur_);
    } else if (sous.position_ != sous.octets_.size()) {
        echouer(Erreur::Encodage);
    }
}

Octets Lecteur::opaque() {
    Lecteur sous = ouvrir();
    Octets v = sous.brut(sous.reste());
    fermer(sous);
    return v;
}

// Returns a view into the input without copying, so the input must outlive it. fermer is not
// needed because the block is taken whole and ouvrir has already recorded any error here.
Vue Lecteur::opaque_vue() {
    Lecteur sous = ouvrir();
    return sous.erreur_ ? Vue{} : sous.octets_;
}

// Skips index elements by their length headers. Gives nullopt when the list ends first or a header
// is malformed; elements after the requested one are not examined.
std::optional<Vue> element_opaque(Vue corps, std::size_t index) {
    Lecteur l(corps);
    for (std::size_t k = 0; k < index && l.reste() > 0; ++k)
        l.opaque_vue();
    if (l.reste() == 0) return std::nullopt;
    const Vue element = l.opaque_vue();
    if (!l.ok()) return std::nullopt;
    return element;
}

// Only 0 and 1 are valid, so a presence flag has a single encoding. Other values record an error
// and return false.
bool Lecteur::present() {
    const std::uint8_t v = u8();
    if (v > 1) echouer(Erreur::Encodage);
    return v == 1;
}

}  // namespace tarvenn::mls
