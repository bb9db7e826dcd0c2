#include "mls/parallele.h"

#include <sched.h>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tarvenn::mls {

namespace {

// The CPUs this process may run on (its affinity, as taskset or a container's cpuset leave it), not all the
// machine's: a pool sized from the machine's count only adds threads that wait for the same cores.
unsigned coeurs_permis() {
    cpu_set_t permis;
    CPU_ZERO(&permis);
    if (sched_getaffinity(0, sizeof permis, &permis) == 0) {
        const int n = CPU_COUNT(&permis);
        if (n > 0) return static_cast<unsigned>(n);
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

// One call of pour_chaque_en_parallele: indices taken one at a time by whoever is free.
struct LotParallele {
    std::size_t n = 0;
    const std::function<void(std::size_t)>* tache = nullptr;
    std::atomic<std::size_t> suivant{0};
    std::size_t finis = 0;  // under the pool's mutex
    std::condition_variable termine;

    // Runs indices until none is left; returns how many this thread ran.
    std::size_t executer() {
        std::size_t faits = 0;
        for (std::size_t i = suivant.fetch_add(1); i < n; i = suivant.fetch_add(1)) {
            (*tache)(i);
            ++faits;
        }
        return faits;
    }
};

class PoolParallele {
  public:
    PoolParallele() {
        // A few threads are enough: the callers are commits, and the machine is shared with the rest of
        // the program.
        const unsigned fils = std::min(coeurs_permis(), 4u) - 1;
        for (unsigned i = 0; i < fils; ++i)
            fils_.emplace_back([this] { travailler(); });
    }

    ~PoolParallele() {
        {
            std::lock_guard verrou(mutex_);
            arret_ = true;
        }
        reveil_.notify_all();
        for (auto& f : fils_)
            f.join();
    }

    void executer(std::size_t n, const std::function<void(std::size_t)>& tache) {
        if (n == 0) return;
        auto lot = std::make_shared<LotParallele>();
        lot->n = n;
        lot->tache = &tache;
        if (n > 1 && !fils_.empty()) {
            std::lock_guard verrou(mutex_);
            lots_.push_back(lot);
        }
        reveil_.notify_all();
        const std::size_t faits = lot->executer();
        std::unique_lock verrou(mutex_);
        std::erase(lots_, lot);  // nobody starts on it any more: every index is taken
        lot->finis += faits;
        lot->termine.wait(verrou, [&] { return lot->finis == lot->n; });
    }

  private:
    void travailler() {
        std::unique_lock verrou(mutex_);
        for (;;) {
            reveil_.wait(verrou, [&] { return arret_ || !lots_.empty(); });
            if (arret_) return;
            const std::shared_ptr<LotParallele> lot = lots_.front();
            verrou.unlock();
            const std::size_t faits = lot->executer();
            verrou.lock();
            // The lot stays listed until its caller removes it; once its indices are all taken, drop it
            // here too so that idle threads go back to sleep.
            if (lot->suivant.load() >= lot->n) std::erase(lots_, lot);
            lot->finis += faits;
            if (lot->finis == lot->n) lot->termine.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable reveil_;
    std::deque<std::shared_ptr<LotParallele>> lots_;
    bool arret_ = false;
    std::vector<std::thread> fils_;
};

PoolParallele& pool_parallele() {
    static PoolParallele pool;
    return pool;
}

}  // namespace

void pour_chaque_en_parallele(std::size_t n, const std::function<void(std::size_t)>& tache) {
    pool_parallele().executer(n, tache);
}

}  // namespace tarvenn::mls
