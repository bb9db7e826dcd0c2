/*
 * Computes the secrets of a group epoch. The previous init secret and the commit secret give the
 * joiner secret, which is mixed with the PSK secret and expanded into one epoch secret, from which
 * the labelled secrets are derived. The init secret among them feeds the next epoch, chaining
 * epochs together. The encoded group context enters both the joiner and the epoch steps, so
 * members with different contexts end up with different secrets.
 */
#include "mls/calendrier.h"

#include "mls/crypto.h"
#include "mls/hpke.h"
#include "mls/secret.h"

namespace tarvenn::mls {

// Starts from the joiner secret, so it serves callers that do not have the previous init secret.
// calculer_epoque ends here too, which gives both routes the same result.
Resultat<SecretsEpoque> calculer_epoque_depuis_adhesion(Vue secret_adhesion, Vue secret_psk,
                                                        const ContexteGroupe& contexte) {
    auto contexte_encode = encoder(contexte);
    if (!contexte_encode) return std::unexpected(contexte_encode.error());
    SecretsEpoque s;
    s.secret_adhesion.assign(secret_adhesion.begin(), secret_adhesion.end());
    // Intermediate secrets are wiped when they go out of scope.
    const OctetsSecrets intermediaire = extraire(secret_adhesion, secret_psk);
    auto bienvenue = deriver_secret(*intermediaire, "welcome");
    auto epoque = etendre_avec_etiquette(*intermediaire, "epoch", *contexte_encode, taille_hachage);
    if (!bienvenue || !epoque) return std::unexpected(Erreur::Crypto);
    s.secret_bienvenue = std::move(*bienvenue);
    s.secret_epoque = std::move(*epoque);
    // Pairs each label with its destination. The pointers refer to fields of s, so s must not be
    // moved before the loop ends.
    const std::pair<std::string_view, Octets*> derivees[] = {
        {"sender data", &s.secret_donnees_emetteur},
        {"encryption", &s.secret_chiffrement},
        {"exporter", &s.secret_exportateur},
        {"external", &s.secret_externe},
        {"confirm", &s.cle_confirmation},
        {"membership", &s.cle_appartenance},
        {"resumption", &s.psk_reprise},
        {"authentication", &s.authentifiant},
        {"init", &s.secret_init},
    };
    for (const auto& [etiquette, cible] : derivees) {
        auto secret = deriver_secret(s.secret_epoque, etiquette);
        if (!secret) return std::unexpected(secret.error());
        *cible = std::move(*secret);
    }
    return s;
}

Resultat<SecretsEpoque> calculer_epoque(Vue secret_init_precedent, Vue secret_commit, Vue secret_psk,
                                        const ContexteGroupe& contexte) {
    auto contexte_encode = encoder(contexte);
    if (!contexte_encode) return std::unexpected(contexte_encode.error());
    const OctetsSecrets prk = extraire(secret_init_precedent, secret_commit);
    auto adhesion = etendre_avec_etiquette(*prk, "joiner", *contexte_encode, taille_hachage);
    if (!adhesion) return std::unexpected(adhesion.error());
    // Moved into a wiping holder because the call below keeps its own copy in the result.
    const OctetsSecrets secret_adhesion = std::move(*adhesion);
    return calculer_epoque_depuis_adhesion(*secret_adhesion, secret_psk, contexte);
}

// Folds the PSKs into one secret, each step taking the previous result as input. An empty list
// returns the starting value unchanged.
Resultat<Octets> calculer_secret_psk(const std::vector<PskEntree>& psks) {
    // The index and the count are written as 16-bit values, so this check keeps the cast below
    // from losing bits.
    if (psks.size() > 0xFFFF) return std::unexpected(Erreur::TropLong);
    Octets secret(taille_hachage, 0);
    const std::uint16_t nombre = static_cast<std::uint16_t>(psks.size());
    for (std::uint16_t i = 0; i < nombre; ++i) {
        const OctetsSecrets extrait = extraire({}, psks[i].secret);
        Ecrivain etiquette;  // PSKLabel
        ecrire(etiquette, psks[i].id);
        // With two PSKs the labels carry (0, 2) and (1, 2), so changing the order or the number of
        // PSKs changes the result.
        etiquette.u16(i);
        etiquette.u16(nombre);
        if (!etiquette.ok()) return std::unexpected(Erreur::TropLong);
        auto entree = etendre_avec_etiquette(*extrait, "derived psk", etiquette.octets(), taille_hachage);
        if (!entree) return std::unexpected(entree.error());
        const OctetsSecrets derive = std::move(*entree);
        // The old secret is an input here, so it can be wiped only after this call, and must be
        // before it is replaced.
        Octets suivant = extraire(*derive, secret);
        effacer_secret(secret);
        secret = std::move(suivant);
    }
    return secret;
}

// Binds the output first to the label and then to the hash of the context, so a context of any
// length adds a fixed-size input.
Resultat<Octets> exporter(Vue secret_exportateur, std::string_view etiquette, Vue contexte,
                          std::uint16_t longueur) {
    auto derive = deriver_secret(secret_exportateur, etiquette);
    if (!derive) return std::unexpected(derive.error());
    const OctetsSecrets intermediaire = std::move(*derive);
    return etendre_avec_etiquette(*intermediaire, "exported", hacher(contexte), longueur);
}

// The pair is derived from the secret, so holders of the same secret obtain the same public key.
// The private half is not returned.
Resultat<Octets> cle_publique_externe(Vue secret_externe) {
    auto paire = hpke::deriver_paire(secret_externe);
    if (!paire) return std::unexpected(paire.error());
    return std::move(paire->publique);
}

}  // namespace tarvenn::mls
