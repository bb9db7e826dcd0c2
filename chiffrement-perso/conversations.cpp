/*
 * Opens, joins and advances the MLS conversations of a client, and decides which members it
 * accepts. A conversation lives in two places that must agree, the group state in the key store
 * and the flags in client.groupes; conversation_ouverte checks both, and the operations on an
 * existing conversation pass through it by way of ouvrir_conversation. Joining changes both places
 * before all its checks are done, so it runs under a guard that restores them on failure. Trust in
 * a member comes from the directory, the contact book and the revoked list.
 */
#include "chiffrement-perso/conversations.h"

#include <algorithm>

#include "chiffrement-perso/base64_e2e.h"
#include "commun/texte.h"
#include "mls/message.h"
#include "mls/stockage.h"

namespace tarvenn::chiffrement {

namespace {

// The view points into the given bytes and must not outlive them; callers that keep the text copy
// it into a std::string.
std::string_view texte_de(const Octets& octets) {
    return {reinterpret_cast<const char*>(octets.data()), octets.size()};
}

// Puts the key store and the conversation flags back as they were when the guard was made, unless the
// operation succeeded.
class RetourArriere {
  public:
    // Copies the whole key store and flag map, so the guard has to be made before the operation's
    // first change. Other fields of the client are not restored.
    explicit RetourArriere(ClientE2e& client)
        : client_(client), stockage_(capturer_stockage(client.magasin)), groupes_(client.groupes) {}
    // Two guards sharing one snapshot would each restore it, the second undoing whatever happened
    // in between.
    RetourArriere(const RetourArriere&) = delete;
    RetourArriere& operator=(const RetourArriere&) = delete;
    ~RetourArriere() {
        if (!valide_) {
            client_.magasin.remplacer(std::move(stockage_));
            client_.groupes = std::move(groupes_);
        }
        // The snapshot holds private keys and epoch secrets.
        effacer_secret(stockage_);
    }
    // To be called as the last step, once nothing after it can fail; a return before it rolls
    // everything back.
    void valider() { valide_ = true; }

  private:
    ClientE2e& client_;
    EntreesStockage stockage_;
    std::map<std::string, InfoGroupe> groupes_;
    bool valide_ = false;
};

}  // namespace

ErreurChiffrement erreur_mls(mls::Erreur e) {
    return {GenreErreur::Mls, mls::texte(e)};
}

Octets id_groupe(std::string_view conversation_id) {
    return octets_de(conversation_id);
}

// Builds the credential that lire_identite_membre parses: account "a" and device "b" give the
// identity "a/b". The signature key beside it is the one other members compare with their
// directory.
IdentitePropre identite_membre_propre(const ClientE2e& client) {
    mls::Identifiant identifiant;
    identifiant.type = mls::identifiant_basique;
    identifiant.identite = octets_de(client.compte_id + "/" + client.appareil_id);
    return {std::move(identifiant), client.cle_appareil.publique()};
}

std::optional<IdentiteMembre> lire_identite_membre(const mls::Identifiant& identifiant) {
    if (identifiant.type != mls::identifiant_basique) return std::nullopt;
    const std::string_view texte = texte_de(identifiant.identite);
    if (!commun::est_utf8_valide(texte)) return std::nullopt;
    // Splits at the first slash, so "a/b/c" reads as account "a" and device "b/c". An account id
    // must therefore hold no slash, while a device id may.
    const auto barre = texte.find('/');
    if (barre == std::string_view::npos) return std::nullopt;
    return IdentiteMembre{std::string(texte.substr(0, barre)), std::string(texte.substr(barre + 1))};
}

// The order decides which error is seen: a conversation both left and blocked reports
// HorsConversation. The key store is checked last, because flags can exist without a stored group,
// and that counts as unknown.
StatutChiffrement conversation_ouverte(const ClientE2e& client, std::string_view conversation_id) {
    const auto info = client.groupes.find(std::string(conversation_id));
    if (info == client.groupes.end()) return echec(GenreErreur::ConversationInconnue);
    if (info->second.retire) return echec(GenreErreur::HorsConversation);
    if (info->second.bloque) return echec(GenreErreur::MembreNonVerifie);
    if (!client.magasin.contient(mls::cle_magasin(mls::prefixe_groupe, id_groupe(conversation_id))))
        return echec(GenreErreur::ConversationInconnue);
    return {};
}

ResultatChiffrement<mls::Groupe> ouvrir_conversation(const ClientE2e& client,
                                                     std::string_view conversation_id) {
    if (auto ok = conversation_ouverte(client, conversation_id); !ok) return std::unexpected(ok.error());
    const Octets id = id_groupe(conversation_id);
    auto groupe = mls::charger_groupe(client.magasin, id);
    if (!groupe) return std::unexpected(erreur_mls(groupe.error()));
    return std::move(*groupe);
}

// Goes by the flags alone, without looking in the key store, so opening a listed id can still
// fail.
std::vector<std::string> conversations_actives(const ClientE2e& client) {
    std::vector<std::string> ids;
    for (const auto& [id, info] : client.groupes)
        if (!info.bloque && !info.retire) ids.push_back(id);
    return ids;
}

// Ties a leaf of the group to a device this client trusts: the identity must parse, the device be
// in the directory under the same account, and the signature key match. The master key behind the
// device is then judged, by the client's own key or by the contact book. With strict false,
// devices listed as revoked and contacts' former master keys are still accepted.
ResultatChiffrement<IdentiteMembre> verifier_membre(const ClientE2e& client,
                                                    const mls::Identifiant& identifiant, Vue cle_signature,
                                                    bool strict) {
    auto membre = lire_identite_membre(identifiant);
    if (!membre) return echec(GenreErreur::MembreNonVerifie);
    const auto entree = client.annuaire.find(membre->appareil_id);
    if (entree == client.annuaire.end()) return echec(GenreErreur::AppareilInconnu, membre->nom());
    const AppareilPublic& appareil = entree->second;
    if (appareil.compte_id != membre->compte_id) return echec(GenreErreur::MembreNonVerifie);
    auto cle = decoder_base64(appareil.cle_signature);
    if (!cle) return std::unexpected(cle.error());
    // The four-iterator form also compares lengths, so a key that is only a prefix of the other
    // does not match.
    if (!std::equal(cle->begin(), cle->end(), cle_signature.begin(), cle_signature.end()))
        return echec(GenreErreur::MembreNonVerifie);
    if (strict && client.revoques.contains(membre->appareil_id)) return echec(GenreErreur::MembreNonVerifie);

    if (membre->compte_id == client.compte_id) {
        if (strict && (!client.cle_maitre_publique || appareil.cle_maitre != *client.cle_maitre_publique))
            return echec(GenreErreur::MembreNonVerifie);
        return std::move(*membre);
    }
    const auto contact = client.carnet.contacts.find(membre->compte_id);
    if (contact == client.carnet.contacts.end()) return echec(GenreErreur::MembreNonVerifie);
    const EntreeCle& confiance = contact->second;
    if (appareil.cle_maitre == confiance.cle_maitre) {
        // A contact whose master key changed gets its own error with the account id, so that the
        // caller can tell this case from an unknown or mismatched key.
        if (confiance.alerte_changement) return echec(GenreErreur::CleChangee, membre->compte_id);
        return std::move(*membre);
    }
    // The device is attached to a master key the contact no longer uses. If the book holds K2 with
    // K1 among the former keys, a K1 device passes when strict is false and is refused when it is
    // true.
    const bool ancienne = std::find(confiance.anciennes.begin(), confiance.anciennes.end(),
                                    appareil.cle_maitre) != confiance.anciennes.end();
    if (strict || !ancienne) return echec(GenreErreur::MembreNonVerifie);
    return std::move(*membre);
}

// Joins in two phases: the welcome is first turned into a prepared group, whose id and members are
// checked, and confirmed only after that. A failure at any step returns with the client's key
// store and flags as they were.
ResultatChiffrement<std::string> rejoindre_par_welcome(ClientE2e& client, std::string_view welcome,
                                                       std::string_view conversation_id,
                                                       const std::vector<std::string>& appareils_attendus) {
    RetourArriere retour(client);

    auto octets = decoder_base64(welcome);
    if (!octets) return std::unexpected(octets.error());
    auto message = mls::decoder<mls::MessageMls>(*octets);
    if (!message) return std::unexpected(erreur_mls(message.error()));
    if (!std::holds_alternative<mls::Bienvenue>(message->corps)) return echec_format("welcome attendu");

    const std::string attendu(conversation_id);
    // A device removed earlier may be invited again under the same id, so its old group and flags
    // are cleared before the new welcome is processed. The guard brings them back if the join then
    // fails.
    if (auto info = client.groupes.find(attendu); info != client.groupes.end() && info->second.retire) {
        const Octets id = id_groupe(conversation_id);
        mls::supprimer_groupe(client.magasin, id);
        client.groupes.erase(info);
    }

    auto adhesion = mls::preparer_adhesion(client.magasin, *octets);
    if (!adhesion) return std::unexpected(erreur_mls(adhesion.error()));
    const mls::Groupe& groupe = adhesion->groupe;
    // The welcome itself names the group; it has to be the conversation the caller meant to join.
    if (groupe.id() != id_groupe(conversation_id)) return echec(GenreErreur::WelcomeInattendu);

    std::set<std::string> presents;
    const mls::ArbreRatchet& arbre = groupe.arbre();
    for (std::uint32_t i = 0; i < arbre.nombre_feuilles(); ++i) {
        const mls::NoeudFeuille* feuille = arbre.feuille(i);
        // A ratchet tree can have blank leaves, left by removed members for instance; they hold no
        // identity to check.
        if (!feuille) continue;
        // Checked without strict, since an existing group may still contain devices attached to a
        // contact's former master key. One leaf that fails refuses the whole welcome.
        auto membre = verifier_membre(client, feuille->identifiant, feuille->cle_signature, false);
        if (!membre) return std::unexpected(membre.error());
        presents.insert(membre->appareil_id);
    }
    // With A and B expected and only A in the tree, the join is refused. Members beyond the
    // expected ones do not cause a refusal, having passed verifier_membre above.
    for (const std::string& appareil : appareils_attendus)
        if (appareil != client.appareil_id && !presents.contains(appareil))
            return echec(GenreErreur::WelcomeInattendu);

    if (auto ok = mls::confirmer_adhesion(client.magasin, *adhesion); !ok)
        return std::unexpected(erreur_mls(ok.error()));
    const std::string id(texte_de(groupe.id()));
    // The id becomes a key of client.groupes and then of the JSON state, where invalid UTF-8 would
    // be replaced and the conversation would come back under another id.
    if (!commun::est_utf8_valide(id)) return echec_format("groupe");
    client.groupes[id] = InfoGroupe{};
    retour.valider();
    return id;
}

// Opening the conversation first refuses one that is left or blocked; the loaded group is not used
// further, as the merge works on the key store by id.
StatutChiffrement fusionner_commit_en_attente(ClientE2e& client, std::string_view conversation_id) {
    auto groupe = ouvrir_conversation(client, conversation_id);
    if (!groupe) return std::unexpected(groupe.error());
    const Octets id = id_groupe(conversation_id);
    auto attente = mls::commit_en_attente(client.magasin, id);
    if (!attente) return std::unexpected(erreur_mls(attente.error()));
    // The outer result says whether the store could be read, the inner value whether a commit is
    // waiting. Nothing to merge is reported as AucunChangement, not as success.
    if (!*attente) return echec(GenreErreur::AucunChangement);
    auto fusionne = mls::fusionner_commit(client.magasin, id);
    if (!fusionne) return std::unexpected(erreur_mls(fusionne.error()));
    return {};
}

StatutChiffrement abandonner_commit_en_attente(ClientE2e& client, std::string_view conversation_id) {
    auto groupe = ouvrir_conversation(client, conversation_id);
    if (!groupe) return std::unexpected(groupe.error());
    mls::abandonner_commit(client.magasin, id_groupe(conversation_id));
    return {};
}

ResultatChiffrement<std::uint64_t> epoque_conversation(const ClientE2e& client,
                                                       std::string_view conversation_id) {
    auto groupe = ouvrir_conversation(client, conversation_id);
    if (!groupe) return std::unexpected(groupe.error());
    return groupe->epoque();
}

std::vector<std::string> appareils_du_compte(const ClientE2e& client, std::string_view compte_id) {
    std::vector<std::string> ids;
    for (const auto& [id, appareil] : client.annuaire)
        if (appareil.compte_id == compte_id) ids.push_back(id);
    return ids;
}

// Lists who the tree says is present, with no trust check; leaves whose identity does not parse
// are skipped silently, so the list can be shorter than the number of leaves.
std::vector<IdentiteMembre> membres_identifies(const mls::Groupe& groupe) {
    std::vector<IdentiteMembre> membres;
    const mls::ArbreRatchet& arbre = groupe.arbre();
    for (std::uint32_t i = 0; i < arbre.nombre_feuilles(); ++i)
        if (const mls::NoeudFeuille* feuille = arbre.feuille(i))
            if (auto membre = lire_identite_membre(feuille->identifiant))
                membres.push_back(std::move(*membre));
    return membres;
}

// Selects from the directory the devices of the wanted accounts that are not yet members, under
// the same trust rules as verifier_membre with strict: not revoked, attached to the current master
// key, and no pending key change alert. A device that fails is left out without an error.
std::vector<std::string> appareils_a_ajouter(const ClientE2e& client,
                                             const std::set<std::string>& comptes_voulus,
                                             const std::set<std::string>& deja_membres) {
    std::vector<std::string> ids;
    for (const auto& [id, appareil] : client.annuaire) {
        if (!comptes_voulus.contains(appareil.compte_id) || deja_membres.contains(id) ||
            client.revoques.contains(id))
            continue;
        if (appareil.compte_id == client.compte_id) {
            if (!client.cle_maitre_publique || appareil.cle_maitre != *client.cle_maitre_publique) continue;
        } else {
            const auto contact = client.carnet.contacts.find(appareil.compte_id);
            if (contact == client.carnet.contacts.end() || contact->second.alerte_changement ||
                contact->second.cle_maitre != appareil.cle_maitre)
                continue;
        }
        ids.push_back(id);
    }
    return ids;
}

ResultatChiffrement<CleAppel> exporter_cle_appel(const ClientE2e& client, std::string_view conversation_id,
                                                 Vue contexte) {
    auto groupe = ouvrir_conversation(client, conversation_id);
    if (!groupe) return std::unexpected(groupe.error());
    // The exported key depends on the group's current epoch and on contexte, so both ends need the
    // same two to get the same key. The epoch returned with it is read from the same loaded group
    // and tells which state the key belongs to.
    auto cle = groupe->exporter(etiquette_appel, contexte, taille_cle_appel);
    if (!cle) return std::unexpected(erreur_mls(cle.error()));
    return CleAppel{std::move(*cle), groupe->epoque()};
}

}  // namespace tarvenn::chiffrement
