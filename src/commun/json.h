// The JSON tree of the program: members keep the order in which they were written or read.
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace tarvenn::commun {

using Json = nlohmann::ordered_json;

}  // namespace tarvenn::commun
