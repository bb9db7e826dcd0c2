// Runs one fuzzer input through the MLS decoders and checks what must hold for any input:
// no crash, and whatever decodes re-encodes to the very same bytes.
#pragma once

#include <optional>
#include <string>

#include "mls/codec.h"

namespace tarvenn::mls::test {

// The first byte chooses the decoder, the rest is its input. Returns a description of a
// broken property, or nothing when all held.
std::optional<std::string> rejouer_decodeurs(Vue donnees);

}  // namespace tarvenn::mls::test
