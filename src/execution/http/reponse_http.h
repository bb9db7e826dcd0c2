// The answer the HTTP engine hands back: status, headers with a case-insensitive lookup, and the body bytes.
// Any status is an answer (a 4xx or a 3xx too); transport failures are `ErreurHttp` values instead.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvenn::execution::http {

struct ReponseHttp {
    long statut = 0;
    // Headers of the final answer, names as the server wrote them, values without surrounding blanks.
    std::vector<std::pair<std::string, std::string>> en_tetes;
    std::string corps;

    // The first header of that name, compared without regard to ASCII case.
    std::optional<std::string> en_tete(std::string_view nom) const;
};

bool egal_sans_casse(std::string_view a, std::string_view b);

}  // namespace tarvenn::execution::http
