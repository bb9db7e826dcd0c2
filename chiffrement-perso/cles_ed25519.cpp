/*
 * Holds an Ed25519 pair as its seed and public key, and signs with it. The seed is the secret
 * half: assignment and destruction wipe the one held. Generated pairs also go through
 * depuis_graine, which checks the length and derives the public key from the seed.
 */
#include "chiffrement-perso/cles_ed25519.h"

#include <cstdlib>

#include "mls/asymetrique.h"
#include "mls/crypto.h"

namespace tarvenn::chiffrement {

PaireEd25519::PaireEd25519(PaireEd25519&& autre) noexcept
    : graine_(std::move(autre.graine_)), publique_(std::move(autre.publique_)) {
    autre.graine_.clear();
}

PaireEd25519& PaireEd25519::operator=(const PaireEd25519& autre) {
    // Without this test, assigning a pair to itself would wipe the seed it is about to copy.
    if (this == &autre) return *this;
    effacer_secret(graine_);
    graine_ = autre.graine_;
    publique_ = autre.publique_;
    return *this;
}

PaireEd25519& PaireEd25519::operator=(PaireEd25519&& autre) noexcept {
    if (this == &autre) return *this;
    // The old seed is wiped while this object still owns its buffer; the move below would release
    // it with the bytes in place.
    effacer_secret(graine_);
    graine_ = std::move(autre.graine_);
    publique_ = std::move(autre.publique_);
    autre.graine_.clear();
    return *this;
}

PaireEd25519::~PaireEd25519() {
    effacer_secret(graine_);
}

PaireEd25519 PaireEd25519::generer() {
    Octets graine = mls::aleatoire(taille_graine);
    // depuis_graine copies the seed into the pair, so this local one is wiped on the way out.
    EffaceurSecret effaceur(graine);
    auto paire = depuis_graine(graine, "clé");
    // 32 fresh bytes always make a pair; anything else means the crypto library is unusable.
    if (!paire) std::abort();
    return std::move(*paire);
}

ResultatChiffrement<PaireEd25519> PaireEd25519::depuis_graine(Vue graine, std::string_view detail) {
    if (graine.size() != taille_graine) return echec_format(std::string(detail));
    auto publique = mls::ed25519_publique(graine);
    if (!publique) return echec(GenreErreur::Mls, mls::texte(publique.error()));
    PaireEd25519 paire;
    paire.graine_.assign(graine.begin(), graine.end());
    paire.publique_ = std::move(*publique);
    return paire;
}

Octets PaireEd25519::signer(Vue message) const {
    auto signature = mls::ed25519_signer(graine_, message);
    // A valid 32-byte seed always signs; a failure means the crypto library is unusable.
    if (!signature) std::abort();
    return std::move(*signature);
}

}  // namespace tarvenn::chiffrement
