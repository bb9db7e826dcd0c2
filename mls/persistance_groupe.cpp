/*
 * Saves a group's state to bytes, restores it, and opens application messages straight from the
 * saved bytes. The full state holds the secret trees, which can also be saved apart, so that
 * receiving a message means rewriting only them. The fields have no tags: the writer, the full
 * reader and the partial reader must follow the same order. Past epochs keep their position in
 * both forms, and that position, together with the epoch number, ties a separately saved tree to
 * its epoch.
 */
#include <algorithm>

#include "mls/asymetrique.h"
#include "mls/groupe.h"
#include "mls/groupe_secrets.h"

namespace tarvenn::mls {

namespace {

// 2 adds the credentials of each retained past epoch's leaves; 1 is still read.
constexpr std::uint8_t version_etat = 2;
constexpr std::uint8_t version_etat_sans_identifiants = 1;

// Every secret of an epoch, in a fixed order.
std::vector<Octets SecretsEpoque::*> champs_secrets() {
    // This order is part of the saved format: serialiser(), restaurer() and recevoir_application()
    // all walk the list, and nothing in the bytes names a secret. Moving, adding or removing an
    // entry would make states already saved load into the wrong fields or fail to load, unless the
    // version changes with it.
    return {&SecretsEpoque::secret_adhesion,    &SecretsEpoque::secret_bienvenue,
            &SecretsEpoque::secret_epoque,      &SecretsEpoque::secret_donnees_emetteur,
            &SecretsEpoque::secret_chiffrement, &SecretsEpoque::secret_exportateur,
            &SecretsEpoque::secret_externe,     &SecretsEpoque::cle_confirmation,
            &SecretsEpoque::cle_appartenance,   &SecretsEpoque::psk_reprise,
            &SecretsEpoque::authentifiant,      &SecretsEpoque::secret_init};
}

// The secret trees saved apart: the current epoch's, then each retained past epoch's, newest first.
constexpr std::uint8_t version_ratchets = 1;

// The epoch number travels with the trees so that a set saved apart can be matched against the
// state it belongs to.
struct RatchetsEpoque {
    std::uint64_t epoque = 0;
    ArbreSecrets secrets;
};

Resultat<Octets> ecrire_ratchets_epoques(
    std::uint64_t epoque, const ArbreSecrets& courant,
    const std::vector<std::pair<std::uint64_t, const ArbreSecrets*>>& passees) {
    Ecrivain e;
    e.u8(version_ratchets);
    e.u64(epoque);
    courant.ecrire(e);
    // No count is written: the reader takes entries until the bytes of the vector run out.
    e.vecteur([&](Ecrivain& v) {
        for (const auto& [numero, secrets] : passees) {
            v.u64(numero);
            secrets->ecrire(v);
        }
    });
    if (!e.ok()) return std::unexpected(Erreur::TropLong);
    return e.prendre();
}

// The current epoch's trees first, then the past ones in order.
Resultat<std::vector<RatchetsEpoque>> lire_ratchets_epoques(Vue octets) {
    Lecteur l(octets);
    // A failed read also gives a value, so ok() decides whether the input was too short or has an
    // unknown version.
    if (l.u8() != version_ratchets)
        return std::unexpected(l.ok() ? Erreur::NonPrisEnCharge : Erreur::Tronque);
    // Index 0 is reserved for the current epoch, so past epoch i is at i + 1 everywhere this
    // result is used.
    std::vector<RatchetsEpoque> epoques(1);
    epoques[0].epoque = l.u64();
    epoques[0].secrets = ArbreSecrets::lire(l);
    Lecteur passees = l.ouvrir();
    while (passees.ok() && passees.reste() > 0) {
        RatchetsEpoque r;
        r.epoque = passees.u64();
        r.secrets = ArbreSecrets::lire(passees);
        epoques.push_back(std::move(r));
    }
    // The loop also ends on a failed entry. Closing must come before the check below, which looks
    // only at the outer reader.
    l.fermer(passees);
    if (!l.ok()) return std::unexpected(*l.erreur());
    if (l.reste() != 0) return std::unexpected(Erreur::OctetsEnTrop);
    return epoques;
}

// The member at `feuille` of a retained past epoch from the bodies of its encoded keys and credentials
// (the credential read one after another up to it); none for a blank leaf or without credentials.
std::optional<Groupe::Membre> membre_passe_persistance(Vue cles_signature, Vue identifiants,
                                                       std::uint32_t feuille) {
    const std::optional<Vue> cle = element_opaque(cles_signature, feuille);
    if (!cle || cle->empty() || identifiants.empty()) return std::nullopt;
    Lecteur l(identifiants);
    Identifiant identifiant;
    // Credentials vary in length, so the one wanted can be reached only by reading those before
    // it: for leaf 2, three are read and the third is returned. This relies on one credential
    // entry per leaf, blank leaves included, in the order of the keys.
    for (std::uint32_t k = 0; k <= feuille && l.ok() && l.reste() > 0; ++k) {
        lire(l, identifiant);
        if (k == feuille && l.ok())
            return Groupe::Membre{std::move(identifiant), Octets(cle->begin(), cle->end())};
    }
    return std::nullopt;
}

// Skips what ArbreSecrets::ecrire wrote.
void sauter_arbre_secrets(Lecteur& l) {
    // These three reads must match the layout of ArbreSecrets::ecrire. If that layout changes,
    // each field read after this one would be shifted.
    l.u32();
    l.opaque_vue();
    l.opaque_vue();
}

}  // namespace

// Collects pointers rather than copies of the past trees; they need to last only until the
// encoding below is done.
Resultat<Octets> Groupe::serialiser_ratchets() const {
    std::vector<std::pair<std::uint64_t, const ArbreSecrets*>> passees;
    for (const EpoquePassee& p : secrets_->passees)
        passees.emplace_back(p.epoque, &p.arbre_secrets);
    return ecrire_ratchets_epoques(contexte_.epoque, secrets_->arbre, passees);
}

// Replaces the secret trees of a group already restored with a set saved apart. Everything is
// compared before the first assignment, so a set that does not fit leaves the group as it was.
Statut Groupe::restaurer_ratchets(Vue octets) {
    auto epoques = lire_ratchets_epoques(octets);
    if (!epoques) return std::unexpected(epoques.error());
    auto va = [](const RatchetsEpoque& r, std::uint64_t epoque, const ArbreSecrets& actuel) {
        return r.epoque == epoque && r.secrets.nombre_feuilles() == actuel.nombre_feuilles();
    };
    // With two retained epochs the set must hold exactly three entries, the current epoch's first.
    if (epoques->size() != secrets_->passees.size() + 1 ||
        !va((*epoques)[0], contexte_.epoque, secrets_->arbre))
        return std::unexpected(Erreur::Arbre);
    for (std::size_t i = 0; i < secrets_->passees.size(); ++i)
        if (!va((*epoques)[i + 1], secrets_->passees[i].epoque, secrets_->passees[i].arbre_secrets))
            return std::unexpected(Erreur::Arbre);
    secrets_->arbre = std::move((*epoques)[0].secrets);
    for (std::size_t i = 0; i < secrets_->passees.size(); ++i)
        secrets_->passees[i].arbre_secrets = std::move((*epoques)[i + 1].secrets);
    return {};
}

// Opens one message without building a Groupe or decoding its ratchet tree. `etat` is not
// modified: the advanced secret trees exist only in the returned bytes, which the caller must
// store and pass as `ratchets` next time, since older ones would bring back a key already used.
// The views taken here borrow from `etat`, which must outlive the call.
Resultat<Groupe::RecuApplication> Groupe::recevoir_application(Vue etat, std::optional<Vue> ratchets,
                                                               const CleDeFeuille& cle_signature_de,
                                                               const MessagePrive& message) {
    // The parts of serialiser()'s form an application message needs; the tree and the private keys are
    // skipped, and so are the secret trees when they were saved apart.
    struct Passee {
        Vue secret_donnees_emetteur;
        Vue cles_signature;  // body of the encoded vector of keys, by leaf
        Vue identifiants;    // body of the encoded vector of credentials, by leaf; empty in version 1
        ContexteGroupe contexte;
    };
    Lecteur l(etat);
    const std::uint8_t version = l.u8();
    if (version != version_etat && version != version_etat_sans_identifiants)
        return std::unexpected(Erreur::NonPrisEnCharge);
    ContexteGroupe contexte;
    lire(l, contexte);
    l.opaque_vue();  // tree
    l.u32();         // own leaf
    l.opaque_vue();  // private keys
    Vue secret_donnees_emetteur;
    // All the secrets must be read to reach the field after them, though only one is kept.
    for (auto champ : champs_secrets()) {
        const Vue v = l.opaque_vue();
        if (champ == &SecretsEpoque::secret_donnees_emetteur) secret_donnees_emetteur = v;
    }
    // Entry 0 is the current epoch. Each past epoch then adds one entry to both lists, so
    // passees[i] goes with arbres[i + 1].
    std::vector<RatchetsEpoque> arbres(1);
    arbres[0].epoque = contexte.epoque;
    // When the trees come from `ratchets`, those inside the state may be older and are stepped
    // over; the entry then holds only its epoch number until the replacement below.
    if (ratchets) {
        sauter_arbre_secrets(l);
    } else {
        arbres[0].secrets = ArbreSecrets::lire(l);
    }
    l.opaque_vue();  // interim transcript hash
    std::vector<Passee> passees;
    Lecteur lecteur_passees = l.ouvrir();
    while (lecteur_passees.ok() && lecteur_passees.reste() > 0) {
        Passee p;
        RatchetsEpoque r;
        r.epoque = lecteur_passees.u64();
        p.secret_donnees_emetteur = lecteur_passees.opaque_vue();
        if (ratchets) {
            sauter_arbre_secrets(lecteur_passees);
        } else {
            r.secrets = ArbreSecrets::lire(lecteur_passees);
        }
        p.cles_signature = lecteur_passees.opaque_vue();
        // A version 1 state has no such field; reading one would swallow the start of the context
        // that follows.
        if (version == version_etat) p.identifiants = lecteur_passees.opaque_vue();
        lire(lecteur_passees, p.contexte);
        passees.push_back(std::move(p));
        arbres.push_back(std::move(r));
    }
    l.fermer(lecteur_passees);
    // Of the three flags only the first matters here, but the other two must be consumed to stay
    // aligned with serialiser().
    const bool retire = l.present();
    l.present();
    l.present();
    l.opaque_vue();  // test-only PSKs
    // Read errors are looked at only here, so nothing read above may be acted on before this
    // point.
    if (!l.ok()) return std::unexpected(*l.erreur());
    if (l.reste() != 0) return std::unexpected(Erreur::OctetsEnTrop);
    if (ratchets) {
        auto lus = lire_ratchets_epoques(*ratchets);
        if (!lus) return std::unexpected(lus.error());
        if (lus->size() != arbres.size()) return std::unexpected(Erreur::Arbre);
        // Sets from two different moments of the group can have the same size, so each epoch
        // number is compared as well.
        for (std::size_t i = 0; i < arbres.size(); ++i)
            if ((*lus)[i].epoque != arbres[i].epoque) return std::unexpected(Erreur::Arbre);
        arbres = std::move(*lus);
    }

    // The checks of recevoir(), in its order.
    if (message.type != TypeContenu::Application) return std::unexpected(Erreur::NonPrisEnCharge);
    if (message.groupe != contexte.groupe) return std::unexpected(Erreur::Encodage);
    // A placeholder, because the type needs a value: both branches below either overwrite it or
    // return.
    Resultat<Recu> recu = std::unexpected(Erreur::Generation);
    std::optional<Membre> emetteur;
    if (message.epoque != contexte.epoque) {
        std::size_t i = 0;
        // Looks for the message's epoch among the retained ones. One that has been dropped, or
        // that is still to come, ends the search without a match and gives an error.
        while (i < passees.size() && arbres[i + 1].epoque != message.epoque)
            ++i;
        if (i == passees.size()) return std::unexpected(Erreur::Generation);
        const Passee& p = passees[i];
        recu = ouvrir_application(
            message, p.secret_donnees_emetteur, arbres[i + 1].secrets, p.contexte,
            [&](std::uint32_t feuille) { return element_opaque(p.cles_signature, feuille); });
        // The sender's identity is looked up only for a past epoch, whose members may since have
        // changed. For the current epoch it stays empty, and the last field of the result tells
        // the caller which case applies.
        if (recu) emetteur = membre_passe_persistance(p.cles_signature, p.identifiants, recu->emetteur);
    } else {
        // A removed member can still open messages from the epochs it retains, but not from the
        // one that removed it.
        if (retire) return std::unexpected(Erreur::NonPrisEnCharge);
        recu = ouvrir_application(message, secret_donnees_emetteur, arbres[0].secrets, contexte,
                                  cle_signature_de);
    }
    if (!recu) return std::unexpected(recu.error());
    std::vector<std::pair<std::uint64_t, const ArbreSecrets*>> apres;
    for (std::size_t i = 1; i < arbres.size(); ++i)
        apres.emplace_back(arbres[i].epoque, &arbres[i].secrets);
    // All the trees are written back, not only the one that moved, so the result replaces the
    // earlier set as a whole.
    auto octets = ecrire_ratchets_epoques(contexte.epoque, arbres[0].secrets, apres);
    if (!octets) return std::unexpected(octets.error());
    return RecuApplication{std::move(*recu), std::move(*octets), std::move(emetteur),
                           message.epoque == contexte.epoque};
}

// Writes the complete state in the order restaurer() reads it. The signing key is left out and
// must be handed to restaurer() separately. The private keys and epoch secrets go in as they are,
// so the result must be kept as a secret.
Resultat<Octets> Groupe::serialiser() const {
    auto arbre = arbre_.encoder();
    if (!arbre) return std::unexpected(arbre.error());
    Ecrivain e;
    e.u8(version_etat);
    ecrire(e, contexte_);
    e.opaque(*arbre);
    e.u32(moi_);
    e.vecteur([&](Ecrivain& v) {
        for (const auto& [x, cle] : secrets_->cles) {
            v.u32(x);
            v.opaque(cle);
        }
    });
    for (auto champ : champs_secrets())
        e.opaque(secrets_->epoque.*champ);
    secrets_->arbre.ecrire(e);
    e.opaque(hachage_intermediaire_);
    e.vecteur([&](Ecrivain& v) {
        for (const EpoquePassee& p : secrets_->passees) {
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
    // One check is enough for the writes above, since the writer remembers a failure.
    if (!e.ok()) return std::unexpected(Erreur::TropLong);
    return e.prendre();
}

// Rebuilds a group in two stages: first all fields are read, then they are checked against one
// another. The group is returned only when both stages pass.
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
        // If an index appears twice, the later key replaces the earlier one.
        g.secrets_->cles[x] = cles.opaque();
    }
    l.fermer(cles);
    for (auto champ : champs_secrets())
        g.secrets_->epoque.*champ = l.opaque();
    g.secrets_->arbre = ArbreSecrets::lire(l);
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
        // Keys and credentials are matched by leaf position, so their counts must agree. Version 1
        // has no credentials and is exempt; its past members then have no identity to show.
        const bool complete = version != version_etat || p.identifiants.size() == p.cles_signature.size();
        if (!complete) return std::unexpected(Erreur::Arbre);
        g.secrets_->passees.push_back(std::move(p));
    }
    l.fermer(passees);
    g.retire_ = l.present();
    g.accepter_public_ = l.present();
    g.cache_propositions_ = l.present();
    Lecteur psks = l.ouvrir();
    while (psks.ok() && psks.reste() > 0) {
        // The id is read in its own statement because C++ does not fix the order in which function
        // arguments are evaluated, and the secret must be read second.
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
    // May be null, which the check below accepts only for a member that has been removed.
    const NoeudFeuille* moi = g.arbre_.feuille(g.moi_);
    // Bounds the number of past epochs and requires the secret tree to have as many leaves as the
    // ratchet tree. The tree's computed hash must also equal the one in the context, which catches
    // a tree and a context from different epochs.
    if (g.secrets_->passees.size() > epoques_passees ||
        g.secrets_->arbre.nombre_feuilles() != g.arbre_.nombre_feuilles() ||
        g.arbre_.hachage_racine() != g.contexte_.hachage_arbre || (!g.retire_ && !moi)) {
        return std::unexpected(Erreur::Arbre);
    }
    g.cle_signature_ = paire_signature(std::move(cle_signature));
    // The key supplied must be the one published in our leaf. Without a leaf there is nothing to
    // compare it with, so a removed member's key is not checked.
    if (moi && (!g.cle_signature_.evp || g.cle_signature_.publique != moi->cle_signature))
        return std::unexpected(Erreur::ClePublique);
    return g;
}

}  // namespace tarvenn::mls
