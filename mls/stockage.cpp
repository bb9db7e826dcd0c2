#include "mls/stockage.h"

#include <algorithm>

#include "mls/asymetrique.h"

namespace tarvenn::mls {

namespace {

constexpr std::uint8_t version_signature = 1;
constexpr std::uint8_t version_paquet = 1;
constexpr std::uint8_t version_attente = 1;

Resultat<Octets> fermer(Ecrivain& e) {
    if (!e.ok()) return std::unexpected(Erreur::TropLong);
    return e.prendre();
}

Statut terminer(const Lecteur& l) {
    if (!l.ok()) return std::unexpected(*l.erreur());
    if (l.reste() != 0) return std::unexpected(Erreur::OctetsEnTrop);
    return {};
}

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
    if (l.u8() != version_attente) return std::unexpected(l.ok() ? Erreur::NonPrisEnCharge : Erreur::Tronque);
    CommitEnAttente attente;
    attente.message = l.opaque();
    lire(l, attente.bienvenue);
    attente.etat_suivant = l.opaque();
    if (auto ok = terminer(l); !ok) return std::unexpected(ok.error());
    return attente;
}

}  // namespace

void definir_signature(MagasinCles& magasin, Vue cle) {
    Octets valeur{version_signature};
    valeur.insert(valeur.end(), cle.begin(), cle.end());
    magasin.ecrire(cle_magasin(prefixe_signature), valeur);
}

Resultat<Octets> cle_signature(const MagasinCles& magasin) {
    auto valeur = magasin.lire(cle_magasin(prefixe_signature));
    if (!valeur) return std::unexpected(Erreur::ClePublique);
    if (valeur->size() != 1 + taille_cle_ed25519 || (*valeur)[0] != version_signature)
        return std::unexpected(Erreur::Encodage);
    return Octets(valeur->begin() + 1, valeur->end());
}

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
    auto calculee = reference(prive.paquet);
    if (!calculee) return std::unexpected(calculee.error());
    if (!std::equal(calculee->begin(), calculee->end(), ref.begin(), ref.end()))
        return std::unexpected(Erreur::Encodage);
    prive.reference = std::move(*calculee);
    return prive;
}

Statut sauver_groupe(MagasinCles& magasin, const Groupe& groupe) {
    auto etat = groupe.serialiser();
    if (!etat) return std::unexpected(etat.error());
    magasin.ecrire(cle_magasin(prefixe_groupe, groupe.id()), *etat);
    return {};
}

Resultat<Groupe> charger_groupe(const MagasinCles& magasin, Vue id) {
    auto etat = magasin.lire(cle_magasin(prefixe_groupe, id));
    if (!etat) return std::unexpected(Erreur::Arbre);
    auto cle = cle_signature(magasin);
    if (!cle) return std::unexpected(cle.error());
    return Groupe::restaurer(*etat, std::move(*cle));
}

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
        if (!groupe) return std::unexpected(groupe.error());
        return AdhesionPreparee{std::move(*groupe), paquet->reference};
    }
    return std::unexpected(Erreur::Dechiffrement);
}

Statut confirmer_adhesion(MagasinCles& magasin, const AdhesionPreparee& adhesion) {
    if (magasin.contient(cle_magasin(prefixe_groupe, adhesion.groupe.id())))
        return std::unexpected(Erreur::Encodage);
    auto paquet = lire_paquet(magasin, adhesion.reference);
    if (!paquet) return std::unexpected(paquet.error());
    if (auto ok = sauver_groupe(magasin, adhesion.groupe); !ok) return ok;
    if (!dernier_recours(paquet->paquet)) magasin.effacer(cle_magasin(prefixe_paquet, adhesion.reference));
    return {};
}

Resultat<CommitEnAttente> proposer_commit(MagasinCles& magasin, Vue id, const std::vector<PaquetCles>& ajouts,
                                          const std::vector<std::uint32_t>& retraits, bool avec_chemin) {
    if (magasin.contient(cle_magasin(prefixe_attente, id))) return std::unexpected(Erreur::Encodage);
    auto groupe = charger_groupe(magasin, id);
    if (!groupe) return std::unexpected(groupe.error());
    auto cree = groupe->commettre(ajouts, retraits, avec_chemin);
    if (!cree) return std::unexpected(cree.error());
    auto suivant = cree->suivant->serialiser();
    if (!suivant) return std::unexpected(suivant.error());
    CommitEnAttente attente{std::move(cree->message), std::move(cree->bienvenue), std::move(*suivant)};
    auto valeur = encoder_attente(attente);
    if (!valeur) return std::unexpected(valeur.error());
    auto courant = groupe->serialiser();
    if (!courant) return std::unexpected(courant.error());
    magasin.ecrire(cle_magasin(prefixe_groupe, id), *courant);
    magasin.ecrire(cle_magasin(prefixe_attente, id), *valeur);
    return attente;
}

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
    auto groupe = Groupe::restaurer((*attente)->etat_suivant, std::move(*cle));
    if (!groupe) return std::unexpected(groupe.error());
    magasin.ecrire(cle_magasin(prefixe_groupe, id), (*attente)->etat_suivant);
    magasin.effacer(cle_magasin(prefixe_attente, id));
    return groupe;
}

void abandonner_commit(MagasinCles& magasin, Vue id) {
    magasin.effacer(cle_magasin(prefixe_attente, id));
}

Resultat<Groupe::Recu> recevoir_message(MagasinCles& magasin, Vue id, Vue message) {
    auto attente = commit_en_attente(magasin, id);
    if (!attente) return std::unexpected(attente.error());
    if (*attente &&
        std::equal(message.begin(), message.end(), (*attente)->message.begin(), (*attente)->message.end())) {
        auto groupe = fusionner_commit(magasin, id);
        if (!groupe) return std::unexpected(groupe.error());
        return Groupe::Recu{TypeContenu::Commit, groupe->moi(), groupe->epoque() - 1, {}, {}, false};
    }
    auto groupe = charger_groupe(magasin, id);
    if (!groupe) return std::unexpected(groupe.error());
    auto recu = groupe->recevoir(message);
    if (!recu) return std::unexpected(recu.error());
    if (auto ok = sauver_groupe(magasin, *groupe); !ok) return std::unexpected(ok.error());
    if (recu->type == TypeContenu::Commit) abandonner_commit(magasin, id);
    return recu;
}

}  // namespace tarvenn::mls
