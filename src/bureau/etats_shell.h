// The two application states that start-up places before setup: the table of registered global shortcuts
// and the memory of the last deep link handled.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace tarvenn {

// Registered global shortcuts: identifier of the shortcut → name of its action
// ("decrocher", "raccrocher", "muet", "composer", "transferer"). Empty at start.
struct RaccourcisEnregistres {
    std::mutex verrou;
    std::unordered_map<std::uint32_t, std::string> actions;
};

// The last deep link handled and when (monotonic milliseconds). Remembers nothing at start.
struct AntiDoublon {
    std::mutex verrou;
    std::optional<std::string> dernier_lien;
    std::uint64_t instant_ms = 0;
};

}  // namespace tarvenn
