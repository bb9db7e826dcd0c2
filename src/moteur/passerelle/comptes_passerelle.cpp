/*
 * Splits account lines into the address, transport, interval and server fields, and keeps the
 * results in the order they were added. The free functions cut SIP URIs with string views and
 * lower the case of domains, so that pour_appel can compare an account's domain with a dialled one
 * by plain equality. The order of the list matters, since each search takes the first account that
 * fits.
 */
#include "moteur/passerelle/comptes_passerelle.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "commun/texte.h"

namespace tarvenn::moteur::passerelle {

namespace {

// The value of `;nom=` in `texte` (up to the next ";"), none when absent.
std::optional<std::string_view> parametre(std::string_view texte, std::string_view nom) {
    std::string cle = ";" + std::string(nom) + "=";
    auto pos = texte.find(cle);
    if (pos == std::string_view::npos) return std::nullopt;
    auto debut = pos + cle.size();
    auto fin = texte.find(';', debut);
    return texte.substr(debut, fin == std::string_view::npos ? std::string_view::npos : fin - debut);
}

std::string_view sans_schema(std::string_view uri) {
    // The scheme is matched in any letter case. The result is a view into the caller's text, and
    // an unchanged length tells lire_ligne_compte that there was no scheme.
    for (std::string_view schema : {"sips:", "sip:"}) {
        if (uri.size() >= schema.size() && commun::minuscules_ascii(uri.substr(0, schema.size())) == schema)
            return uri.substr(schema.size());
    }
    return uri;
}

bool schema_sips(std::string_view uri) {
    return uri.size() >= 5 && commun::minuscules_ascii(uri.substr(0, 5)) == "sips:";
}

// "host" and port of "host[:port]" or "[v6][:port]".
std::pair<std::string, std::optional<uint16_t>> hote_et_port(std::string_view domaine) {
    std::string_view hote = domaine;
    std::string_view port;
    if (domaine.starts_with('[')) {
        auto fin = domaine.find(']');
        if (fin != std::string_view::npos) {
            hote = domaine.substr(1, fin - 1);
            if (fin + 1 < domaine.size() && domaine[fin + 1] == ':') port = domaine.substr(fin + 2);
        }
    } else if (auto deux_points = domaine.rfind(':'); deux_points != std::string_view::npos) {
        hote = domaine.substr(0, deux_points);
        port = domaine.substr(deux_points + 1);
    }
    unsigned valeur = 0;
    auto [p, ec] = std::from_chars(port.data(), port.data() + port.size(), valeur);
    if (port.empty() || ec != std::errc() || p != port.data() + port.size() || valeur == 0 || valeur > 65535)
        return {std::string(hote), std::nullopt};
    return {std::string(hote), static_cast<uint16_t>(valeur)};
}

std::string hote_seul(std::string_view domaine) {
    return hote_et_port(domaine).first;
}

}  // namespace

std::string domaine_uri(std::string_view uri) {
    auto reste = sans_schema(uri);
    // The user part goes first because it may itself hold a ";": "sip:101;x=1@PBX;a=b" becomes
    // "PBX;a=b", then "pbx".
    if (auto arobase = reste.find('@'); arobase != std::string_view::npos) reste = reste.substr(arobase + 1);
    auto fin = reste.find_first_of(";?>");
    return commun::minuscules_ascii(reste.substr(0, fin));
}

std::optional<CompteLigne> lire_ligne_compte(std::string_view ligne) {
    auto ouvrant = ligne.find('<');
    if (ouvrant == std::string_view::npos) return std::nullopt;
    auto fermant = ligne.find('>', ouvrant);
    if (fermant == std::string_view::npos) return std::nullopt;
    auto uri = ligne.substr(ouvrant + 1, fermant - ouvrant - 1);
    auto reste = ligne.substr(fermant + 1);
    auto sans = sans_schema(uri);
    auto arobase = sans.find('@');
    // Equal sizes mean that sans_schema removed nothing, so an address without "sip:" or "sips:"
    // is refused, as is one without a user part.
    if (sans.size() == uri.size() || arobase == std::string_view::npos) return std::nullopt;
    auto point_virgule = uri.find(';');
    CompteLigne compte;
    compte.ligne = std::string(ligne);
    compte.aor = std::string(uri.substr(0, point_virgule));
    compte.domaine = domaine_uri(uri);
    if (compte.domaine.empty()) return std::nullopt;
    if (point_virgule != std::string_view::npos) compte.parametres_uri = std::string(uri.substr(point_virgule));
    auto transport = parametre(uri, "transport");
    compte.transport = transport ? commun::minuscules_ascii(*transport) : "udp";
    // Searched in the text after ">", so a parameter inside the address is not taken for one of
    // the account. Digits are read up to the first other character, and a value that cannot be
    // read leaves 0.
    if (auto regint = parametre(reste, "regint")) {
        uint32_t valeur = 0;
        auto [p, ec] = std::from_chars(regint->data(), regint->data() + regint->size(), valeur);
        if (ec == std::errc()) compte.regint = valeur;
    }
    std::string_view serveur = compte.domaine;
    // Declared outside the block below because serveur may become a view of it and is read after
    // that block.
    std::string serveur_sortant;
    bool sortant_sips = false;
    if (auto pos = reste.find(";outbound=\""); pos != std::string_view::npos) {
        // 11 is the length of ;outbound=" with its opening quote. If the closing quote is missing,
        // the value runs to the end of the line.
        auto debut = pos + 11;
        auto fin = reste.find('"', debut);
        auto sortant =
            reste.substr(debut, fin == std::string_view::npos ? std::string_view::npos : fin - debut);
        sortant_sips = schema_sips(sortant);
        auto hote = sans_schema(sortant);
        serveur_sortant = commun::minuscules_ascii(hote.substr(0, hote.find_first_of(";?>")));
        if (!serveur_sortant.empty()) serveur = serveur_sortant;
    }
    // One sign of TLS is enough: the transport, a sips address or a sips proxy. With
    // outbound="sips:proxy.example:5071" the server to check is proxy.example on 5071; without a
    // port it would be 5061.
    compte.tls = compte.transport == "tls" || schema_sips(uri) || sortant_sips;
    auto [hote, port] = hote_et_port(serveur);
    compte.hote_tls = hote;
    compte.port_tls = port.value_or(5061);
    return compte;
}

std::string sans_parametres_du_compte(std::string_view uri, std::string_view parametres) {
    // The same parameter with the same value, letter case aside.
    auto cle = [](std::string_view p) { return commun::minuscules_ascii(p); };
    std::vector<std::string> presents;
    // Cuts the account's parameters at each ";" and skips empty pieces, so the leading ";" adds
    // nothing to the list.
    for (std::size_t pos = 0; pos < parametres.size();) {
        auto fin = parametres.find(';', pos);
        if (fin == std::string_view::npos) fin = parametres.size();
        if (fin > pos) presents.push_back(cle(parametres.substr(pos, fin - pos)));
        pos = fin + 1;
    }
    if (presents.empty()) return std::string(uri);
    // Headers after "?" are set aside and put back untouched, so a ";" inside them is not taken
    // for a parameter. With ";transport=tcp", "sip:5@h;Transport=TCP;a=1?x=y" becomes
    // "sip:5@h;a=1?x=y".
    const auto entetes = uri.find('?');
    auto adresse = uri.substr(0, entetes);
    const auto suite = entetes == std::string_view::npos ? std::string_view() : uri.substr(entetes);
    auto premier = adresse.find(';');
    if (premier == std::string_view::npos) return std::string(uri);
    std::string resultat(adresse.substr(0, premier));
    for (std::size_t pos = premier + 1; pos <= adresse.size();) {
        auto fin = adresse.find(';', pos);
        if (fin == std::string_view::npos) fin = adresse.size();
        auto p = adresse.substr(pos, fin - pos);
        if (!p.empty() && std::find(presents.begin(), presents.end(), cle(p)) == presents.end())
            resultat += ";" + std::string(p);
        pos = fin + 1;
    }
    return resultat + std::string(suite);
}

void ComptesPasserelle::ajouter(CompteLigne compte) {
    comptes_.push_back(std::move(compte));
}

void ComptesPasserelle::retirer(std::string_view aor) {
    // trouver points into the vector, so the distance from data() is the index to erase. An
    // unknown address changes nothing, and of two equal accounts only the first goes.
    if (const auto* c = trouver(aor)) comptes_.erase(comptes_.begin() + (c - comptes_.data()));
}

// The pointer refers to an element of comptes_ and must not be kept across ajouter or retirer,
// which can move or destroy it. The address is compared with its letter case.
const CompteLigne* ComptesPasserelle::trouver(std::string_view aor) const {
    auto nu = aor.substr(0, aor.find(';'));
    auto it =
        std::find_if(comptes_.begin(), comptes_.end(), [&](const CompteLigne& c) { return c.aor == nu; });
    return it == comptes_.end() ? nullptr : &*it;
}

std::optional<CompteLigne> ComptesPasserelle::pour_appel(std::string_view uri) const {
    if (comptes_.empty()) return std::nullopt;
    const auto domaine = domaine_uri(uri);
    for (const auto& c : comptes_) {
        if (c.domaine == domaine) return c;
    }
    // Second pass without ports: a call to "pbx.example" finds the account of "pbx.example:5060".
    // Running it after the exact pass lets an account with the right port win over an earlier one
    // on the same host.
    const auto hote = hote_seul(domaine);
    for (const auto& c : comptes_) {
        if (hote_seul(c.domaine) == hote) return c;
    }
    for (const auto& c : comptes_) {
        // An account line without regint has 0 here and so qualifies.
        if (c.regint != 30) return c;
    }
    return comptes_.front();
}

}  // namespace tarvenn::moteur::passerelle
