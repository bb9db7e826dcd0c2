// The lenient reader of the switch's directory document: members under several accepted names, texts
// cleaned and bounded, identifiers and numbers checked, unusable entries left out, lists capped.
#pragma once

#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "coeur/annuaire_garde.h"

namespace tarvenn::standard {

using JsonDoc = nlohmann::ordered_json;

// Reads the call-encryption block of a document's member `chiffrement` (none when it is not a valid block).
using LecteurBloc = std::function<std::optional<JsonDoc>(const JsonDoc& document)>;

// None when the document is not an object; otherwise the directory, however incomplete.
std::optional<coeur::AnnuairePostes> lire_annuaire_standard(const JsonDoc& document,
                                                            const LecteurBloc& lire_bloc);

std::optional<coeur::PosteAnnuaire> lire_poste_annuaire(const JsonDoc& valeur);
std::optional<coeur::MembreCabinet> lire_membre_annuaire(const JsonDoc& valeur);
std::optional<coeur::LigneSortante> lire_ligne_sortante(const JsonDoc& valeur);
std::optional<coeur::ContactAnnuaire> lire_contact_annuaire(const JsonDoc& valeur,
                                                            std::string_view cabinet_defaut);

// The first listed member holding a string decides: white space runs become one space, controls are
// removed, 120 characters at most; empty counts as absent.
std::optional<std::string> texte_champ_propre(const JsonDoc& objet,
                                              std::initializer_list<std::string_view> membres);
std::vector<std::string> lire_liste_bornee(const JsonDoc& valeur);
std::optional<std::string> lire_libelle(const JsonDoc& valeur);
std::optional<std::string> lire_cible(const JsonDoc& valeur);
std::optional<std::string> lire_stun_reseau(const JsonDoc& document);
std::optional<ChoixEnregistrement> lire_choix_enregistrement(const JsonDoc& valeur);

}  // namespace tarvenn::standard
