// Short descriptions of effects for the tests' assertions: "Accepter e1", "SONNE", "Identification", …
// so that a whole effect list compares as one vector of texts.
#pragma once

#include <string>
#include <vector>

#include "coeur/effet.h"

namespace tarvenn::coeur {

// Commands without a branch here all read "autre commande", so two of them compare equal in an
// assertion. A test that must tell one apart has to look at the variant itself, or a branch must
// be added.
inline std::string decrire_commande(const moteur::CommandeMoteur& c) {
    return std::visit(
        [](const auto& x) -> std::string {
            using T = std::decay_t<decltype(x)>;
            // The tests are resolved at compile time for each alternative, which is why a branch
            // may read a field that only its own type has, such as cible for Transferer.
            if constexpr (std::is_same_v<T, moteur::Accepter>)
                return "Accepter " + x.appel;
            else if constexpr (std::is_same_v<T, moteur::RefuserOccupe>)
                return "RefuserOccupe " + x.appel;
            else if constexpr (std::is_same_v<T, moteur::Raccrocher>)
                return "Raccrocher " + x.appel;
            else if constexpr (std::is_same_v<T, moteur::RaccrocherRemplace>)
                return "RaccrocherRemplace " + x.appel;
            else if constexpr (std::is_same_v<T, moteur::Muet>)
                return "Muet " + x.appel + (x.actif ? " oui" : " non");
            else if constexpr (std::is_same_v<T, moteur::Attente>)
                return "Attente " + x.appel + (x.active ? " oui" : " non");
            else if constexpr (std::is_same_v<T, moteur::Transferer>)
                return "Transferer " + x.appel + " " + x.cible;
            else if constexpr (std::is_same_v<T, moteur::Composer>)
                return "Composer " + x.uri;
            else if constexpr (std::is_same_v<T, moteur::Conference>)
                return "Conference";
            else
                return "autre commande";
        },
        c);
}

// The final branch takes whatever type is not named above it, so a new kind of effect would read
// "SonnerieRattachee" until it gets its own branch. EvenementDorsaline gives its event type as is,
// without a prefix.
inline std::string decrire(const Effet& e) {
    return std::visit(
        [](const auto& x) -> std::string {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, effets::CommandeMoteur>)
                return decrire_commande(x.commande);
            else if constexpr (std::is_same_v<T, effets::EvenementDorsaline>)
                return x.type_evenement;
            else if constexpr (std::is_same_v<T, effets::Identification>)
                return "Identification " + x.numero;
            else if constexpr (std::is_same_v<T, effets::AppelEntrant>)
                return "AppelEntrant";
            else if constexpr (std::is_same_v<T, effets::Historique>)
                return "Historique";
            else if constexpr (std::is_same_v<T, effets::FinaliserEnregistrement>)
                return "FinaliserEnregistrement";
            else if constexpr (std::is_same_v<T, effets::Messagerie>)
                return "Messagerie";
            else if constexpr (std::is_same_v<T, effets::Message>)
                return "Message " + x.texte;
            else if constexpr (std::is_same_v<T, effets::Notification>)
                return "Notification " + x.titre + " | " + x.texte;
            else
                return "SonnerieRattachee";
        },
        e);
}

// Gives one text per effect in the same order, so index k in the result describes effect k of the
// list; callers may rely on this to replace a single text.
inline std::vector<std::string> decrire(const Effets& liste) {
    std::vector<std::string> sortie;
    for (const auto& e : liste)
        sortie.push_back(decrire(e));
    return sortie;
}

// Returns the first effect of type T, or null when there is none. The pointer leads into the list
// itself, so the list must outlive it and stay unchanged; do not pass a temporary and keep the
// result.
template <class T>
const T* trouver(const Effets& liste) {
    for (const auto& e : liste)
        if (auto* x = std::get_if<T>(&e)) return x;
    return nullptr;
}

}  // namespace tarvenn::coeur
