/*
 * Queues file writes and runs them on a launcher, or in the caller when there is none or after
 * `terminer`. `preparer` puts the write in a queue shared with the launched jobs, and
 * `Depart::lancer` then posts a job that takes the oldest entry, not necessarily its own. `vider`
 * takes from the same queue, so a job may find it empty and do nothing. The queue, the running
 * count and the direct flag change only under `verrou`, which is released during a write.
 */
#include "coffre/ecrivain_differe.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace tarvenn::coffre {

struct EcrivainDiffere::Partage {
    struct Travail {
        RangEcriture rang;
        Contenu contenu;
        Fin fin;
        Rendre rendre;
    };

    Lanceur lanceur;
    Ecriture ecriture;
    std::mutex verrou;
    std::condition_variable fini;
    std::deque<Travail> en_attente;  // under verrou
    std::size_t en_cours = 0;        // under verrou
    bool direct = false;             // under verrou

    // A throw from the callbacks or the write becomes a failed result, so control returns to
    // `faire_un`, which must lower `en_cours` or `vider` would wait forever.
    void faire(Travail& t) {
        std::expected<void, std::string> r;
        try {
            auto octets = t.contenu();
            r = ecriture ? ecriture(t.rang, octets) : ecrire_fichier_atomique(t.rang, octets);
            if (t.rendre) t.rendre(std::move(octets));
        } catch (...) {
            r = std::unexpected("enregistrement de " + t.rang.chemin().filename().string() + " interrompu");
        }
        if (t.fin) {
            try {
                t.fin(std::move(r));
            } catch (...) {
                // The caller's own completion failed: nothing left to report it to.
            }
        }
    }

    // Takes the oldest pending write, if any is left, and does it.
    void faire_un() {
        std::unique_lock garde(verrou);
        if (en_attente.empty()) return;
        Travail t = std::move(en_attente.front());
        en_attente.pop_front();
        // Counted under the same lock as the removal, so `vider` can't see an empty queue and a
        // zero count while this write is still to be done.
        ++en_cours;
        garde.unlock();
        faire(t);
        garde.lock();
        --en_cours;
        fini.notify_all();
    }
};

EcrivainDiffere::EcrivainDiffere(Lanceur lanceur, Ecriture ecriture) : partage_(std::make_shared<Partage>()) {
    partage_->lanceur = std::move(lanceur);
    partage_->ecriture = std::move(ecriture);
}

struct EcrivainDiffere::Depart::Direct {
    Partage::Travail travail;
};

EcrivainDiffere::Depart::Depart() = default;
EcrivainDiffere::Depart::Depart(Depart&&) noexcept = default;

EcrivainDiffere::Depart& EcrivainDiffere::Depart::operator=(Depart&& autre) noexcept {
    if (this != &autre) {
        // The departure being replaced starts its own write first; otherwise its queued entry
        // would have no job.
        lancer();
        partage_ = std::move(autre.partage_);
        direct_ = std::move(autre.direct_);
    }
    return *this;
}

EcrivainDiffere::Depart::~Depart() {
    lancer();
}

void EcrivainDiffere::Depart::lancer() {
    // Emptying `partage_` makes a second call, or the destructor after an explicit call, do
    // nothing.
    auto partage = std::move(partage_);
    if (!partage) return;
    if (auto direct = std::move(direct_)) {
        partage->faire(direct->travail);
        return;
    }
    // The job holds the shared part: a write handed over outlives the writer's owner.
    partage->lanceur([p = std::move(partage)] { p->faire_un(); });
}

EcrivainDiffere::Depart EcrivainDiffere::preparer(RangEcriture rang, Contenu contenu, Fin fin,
                                                  Rendre rendre) {
    Partage::Travail travail{std::move(rang), std::move(contenu), std::move(fin), std::move(rendre)};
    Depart depart;
    depart.partage_ = partage_;
    std::lock_guard garde(partage_->verrou);
    // Tested under the lock that `terminer` takes to set `direct`: a write is either queued before
    // its final drain or done directly.
    if (partage_->lanceur && !partage_->direct)
        partage_->en_attente.push_back(std::move(travail));
    else
        depart.direct_ = std::make_unique<Depart::Direct>(Depart::Direct{std::move(travail)});
    return depart;
}

void EcrivainDiffere::confier(RangEcriture rang, Contenu contenu, Fin fin, Rendre rendre) {
    preparer(std::move(rang), std::move(contenu), std::move(fin), std::move(rendre)).lancer();
}

void EcrivainDiffere::vider() {
    std::unique_lock garde(partage_->verrou);
    while (true) {
        if (!partage_->en_attente.empty()) {
            garde.unlock();
            partage_->faire_un();
            garde.lock();
            continue;
        }
        // With one write running and none queued, this waits; the queue is checked again after
        // each wake-up.
        if (partage_->en_cours == 0) return;
        partage_->fini.wait(garde);
    }
}

void EcrivainDiffere::terminer() {
    {
        std::lock_guard garde(partage_->verrou);
        partage_->direct = true;
    }
    vider();
}

}  // namespace tarvenn::coffre
