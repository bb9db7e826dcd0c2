// Registration and delivery of the core's modules.
#include "coeur/modules_coeur.h"

namespace tarvenn::coeur {

void ModulesCoeur::contribuer(Contributeur contributeur) {
    std::lock_guard verrou(listes_);
    auto liste = std::make_shared<std::vector<Contributeur>>(*contributeurs_);
    liste->push_back(std::move(contributeur));
    contributeurs_ = std::move(liste);
}

void ModulesCoeur::ajouter_abonne(Abonne abonne) {
    std::lock_guard verrou(listes_);
    auto liste = std::make_shared<std::vector<Abonne>>(*abonnes_);
    liste->push_back(std::move(abonne));
    abonnes_ = std::move(liste);
}

void ModulesCoeur::completer(Coeur& c, Instantane& instantane) const {
    std::shared_ptr<const std::vector<Contributeur>> liste;
    {
        std::lock_guard verrou(listes_);
        liste = contributeurs_;
    }
    for (const auto& contributeur : *liste)
        contributeur(c, instantane);
}

void ModulesCoeur::diffuser(Coeur& c, const EvenementCoeur& evenement) const {
    std::shared_ptr<const std::vector<Abonne>> liste;
    {
        std::lock_guard verrou(listes_);
        liste = abonnes_;
    }
    for (const auto& abonne : *liste)
        abonne(c, evenement);
}

}  // namespace tarvenn::coeur
