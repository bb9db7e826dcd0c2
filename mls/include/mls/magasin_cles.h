// The engine's key store: a map of byte keys to byte values, shared between threads, written only
// through this interface, with a versioned byte form that the layer above seals and reads back.
#pragma once

#include <map>
#include <optional>
#include <shared_mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "mls/codec.h"

namespace tarvenn::mls {

// Each call is atomic; a sequence of calls (a commit and its pending record) is the caller's to
// serialise, as is any rollback (`instantane` then `remplacer`).
class MagasinCles {
  public:
    using Entree = std::pair<Octets, Octets>;

    MagasinCles() = default;
    MagasinCles(const MagasinCles& autre);
    MagasinCles& operator=(const MagasinCles& autre);

    std::optional<Octets> lire(Vue cle) const;
    void ecrire(Vue cle, Vue valeur);
    void effacer(Vue cle);
    // Keys starting with `prefixe`, in order.
    std::vector<Octets> cles(Vue prefixe) const;
    bool contient(Vue cle) const;

    // Every entry, sorted by unsigned key bytes (a prefix before its extensions).
    std::vector<Entree> instantane() const;
    // Replaces the whole content (a rollback of the layer above).
    void remplacer(std::vector<Entree> entrees);

    // Byte form: a version byte, then the sorted entries as opaque key/value pairs.
    Resultat<Octets> serialiser() const;
    static Resultat<MagasinCles> restaurer(Vue octets);

  private:
    mutable std::shared_mutex verrou_;
    std::map<Octets, Octets> entrees_;  // std::vector<uint8_t> orders by unsigned bytes
};

// Store keys are ASCII prefixes followed by raw bytes.
Octets cle_magasin(std::string_view prefixe, Vue suite = {});

}  // namespace tarvenn::mls
