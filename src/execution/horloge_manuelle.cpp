/*
 * Keeps a monotonic count and a wall time that stand still until a caller moves them, both read
 * and changed through the lock of the sleepers' list. A sleep becomes an absolute deadline on the
 * monotonic count. Advancing hands the list the new count, which ends the sleeps due by then.
 */
#include "execution/horloge_manuelle.h"

#include <limits>

namespace tarvenn::execution {

HorlogeManuelle::HorlogeManuelle(uint64_t monotone_ms, int64_t mur_ms)
    : dormeurs_(detail::Attentes::creer()), monotone_ms_(monotone_ms), mur_ms_(mur_ms) {}

HorlogeManuelle::~HorlogeManuelle() {
    dormeurs_->tout_annuler();
}

std::optional<uint64_t> HorlogeManuelle::maintenant_monotone_ms() const {
    return dormeurs_->sous_verrou([&]() -> std::optional<uint64_t> {
        // Only this reading fails: deadlines and advances go on using the count.
        if (illisible_) return std::nullopt;
        return monotone_ms_;
    });
}

int64_t HorlogeManuelle::maintenant_ms() const {
    return dormeurs_->sous_verrou([&] { return mur_ms_; });
}

asio::awaitable<FinAttente> HorlogeManuelle::dormir(std::chrono::milliseconds duree) {
    const int64_t ms = duree.count();
    // Deadlines are keys of the sleepers' list; the monotonic count stays far below the signed limit.
    return dormeurs_->attendre([this, ms]() -> std::optional<int64_t> {
        if (ms <= 0) return std::nullopt;
        const auto maintenant = static_cast<int64_t>(monotone_ms_);
        // Compared by subtraction because the sum could overflow. From a count of 1,000,000, a
        // sleep of 500 is due at 1,000,500, and one too long to add gets the largest deadline.
        if (ms > std::numeric_limits<int64_t>::max() - maintenant) return std::numeric_limits<int64_t>::max();
        return maintenant + ms;
    });
}

std::size_t HorlogeManuelle::avancer(uint64_t ms) {
    return dormeurs_->achever([this, ms](std::size_t) {
        monotone_ms_ += ms;
        mur_ms_ += static_cast<int64_t>(ms);
        return static_cast<int64_t>(monotone_ms_);
    });
}

void HorlogeManuelle::regler_mur(int64_t mur_ms) {
    dormeurs_->sous_verrou([&] { mur_ms_ = mur_ms; });
}

void HorlogeManuelle::rendre_monotone_illisible(bool illisible) {
    dormeurs_->sous_verrou([&] { illisible_ = illisible; });
}

std::size_t HorlogeManuelle::nombre_dormeurs() const {
    return dormeurs_->nombre();
}

bool HorlogeManuelle::attendre_dormeurs(std::size_t n, std::chrono::milliseconds limite) const {
    return dormeurs_->attendre_nombre(n, limite);
}

}  // namespace tarvenn::execution
