/*
 * Keeps the device's P-256 signing key as text in the vault and forwards the other native
 * operations to the wrapped system services. Creation erases the old key, draws a scalar, stores
 * its text and returns the public half; reading the state derives that public half again from the
 * stored scalar. Signing gets the owner's confirmation from the wrapped services first and loads
 * the key only once it is given. The object holds no key between calls, so each use reads the
 * vault again.
 */
#include "compte/services_cle.h"

#include "compte/cle_appareil.h"
#include "compte/etat_compte.h"
#include "journal/journal.h"
#include "natif/biometrie.h"

#include <openssl/crypto.h>

namespace tarvenn::compte {
namespace {

constexpr std::string_view cible = "tarvenn_phone_lib::compte";
constexpr const char* raison_sans_enclave = "aucune enclave matérielle sur ce système";

// The software key, none when the vault has none, or an error text.
std::expected<std::optional<ScalaireP256>, std::string> charger_cle_logicielle(Coffre& coffre) {
    auto lu = coffre.charger_secret(secrets::cle_appareil);
    if (!lu) return std::unexpected(std::move(lu.error()));
    if (!*lu) return std::optional<ScalaireP256>{};
    auto cle = lire_texte_cle_logicielle(**lu);
    // Zeroed before the parse result is looked at, so a text that cannot be read as a key is wiped
    // too.
    effacer_texte(**lu);
    if (!cle) return std::unexpected(std::move(cle.error()));
    return std::optional<ScalaireP256>(*cle);
}

}  // namespace

// Both pointers must be non-null: the methods dereference them without a check.
ServicesAvecCleLogicielle::ServicesAvecCleLogicielle(std::shared_ptr<natif::ServicesNatifs> systeme,
                                                     CoffrePartage coffre)
    : systeme_(std::move(systeme)), coffre_(std::move(coffre)) {}

std::expected<natif::EtatBiometrie, std::string> ServicesAvecCleLogicielle::etat_biometrie() {
    return systeme_->etat_biometrie();
}

std::expected<natif::ResultatBiometrie, std::string> ServicesAvecCleLogicielle::confirmer_biometrie(
    std::string_view raison) {
    return systeme_->confirmer_biometrie(raison);
}

std::expected<natif::CleAppareilCreee, std::string> ServicesAvecCleLogicielle::creer_cle_appareil() {
    // A failed erase stops here, before a new key is drawn. Once it succeeds the old key is gone,
    // so a write that fails below leaves no device key.
    if (auto efface = effacer_cle_appareil(); !efface) return std::unexpected(std::move(efface.error()));
    journal(cible)->info("Secure Enclave indisponible ({}) : clé logicielle au trousseau de session",
                         raison_sans_enclave);
    ScalaireP256 cle = tirer_cle_logicielle();
    std::string texte = texte_cle_logicielle(cle);
    auto ecrit = coffre_->ecrire_secret(secrets::cle_appareil, texte);
    // Wiped before the write's outcome is tested, so success and failure both pass through it.
    effacer_texte(texte);
    if (!ecrit) {
        OPENSSL_cleanse(cle.data(), cle.size());
        return std::unexpected(std::move(ecrit.error()));
    }
    // Derived from the scalar still in memory, without a second vault read. The scalar is zeroed
    // before the result is checked, so a failed derivation cannot skip that step.
    auto publique = cle_publique_logicielle(cle);
    OPENSSL_cleanse(cle.data(), cle.size());
    if (!publique) return std::unexpected(std::move(publique.error()));
    return natif::CleAppareilCreee{std::move(*publique), protection_logicielle};
}

std::expected<std::optional<std::vector<std::uint8_t>>, std::string>
ServicesAvecCleLogicielle::etat_cle_appareil() {
    auto cle = charger_cle_logicielle(*coffre_);
    if (!cle) return std::unexpected(std::move(cle.error()));
    // No stored key is a normal, empty answer here, whereas signer_avec_cle_appareil turns it into
    // an error.
    if (!*cle) return std::optional<std::vector<std::uint8_t>>{};
    auto publique = cle_publique_logicielle(**cle);
    // The expected wraps an optional, so `->value()` reaches the scalar itself; a P-256 scalar
    // takes 32 bytes.
    OPENSSL_cleanse(cle->value().data(), 32);
    if (!publique) return std::unexpected(std::move(publique.error()));
    return std::optional<std::vector<std::uint8_t>>(std::move(*publique));
}

std::expected<std::vector<std::uint8_t>, std::string> ServicesAvecCleLogicielle::signer_avec_cle_appareil(
    const std::vector<std::uint8_t>& message, std::string_view raison) {
    // The owner is asked before the key is read: biometrics alone when possible, else the session password.
    auto etat = systeme_->etat_biometrie();
    // Only a failure of the query counts: the state it returns is not consulted, and the
    // confirmation is asked for whatever it says.
    if (!etat) return std::unexpected(std::move(etat.error()));
    auto confirmation = systeme_->confirmer_biometrie(raison);
    if (!confirmation) return std::unexpected(std::move(confirmation.error()));
    // An error above means that the confirmation could not be run; here it ran and was not
    // granted, and its reason is turned into the text returned.
    if (!confirmation->ok) return std::unexpected(natif::message_refus_biometrique(confirmation->raison));

    auto cle = charger_cle_logicielle(*coffre_);
    if (!cle) return std::unexpected(std::move(cle.error()));
    if (!*cle) return std::unexpected(std::string(texte_aucune_cle));
    auto signature = signer_deterministe(**cle, message);
    OPENSSL_cleanse(cle->value().data(), 32);
    if (!signature) return std::unexpected(std::move(signature.error()));
    return signature_der(*signature);
}

std::expected<void, std::string> ServicesAvecCleLogicielle::effacer_cle_appareil() {
    return coffre_->effacer_secret(secrets::cle_appareil);
}

std::expected<natif::AccesContacts, std::string> ServicesAvecCleLogicielle::acceder_contacts(
    natif::ModeContacts mode) {
    return systeme_->acceder_contacts(mode);
}

std::expected<natif::Position, std::string> ServicesAvecCleLogicielle::obtenir_position(bool demander) {
    return systeme_->obtenir_position(demander);
}

std::expected<void, std::string> ServicesAvecCleLogicielle::verifier_telechargements() {
    return systeme_->verifier_telechargements();
}

std::expected<natif::FichierEnregistre, std::string> ServicesAvecCleLogicielle::ecrire_dans_telechargements(
    std::string_view nom, const std::vector<std::uint8_t>& contenu) {
    return systeme_->ecrire_dans_telechargements(nom, contenu);
}

}  // namespace tarvenn::compte
