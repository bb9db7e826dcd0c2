/*
 * Creates conversations, adds and removes accounts, and tops up groups; the bodies work on the
 * loaded space, and thin wrappers run them through avec_espace and turn a service error into text.
 * Creation stores a group with this device as its one leaf, enters it in the client's table,
 * announces it to the service and then hands the member list to completer_membres, which additions
 * and the top-up also go through. Removal catches up with the conversation first, then picks
 * leaves by account id.
 */
#include "e2e/conversations_e2e.h"

#include <chrono>

#include "chiffrement-perso/base64_e2e.h"
#include "chiffrement-perso/conversations.h"
#include "e2e/chemins_e2e.h"
#include "e2e/journal_e2e.h"
#include "e2e/membres_e2e.h"
#include "mls/creation_paquet.h"
#include "mls/stockage.h"

namespace tarvenn::e2e {

namespace {

using chiffrement::ErreurService;
using chiffrement::GenreErreur;

// A second creation of the same conversation on this device: the first one's group stays.
constexpr const char* texte_groupe_existant = "cette conversation existe déjà sur cet appareil";

// The leaf of a group made here lives as long as the key packages this device publishes.
constexpr std::uint64_t avance_feuille_conversation_s = 3'600;
constexpr std::uint64_t duree_feuille_conversation_s = 7'257'600;  // 84 days

// The window opens an hour early so that a peer whose clock runs a little behind does not see the
// leaf as not yet valid. The values are unsigned, hence the test before subtracting: a clock below
// 3,600 s would wrap to a huge start. At 1,000,000 s the window runs from 996,400 to 8,257,600.
mls::DureeVie duree_feuille_conversation() {
    const auto maintenant = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    return {maintenant > avance_feuille_conversation_s ? maintenant - avance_feuille_conversation_s : 0,
            maintenant + duree_feuille_conversation_s};
}

std::expected<JsonE2e, std::string> texte_conversation(const chiffrement::ResultatService<EvenementsE2e>& r) {
    if (!r) return std::unexpected(message_erreur_service(r.error()));
    return json_evenements(*r);
}

}  // namespace

chiffrement::ResultatService<EvenementsE2e> creer_conversation(EspacePersonnel& espace,
                                                               const std::string& conversation_id,
                                                               const std::vector<std::string>& membres) {
    auto& client = espace.client;
    // Tested before the key store is touched, so a device without its attestation leaves no group
    // behind.
    if (!client.attestation || !client.cle_maitre_publique)
        return chiffrement::echec_service({GenreErreur::NonAtteste, {}});
    // The key store is searched by this derived id, while the tables of the space are keyed by the
    // conversation id itself.
    const auto id = chiffrement::id_groupe(conversation_id);
    // The key store holds at most one group per id, whatever became of the first creation.
    if (mls::charger_groupe(client.magasin, id))
        return chiffrement::echec_service({GenreErreur::Mls, texte_groupe_existant});
    // Resolved before the group is made: an id that cannot stand in the path would otherwise leave
    // a stored group that could never be registered.
    const auto segment = segment_chemin(conversation_id);
    if (!segment) return chiffrement::echec_service({GenreErreur::Format, "groupe"});

    const auto propre = chiffrement::identite_membre_propre(client);
    // Filled by creer_feuille and read by Groupe::creer. The guard is bound to the buffer while it
    // is still empty, so each return below passes through its destructor.
    chiffrement::Octets privee;
    chiffrement::EffaceurSecret effaceur(privee);
    auto feuille = mls::creer_feuille(propre.identifiant, client.cle_appareil.graine(), propre.cle_signature,
                                      duree_feuille_conversation(), privee);
    if (!feuille) return chiffrement::echec_service(chiffrement::erreur_mls(feuille.error()));
    auto groupe = mls::Groupe::creer(id, std::move(*feuille), privee, client.cle_appareil.graine());
    if (!groupe) return chiffrement::echec_service(chiffrement::erreur_mls(groupe.error()));
    // Stored before the service hears of the conversation: a failed save ends here with nothing
    // announced.
    if (auto ok = mls::sauver_groupe(client.magasin, *groupe); !ok)
        return chiffrement::echec_service(chiffrement::erreur_mls(ok.error()));
    client.groupes[conversation_id] = chiffrement::InfoGroupe{};
    espace.debuts[conversation_id] = "0";  // the log holds nothing before its creation

    JsonE2e corps;
    corps["appareilId"] = client.appareil_id;
    if (auto r =
            appeler_service_e2e(espace.connexion, "POST", "/conversations/" + *segment + "/groupe", corps);
        !r)
        return std::unexpected(r.error());
    // Reached only once the service has accepted the group; until then this device is its sole
    // member.
    return completer_membres(espace, conversation_id, membres);
}

chiffrement::ResultatService<EvenementsE2e> ajouter_membres(EspacePersonnel& espace,
                                                            const std::string& conversation_id,
                                                            const std::vector<std::string>& membres) {
    return completer_membres(espace, conversation_id, membres);
}

chiffrement::ResultatService<void> retirer_compte(EspacePersonnel& espace, const std::string& conversation_id,
                                                  const std::string& compte_id) {
    // Leaves are picked from the group as it stands after the catch-up; when that fails, nothing
    // is removed.
    if (auto r = rattraper_conversation(espace, conversation_id); !r) return std::unexpected(r.error());
    // The test looks at the account id and ignores the leaf index, so an account with three
    // devices loses three leaves.
    return retirer_feuilles(espace, conversation_id,
                            [&](const mls::Groupe&, std::uint32_t, const chiffrement::IdentiteMembre& m) {
                                return m.compte_id == compte_id;
                            });
}

// The empty list names no further account. A conversation that fails is passed over and the loop
// goes on: with three active and one failing, the result is 2. The events of the completions are
// dropped.
std::uint64_t completer_groupes(EspacePersonnel& espace) {
    std::uint64_t completes = 0;
    for (const auto& id : chiffrement::conversations_actives(espace.client))
        if (completer_membres(espace, id, {})) ++completes;
    return completes;
}

std::expected<JsonE2e, std::string> creer_e2e(EtatE2e& e, const std::string& conversation_id,
                                              const std::vector<std::string>& membres) {
    return e.avec_espace([&](EspacePersonnel& espace) {
        return texte_conversation(creer_conversation(espace, conversation_id, membres));
    });
}

std::expected<JsonE2e, std::string> ajouter_e2e(EtatE2e& e, const std::string& conversation_id,
                                                const std::vector<std::string>& membres) {
    return e.avec_espace([&](EspacePersonnel& espace) {
        return texte_conversation(ajouter_membres(espace, conversation_id, membres));
    });
}

std::expected<JsonE2e, std::string> retirer_e2e(EtatE2e& e, const std::string& conversation_id,
                                                const std::string& compte_id) {
    // The return type is spelled out because the two returns have different types. Success carries
    // a JSON null.
    return e.avec_espace([&](EspacePersonnel& espace) -> std::expected<JsonE2e, std::string> {
        if (auto r = retirer_compte(espace, conversation_id, compte_id); !r)
            return std::unexpected(message_erreur_service(r.error()));
        return JsonE2e();
    });
}

std::expected<JsonE2e, std::string> completer_groupes_e2e(EtatE2e& e) {
    return e.avec_espace([&](EspacePersonnel& espace) -> std::expected<JsonE2e, std::string> {
        return JsonE2e(completer_groupes(espace));
    });
}

}  // namespace tarvenn::e2e
