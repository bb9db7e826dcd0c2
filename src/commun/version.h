// The program's version (the project's, given by the build) and the name it gives itself to the services it
// calls.
#pragma once

#include <string_view>

#ifndef TARVENN_VERSION
#error "TARVENN_VERSION is given by the build (tarvenn_commun)"
#endif

namespace tarvenn::commun {

inline constexpr std::string_view version_programme = TARVENN_VERSION;
inline constexpr std::string_view agent_programme = "Tarvenn-Phone/" TARVENN_VERSION;

}  // namespace tarvenn::commun
