// One-shot deadlines for blocking workers, dropped or fired once: on the uptime clock in the program,
// on the manual clock in the tests.
#pragma once

#include "execution/horloge.h"

#include <asio/any_io_executor.hpp>

#include <chrono>
#include <functional>
#include <memory>

namespace tarvenn::natif {

// Dropping it disarms the deadline: once the destructor has returned, the callback is not running and never
// runs.
class Echeance {
  public:
    virtual ~Echeance() = default;
};

class SourceEcheances {
  public:
    virtual ~SourceEcheances() = default;
    virtual std::unique_ptr<Echeance> programmer(std::chrono::milliseconds duree,
                                                 std::function<void()> expirer) = 0;
};

// Deadlines on CLOCK_MONOTONIC (stops while the computer sleeps), each watched by a short-lived thread.
std::shared_ptr<SourceEcheances> echeances_systeme();

// Deadlines as sleeps of `horloge`, run on `executeur`; the clock must outlive the deadlines.
std::shared_ptr<SourceEcheances> echeances_sur_horloge(execution::Horloge& horloge,
                                                       asio::any_io_executor executeur);

}  // namespace tarvenn::natif
