// The secret tree (RFC 9420 §9): per-leaf handshake and application ratchets derived from the
// epoch's encryption secret, with bounded out-of-order and forward reach; used keys are deleted.
#pragma once

#include <cstdint>
#include <map>

#include "mls/codec.h"

namespace tarvenn::mls {

enum class TypeRatchet { Poignee, Application };  // handshake, application

struct CleNonce {
    Octets cle;
    Octets nonce;
    std::uint32_t generation = 0;
};

// Sender-data key and nonce from the sender_data_secret and the content ciphertext's first Nh bytes.
Resultat<CleNonce> cles_donnees_emetteur(Vue secret_donnees_emetteur, Vue chiffre);

class ArbreSecrets {
  public:
    static constexpr std::uint32_t tolerance_desordre = 5;
    static constexpr std::uint32_t distance_max = 1000;

    ArbreSecrets() = default;
    ArbreSecrets(Vue secret_chiffrement, std::uint32_t feuilles);

    // Key of generation `generation` for a received message; each key serves once.
    Resultat<CleNonce> cle(std::uint32_t feuille, TypeRatchet type, std::uint32_t generation);
    // Next key to send with.
    Resultat<CleNonce> prochaine(std::uint32_t feuille, TypeRatchet type);

    // The state as bytes for the key store (secrets in the clear: the store seals them).
    void ecrire(Ecrivain& e) const;
    static ArbreSecrets lire(Lecteur& l);
    std::uint32_t nombre_feuilles() const { return feuilles_; }

  private:
    struct Ratchet {
        Octets secret;
        std::uint32_t generation = 0;
        std::map<std::uint32_t, CleNonce> gardees;  // skipped keys kept for late messages
    };
    struct Feuille {
        Ratchet poignee;
        Ratchet application;
    };

    Resultat<Feuille*> feuille(std::uint32_t index);
    Resultat<Octets> secret_noeud(std::uint32_t x);
    static Resultat<CleNonce> deriver(Ratchet& r);
    static void ecrire_ratchet(Ecrivain& e, const Ratchet& r);
    static Ratchet lire_ratchet(Lecteur& l);

    std::uint32_t feuilles_ = 0;
    std::map<std::uint32_t, Octets> noeuds_;  // node secrets not yet split
    std::map<std::uint32_t, Feuille> ratchets_;
};

}  // namespace tarvenn::mls
