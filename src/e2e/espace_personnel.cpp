/*
 * Turns an open space into the JSON state document and back, and does the same for a pending
 * addition. Both writers of a space go through document_etat; they differ in whether the history
 * is written inside or replaced by the place of its journal. Reading takes the client first, then
 * cursors and history, the journal's place and the annexes, and only a bad document or client
 * makes it fail. Saving goes through the hook installed on the space, and rythme.en_attente
 * remembers whether a save is still owed.
 */
#include "e2e/espace_personnel.h"

#include "chiffrement-perso/base64_e2e.h"
#include "chiffrement-perso/client_serialise.h"
#include "commun/json_analyse.h"
#include "e2e/fichiers_e2e.h"
#include "e2e/historique_scelle_e2e.h"
#include "journal/journal.h"

#include <nlohmann/json.hpp>

namespace tarvenn::e2e {

namespace {

// The document as compact JSON; the serialised client it holds (seeds included) is wiped from the tree.
mls::TexteSecret compact(nlohmann::json& j) {
    // The replace handler turns invalid UTF-8 into U+FFFD where the default one would throw. The
    // dump must come before the wipe, which destroys the string being dumped.
    mls::TexteSecret texte = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (auto it = j.find("client"); it != j.end() && it->is_string())
        chiffrement::effacer_secret(it->get_ref<std::string&>());
    return texte;
}

std::string client_encode(const chiffrement::ClientE2e& client) {
    const mls::TexteSecret serialise = chiffrement::json_client(client);
    return chiffrement::encoder_base64(std::string_view(*serialise));
}

// Reads the member "client", then wipes it from the document.
chiffrement::ResultatChiffrement<chiffrement::ClientE2e> client_decode(commun::Json& document) {
    // Stays empty when the member is missing or not a string; the empty text then goes through the
    // same decoding, with no separate case.
    std::string texte;
    if (document.is_object())
        if (auto it = document.find("client"); it != document.end() && it->is_string())
            texte = std::move(it->get_ref<std::string&>());
    auto octets = chiffrement::decoder_base64(texte);
    chiffrement::effacer_secret(texte);
    if (!octets) return std::unexpected(octets.error());
    // Runs on leaving the function, after lire_client has built its result, so the view over these
    // bytes stays valid for the whole read.
    chiffrement::EffaceurSecret effaceur(*octets);
    return chiffrement::lire_client(
        std::string_view(reinterpret_cast<const char*>(octets->data()), octets->size()));
}

// The members "debuts", "envois", "gardes" and "reprises" as compact JSON texts, empty when there is nothing
// to keep.
struct AnnexesEtat {
    std::string debuts;
    std::string envois;
    std::string gardes;
    std::string reprises;
};

// An empty map gives an empty text rather than `{}`: document_etat takes an empty text as the sign
// to leave the member out.
std::string positions_par_conversation(const std::map<std::string, std::string>& positions) {
    if (positions.empty()) return {};
    return nlohmann::json(positions).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void lire_positions_par_conversation(const commun::Json& document, std::string_view membre,
                                     std::map<std::string, std::string>& positions) {
    // A value must be a string that lire_rang accepts, and is stored as that text, not as a
    // number. In {"a":"12","b":7}, "a" is kept and "b" alone is dropped.
    if (auto it = document.find(membre); it != document.end() && it->is_object())
        for (const auto& [conversation, rang] : it->items())
            if (rang.is_string() && lire_rang(rang.get_ref<const std::string&>()))
                positions.emplace(conversation, rang.get<std::string>());
}

AnnexesEtat annexes_etat(const EspacePersonnel& espace) {
    AnnexesEtat a;
    a.debuts = positions_par_conversation(espace.debuts);
    a.reprises = positions_par_conversation(espace.reprises);
    if (!espace.propres_gardes.empty())
        a.gardes = nlohmann::json(espace.propres_gardes)
                       .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (!espace.envois_non_confirmes.empty()) {
        nlohmann::json envois = nlohmann::json::array();
        for (const auto& [contenu, envoi] : espace.envois_non_confirmes)
            envois.push_back(nlohmann::json{{"contenu", contenu},
                                            {"epoque", envoi.epoque},
                                            {"message", json_message_stocke(envoi.message)}});
        a.envois = envois.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    return a;
}

// Where reading started, the unconfirmed sends and the conversations fetched again, from the state document;
// an entry that does not read is left out alone.
void lire_annexes_etat(const commun::Json& document, EspacePersonnel& espace) {
    if (auto it = document.find("envois"); it != document.end() && it->is_array()) {
        const commun::ContexteLecture contexte;
        for (const auto& e : *it) {
            if (!e.is_object()) continue;
            const auto contenu = e.find("contenu");
            const auto epoque = e.find("epoque");
            const auto message = e.find("message");
            EnvoiNonConfirme envoi;
            // The tests run left to right, so no iterator is dereferenced before it is compared
            // with end(). An epoch written as -1 or 3.0 is not unsigned and drops its entry.
            if (contenu == e.end() || !contenu->is_string() || epoque == e.end() ||
                !epoque->is_number_unsigned() || message == e.end() ||
                !lire_json(*message, envoi.message, contexte))
                continue;
            envoi.epoque = epoque->get<std::uint64_t>();
            espace.envois_non_confirmes.insert_or_assign(contenu->get<std::string>(), std::move(envoi));
        }
    }
    lire_positions_par_conversation(document, "debuts", espace.debuts);
    lire_positions_par_conversation(document, "reprises", espace.reprises);
    // Must follow the reading of "reprises", since a count is kept only for a conversation in that
    // map: with "gardes" {"c1":2} and no "c1" in "reprises", the 2 is dropped.
    if (auto it = document.find("gardes"); it != document.end() && it->is_object())
        for (const auto& [conversation, nombre] : it->items())
            if (nombre.is_number_unsigned() && espace.reprises.contains(conversation))
                espace.propres_gardes.emplace(conversation, nombre.get<std::uint64_t>());
}

// The state document as text, the same bytes as the compact dump of its JSON tree.
mls::TexteSecret document_etat(const EspacePersonnel& espace, std::string_view curseurs,
                               std::string_view historique, const std::string* journal) {
    const AnnexesEtat annexes = annexes_etat(espace);
    std::string client = client_encode(espace.client);
    // Reserved whole, so that no reallocation leaves a copy of the client's seeds behind.
    std::string texte;
    // The fixed text comes to 105 bytes when every optional member is present, so 128 leaves 23 to
    // spare. A new member must be counted here, or an append could reallocate.
    texte.reserve(client.size() + curseurs.size() + historique.size() + (journal ? journal->size() : 0) +
                  annexes.debuts.size() + annexes.envois.size() + annexes.gardes.size() +
                  annexes.reprises.size() + 128);
    // Members are appended in byte order of their names, as nlohmann's sorted objects dump them; a
    // new one must take its alphabetical place to keep the bytes equal.
    texte += R"({"client":")";
    texte += client;  // URL-safe Base64: nothing to escape
    texte += '"';
    if (!annexes.debuts.empty()) {
        texte += R"(,"debuts":)";
        texte += annexes.debuts;
    }
    if (!annexes.envois.empty()) {
        texte += R"(,"envois":)";
        texte += annexes.envois;
    }
    if (!annexes.gardes.empty()) {
        texte += R"(,"gardes":)";
        texte += annexes.gardes;
    }
    // Present only in the journalled form, where "local" carries an empty history; a null
    // `journal` means the messages themselves are written under "local".
    if (journal) {
        texte += R"(,"historique":)";
        texte += *journal;
    }
    texte += R"(,"local":{"curseurs":)";
    texte += curseurs;
    texte += R"(,"historique":)";
    texte += historique;
    texte += "}";
    if (!annexes.reprises.empty()) {
        texte += R"(,"reprises":)";
        texte += annexes.reprises;
    }
    texte += "}";
    // Wiped only once it has been copied into `texte`, whose own buffer is then moved into the
    // returned secret.
    chiffrement::effacer_secret(client);
    return mls::TexteSecret(std::move(texte));
}

}  // namespace

mls::TexteSecret json_persiste_espace(const EspacePersonnel& espace) {
    // Written as text, the same bytes as the compact dump of the document: the history is its bulk, and its
    // messages keep their texts from one save to the next.
    const std::string& historique = espace.texte_historique.ecrire(espace.historique);
    // An empty history is passed so that only the cursors are built as a tree; the history's text
    // comes from texte_historique.
    const std::string curseurs = json_persiste(Persiste{espace.curseurs, {}})["curseurs"].dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace);
    return document_etat(espace, curseurs, historique, nullptr);
}

mls::TexteSecret json_persiste_espace_journalise(const EspacePersonnel& espace,
                                                 const RepereHistorique& repere) {
    const std::string curseurs = json_persiste(Persiste{espace.curseurs, {}})["curseurs"].dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string journal = json_repere_historique(repere).dump();
    auto texte = document_etat(espace, curseurs, "[]", &journal);
    chiffrement::effacer_secret(journal);
    return texte;
}

// Both forms are told apart by their members alone: one has its messages under "local", the other
// a top-level "historique" naming the journal. The connection is merely stored, so a caller after
// the content alone can pass an empty one, as compte_de_l_espace does.
chiffrement::ResultatChiffrement<EspacePersonnel> lire_persiste(std::string_view clair,
                                                                ConnexionE2e connexion) {
    auto document = commun::analyser_json_strict(clair);
    if (!document) return chiffrement::echec_format("état");
    auto client = client_decode(*document);
    if (!client) return std::unexpected(client.error());
    EspacePersonnel espace(std::move(*client), std::move(connexion));
    if (document->is_object())
        if (auto it = document->find("local"); it != document->end()) {
            auto local = lire_persiste_local(*it);
            espace.curseurs = std::move(local.curseurs);
            espace.historique = std::move(local.historique);
        }
    if (document->is_object()) {
        if (auto it = document->find("historique"); it != document->end())
            espace.repere_historique = lire_repere_historique(*it);
        lire_annexes_etat(*document, espace);
    }
    return espace;
}

mls::TexteSecret json_ajout(const chiffrement::ClientE2e& client, std::string_view demande) {
    nlohmann::json document{{"client", client_encode(client)}, {"demande", std::string(demande)}};
    return compact(document);
}

chiffrement::ResultatChiffrement<AjoutEnAttente> lire_ajout(std::string_view clair) {
    auto document = commun::analyser_json_strict(clair);
    if (!document) return chiffrement::echec_format("état");
    auto client = client_decode(*document);
    if (!client) return std::unexpected(client.error());
    std::string demande;
    // A missing or non-string member gives an empty identifier, not an error. On JSON that is not
    // an object, find returns end().
    if (auto it = document->find("demande"); it != document->end() && it->is_string())
        demande = it->get<std::string>();
    return AjoutEnAttente{std::move(*client), std::move(demande)};
}

// The hook owns its folder path and vault handle, so it does not depend on the lifetime of the
// caller's arguments. It takes no lock itself.
CrochetSauvegarde crochet_sauvegarde(std::filesystem::path dossier, CoffrePartage coffre) {
    return [dossier = std::move(dossier), coffre = std::move(coffre)](EspacePersonnel& espace) {
        return ecrire_espace_scelle(dossier, *coffre, espace);
    };
}

EspacePersonnel& attacher_sauvegarde_espace(EspacePersonnel& espace, CrochetSauvegarde crochet) {
    espace.crochet = std::move(crochet);
    return espace;
}

std::expected<void, std::string> persister_espace(EspacePersonnel& espace) {
    // A space without a hook has nowhere to write, so nothing is owed and the save counts as done.
    if (!espace.crochet) {
        espace.rythme.en_attente = false;
        return {};
    }
    auto r = espace.crochet(espace);
    // Unsaved, the space stays marked: the next save at the end of the work tries again.
    espace.rythme.en_attente = !r;
    return r;
}

void persister_espace_en_cours(EspacePersonnel& espace) {
    if (auto r = persister_espace(espace); !r) journal("tarvenn_phone_lib::e2e")->warn("{}", r.error());
}

}  // namespace tarvenn::e2e
