// Byte strings of the end-to-end records: URL-safe Base64 without padding, read strictly, and the wiping of
// temporary copies of secrets.
#pragma once

#include <string>
#include <string_view>

#include "chiffrement-perso/erreurs_chiffrement.h"
#include "mls/codec.h"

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

// Overwrites the bytes with zeros, then empties the buffer.
void effacer_secret(Octets& secret);
void effacer_secret(std::string& secret);

// Wipes a buffer when the scope ends, whatever the path out.
class EffaceurSecret {
  public:
    explicit EffaceurSecret(Octets& secret) : secret_(secret) {}
    EffaceurSecret(const EffaceurSecret&) = delete;
    EffaceurSecret& operator=(const EffaceurSecret&) = delete;
    ~EffaceurSecret() { effacer_secret(secret_); }

  private:
    Octets& secret_;
};

}  // namespace tarvenn::chiffrement
