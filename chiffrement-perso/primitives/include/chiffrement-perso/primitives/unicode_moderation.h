// The Unicode facts the screening primitives need, from ICU: full lower case (root locale) and the
// alphanumeric test (a letter or a number of any script). Ill-formed UTF-8 is never an error here.
#pragma once

#include <string>
#include <string_view>

namespace tarvenn::chiffrement {

// Full, context-sensitive lower case of the root locale; ill-formed bytes come out unchanged.
std::string minuscules_unicode(std::string_view texte);

// The text as searches and screening compare it: canonical decomposition (NFD), combining marks U+0300 to
// U+036F removed, full lower case, U+2019 read as "'", every run of white space one space, none at either
// end. Ill-formed bytes read as U+FFFD.
std::string normaliser_texte(std::string_view texte);

// Alphabetic property, or general category Nd, Nl or No.
bool est_alphanumerique(char32_t c);

}  // namespace tarvenn::chiffrement
