// The occupant-token table and the ended-session set, each behind its own process-wide mutex.
#include "standard/jetons_occupant.h"

#include <map>
#include <mutex>
#include <set>

namespace tarvenn::standard {

namespace {

// Keeps two process-wide tables keyed by switch user, the occupant tokens and the ended sessions,
// each created on first use and reached under its own mutex. The tables are independent: marking a
// session as ended leaves its token in place.
struct Jetons {
    std::mutex verrou;
    // The transparent comparator lets find take a string_view without building a string.
    std::map<std::string, std::string, std::less<>> valeurs;
};

struct SessionsTerminees {
    std::mutex verrou;
    std::set<std::string, std::less<>> noms;
};

Jetons& jetons() {
    static Jetons j;
    return j;
}

SessionsTerminees& sessions_terminees() {
    static SessionsTerminees s;
    return s;
}

}  // namespace

bool jeton_occupant_valide(std::string_view jeton) {
    if (jeton.size() < 16 || jeton.size() > 256) return false;
    for (unsigned char o : jeton)
        if (o < 0x21 || o > 0x7E) return false;
    return true;
}

std::optional<std::string> jeton_occupant(std::string_view utilisateur) {
    auto& j = jetons();
    std::lock_guard v(j.verrou);
    auto it = j.valeurs.find(utilisateur);
    if (it == j.valeurs.end()) return std::nullopt;
    // Copied while the lock is held, since another thread may replace or erase the entry
    // afterwards.
    return it->second;
}

void retenir_jeton_occupant(std::string_view utilisateur, const std::optional<std::string>& jeton) {
    auto& j = jetons();
    std::lock_guard v(j.verrou);
    if (jeton && jeton_occupant_valide(*jeton)) {
        j.valeurs.insert_or_assign(std::string(utilisateur), *jeton);
    } else if (auto it = j.valeurs.find(utilisateur); it != j.valeurs.end()) {
        j.valeurs.erase(it);
    }
}

void marquer_session_occupant_terminee(std::string_view utilisateur) {
    auto& s = sessions_terminees();
    std::lock_guard v(s.verrou);
    // Marking a user twice leaves one entry, so the end is reported once.
    s.noms.emplace(utilisateur);
}

bool prendre_fin_session_occupant(std::string_view utilisateur) {
    auto& s = sessions_terminees();
    std::lock_guard v(s.verrou);
    auto it = s.noms.find(utilisateur);
    if (it == s.noms.end()) return false;
    // Finding and erasing under one lock gives each mark to a single caller.
    s.noms.erase(it);
    return true;
}

}  // namespace tarvenn::standard
