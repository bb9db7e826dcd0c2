/*
 * Prepares the prompt shown for an owner confirmation and turns refusal words into French
 * sentences.
 */
#include "natif/biometrie.h"

#include "commun/texte.h"

namespace tarvenn::natif {

std::string raison_confirmation(std::string_view texte) {
    // Trimming comes first, so leading white space does not use up the 120 scalars.
    const auto rogne = commun::couper_scalaires(commun::rogner(texte), 120);
    if (rogne.empty()) return "Confirmer votre identité";
    return std::string(rogne);
}

std::string message_refus_biometrique(const std::optional<std::string>& raison) {
    // Compares contents, and an absent reason equals no word. It therefore reaches the general
    // refusal at the end, as do `annule` and words not listed here.
    if (raison == issue::indisponible)
        return "La confirmation biométrique n'est pas disponible sur ce système.";
    if (raison == issue::bloque)
        return "Biométrie bloquée après trop d'essais : déverrouillez l'appareil avec son code, puis "
               "recommencez.";
    if (raison == issue::erreur) return "La confirmation biométrique a échoué.";
    if (raison == issue::biometrie_absente) return "Aucune biométrie n'est réglée sur cet appareil.";
    return "Confirmation biométrique refusée.";
}

}  // namespace tarvenn::natif
