// Registration and delivery of the core's modules.
#include "coeur/modules_coeur.h"

namespace tarvenn::coeur {
namespace {

// The first port left empty, by name; none when all are filled.
const char* port_vide(const PortsCoeur& p) {
    // A port with no test here is never reported, so `fermer` would accept it empty.
    if (!p.annuaire_garde) return "annuaire_garde";
    if (!p.vue_standard) return "vue_standard";
    if (!p.compte_sip) return "compte_sip";
    if (!p.annuaire_derive) return "annuaire_derive";
    if (!p.destinataires) return "destinataires";
    if (!p.relais) return "relais";
    if (!p.cle_identification) return "cle_identification";
    if (!p.generation_effacement) return "generation_effacement";
    return nullptr;
}

}  // namespace

// The lock ends with this check: `attacher` then runs the module's constructor, whose call to
// `brancher` takes the same non-recursive mutex.
void ModulesCoeur::verifier_attachable(std::type_index type) {
    std::lock_guard verrou(registre_);
    if (ferme_.load(std::memory_order_acquire))
        throw std::logic_error(std::string("module attaché après le démarrage : ") + type.name());
    for (const auto& objet : modules_)
        if (objet.first == type)
            throw std::logic_error(std::string("module attaché deux fois : ") + type.name());
}

void ModulesCoeur::brancher(const std::function<void(PortsCoeur&)>& remplir) {
    std::lock_guard verrou(registre_);
    if (ferme_.load(std::memory_order_acquire))
        throw std::logic_error("port du cœur branché après le démarrage");
    // `remplir` runs with `registre_` held, so it must not call `brancher`, `module` or `fermer`,
    // which would lock it again.
    remplir(ports_);
}

void ModulesCoeur::fermer() {
    std::lock_guard verrou(registre_);
    // A throw here leaves `ferme_` false, so ports can still be filled and `fermer` called again.
    if (const char* vide = port_vide(ports_))
        throw std::logic_error(std::string("port du cœur non branché : ") + vide);
    // Pairs with the acquire load in `ports`: a thread that reads true also sees the filled ports.
    ferme_.store(true, std::memory_order_release);
}

const PortsCoeur& ModulesCoeur::ports() const {
    if (!ferme_.load(std::memory_order_acquire))
        throw std::logic_error("ports du cœur lus avant la fin du démarrage");
    // Handed out without the lock because `brancher` refuses any change once `ferme_` is set.
    return ports_;
}

void ModulesCoeur::contribuer(Contributeur contributeur) {
    std::lock_guard verrou(listes_);
    // Copied and replaced under one lock, so concurrent registrations both survive; a delivery
    // under way finishes on the old list.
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
    // An exception from one contributor reaches the caller and skips those after it.
    for (const auto& contributeur : *liste)
        contributeur(c, instantane);
}

void ModulesCoeur::diffuser(Coeur& c, const EvenementCoeur& evenement) const {
    std::shared_ptr<const std::vector<Abonne>> liste;
    {
        std::lock_guard verrou(listes_);
        liste = abonnes_;
    }
    // With `listes_` free, a subscriber can call `diffuser` again; the nested event is delivered
    // in full before this loop goes on.
    for (const auto& abonne : *liste)
        abonne(c, evenement);
}

}  // namespace tarvenn::coeur
