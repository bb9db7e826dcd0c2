/*
 * Keeps a member's signature key, key packages, groups and pending commits in a MagasinCles, and
 * runs joins, commits and message receipt on top of it. A group is spread over two values: its
 * state under a random mark, and the secret trees moved on since by application messages, which
 * count only while they carry the same mark. Saving a group rewrites the state and drops the
 * trees, while an application message rewrites the trees alone. A commit takes two steps:
 * proposer_commit stores the next state aside, then fusionner_commit adopts it or
 * abandonner_commit discards it.
 */
#include "mls/stockage.h"

#include <algorithm>

#include "mls/asymetrique.h"
#include "mls/crypto.h"

namespace tarvenn::mls {

namespace {

constexpr std::uint8_t version_signature = 1;
constexpr std::uint8_t version_paquet = 1;
constexpr std::uint8_t version_attente = 1;

// The writer is checked once, after all the writes, and a failure at any of them comes out as
// TropLong.
Resultat<Octets> fermer(Ecrivain& e) {
    if (!e.ok()) return std::unexpected(Erreur::TropLong);
    return e.prendre();
}

// Reports the reader's own error first, then refuses leftover bytes, so a stored value has to be
// consumed exactly.
Statut terminer(const Lecteur& l) {
    if (!l.ok()) return std::unexpected(*l.erreur());
    if (l.reste() != 0) return std::unexpected(Erreur::OctetsEnTrop);
    return {};
}

// True for a package with the last-resort extension, which confirmer_adhesion leaves in the store
// after a join so that it can serve again.
bool dernier_recours(const PaquetCles& paquet) {
    return std::any_of(paquet.extensions.begin(), paquet.extensions.end(),
                       [](const Extension& e) { return e.type == extension_dernier_recours; });
}

Resultat<Octets> encoder_attente(const CommitEnAttente& attente) {
    Ecrivain e;
    e.u8(version_attente);
    e.opaque(attente.message);
    ecrire(e, attente.bienvenue);
    e.opaque(attente.etat_suivant);
    return fermer(e);
}

Resultat<CommitEnAttente> decoder_attente(Vue octets) {
    Lecteur l(octets);
    // l.ok() tells two cases apart: no byte to read gives Tronque, a byte other than 1 gives
    // NonPrisEnCharge.
    if (l.u8() != version_attente) return std::unexpected(l.ok() ? Erreur::NonPrisEnCharge : Erreur::Tronque);
    CommitEnAttente attente;
    attente.message = l.opaque();
    lire(l, attente.bienvenue);
    attente.etat_suivant = l.opaque();
    if (auto ok = terminer(l); !ok) return std::unexpected(ok.error());
    return attente;
}

// "grp/": the mark, each leaf's signature key and credential (what an application message needs of the
// tree) and Groupe::serialiser()'s form. A value starting with 1 or 2 is that form alone, as stored before.
constexpr std::uint8_t version_groupe = 0x11;
// "rat/": the mark of the state it extends and Groupe::serialiser_ratchets()'s form.
constexpr std::uint8_t version_ratchets = 1;
constexpr std::size_t taille_marque = 16;

// These are views into the stored value, not copies: the Octets read from the store has to outlive
// this struct.
struct GroupeStocke {
    Vue marque;  // empty for a state stored before the secret trees were kept apart
    Vue cles_signature;
    Vue identifiants;  // each leaf's encoded credential, empty when blank
    Vue etat;
};

Resultat<GroupeStocke> lire_groupe_stocke(Vue valeur) {
    if (valeur.empty()) return std::unexpected(Erreur::Tronque);
    // An older value has no mark, keys or credentials; the whole of it, first byte included, is
    // the state.
    if (valeur[0] != version_groupe) return GroupeStocke{{}, {}, {}, valeur};
    Lecteur l(valeur.subspan(1));
    GroupeStocke g;
    // Tested before the subspan below, which needs the 16 bytes to be there.
    if (l.reste() < taille_marque) return std::unexpected(Erreur::Tronque);
    g.marque = valeur.subspan(1, taille_marque);
    // Moves the reader past the mark, already taken as a view, so that the next read starts at the
    // key list.
    l.brut(taille_marque);
    g.cles_signature = l.opaque_vue();
    g.identifiants = l.opaque_vue();
    g.etat = l.opaque_vue();
    if (auto ok = terminer(l); !ok) return std::unexpected(ok.error());
    return g;
}

// Writes `etat` (the form of `groupe`) under a fresh mark, then drops the secret trees kept apart:
// they belong to the state replaced, whose mark they carry.
Statut ecrire_groupe(MagasinCles& magasin, const Groupe& groupe, Vue etat) {
    Ecrivain e;
    e.u8(version_groupe);
    e.brut(aleatoire(taille_marque));
    // One entry per leaf, blank ones included, so that an entry's position is its leaf number.
    // With leaves 0 and 2 filled and 1 blank, the list is key, empty, key.
    e.vecteur([&](Ecrivain& v) {
        for (std::uint32_t i = 0; i < groupe.arbre().nombre_feuilles(); ++i) {
            const NoeudFeuille* f = groupe.arbre().feuille(i);
            v.opaque(f ? Vue(f->cle_signature) : Vue{});
        }
    });
    // Same positions as the key list: membre_stocke reads both with one index.
    e.vecteur([&](Ecrivain& v) {
        for (std::uint32_t i = 0; i < groupe.arbre().nombre_feuilles(); ++i) {
            const NoeudFeuille* f = groupe.arbre().feuille(i);
            Ecrivain identifiant;
            if (f) ecrire(identifiant, f->identifiant);
            v.opaque(identifiant.prendre());
        }
    });
    e.opaque(etat);
    auto valeur = fermer(e);
    if (!valeur) return std::unexpected(valeur.error());
    magasin.ecrire(cle_magasin(prefixe_groupe, groupe.id()), *valeur);
    // Comes after the write. Should the old trees outlive it, their mark no longer matches the new
    // state and ratchets_de ignores them.
    magasin.effacer(cle_magasin(prefixe_ratchets, groupe.id()));
    return {};
}

// The current epoch's member at `feuille` from the stored leaves; none for a blank leaf.
std::optional<Groupe::Membre> membre_stocke(const GroupeStocke& stocke, std::uint32_t feuille) {
    // A position past the end, an empty entry and a credential that does not decode all end as
    // none, not as an error.
    const std::optional<Vue> cle = element_opaque(stocke.cles_signature, feuille);
    const std::optional<Vue> identifiant = element_opaque(stocke.identifiants, feuille);
    if (!cle || cle->empty() || !identifiant || identifiant->empty()) return std::nullopt;
    auto lu = decoder<Identifiant>(*identifiant);
    if (!lu) return std::nullopt;
    return Groupe::Membre{std::move(*lu), Octets(cle->begin(), cle->end())};
}

// The secret trees saved apart for the state marked `marque`, if any.
std::optional<Octets> ratchets_de(const MagasinCles& magasin, Vue id, Vue marque) {
    // Without a mark there is nothing to tie saved trees to this state.
    if (marque.empty()) return std::nullopt;
    auto valeur = magasin.lire(cle_magasin(prefixe_ratchets, id));
    // The size test comes first so that the version byte and the mark are read within the value.
    // The least accepted is 1 + 16 = 17 bytes, which yields empty trees.
    if (!valeur || valeur->size() < 1 + taille_marque || (*valeur)[0] != version_ratchets ||
        !std::equal(marque.begin(), marque.end(), valeur->begin() + 1))
        return std::nullopt;
    return Octets(valeur->begin() + 1 + taille_marque, valeur->end());
}

// The trees follow the mark with no length of their own, and ratchets_de cuts at a fixed offset,
// so `marque` has to be taille_marque bytes. With 100 bytes of trees the value is 117 bytes long
// and the trees start at offset 17.
void ecrire_ratchets(MagasinCles& magasin, Vue id, Vue marque, Vue ratchets) {
    Octets valeur{version_ratchets};
    valeur.insert(valeur.end(), marque.begin(), marque.end());
    valeur.insert(valeur.end(), ratchets.begin(), ratchets.end());
    magasin.ecrire(cle_magasin(prefixe_ratchets, id), valeur);
}

}  // namespace

// Expects a key of taille_cle_ed25519 bytes: cle_signature answers Encodage for a stored key of
// another length.
void definir_signature(MagasinCles& magasin, Vue cle) {
    Octets valeur{version_signature};
    valeur.insert(valeur.end(), cle.begin(), cle.end());
    magasin.ecrire(cle_magasin(prefixe_signature), valeur);
}

Resultat<Octets> cle_signature(const MagasinCles& magasin) {
    auto valeur = magasin.lire(cle_magasin(prefixe_signature));
    if (!valeur) return std::unexpected(Erreur::ClePublique);
    // The length is compared before the first byte is read, so an empty value is refused without
    // being indexed.
    if (valeur->size() != 1 + taille_cle_ed25519 || (*valeur)[0] != version_signature)
        return std::unexpected(Erreur::Encodage);
    return Octets(valeur->begin() + 1, valeur->end());
}

// Files the package under its reference, the value by which a welcome names its recipient;
// preparer_adhesion finds it again that way.
Statut garder_paquet(MagasinCles& magasin, const PaquetPrive& paquet) {
    auto encode = encoder(paquet.paquet);
    if (!encode) return std::unexpected(encode.error());
    Ecrivain e;
    e.u8(version_paquet);
    e.opaque(*encode);
    e.opaque(paquet.cle_init_privee);
    e.opaque(paquet.cle_chiffrement_privee);
    auto valeur = fermer(e);
    if (!valeur) return std::unexpected(valeur.error());
    magasin.ecrire(cle_magasin(prefixe_paquet, paquet.reference), *valeur);
    return {};
}

Resultat<PaquetPrive> lire_paquet(const MagasinCles& magasin, Vue ref) {
    auto valeur = magasin.lire(cle_magasin(prefixe_paquet, ref));
    if (!valeur) return std::unexpected(Erreur::Dechiffrement);
    Lecteur l(*valeur);
    if (l.u8() != version_paquet) return std::unexpected(l.ok() ? Erreur::NonPrisEnCharge : Erreur::Tronque);
    const Octets encode = l.opaque();
    PaquetPrive prive;
    prive.cle_init_privee = l.opaque();
    prive.cle_chiffrement_privee = l.opaque();
    if (auto ok = terminer(l); !ok) return std::unexpected(ok.error());
    auto paquet = decoder<PaquetCles>(encode);
    if (!paquet) return std::unexpected(paquet.error());
    prive.paquet = std::move(*paquet);
    // The reference is computed again from the decoded package and compared, length included, with
    // the one asked for. A value filed under another package's reference, or whose public part
    // changed, is refused.
    auto calculee = reference(prive.paquet);
    if (!calculee) return std::unexpected(calculee.error());
    if (!std::equal(calculee->begin(), calculee->end(), ref.begin(), ref.end()))
        return std::unexpected(Erreur::Encodage);
    prive.reference = std::move(*calculee);
    return prive;
}

// Needs a group that has already taken in the trees saved apart, as one from charger_groupe has,
// because ecrire_groupe erases them.
Statut sauver_groupe(MagasinCles& magasin, const Groupe& groupe) {
    auto etat = groupe.serialiser();
    if (!etat) return std::unexpected(etat.error());
    return ecrire_groupe(magasin, groupe, *etat);
}

Resultat<Groupe> charger_groupe(const MagasinCles& magasin, Vue id) {
    auto valeur = magasin.lire(cle_magasin(prefixe_groupe, id));
    if (!valeur) return std::unexpected(Erreur::Arbre);
    auto stocke = lire_groupe_stocke(*valeur);
    if (!stocke) return std::unexpected(stocke.error());
    auto cle = cle_signature(magasin);
    if (!cle) return std::unexpected(cle.error());
    auto groupe = Groupe::restaurer(stocke->etat, std::move(*cle));
    if (!groupe) return std::unexpected(groupe.error());
    // Application messages received since the state was written moved only these trees on. Without
    // this step the group would come back with its trees as they were before those messages.
    if (auto ratchets = ratchets_de(magasin, id, stocke->marque)) {
        if (auto ok = groupe->restaurer_ratchets(*ratchets); !ok) return std::unexpected(ok.error());
    }
    return groupe;
}

// Removes the state, its trees and any pending commit. The signature key and the key packages
// stay, as they are not tied to one group.
void supprimer_groupe(MagasinCles& magasin, Vue id) {
    magasin.effacer(cle_magasin(prefixe_groupe, id));
    magasin.effacer(cle_magasin(prefixe_ratchets, id));
    magasin.effacer(cle_magasin(prefixe_attente, id));
}

// Only reads the store: the group is saved and the package used up by confirmer_adhesion, so a
// prepared join can be dropped without a trace.
Resultat<AdhesionPreparee> preparer_adhesion(const MagasinCles& magasin, Vue octets) {
    auto message = decoder<MessageMls>(octets);
    if (!message) return std::unexpected(message.error());
    const auto* bienvenue = std::get_if<Bienvenue>(&message->corps);
    if (!bienvenue) return std::unexpected(Erreur::Encodage);
    auto cle = cle_signature(magasin);
    if (!cle) return std::unexpected(cle.error());
    for (const SecretsChiffres& s : bienvenue->secrets) {
        auto paquet = lire_paquet(magasin, s.nouveau_membre);
        if (!paquet) continue;  // for another member
        auto groupe = Groupe::rejoindre(*bienvenue, *paquet, *cle);
        // The first entry whose package can be read decides: a failure to join with it is returned
        // and later entries are not tried. When no entry matches, the answer is Dechiffrement.
        if (!groupe) return std::unexpected(groupe.error());
        return AdhesionPreparee{std::move(*groupe), paquet->reference};
    }
    return std::unexpected(Erreur::Dechiffrement);
}

Statut confirmer_adhesion(MagasinCles& magasin, const AdhesionPreparee& adhesion) {
    // A stored group is not overwritten, so confirming the same join twice stops here.
    if (magasin.contient(cle_magasin(prefixe_groupe, adhesion.groupe.id())))
        return std::unexpected(Erreur::Encodage);
    // Read again because the package may have left the store since the preparation; its extensions
    // also decide below whether it is erased.
    auto paquet = lire_paquet(magasin, adhesion.reference);
    if (!paquet) return std::unexpected(paquet.error());
    if (auto ok = sauver_groupe(magasin, adhesion.groupe); !ok) return ok;
    // Erased only once the group is saved, so that a failed save leaves the package usable for
    // another try.
    if (!dernier_recours(paquet->paquet)) magasin.effacer(cle_magasin(prefixe_paquet, adhesion.reference));
    return {};
}

Resultat<CommitEnAttente> proposer_commit(MagasinCles& magasin, Vue id, const std::vector<PaquetCles>& ajouts,
                                          const std::vector<std::uint32_t>& retraits, bool avec_chemin) {
    // One pending commit per group: it has to be merged or abandoned before another is proposed.
    if (magasin.contient(cle_magasin(prefixe_attente, id))) return std::unexpected(Erreur::Encodage);
    auto groupe = charger_groupe(magasin, id);
    if (!groupe) return std::unexpected(groupe.error());
    auto cree = groupe->commettre(ajouts, retraits, avec_chemin);
    if (!cree) return std::unexpected(cree.error());
    auto suivant = cree->suivant->serialiser();
    if (!suivant) return std::unexpected(suivant.error());
    CommitEnAttente attente{std::move(cree->message), std::move(cree->bienvenue), std::move(*suivant)};
    // Encoded before the first write, so a value that is too long fails with the store unchanged.
    auto valeur = encoder_attente(attente);
    if (!valeur) return std::unexpected(valeur.error());
    // The next state goes only into the pending value, so abandoning the commit takes no more than
    // erasing that value. The group is saved first: if that fails, no pending commit is left to
    // block later proposals.
    if (auto ok = sauver_groupe(magasin, *groupe); !ok) return std::unexpected(ok.error());
    magasin.ecrire(cle_magasin(prefixe_attente, id), *valeur);
    return attente;
}

// Nothing pending is a success holding an empty optional; an error means a pending value exists
// but cannot be decoded.
Resultat<std::optional<CommitEnAttente>> commit_en_attente(const MagasinCles& magasin, Vue id) {
    auto valeur = magasin.lire(cle_magasin(prefixe_attente, id));
    if (!valeur) return std::optional<CommitEnAttente>{};
    auto attente = decoder_attente(*valeur);
    if (!attente) return std::unexpected(attente.error());
    return std::optional<CommitEnAttente>{std::move(*attente)};
}

Resultat<Groupe> fusionner_commit(MagasinCles& magasin, Vue id) {
    auto attente = commit_en_attente(magasin, id);
    if (!attente) return std::unexpected(attente.error());
    if (!*attente) return std::unexpected(Erreur::Arbre);
    auto cle = cle_signature(magasin);
    if (!cle) return std::unexpected(cle.error());
    // Restoring first shows that the pending state can be loaded before it replaces the current
    // one. The same bytes are then stored as they are, without being serialised again.
    auto groupe = Groupe::restaurer((*attente)->etat_suivant, std::move(*cle));
    if (!groupe) return std::unexpected(groupe.error());
    if (auto ok = ecrire_groupe(magasin, *groupe, (*attente)->etat_suivant); !ok)
        return std::unexpected(ok.error());
    // Comes last so that a failure above leaves the commit pending and the merge can be tried
    // again.
    magasin.effacer(cle_magasin(prefixe_attente, id));
    return groupe;
}

void abandonner_commit(MagasinCles& magasin, Vue id) {
    magasin.effacer(cle_magasin(prefixe_attente, id));
}

// An empty optional means this short way does not apply (not a private application message, no
// stored group, no mark) and the caller must load the whole group. An inner error means it applied
// and the opening failed. Nothing is written: the new trees travel in the result until
// garder_message_application stores them.
std::optional<Resultat<ApplicationOuverte>> ouvrir_message_application(const MagasinCles& magasin, Vue id,
                                                                       Vue message) {
    auto decode = decoder<MessageMls>(message);
    if (!decode) return std::nullopt;
    const auto* prive = std::get_if<MessagePrive>(&decode->corps);
    if (!prive || prive->type != TypeContenu::Application) return std::nullopt;
    auto valeur = magasin.lire(cle_magasin(prefixe_groupe, id));
    if (!valeur) return std::nullopt;
    auto stocke = lire_groupe_stocke(*valeur);
    if (!stocke || stocke->marque.empty()) return std::nullopt;
    // Kept in a local because the view passed to recevoir_application points into it.
    const std::optional<Octets> ratchets = ratchets_de(magasin, id, stocke->marque);
    const Vue cles = stocke->cles_signature;
    auto recu = Groupe::recevoir_application(
        stocke->etat, ratchets ? std::optional<Vue>(*ratchets) : std::nullopt,
        [&](std::uint32_t feuille) { return element_opaque(cles, feuille); }, *prive);
    if (!recu) return Resultat<ApplicationOuverte>(std::unexpected(recu.error()));
    // The id and mark are copied since the mark's view points into `valeur`, which ends with this
    // call. The mark records which state the new trees belong to.
    ApplicationOuverte ouverte{std::move(recu->recu), std::move(recu->emetteur), Octets(id.begin(), id.end()),
                               Octets(stocke->marque.begin(), stocke->marque.end()),
                               std::move(recu->ratchets)};
    // The stored leaves describe the current epoch only, so for a message of another epoch the
    // sender given by recevoir_application is kept.
    if (recu->epoque_courante) ouverte.emetteur = membre_stocke(*stocke, ouverte.recu.emetteur);
    return ouverte;
}

// To be called before the group is saved again: a save in between changes the mark, and the trees
// written here would then be ignored.
void garder_message_application(MagasinCles& magasin, const ApplicationOuverte& ouverte) {
    ecrire_ratchets(magasin, ouverte.id, ouverte.marque, ouverte.ratchets);
}

Resultat<Groupe::Recu> recevoir_message(MagasinCles& magasin, Vue id, Vue message) {
    auto attente = commit_en_attente(magasin, id);
    if (!attente) return std::unexpected(attente.error());
    // Our own commit has come back, byte for byte: it is merged from the pending value instead of
    // being processed as a received one.
    if (*attente &&
        std::equal(message.begin(), message.end(), (*attente)->message.begin(), (*attente)->message.end())) {
        auto groupe = fusionner_commit(magasin, id);
        if (!groupe) return std::unexpected(groupe.error());
        // The merged group is already in the next epoch, hence the subtraction: a group now at
        // epoch 8 reports a commit of epoch 7.
        return Groupe::Recu{TypeContenu::Commit, groupe->moi(), groupe->epoque() - 1, {}, {}, false};
    }
    if (auto ouverte = ouvrir_message_application(magasin, id, message)) {
        // Only an empty optional falls through to the whole-group path; a failed opening ends here
        // with nothing stored.
        if (!*ouverte) return std::unexpected(ouverte->error());
        garder_message_application(magasin, **ouverte);
        return std::move((*ouverte)->recu);
    }
    // Commits, and states stored whole before: the whole group, saved whole (under a mark) after.
    auto groupe = charger_groupe(magasin, id);
    if (!groupe) return std::unexpected(groupe.error());
    auto recu = groupe->recevoir(message);
    if (!recu) return std::unexpected(recu.error());
    if (auto ok = sauver_groupe(magasin, *groupe); !ok) return std::unexpected(ok.error());
    // The group has moved on with another commit, so one still pending was built on the former
    // epoch and cannot be merged any more.
    if (recu->type == TypeContenu::Commit) abandonner_commit(magasin, id);
    return recu;
}

}  // namespace tarvenn::mls
