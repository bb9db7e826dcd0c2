// Running one piece of work on a thread of its own with a chosen stack size, and waiting for it.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace tarvenn::cadre {

inline constexpr std::size_t pile_8_mio = 8 * 1024 * 1024;

// Runs `travail` on a new thread whose stack holds `taille_pile` bytes and waits for it to end.
// Fails only when the thread cannot be started.
std::expected<void, std::string> executer_sur_fil(std::size_t taille_pile, std::function<void()> travail);

}  // namespace tarvenn::cadre
