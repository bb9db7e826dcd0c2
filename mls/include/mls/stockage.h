// What the engine keeps in the key store: the device's signature key, key packages' private keys
// by KeyPackageRef, each group's state, and an own commit waiting for the service's answer.
#pragma once

#include "mls/groupe.h"
#include "mls/magasin_cles.h"

namespace tarvenn::mls {

// Entries: "sig/" the device's Ed25519 seed, "kp/<ref>" a key package and its private keys,
// "grp/<id>" a group's state, "rat/<id>" the secret trees of that state as messages since have
// moved them on, "pend/<id>" an own commit not yet accepted. Every value starts with a version byte.
//
// A received application message rewrites only "rat/<id>", whose few kilobytes carry a mark drawn
// anew each time "grp/<id>" is written: it counts only beside the very state it extends. Writing a
// state puts its current secret trees in it and then deletes "rat/<id>"; a store kept between the
// two writes still holds consistent trees, whose spent keys stay spent.
inline constexpr std::string_view prefixe_signature = "sig/";
inline constexpr std::string_view prefixe_paquet = "kp/";
inline constexpr std::string_view prefixe_groupe = "grp/";
inline constexpr std::string_view prefixe_ratchets = "rat/";
inline constexpr std::string_view prefixe_attente = "pend/";

// The device pair is written again each time the store is loaded (it lives apart from the store).
void definir_signature(MagasinCles& magasin, Vue cle_signature);
Resultat<Octets> cle_signature(const MagasinCles& magasin);

Statut garder_paquet(MagasinCles& magasin, const PaquetPrive& paquet);
Resultat<PaquetPrive> lire_paquet(const MagasinCles& magasin, Vue reference);

Statut sauver_groupe(MagasinCles& magasin, const Groupe& groupe);
// Erreur::Arbre when the store holds no such group.
Resultat<Groupe> charger_groupe(const MagasinCles& magasin, Vue id);
// Deletes the group's entries (state, secret trees, pending commit).
void supprimer_groupe(MagasinCles& magasin, Vue id);

// Joining in two phases: the Welcome is opened with the matching key package of the store and the
// group returned for inspection (tree, group id); nothing is written until `confirmer_adhesion`,
// which stores the group and deletes the key package unless it is the last-resort one.
struct AdhesionPreparee {
    Groupe groupe;
    Octets reference;  // KeyPackageRef used
};
Resultat<AdhesionPreparee> preparer_adhesion(const MagasinCles& magasin, Vue bienvenue);
// Erreur::Encodage when the group already exists.
Statut confirmer_adhesion(MagasinCles& magasin, const AdhesionPreparee& adhesion);

// Own commits in two phases. `proposer_commit` creates the commit, stores the current state (a
// handshake key was spent) and keeps the commit with its resulting state until it is merged (the
// service accepted it, or it came back from the log) or discarded. Only one per group.
struct CommitEnAttente {
    Octets message;
    std::optional<Octets> bienvenue;
    Octets etat_suivant;  // Groupe::serialiser of the state once merged
};
Resultat<CommitEnAttente> proposer_commit(MagasinCles& magasin, Vue id, const std::vector<PaquetCles>& ajouts,
                                          const std::vector<std::uint32_t>& retraits, bool avec_chemin);
Resultat<std::optional<CommitEnAttente>> commit_en_attente(const MagasinCles& magasin, Vue id);
// Erreur::Arbre without a pending commit.
Resultat<Groupe> fusionner_commit(MagasinCles& magasin, Vue id);
void abandonner_commit(MagasinCles& magasin, Vue id);

// An application message opened against the stored state without loading the group, for the caller to
// check before it counts: nothing is written until `garder_message_application` saves the secret trees
// it moved on (the message's key then spent). None when the message is not an application message or
// the state was stored whole before the trees were kept apart (`recevoir_message` takes it then).
struct ApplicationOuverte {
    Groupe::Recu recu;
    std::optional<Groupe::Membre> emetteur;  // the sender as the message's epoch had it
    Octets id;
    Octets marque;    // of the state the trees extend
    Octets ratchets;  // the secret trees once the message is read
};
std::optional<Resultat<ApplicationOuverte>> ouvrir_message_application(const MagasinCles& magasin, Vue id,
                                                                       Vue message);
void garder_message_application(MagasinCles& magasin, const ApplicationOuverte& ouverte);

// A message of the log for a stored group: the echo of our pending commit merges it; any other
// commit that applies replaces the pending one (now stale), which is discarded. On an error the
// store is left as it was.
Resultat<Groupe::Recu> recevoir_message(MagasinCles& magasin, Vue id, Vue message);

}  // namespace tarvenn::mls
