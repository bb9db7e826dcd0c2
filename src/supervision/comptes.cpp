// The station's SIP accounts: reading, writing, normalisation and checks.
#include "supervision/comptes.h"

#include <algorithm>
#include <array>
#include <functional>
#include <nlohmann/json.hpp>
#include <span>

#include "coeur/coeur.h"
#include "coeur/operations_coeur.h"
#include "commun/json.h"
#include "commun/json_analyse.h"
#include "commun/texte.h"

namespace tarvenn::supervision {

namespace {

using commun::Json;

// Fills `champs` (in record order) from an object or an array; false when unreadable.
bool lire_champs(const Json& v, std::span<std::string* const> champs,
                 std::span<const std::string_view> noms) {
    // The array form is positional: value i goes to `champs[i]`. A shorter array leaves the
    // remaining fields as they were, so two values for the switch account fill server and user and
    // leave the password empty. Too many values are refused before any write.
    if (v.is_array()) {
        if (v.size() > champs.size()) return false;
        for (std::size_t i = 0; i < v.size(); ++i) {
            // A refusal here can come after earlier fields were already written. The callers pass
            // pointers into a local account and discard it on false, so a half-filled record does
            // not get out.
            if (!v[i].is_string()) return false;
            *champs[i] = v[i].get<std::string>();
        }
        return true;
    }
    if (!v.is_object()) return false;
    // One flag per field, so that a second occurrence of the same key is refused instead of
    // silently replacing the first value.
    std::vector<bool> vus(champs.size(), false);
    for (auto it = v.begin(); it != v.end(); ++it) {
        for (std::size_t i = 0; i < noms.size(); ++i) {
            // A key that matches none of `noms` falls through the inner loop, whatever its value's
            // type. Only known keys have to hold strings.
            if (it.key() != noms[i]) continue;
            if (vus[i] || !it.value().is_string()) return false;
            vus[i] = true;
            *champs[i] = it.value().get<std::string>();
        }
    }
    return true;
}

// Each position must match the pointer at the same index in `lire_json_compte_standard`: index 2
// is "motDePasse" here and `&c.motDePasse` there. A reordering on one side alone would put values
// in the wrong fields without any error.
constexpr std::array<std::string_view, 3> noms_standard = {"serveur", "utilisateur", "motDePasse"};
// Same index pairing with the pointer array of `lire_json_compte_sip`, which has the same seven
// entries in the same order.
constexpr std::array<std::string_view, 7> noms_sip = {"utilisateur",     "motDePasse", "domaine",  "proxy",
                                                      "identifiantAuth", "nomAffiche", "transport"};

std::string compact(const Json& j) {
    // The `replace` handler substitutes bytes that are not valid UTF-8. The library's default
    // handler would throw on them.
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool contient_un_de(std::string_view texte, std::string_view interdits) {
    return texte.find_first_of(interdits) != std::string_view::npos;
}

// `substr` clamps its length, so a text shorter than `debut` simply compares unequal.
bool commence_par(std::string_view texte, std::string_view debut) {
    return texte.substr(0, debut.size()) == debut;
}

// Accepts decimal digits for 1 to 65535, with an optional leading "+" and any leading zeros:
// "+5070" and "05070" both give 5070, while "0" and "-1" are refused.
bool port_valide(std::string_view port) {
    if (port.empty() || port == "+" || port == "-") return false;
    if (port.front() == '+') port.remove_prefix(1);
    if (port.empty()) return false;
    uint32_t valeur = 0;
    for (char ch : port) {
        if (ch < '0' || ch > '9') return false;
        valeur = valeur * 10 + static_cast<uint32_t>(ch - '0');
        // Testing after each digit keeps the accumulator small, so a very long digit string cannot
        // overflow it. "65536" is refused at its last digit, when 6553 * 10 + 6 exceeds the limit.
        if (valeur > 65535) return false;
    }
    return valeur >= 1;
}

// A host name or an IPv4 address: at most 253 bytes, labels of 1 to 63 letters, digits and "-" separated
// by ".", none beginning or ending with "-" (so nothing that reads as an option, like "--help").
bool hote_valide(std::string_view hote) {
    if (hote.size() > 253) return false;
    std::size_t debut = 0;
    while (true) {
        // `find` gives npos for the last label, and the `min` turns that into the end of the text.
        // An empty host, "a..b" and "pbx." each produce an empty label and are refused.
        const auto fin = std::min(hote.find('.', debut), hote.size());
        const auto etiquette = hote.substr(debut, fin - debut);
        if (etiquette.empty() || etiquette.size() > 63 || etiquette.front() == '-' || etiquette.back() == '-')
            return false;
        for (char ch : etiquette) {
            const bool ok =
                (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-';
            if (!ok) return false;
        }
        if (fin == hote.size()) return true;
        // `fin` is below the size here, so `debut` is at most the size and the next `substr` stays
        // in range, even after a trailing dot.
        debut = fin + 1;
    }
}

}  // namespace

std::optional<moteur::CompteStandard> lire_json_compte_standard(const Json& valeur) {
    moteur::CompteStandard c;
    // The pointers aim at the local record, which `lire_champs` fills in place. Their order is the
    // order of values in the array form.
    const std::array<std::string*, 3> champs = {&c.serveur, &c.utilisateur, &c.motDePasse};
    if (!lire_champs(valeur, champs, noms_standard)) return std::nullopt;
    return c;
}

std::optional<moteur::CompteSip> lire_json_compte_sip(const Json& valeur) {
    moteur::CompteSip c;
    const std::array<std::string*, 7> champs = {&c.utilisateur,     &c.motDePasse, &c.domaine,  &c.proxy,
                                                &c.identifiantAuth, &c.nomAffiche, &c.transport};
    if (!lire_champs(valeur, champs, noms_sip)) return std::nullopt;
    return c;
}

std::optional<moteur::CompteStandard> lire_texte_compte_standard(std::string_view texte) {
    auto arbre = commun::analyser_json_strict(texte);
    if (!arbre) return std::nullopt;
    return lire_json_compte_standard(*arbre);
}

std::optional<moteur::CompteSip> lire_texte_compte_sip(std::string_view texte) {
    auto arbre = commun::analyser_json_strict(texte);
    if (!arbre) return std::nullopt;
    return lire_json_compte_sip(*arbre);
}

// The member names must stay those of `noms_standard`, since `lire_json_compte_standard` looks
// them up when the stored text is read back. A name changed here alone would be ignored as unknown
// and leave its field empty.
std::string texte_compte_standard(const moteur::CompteStandard& c) {
    Json j = Json::object();
    j["serveur"] = c.serveur;
    j["utilisateur"] = c.utilisateur;
    j["motDePasse"] = c.motDePasse;
    return compact(j);
}

std::string texte_compte_sip(const moteur::CompteSip& c) {
    Json j = Json::object();
    j["utilisateur"] = c.utilisateur;
    j["motDePasse"] = c.motDePasse;
    j["domaine"] = c.domaine;
    j["proxy"] = c.proxy;
    j["identifiantAuth"] = c.identifiantAuth;
    j["nomAffiche"] = c.nomAffiche;
    j["transport"] = c.transport;
    return compact(j);
}

std::optional<moteur::CompteStandard> charger_compte_standard(Coffre& coffre) {
    auto texte = coffre.charger_secret(element_compte_standard);
    // Two layers are tested: the outer one is the vault's error, the inner one the absent item.
    // Only then does `**texte` reach the stored string.
    if (!texte || !*texte) return std::nullopt;
    return lire_texte_compte_standard(**texte);
}

std::optional<moteur::CompteSip> charger_compte_sip(Coffre& coffre) {
    auto texte = coffre.charger_secret(element_compte_sip);
    if (!texte || !*texte) return std::nullopt;
    return lire_texte_compte_sip(**texte);
}

// Takes the account by value and returns the changed copy. For example " sip:pbx:5070/ " becomes
// "pbx:5070". It must run before `verifier_compte_standard`, whose host check refuses spaces,
// slashes and a remaining scheme.
moteur::CompteStandard schema_sip(moteur::CompteStandard compte) {
    std::string_view serveur = commun::rogner(compte.serveur);
    // One prefix at most is removed, and the comparison is case-sensitive.
    if (commence_par(serveur, "sips:"))
        serveur.remove_prefix(5);
    else if (commence_par(serveur, "sip:"))
        serveur.remove_prefix(4);
    while (!serveur.empty() && serveur.back() == '/')
        serveur.remove_suffix(1);
    compte.serveur = std::string(serveur);
    compte.utilisateur = std::string(commun::rogner(compte.utilisateur));
    return compte;
}

// Checks the switch account's own shape first, then converts it and hands it to
// `verifier_compte_sip`, so both accounts share the rules on forbidden characters.
std::optional<std::string> verifier_compte_standard(const moteur::CompteStandard& compte) {
    if (compte.serveur.empty() || compte.utilisateur.empty() || compte.motDePasse.empty())
        return "Le serveur, l'identifiant et le mot de passe du standard sont obligatoires.";
    std::string_view hote = compte.serveur;
    std::optional<std::string_view> port;
    // The last colon separates the port: "pbx:5070" gives host "pbx" and port "5070". With two
    // colons, the host part still holds one and `hote_valide` refuses it.
    if (auto deux_points = hote.rfind(':'); deux_points != std::string_view::npos) {
        port = hote.substr(deux_points + 1);
        hote = hote.substr(0, deux_points);
    }
    // An absent port is accepted, but "pbx:" has a port that is present and empty, which
    // `port_valide` refuses.
    const bool valide = (!port || !hote.empty()) && hote_valide(hote) && (!port || port_valide(*port));
    if (!valide) return "Serveur du standard invalide : adresse:port, par exemple 192.0.2.10:5070.";
    return verifier_compte_sip(moteur::compte_depuis_standard(compte, moteur::TransportStandard::tcp));
}

std::optional<std::string> verifier_compte_sip(const moteur::CompteSip& c) {
    // Trimming serves only the emptiness test. A user such as " 12 " passes it and is then refused
    // below, because the space is among the forbidden characters of an identity.
    if (commun::rogner(c.utilisateur).empty() || commun::rogner(c.domaine).empty())
        return "L'utilisateur et le domaine SIP sont obligatoires.";
    if (c.motDePasse.empty()) return "Le mot de passe SIP est obligatoire.";
    constexpr std::string_view interdits_identite = "\n\r \";<>";
    if (contient_un_de(c.utilisateur, interdits_identite) || contient_un_de(c.domaine, interdits_identite) ||
        contient_un_de(c.identifiantAuth, interdits_identite))
        return "L'utilisateur, le domaine ou l'identifiant contient un caractère interdit.";
    // The password has its own, different list: a space or "<" is allowed here, though neither is
    // in an identity.
    if (contient_un_de(c.motDePasse, "\n\r\";>"))
        return "Le mot de passe contient un caractère non pris en charge par le moteur SIP (; > \" ou retour "
               "à la ligne) : demandez-en un autre sur le portail de l'opérateur.";
    if (contient_un_de(c.proxy, "\n\r\"<>")) return "Le proxy contient un caractère interdit.";
    // An empty transport is accepted, so the field may be left out. The comparison is
    // case-sensitive: "UDP" is refused.
    if (!c.transport.empty() && c.transport != "udp" && c.transport != "tcp" && c.transport != "tls")
        return "Transport inconnu (udp, tcp ou tls).";
    return std::nullopt;
}

// Joins the fields exactly as stored, without trimming them.
std::string identite_compte_sip(const moteur::CompteSip& compte) {
    return compte.utilisateur + "@" + compte.domaine;
}

coeur::VueCompteSip vue_compte_sip(const moteur::CompteSip& compte) {
    return coeur::VueCompteSip{true, identite_compte_sip(compte), compte.domaine};
}

coeur::VuesCompteSip vues_compte_sip_demarrage(const moteur::CompteSip& compte) {
    return {vue_compte_sip(compte),
            {coeur::EtatInscription::demarrage, std::nullopt, identite_compte_sip(compte)}};
}

}  // namespace tarvenn::supervision
