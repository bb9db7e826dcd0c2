// An MLS group as one member sees it: creation, joining from a Welcome, commits adding and removing
// members (with an UpdatePath), processing received commits, application messages and the exporter.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>

#include "mls/arbre_ratchet.h"
#include "mls/creation_paquet.h"
#include "mls/message.h"

namespace tarvenn::mls {

class ArbreSecrets;
struct SecretsEpoque;

// Switches that only the tests turn on, to run the working group's vectors; the product leaves
// them off (Welcome only with the tree in its extension and without PSKs).
struct OptionsAdhesion {
    std::optional<ArbreRatchet> arbre;  // a tree given apart from the Welcome
    // External PSKs (psk_id, secret), for the Welcome and for later PSK proposals.
    std::vector<std::pair<Octets, Octets>> psks;
    bool accepter_public = false;     // commits as PublicMessage (membership tag + signature)
    bool cache_propositions = false;  // standalone PublicMessage proposals (Add, Update, Remove,
                                      // PSK), committed by reference
};

class Groupe {
  public:
    static constexpr std::size_t epoques_passees = 3;

    // A one-member group at epoch 0; `feuille` is the creator's leaf (e.g. from creer_feuille).
    static Resultat<Groupe> creer(Octets id, NoeudFeuille feuille, Octets cle_chiffrement_privee,
                                  Octets cle_signature);
    // Joins from a Welcome addressed to `paquet`; the ratchet tree comes from the GroupInfo extension.
    static Resultat<Groupe> rejoindre(const Bienvenue& bienvenue, const PaquetPrive& paquet,
                                      Octets cle_signature, const OptionsAdhesion& options = {});

    struct CommitCree {
        Octets message;                   // MLSMessage (PrivateMessage) for the group
        std::optional<Octets> bienvenue;  // MLSMessage (Welcome) for the added members
        std::shared_ptr<Groupe> suivant;  // the state once the commit is accepted
    };
    // One commit with every Add and Remove by value. Removes require the path. Sending it spends a
    // handshake key of the current epoch; the current state stays valid until the commit is accepted.
    Resultat<CommitCree> commettre(const std::vector<PaquetCles>& ajouts,
                                   const std::vector<std::uint32_t>& retraits, bool avec_chemin);

    struct Recu {
        TypeContenu type = TypeContenu::Application;
        std::uint32_t emetteur = 0;
        std::uint64_t epoque = 0;
        Octets donnees;                // application data
        Octets donnees_authentifiees;  // authenticated_data, for the caller to compare
        bool moi_retire = false;       // a commit removed this member
    };
    // A received MLSMessage: application messages of this epoch or the 3 before, or a commit of
    // this epoch, which moves the group to the next one.
    Resultat<Recu> recevoir(Vue message);

    // An application message as an MLSMessage (PrivateMessage, no padding).
    Resultat<Octets> chiffrer(Vue donnees, Vue donnees_authentifiees);
    Resultat<Octets> exporter(std::string_view etiquette, Vue contexte, std::uint16_t longueur) const;

    // The whole state for the key store (format versioned; secrets in the clear, the store seals
    // them). The signature key is not part of it: it comes back from the device pair.
    Resultat<Octets> serialiser() const;
    static Resultat<Groupe> restaurer(Vue octets, Octets cle_signature);

    // What each message changes, which the key store keeps apart from the rest: the secret trees of
    // this epoch and of the retained past ones, with their epochs.
    Resultat<Octets> serialiser_ratchets() const;
    // Puts back secret trees saved by serialiser_ratchets() from this same state (same epochs and
    // sizes); Erreur::Arbre when they do not fit it, leaving the group as it was.
    Statut restaurer_ratchets(Vue octets);

    // An application message received against a saved state without restoring the group (whose tree
    // is most of its size): `etat` is serialiser()'s form, `ratchets` the secret trees saved apart
    // since, if any (else those of `etat` are used), and `cle_signature_de` gives a leaf's signature
    // key in the current epoch. Checks and errors are those of recevoir(); on success the secret trees
    // to save come back with the message.
    // A member as some epoch's tree had it.
    struct Membre {
        Identifiant identifiant;
        Octets cle_signature;
    };
    struct RecuApplication {
        Recu recu;
        Octets ratchets;  // serialiser_ratchets()'s form
        // The sender as a retained past epoch had it (what membre_a_l_epoque() gives); none for the
        // current epoch, whose leaves the caller knows, or a state saved without the credentials.
        std::optional<Membre> emetteur;
        bool epoque_courante = false;  // the message is of the group's current epoch
    };
    using CleDeFeuille = std::function<std::optional<Vue>(std::uint32_t feuille)>;
    static Resultat<RecuApplication> recevoir_application(Vue etat, std::optional<Vue> ratchets,
                                                          const CleDeFeuille& cle_signature_de,
                                                          const MessagePrive& message);

    const Octets& id() const { return contexte_.groupe; }
    std::uint64_t epoque() const { return contexte_.epoque; }
    std::uint32_t moi() const { return moi_; }
    bool retire() const { return retire_; }
    const ArbreRatchet& arbre() const { return arbre_; }
    const ContexteGroupe& contexte() const { return contexte_; }
    const Octets& authentifiant() const;

    // The member at leaf `feuille` as the tree of `epoque` had it, for the current epoch and the retained
    // past ones: what checking the sender of a late message needs. None for a blank leaf or an epoch no
    // longer kept.
    std::optional<Membre> membre_a_l_epoque(std::uint64_t epoque, std::uint32_t feuille) const;

  private:
    struct EpoquePassee;
    // The epoch's secrets, the private keys of the tree and the retained past epochs, whose types belong to
    // the engine's inner parts: held apart (groupe_secrets.h), copied and moved with the group.
    struct Secrets;
    class PartSecrets {
      public:
        PartSecrets();
        PartSecrets(const PartSecrets& autre);
        PartSecrets(PartSecrets&& autre) noexcept;
        PartSecrets& operator=(const PartSecrets& autre);
        PartSecrets& operator=(PartSecrets&& autre) noexcept;
        ~PartSecrets();
        Secrets* operator->() { return secrets_.get(); }
        const Secrets* operator->() const { return secrets_.get(); }

      private:
        std::unique_ptr<Secrets> secrets_;
    };

    Groupe() = default;
    static PaireCles paire_signature(Octets graine);
    // An application message of one epoch, opened with `secrets`, which spend their key only once the
    // sender's signature (its key from `cle_de`) is checked.
    static Resultat<Recu> ouvrir_application(const MessagePrive& prive, Vue secret_donnees_emetteur,
                                             ArbreSecrets& secrets, const ContexteGroupe& contexte,
                                             const CleDeFeuille& cle_de);
    void entrer_epoque(SecretsEpoque secrets);
    void garder_epoque(const Groupe& ancien);
    void oublier_cles_perimees();
    Resultat<Recu> traiter_commit(const ContenuAuthentifie& contenu);
    Resultat<Octets> secret_psk(const IdPsk& id) const;
    Resultat<Recu> recevoir_public(const MessagePublic& message);
    Resultat<Octets> proteger(ContenuCadre cadre, const std::optional<Octets>& tag);

    ContexteGroupe contexte_;
    ArbreRatchet arbre_;
    std::uint32_t moi_ = 0;
    PaireCles cle_signature_;  // the seed, parsed once for every signature of this member
    PartSecrets secrets_;
    Octets hachage_intermediaire_;
    bool retire_ = false;
    bool accepter_public_ = false;
    bool cache_propositions_ = false;
    std::vector<std::pair<Octets, Octets>> psks_;  // test-only external PSKs
    struct PropositionGardee {
        Proposition proposition;
        std::uint32_t emetteur = 0;
    };
    std::map<Octets, PropositionGardee> propositions_;  // standalone proposals of this epoch, by ProposalRef
};

}  // namespace tarvenn::mls
