// TLS presentation language codec (RFC 9420 §2.1): integers, variable-length vectors, optional values.
// Decoding is strict: minimal length headers only, every byte accounted for, errors kept as values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "mls/erreur.h"

namespace tarvenn::mls {

using Vue = std::span<const std::uint8_t>;

// Largest length a vector header can carry (30 bits).
inline constexpr std::size_t longueur_max = (std::size_t{1} << 30) - 1;

struct EnTeteLongueur {
    std::size_t longueur;
    std::size_t taille;  // bytes of the header itself
};

// Reads a vector length header at the start of `octets`.
Resultat<EnTeteLongueur> lire_en_tete(Vue octets);
// Appends the minimal header for `longueur` (which must not exceed longueur_max).
void ecrire_en_tete(Octets& sortie, std::size_t longueur);

// Appends values to a byte buffer. A length beyond the 30-bit limit marks the writer as failed.
class Ecrivain {
  public:
    void u8(std::uint8_t v) { octets_.push_back(v); }
    void u16(std::uint16_t v);
    void u32(std::uint32_t v);
    void u64(std::uint64_t v);
    void brut(Vue v) { octets_.insert(octets_.end(), v.begin(), v.end()); }
    void opaque(Vue v);
    void texte(std::string_view t);
    // Writes a vector whose body is produced by `corps` into this writer.
    template <class F>
    void vecteur(F&& corps) {
        Ecrivain sous;
        corps(sous);
        if (!sous.ok_) ok_ = false;
        opaque(sous.octets_);
    }

    bool ok() const { return ok_; }
    const Octets& octets() const { return octets_; }
    Octets prendre() { return std::move(octets_); }

  private:
    Octets octets_;
    bool ok_ = true;
};

// Reads values from a byte span. The first error sticks: later reads return zero values and the
// caller checks `ok()` (or `erreur()`) once at the end.
class Lecteur {
  public:
    explicit Lecteur(Vue octets) : octets_(octets) {}

    std::uint8_t u8();
    std::uint16_t u16();
    std::uint32_t u32();
    std::uint64_t u64();
    Octets brut(std::size_t n);
    Octets opaque();
    // An opaque vector's body as a view into the input, without a copy (empty after an error).
    Vue opaque_vue();
    // Reads a vector header and returns a reader over its body; the caller passes it to `fermer`.
    Lecteur ouvrir();
    // Ends a sub-reader: its error, or any byte it left unread, fails this reader.
    void fermer(const Lecteur& sous);
    // Presence byte of optional<T>: only 0 and 1 are valid.
    bool present();

    void echouer(Erreur e) {
        if (!erreur_) erreur_ = e;
    }
    bool ok() const { return !erreur_; }
    std::optional<Erreur> erreur() const { return erreur_; }
    std::size_t reste() const { return erreur_ ? 0 : octets_.size() - position_; }
    std::size_t position() const { return position_; }

  private:
    bool disponible(std::size_t n);

    Vue octets_;
    std::size_t position_ = 0;
    std::optional<Erreur> erreur_;
};

// Generic forms used by the structure codecs: integers, opaque byte vectors and vectors of items.
inline void lire(Lecteur& l, std::uint8_t& v) {
    v = l.u8();
}
inline void lire(Lecteur& l, std::uint16_t& v) {
    v = l.u16();
}
inline void lire(Lecteur& l, std::uint32_t& v) {
    v = l.u32();
}
inline void lire(Lecteur& l, std::uint64_t& v) {
    v = l.u64();
}
inline void ecrire(Ecrivain& e, std::uint8_t v) {
    e.u8(v);
}
inline void ecrire(Ecrivain& e, std::uint16_t v) {
    e.u16(v);
}
inline void ecrire(Ecrivain& e, std::uint32_t v) {
    e.u32(v);
}
inline void ecrire(Ecrivain& e, std::uint64_t v) {
    e.u64(v);
}
inline void lire(Lecteur& l, Octets& v) {
    v = l.opaque();
}
inline void ecrire(Ecrivain& e, const Octets& v) {
    e.opaque(v);
}

template <class T>
void lire(Lecteur& l, std::vector<T>& v) {
    v.clear();
    Lecteur sous = l.ouvrir();
    while (sous.ok() && sous.reste() > 0) {
        T element{};
        lire(sous, element);
        v.push_back(std::move(element));
    }
    l.fermer(sous);
}

template <class T>
void ecrire(Ecrivain& e, const std::vector<T>& v) {
    e.vecteur([&](Ecrivain& sous) {
        for (const auto& element : v)
            ecrire(sous, element);
    });
}

template <class T>
void lire(Lecteur& l, std::optional<T>& v) {
    v.reset();
    if (l.present()) {
        T valeur{};
        lire(l, valeur);
        if (l.ok()) v = std::move(valeur);
    }
}

template <class T>
void ecrire(Ecrivain& e, const std::optional<T>& v) {
    e.u8(v ? 1 : 0);
    if (v) ecrire(e, *v);
}

// The `index`-th opaque element of a vector's body (a vector<opaque<V>>), without decoding the
// others; none when the body is shorter or damaged.
std::optional<Vue> element_opaque(Vue corps, std::size_t index);

// Decodes a whole buffer as one T: every byte must be consumed.
template <class T>
Resultat<T> decoder(Vue octets) {
    Lecteur l(octets);
    T valeur{};
    lire(l, valeur);
    if (!l.ok()) return std::unexpected(*l.erreur());
    if (l.reste() != 0) return std::unexpected(Erreur::OctetsEnTrop);
    return valeur;
}

template <class T>
Resultat<Octets> encoder(const T& valeur) {
    Ecrivain e;
    ecrire(e, valeur);
    if (!e.ok()) return std::unexpected(Erreur::TropLong);
    return e.prendre();
}

}  // namespace tarvenn::mls
