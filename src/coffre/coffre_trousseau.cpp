#include "coffre/coffre_trousseau.h"

#include <unistd.h>

#include <utility>

#include "coffre/fichiers_locaux.h"
#include "commun/texte.h"

namespace tarvenn {

using coffre::TableSecrets;

namespace {

constexpr std::string_view raison_relais_non_relu = "copie de sûreté non relue";
constexpr std::string_view raison_restauree = "recréation de l'élément regroupé en échec, valeur restaurée";

// Written straight to standard error, outside the journal, as one line.
void signaler_reappropriation_manquee(std::string_view raison) {
    std::string ligne = "coffre : réappropriation non faite (";
    ligne += raison;
    ligne += ") ; les secrets sont intacts\n";
    coffre::ecrire_tout(STDERR_FILENO, ligne);
}

bool est_ancien_element(std::string_view nom) {
    for (auto ancien : coffre::anciens_elements)
        if (ancien == nom) return true;
    return false;
}

}  // namespace

CoffreTrousseau::CoffreTrousseau(std::unique_ptr<coffre::MagasinElements> magasin,
                                 std::optional<coffre::MarqueConfiguree> marque)
    : magasin_(std::move(magasin)), marque_(std::move(marque)) {}

void CoffreTrousseau::ecrire_marque() {
    if (marque_) coffre::ecrire_marque_reappropriation(*marque_);
}

bool CoffreTrousseau::verifier_element_secrets(std::string_view texte) {
    auto lu = magasin_->charger_element(coffre::element_secrets);
    return lu && lu->has_value() && **lu == texte;
}

std::expected<void, std::string> CoffreTrousseau::ecrire_secrets_regroupes(const TableSecrets& table) {
    return magasin_->ecrire_element(coffre::element_secrets, coffre::json_secrets_regroupes(table));
}

void CoffreTrousseau::effacer_anciens_elements() {
    for (auto ancien : coffre::anciens_elements)
        (void)magasin_->effacer_element(ancien);
}

std::expected<TableSecrets, std::string> CoffreTrousseau::migrer_anciens_elements() {
    TableSecrets table;
    for (auto ancien : coffre::anciens_elements) {
        auto lu = magasin_->charger_element(ancien);
        if (!lu) return std::unexpected(std::move(lu.error()));
        if (lu->has_value()) table.insert_or_assign(std::string(ancien), std::move(**lu));
    }
    if (table.empty()) {
        ecrire_marque();
        return table;
    }
    if (auto r = ecrire_secrets_regroupes(table); !r) return std::unexpected(std::move(r.error()));
    // The single items go only once the grouped item reads back with exactly the same entries.
    if (auto relu = magasin_->charger_element(coffre::element_secrets); relu && relu->has_value()) {
        if (auto table_relue = coffre::lire_secrets_regroupes(**relu); table_relue && *table_relue == table)
            effacer_anciens_elements();
    }
    ecrire_marque();
    return table;
}

std::expected<TableSecrets, std::string> CoffreTrousseau::reprendre_relais(std::string texte_relais) {
    // An interrupted re-creation: the relay copy becomes the grouped item again.
    auto table = coffre::lire_secrets_regroupes(texte_relais);
    if (!table) return table;
    if (magasin_->ecrire_element(coffre::element_secrets, texte_relais) &&
        verifier_element_secrets(texte_relais))
        (void)magasin_->effacer_element(coffre::element_relais);
    return table;
}

std::optional<std::string> CoffreTrousseau::recreer_element_regroupe(const std::string& texte) {
    if (auto r = magasin_->effacer_element(coffre::element_relais); !r) return std::move(r.error());
    if (auto r = magasin_->ecrire_element(coffre::element_relais, texte); !r) return std::move(r.error());
    auto relu = magasin_->charger_element(coffre::element_relais);
    if (!relu) return std::move(relu.error());
    if (!relu->has_value() || **relu != texte) {
        (void)magasin_->effacer_element(coffre::element_relais);
        return std::string(raison_relais_non_relu);
    }
    if (auto r = magasin_->effacer_element(coffre::element_secrets); !r) {
        (void)magasin_->effacer_element(coffre::element_relais);
        return std::move(r.error());
    }
    if (magasin_->ecrire_element(coffre::element_secrets, texte) && verifier_element_secrets(texte)) {
        (void)magasin_->effacer_element(coffre::element_relais);
        effacer_anciens_elements();
        return std::nullopt;
    }
    // Put the value back; a relay copy that survives is taken up at a later start.
    if (magasin_->ecrire_element(coffre::element_secrets, texte) && verifier_element_secrets(texte))
        (void)magasin_->effacer_element(coffre::element_relais);
    return std::string(raison_restauree);
}

void CoffreTrousseau::reapproprier(const std::string& texte) {
    if (!marque_) return;
    if (auto construction = coffre::charger_marque_reappropriation(marque_->chemin);
        construction && *construction == marque_->construction)
        return;
    if (auto raison = recreer_element_regroupe(texte)) signaler_reappropriation_manquee(*raison);
    // Written whatever the outcome: a failed re-creation waits for the next build.
    ecrire_marque();
}

std::expected<TableSecrets, std::string> CoffreTrousseau::charger_coffre() {
    auto secrets = magasin_->charger_element(coffre::element_secrets);
    if (!secrets) return std::unexpected(std::move(secrets.error()));
    std::string texte;
    if (secrets->has_value()) {
        texte = std::move(**secrets);
    } else {
        auto relais = magasin_->charger_element(coffre::element_relais);
        if (!relais) return std::unexpected(std::move(relais.error()));
        if (!relais->has_value()) return migrer_anciens_elements();
        texte = **relais;
        if (auto r = reprendre_relais(std::move(**relais)); !r) return r;
    }
    auto table = coffre::lire_secrets_regroupes(texte);
    if (!table) return table;
    reapproprier(texte);
    return table;
}

std::expected<void, std::string> CoffreTrousseau::assurer_charge() {
    if (table_) return {};
    auto table = charger_coffre();
    if (!table) return std::unexpected(std::move(table.error()));
    table_ = std::move(*table);
    return {};
}

std::expected<std::optional<std::string>, std::string> CoffreTrousseau::charger_secret(std::string_view nom) {
    std::lock_guard verrou(verrou_);
    if (auto r = assurer_charge(); !r) return std::unexpected(std::move(r.error()));
    auto it = table_->find(nom);
    if (it == table_->end()) return std::optional<std::string>{};
    return std::optional<std::string>(it->second);
}

std::expected<void, std::string> CoffreTrousseau::ecrire_secret(std::string_view nom,
                                                                std::string_view valeur) {
    // The grouped item is JSON text: names and values must be UTF-8.
    if (!commun::est_utf8_valide(nom) || !commun::est_utf8_valide(valeur))
        return std::unexpected(std::string(coffre::prefixe_ecriture) + "texte non UTF-8");
    std::lock_guard verrou(verrou_);
    if (auto r = assurer_charge(); !r) return r;
    std::optional<std::string> ancienne;
    auto it = table_->find(nom);
    if (it != table_->end()) {
        ancienne = std::move(it->second);
        it->second = std::string(valeur);
    } else {
        it = table_->emplace(std::string(nom), std::string(valeur)).first;
    }
    if (auto r = ecrire_secrets_regroupes(*table_); !r) {
        if (ancienne)
            it->second = std::move(*ancienne);
        else
            table_->erase(it);
        return r;
    }
    return {};
}

std::expected<void, std::string> CoffreTrousseau::effacer_secret(std::string_view nom) {
    std::lock_guard verrou(verrou_);
    if (auto r = assurer_charge(); !r) return r;
    if (auto it = table_->find(nom); it != table_->end()) {
        auto noeud = table_->extract(it);
        if (auto r = ecrire_secrets_regroupes(*table_); !r) {
            table_->insert(std::move(noeud));
            return r;
        }
    }
    // A legacy name may still exist as its own item.
    if (est_ancien_element(nom)) return magasin_->effacer_element(nom);
    return {};
}

}  // namespace tarvenn
