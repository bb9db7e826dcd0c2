/*
 * Turns one JSON event of the engine into a value of the EvenementMoteur variant. The builder
 * reads the type and checks the call id before it picks a branch, and small helpers fetch the
 * fields and cut the peer's texts to their bounds. A member that is absent or of the wrong JSON
 * type mostly counts as missing, so a malformed event does not raise an exception there. Nothing
 * is kept from one event to the next.
 */
#include "moteur/evenement_moteur.h"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>

#include "commun/decoupage.h"
#include "commun/texte.h"

namespace tarvenn::moteur {

namespace {

using json = nlohmann::json;

// The type is tested before the read because get<std::string>() throws on a value that is not a
// string.
std::optional<std::string> texte_optionnel(const json& objet, const char* cle) {
    auto it = objet.find(cle);
    if (it == objet.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::string texte_ou_vide(const json& objet, const char* cle) {
    return texte_optionnel(objet, cle).value_or("");
}

// A peer's text cut to `octets` bytes at a scalar value's end (the parser gives valid UTF-8).
std::string adresse_pair_bornee(std::string texte, std::size_t octets = adresse_pair_max_octets) {
    // Only the length of the cut is used, so the string is shortened in place.
    if (texte.size() > octets) texte.resize(commun::couper_octets(texte, octets).size());
    return texte;
}

// The caller's display name, cut at a word's end and marked when over its bound; none when absent or empty.
std::optional<std::string> nom_pair_borne(const json& objet) {
    auto it = objet.find("peerdisplayname");
    if (it == objet.end() || !it->is_string()) return std::nullopt;
    const auto& nom = it->get_ref<const std::string&>();
    if (nom.empty()) return std::nullopt;
    return commun::borner_nom(nom, nom_pair_max_caracteres);
}

std::optional<std::string> detail_pair_borne(std::optional<std::string> texte) {
    if (texte) *texte = adresse_pair_bornee(std::move(*texte), detail_pair_max_octets);
    return texte;
}

// Zero stands both for a real zero and for a missing or non-numeric member; callers cannot tell
// them apart.
double nombre_ou_zero(const json& objet, const char* cle) {
    auto it = objet.find(cle);
    if (it == objet.end() || !it->is_number()) return 0;
    return it->get<double>();
}

// A position where no scalar value can be read fails the text just as white space does. The loop
// relies on lire_scalaire moving `pos` forward.
bool sans_espace(std::string_view texte) {
    std::size_t pos = 0;
    while (pos < texte.size()) {
        auto c = commun::lire_scalaire(texte, pos);
        if (!c || commun::est_espace_blanc(*c)) return false;
    }
    return true;
}

bool egal_ascii_sans_casse(std::string_view a, std::string_view b) {
    return a.size() == b.size() && commun::minuscules_ascii(a) == commun::minuscules_ascii(b);
}

// "MODULE": "sndfile,<action>,<path>", the path keeping any further comma.
EvenementMoteur evenement_module(const std::optional<std::string>& param) {
    if (!param) return Autre{};
    std::string_view p = *param;
    auto v1 = p.find(',');
    if (v1 == std::string_view::npos) return Autre{};
    // Only the first two commas separate fields: "sndfile,dump,/tmp/a,b.wav" has them at 7 and 12,
    // which gives the action "dump" and the path "/tmp/a,b.wav".
    auto v2 = p.find(',', v1 + 1);
    if (v2 == std::string_view::npos) return Autre{};
    auto module = p.substr(0, v1);
    auto action = p.substr(v1 + 1, v2 - v1 - 1);
    std::string chemin(p.substr(v2 + 1));
    if (module != "sndfile") return Autre{};
    if (action == "dump") return EnregistrementOuvert{std::move(chemin)};
    if (action == "close_enc" || action == "close_dec") return EnregistrementFerme{std::move(chemin)};
    return Autre{};
}

}  // namespace

std::vector<std::string> entetes_remplace_sonnerie(const json& objet) {
    std::vector<std::string> liste;
    auto entetes = objet.find("entetes");
    if (entetes == objet.end() || !entetes->is_object()) return liste;
    for (auto it = entetes->begin(); it != entetes->end(); ++it) {
        // The first key that matches decides alone: each path after this test returns, so a second
        // spelling of the header is not read.
        if (!egal_ascii_sans_casse(it.key(), "X-Remplace-Sonnerie")) continue;
        if (!it->is_string()) return liste;
        const auto& valeur = it->get_ref<const std::string&>();
        for (auto morceau : commun::decouper(valeur, ',')) {
            auto propre = commun::rogner(morceau);
            // An unfit piece is skipped without spoiling the others: "a, b c,a,d" gives "a" and
            // "d", as "b c" holds a space and the second "a" is a duplicate.
            if (propre.empty() || propre.size() > 256 || !sans_espace(propre)) continue;
            if (std::find(liste.begin(), liste.end(), propre) != liste.end()) continue;
            liste.emplace_back(propre);
            // The limit counts the pieces kept, so skipped ones do not use up places.
            if (liste.size() == 8) break;
        }
        return liste;
    }
    return liste;
}

std::optional<Mesures> mesures_rtcp(const json& objet) {
    auto stats = objet.find("rtcp_stats");
    // `rx` only has to be present: if it is not an object, the loss and jitter stay at zero and
    // the measures are still returned.
    if (stats == objet.end() || !stats->is_object() || !stats->contains("rx")) return std::nullopt;
    const auto& rx = (*stats)["rx"];
    double envoyes = 0, perdus = 0, gigue = 0;
    if (rx.is_object()) {
        envoyes = nombre_ou_zero(rx, "sent");
        // A negative loss count is raised to zero so that it cannot give a negative percentage.
        perdus = std::max(0.0, nombre_ou_zero(rx, "lost"));
        gigue = nombre_ou_zero(rx, "jit");
    }
    double rtt = nombre_ou_zero(*stats, "rtt");
    Mesures m;
    // The share is taken over sent plus lost: 95 sent and 5 lost give 5 * 100 / 100 = 5 percent.
    // The test avoids dividing by zero when nothing was counted.
    m.perte = envoyes + perdus > 0 ? perdus * 100 / (envoyes + perdus) : 0;
    // Jitter and round-trip time are divided by 1000 to give milliseconds: 20000 becomes 20.
    m.gigue = gigue / 1000;
    m.rtt = rtt / 1000;
    return m;
}

std::optional<uint32_t> nouveaux_messages(std::string_view corps) {
    constexpr std::string_view prefixe = "voice-message:";
    for (auto ligne : commun::decouper(corps, '\n')) {
        auto minuscule = commun::minuscules_ascii(commun::rogner(ligne));
        // Lines before the count are passed over, but the first one with this prefix settles the
        // result: if its number is malformed, later lines are not tried.
        if (!minuscule.starts_with(prefixe)) continue;
        std::string_view reste = commun::rogner(std::string_view(minuscule).substr(prefixe.size()));
        // Only the part before the first slash is kept: "3/7 (0/0)" becomes "3".
        if (auto barre = reste.find('/'); barre != std::string_view::npos)
            reste = commun::rogner(reste.substr(0, barre));
        // std::from_chars does not accept a leading plus sign, so it is removed first.
        if (reste.starts_with('+')) reste.remove_prefix(1);
        uint32_t n = 0;
        auto [p, ec] = std::from_chars(reste.data(), reste.data() + reste.size(), n);
        // The whole remainder must be a number that fits in 32 bits. Trailing text, as in "3 new",
        // an empty count or 4294967296 gives none.
        if (reste.empty() || ec != std::errc() || p != reste.data() + reste.size()) return std::nullopt;
        return n;
    }
    return std::nullopt;
}

std::optional<EvenementMoteur> construire_evenement(const json& objet) {
    auto type_it = objet.find("type");
    // An event without a usable type is still reported, as `Autre`; it is not dropped.
    if (type_it == objet.end() || !type_it->is_string()) return Autre{};
    const auto& type = type_it->get_ref<const std::string&>();
    // The id is a local copy, so a branch can move it into its event; each such branch returns at
    // once, and the moved string is not read again.
    auto id = texte_ou_vide(objet, "id");
    // The id goes back to the engine in its commands: a cut one would name no call, or another.
    if (!commun::dans_la_borne(id, commun::bornes::identifiant_octets)) return std::nullopt;
    auto param = texte_optionnel(objet, "param");
    auto compte = texte_optionnel(objet, "accountaor");
    auto distant = [&] { return adresse_pair_bornee(texte_ou_vide(objet, "peeruri")); };

    // The two flags are `reussie` then `en_cours`; a failure has both false, so it differs from an
    // attempt still under way.
    if (type == "REGISTER_OK") return Inscription{detail_pair_borne(param), compte, true, false};
    if (type == "REGISTER_FAIL" || type == "FALLBACK_FAIL")
        return Inscription{detail_pair_borne(param), compte, false, false};
    if (type == "REGISTERING") return Inscription{std::nullopt, compte, false, true};
    if (type == "CALL_INCOMING") {
        auto adresse = distant();
        auto nom = nom_pair_borne(objet);
        auto remplace = entetes_remplace_sonnerie(objet);
        // The replacement list is tested before the account, because a call can have both: this
        // event carries the account as an optional member, whereas AppelRecuSurCompte has no place
        // for the list.
        if (!remplace.empty()) {
            return AppelRecuRemplacant{std::move(id), std::move(adresse), std::move(remplace), compte, nom};
        }
        if (compte) return AppelRecuSurCompte{std::move(id), std::move(adresse), *compte, nom};
        return AppelRecu{std::move(id), std::move(adresse), nom};
    }
    if (type == "CALL_OUTGOING") return AppelSortant{std::move(id), distant()};
    if (type == "CALL_RINGING" || type == "CALL_PROGRESS") return AppelSonne{std::move(id)};
    if (type == "CALL_ESTABLISHED") return AppelEtabli{std::move(id)};
    if (type == "CALL_CLOSED") return AppelTermine{std::move(id), detail_pair_borne(param)};
    if (type == "CALL_HOLD") return AppelEnAttente{std::move(id)};
    if (type == "CALL_RESUME") return AppelRepris{std::move(id)};
    if (type == "CALL_MENC") {
        auto texte = param.value_or("");
        auto morceaux = commun::decouper(texte, ',');
        // Only parameters that begin with the fields "0" and "audio" report encryption, with
        // further fields ignored; "1,audio" or "0,video" gives `Autre`.
        if (morceaux.size() >= 2 && morceaux[0] == "0" && morceaux[1] == "audio")
            return AppelChiffre{std::move(id)};
        return Autre{};
    }
    if (type == "REFER" || type == "TRANSFER") return Transfert{std::move(id), detail_pair_borne(param)};
    if (type == "TRANSFER_FAILED") return TransfertEchoue{std::move(id), detail_pair_borne(param)};
    if (type == "CALL_RTCP") {
        auto m = mesures_rtcp(objet);
        if (!m) return std::nullopt;
        return MesuresRtcp{std::move(id), m->perte, m->gigue, m->rtt};
    }
    if (type == "MODULE") return evenement_module(param);
    // The event is reported even when no count can be read; `nouveaux` is then empty, which is
    // distinct from a count of 0.
    if (type == "MWI_NOTIFY") return MessagesEnAttente{param ? nouveaux_messages(*param) : std::nullopt};
    if (type == "EXIT" || type == "SHUTDOWN") return MoteurArrete{};
    return Autre{};
}

}  // namespace tarvenn::moteur
