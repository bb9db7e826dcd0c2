// Decoding a request's body against its command's row: arguments in table order, the first fault wins. A
// refused argument is said French first, the framework's own English text whole after it: "argument `numero`
// refusé : argument manquant (invalid args `numero` for command `appeler`: command appeler missing required
// key numero)"; the reason inside (a missing key, a wrong type or range, a bytes payload) keeps its words.
#pragma once

#include "commandes/arguments.h"
#include "commandes/table_commandes.h"

#include <expected>
#include <functional>
#include <map>
#include <string>

namespace tarvenn::commandes {

// Reads a record argument (`objet`) and says what is wrong with it; the body reads the same JSON again.
using LecteurObjet = std::function<std::expected<void, std::string>(const Json&)>;
using LecteursObjets = std::map<std::string, LecteurObjet, std::less<>>;

std::string texte_arguments_invalides(std::string_view cle, std::string_view commande,
                                      std::string_view raison);
std::string texte_cle_manquante(std::string_view commande, std::string_view cle);
std::string texte_charge_octets(std::string_view commande, std::string_view cle);
std::string texte_etat_non_gere(std::string_view cle, std::string_view commande);

// The JSON arguments of `ligne` read from `corps`.
std::expected<Arguments, std::string> decoder_arguments(const LigneCommande& ligne,
                                                        const cadre::CorpsCommande& corps,
                                                        const LecteursObjets& lecteurs = {});

}  // namespace tarvenn::commandes
