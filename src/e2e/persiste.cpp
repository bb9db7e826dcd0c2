#include "e2e/persiste.h"

#include <charconv>
#include <limits>
#include <nlohmann/json.hpp>

#include "journal.h"

namespace tarvenn::e2e {

namespace {

constexpr std::string_view cible_journal = "tarvenn_phone_lib::e2e";

// A log position: an unsigned 64-bit number in decimal, an optional leading "+", digits only.
bool rang_valide(std::string_view texte) {
    if (texte.starts_with('+')) texte.remove_prefix(1);
    if (texte.empty()) return false;
    for (char c : texte)
        if (c < '0' || c > '9') return false;
    std::uint64_t valeur = 0;
    const auto [fin, erreur] = std::from_chars(texte.data(), texte.data() + texte.size(), valeur);
    return erreur == std::errc() && fin == texte.data() + texte.size();
}

}  // namespace

using commun::champ;
using commun::ContexteLecture;
using commun::FormeEnregistrement;
using commun::JsonOrdonne;
using commun::ResultatLecture;

nlohmann::json ecrire_preuve(const Preuve& p) {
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

nlohmann::json ecrire_message_local(const MessageLocal& m) {
    return nlohmann::json{{"conversationId", m.conversation_id},
                          {"idClient", m.id_client},
                          {"compteId", m.compte_id},
                          {"appareilId", m.appareil_id},
                          {"genre", m.genre},
                          {"contenu", m.contenu},
                          {"horodatage", m.horodatage},
                          {"preuve", m.preuve ? ecrire_preuve(*m.preuve) : nlohmann::json()}};
}

nlohmann::json ecrire_persiste(const Persiste& p) {
    nlohmann::json curseurs = nlohmann::json::object();
    for (const auto& [conversation, rang] : p.curseurs)
        curseurs[conversation] = rang;
    nlohmann::json historique = nlohmann::json::array();
    for (const auto& m : p.historique)
        historique.push_back(ecrire_message_local(m));
    return nlohmann::json{{"curseurs", std::move(curseurs)}, {"historique", std::move(historique)}};
}

MessageLocal cloner_message_local(const MessageLocal& message) {
    return message;
}

ResultatLecture lire_json(const JsonOrdonne& v, Preuve& p, const ContexteLecture& c) {
    return commun::lire_enregistrement(
        v, p, c, "struct Preuve",
        {champ("v", &Preuve::v), champ("conversationId", &Preuve::conversation_id),
         champ("idClient", &Preuve::id_client), champ("appareilId", &Preuve::appareil_id),
         champ("horodatage", &Preuve::horodatage), champ("genre", &Preuve::genre),
         champ("contenu", &Preuve::contenu), champ("nonce", &Preuve::nonce),
         champ("signature", &Preuve::signature)},
        FormeEnregistrement::objet_ou_tableau);
}

ResultatLecture lire_json(const JsonOrdonne& v, MessageLocal& m, const ContexteLecture& c) {
    return commun::lire_enregistrement(
        v, m, c, "struct MessageLocal",
        {champ("conversationId", &MessageLocal::conversation_id), champ("idClient", &MessageLocal::id_client),
         champ("compteId", &MessageLocal::compte_id), champ("appareilId", &MessageLocal::appareil_id),
         champ("genre", &MessageLocal::genre), champ("contenu", &MessageLocal::contenu),
         champ("horodatage", &MessageLocal::horodatage), champ("preuve", &MessageLocal::preuve)},
        FormeEnregistrement::objet_ou_tableau);
}

Persiste lire_persiste_local(const JsonOrdonne& local) {
    const JsonOrdonne* curseurs = nullptr;
    const JsonOrdonne* historique = nullptr;
    if (local.is_object()) {
        auto c = local.find("curseurs");
        auto h = local.find("historique");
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
        if (rang.is_string() && rang_valide(rang.get_ref<const std::string&>()))
            p.curseurs.emplace(conversation, rang.get<std::string>());
        else
            journal(cible_journal)->warn("état e2e : curseur illisible ignoré");
    }
    // One malformed message is skipped, never the history; its content stays out of the journal.
    const ContexteLecture ctx;
    std::size_t position = 0;
    for (const auto& element : *historique) {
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
