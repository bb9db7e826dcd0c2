/*
 * Swaps over-long call ids for short names on the way to the program, and swaps them back in its
 * requests. Two maps, id to name and name to id, change together in nom_de, and a queue holds the
 * ids in order of creation for forgetting.
 */
#include "moteur/passerelle/alias_appels.h"

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "commun/bornes_textes.h"
#include "moteur/identifiants.h"

namespace tarvenn::moteur::passerelle {

namespace {

using ojson = nlohmann::ordered_json;

constexpr std::size_t borne = commun::bornes::identifiant_octets;

}  // namespace

AliasAppels::AliasAppels(std::string prefixe) : prefixe_(std::move(prefixe)) {}

// The counter only goes up, so an id that was forgotten and comes back gets a new name. Reusing an
// id does not renew its age: the 257th distinct id pushes out the first one named.
std::string AliasAppels::nom_de(const std::string& id) {
    if (auto it = noms_.find(id); it != noms_.end()) return it->second;
    auto nom = prefixe_ + "-" + std::to_string(++compteur_);
    noms_.emplace(id, nom);
    ids_.emplace(nom, id);
    ordre_.push_back(id);
    while (ordre_.size() > noms_max) {
        if (auto it = noms_.find(ordre_.front()); it != noms_.end()) {
            ids_.erase(it->second);
            noms_.erase(it);
        }
        ordre_.pop_front();
    }
    return nom;
}

std::string AliasAppels::evenement_pour_le_programme(std::string charge) {
    // An event whose whole text fits the bound cannot carry an id over it.
    if (charge.size() <= borne) return charge;
    auto objet = ojson::parse(charge, nullptr, false);
    if (objet.is_discarded() || !objet.is_object()) return charge;
    auto id = objet.find("id");
    if (id == objet.end() || !id->is_string() || id->get_ref<const std::string&>().size() <= borne)
        return charge;
    *id = nom_de(id->get<std::string>());
    return objet.dump(-1, ' ', false, ojson::error_handler_t::replace);
}

std::string AliasAppels::requete_pour_le_moteur(const std::string& params) const {
    const auto fin = params.find(' ');
    // With no space, fin is npos and the whole text is the word looked up. Otherwise the rest is
    // put back with its leading space.
    auto it = ids_.find(std::string_view(params).substr(0, fin));
    if (it == ids_.end()) return params;
    return it->second + (fin == std::string::npos ? std::string() : params.substr(fin));
}

std::string prefixe_alias_aleatoire() {
    auto aleatoire = identifiant_aleatoire();
    return "passerelle-" + (aleatoire ? aleatoire->substr(0, 16) : std::to_string(::getpid()));
}

}  // namespace tarvenn::moteur::passerelle
