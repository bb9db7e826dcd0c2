// The vault: every secret in one grouped store item, loaded once into a cache under a mutex, rewritten whole
// on each change; the loading step migrates earlier single items and re-creates the grouped item once per
// build.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "coffre/coffre.h"
#include "coffre/magasin_elements.h"
#include "coffre/marque_reappropriation.h"
#include "coffre/secrets_regroupes.h"

namespace tarvenn {

class CoffreTrousseau final : public Coffre {
  public:
    // Nothing touches the store before the first operation. Without a mark the re-creation step is skipped.
    CoffreTrousseau(std::unique_ptr<coffre::MagasinElements> magasin,
                    std::optional<coffre::MarqueConfiguree> marque);

    std::expected<std::optional<std::string>, std::string> charger_secret(std::string_view nom) override;
    std::expected<void, std::string> ecrire_secret(std::string_view nom, std::string_view valeur) override;
    std::expected<void, std::string> effacer_secret(std::string_view nom) override;

  private:
    // Under the mutex: loads the table unless it is loaded. A failed load is not kept: the next operation
    // tries again (the keyring may not be ready at login).
    std::expected<void, std::string> assurer_charge();
    std::expected<coffre::TableSecrets, std::string> charger_coffre();
    std::expected<coffre::TableSecrets, std::string> migrer_anciens_elements();
    std::expected<coffre::TableSecrets, std::string> reprendre_relais(std::string texte_relais);
    void reapproprier(const std::string& texte);
    std::optional<std::string> recreer_element_regroupe(const std::string& texte);
    bool verifier_element_secrets(std::string_view texte);
    std::expected<void, std::string> ecrire_secrets_regroupes(const coffre::TableSecrets& table);
    void effacer_anciens_elements();
    void ecrire_marque();

    std::unique_ptr<coffre::MagasinElements> magasin_;
    std::optional<coffre::MarqueConfiguree> marque_;
    std::mutex verrou_;
    std::optional<coffre::TableSecrets> table_;
};

// The product's vault on the session keyring (Secret Service), with the mark file of the data folder.
CoffrePartage creer_coffre_session(std::optional<coffre::MarqueConfiguree> marque);

// The name of that file in banc's data folder.
inline constexpr std::string_view nom_fichier_coffre_banc = "coffre-banc.json";

// A vault kept in a private file (0600) of a data folder, for banc and the tests; the product never uses it.
CoffrePartage creer_coffre_fichier(const std::filesystem::path& fichier,
                                   std::optional<coffre::MarqueConfiguree> marque);

}  // namespace tarvenn
