// Byte strings of the end-to-end records: URL-safe Base64 without padding, read strictly, and the wiping of
// temporary copies of secrets.
#pragma once

#include <string>
#include <string_view>

#include "chiffrement-perso/erreurs_chiffrement.h"
#include "mls/codec.h"
#include "mls/secret.h"

namespace tarvenn::chiffrement {

using Octets = mls::Octets;
using Vue = mls::Vue;

// URL-safe alphabet, no padding; cannot fail.
std::string encoder_base64(Vue octets);
std::string encoder_base64(std::string_view octets);

// Refuses any "=", any character outside A-Z a-z 0-9 - _, a lone trailing character and non-zero unused
// bits in the last one: Format carrying "base64".
ResultatChiffrement<Octets> decoder_base64(std::string_view texte);

Octets octets_de(std::string_view texte);

// The wiping of temporary copies of secrets lives with the MLS engine's helpers.
using mls::effacer_secret;
using EffaceurSecret = mls::EffaceurSecret<Octets>;

}  // namespace tarvenn::chiffrement
