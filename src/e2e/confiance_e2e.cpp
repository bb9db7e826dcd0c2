/*
 * Computes safety numbers from two accounts' master keys and records the user's trust decisions in
 * the key book. The functions ending in _espace work on a space already in hand; their
 * counterparts taking EtatE2e obtain it through avec_espace and convert the outcome to JSON.
 * Showing and scanning a code both start from cles_paire, so they compare the same pair of keys.
 * Operations that change trust also clear marques_conversations, which lives in the same space.
 */
#include "e2e/confiance_e2e.h"

#include "chiffrement-perso/base64_e2e.h"
#include "chiffrement-perso/primitives/identite.h"
#include "chiffrement-perso/textes_signes.h"

namespace tarvenn::e2e {

namespace {

// The two master keys a safety number is made of: this account's and the contact's, decoded.
struct ClesPaire {
    chiffrement::Octets propre;
    chiffrement::Octets contact;
    // Points into the contacts map of the space, so it must not outlive that entry; the two keys
    // beside it are independent decoded copies.
    const chiffrement::EntreeCle* entree = nullptr;
};

// Fails on an unknown contact first, then on a missing own master key, then on Base64 that does
// not decode. A contact absent from the book is therefore reported as such even on a device that
// is not linked.
std::expected<ClesPaire, std::string> cles_paire(const EspacePersonnel& espace, std::string_view contact) {
    const auto& client = espace.client;
    auto entree = client.carnet.contacts.find(std::string(contact));
    if (entree == client.carnet.contacts.end()) return std::unexpected(texte_cles_contact_inconnues);
    if (!client.cle_maitre_publique) return std::unexpected(texte_appareil_non_relie);
    auto propre = chiffrement::decoder_base64(*client.cle_maitre_publique);
    if (!propre) return std::unexpected(chiffrement::afficher_erreur_chiffrement(propre.error()));
    auto autre = chiffrement::decoder_base64(entree->second.cle_maitre);
    if (!autre) return std::unexpected(chiffrement::afficher_erreur_chiffrement(autre.error()));
    return ClesPaire{std::move(*propre), std::move(*autre), &entree->second};
}

// A transport failure or any status other than 404 is not an absence: get_if gives null when the
// error holds another alternative, and the result is false.
bool identite_absente(const chiffrement::ErreurService& e) {
    const auto* statut = std::get_if<chiffrement::ErreurService::Statut>(&e.valeur);
    return statut && statut->statut == 404;
}

// A false result is an answer, not an error: it reaches the page as JSON false, while an error
// keeps its text.
std::expected<JsonE2e, std::string> en_json(std::expected<bool, std::string> r) {
    if (!r) return std::unexpected(std::move(r.error()));
    return JsonE2e(*r);
}

}  // namespace

std::expected<JsonE2e, std::string> code_securite_espace(const EspacePersonnel& espace,
                                                         std::string_view contact) {
    auto cles = cles_paire(espace, contact);
    if (!cles) return std::unexpected(std::move(cles.error()));
    const chiffrement::IdentiteCompte propre{espace.client.compte_id, cles->propre};
    const chiffrement::IdentiteCompte autre{contact, cles->contact};
    JsonE2e resultat;
    resultat["code"] = chiffrement::numero_securite(propre, autre);
    resultat["qr"] = chiffrement::charge_qr_securite(propre, autre);
    resultat["verifie"] = cles->entree->verifie;
    // The pending-change flag is returned beside the number instead of blocking it, so the page
    // can show both together.
    resultat["alerteChangement"] = cles->entree->alerte_changement;
    return resultat;
}

std::expected<bool, std::string> scanner_code_espace(EspacePersonnel& espace, std::string_view contact,
                                                     std::string_view qr) {
    auto cles = cles_paire(espace, contact);
    if (!cles) return std::unexpected(std::move(cles.error()));
    const chiffrement::IdentiteCompte propre{espace.client.compte_id, cles->propre};
    const chiffrement::IdentiteCompte autre{contact, cles->contact};
    // A code that does not match returns false before anything is written: verification state and
    // marks stay as they were.
    if (!chiffrement::verifier_qr_securite(qr, propre, autre)) return false;
    // Copied out first, because the next call is handed the very key book that holds the original.
    const std::string cle = cles->entree->cle_maitre;
    chiffrement::marquer_contact_verifie(espace.client.carnet, std::string(contact), cle);
    espace.marques_conversations.clear();
    return true;
}

std::expected<bool, std::string> marquer_verifie_espace(EspacePersonnel& espace, std::string_view contact) {
    auto entree = espace.client.carnet.contacts.find(std::string(contact));
    if (entree == espace.client.carnet.contacts.end()) return std::unexpected(texte_cles_contact_inconnues);
    espace.marques_conversations.clear();
    const std::string cle = entree->second.cle_maitre;
    // The key passed is the one the book holds at this moment, since no scanned code supplies one
    // here; the function's own answer becomes the result.
    return chiffrement::marquer_contact_verifie(espace.client.carnet, std::string(contact), cle);
}

void accepter_nouvelle_cle_espace(EspacePersonnel& espace, std::string_view contact) {
    // An unknown contact is not an error here: no entry is created. For a known one, just the
    // alert is lowered; the stored key and the verifie flag are not touched by this function.
    if (auto entree = espace.client.carnet.contacts.find(std::string(contact));
        entree != espace.client.carnet.contacts.end())
        entree->second.alerte_changement = false;
    espace.marques_conversations.clear();
}

std::expected<JsonE2e, std::string> code_securite(EtatE2e& e, std::string_view contact,
                                                  const RafraichirAnnuaire& rafraichir) {
    // Refresh and computation share one avec_espace call, so the number is made from the key book
    // the refresh has just updated. An error other than 404 stops before any number is computed.
    return e.avec_espace([&](EspacePersonnel& espace) -> std::expected<JsonE2e, std::string> {
        // A 404 says the account has published no identity: it has no keys, which step 2 tells in words.
        if (rafraichir)
            if (auto r = rafraichir(espace, {std::string(contact)}); !r && !identite_absente(r.error()))
                return std::unexpected(message_erreur_service(r.error()));
        // After a 404, a contact already in the key book still gets a number from the stored key;
        // one that is absent fails with texte_cles_contact_inconnues.
        return code_securite_espace(espace, contact);
    });
}

std::expected<JsonE2e, std::string> scanner_code(EtatE2e& e, std::string_view contact, std::string_view qr) {
    return e.avec_espace(
        [&](EspacePersonnel& espace) { return en_json(scanner_code_espace(espace, contact, qr)); });
}

std::expected<JsonE2e, std::string> marquer_verifie(EtatE2e& e, std::string_view contact) {
    return e.avec_espace(
        [&](EspacePersonnel& espace) { return en_json(marquer_verifie_espace(espace, contact)); });
}

std::expected<JsonE2e, std::string> accepter_nouvelle_cle(EtatE2e& e, std::string_view contact) {
    return e.avec_espace([&](EspacePersonnel& espace) -> std::expected<JsonE2e, std::string> {
        accepter_nouvelle_cle_espace(espace, contact);
        // There is nothing to report, so success is JSON null, whether or not the contact was
        // known.
        return JsonE2e(nullptr);
    });
}

}  // namespace tarvenn::e2e
