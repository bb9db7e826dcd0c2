/*
 * Creates and applies the TreeKEM path of an MLS commit, which renews the keys from the sender's
 * leaf to the root. creer_chemin derives a chain of secrets upward, installs the public keys,
 * signs the leaf and encrypts each level's secret for the other side of the tree. appliquer_chemin
 * merges those public keys into another member's tree, decrypts the one secret meant for it and
 * derives the rest. Both sides must agree on the filtered path, the recipient order and the
 * context holding the new tree hash.
 */
#include "mls/treekem.h"
#include "mls/secret.h"

#include <algorithm>

#include "mls/crypto.h"
#include "mls/etiquettes.h"
#include "mls/hpke.h"
#include "mls/parallele.h"

namespace tarvenn::mls {

namespace {

// Resolution of the copath child of `p` (the child away from leaf `feuille`) without `exclues`.
std::vector<arbre::Noeud> destinataires(const ArbreRatchet& arbre, arbre::Noeud p, std::uint32_t feuille,
                                        const std::vector<std::uint32_t>& exclues) {
    const arbre::Noeud x = arbre::noeud_de_feuille(feuille);
    // `p` has to be a parent node, since its children are dereferenced without a test.
    const arbre::Noeud cote =
        arbre::dans_sous_arbre(x, *arbre::gauche(p)) ? *arbre::droite(p) : *arbre::gauche(p);
    auto res = arbre.resolution(cote);
    // Only leaves are left out; a parent node stays. Sender and receiver must pass the same
    // `exclues`, because a position in this list is also the position of a ciphertext.
    std::erase_if(res, [&](arbre::Noeud n) {
        return arbre::est_feuille(n) &&
               std::find(exclues.begin(), exclues.end(), arbre::feuille_de_noeud(n)) != exclues.end();
    });
    return res;
}

// Installs the path's public keys: leaf, blanked direct path, then the filtered nodes.
Statut installer(ArbreRatchet& arbre, std::uint32_t emetteur, const std::vector<arbre::Noeud>& filtre,
                 const std::vector<Octets>& cles_publiques) {
    if (filtre.size() != cles_publiques.size()) return std::unexpected(Erreur::Arbre);
    // The whole direct path is blanked first, so nodes missing from `filtre` end up blank and do
    // not keep their former keys.
    arbre.vider_chemin(emetteur);
    for (std::size_t i = 0; i < filtre.size(); ++i)
        arbre.definir(filtre[i], NoeudParent{cles_publiques[i], {}, {}});
    return {};
}

}  // namespace

// The pair comes from a separate "node" derivation, so a node's private key does not reveal the
// path secret from which the levels above follow.
Resultat<PaireCles> paire_de_noeud(Vue secret_chemin) {
    auto secret_noeud = deriver_secret(secret_chemin, "node");
    if (!secret_noeud) return std::unexpected(secret_noeud.error());
    return hpke::deriver_paire(*secret_noeud);
}

Resultat<CheminCree> creer_chemin(ArbreRatchet& arbre, std::uint32_t emetteur, NoeudFeuille feuille,
                                  CleSignature cle_signature, ContexteGroupe contexte,
                                  const std::vector<std::uint32_t>& exclues) {
    if (!arbre.feuille(emetteur)) return std::unexpected(Erreur::Arbre);
    const auto filtre = arbre.chemin_filtre(emetteur);
    CheminCree cree;

    // Path secrets: a random one for the leaf, then one per filtered node, then the commit secret.
    std::vector<Octets> secrets{aleatoire(taille_hachage)};
    EffaceurSecret<std::vector<Octets>> effaceur(secrets);
    // One turn more than there are filtered nodes. With 3 of them `secrets` ends with 5 entries: 0
    // for the leaf, 1 to 3 for the nodes, 4 for the commit secret.
    for (std::size_t i = 0; i <= filtre.size(); ++i) {
        auto suivant = deriver_secret(secrets.back(), "path");
        if (!suivant) return std::unexpected(suivant.error());
        secrets.push_back(std::move(*suivant));
    }
    cree.secret_commit = secrets.back();
    std::vector<Octets> publiques;
    // Stops before the last entry, the commit secret, which has no node and so no key pair.
    for (std::size_t i = 0; i <= filtre.size(); ++i) {
        auto paire = paire_de_noeud(secrets[i]);
        if (!paire) return std::unexpected(paire.error());
        const arbre::Noeud x = i == 0 ? arbre::noeud_de_feuille(emetteur) : filtre[i - 1];
        cree.cles[x] = std::move(paire->privee);
        if (i > 0) cree.secrets[x] = secrets[i];
        publiques.push_back(std::move(paire->publique));
    }

    feuille.cle_chiffrement = publiques[0];
    // With the leaf's key removed, publiques[i] belongs to filtre[i], as installer expects.
    publiques.erase(publiques.begin());
    if (auto ok = installer(arbre, emetteur, filtre, publiques); !ok) return std::unexpected(ok.error());
    feuille.source = SourceFeuille::Commit;
    // The order matters: the parent hash is computed over the keys just installed, the signature
    // is made once that hash is in the leaf, and the signed leaf enters the tree before the root
    // hash is taken.
    feuille.hachage_parent = arbre.calculer_hachages_parents(emetteur);
    if (auto ok = signer_feuille(feuille, cle_signature, contexte.groupe, emetteur); !ok)
        return std::unexpected(ok.error());
    arbre.definir(arbre::noeud_de_feuille(emetteur), feuille);

    contexte.hachage_arbre = arbre.hachage_racine();
    auto contexte_encode = encoder(contexte);
    if (!contexte_encode) return std::unexpected(contexte_encode.error());
    cree.contexte = std::move(contexte);

    // One encryption per recipient of each level: in a large group, hundreds of independent HPKE seals,
    // run on the pool. Each result has its slot, so the path lists them in resolution order as a loop would.
    struct Envoi {
        std::size_t niveau;
        // Points at the key instead of copying it, so the tree must not change until the
        // encryptions are done.
        const Octets* cle;
    };
    std::vector<Envoi> envois;
    // The sender's path is already replaced, but recipients lie beside it, so their resolutions
    // are the ones a receiver computes before its merge.
    for (std::size_t i = 0; i < filtre.size(); ++i)
        for (arbre::Noeud d : destinataires(arbre, filtre[i], emetteur, exclues))
            envois.push_back({i, &std::visit([](const auto& n) -> const Octets& { return n.cle_chiffrement; },
                                             *arbre.noeud(d))});
    std::vector<Resultat<ChiffreHpke>> chiffres(envois.size(), std::unexpected(Erreur::Crypto));
    pour_chaque_en_parallele(envois.size(), [&](std::size_t k) {
        try {
            // Entry 0 is the leaf's, hence the + 1: recipients of level 0 get secrets[1], the
            // secret of filtre[0].
            chiffres[k] = chiffrer_avec_etiquette(*envois[k].cle, "UpdatePathNode", *contexte_encode,
                                                  secrets[envois[k].niveau + 1]);
        } catch (...) {
            chiffres[k] = std::unexpected(Erreur::Crypto);  // out of memory: the slot keeps a failure
        }
    });

    cree.chemin.feuille = std::move(feuille);
    for (std::size_t i = 0; i < filtre.size(); ++i)
        cree.chemin.noeuds.push_back(NoeudChemin{publiques[i], {}});
    // `envois` runs by level, then in resolution order, so appending puts each ciphertext at the
    // position appliquer_chemin looks up.
    for (std::size_t k = 0; k < envois.size(); ++k) {
        if (!chiffres[k]) return std::unexpected(chiffres[k].error());
        cree.chemin.noeuds[envois[k].niveau].secrets_chiffres.push_back(std::move(*chiffres[k]));
    }
    return cree;
}

// On an error `arbre` and `cles` may already be partly changed, so the caller must not go on using
// them as the state before the call.
Resultat<CheminApplique> appliquer_chemin(ArbreRatchet& arbre, std::uint32_t emetteur,
                                          const CheminMaj& chemin, std::uint32_t moi, ClesPrivees& cles,
                                          ContexteGroupe contexte,
                                          const std::vector<std::uint32_t>& exclues) {
    if (!arbre.feuille(emetteur) || !arbre.feuille(moi) || emetteur == moi)
        return std::unexpected(Erreur::Arbre);
    const auto filtre = arbre.chemin_filtre(emetteur);
    if (chemin.noeuds.size() != filtre.size()) return std::unexpected(Erreur::Arbre);
    // Where the path secret for `moi` sits: the first filtered node above both leaves. It is
    // computed on the tree before the merge, whose resolutions decide who received what.
    std::size_t niveau = 0;
    while (niveau < filtre.size() && !arbre::dans_sous_arbre(arbre::noeud_de_feuille(moi), filtre[niveau]))
        ++niveau;
    if (niveau == filtre.size()) return std::unexpected(Erreur::Arbre);
    const auto recepteurs = destinataires(arbre, filtre[niveau], emetteur, exclues);
    // Holding a key is not enough: the node must also cover our own leaf.
    const auto detenu = std::find_if(recepteurs.begin(), recepteurs.end(), [&](arbre::Noeud n) {
        return cles.contains(n) && arbre::dans_sous_arbre(arbre::noeud_de_feuille(moi), n);
    });
    if (detenu == recepteurs.end()) return std::unexpected(Erreur::Arbre);
    const auto position = static_cast<std::size_t>(detenu - recepteurs.begin());
    // The counts must agree for `position` to point at our ciphertext. With two recipients and our
    // leaf under the second, it is 1.
    if (chemin.noeuds[niveau].secrets_chiffres.size() != recepteurs.size())
        return std::unexpected(Erreur::Arbre);

    // Merge the public part and check it is what the sender signed.
    std::vector<Octets> publiques;
    for (const auto& n : chemin.noeuds)
        publiques.push_back(n.cle_chiffrement);
    if (auto ok = installer(arbre, emetteur, filtre, publiques); !ok) return std::unexpected(ok.error());
    // Recomputed from the merged keys: the leaf must carry this very parent hash, and its
    // signature is then verified, which binds the path's keys to the sender.
    const Octets attendu = arbre.calculer_hachages_parents(emetteur);
    if (chemin.feuille.source != SourceFeuille::Commit || chemin.feuille.hachage_parent != attendu)
        return std::unexpected(Erreur::Arbre);
    if (auto ok = verifier_feuille(chemin.feuille, contexte.groupe, emetteur); !ok)
        return std::unexpected(ok.error());
    arbre.definir(arbre::noeud_de_feuille(emetteur), chemin.feuille);

    contexte.hachage_arbre = arbre.hachage_racine();
    auto contexte_encode = encoder(contexte);
    if (!contexte_encode) return std::unexpected(contexte_encode.error());
    CheminApplique applique;
    auto secret = dechiffrer_avec_etiquette(cles.at(*detenu), "UpdatePathNode", *contexte_encode,
                                            chemin.noeuds[niveau].secrets_chiffres[position]);
    if (!secret) return std::unexpected(secret.error());
    applique.secret_chemin = *secret;

    // Derive up the path; every derived public key must match what the sender published.
    Octets courant = std::move(*secret);
    // Starts at our level, as filtered nodes below it do not cover our leaf. With 3 filtered nodes
    // and niveau 1, keys are derived for nodes 1 and 2, and the last "path" step gives the commit
    // secret.
    for (std::size_t i = niveau; i < filtre.size(); ++i) {
        auto paire = paire_de_noeud(courant);
        if (!paire) return std::unexpected(paire.error());
        if (paire->publique != publiques[i]) return std::unexpected(Erreur::Arbre);
        cles[filtre[i]] = std::move(paire->privee);
        auto suivant = deriver_secret(courant, "path");
        if (!suivant) return std::unexpected(suivant.error());
        courant = std::move(*suivant);
    }
    // Keys of nodes now blank or replaced are stale.
    for (arbre::Noeud p : arbre::chemin_direct(arbre::noeud_de_feuille(emetteur), arbre.nombre_feuilles()))
        if (std::find(filtre.begin() + static_cast<std::ptrdiff_t>(niveau), filtre.end(), p) == filtre.end())
            cles.erase(p);
    applique.secret_commit = std::move(courant);
    applique.contexte = std::move(contexte);
    return applique;
}

}  // namespace tarvenn::mls
