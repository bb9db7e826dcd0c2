/*
 * Keeps named text items together in one file, so that reading one means parsing the whole table
 * and changing one means rewriting it. Each operation goes through the same read step, and the two
 * that modify then hand the altered table to the same atomic save. Nothing is cached between
 * calls: the file is the only state. Callers pass their own error prefix down, so a shared failure
 * is worded for the operation that met it.
 */
#include "coffre/magasin_fichier.h"

#include "coffre/coffre_trousseau.h"
#include "coffre/ecriture_atomique.h"
#include "coffre/fichiers_locaux.h"
#include "coffre/secrets_regroupes.h"

namespace tarvenn::coffre {

namespace {

class MagasinFichier final : public MagasinElements {
  public:
    explicit MagasinFichier(std::filesystem::path fichier) : fichier_(std::move(fichier)) {}

    std::expected<std::optional<std::string>, std::string> charger_element(
        std::string_view element) override {
        auto elements = lire(prefixe_lecture);
        if (!elements) return std::unexpected(std::move(elements.error()));
        auto it = elements->find(element);
        if (it == elements->end()) return std::optional<std::string>{};
        return std::optional<std::string>(std::move(it->second));
    }

    std::expected<void, std::string> ecrire_element(std::string_view element,
                                                    std::string_view texte) override {
        // The read must succeed before anything is saved: starting from an empty table after a
        // failure would drop the other items.
        auto elements = lire(prefixe_ecriture);
        if (!elements) return std::unexpected(std::move(elements.error()));
        elements->insert_or_assign(std::string(element), std::string(texte));
        return enregistrer(*elements, prefixe_ecriture);
    }

    std::expected<void, std::string> effacer_element(std::string_view element) override {
        auto elements = lire("coffre : élément introuvable : ");
        if (!elements) return std::unexpected(std::move(elements.error()));
        auto it = elements->find(element);
        // A missing item succeeds without a save, so deleting from an absent file does not create
        // it.
        if (it == elements->end()) return {};
        elements->erase(it);
        return enregistrer(*elements, "effacement dans le coffre impossible : ");
    }

  private:
    std::expected<TableSecrets, std::string> lire(std::string_view prefixe) const {
        auto contenu = charger_fichier_entier(fichier_);
        if (!contenu) {
            // Only an absent file stands for an empty store, which lets the first write create it;
            // other read failures are passed on.
            if (contenu.error().genre == EchecLecture::absent) return TableSecrets{};
            return std::unexpected(std::string(prefixe) + contenu.error().texte);
        }
        auto table = lire_secrets_regroupes(
            std::string_view(reinterpret_cast<const char*>(contenu->data()), contenu->size()));
        // Content that does not parse is an error rather than an empty table, so a later write
        // cannot replace it. A load then gives "coffre illisible : fichier du coffre corrompu".
        if (!table) return std::unexpected(std::string(prefixe) + "fichier du coffre corrompu");
        return table;
    }

    std::expected<void, std::string> enregistrer(const TableSecrets& elements,
                                                 std::string_view prefixe) const {
        auto r = ecrire_fichier_atomique(fichier_, json_secrets_regroupes(elements));
        if (!r) return std::unexpected(std::string(prefixe) + r.error());
        return {};
    }

    std::filesystem::path fichier_;
};

}  // namespace

std::unique_ptr<MagasinElements> creer_magasin_fichier(const std::filesystem::path& fichier) {
    return std::make_unique<MagasinFichier>(fichier);
}

}  // namespace tarvenn::coffre

namespace tarvenn {

// Builds a vault over a file store; the vault takes sole ownership of the store, and callers share
// the vault.
CoffrePartage creer_coffre_fichier(const std::filesystem::path& fichier,
                                   std::optional<coffre::MarqueConfiguree> marque) {
    return std::make_shared<CoffreTrousseau>(coffre::creer_magasin_fichier(fichier), std::move(marque));
}

}  // namespace tarvenn
