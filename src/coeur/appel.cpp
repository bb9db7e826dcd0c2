// Call records: the constructor, identifiers, instants and URI parameters.
#include "coeur/appel.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>

#include "coeur/numero.h"
#include "coeur/table_appels.h"
#include "commun/temps.h"
#include "commun/texte.h"
#include "commun/uuid.h"

namespace tarvenn::coeur {
namespace {

// Builds call records and reads the parameters carried by a call's URI. creer_appel fills an Appel
// and, for an incoming call, takes further fields from the URI: agence_de_uri for free text,
// parametre_uri for short tokens, both on top of chercher_parametre_uri, which returns the value
// still undecoded. The record then lives in the vector of TableAppels, where par_id and
// marquer_identification find it by scanning for its id.
bool caractere_interdit_agence(char32_t c) {
    return commun::est_controle(c) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) ||
           (c >= 0x200B && c <= 0x200F) || c == 0xFEFF;
}

// Accepts 1 to 64 ASCII letters, digits, "-" or "_"; any byte of a non-ASCII character makes the
// token fail.
bool jeton_simple(std::string_view t) {
    return !t.empty() && t.size() <= 64 && std::all_of(t.begin(), t.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '_';
    });
}

// Reads the agency as display text: runs of blanks shrink to one space and at most 80 characters
// are kept. One forbidden character refuses the whole value, even beyond the 80th, since the loop
// reads to the end.
std::optional<std::string> agence_de_uri(std::string_view uri) {
    auto brut = chercher_parametre_uri(uri, "agence");
    if (!brut) return std::nullopt;
    const auto texte = decoder_pourcent(*brut);
    std::string compacte;
    bool dans_blanc = false;
    std::size_t n = 0;
    for (std::size_t pos = 0; pos < texte.size();) {
        // This call alone advances pos, so the loop ends only because it moves forward even where
        // it yields no value and the replacement character stands in.
        auto c = commun::lire_scalaire(texte, pos).value_or(commun::caractere_remplacement);
        if (caractere_interdit_agence(c)) return std::nullopt;
        if (commun::est_espace_blanc(c)) {
            dans_blanc = true;
            continue;
        }
        // The space is written only when a visible character follows the run. n counts characters,
        // not bytes, so accented text may take more than 80 bytes. "A", two blanks, "B" gives "A
        // B" with n = 3.
        if (dans_blanc) {
            if (n < 80) compacte.push_back(' ');
            ++n;
            dans_blanc = false;
        }
        if (n < 80) commun::ajouter_utf8(compacte, c);
        ++n;
    }
    if (dans_blanc && n < 80) compacte.push_back(' ');
    // Trimming comes after the cut, so it also removes a space that landed in the 80th place, as
    // well as those at either end.
    auto r = std::string(commun::rogner(compacte));
    if (r.empty()) return std::nullopt;
    return r;
}

}  // namespace

std::string_view mot(PhaseAppel v) {
    switch (v) {
        case PhaseAppel::sonne:
            return "sonne";
        case PhaseAppel::numerotation:
            return "numerotation";
        case PhaseAppel::en_cours:
            return "en_cours";
        case PhaseAppel::attente:
            return "attente";
        case PhaseAppel::transfert:
            return "transfert";
        case PhaseAppel::termine:
            return "termine";
    }
    // Reached only by a value outside the enumerators. With no default label, compilers can warn
    // when a new phase has no case.
    return "termine";
}

std::string_view mot(QualiteAppel v) {
    switch (v) {
        case QualiteAppel::inconnue:
            return "inconnue";
        case QualiteAppel::bonne:
            return "bonne";
        case QualiteAppel::moyenne:
            return "moyenne";
        case QualiteAppel::mauvaise:
            return "mauvaise";
    }
    return "inconnue";
}

std::string_view mot(EtatIdentification v) {
    switch (v) {
        case EtatIdentification::en_cours:
            return "en_cours";
        case EtatIdentification::trouve:
            return "trouve";
        case EtatIdentification::inconnu:
            return "inconnu";
        case EtatIdentification::indisponible:
            return "indisponible";
    }
    return "en_cours";
}

std::string_view mot(SourceNom v) {
    switch (v) {
        case SourceNom::dorsaline:
            return "dorsaline";
        case SourceNom::standard:
            return "standard";
        case SourceNom::reseau:
            return "reseau";
    }
    return "reseau";
}

std::string nouvel_identifiant() {
    if (auto u = commun::nouvel_uuid_v4()) return *u;
    // The entropy source failed: fall back on the clock and a counter, still unique in this process.
    static std::atomic<uint64_t> compteur{0};
    std::array<std::uint8_t, 16> octets{};
    // The atomic increment gives each call its own n, even when two threads read the same clock
    // value.
    const auto n = ++compteur;
    const auto t = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (int i = 0; i < 8; ++i) {
        // The clock fills the first eight bytes and the counter the last eight, low byte first: n
        // = 258 puts 2 in octets[8] and 1 in octets[9].
        octets[i] = static_cast<uint8_t>(t >> (8 * i));
        octets[8 + i] = static_cast<uint8_t>(n >> (8 * i));
    }
    return commun::uuid_v4_depuis(octets);
}

std::string maintenant_rfc3339(int64_t instant_ms) {
    return commun::formater_rfc3339_ms(instant_ms, commun::Decimales::millisecondes);
}

// Returns the raw value of the first parameter of that name, compared without ASCII case; later
// duplicates are ignored.
std::optional<std::string> chercher_parametre_uri(std::string_view uri, std::string_view nom) {
    auto t = commun::rogner(uri);
    while (!t.empty() && t.front() == '<')
        t.remove_prefix(1);
    if (auto p = t.find('>'); p != std::string_view::npos) t = t.substr(0, p);
    // The headers after "?" must go before the search for the last "@", since an "@" inside them
    // would otherwise be taken for the end of the user part.
    if (auto p = t.find('?'); p != std::string_view::npos) t = t.substr(0, p);
    // Skipping the user part keeps its own ";" out of the search: "sip:100;x=1@hote;agence=Nord"
    // leaves "hote;agence=Nord".
    if (auto p = t.rfind('@'); p != std::string_view::npos) t = t.substr(p + 1);
    auto pv = t.find(';');
    if (pv == std::string_view::npos) return std::nullopt;
    t = t.substr(pv + 1);
    const auto nom_bas = commun::minuscules_ascii(nom);
    while (true) {
        auto fin = t.find(';');
        auto piece = t.substr(0, fin);
        // A piece without "=" is passed over, so a bare flag counts as absent.
        if (auto eg = piece.find('='); eg != std::string_view::npos) {
            if (commun::minuscules_ascii(commun::rogner(piece.substr(0, eg))) == nom_bas)
                return std::string(piece.substr(eg + 1));
        }
        if (fin == std::string_view::npos) return std::nullopt;
        t = t.substr(fin + 1);
    }
}

std::optional<std::string> parametre_uri(std::string_view uri, std::string_view nom) {
    auto brut = chercher_parametre_uri(uri, nom);
    if (!brut) return std::nullopt;
    auto v = commun::minuscules_ascii(commun::rogner(decoder_pourcent(*brut)));
    // The check runs on the decoded text, so an escaped character is held to the same rule as a
    // plain one. A failing value is dropped whole, not repaired.
    if (!jeton_simple(v)) return std::nullopt;
    return v;
}

// The returned reference points into table.appels, so a later insertion or removal there can leave
// it dangling. Keep the id and use par_id to find the call again.
Appel& creer_appel(TableAppels& table, Sens sens, std::string_view uri, std::optional<std::string> numero,
                   std::optional<std::string> nom, int64_t maintenant_ms) {
    Appel a;
    a.vue.numero = numero ? std::move(numero) : numero_de_uri(uri);
    a.vue.id = nouvel_identifiant();
    a.vue.debut = maintenant_rfc3339(maintenant_ms);
    // Only an incoming call takes these from its URI; an outgoing one keeps their defaults.
    if (sens == Sens::entrant) {
        a.vue.agence_appelee = agence_de_uri(uri);
        a.vue.organisation = parametre_uri(uri, "organisation");
        a.vue.appel_service = parametre_uri(uri, "appel");
        a.vue.logiciel_nom = parametre_uri(uri, "source");
    }
    a.vue.sens = sens;
    a.vue.phase = sens == Sens::entrant ? PhaseAppel::sonne : PhaseAppel::numerotation;
    // Tested before nom is moved on the next line. A name known at creation is marked as coming
    // from the network.
    if (nom) a.vue.source_nom = SourceNom::reseau;
    a.vue.nom = std::move(nom);
    a.uri_distante = std::string(uri);
    table.appels.push_back(std::move(a));
    return table.appels.back();
}

// Returns false when no call has that id, and then changes nothing.
bool marquer_identification(std::vector<Appel>& appels, std::string_view id, EtatIdentification etat) {
    for (auto& a : appels)
        if (a.vue.id == id) {
            a.vue.identification = etat;
            return true;
        }
    return false;
}

// Null when no call matches. The pointer holds only while the vector's elements stay in place.
Appel* TableAppels::par_id(std::string_view id) {
    for (auto& a : appels)
        if (a.vue.id == id) return &a;
    return nullptr;
}

const Appel* TableAppels::par_id(std::string_view id) const {
    for (const auto& a : appels)
        if (a.vue.id == id) return &a;
    return nullptr;
}

}  // namespace tarvenn::coeur
