/*
 * Turns the messages, proofs, cursors and history marker of the end-to-end state into JSON and
 * back. The writers build plain JSON values from the structs, and the readers at the end must use
 * the same member names, or saved data would no longer load. Reading is strict for a single
 * record, which is refused as a whole, but tolerant for the local data, where one bad cursor or
 * message is dropped and the rest is kept. The functions share no state, and the history marker
 * goes through a file name check before it is accepted.
 */
#include "e2e/persiste.h"

#include <charconv>
#include <limits>
#include <nlohmann/json.hpp>

#include "commun/base64.h"
#include "journal/journal.h"

namespace tarvenn::e2e {

namespace {

constexpr std::string_view cible_journal = "tarvenn_phone_lib::e2e";

}  // namespace

// The sign is removed by hand because std::from_chars does not accept a leading "+". "+42" gives
// 42 and "007" gives 7, while "+", "++5", "-5" and "4a" give none.
std::optional<std::uint64_t> lire_rang(std::string_view texte) {
    if (texte.starts_with('+')) texte.remove_prefix(1);
    if (texte.empty()) return std::nullopt;
    for (char c : texte)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t n = 0;
    // A digits-only text can still be too large: 18446744073709551615 is read, but one more makes
    // std::from_chars report an error, and the result is none rather than a wrapped number.
    const auto [fin, erreur] = std::from_chars(texte.data(), texte.data() + texte.size(), n);
    if (erreur != std::errc() || fin != texte.data() + texte.size()) return std::nullopt;
    return n;
}

using commun::champ;
using commun::ContexteLecture;
using commun::FormeEnregistrement;
using commun::Json;
using commun::ResultatLecture;

nlohmann::json json_preuve(const Preuve& p) {
    return nlohmann::json{{"v", p.v},
                          {"conversationId", p.conversation_id},
                          {"idClient", p.id_client},
                          {"appareilId", p.appareil_id},
                          {"horodatage", p.horodatage},
                          {"genre", p.genre},
                          {"contenu", p.contenu},
                          {"nonce", p.nonce},
                          {"signature", p.signature}};
}

// The position in `rang` is left out here on purpose of the journal record, which adds it itself.
// A message without proof still gets the member "preuve", set to null.
nlohmann::json json_message_stocke(const MessageLocal& m) {
    return nlohmann::json{{"conversationId", m.conversation_id},
                          {"idClient", m.id_client},
                          {"compteId", m.compte_id},
                          {"appareilId", m.appareil_id},
                          {"genre", m.genre},
                          {"contenu", m.contenu},
                          {"horodatage", m.horodatage},
                          {"preuve", m.preuve ? json_preuve(*m.preuve) : nlohmann::json()}};
}

nlohmann::json json_message_journal(const MessageLocal& m) {
    nlohmann::json j = json_message_stocke(m);
    // Without a known position the member is absent, not null.
    if (m.rang) j["rang"] = *m.rang;
    return j;
}

nlohmann::json json_persiste(const Persiste& p) {
    // Starting from an explicit object, and an explicit array below, keeps empty data as {} and
    // []. A default JSON value would be null, and lire_persiste_local answers a null in either
    // place by dropping both parts.
    nlohmann::json curseurs = nlohmann::json::object();
    for (const auto& [conversation, rang] : p.curseurs)
        curseurs[conversation] = rang;
    nlohmann::json historique = nlohmann::json::array();
    for (const auto& m : p.historique)
        historique.push_back(json_message_stocke(m));
    return nlohmann::json{{"curseurs", std::move(curseurs)}, {"historique", std::move(historique)}};
}

nlohmann::json json_repere_historique(const RepereHistorique& r) {
    return nlohmann::json{
        {"cle", commun::encoder_base64(std::span<const std::uint8_t>(r.cle), commun::AlphabetBase64::standard,
                                       commun::Remplissage::avec)},
        {"fichier", r.fichier},
        {"nombre", r.nombre},
        {"taille", r.taille}};
}

bool nom_journal_historique_valide(std::string_view nom) {
    constexpr std::string_view prefixe = "historique-", suffixe = ".bin";
    // The exact length, 11 + 16 + 4 = 31 characters, is checked first, so prefix and suffix cannot
    // overlap and the 16 characters tested below are the whole middle. As these may only be digits
    // or a to f, no separator or dot can slip in; upper-case digits are refused too.
    if (nom.size() != prefixe.size() + 16 + suffixe.size() || !nom.starts_with(prefixe) ||
        !nom.ends_with(suffixe))
        return false;
    for (char c : nom.substr(prefixe.size(), 16))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// Types are checked before any value is taken, since get_ref throws on a mismatch. The two
// counters must be stored as unsigned integers: -1 and 3.0 are both refused.
std::optional<RepereHistorique> lire_repere_historique(const Json& v) {
    if (!v.is_object()) return std::nullopt;
    const auto cle = v.find("cle");
    const auto fichier = v.find("fichier");
    const auto nombre = v.find("nombre");
    const auto taille = v.find("taille");
    if (cle == v.end() || !cle->is_string() || fichier == v.end() || !fichier->is_string() ||
        nombre == v.end() || !nombre->is_number_unsigned() || taille == v.end() ||
        !taille->is_number_unsigned())
        return std::nullopt;
    // The name is joined to the folder: only the journal's own names, never a path.
    if (!nom_journal_historique_valide(fichier->get_ref<const std::string&>())) return std::nullopt;
    auto octets = commun::decoder_base64(cle->get_ref<const std::string&>(), commun::AlphabetBase64::standard,
                                         commun::RemplissageLu::obligatoire);
    // The copy below writes as many bytes as were decoded, so the length must be settled before
    // it.
    if (!octets || octets->size() != 32) return std::nullopt;
    RepereHistorique r;
    std::copy(octets->begin(), octets->end(), r.cle.begin());
    r.fichier = fichier->get<std::string>();
    r.nombre = nombre->get<std::uint64_t>();
    r.taille = taille->get<std::uint64_t>();
    return r;
}

MessageLocal cloner_message_local(const MessageLocal& message) {
    return message;
}

// The order of the fields is part of the format, because a record may also come as an array read
// by position. Inserting a field in the middle would shift the ones after it in arrays already
// written.
ResultatLecture lire_json(const Json& v, Preuve& p, const ContexteLecture& c) {
    return commun::lire_enregistrement(
        v, p, c, "struct Preuve",
        {champ("v", &Preuve::v), champ("conversationId", &Preuve::conversation_id),
         champ("idClient", &Preuve::id_client), champ("appareilId", &Preuve::appareil_id),
         champ("horodatage", &Preuve::horodatage), champ("genre", &Preuve::genre),
         champ("contenu", &Preuve::contenu), champ("nonce", &Preuve::nonce),
         champ("signature", &Preuve::signature)},
        FormeEnregistrement::objet_ou_tableau);
}

// `rang` is not among the fields, so this reader leaves it as it was in `m`, even for a record
// written by json_message_journal. The order of the list counts here as it does for the proof.
ResultatLecture lire_json(const Json& v, MessageLocal& m, const ContexteLecture& c) {
    return commun::lire_enregistrement(
        v, m, c, "struct MessageLocal",
        {champ("conversationId", &MessageLocal::conversation_id), champ("idClient", &MessageLocal::id_client),
         champ("compteId", &MessageLocal::compte_id), champ("appareilId", &MessageLocal::appareil_id),
         champ("genre", &MessageLocal::genre), champ("contenu", &MessageLocal::contenu),
         champ("horodatage", &MessageLocal::horodatage), champ("preuve", &MessageLocal::preuve)},
        FormeEnregistrement::objet_ou_tableau);
}

Persiste lire_persiste_local(const Json& local) {
    const Json* curseurs = nullptr;
    const Json* historique = nullptr;
    if (local.is_object()) {
        auto c = local.find("curseurs");
        auto h = local.find("historique");
        // One missing member empties both parts: cursors without their history are not kept, nor
        // the reverse.
        if (c == local.end() || h == local.end()) return {};
        curseurs = &*c;
        historique = &*h;
    } else if (local.is_array() && local.size() == 2) {
        curseurs = &local[0];
        historique = &local[1];
    } else {
        return {};
    }
    if (!curseurs->is_object() || !historique->is_array()) return {};
    Persiste p;
    // A cursor that is not a position is dropped alone: that conversation is read again from its start,
    // and entries already applied are recognised there.
    for (const auto& [conversation, rang] : curseurs->items()) {
        // The type test must come first, as get_ref throws on a value that is not a string; a bare
        // number such as 12 is therefore dropped. The text is kept as written, so "+12" stays
        // "+12".
        if (rang.is_string() && lire_rang(rang.get_ref<const std::string&>()))
            p.curseurs.emplace(conversation, rang.get<std::string>());
        else
            journal(cible_journal)->warn("état e2e : curseur illisible ignoré");
    }
    // One malformed message is skipped, never the history; its content stays out of the journal.
    const ContexteLecture ctx;
    // Counts skipped elements too, so the logged number is the zero-based place in the stored
    // array: with the second of three messages malformed, the log says 1 and two messages are
    // kept.
    std::size_t position = 0;
    for (const auto& element : *historique) {
        // A fresh message for each element, so that fields filled before a failed read cannot leak
        // into the next one.
        MessageLocal m;
        if (lire_json(element, m, ctx))
            p.historique.push_back(std::move(m));
        else
            journal(cible_journal)->warn("état e2e : message enregistré {} illisible ignoré", position);
        ++position;
    }
    return p;
}

}  // namespace tarvenn::e2e
