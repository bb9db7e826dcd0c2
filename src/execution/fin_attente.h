// How a wait of the runtime ended: its event came, or the waiting task was cancelled.
// Sleeps and wake-up signals report cancellation as this value rather than as an exception.
#pragma once

namespace tarvenn::execution {

enum class FinAttente {
    terminee,  // the deadline passed or the signal came
    annulee,   // the wait was cancelled through Asio cancellation
};

}  // namespace tarvenn::execution
