#include "chiffrement-perso/reception.h"

#include <algorithm>

#include "chiffrement-perso/base64_e2e.h"
#include "mls/message.h"
#include "mls/stockage.h"

namespace tarvenn::chiffrement {

namespace {

// Puts back the group's entries (state, secret trees saved apart, pending commit) as they were at
// construction unless the reception succeeded: receiving a message writes no other entry, and the rest
// of the store is neither copied nor touched.
class RestaurationGroupe {
  public:
    RestaurationGroupe(ClientE2e& client, Vue id) : client_(client) {
        for (std::string_view prefixe : {mls::prefixe_groupe, mls::prefixe_ratchets, mls::prefixe_attente}) {
            Octets cle = mls::cle_magasin(prefixe, id);
            std::optional<Octets> valeur = client.magasin.lire(cle);
            entrees_.emplace_back(std::move(cle), std::move(valeur));
        }
    }
    RestaurationGroupe(const RestaurationGroupe&) = delete;
    RestaurationGroupe& operator=(const RestaurationGroupe&) = delete;
    ~RestaurationGroupe() {
        for (auto& [cle, valeur] : entrees_) {
            if (!valide_) {
                if (valeur) {
                    client_.magasin.ecrire(cle, *valeur);
                } else {
                    client_.magasin.effacer(cle);
                }
            }
            if (valeur) effacer_secret(*valeur);  // epoch secrets and private keys
        }
    }
    void valider() { valide_ = true; }

  private:
    ClientE2e& client_;
    std::vector<std::pair<Octets, std::optional<Octets>>> entrees_;
    bool valide_ = false;
};

const Octets* id_du_message(const mls::MessageMls& message) {
    if (const auto* prive = std::get_if<mls::MessagePrive>(&message.corps)) return &prive->groupe;
    if (const auto* public_ = std::get_if<mls::MessagePublic>(&message.corps))
        return &public_->contenu.groupe;
    return nullptr;
}

// `feuille` is the sender as the tree of the message's epoch had it: a late message of a member removed
// since is checked against what it was when it sent.
ResultatChiffrement<MessageRecu> verifier_application(const ClientE2e& client,
                                                      std::string_view conversation_id,
                                                      const std::optional<mls::Groupe::Membre>& feuille,
                                                      const mls::Groupe::Recu& recu) {
    if (!feuille) return echec(GenreErreur::MembreNonVerifie);
    auto expediteur = verifier_membre(client, feuille->identifiant, feuille->cle_signature, false);
    if (!expediteur) return std::unexpected(expediteur.error());

    const std::string_view clair(reinterpret_cast<const char*>(recu.donnees.data()), recu.donnees.size());
    auto charge = lire_charge(clair);
    if (!charge) return std::unexpected(charge.error());
    if (charge->v != 1 || charge->compte_id != expediteur->compte_id ||
        charge->appareil_id != expediteur->appareil_id || charge->conversation_id != conversation_id)
        return echec(GenreErreur::SignatureInvalide);
    auto nonce = decoder_base64(charge->nonce);
    if (!nonce) return std::unexpected(nonce.error());
    const std::string engagement = engagement_contenu(*nonce, charge->genre, charge->contenu);
    if (donnees_associees(charge->id_client, engagement) != recu.donnees_authentifiees)
        return echec(GenreErreur::SignatureInvalide);
    if (!verifier_preuve(preuve_de(*charge), engagement, encoder_base64(feuille->cle_signature)))
        return echec(GenreErreur::SignatureInvalide);
    return MessageRecu{std::move(*expediteur), std::move(*charge)};
}

// The commit's effect on the tree: leaves that differ after it were added (or, at the committer's index,
// replaced by its new leaf); leaves that were there and are gone or replaced elsewhere were removed.
struct Changements {
    std::vector<const mls::NoeudFeuille*> a_verifier;  // added members first, the committer's leaf last
    std::vector<const mls::NoeudFeuille*> ajoutes;
    std::vector<const mls::NoeudFeuille*> retires;
};

Changements comparer_arbres(const mls::ArbreRatchet& avant, const mls::ArbreRatchet& apres,
                            std::uint32_t committeur) {
    Changements c;
    const mls::NoeudFeuille* nouvelle_feuille_committeur = nullptr;
    const std::uint32_t n = std::max(avant.nombre_feuilles(), apres.nombre_feuilles());
    for (std::uint32_t i = 0; i < n; ++i) {
        const mls::NoeudFeuille* ancienne = avant.feuille(i);
        const mls::NoeudFeuille* nouvelle = apres.feuille(i);
        const bool change = (ancienne == nullptr) != (nouvelle == nullptr) ||
                            (ancienne && nouvelle && !(*ancienne == *nouvelle));
        if (!change) continue;
        if (i == committeur) {
            nouvelle_feuille_committeur = nouvelle;
            continue;
        }
        if (ancienne) c.retires.push_back(ancienne);
        if (nouvelle) {
            c.ajoutes.push_back(nouvelle);
            c.a_verifier.push_back(nouvelle);
        }
    }
    if (nouvelle_feuille_committeur) c.a_verifier.push_back(nouvelle_feuille_committeur);
    return c;
}

std::vector<std::string> noms(const std::vector<const mls::NoeudFeuille*>& feuilles) {
    std::vector<std::string> resultat;
    for (const mls::NoeudFeuille* f : feuilles)
        if (auto membre = lire_identite_membre(f->identifiant)) resultat.push_back(membre->nom());
    return resultat;
}

}  // namespace

ResultatChiffrement<Reception> recevoir_message(ClientE2e& client, std::string_view conversation_id,
                                                std::string_view message) {
    if (auto ok = conversation_ouverte(client, conversation_id); !ok) return std::unexpected(ok.error());

    auto octets = decoder_base64(message);
    if (!octets) return std::unexpected(octets.error());
    auto decode = mls::decoder<mls::MessageMls>(*octets);
    if (!decode) return std::unexpected(erreur_mls(decode.error()));
    const Octets* id = id_du_message(*decode);
    if (!id) return echec(GenreErreur::Mls, "WrongWireFormat");
    const Octets attendu = id_groupe(conversation_id);
    if (*id != attendu) return echec_format("message d'un autre groupe");

    // A proposal sent alone is not kept (commits carry theirs by value): nothing to process.
    if (const auto* prive = std::get_if<mls::MessagePrive>(&decode->corps);
        prive && prive->type == mls::TypeContenu::Proposition)
        return PropositionRecue{};

    // An application message is read against the stored state and spends its key only once checked:
    // the secret trees it moved on are the one entry written, and a refused message writes nothing.
    if (auto ouverte = mls::ouvrir_message_application(client.magasin, attendu, *octets)) {
        if (!*ouverte) return std::unexpected(erreur_mls(ouverte->error()));
        auto verifie = verifier_application(client, conversation_id, (*ouverte)->emetteur, (*ouverte)->recu);
        if (!verifie) return std::unexpected(verifie.error());
        mls::garder_message_application(client.magasin, **ouverte);
        return std::move(*verifie);
    }

    // Commits, and states stored whole before: the whole group, its entries put back on a refusal.
    RestaurationGroupe restauration(client, attendu);
    auto avant = ouvrir_conversation(client, conversation_id);
    if (!avant) return std::unexpected(avant.error());
    auto recu = mls::recevoir_message(client.magasin, attendu, *octets);
    if (!recu) return std::unexpected(erreur_mls(recu.error()));
    const mls::NoeudFeuille* emetteur = avant->arbre().feuille(recu->emetteur);

    switch (recu->type) {
        case mls::TypeContenu::Proposition:
            restauration.valider();
            return PropositionRecue{};
        case mls::TypeContenu::Application: {
            auto verifie = verifier_application(
                client, conversation_id, avant->membre_a_l_epoque(recu->epoque, recu->emetteur), *recu);
            if (!verifie) return std::unexpected(verifie.error());
            restauration.valider();
            return std::move(*verifie);
        }
        case mls::TypeContenu::Commit:
            break;
    }

    if (emetteur) {
        if (auto ok = verifier_membre(client, emetteur->identifiant, emetteur->cle_signature, false); !ok)
            return std::unexpected(ok.error());
    }
    auto apres = mls::charger_groupe(client.magasin, attendu);
    if (!apres) return std::unexpected(erreur_mls(apres.error()));
    const Changements changements = comparer_arbres(avant->arbre(), apres->arbre(), recu->emetteur);
    for (const mls::NoeudFeuille* feuille : changements.a_verifier) {
        auto ok = verifier_membre(client, feuille->identifiant, feuille->cle_signature, false);
        if (ok) continue;
        const GenreErreur genre = ok.error().genre;
        // The guard puts back only the group's entries: the flag survives the rollback.
        if (genre != GenreErreur::AppareilInconnu && genre != GenreErreur::CleChangee)
            client.groupes[std::string(conversation_id)].bloque = true;
        return std::unexpected(ok.error());
    }

    CommitRecu commit{noms(changements.ajoutes), noms(changements.retires),
                      recu->moi_retire || apres->retire()};
    if (commit.moi_retire) {
        // The engine keeps nothing of an epoch this device is not part of, the tree included: the removal
        // of this device is what it can name.
        client.groupes[std::string(conversation_id)].retire = true;
        const std::string moi = IdentiteMembre{client.compte_id, client.appareil_id}.nom();
        if (std::find(commit.retires.begin(), commit.retires.end(), moi) == commit.retires.end())
            commit.retires.push_back(moi);
    }
    restauration.valider();
    return commit;
}

}  // namespace tarvenn::chiffrement
