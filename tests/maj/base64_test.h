// Base64 of a text, as the update configuration and manifest carry key and signature files.
#pragma once

#include "commun/base64.h"

#include <string>

namespace tarvenn {

inline std::string encoder_base64_texte(const std::string& texte) {
    return commun::encoder_base64(std::string_view(texte));
}

}  // namespace tarvenn
