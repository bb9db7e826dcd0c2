/*
 * Builds signed key packages for this client and checks those of others. creer_paquet has
 * creer_feuille make and sign the leaf, then adds the init key, signs the package and computes its
 * reference, in that order because each step covers what was filled in before it. The private keys
 * stay in PaquetPrive beside the public package. valider_paquet runs its field checks before the
 * costlier signature checks.
 */
#include "mls/creation_paquet.h"

#include <algorithm>

#include "mls/asymetrique.h"
#include "mls/crypto.h"
#include "mls/etiquettes.h"

namespace tarvenn::mls {

namespace {

template <class T>
bool contient(const std::vector<T>& v, T x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

}  // namespace

// This has to include what valider_paquet looks for, namely the version, the suite and the type of
// the leaf's own credential, or a peer applying that check would refuse our packages.
Capacites capacites_produit() {
    return Capacites{{version_mls10}, {suite_mls}, {extension_dernier_recours}, {}, {identifiant_basique}};
}

Resultat<NoeudFeuille> creer_feuille(const Identifiant& identifiant, Vue cle_signature,
                                     Vue cle_signature_publique, const DureeVie& duree,
                                     Octets& cle_chiffrement_privee) {
    const PaireCles chiffrement = x25519_generer();
    NoeudFeuille feuille;
    feuille.cle_chiffrement = chiffrement.publique;
    feuille.cle_signature.assign(cle_signature_publique.begin(), cle_signature_publique.end());
    feuille.identifiant = identifiant;
    feuille.capacites = capacites_produit();
    feuille.source = SourceFeuille::PaquetCles;
    feuille.duree_vie = duree;
    // The empty group and index 0 have no effect: feuille_a_signer leaves both out for a
    // PaquetCles leaf.
    if (auto ok = signer_feuille(feuille, cle_signature, {}, 0); !ok) return std::unexpected(ok.error());
    // Handed over only after signing, so a failure leaves the caller's buffer untouched.
    cle_chiffrement_privee = chiffrement.privee;
    return feuille;
}

Resultat<PaquetPrive> creer_paquet(const Identifiant& identifiant, Vue cle_signature,
                                   Vue cle_signature_publique, const DureeVie& duree, bool dernier_recours) {
    PaquetPrive prive;
    auto feuille = creer_feuille(identifiant, cle_signature, cle_signature_publique, duree,
                                 prive.cle_chiffrement_privee);
    if (!feuille) return std::unexpected(feuille.error());
    // A second pair, separate from the leaf's, since valider_paquet refuses a package whose two
    // public keys are equal.
    const PaireCles init = x25519_generer();
    prive.cle_init_privee = init.privee;
    PaquetCles& p = prive.paquet;
    p.version = version_mls10;
    p.suite = suite_mls;
    p.cle_init = init.publique;
    p.feuille = std::move(*feuille);
    if (dernier_recours) p.extensions.push_back({extension_dernier_recours, {}});
    // The package must be complete here, extension included, because the signature covers its
    // encoding.
    auto tbs = paquet_a_signer(p);
    if (!tbs) return std::unexpected(tbs.error());
    auto signature = signer_avec_etiquette(cle_signature, "KeyPackageTBS", *tbs);
    if (!signature) return std::unexpected(signature.error());
    p.signature = std::move(*signature);
    // The reference hashes the signed package, so it comes after the signature. Groupe::rejoindre
    // uses it to find our entry in a welcome.
    auto ref = reference(p);
    if (!ref) return std::unexpected(ref.error());
    prive.reference = std::move(*ref);
    return prive;
}

Statut valider_paquet(const PaquetCles& paquet, std::uint64_t maintenant) {
    if (paquet.version != version_mls10 || paquet.suite != suite_mls)
        return std::unexpected(Erreur::NonPrisEnCharge);
    const NoeudFeuille& f = paquet.feuille;
    if (f.source != SourceFeuille::PaquetCles) return std::unexpected(Erreur::Encodage);
    if (paquet.cle_init.size() != taille_cle_x25519 || f.cle_chiffrement.size() != taille_cle_x25519)
        return std::unexpected(Erreur::ClePublique);
    if (paquet.cle_init == f.cle_chiffrement) return std::unexpected(Erreur::ClePublique);
    // Both ends are inclusive: with debut 100 and fin 200, times 100 and 200 pass, 99 and 201
    // fail.
    if (maintenant < f.duree_vie.debut || maintenant > f.duree_vie.fin)
        return std::unexpected(Erreur::Encodage);
    if (!contient(f.capacites.versions, version_mls10) || !contient(f.capacites.suites, suite_mls) ||
        !contient(f.capacites.identifiants, f.identifiant.type)) {
        return std::unexpected(Erreur::NonPrisEnCharge);
    }
    // A leaf extension beyond the default ones (1 to 5) must be listed in its capabilities (§7.2).
    for (const auto& e : f.extensions)
        if (e.type > 5 && !contient(f.capacites.extensions, e.type))
            return std::unexpected(Erreur::NonPrisEnCharge);
    if (auto ok = verifier_feuille(f, {}, 0); !ok) return ok;
    return verifier_paquet(paquet);
}

}  // namespace tarvenn::mls
