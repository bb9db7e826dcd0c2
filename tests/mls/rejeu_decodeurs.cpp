/*
 * Feeds one byte string to one of twelve targets, picked by its first byte, and returns a text
 * when a property is broken. Input that does not decode is a normal outcome and returns nothing.
 * Most targets encode the decoded value again and compare it with the input, while a group state
 * is written and read back instead. Several also pass the input on to cryptographic checks with
 * fixed keys and discard the results, since there only an orderly return matters.
 */
#include "rejeu_decodeurs.h"

#include "mls/arbre_ratchet.h"
#include "mls/asymetrique.h"
#include "mls/crypto.h"
#include "mls/groupe.h"
#include "mls/hpke.h"
#include "mls/message.h"
#include "mls/protection.h"

namespace tarvenn::mls::test {

namespace {

// Compares with the whole input, so a decoder that ignored trailing bytes or accepted a second
// spelling of the same value would be reported. The name serves only to label the report.
template <class T>
std::optional<std::string> aller_retour_rejeu(Vue entree, const char* nom) {
    auto valeur = decoder<T>(entree);
    if (!valeur) return std::nullopt;
    auto encode = encoder(*valeur);
    if (!encode || *encode != Octets(entree.begin(), entree.end()))
        return std::string(nom) + " : le réencodage diffère de l'entrée";
    return std::nullopt;
}

// Fixed keys: fuzzed inputs reach the checks behind decoding, which must fail cleanly.
const Octets secret_fixe(32, 0x42);

// Only the suite and group are set; the other fields keep their defaults. The group bytes equal
// those given to arbre->valider.
ContexteGroupe contexte_fixe() {
    ContexteGroupe c;
    c.suite = suite_mls;
    c.groupe = {1, 2, 3};
    return c;
}

std::optional<std::string> message(Vue entree) {
    if (auto ecart = aller_retour_rejeu<MessageMls>(entree, "MLSMessage")) return ecart;
    // Decoded a second time because the round trip reports only a difference, not the value.
    auto m = decoder<MessageMls>(entree);
    if (!m) return std::nullopt;
    if (const auto* prive = std::get_if<MessagePrive>(&m->corps)) {
        // Built anew for each input, so keys spent by one cannot influence the next.
        ArbreSecrets secrets(secret_fixe, 4);
        (void)deproteger_prive(*prive, secret_fixe, secrets);
    } else if (const auto* public_ = std::get_if<MessagePublic>(&m->corps)) {
        auto contenu = deproteger_public(*public_, secret_fixe, contexte_fixe());
        // Reached only if the membership tag was accepted; the fixed secret then serves as the
        // public key.
        if (contenu) (void)verifier_signature_contenu(*contenu, secret_fixe, contexte_fixe());
    } else if (const auto* paquet = std::get_if<PaquetCles>(&m->corps)) {
        (void)verifier_paquet(*paquet);
        (void)reference(*paquet);
    }
    return std::nullopt;
}

std::optional<std::string> arbre_ratchet(Vue entree) {
    auto arbre = ArbreRatchet::decoder(entree);
    if (!arbre) return std::nullopt;
    auto encode = arbre->encoder();
    if (!encode || *encode != Octets(entree.begin(), entree.end()))
        return "ratchet_tree : le réencodage diffère de l'entrée";
    (void)arbre->hachages();
    (void)arbre->valider(Octets{1, 2, 3});
    return std::nullopt;
}

std::optional<std::string> en_tete(Vue entree) {
    auto lu = lire_en_tete(entree);
    if (!lu) return std::nullopt;
    Octets ecrit;
    ecrire_en_tete(ecrit, lu->longueur);
    // Only the header is compared, as the bytes after it were not read. For example, length 5
    // written as 40 05 takes two bytes where 05 suffices; if accepted, the single byte written
    // back would differ.
    if (ecrit != Octets(entree.begin(), entree.begin() + static_cast<std::ptrdiff_t>(lu->taille)))
        return "en-tête de longueur non minimal accepté";
    return std::nullopt;
}

std::optional<std::string> hpke_ouvrir(Vue entree) {
    // first(32) and subspan(32) need at least 32 bytes. Exactly 32 is allowed and leaves an empty
    // ciphertext.
    if (entree.size() < 32) return std::nullopt;
    (void)hpke::ouvrir(entree.first(32), secret_fixe, {}, {}, entree.subspan(32));
    return std::nullopt;
}

std::optional<std::string> signature(Vue entree) {
    if (entree.size() < 32) return std::nullopt;
    (void)ed25519_point_valide(entree.first(32));
    (void)ed25519_verifier(entree.first(32), Octets{}, entree.subspan(32));
    return std::nullopt;
}

// A stored group state, read back with the signature key the states of the corpus were made with.
std::optional<std::string> etat_groupe(Vue entree) {
    // No byte comparison with the input here: the state must only be writable, and what was
    // written must be readable.
    auto groupe = Groupe::restaurer(entree, Octets(32, 0x11));
    if (!groupe) return std::nullopt;
    auto encode = groupe->serialiser();
    if (!encode) return "état de groupe : réécriture impossible";
    if (!Groupe::restaurer(*encode, Octets(32, 0x11))) return "état de groupe : relecture impossible";
    (void)groupe->recevoir(entree);
    (void)groupe->exporter("x", {}, 32);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> rejouer_decodeurs(Vue donnees) {
    // Without this check there would be no first byte to choose a target.
    if (donnees.empty()) return std::nullopt;
    const Vue entree = donnees.subspan(1);
    // Byte 14 gives 2 and so reaches GroupSecrets; 11 and 23 both reach the group state. Changing
    // the modulus would send existing inputs to other targets.
    switch (donnees[0] % 12) {
        case 0:
            return message(entree);
        case 1:
            return arbre_ratchet(entree);
        case 2:
            return aller_retour_rejeu<SecretsGroupe>(entree, "GroupSecrets");
        case 3:
            return aller_retour_rejeu<Proposition>(entree, "Proposal");
        case 4:
            return aller_retour_rejeu<Commit>(entree, "Commit");
        case 5:
            return aller_retour_rejeu<ContenuAuthentifie>(entree, "AuthenticatedContent");
        case 6:
            return en_tete(entree);
        case 7:
            return hpke_ouvrir(entree);
        case 8:
            return signature(entree);
        case 9:
            return aller_retour_rejeu<InfoGroupe>(entree, "GroupInfo");
        case 10:
            return aller_retour_rejeu<std::vector<std::optional<Noeud>>>(entree, "nœuds");
        default:
            return etat_groupe(entree);
    }
}

}  // namespace tarvenn::mls::test
