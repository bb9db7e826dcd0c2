/*
 * Converts the table of secrets to and from the text of one JSON object, refusing the whole text
 * rather than returning part of it.
 */
#include "coffre/secrets_regroupes.h"

#include "commun/json_analyse.h"

#include <nlohmann/json.hpp>

namespace tarvenn::coffre {

std::expected<TableSecrets, std::string> lire_secrets_regroupes(std::string_view texte) {
    auto arbre = commun::analyser_json_strict(texte, commun::DoublonsJson::gardes);
    if (!arbre || !arbre->is_object()) return std::unexpected(std::string(texte_secrets_corrompus));
    TableSecrets table;
    for (const auto& [nom, valeur] : arbre->get_ref<const commun::Json::object_t&>()) {
        // One value that is not a text rejects the whole item: the entries already copied into
        // `table` are dropped with it.
        if (!valeur.is_string()) return std::unexpected(std::string(texte_secrets_corrompus));
        table.insert_or_assign(nom, valeur.get_ref<const std::string&>());
    }
    return table;
}

std::string json_secrets_regroupes(const TableSecrets& table) {
    commun::Json objet = commun::Json::object();
    // The map is walked in name order, so equal tables give identical text.
    for (const auto& [nom, valeur] : table)
        objet[nom] = valeur;
    // Names and values are checked as UTF-8 before they enter the table.
    return objet.dump(-1, ' ', false, commun::Json::error_handler_t::replace);
}

}  // namespace tarvenn::coffre
