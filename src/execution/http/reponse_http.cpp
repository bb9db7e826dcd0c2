/*
 * Header lookup scans the stored pairs in order, comparing names through an ASCII-only fold.
 */
#include "execution/http/reponse_http.h"

#include <algorithm>

namespace tarvenn::execution::http {

namespace {
char minuscule(char c) {
    // Independent of the locale, unlike std::tolower; bytes outside A-Z pass unchanged.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
}  // namespace

bool egal_sans_casse(std::string_view a, std::string_view b) {
    // Sizes first: std::equal would read past the end of a shorter `b`.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return minuscule(x) == minuscule(y); });
}

std::optional<std::string> ReponseHttp::en_tete(std::string_view nom) const {
    for (const auto& [n, v] : en_tetes) {
        // A header present but empty yields an empty string, not nullopt.
        if (egal_sans_casse(n, nom)) return v;
    }
    return std::nullopt;
}

}  // namespace tarvenn::execution::http
