#include <algorithm>

#include "mls/asymetrique.h"
#include "mls/groupe.h"

namespace tarvenn::mls {

namespace {

// 2 adds the credentials of each retained past epoch's leaves; 1 is still read.
constexpr std::uint8_t version_etat = 2;
constexpr std::uint8_t version_etat_sans_identifiants = 1;

// Every secret of an epoch, in a fixed order.
std::vector<Octets SecretsEpoque::*> champs_secrets() {
    return {&SecretsEpoque::secret_adhesion,    &SecretsEpoque::secret_bienvenue,
            &SecretsEpoque::secret_epoque,      &SecretsEpoque::secret_donnees_emetteur,
            &SecretsEpoque::secret_chiffrement, &SecretsEpoque::secret_exportateur,
            &SecretsEpoque::secret_externe,     &SecretsEpoque::cle_confirmation,
            &SecretsEpoque::cle_appartenance,   &SecretsEpoque::psk_reprise,
            &SecretsEpoque::authentifiant,      &SecretsEpoque::secret_init};
}

}  // namespace

Resultat<Octets> Groupe::serialiser() const {
    auto arbre = arbre_.encoder();
    if (!arbre) return std::unexpected(arbre.error());
    Ecrivain e;
    e.u8(version_etat);
    ecrire(e, contexte_);
    e.opaque(*arbre);
    e.u32(moi_);
    e.vecteur([&](Ecrivain& v) {
        for (const auto& [x, cle] : cles_) {
            v.u32(x);
            v.opaque(cle);
        }
    });
    for (auto champ : champs_secrets())
        e.opaque(secrets_.*champ);
    arbre_secrets_.ecrire(e);
    e.opaque(hachage_intermediaire_);
    e.vecteur([&](Ecrivain& v) {
        for (const EpoquePassee& p : passees_) {
            v.u64(p.epoque);
            v.opaque(p.secret_donnees_emetteur);
            p.arbre_secrets.ecrire(v);
            ecrire(v, p.cles_signature);
            ecrire(v, p.identifiants);
            ecrire(v, p.contexte);
        }
    });
    e.u8(retire_ ? 1 : 0);
    e.u8(accepter_public_ ? 1 : 0);
    e.u8(cache_propositions_ ? 1 : 0);
    e.vecteur([&](Ecrivain& v) {
        for (const auto& [id, secret] : psks_) {
            v.opaque(id);
            v.opaque(secret);
        }
    });
    if (!e.ok()) return std::unexpected(Erreur::TropLong);
    return e.prendre();
}

Resultat<Groupe> Groupe::restaurer(Vue octets, Octets cle_signature) {
    Lecteur l(octets);
    const std::uint8_t version = l.u8();
    if (version != version_etat && version != version_etat_sans_identifiants)
        return std::unexpected(Erreur::NonPrisEnCharge);
    Groupe g;
    lire(l, g.contexte_);
    const Octets arbre = l.opaque();
    g.moi_ = l.u32();
    Lecteur cles = l.ouvrir();
    while (cles.ok() && cles.reste() > 0) {
        const std::uint32_t x = cles.u32();
        g.cles_[x] = cles.opaque();
    }
    l.fermer(cles);
    for (auto champ : champs_secrets())
        g.secrets_.*champ = l.opaque();
    g.arbre_secrets_ = ArbreSecrets::lire(l);
    g.hachage_intermediaire_ = l.opaque();
    Lecteur passees = l.ouvrir();
    while (passees.ok() && passees.reste() > 0) {
        EpoquePassee p;
        p.epoque = passees.u64();
        p.secret_donnees_emetteur = passees.opaque();
        p.arbre_secrets = ArbreSecrets::lire(passees);
        lire(passees, p.cles_signature);
        if (version == version_etat) lire(passees, p.identifiants);
        lire(passees, p.contexte);
        const bool complete = version != version_etat || p.identifiants.size() == p.cles_signature.size();
        if (!complete) return std::unexpected(Erreur::Arbre);
        g.passees_.push_back(std::move(p));
    }
    l.fermer(passees);
    g.retire_ = l.present();
    g.accepter_public_ = l.present();
    g.cache_propositions_ = l.present();
    Lecteur psks = l.ouvrir();
    while (psks.ok() && psks.reste() > 0) {
        Octets id = psks.opaque();
        g.psks_.emplace_back(std::move(id), psks.opaque());
    }
    l.fermer(psks);
    if (!l.ok()) return std::unexpected(*l.erreur());
    if (l.reste() != 0) return std::unexpected(Erreur::OctetsEnTrop);

    // What was stored must still hang together.
    auto a = ArbreRatchet::decoder(arbre);
    if (!a) return std::unexpected(a.error());
    g.arbre_ = std::move(*a);
    const NoeudFeuille* moi = g.arbre_.feuille(g.moi_);
    if (g.passees_.size() > epoques_passees ||
        g.arbre_secrets_.nombre_feuilles() != g.arbre_.nombre_feuilles() ||
        g.arbre_.hachage_racine() != g.contexte_.hachage_arbre || (!g.retire_ && !moi)) {
        return std::unexpected(Erreur::Arbre);
    }
    g.cle_signature_ = paire_signature(std::move(cle_signature));
    if (moi && (!g.cle_signature_.evp || g.cle_signature_.publique != moi->cle_signature))
        return std::unexpected(Erreur::ClePublique);
    return g;
}

}  // namespace tarvenn::mls
