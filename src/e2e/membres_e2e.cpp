/*
 * Adds and removes devices in an MLS conversation and publishes the commits that do it. An
 * addition runs from `completer_membres` through one or more `tenter_ajout`; a removal runs
 * through `retirer_feuilles`, and both end in `publier_commit`. `proposer_commit` leaves the new
 * commit pending in the client's key store, and `publier_commit` merges it only once the service
 * has taken it. When publication fails, the caller must settle the pending commit: keep and save
 * it if the service may have received it, otherwise abandon it.
 */
#include "e2e/membres_e2e.h"

#include <algorithm>
#include <chrono>
#include <set>

#include "chiffrement-perso/base64_e2e.h"
#include "chiffrement-perso/conversations.h"
#include "e2e/annuaire_e2e.h"
#include "e2e/chemins_e2e.h"
#include "e2e/journal_e2e.h"
#include "mls/codec.h"
#include "mls/creation_paquet.h"
#include "mls/paquet_cles.h"
#include "mls/stockage.h"

namespace tarvenn::e2e {

namespace {

using chiffrement::ErreurService;
using chiffrement::GenreErreur;

// Failures of another kind, such as an unreachable service, hold no `Statut` in the variant, so
// they count as "not 409" and are never retried.
bool est_409(const ErreurService& e) {
    const auto* statut = std::get_if<ErreurService::Statut>(&e.valeur);
    return statut && statut->statut == 409;
}

std::uint64_t maintenant_s() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

// Reads and checks one claimed key package: Base64, a whole TLS encoding, the library's checks, then the
// strict member check of its leaf.
chiffrement::ResultatChiffrement<mls::PaquetCles> verifier_paquet_reclame(
    const chiffrement::ClientE2e& client, std::string_view texte) {
    auto octets = chiffrement::decoder_base64(texte);
    if (!octets) return std::unexpected(octets.error());
    auto paquet = mls::decoder<mls::PaquetCles>(*octets);
    if (!paquet) return std::unexpected(chiffrement::erreur_mls(paquet.error()));
    if (auto ok = mls::valider_paquet(*paquet, maintenant_s()); !ok)
        return std::unexpected(chiffrement::erreur_mls(ok.error()));
    auto membre = chiffrement::verifier_membre(client, paquet->feuille.identifiant,
                                               paquet->feuille.cle_signature, true);
    if (!membre) return std::unexpected(membre.error());
    return std::move(*paquet);
}

// The commit left pending by `proposer_commit`, encoded for the service.
CommitAPublier a_publier(const mls::CommitEnAttente& attente, std::uint64_t epoque) {
    // `epoque` must come from the group as opened before the commit was made. Both callers pass
    // the epoch of their own `groupe` object for this reason.
    CommitAPublier c;
    c.contenu = chiffrement::encoder_base64(attente.message);
    // A removal passes no key package, so it has no Welcome and the field stays empty.
    if (attente.bienvenue) c.welcome = chiffrement::encoder_base64(*attente.bienvenue);
    c.epoque = epoque;
    return c;
}

// One attempt at an addition: members, candidates, claims, checks, commit, publication. A failure tells
// whether a commit was made (and so is pending when the publication failed).
struct EchecAjout {
    ErreurService erreur;
    bool commit_fait = false;
};
// Every failure before `proposer_commit` has succeeded goes through here. With `commit_fait`
// false, the caller returns at once and has no pending commit to settle.
std::unexpected<EchecAjout> echec_avant_commit(chiffrement::ErreurChiffrement e) {
    return std::unexpected(EchecAjout{ErreurService{ErreurService::Chiffrement{std::move(e)}}, false});
}
// `completer_membres` treats both values as success; `rien_a_faire` means that no commit was made.
enum class IssueAjout { fait, rien_a_faire };
std::expected<IssueAjout, EchecAjout> tenter_ajout(EspacePersonnel& espace,
                                                   const std::string& conversation_id,
                                                   const std::set<std::string>& comptes) {
    auto& client = espace.client;
    auto groupe = chiffrement::ouvrir_conversation(client, conversation_id);
    if (!groupe) return echec_avant_commit(groupe.error());
    // Read from the group just opened, so a new attempt after a catch-up no longer proposes
    // devices that another commit has added meanwhile.
    std::set<std::string> membres;
    for (const auto& m : chiffrement::membres_identifies(*groupe))
        membres.insert(m.appareil_id);
    const auto candidats = chiffrement::appareils_a_ajouter(client, comptes, membres);
    if (candidats.empty()) return IssueAjout::rien_a_faire;

    // The two lists are filled together: `reclames[i]` is the device whose package is `textes[i]`.
    // `reclames` later tells the service which devices the commit adds, so a device without a
    // package must stay out of both.
    std::vector<std::string> reclames;
    std::vector<std::string> textes;
    for (const std::string& appareil : candidats) {
        JsonE2e corps;
        corps["conversationId"] = conversation_id;
        corps["appareilId"] = appareil;
        auto reponse = appeler_service_e2e(espace.connexion, "POST", "/keypackages/reclamer", corps);
        // A claim that fails or carries no package skips that device only. With three candidates
        // and one failed claim, the commit adds the other two, and the third is still a candidate
        // at the next call.
        if (!reponse || !reponse->is_object()) continue;
        auto it = reponse->find("keyPackage");
        if (it == reponse->end() || !it->is_string()) continue;
        reclames.push_back(appareil);
        textes.push_back(it->get<std::string>());
    }
    if (reclames.empty()) return IssueAjout::rien_a_faire;

    std::vector<mls::PaquetCles> paquets;
    for (const std::string& texte : textes) {
        auto paquet = verifier_paquet_reclame(client, texte);
        // Unlike a failed claim, a package that was received but does not pass the checks stops
        // the whole attempt, before anything is pending.
        if (!paquet) return echec_avant_commit(paquet.error());
        paquets.push_back(std::move(*paquet));
    }
    // From here on a commit is pending in the key store, which is why a failed publication below
    // is reported with `commit_fait` true.
    auto attente =
        mls::proposer_commit(client.magasin, chiffrement::id_groupe(conversation_id), paquets, {}, true);
    if (!attente) return echec_avant_commit(chiffrement::erreur_mls(attente.error()));
    if (auto r = publier_commit(espace, conversation_id, a_publier(*attente, groupe->epoque()), reclames, {});
        !r)
        return std::unexpected(EchecAjout{r.error(), true});
    return IssueAjout::fait;
}

}  // namespace

// Only a service that could not be reached leaves doubt. An HTTP status is an answer, so the
// commit behind it need not be kept.
bool commit_peut_etre_arrive(const ErreurService& erreur) {
    return std::holds_alternative<ErreurService::Injoignable>(erreur.valeur);
}

// Cuts at the first "/" only: "a/b/c" gives "b/c", and "a/" gives an empty text rather than none.
std::optional<std::string> appareil_du_membre(std::string_view membre) {
    const auto barre = membre.find('/');
    if (barre == std::string_view::npos) return std::nullopt;
    return std::string(membre.substr(barre + 1));
}

chiffrement::ResultatService<void> publier_commit(EspacePersonnel& espace, const std::string& conversation_id,
                                                  const CommitAPublier& commit,
                                                  const std::vector<std::string>& ajoutes,
                                                  const std::vector<std::string>& retires) {
    // Checked before any request: an identifier that cannot form a path segment fails here, with
    // the commit still pending for the caller to settle.
    const auto segment = segment_chemin(conversation_id);
    if (!segment) return chiffrement::echec_service({GenreErreur::Format, "groupe"});
    JsonE2e corps;
    corps["epoque"] = commit.epoque;
    corps["appareilId"] = espace.client.appareil_id;
    corps["contenu"] = commit.contenu;
    corps["ajoutes"] = JsonE2e::array();
    // One commit has one Welcome for all the devices it adds, so each entry repeats the same text.
    for (const std::string& a : ajoutes) {
        JsonE2e ajout;
        ajout["appareilId"] = a;
        if (commit.welcome) ajout["welcome"] = *commit.welcome;
        corps["ajoutes"].push_back(std::move(ajout));
    }
    corps["retires"] = retires;
    // Returning before the merge keeps the local group in its old epoch while the service has not
    // accepted the commit.
    if (auto r =
            appeler_service_e2e(espace.connexion, "POST", "/conversations/" + *segment + "/commits", corps);
        !r)
        return std::unexpected(r.error());
    // The save comes after the merge, so that the stored space holds the new epoch and not the
    // pending commit.
    if (auto ok = chiffrement::fusionner_commit_en_attente(espace.client, conversation_id); !ok)
        return chiffrement::echec_service(ok.error());
    persister_espace_en_cours(espace);
    return {};
}

chiffrement::ResultatService<EvenementsE2e> completer_membres(EspacePersonnel& espace,
                                                              const std::string& conversation_id,
                                                              const std::vector<std::string>& comptes) {
    std::vector<std::string> a_actualiser = comptes;
    // The own account is always included, so the other devices of this account join too. If the
    // caller had already listed it, the set `voulus` below removes the duplicate.
    a_actualiser.push_back(espace.client.compte_id);
    auto evenements = actualiser_annuaire(espace, a_actualiser);
    if (!evenements) return std::unexpected(evenements.error());
    const std::set<std::string> voulus(a_actualiser.begin(), a_actualiser.end());

    // With a maximum of 3, a 409 on publication 1 or 2 leads to another attempt; a 409 on
    // publication 3 fails the test `publication < publications_ajout_max`, so the commit is
    // dropped and the error returned. Each attempt opens the group again and claims packages
    // again.
    for (int publication = 1;; ++publication) {
        auto issue = tenter_ajout(espace, conversation_id, voulus);
        if (issue) return std::move(*evenements);
        const ErreurService& erreur = issue.error().erreur;
        if (!issue.error().commit_fait) return std::unexpected(erreur);
        if (est_409(erreur) && publication < publications_ajout_max) {
            // Another commit took the epoch: drop ours, read the log, and build the addition again.
            if (auto ok = chiffrement::abandonner_commit_en_attente(espace.client, conversation_id); !ok)
                return chiffrement::echec_service(ok.error());
            // Our commit is already dropped at this point, so a failed catch-up can return
            // directly without leaving one pending.
            if (auto r = rattraper_conversation(espace, conversation_id); !r)
                return std::unexpected(r.error());
            continue;
        }
        // A commit that may have reached the service stays pending, saved, until the log tells.
        if (commit_peut_etre_arrive(erreur))
            persister_espace_en_cours(espace);
        else
            (void)chiffrement::abandonner_commit_en_attente(espace.client, conversation_id);
        // The error is returned even when the commit was kept, so a failure here does not prove
        // that the devices were not added.
        return std::unexpected(erreur);
    }
}

void retirer_appareils_du_groupe(EspacePersonnel& espace, const std::string& conversation_id,
                                 const JsonE2e& a_retirer) {
    auto& client = espace.client;
    if (!a_retirer.is_array()) return;
    // Kept apart because the service's list alone is not enough to remove a device of this
    // account; the local `revoques` must agree.
    const auto propres = chiffrement::appareils_du_compte(client, client.compte_id);
    std::set<std::string> liste;
    for (const JsonE2e& v : a_retirer) {
        if (!v.is_string()) continue;
        const std::string id = v.get<std::string>();
        // One of our own devices leaves only when this device saw it revoked.
        if (std::ranges::find(propres, id) != propres.end() && !client.revoques.contains(id)) continue;
        liste.insert(id);
    }
    if (liste.empty()) return;
    (void)retirer_feuilles(
        espace, conversation_id,
        [&](const mls::Groupe& groupe, std::uint32_t i, const chiffrement::IdentiteMembre& m) {
            // This device is excluded twice, by leaf index and by device id, because an MLS member
            // cannot remove itself in its own commit. The id test also covers another leaf
            // carrying this device's id.
            return i != groupe.moi() && m.appareil_id != client.appareil_id && liste.contains(m.appareil_id);
        });
}

chiffrement::ResultatService<void> retirer_feuilles(EspacePersonnel& espace,
                                                    const std::string& conversation_id,
                                                    const ChoixRetrait& retenir) {
    auto& client = espace.client;
    auto groupe = chiffrement::ouvrir_conversation(client, conversation_id);
    if (!groupe) return chiffrement::echec_service(groupe.error());
    std::vector<std::uint32_t> feuilles;
    std::vector<std::string> retires;
    const mls::ArbreRatchet& arbre = groupe->arbre();
    // `i` is the leaf's position in the tree, not a count of members, since blank leaves keep
    // their place. With leaf 1 blank and leaf 3 picked, `feuilles` holds 3. Leaves whose identity
    // cannot be read are passed over without asking `retenir`.
    for (std::uint32_t i = 0; i < arbre.nombre_feuilles(); ++i) {
        const mls::NoeudFeuille* feuille = arbre.feuille(i);
        if (!feuille) continue;
        auto membre = chiffrement::lire_identite_membre(feuille->identifiant);
        if (!membre || !retenir(*groupe, i, *membre)) continue;
        feuilles.push_back(i);
        retires.push_back(*appareil_du_membre(membre->nom()));
    }
    // Stops before `proposer_commit`, so a call that picks nothing leaves no empty commit pending.
    if (feuilles.empty()) return chiffrement::echec_service({GenreErreur::AucunChangement, {}});

    auto attente =
        mls::proposer_commit(client.magasin, chiffrement::id_groupe(conversation_id), {}, feuilles, true);
    if (!attente) return chiffrement::echec_service(chiffrement::erreur_mls(attente.error()));
    auto r = publier_commit(espace, conversation_id, a_publier(*attente, groupe->epoque()), {}, retires);
    // No retry here, unlike additions: after a 409 the commit is dropped and the error goes back
    // to the caller.
    if (!r) {
        if (commit_peut_etre_arrive(r.error()))
            persister_espace_en_cours(espace);
        else
            (void)chiffrement::abandonner_commit_en_attente(client, conversation_id);
        return std::unexpected(r.error());
    }
    return {};
}

}  // namespace tarvenn::e2e
