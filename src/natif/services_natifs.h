// The operating system's services the interface cannot reach itself, behind one shared interface object:
// owner confirmation, the device key, the address book, the position and saving a file to Downloads.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvenn::natif {

// What confirming the owner can use now.
struct EtatBiometrie {
    std::string type = "aucun";  // "empreinte", "visage" or "aucun"
    bool disponible = false;     // a biometrics-only check is possible
    bool verrouillage = false;   // the computer has a lock the owner can be asked to open
};

// The outcome of one confirmation: `raison` is an outcome word, present exactly when `ok` is false.
struct ResultatBiometrie {
    bool ok = false;
    std::optional<std::string> raison;
};

struct CleAppareilCreee {
    std::vector<std::uint8_t> cle_publique;  // SubjectPublicKeyInfo DER
    std::string protection;                  // where the private key lives
};

enum class ModeContacts : std::uint8_t {
    etat = 0,      // only the authorisation word
    demander = 1,  // ask when not yet decided, then read
    lire = 2,      // read without asking
};

// One address-book entry as stored: the display name and the numbers exactly as written.
struct ContactCarnet {
    std::string nom;
    std::vector<std::string> numeros;
};

struct AccesContacts {
    std::string autorisation;
    std::vector<ContactCarnet> contacts;  // only when reading
};

struct Position {
    double lat = 0;
    double lon = 0;
    double precision = 0;
};

// Where a file was saved: the name actually used and the folder's label.
struct FichierEnregistre {
    std::string nom;
    std::string dossier;
};

// Every operation may run on any thread, several at once; the blocking ones run only on worker threads.
// Every error is a French text for the user.
class ServicesNatifs {
  public:
    virtual ~ServicesNatifs() = default;

    virtual std::expected<EtatBiometrie, std::string> etat_biometrie() = 0;
    // Blocks until the owner answers, at most 180 s.
    virtual std::expected<ResultatBiometrie, std::string> confirmer_biometrie(std::string_view raison) = 0;
    virtual std::expected<CleAppareilCreee, std::string> creer_cle_appareil() = 0;
    virtual std::expected<std::optional<std::vector<std::uint8_t>>, std::string> etat_cle_appareil() = 0;
    virtual std::expected<std::vector<std::uint8_t>, std::string> signer_avec_cle_appareil(
        const std::vector<std::uint8_t>& message, std::string_view raison) = 0;
    virtual std::expected<void, std::string> effacer_cle_appareil() = 0;
    virtual std::expected<AccesContacts, std::string> acceder_contacts(ModeContacts mode) = 0;
    virtual std::expected<Position, std::string> obtenir_position(bool demander) = 0;
    virtual std::expected<FichierEnregistre, std::string> ecrire_dans_telechargements(
        std::string_view nom, const std::vector<std::uint8_t>& contenu) = 0;
    // Whether a file could be written into Downloads now: the failure `ecrire_dans_telechargements` would
    // give for the folder, before anything is fetched to write there.
    virtual std::expected<void, std::string> verifier_telechargements() = 0;
};

}  // namespace tarvenn::natif
