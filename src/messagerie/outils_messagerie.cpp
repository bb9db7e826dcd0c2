/*
 * Turns form values, message texts and answer bodies into checked values, and gives the messaging
 * commands their shared access to the thread. A command typically looks up its message here, posts
 * through `envoyer_json`, reads the answer with `corps_json` and `membre_texte`, then runs
 * `verifier_fin_session`. The thread is read under its lock and handed out as copies, while
 * changes go through `modifier_et_publier`.
 */
#include "messagerie/outils_messagerie.h"
#include "commun/json_analyse.h"

#include <algorithm>

#include "commun/texte.h"
#include "commun/url.h"
#include "messagerie/acces_messagerie.h"
#include "messagerie/ecriture_message.h"
#include "messagerie/fusion_messages.h"
#include "messagerie/module_messagerie.h"

namespace tarvenn::messagerie {

// Keys are written as given and values alone are encoded, so keys must already be fit for a query.
// The pairs ("a", "") and ("b", "1") give "a=&b=1".
std::string joindre_formulaire(const std::vector<std::pair<std::string, std::string>>& paires) {
    std::string sortie;
    for (const auto& [cle, valeur] : paires) {
        if (!sortie.empty()) sortie += '&';
        sortie += cle;
        sortie += '=';
        sortie += commun::encoder_formulaire(valeur);
    }
    return sortie;
}

std::optional<std::string> cle_organisation(const MessagePoste& m, const std::optional<std::string>& propre) {
    // When the station's own organisation is unknown, a message that names one still yields it,
    // because a present value never equals an absent one.
    if (!m.organisation || m.organisation == propre) return std::nullopt;
    return m.organisation;
}

std::expected<std::pair<MessagePoste, std::optional<std::string>>, std::string> trouver_message_poste(
    coeur::Coeur& c, std::string_view id) {
    auto fil = messagerie::etat_messagerie(c).verrouiller();
    const auto& m = **fil;
    auto it = std::find_if(m.messages.begin(), m.messages.end(), [&](const auto& x) { return x.id == id; });
    if (it == m.messages.end()) return std::unexpected(std::string(texte_message_inconnu));
    // The pair holds a copy made while the lock is held; the iterator must not outlive the lock,
    // and callers go on to wait for the network.
    return std::pair{*it, cle_organisation(*it, m.organisation)};
}

nlohmann::json corps_json(std::string_view corps) {
    auto v = commun::analyser_json_borne<nlohmann::json>(corps);
    if (v.is_discarded()) return nullptr;
    return v;
}

std::optional<std::string> membre_texte(const nlohmann::json& objet, const char* nom) {
    if (!objet.is_object()) return std::nullopt;
    auto it = objet.find(nom);
    if (it == objet.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

bool verifier_fin_session(const ClientStandardPartage& s) {
    return s->services->verifier_fin_session_occupant(*s->coeur);
}

nlohmann::ordered_json retenir_message_envoye(coeur::Coeur& c, MessagePoste message) {
    // Built first because the merge below moves the message away. The caller therefore gets the
    // message as the switch sent it, not as merged into the thread.
    auto json = json_message_poste(message);
    coeur::modifier_et_publier(c, etat_messagerie(c), [&](auto& fil) {
        std::vector<MessagePoste> un;
        un.push_back(std::move(message));
        (void)fusionner_messages(fil->messages, std::move(un));
        ++fil->revision;
        fil->disponible = true;
    });
    return json;
}

// The coroutine keeps its own copies of the client, link and body, but `chemin` is a bare pointer:
// the text must live until the coroutine starts running, as a string literal does.
asio::awaitable<standard::ResultatStandard> envoyer_json(standard::ClientHttp client, LienStandard lien,
                                                         const char* chemin, nlohmann::ordered_json corps) {
    auto requete =
        standard::preparer_requete_standard(client, "POST", lien.base + "/postes/" + std::string(chemin));
    standard::ajouter_corps_json(requete, corps.dump());
    auto envoi = standard::envoyer_requete_standard(std::move(requete), lien.compte);
    standard::ResultatStandard r = co_await std::move(envoi);
    co_return r;
}

std::expected<std::string, std::string> texte_message(std::string_view texte) {
    auto t = commun::rogner(texte);
    if (t.empty()) return std::unexpected(std::string(texte_message_vide));
    // Counted after trimming and in code points, not bytes: 2,000 times "é" passes although it
    // takes 4,000 bytes, and 2,001 is refused.
    if (commun::compter_scalaires(t) > texte_max)
        return std::unexpected(std::string(texte_message_trop_long));
    return std::string(t);
}

}  // namespace tarvenn::messagerie
