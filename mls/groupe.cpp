/*
 * Holds one member's view of a group and moves it from epoch to epoch. A group starts with creer
 * or rejoindre; chiffrer and recevoir then handle messages, while commettre and traiter_commit
 * build the next epoch on a copy, so a failure midway leaves the current one in use. commettre
 * returns that copy for the caller to adopt, whereas traiter_commit replaces the object itself.
 * The tree, the context, the transcript hashes and the epoch secrets have to advance together,
 * because the confirmation tag depends on them all.
 */
#include "mls/groupe.h"

#include <algorithm>

#include "mls/asymetrique.h"
#include "mls/crypto.h"
#include "mls/etapes_bienvenue.h"
#include "mls/etiquettes.h"
#include "mls/groupe_secrets.h"
#include "mls/protection.h"
#include "mls/transcription.h"

namespace tarvenn::mls {

namespace {

// Takes the place of a secret the key schedule expects but does not have, such as the commit
// secret without a path or the PSK secret without PSKs.
Octets zeros() {
    return Octets(taille_hachage, 0);
}

Resultat<Octets> encoder_message(MessageMls m) {
    return encoder(m);
}

// The first filtered node of `emetteur` above leaf `feuille` (where their paths meet).
std::optional<std::size_t> rencontre(const std::vector<arbre::Noeud>& filtre, std::uint32_t feuille) {
    // The path is listed from the bottom up, so the first hit is the lowest common node. In MLS
    // numbering, with path {1, 3, 7} and leaf 3 (node 6), node 1 covers only leaves 0 and 1, node
    // 3 covers leaves 0 to 3, and the result is index 1.
    for (std::size_t i = 0; i < filtre.size(); ++i)
        if (arbre::dans_sous_arbre(arbre::noeud_de_feuille(feuille), filtre[i])) return i;
    return std::nullopt;
}

}  // namespace

// Keeps the secrets behind a pointer yet copies them in depth, so a copied Groupe can use up keys
// or change epoch without touching the original. commettre and traiter_commit rely on that.
Groupe::PartSecrets::PartSecrets() : secrets_(std::make_unique<Secrets>()) {}
// A moved-from object holds a null pointer, and copying it gives another null one.
Groupe::PartSecrets::PartSecrets(const PartSecrets& autre)
    : secrets_(autre.secrets_ ? std::make_unique<Secrets>(*autre.secrets_) : nullptr) {}
Groupe::PartSecrets::PartSecrets(PartSecrets&& autre) noexcept = default;
Groupe::PartSecrets& Groupe::PartSecrets::operator=(const PartSecrets& autre) {
    // The new copy is complete before the old secrets are released, so a failed allocation leaves
    // this object as it was.
    if (this != &autre) secrets_ = autre.secrets_ ? std::make_unique<Secrets>(*autre.secrets_) : nullptr;
    return *this;
}
Groupe::PartSecrets& Groupe::PartSecrets::operator=(PartSecrets&& autre) noexcept = default;
Groupe::PartSecrets::~PartSecrets() = default;

const Octets& Groupe::authentifiant() const {
    return secrets_->epoque.authentifiant;
}

PaireCles Groupe::paire_signature(Octets graine) {
    if (auto paire = ed25519_paire(graine)) return std::move(*paire);
    return PaireCles{std::move(graine), {}, {}};  // not a seed: the first signature fails, as it would have
}

// Expects arbre_ to be the tree of the new epoch already, since the secret tree is sized from its
// leaves. Cached proposals belong to the epoch being left, where a commit had to quote them, so
// they are dropped.
void Groupe::entrer_epoque(SecretsEpoque secrets) {
    propositions_.clear();
    secrets_->epoque = std::move(secrets);
    // Reads the stored secrets, because the parameter has been moved from by now.
    secrets_->arbre = ArbreSecrets(secrets_->epoque.secret_chiffrement, arbre_.nombre_feuilles());
}

// Called on the next state with the state it was copied from. Everything is copied out of ancien,
// which in commettre stays the live group.
void Groupe::garder_epoque(const Groupe& ancien) {
    // The epoch left behind stays readable for late application messages.
    EpoquePassee passee{ancien.contexte_.epoque,
                        ancien.secrets_->epoque.secret_donnees_emetteur,
                        ancien.secrets_->arbre,
                        {},
                        {},
                        ancien.contexte_};
    // Of each leaf, the credential and signature key: senders of late messages are checked against them.
    for (std::uint32_t i = 0; i < ancien.arbre_.nombre_feuilles(); ++i) {
        const NoeudFeuille* f = ancien.arbre_.feuille(i);
        // Blank leaves get empty entries, so that a position in these lists remains the leaf
        // index. An empty key later means that nobody held that leaf.
        passee.cles_signature.push_back(f ? f->cle_signature : Octets{});
        passee.identifiants.push_back(f ? f->identifiant : Identifiant{});
    }
    // The newest epoch is in front, so the back is the oldest. One is added at a time, so one
    // removal is enough: with a limit of 3 and epochs 7, 6 and 5 held, adding 8 drops 5.
    secrets_->passees.push_front(std::move(passee));
    if (secrets_->passees.size() > epoques_passees) secrets_->passees.pop_back();
}

// Tells who held a leaf at a given epoch, from the tree for the current one and from the lists
// made by garder_epoque for earlier ones. An epoch no longer kept, an index beyond the tree of
// that time and a blank leaf all give nullopt.
std::optional<Groupe::Membre> Groupe::membre_a_l_epoque(std::uint64_t epoque, std::uint32_t feuille) const {
    if (epoque == contexte_.epoque) {
        const NoeudFeuille* f = arbre_.feuille(feuille);
        if (!f) return std::nullopt;
        return Membre{f->identifiant, f->cle_signature};
    }
    const auto passee = std::find_if(secrets_->passees.begin(), secrets_->passees.end(),
                                     [&](const EpoquePassee& e) { return e.epoque == epoque; });
    if (passee == secrets_->passees.end() || feuille >= passee->cles_signature.size() ||
        passee->cles_signature[feuille].empty())
        return std::nullopt;
    const Octets& cle = passee->cles_signature[feuille];
    if (feuille < passee->identifiants.size()) return Membre{passee->identifiants[feuille], cle};
    // A state saved without the credentials: the current leaf stands in only while it holds the same key.
    const NoeudFeuille* f = arbre_.feuille(feuille);
    if (!f || f->cle_signature != cle) return std::nullopt;
    return Membre{f->identifiant, cle};
}

void Groupe::oublier_cles_perimees() {
    // A private key is kept only while its node still carries the matching public key.
    std::erase_if(secrets_->cles, [&](const auto& entree) {
        const auto& [x, privee] = entree;
        // The tree may have shrunk, so the index is tested before the node is looked up. A blank
        // node has no public key to match.
        if (x >= arbre_.nombre_noeuds() || !arbre_.noeud(x)) return true;
        const Octets& publique =
            std::visit([](const auto& n) -> const Octets& { return n.cle_chiffrement; }, *arbre_.noeud(x));
        // The public key is derived again from the private one, so a replaced node is noticed
        // without recording which nodes a commit changed.
        auto derivee = x25519_publique(privee);
        return !derivee || *derivee != publique;
    });
}

// Starts a group of one member, on leaf 0 at epoch 0. The leaf must already be signed, and the two
// private keys must belong to its public ones.
Resultat<Groupe> Groupe::creer(Octets id, NoeudFeuille feuille, Octets cle_chiffrement_privee,
                               Octets cle_signature) {
    Groupe g;
    auto arbre = ArbreRatchet::depuis({Noeud{std::move(feuille)}});
    if (!arbre) return std::unexpected(arbre.error());
    g.arbre_ = std::move(*arbre);
    g.moi_ = 0;
    g.cle_signature_ = paire_signature(std::move(cle_signature));
    // This map is indexed by node, not by leaf. MLS gives leaf i the node number 2i, so leaf 0 is
    // node 0.
    g.secrets_->cles[0] = std::move(cle_chiffrement_privee);
    g.contexte_.suite = suite_mls;
    g.contexte_.groupe = std::move(id);
    g.contexte_.epoque = 0;
    g.contexte_.hachage_arbre = g.arbre_.hachage_racine();
    // No commit led to this epoch, so its starting secret is random, and the commit and PSK
    // secrets are zeros. The tree hash has to be in the context beforehand, because the epoch
    // secrets are derived from it.
    auto secrets = calculer_epoque(aleatoire(taille_hachage), zeros(), zeros(), g.contexte_);
    if (!secrets) return std::unexpected(secrets.error());
    // The confirmed transcript is still empty, but the interim hash is computed with a tag all the
    // same, so the first commit can chain on it like any later one.
    g.hachage_intermediaire_ = hachage_transcription_intermediaire(
        g.contexte_.hachage_transcription,
        tag_confirmation(secrets->cle_confirmation, g.contexte_.hachage_transcription));
    g.entrer_epoque(std::move(*secrets));
    return g;
}

// Opens the welcome layer by layer: the group secrets with our init key, the PSKs they name, then
// the group info with the secret that comes from both. After that the tree, the signature on the
// info and the confirmation tag are checked, each relying on the one before. The group is returned
// only if every step succeeds.
Resultat<Groupe> Groupe::rejoindre(const Bienvenue& bienvenue, const PaquetPrive& paquet,
                                   Octets cle_signature, const OptionsAdhesion& options) {
    auto secrets = ouvrir_secrets(bienvenue, paquet.reference, paquet.cle_init_privee);
    if (!secrets) return std::unexpected(secrets.error());
    std::vector<PskEntree> psks;
    for (const IdPsk& id : secrets->psks) {
        const auto connu = std::find_if(options.psks.begin(), options.psks.end(),
                                        [&](const auto& p) { return id.type == 1 && p.first == id.id; });
        // A PSK that the caller did not supply, or one of a type other than 1, ends the join,
        // since the epoch secrets cannot be computed without it.
        if (connu == options.psks.end()) return std::unexpected(Erreur::NonPrisEnCharge);
        // The order of the welcome is kept, because the combined PSK secret depends on it.
        psks.push_back({id, connu->second});
    }
    auto secret_psk = calculer_secret_psk(psks);
    if (!secret_psk) return std::unexpected(secret_psk.error());
    auto bienvenue_secret = secret_bienvenue(secrets->secret_adhesion, *secret_psk);
    if (!bienvenue_secret) return std::unexpected(bienvenue_secret.error());
    auto info = ouvrir_info(bienvenue.info_chiffree, *bienvenue_secret);
    if (!info) return std::unexpected(info.error());
    if (info->contexte.version != version_mls10 || info->contexte.suite != suite_mls)
        return std::unexpected(Erreur::NonPrisEnCharge);

    Groupe g;
    // A tree carried in the info takes precedence over one supplied by the caller. With neither,
    // the join fails.
    const auto extension = std::find_if(info->extensions.begin(), info->extensions.end(),
                                        [](const Extension& e) { return e.type == extension_arbre_ratchet; });
    if (extension != info->extensions.end()) {
        auto arbre = ArbreRatchet::decoder(extension->donnees);
        if (!arbre) return std::unexpected(arbre.error());
        g.arbre_ = std::move(*arbre);
    } else if (options.arbre) {
        g.arbre_ = *options.arbre;
    } else {
        return std::unexpected(Erreur::Arbre);
    }
    // The signer's key is taken from this tree, so the tree must match the hash in the info before
    // the signature on that info can vouch for both.
    if (g.arbre_.hachage_racine() != info->contexte.hachage_arbre) return std::unexpected(Erreur::Arbre);
    if (auto ok = g.arbre_.valider(info->contexte.groupe); !ok) return std::unexpected(ok.error());
    const NoeudFeuille* signataire = g.arbre_.feuille(info->signataire);
    if (!signataire) return std::unexpected(Erreur::Arbre);
    if (auto ok = verifier_info(*info, signataire->cle_signature); !ok) return std::unexpected(ok.error());

    // Our leaf is the one of our key package.
    bool trouve = false;
    for (std::uint32_t i = 0; i < g.arbre_.nombre_feuilles() && !trouve; ++i) {
        const NoeudFeuille* f = g.arbre_.feuille(i);
        // The welcome does not say which leaf is ours, so it is found by comparing leaves. If none
        // matches, the tree does not contain us.
        if (f && *f == paquet.paquet.feuille) {
            g.moi_ = i;
            trouve = true;
        }
    }
    if (!trouve) return std::unexpected(Erreur::Arbre);

    g.contexte_ = info->contexte;
    auto epoque = calculer_epoque_depuis_adhesion(secrets->secret_adhesion, *secret_psk, g.contexte_);
    if (!epoque) return std::unexpected(epoque.error());
    // Shows that we derived the same epoch as the committer: a different joiner secret, PSK or
    // context would give another confirmation key.
    if (!verifier_tag_confirmation(epoque->cle_confirmation, g.contexte_.hachage_transcription,
                                   info->tag_confirmation))
        return std::unexpected(Erreur::Authentification);
    g.hachage_intermediaire_ =
        hachage_transcription_intermediaire(g.contexte_.hachage_transcription, info->tag_confirmation);
    g.cle_signature_ = paire_signature(std::move(cle_signature));
    g.accepter_public_ = options.accepter_public;
    g.cache_propositions_ = options.cache_propositions;
    g.psks_ = options.psks;
    // moi_ is a leaf index while this map is keyed by node, hence the conversion.
    g.secrets_->cles[arbre::noeud_de_feuille(g.moi_)] = paquet.cle_chiffrement_privee;

    // The path secret belongs where our leaf meets the committer's path; derive up from there.
    if (secrets->secret_chemin) {
        const auto filtre = g.arbre_.chemin_filtre(info->signataire);
        const auto debut = rencontre(filtre, g.moi_);
        // A path secret that meets our path nowhere, or that claims to come from our own leaf, has
        // no place in the tree.
        if (!debut || info->signataire == g.moi_) return std::unexpected(Erreur::Arbre);
        Octets courant = *secrets->secret_chemin;
        // Each round turns the secret into a key pair, checks its public half against the tree,
        // stores the private half and derives the secret of the next node up. With a path of 3
        // nodes that meets ours at index 1, keys are stored for indices 1 and 2; index 0 lies
        // below the meeting point and remains unknown to us.
        for (std::size_t i = *debut; i < filtre.size(); ++i) {
            auto paire = paire_de_noeud(courant);
            if (!paire) return std::unexpected(paire.error());
            const NoeudParent* p = g.arbre_.parent(filtre[i]);
            if (!p || p->cle_chiffrement != paire->publique) return std::unexpected(Erreur::Arbre);
            g.secrets_->cles[filtre[i]] = std::move(paire->privee);
            auto suivant = deriver_secret(courant, "path");
            if (!suivant) return std::unexpected(suivant.error());
            courant = std::move(*suivant);
        }
    }
    g.entrer_epoque(std::move(*epoque));
    return g;
}

// Signs a frame and encrypts it in the current epoch. chiffrer uses it without a tag, commettre
// with the confirmation tag of its commit.
Resultat<Octets> Groupe::proteger(ContenuCadre cadre, const std::optional<Octets>& tag) {
    auto signe = signer_contenu(FormatFil::MessagePrive, std::move(cadre), cle_signature_, contexte_);
    if (!signe) return std::unexpected(signe.error());
    // Added after signing because the signature does not cover it. It could not: the tag depends
    // on a transcript hash that includes the signature.
    if (tag) signe->auth.tag_confirmation = *tag;
    auto prive = proteger_prive(*signe, secrets_->epoque.secret_donnees_emetteur, secrets_->arbre);
    if (!prive) return std::unexpected(prive.error());
    return encoder_message(MessageMls{std::move(*prive)});
}

Resultat<Octets> Groupe::chiffrer(Vue donnees, Vue donnees_authentifiees) {
    // After our removal the others move on to an epoch whose secrets we do not have, so there is
    // nothing to send with.
    if (retire_) return std::unexpected(Erreur::NonPrisEnCharge);
    ContenuCadre cadre;
    cadre.groupe = contexte_.groupe;
    cadre.epoque = contexte_.epoque;
    // The index lets receivers find the leaf whose signature key they must check against.
    cadre.emetteur = {TypeEmetteur::Membre, moi_};
    cadre.donnees_authentifiees.assign(donnees_authentifiees.begin(), donnees_authentifiees.end());
    cadre.corps = Octets(donnees.begin(), donnees.end());
    return proteger(std::move(cadre), std::nullopt);
}

Resultat<Octets> Groupe::exporter(std::string_view etiquette, Vue contexte, std::uint16_t longueur) const {
    if (retire_) return std::unexpected(Erreur::NonPrisEnCharge);
    // The qualification selects the free function; the bare name would find this method again.
    return mls::exporter(secrets_->epoque.secret_exportateur, etiquette, contexte, longueur);
}

// Makes our commit and the epoch it leads to without entering it. This object stays in the current
// epoch, and resultat.suivant holds the next one for the caller to adopt once the commit has gone
// through. The additions are expected to have been checked beforehand: unlike traiter_commit, this
// method does not verify the packages.
Resultat<Groupe::CommitCree> Groupe::commettre(const std::vector<PaquetCles>& ajouts,
                                               const std::vector<std::uint32_t>& retraits, bool avec_chemin) {
    if (retire_) return std::unexpected(Erreur::NonPrisEnCharge);
    // A removed member knows the current secrets, so only fresh path secrets can shut it out.
    // traiter_commit refuses a removal without a path as well.
    if (!retraits.empty() && !avec_chemin) return std::unexpected(Erreur::Encodage);
    Commit commit;
    auto suivant = std::make_shared<Groupe>(*this);
    Groupe& s = *suivant;
    s.garder_epoque(*this);

    // Removes first, then adds (§12.3).
    for (std::uint32_t r : retraits) {
        // A committer cannot remove itself, and receivers refuse such a commit too.
        if (r == moi_) return std::unexpected(Erreur::Arbre);
        if (auto ok = s.arbre_.retirer(r); !ok) return std::unexpected(ok.error());
        commit.propositions.push_back({Proposition{Retrait{r}}});
    }
    // Leaf indices in the order of ajouts: the welcome loop below pairs nouvelles[i] with
    // ajouts[i].
    std::vector<std::uint32_t> nouvelles;
    for (const PaquetCles& p : ajouts) {
        auto index = s.arbre_.ajouter(p.feuille);
        if (!index) return std::unexpected(index.error());
        nouvelles.push_back(*index);
        commit.propositions.push_back({Proposition{Ajout{p}}});
    }

    // Carries the number of the next epoch but still the old transcript hash, because the new hash
    // will cover the path that is about to be made.
    ContexteGroupe provisoire = contexte_;
    ++provisoire.epoque;
    Octets secret_commit = zeros();
    std::optional<CheminCree> cree;
    if (avec_chemin) {
        auto c = creer_chemin(s.arbre_, moi_, *s.arbre_.feuille(moi_), cle_signature_, provisoire, nouvelles);
        if (!c) return std::unexpected(c.error());
        cree = std::move(*c);
        // The path goes into the commit before signing, so that the signature and the transcript
        // cover it.
        commit.chemin = cree->chemin;
        secret_commit = cree->secret_commit;
        for (auto& [x, cle] : cree->cles)
            s.secrets_->cles[x] = cle;
    }
    // Has to follow the storing of the new path keys: those match the updated tree and stay, while
    // the keys of removed or replaced nodes go.
    s.oublier_cles_perimees();

    // Sign in the current epoch, then run the transcript and the key schedule of the next.
    ContenuCadre cadre;
    cadre.groupe = contexte_.groupe;
    cadre.epoque = contexte_.epoque;
    cadre.emetteur = {TypeEmetteur::Membre, moi_};
    cadre.corps = commit;
    auto signe = signer_contenu(FormatFil::MessagePrive, cadre, cle_signature_, contexte_);
    if (!signe) return std::unexpected(signe.error());
    auto confirme = hachage_transcription_confirme(hachage_intermediaire_, *signe);
    if (!confirme) return std::unexpected(confirme.error());
    // The new tree hash and transcript hash must be in place before calculer_epoque, which binds
    // the epoch secrets to this context.
    s.contexte_ = provisoire;
    s.contexte_.hachage_arbre = s.arbre_.hachage_racine();
    s.contexte_.hachage_transcription = *confirme;
    // The init secret comes from the epoch being left, which chains the epochs: knowing the commit
    // secret alone is not enough to compute the next one. No PSK is proposed here, hence the
    // zeros.
    auto secrets = calculer_epoque(secrets_->epoque.secret_init, secret_commit, zeros(), s.contexte_);
    if (!secrets) return std::unexpected(secrets.error());
    const Octets tag = tag_confirmation(secrets->cle_confirmation, *confirme);
    // Adds the tag to the confirmed hash. The transcript of the next commit starts from this
    // value.
    s.hachage_intermediaire_ = hachage_transcription_intermediaire(*confirme, tag);

    CommitCree resultat;
    // Only newcomers need a welcome, so without additions resultat.bienvenue keeps its default.
    if (!ajouts.empty()) {
        auto arbre_encode = s.arbre_.encoder();
        if (!arbre_encode) return std::unexpected(arbre_encode.error());
        InfoGroupe info;
        info.contexte = s.contexte_;
        info.extensions.push_back({extension_arbre_ratchet, std::move(*arbre_encode)});
        info.tag_confirmation = tag;
        info.signataire = moi_;
        if (auto ok = signer_info(info, cle_signature_); !ok) return std::unexpected(ok.error());
        Bienvenue bienvenue;
        bienvenue.suite = suite_mls;
        // The info is sealed once for all newcomers, and before their secrets, which are bound to
        // its encrypted form.
        auto info_chiffree = sceller_info(info, secrets->secret_bienvenue);
        if (!info_chiffree) return std::unexpected(info_chiffree.error());
        bienvenue.info_chiffree = std::move(*info_chiffree);
        for (std::size_t i = 0; i < ajouts.size(); ++i) {
            SecretsGroupe gs;
            gs.secret_adhesion = secrets->secret_adhesion;
            if (cree) {
                const auto filtre = s.arbre_.chemin_filtre(moi_);
                // The newcomer receives the secret of the node where its path meets ours and
                // derives the ones above it in rejoindre. creer_chemin must have left a secret for
                // that node, because at throws when it is missing.
                if (auto n = rencontre(filtre, nouvelles[i])) gs.secret_chemin = cree->secrets.at(filtre[*n]);
            }
            auto ref = reference(ajouts[i]);
            if (!ref) return std::unexpected(ref.error());
            auto scelle = sceller_secrets(gs, *ref, ajouts[i].cle_init, bienvenue.info_chiffree);
            if (!scelle) return std::unexpected(scelle.error());
            bienvenue.secrets.push_back(std::move(*scelle));
        }
        auto encode = encoder_message(MessageMls{std::move(bienvenue)});
        if (!encode) return std::unexpected(encode.error());
        resultat.bienvenue = std::move(*encode);
    }
    // Moves the epoch secrets out, so it comes after the tag and the welcome, which still read
    // them.
    s.entrer_epoque(std::move(*secrets));

    // Runs on this object, not on s, because a commit travels in the epoch it ends. proteger signs
    // the frame a second time; Ed25519 signatures are deterministic, so the result equals the one
    // already hashed into the transcript.
    auto message = proteger(std::move(cadre), tag);
    if (!message) return std::unexpected(message.error());
    resultat.message = std::move(*message);
    resultat.suivant = std::move(suivant);
    return resultat;
}

// Sorts a message by form, epoch and type: public handshakes if they are accepted, application
// messages of the current or a kept epoch, and encrypted commits of the current one. The stored
// state changes only after the sender's signature has been verified.
Resultat<Groupe::Recu> Groupe::recevoir(Vue octets) {
    auto message = decoder<MessageMls>(octets);
    if (!message) return std::unexpected(message.error());
    if (const auto* public_ = std::get_if<MessagePublic>(&message->corps); public_ && accepter_public_)
        return recevoir_public(*public_);
    const auto* prive = std::get_if<MessagePrive>(&message->corps);
    // Handshakes arrive encrypted only; PublicMessage and other formats are refused here.
    if (!prive) return std::unexpected(Erreur::NonPrisEnCharge);
    if (prive->groupe != contexte_.groupe) return std::unexpected(Erreur::Encodage);

    if (prive->epoque != contexte_.epoque) {
        // Late application messages of the last few epochs.
        if (prive->type != TypeContenu::Application) return std::unexpected(Erreur::Generation);
        const auto passee = std::find_if(secrets_->passees.begin(), secrets_->passees.end(),
                                         [&](const EpoquePassee& e) { return e.epoque == prive->epoque; });
        if (passee == secrets_->passees.end()) return std::unexpected(Erreur::Generation);
        // The stored secret tree is passed on so that keys spent by late messages are spent there.
        // The lookup returns the key the sender had in that epoch, even if it has since left or
        // changed it.
        return ouvrir_application(*prive, passee->secret_donnees_emetteur, passee->arbre_secrets,
                                  passee->contexte, [&](std::uint32_t feuille) -> std::optional<Vue> {
                                      if (feuille >= passee->cles_signature.size()) return std::nullopt;
                                      return Vue(passee->cles_signature[feuille]);
                                  });
    }
    // Tested after the branch for past epochs, so a removed member can still read late messages of
    // the epochs it kept.
    if (retire_) return std::unexpected(Erreur::NonPrisEnCharge);
    if (prive->type == TypeContenu::Application)
        return ouvrir_application(*prive, secrets_->epoque.secret_donnees_emetteur, secrets_->arbre,
                                  contexte_, [&](std::uint32_t feuille) -> std::optional<Vue> {
                                      const NoeudFeuille* f = arbre_.feuille(feuille);
                                      if (!f) return std::nullopt;
                                      return Vue(f->cle_signature);
                                  });

    // Decrypting uses up keys, so it works on a copy: a message that does not open or has a bad
    // signature costs nothing.
    ArbreSecrets secrets = secrets_->arbre;
    auto contenu = deproteger_prive(*prive, secrets_->epoque.secret_donnees_emetteur, secrets);
    if (!contenu) return std::unexpected(contenu.error());
    const std::uint32_t emetteur = contenu->contenu.emetteur.index;
    const NoeudFeuille* feuille = arbre_.feuille(emetteur);
    if (!feuille) return std::unexpected(Erreur::Arbre);
    if (auto ok = verifier_signature_contenu(*contenu, feuille->cle_signature, contexte_); !ok)
        return std::unexpected(ok.error());
    switch (contenu->contenu.type()) {
        case TypeContenu::Application:  // opened above: the content type is the message's
        case TypeContenu::Proposition:
            // Standalone proposals are not kept: commits carry theirs by value.
            return std::unexpected(Erreur::NonPrisEnCharge);
        case TypeContenu::Commit:
            break;
    }
    // The advanced keys go in first because traiter_commit copies this object and garder_epoque
    // saves them with the old epoch, where the commit's key then counts as spent. If the commit is
    // refused, the second swap puts the earlier keys back.
    std::swap(secrets_->arbre, secrets);
    auto recu = traiter_commit(*contenu);
    if (!recu) std::swap(secrets_->arbre, secrets);
    return recu;
}

// Serves the current and the past epochs alike: the caller supplies the secrets, the context and
// the way to find a leaf's signature key.
Resultat<Groupe::Recu> Groupe::ouvrir_application(const MessagePrive& prive, Vue secret_donnees_emetteur,
                                                  ArbreSecrets& secrets, const ContexteGroupe& contexte,
                                                  const CleDeFeuille& cle_de) {
    // Keys are spent only once the message is known good.
    ArbreSecrets essai = secrets;
    auto contenu = deproteger_prive(prive, secret_donnees_emetteur, essai);
    if (!contenu) return std::unexpected(contenu.error());
    const std::uint32_t emetteur = contenu->contenu.emetteur.index;
    const std::optional<Vue> cle = cle_de(emetteur);
    // garder_epoque records a blank leaf as an empty key, so an empty key means there was no such
    // sender.
    if (!cle || cle->empty()) return std::unexpected(Erreur::Arbre);
    if (auto ok = verifier_signature_contenu(*contenu, *cle, contexte); !ok)
        return std::unexpected(ok.error());
    // The type in the outer message chose this route, and the decrypted content has to agree with
    // it.
    if (contenu->contenu.type() != TypeContenu::Application) return std::unexpected(Erreur::Encodage);
    secrets = std::move(essai);
    return Recu{TypeContenu::Application,
                emetteur,
                prive.epoque,
                std::get<Octets>(contenu->contenu.corps),
                contenu->contenu.donnees_authentifiees,
                false};
}

// Handles handshakes sent in the clear, which must come from a member and belong to the current
// epoch. Application data is refused, since it may travel only encrypted.
Resultat<Groupe::Recu> Groupe::recevoir_public(const MessagePublic& message) {
    const ContenuCadre& cadre = message.contenu;
    if (retire_) return std::unexpected(Erreur::NonPrisEnCharge);
    if (cadre.groupe != contexte_.groupe) return std::unexpected(Erreur::Encodage);
    if (cadre.epoque != contexte_.epoque) return std::unexpected(Erreur::Generation);
    // A standalone proposal gets through only when the cache is on; a commit does not need it.
    const bool proposition = cadre.type() == TypeContenu::Proposition && cache_propositions_;
    if (cadre.emetteur.type != TypeEmetteur::Membre || (cadre.type() != TypeContenu::Commit && !proposition))
        return std::unexpected(Erreur::NonPrisEnCharge);
    auto contenu = deproteger_public(message, secrets_->epoque.cle_appartenance, contexte_);
    if (!contenu) return std::unexpected(contenu.error());
    const NoeudFeuille* feuille = arbre_.feuille(cadre.emetteur.index);
    if (!feuille) return std::unexpected(Erreur::Arbre);
    if (auto ok = verifier_signature_contenu(*contenu, feuille->cle_signature, contexte_); !ok)
        return std::unexpected(ok.error());
    if (proposition) {
        auto encode = encoder(*contenu);
        if (!encode) return std::unexpected(encode.error());
        // Filed under the reference that a later commit will quote, along with its sender, whom
        // traiter_commit treats as the proposer. The same proposal received twice lands on the
        // same entry.
        propositions_[reference_proposition(*encode)] = {std::get<Proposition>(cadre.corps),
                                                         cadre.emetteur.index};
        return Recu{TypeContenu::Proposition,
                    cadre.emetteur.index,
                    contexte_.epoque,
                    {},
                    cadre.donnees_authentifiees,
                    false};
    }
    // No key of the secret tree was used to read this message, so there is nothing to swap as in
    // recevoir.
    return traiter_commit(*contenu);
}

Resultat<Octets> Groupe::secret_psk(const IdPsk& id) const {
    // PSKs are a test-only switch: the product never joins with one, so this list stays empty.
    if (psks_.empty()) return std::unexpected(Erreur::NonPrisEnCharge);
    // Resumption PSKs of past epochs are not kept.
    const auto connu = std::find_if(psks_.begin(), psks_.end(),
                                    [&](const auto& p) { return id.type == 1 && p.first == id.id; });
    if (connu == psks_.end()) return std::unexpected(Erreur::NonPrisEnCharge);
    return connu->second;
}

// Applies a commit of another member, whose signature the caller has already verified. The
// proposals are first sorted by kind, because the tree must change in a fixed order however they
// are listed. The next state is built in s, and it replaces this object only once the confirmation
// tag matches.
Resultat<Groupe::Recu> Groupe::traiter_commit(const ContenuAuthentifie& contenu) {
    const std::uint32_t emetteur = contenu.contenu.emetteur.index;
    // commettre has already produced the next state for it, and the path secrets are not encrypted
    // to the committer itself.
    if (emetteur == moi_) return std::unexpected(Erreur::Generation);  // our own commit comes back
    const Commit& commit = std::get<Commit>(contenu.contenu.corps);
    Groupe s = *this;

    bool moi_retire = false;
    std::vector<std::uint32_t> nouvelles;
    std::vector<std::uint32_t> retraits;
    // Points into the commit or the proposal cache; both stay unchanged until the tree has been
    // updated from them.
    std::vector<const PaquetCles*> ajouts;
    std::vector<std::pair<std::uint32_t, const NoeudFeuille*>> mises_a_jour;  // by reference only
    std::vector<PskEntree> psks;
    for (const PropositionOuRef& p : commit.propositions) {
        const auto* proposition = std::get_if<Proposition>(&p.valeur);
        std::optional<std::uint32_t> proposant;  // sender of a proposal sent apart
        if (const auto* ref = std::get_if<Octets>(&p.valeur)) {
            // By reference: only with the test-only proposal cache.
            const auto connue = propositions_.find(*ref);
            if (!cache_propositions_ || connue == propositions_.end())
                return std::unexpected(Erreur::NonPrisEnCharge);
            proposition = &connue->second.proposition;
            proposant = connue->second.emetteur;
        }
        if (const auto* r = std::get_if<Retrait>(&proposition->corps)) {
            retraits.push_back(r->feuille);
        } else if (const auto* a = std::get_if<Ajout>(&proposition->corps)) {
            ajouts.push_back(&a->paquet);
        } else if (const auto* m = std::get_if<MiseAJour>(&proposition->corps)) {
            // By value an Update would be the committer's own, which RFC 9420 forbids; we never
            // send one, so our own leaf is never updated by someone else's commit either.
            if (!proposant || *proposant == emetteur || *proposant == moi_)
                return std::unexpected(Erreur::NonPrisEnCharge);
            mises_a_jour.emplace_back(*proposant, &m->feuille);
        } else if (const auto* k = std::get_if<PropositionPsk>(&proposition->corps)) {
            auto psk = secret_psk(k->psk);
            if (!psk) return std::unexpected(psk.error());
            // Kept in the order of the commit, since the combined secret depends on it.
            psks.push_back({k->psk, std::move(*psk)});
        } else {
            return std::unexpected(Erreur::NonPrisEnCharge);
        }
    }
    // Updates, then removes, then adds (§12.3).
    for (const auto& [index, feuille] : mises_a_jour) {
        if (feuille->source != SourceFeuille::MiseAJour) return std::unexpected(Erreur::Encodage);
        // The signature of an update covers the group and the leaf index, so a leaf signed for
        // another group or position is refused.
        if (auto ok = verifier_feuille(*feuille, contexte_.groupe, index); !ok)
            return std::unexpected(ok.error());
        if (auto ok = s.arbre_.remplacer(index, *feuille); !ok) return std::unexpected(ok.error());
    }
    for (std::uint32_t r : retraits) {
        if (r == emetteur) return std::unexpected(Erreur::Arbre);  // a committer cannot remove itself
        // Only noted for now, so that the rest of the proposals are still checked before the
        // removal is accepted.
        if (r == moi_) moi_retire = true;
        if (auto ok = s.arbre_.retirer(r); !ok) return std::unexpected(ok.error());
    }
    for (const PaquetCles* p : ajouts) {
        if (p->version != version_mls10 || p->suite != suite_mls)
            return std::unexpected(Erreur::NonPrisEnCharge);
        if (auto ok = verifier_paquet(*p); !ok) return std::unexpected(ok.error());
        if (auto ok = verifier_feuille(p->feuille, {}, 0); !ok) return std::unexpected(ok.error());
        auto index = s.arbre_.ajouter(p->feuille);
        if (!index) return std::unexpected(index.error());
        // appliquer_chemin needs these indices: leaves added by this commit are not among the
        // recipients of its path, as their secrets come with the welcome.
        nouvelles.push_back(*index);
    }
    // A path is required when a member leaves or changes its leaf, and for a commit without
    // proposals, which would otherwise change nothing. Only commits made up of additions and PSKs
    // can do without.
    if ((!retraits.empty() || !mises_a_jour.empty() || commit.propositions.empty()) && !commit.chemin)
        return std::unexpected(Erreur::Encodage);
    if (moi_retire) {
        // Nothing of the next epoch is ours: only the removal is recorded.
        retire_ = true;
        return Recu{
            TypeContenu::Commit, emetteur, contexte_.epoque, {}, contenu.contenu.donnees_authentifiees, true};
    }
    auto secret_psk_commit = calculer_secret_psk(psks);
    if (!secret_psk_commit) return std::unexpected(secret_psk_commit.error());

    ContexteGroupe provisoire = contexte_;
    ++provisoire.epoque;
    // Stays zero for a commit without a path, the same value that the committer used.
    Octets secret_commit = zeros();
    if (commit.chemin) {
        auto applique = appliquer_chemin(s.arbre_, emetteur, *commit.chemin, moi_, s.secrets_->cles,
                                         provisoire, nouvelles);
        if (!applique) return std::unexpected(applique.error());
        secret_commit = std::move(applique->secret_commit);
    }
    // Runs after the path has been applied, since appliquer_chemin may still need a key that the
    // new path makes obsolete in order to decrypt its secret.
    s.oublier_cles_perimees();
    if (auto ok = s.arbre_.verifier_structure(); !ok) return std::unexpected(ok.error());

    // Chains on the interim hash of the epoch being left, exactly as the committer did in
    // commettre.
    auto confirme = hachage_transcription_confirme(hachage_intermediaire_, contenu);
    if (!confirme) return std::unexpected(confirme.error());
    s.contexte_ = provisoire;
    s.contexte_.hachage_arbre = s.arbre_.hachage_racine();
    s.contexte_.hachage_transcription = *confirme;
    auto secrets =
        calculer_epoque(secrets_->epoque.secret_init, secret_commit, *secret_psk_commit, s.contexte_);
    if (!secrets) return std::unexpected(secrets.error());
    // A difference in the tree, the path, the PSKs or the transcript gives another confirmation
    // key or hash. This one comparison therefore confirms the whole new state before it takes the
    // place of the old.
    if (!verifier_tag_confirmation(secrets->cle_confirmation, *confirme, contenu.auth.tag_confirmation))
        return std::unexpected(Erreur::Authentification);
    s.hachage_intermediaire_ = hachage_transcription_intermediaire(*confirme, contenu.auth.tag_confirmation);

    // Saves the epoch being left from this object, whose keys recevoir has already advanced past
    // the commit.
    s.garder_epoque(*this);
    s.entrer_epoque(std::move(*secrets));
    // Read before the replacement, because the result reports the epoch in which the commit was
    // sent: for a commit sent in epoch 4 it says 4, while the group is in epoch 5 afterwards.
    const std::uint64_t epoque = contexte_.epoque;
    *this = std::move(s);
    return Recu{TypeContenu::Commit, emetteur, epoque, {}, contenu.contenu.donnees_authentifiees, false};
}

}  // namespace tarvenn::mls
