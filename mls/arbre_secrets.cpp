/*
 * Derives per-message AEAD keys and nonces for the leaves of a group from one encryption secret.
 * The constructor puts that secret at the root of a tree. The first request for a leaf splits
 * secrets down to it and starts its two ratchets, which from then on step forward one generation
 * per key. Secrets are consumed as they are used, so the order of calls changes the stored state
 * and a spent secret cannot be derived again. ecrire and lire save and restore the whole state,
 * including skipped keys still waiting for late messages.
 */
#include "mls/arbre_secrets.h"

#include "mls/crypto.h"
#include "mls/math_arbre.h"
#include "mls/secret.h"

namespace tarvenn::mls {

// Key and nonce both depend on the first taille_hachage bytes of the ciphertext, or on all of it
// when it is shorter. No ratchet is involved, so the generation is fixed at 0.
Resultat<CleNonce> cles_donnees_emetteur(Vue secret_donnees_emetteur, Vue chiffre) {
    const Vue echantillon = chiffre.first(std::min(chiffre.size(), taille_hachage));
    auto cle = etendre_avec_etiquette(secret_donnees_emetteur, "key", echantillon, taille_cle_aead);
    auto nonce = etendre_avec_etiquette(secret_donnees_emetteur, "nonce", echantillon, taille_nonce_aead);
    if (!cle || !nonce) return std::unexpected(Erreur::Crypto);
    return CleNonce{std::move(*cle), std::move(*nonce), 0};
}

ArbreSecrets::ArbreSecrets(Vue secret_chiffrement, std::uint32_t feuilles) : feuilles_(feuilles) {
    noeuds_[arbre::racine(feuilles)] = Octets(secret_chiffrement.begin(), secret_chiffrement.end());
}

// Takes the secret of node x out of the tree. chemin runs from x up to the root, and i stops at
// the closest node that still holds a secret. With four untouched leaves, the first request finds
// only the root (i = 2) and splits twice, leaving the sibling leaf and the other half of the tree
// stored. A later request for that sibling stops at i = 0 and splits nothing.
Resultat<Octets> ArbreSecrets::secret_noeud(std::uint32_t x) {
    // Walk down from the root, splitting each secret on the way and forgetting the parent.
    std::vector<std::uint32_t> chemin{x};
    for (auto p = arbre::parent(x, feuilles_); p; p = arbre::parent(*p, feuilles_))
        chemin.push_back(*p);
    std::size_t i = 0;
    while (i < chemin.size() && !noeuds_.contains(chemin[i]))
        ++i;
    if (i == chemin.size()) return std::unexpected(Erreur::Generation);  // already consumed
    for (; i > 0; --i) {
        const std::uint32_t p = chemin[i];
        const OctetsSecrets secret = std::move(noeuds_[p]);
        noeuds_.erase(p);
        auto g = etendre_avec_etiquette(
            *secret, "tree", Vue(reinterpret_cast<const std::uint8_t*>("left"), 4), taille_hachage);
        auto d = etendre_avec_etiquette(
            *secret, "tree", Vue(reinterpret_cast<const std::uint8_t*>("right"), 5), taille_hachage);
        if (!g || !d) return std::unexpected(Erreur::Crypto);
        // p lies above x on the path, so it has two children and both dereferences hold. The child
        // off the path must be stored too, because its parent is gone and nothing else could
        // rebuild it.
        noeuds_[*arbre::gauche(p)] = std::move(*g);
        noeuds_[*arbre::droite(p)] = std::move(*d);
    }
    // Here x holds a secret, either found directly or written by the last split, so the lookup
    // does not create an empty entry.
    Octets secret = std::move(noeuds_[x]);
    noeuds_.erase(x);
    return secret;
}

Resultat<ArbreSecrets::Feuille*> ArbreSecrets::feuille(std::uint32_t index) {
    if (index >= feuilles_) return std::unexpected(Erreur::Generation);
    // This lookup must come first: the leaf secret is consumed when the ratchets are created, so a
    // second walk for the same leaf would end in Erreur::Generation.
    if (auto it = ratchets_.find(index); it != ratchets_.end()) return &it->second;
    auto secret = secret_noeud(arbre::noeud_de_feuille(index));
    if (!secret) return std::unexpected(secret.error());
    EffaceurSecret<Octets> effaceur(*secret);
    auto poignee = etendre_avec_etiquette(*secret, "handshake", {}, taille_hachage);
    auto application = etendre_avec_etiquette(*secret, "application", {}, taille_hachage);
    if (!poignee || !application) return std::unexpected(Erreur::Crypto);
    // The entry is created after both expansions have succeeded, so the lookup above cannot find a
    // leaf with missing secrets.
    Feuille& f = ratchets_[index];
    f.poignee.secret = std::move(*poignee);
    f.application.secret = std::move(*application);
    return &f;
}

// Returns the key of the current generation and moves the ratchet one step on. The last generation
// is refused because the increment would wrap to 0. All three outputs come from the same secret,
// so it is replaced last, and a failed derivation leaves the ratchet where it was.
Resultat<CleNonce> ArbreSecrets::deriver(Ratchet& r) {
    if (r.generation == UINT32_MAX) return std::unexpected(Erreur::Generation);
    auto cle = deriver_secret_arbre(r.secret, "key", r.generation, taille_cle_aead);
    auto nonce = deriver_secret_arbre(r.secret, "nonce", r.generation, taille_nonce_aead);
    auto suivant = deriver_secret_arbre(r.secret, "secret", r.generation, taille_hachage);
    if (!cle || !nonce || !suivant) return std::unexpected(Erreur::Crypto);
    CleNonce resultat{std::move(*cle), std::move(*nonce), r.generation};
    r.secret = std::move(*suivant);
    ++r.generation;
    return resultat;
}

// Finds the key of a requested generation, which may be behind, at or ahead of the ratchet. With
// the ratchet at 5 and a request for 8, the loop derives 5, 6 and 7, the final call returns 8 and
// the ratchet ends at 9.
Resultat<CleNonce> ArbreSecrets::cle(std::uint32_t index, TypeRatchet type, std::uint32_t generation) {
    auto f = feuille(index);
    if (!f) return std::unexpected(f.error());
    Ratchet& r = type == TypeRatchet::Poignee ? (*f)->poignee : (*f)->application;
    if (generation < r.generation) {
        auto it = r.gardees.find(generation);
        if (it == r.gardees.end()) return std::unexpected(Erreur::Generation);
        // A kept key is handed out once: it leaves the map here, and a repeated request for that
        // generation fails.
        CleNonce resultat = std::move(it->second);
        r.gardees.erase(it);
        return resultat;
    }
    // The subtraction cannot wrap, since smaller generations were handled above. The limit bounds
    // how many derivations one request can cause.
    if (generation - r.generation > distance_max) return std::unexpected(Erreur::Generation);
    while (r.generation < generation) {
        auto sautee = deriver(r);
        if (!sautee) return sautee;
        if (generation - sautee->generation <= tolerance_desordre)
            r.gardees[sautee->generation] = std::move(*sautee);
    }
    // Only the last few skipped keys stay available.
    while (!r.gardees.empty() && r.gardees.begin()->first + tolerance_desordre < generation)
        r.gardees.erase(r.gardees.begin());
    return deriver(r);
}

// Uses the ratchet's current generation, and the result carries that number. Shares its ratchets
// with cle, so a call to either one advances the other.
Resultat<CleNonce> ArbreSecrets::prochaine(std::uint32_t index, TypeRatchet type) {
    auto f = feuille(index);
    if (!f) return std::unexpected(f.error());
    return deriver(type == TypeRatchet::Poignee ? (*f)->poignee : (*f)->application);
}

}  // namespace tarvenn::mls

namespace tarvenn::mls {

void ArbreSecrets::ecrire_ratchet(Ecrivain& e, const Ratchet& r) {
    e.opaque(r.secret);
    e.u32(r.generation);
    e.vecteur([&](Ecrivain& v) {
        // The generation inside the kept key is not written, because the map key already gives it.
        for (const auto& [generation, cle] : r.gardees) {
            v.u32(generation);
            v.opaque(cle.cle);
            v.opaque(cle.nonce);
        }
    });
}

ArbreSecrets::Ratchet ArbreSecrets::lire_ratchet(Lecteur& l) {
    Ratchet r;
    r.secret = l.opaque();
    r.generation = l.u32();
    Lecteur v = l.ouvrir();
    while (v.ok() && v.reste() > 0) {
        const std::uint32_t generation = v.u32();
        // Braced initialisers are evaluated left to right, so the key is read before the nonce, as
        // ecrire_ratchet wrote them.
        CleNonce cle{v.opaque(), v.opaque(), generation};
        // Kept keys must be older than the ratchet and listed once. The failure ends the loop and
        // reaches the caller's reader through fermer.
        if (generation >= r.generation || r.gardees.contains(generation)) v.echouer(Erreur::Encodage);
        r.gardees[generation] = std::move(cle);
    }
    l.fermer(v);
    return r;
}

void ArbreSecrets::ecrire(Ecrivain& e) const {
    e.u32(feuilles_);
    e.vecteur([&](Ecrivain& v) {
        for (const auto& [x, secret] : noeuds_) {
            v.u32(x);
            v.opaque(secret);
        }
    });
    e.vecteur([&](Ecrivain& v) {
        for (const auto& [index, f] : ratchets_) {
            v.u32(index);
            ecrire_ratchet(v, f.poignee);
            ecrire_ratchet(v, f.application);
        }
    });
}

// Returns an object even when the input is bad, so the caller must check the reader before using
// it.
ArbreSecrets ArbreSecrets::lire(Lecteur& l) {
    ArbreSecrets a;
    a.feuilles_ = l.u32();
    // Accepts powers of two up to 65536: 8 & 7 is 0 and passes, 6 & 5 is 4 and fails. After a
    // failure, ouvrir returns a reader that has already failed, so neither loop below runs.
    if (a.feuilles_ == 0 || a.feuilles_ > (1u << 16) || (a.feuilles_ & (a.feuilles_ - 1)) != 0)
        l.echouer(Erreur::Encodage);
    Lecteur noeuds = l.ouvrir();
    while (noeuds.ok() && noeuds.reste() > 0) {
        const std::uint32_t x = noeuds.u32();
        if (x >= arbre::largeur(a.feuilles_)) noeuds.echouer(Erreur::Encodage);
        a.noeuds_[x] = noeuds.opaque();
    }
    l.fermer(noeuds);
    Lecteur ratchets = l.ouvrir();
    while (ratchets.ok() && ratchets.reste() > 0) {
        const std::uint32_t index = ratchets.u32();
        if (index >= a.feuilles_) ratchets.echouer(Erreur::Encodage);
        Feuille f;
        f.poignee = lire_ratchet(ratchets);
        f.application = lire_ratchet(ratchets);
        a.ratchets_[index] = std::move(f);
    }
    l.fermer(ratchets);
    return a;
}

}  // namespace tarvenn::mls
