/*
 * Turns errno values into French messages, and finds errno values again inside texts that quote
 * the system's own wording. One switch supplies the French words, and its empty answer makes the
 * callers fall back to the number. In the other direction, a table of the system's messages is
 * searched for one contained in the text; the code found goes through the same switch so that
 * French words can be put in front. Two predicates sort network errors into a local failure and a
 * server out of reach.
 */
#include "commun/erreur_systeme.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvenn::commun {

namespace {

// The usual failures of files, processes and sockets, in the words of the program's messages. The program's
// files are opened without following links, so a link where a file is expected fails as ELOOP.
std::string_view mots_francais(int code) {
    // Case values must stay distinct: on Linux EWOULDBLOCK equals EAGAIN and ENOTSUP equals
    // EOPNOTSUPP, so adding either one beside its twin would not compile.
    switch (code) {
        case ENOENT:
            return "fichier ou dossier introuvable";
        case EACCES:
        case EPERM:
            return "accès refusé";
        case EEXIST:
            return "existe déjà";
        case ENOSPC:
            return "disque plein";
        case EDQUOT:
            return "quota du disque atteint";
        case EROFS:
            return "disque en lecture seule";
        case EIO:
            return "erreur de lecture ou d'écriture du disque";
        case EISDIR:
            return "un dossier porte ce nom";
        case ENOTDIR:
            return "un fichier occupe la place d'un dossier";
        case ENAMETOOLONG:
            return "nom trop long";
        case EFBIG:
            return "fichier trop volumineux";
        case ELOOP:
            return "lien symbolique refusé";
        case EMFILE:
        case ENFILE:
            return "trop de fichiers ouverts";
        case ENOMEM:
            return "mémoire insuffisante";
        case EAGAIN:
            return "ressource momentanément indisponible";
        case EBUSY:
            return "ressource occupée";
        case ETXTBSY:
            return "exécutable occupé";
        case ENOEXEC:
            return "format d'exécutable invalide";
        case ENODEV:
        case ENXIO:
            return "périphérique absent";
        case EOPNOTSUPP:
            return "opération non prise en charge";
        case EINVAL:
            return "valeur refusée par le système";
        case EADDRNOTAVAIL:
            return "adresse locale indisponible";
        case EADDRINUSE:
            return "adresse déjà utilisée";
        case ECONNREFUSED:
            return "connexion refusée";
        case ECONNRESET:
            return "connexion coupée par l'autre côté";
        case ECONNABORTED:
            return "connexion interrompue";
        case EPIPE:
            return "connexion fermée";
        case ENETDOWN:
            return "réseau coupé";
        case ENETUNREACH:
            return "réseau injoignable";
        case EHOSTUNREACH:
            return "machine injoignable";
        case ETIMEDOUT:
            return "délai dépassé";
        default:
            // An empty view means "no French words", which the callers test. The other views point
            // at string literals, so they stay valid after the return.
            return {};
    }
}

// The system's own message of each error value it has words for, longest first, so that a message that is
// part of a longer one ("Connection refused" in "Connection refused by peer", say) never hides it.
const std::vector<std::pair<int, std::string>>& messages_systeme() {
    // Built once, on the first call; the language makes that initialisation safe between threads,
    // and the table is only read afterwards.
    static const auto messages = [] {
        std::vector<std::pair<int, std::string>> m;
        for (int code = 1; code < 256; ++code) {
            auto texte = std::system_category().message(code);
            // An empty message would be found in any text, and "Unknown error" marks a number the
            // system has no words for, so both are left out.
            if (!texte.empty() && !texte.starts_with("Unknown error")) m.emplace_back(code, std::move(texte));
        }
        // Stable, so messages of equal length stay in increasing order of code, and a wording
        // shared by two codes gives the lower one.
        std::stable_sort(m.begin(), m.end(),
                         [](const auto& a, const auto& b) { return a.second.size() > b.second.size(); });
        return m;
    }();
    return messages;
}

}  // namespace

std::string mots_erreur_systeme(int code) {
    const auto francais = mots_francais(code);
    if (francais.empty()) return fmt::format("erreur système {}", code);
    return std::string(francais);
}

std::string texte_erreur_systeme(int code) {
    const std::string systeme = std::system_category().message(code);
    const auto francais = mots_francais(code);
    // The number stands in for the missing French words, while the system's message is kept in
    // both forms. ENOSPC, for example, gives "disque plein (No space left on device)" under an
    // English locale.
    if (francais.empty()) return fmt::format("erreur système {} ({})", code, systeme);
    return fmt::format("{} ({})", francais, systeme);
}

std::string texte_erreur_systeme(const std::error_code& erreur) {
    // Values of these two categories are read as errno numbers. In another category the same
    // number can mean something else, so it must not reach the switch.
    if (erreur.category() == std::system_category() || erreur.category() == std::generic_category())
        return texte_erreur_systeme(erreur.value());
    return erreur.message();
}

std::optional<int> erreur_systeme_dans(std::string_view texte) {
    // The table runs from longest to shortest, so the first hit is the longest message present.
    // The match is exact, case included, anywhere in the text.
    for (const auto& [code, message] : messages_systeme())
        if (texte.find(message) != std::string_view::npos) return code;
    return std::nullopt;
}

std::string francais_d_abord(std::string_view texte) {
    const auto code = erreur_systeme_dans(texte);
    if (!code) return std::string(texte);
    const auto francais = mots_francais(*code);
    // Already said in French first (a text of the program passed along).
    if (!francais.empty() && texte.starts_with(francais)) return std::string(texte);
    if (francais.empty()) return fmt::format("erreur système {} ({})", *code, texte);
    return fmt::format("{} ({})", francais, texte);
}

bool erreur_reseau_local(int code) {
    return code == ENETUNREACH || code == ENETDOWN || code == EHOSTUNREACH || code == EADDRNOTAVAIL;
}

bool erreur_serveur_injoignable(int code) {
    return code == ECONNREFUSED || code == ECONNRESET || code == ECONNABORTED || code == EPIPE ||
           code == ETIMEDOUT || code == EHOSTDOWN;
}

}  // namespace tarvenn::commun
