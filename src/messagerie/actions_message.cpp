/*
 * Carries out what a user does to messages of the station thread: marking them read, taking charge
 * of one, reacting, editing and deleting. Each operation checks the local thread first, sends a
 * request to the server, and changes the thread only according to the reply. The thread's lock is
 * never held while a reply is awaited, so messages are looked up again by id afterwards, as they
 * may have moved or gone. Failures come back as French sentences to be shown as they are.
 */
#include "messagerie/actions_message.h"
#include "commun/json_analyse.h"

#include <algorithm>

#include "commun/temps.h"
#include "commun/texte.h"
#include "messagerie/acces_messagerie.h"
#include "messagerie/envoi_message.h"
#include "messagerie/lecture_message.h"
#include "messagerie/module_messagerie.h"
#include "postes/module_postes.h"
#include "standard/module_standard.h"

namespace tarvenn::messagerie {

using J = nlohmann::ordered_json;

namespace {

constexpr const char* texte_supprime = "Ce message a été supprimé.";

// Spaces outside the control characters, which emoji_valide tests separately. The range stops at
// U+200A, so this test lets through U+200D, the joiner that binds composed emoji together.
bool espace_emoji(char32_t c) {
    return c == U' ' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Runs `f` on the message with this id, when it is still in the thread; counts the change either way.
template <class F>
void changer_message(coeur::Coeur& c, std::string_view id, F f) {
    coeur::modifier_et_publier(c, etat_messagerie(c), [&](auto& fil) {
        auto& m = *fil;
        auto it =
            std::find_if(m.messages.begin(), m.messages.end(), [&](const auto& x) { return x.id == id; });
        if (it != m.messages.end()) f(*it);
        ++m.revision;
    });
}

struct Preparation {
    LienStandard lien;
    standard::ClientHttp client;
};

// Gathers what a request needs, the link and the HTTP client. Without a link the caller gets a
// sentence for the user and nothing is sent.
std::expected<Preparation, std::string> preparer(const ClientStandardPartage& s) {
    auto lien = standard::lien_standard(*s);
    if (!lien) return std::unexpected(std::string(standard::texte_poste_non_relie));
    return Preparation{std::move(*lien), standard::client_http_standard(*s, false)};
}

// A claim is usable when it can name someone: a station identifier, or a label that is more than
// blanks.
bool prise_lisible(const std::optional<PriseMessage>& p) {
    return p && (!p->poste.empty() || (p->libelle && !commun::rogner(*p->libelle).empty()));
}

}  // namespace

// Shared by reacting, editing and deleting, which need only success or failure and not the reply's
// body. The parameters are taken by value because they must survive the suspension; `chemin` is a
// bare pointer, so it has to be a literal or something that lives as long.
asio::awaitable<std::expected<void, ErreurStandard>> envoyer_action_message(
    J corps, std::optional<std::string> organisation, const char* chemin, LienStandard lien,
    standard::ClientHttp client) {
    // Without an organisation the member is left out of the request altogether, rather than sent
    // empty.
    if (organisation) corps["organisation"] = *organisation;
    auto envoi = envoyer_json(client, lien, chemin, corps);
    standard::ResultatStandard r = co_await std::move(envoi);
    if (!r) co_return std::unexpected(r.error());
    if (r->statut < 200 || r->statut > 299)
        co_return std::unexpected(erreur_message_poste(r->statut, r->corps));
    co_return std::expected<void, ErreurStandard>{};
}

// Accepts 1 to 32 bytes of readable characters without spaces or controls, at least one of them
// outside ASCII. It does not consult a list of emoji, so an accented letter passes too.
bool emoji_valide(std::string_view emoji) {
    if (emoji.empty() || emoji.size() > 32) return false;
    bool non_ascii = false;
    std::size_t pos = 0;
    while (pos < emoji.size()) {
        const std::size_t debut = pos;
        auto c = commun::lire_scalaire(emoji, pos);
        if (!c || commun::est_controle(*c) || espace_emoji(*c)) return false;
        if (*c < 0x80) {
            const bool chiffre_ou_signe = (*c >= U'0' && *c <= U'9') || *c == U'#' || *c == U'*';
            // ASCII is allowed only as the first character of a keycap: a digit, "#" or "*"
            // followed directly by U+FE0F, bytes EF B8 8F. "1" followed by U+FE0F and U+20E3
            // passes; "1" alone and "12" do not.
            if (debut != 0 || !chiffre_ou_signe || emoji.substr(1, 3) != "\xEF\xB8\x8F") return false;
        } else {
            non_ascii = true;
        }
    }
    return non_ascii;
}

// Repeating the same request changes nothing, thanks to `moi`. From a count of 3 without this
// user, adding gives 4 and adding again still 4; removing gives 3, and removing again still 3.
void appliquer_reaction_locale(std::vector<ReactionMessage>& reactions, std::string_view emoji,
                               bool ajouter) {
    auto it =
        std::find_if(reactions.begin(), reactions.end(), [&](const auto& r) { return r.emoji == emoji; });
    if (it == reactions.end()) {
        if (ajouter) reactions.push_back(ReactionMessage{std::string(emoji), 1, true, {}});
        return;
    }
    if (ajouter) {
        if (!it->moi) {
            it->moi = true;
            ++it->nombre;
        }
        return;
    }
    if (!it->moi) return;
    // The count from before the decrease decides whether the entry goes: at 1 or less this user
    // was the last one, and the reaction disappears instead of staying at zero. `it` is no longer
    // valid after the erase.
    const auto avant = it->nombre;
    it->moi = false;
    if (it->nombre > 0) --it->nombre;
    if (avant <= 1) reactions.erase(it);
}

// The message keeps its place in the thread, but its content goes and every right is withdrawn, so
// modifier_message refuses it from then on.
void marquer_message_supprime(MessagePoste& m) {
    m.supprime = true;
    m.texte = "Message supprimé";
    m.vocal.reset();
    m.pieces.clear();
    m.reactions.clear();
    m.peut = PeutMessage{false, false, false};
}

// Tries the names known to the switchboard module first, then the labels of the presence list, and
// settles for a general wording when neither knows the station.
std::string decrire_prise(coeur::Coeur& c, std::string_view poste) {
    if (auto nom = standard::module_standard(c).nom_poste(poste)) return *std::move(nom);
    if (const auto presence = postes::copie_presence_poste(c)) {
        for (const auto& p : presence->postes)
            if (p.id == poste) return p.libelle;
    }
    return "un autre poste";
}

// Keeps only the given ids that are still unread and from someone else, groups them by
// organisation and sends each group in batches. A batch that fails does not stop the others: its
// messages stay unread, and the first error is returned at the end.
asio::awaitable<std::expected<void, std::string>> marquer_messages_lus(ClientStandardPartage s,
                                                                       std::vector<std::string> ids) {
    auto& c = *s->coeur;
    std::vector<std::pair<std::optional<std::string>, std::vector<std::string>>> groupes;
    {
        // The block releases the lock before the first co_await; only the ids and organisation
        // keys copied into `groupes` are used afterwards.
        auto fil = messagerie::etat_messagerie(c).verrouiller();
        const auto& m = **fil;
        for (const auto& x : m.messages) {
            if (!x.non_lu_d_autrui() || std::find(ids.begin(), ids.end(), x.id) == ids.end()) continue;
            auto cle = cle_organisation(x, m.organisation);
            auto g =
                std::find_if(groupes.begin(), groupes.end(), [&](const auto& p) { return p.first == cle; });
            // Groups follow the order in which organisations first appear in the thread. Messages
            // without an organisation form a group of their own, under an empty key.
            if (g == groupes.end()) g = groupes.insert(groupes.end(), {cle, {}});
            g->second.push_back(x.id);
        }
    }
    if (groupes.empty()) co_return std::expected<void, std::string>{};
    auto prep = preparer(s);
    if (!prep) co_return std::unexpected(prep.error());

    std::optional<std::string> premiere_erreur;
    for (const auto& [cle, groupe] : groupes) {
        // With a limit of 2, five ids leave as 2, 2 and 1; std::min keeps the last batch within
        // the group.
        for (std::size_t debut = 0; debut < groupe.size(); debut += ids_lus_par_requete) {
            const auto fin = std::min(groupe.size(), debut + ids_lus_par_requete);
            std::vector<std::string> lot(groupe.begin() + static_cast<long>(debut),
                                         groupe.begin() + static_cast<long>(fin));
            J corps = J::object();
            corps["ids"] = lot;
            if (cle) corps["organisation"] = *cle;
            auto envoi = envoyer_json(prep->client, prep->lien, "messages/lus", corps);
            standard::ResultatStandard r = co_await std::move(envoi);
            std::optional<std::string> echec;
            if (!r)
                echec = r.error().message;
            else if (r->statut < 200 || r->statut > 299)
                echec = standard::erreur_reponse_standard(r->statut, r->corps).message;
            if (echec) {
                if (!premiere_erreur) premiere_erreur = std::move(echec);
                continue;
            }
            // Marks just the batch that the server accepted. Searching by id allows for a thread
            // that has changed while the reply was awaited.
            coeur::modifier_et_publier(c, messagerie::etat_messagerie(c), [&](auto& fil) {
                for (auto& x : fil->messages)
                    if (std::find(lot.begin(), lot.end(), x.id) != lot.end()) x.lu = true;
                ++fil->revision;
            });
        }
    }
    bool aucun_non_lu = false;
    // Counted over the whole thread and not just the given ids: notifications are cleared only
    // when nothing unread remains. The lock lasts for this statement alone and is released before
    // the host is called.
    aucun_non_lu = (*messagerie::etat_messagerie(c).verrouiller())->non_lus() == 0;
    if (aucun_non_lu && c.hote) c.hote->effacer_notifications_messages();
    if (premiere_erreur) co_return std::unexpected(*premiere_erreur);
    co_return std::expected<void, std::string>{};
}

// Asks the server for the message and lets its reply decide who has it. A claim by another station
// is recorded in the thread as well, but reported to the caller as an error.
asio::awaitable<std::expected<std::string, std::string>> prendre_message(ClientStandardPartage s,
                                                                         std::string id) {
    auto& c = *s->coeur;
    auto trouve = trouver_message_poste(c, id);
    if (!trouve) co_return std::unexpected(trouve.error());
    if (!trouve->first.action) co_return std::unexpected(std::string("Ce message n'a rien à prendre."));
    auto prep = preparer(s);
    if (!prep) co_return std::unexpected(prep.error());
    J corps = J::object();
    corps["id"] = id;
    if (trouve->second) corps["organisation"] = *trouve->second;
    // Sent directly and not through envoyer_action_message, because the body matters even when the
    // status is a refusal: a 409 carries the reason and possibly the claim.
    auto envoi = envoyer_json(prep->client, prep->lien, "messages/prendre", corps);
    standard::ResultatStandard r = co_await std::move(envoi);
    if (!r) co_return std::unexpected(r.error().message);

    const auto v = commun::analyser_json_borne<commun::Json>(r->corps);
    std::optional<std::string> motif;
    std::optional<PriseMessage> prise;
    // A body that is not a JSON object leaves `motif` and `prise` empty; the status alone then
    // chooses the message.
    if (!v.is_discarded() && v.is_object()) {
        if (auto it = v.find("motif"); it != v.end() && it->is_string()) motif = it->get<std::string>();
        if (auto it = v.find("prise"); it != v.end()) prise = lire_prise_message(*it);
    }
    if (!prise_lisible(prise)) prise.reset();

    bool par_moi = false;
    if (r->statut >= 200 && r->statut <= 299) {
        // Success without a usable claim is treated as an unreadable reply, and the thread is left
        // unchanged.
        if (!prise) co_return std::unexpected(std::string(texte_reponse_illisible));
        par_moi = true;
    } else if (r->statut == 404) {
        co_return std::unexpected(std::string(
            "Élément introuvable : message inconnu, plus adressé à ce poste, ou sans élément à traiter."));
    } else if (r->statut == 409 && motif == "confiee") {
        co_return std::unexpected(std::string("Déjà confié à un membre du cabinet."));
    } else if (r->statut == 409 && motif == "traitee") {
        co_return std::unexpected(std::string("Déjà traité."));
    } else if (r->statut == 409 && motif == "prise_ailleurs") {
        // The one refusal that can go on to the update below, provided the claim says who has the
        // message; `prise` is therefore set from here on.
        if (!prise) co_return std::unexpected(std::string("Déjà pris par un autre poste."));
    } else {
        co_return std::unexpected(standard::erreur_reponse_standard(r->statut, r->corps).message);
    }

    std::string texte = "Vous vous en occupez.";
    if (!par_moi) {
        // The label sent with the claim comes first; decrire_prise looks up a name from the
        // station identifier only when that label is missing or blank.
        const bool libelle = prise->libelle && !commun::rogner(*prise->libelle).empty();
        texte = "Déjà pris par " + (libelle ? *prise->libelle : decrire_prise(c, prise->poste)) + ".";
    }
    changer_message(c, id, [&](MessagePoste& m) {
        // Tested again because the message in the thread may have been replaced during the request
        // and no longer have an action.
        if (!m.action) return;
        m.action->prise = prise;
        m.action->par_moi = par_moi;
    });
    if (par_moi) co_return texte;
    co_return std::unexpected(texte);
}

// Refuses a bad emoji or a deleted message without sending anything. The local count changes only
// once the server has accepted, so a failure leaves nothing to undo.
asio::awaitable<std::expected<void, std::string>> reagir_message(ClientStandardPartage s, std::string id,
                                                                 std::string emoji, bool ajouter) {
    auto& c = *s->coeur;
    if (!emoji_valide(emoji)) co_return std::unexpected(std::string("Réaction illisible : un seul émoji."));
    auto trouve = trouver_message_poste(c, id);
    if (!trouve) co_return std::unexpected(trouve.error());
    if (trouve->first.supprime) co_return std::unexpected(std::string(texte_supprime));
    auto prep = preparer(s);
    if (!prep) co_return std::unexpected(prep.error());
    J corps = J::object();
    corps["id"] = id;
    corps["emoji"] = emoji;
    corps["action"] = ajouter ? "ajouter" : "retirer";
    auto envoi =
        envoyer_action_message(corps, trouve->second, "messages/reactions", prep->lien, prep->client);
    std::expected<void, ErreurStandard> r = co_await std::move(envoi);
    // Called before the error is looked at, so it runs after a failed request as well as after a
    // successful one.
    verifier_fin_session(s);
    if (!r) co_return std::unexpected(r.error().message);
    changer_message(c, id, [&](MessagePoste& m) { appliquer_reaction_locale(m.reactions, emoji, ajouter); });
    c.reveil_messages.reveiller();
    co_return std::expected<void, std::string>{};
}

asio::awaitable<std::expected<void, std::string>> modifier_message(ClientStandardPartage s, std::string id,
                                                                   std::string texte) {
    auto& c = *s->coeur;
    auto trouve = trouver_message_poste(c, id);
    if (!trouve) co_return std::unexpected(trouve.error());
    // Missing rights count as a refusal, the same as an explicit false.
    if (!trouve->first.peut || !trouve->first.peut->modifier)
        co_return std::unexpected(std::string("Ce message ne se modifie plus."));
    // The text that texte_message returns is used both for the request and for the thread, so the
    // two agree.
    auto propre = texte_message(texte);
    if (!propre) co_return std::unexpected(propre.error());
    auto prep = preparer(s);
    if (!prep) co_return std::unexpected(prep.error());
    J corps = J::object();
    corps["id"] = id;
    corps["texte"] = *propre;
    auto envoi = envoyer_action_message(corps, trouve->second, "messages/modifier", prep->lien, prep->client);
    std::expected<void, ErreurStandard> r = co_await std::move(envoi);
    verifier_fin_session(s);
    if (!r) co_return std::unexpected(r.error().message);
    // The time of the edit comes from this station's clock, as the reply's body is not read.
    const auto le = commun::formater_rfc3339_ms(c.maintenant(), commun::Decimales::millisecondes);
    changer_message(c, id, [&](MessagePoste& m) {
        m.texte = *propre;
        m.modifie = true;
        m.modifie_le = le;
    });
    c.reveil_messages.reveiller();
    co_return std::expected<void, std::string>{};
}

asio::awaitable<std::expected<void, std::string>> supprimer_message(ClientStandardPartage s, std::string id) {
    auto& c = *s->coeur;
    auto trouve = trouver_message_poste(c, id);
    if (!trouve) co_return std::unexpected(trouve.error());
    const auto& m = trouve->first;
    // A message already marked as deleted passes even though its rights are withdrawn, so a
    // deletion may be requested again. Otherwise the right to delete must be present and true.
    if (!(m.peut && m.peut->supprimer) && !m.supprime)
        co_return std::unexpected(std::string("Seul l'auteur peut supprimer ce message."));
    auto prep = preparer(s);
    if (!prep) co_return std::unexpected(prep.error());
    J corps = J::object();
    corps["id"] = id;
    auto envoi =
        envoyer_action_message(corps, trouve->second, "messages/supprimer", prep->lien, prep->client);
    std::expected<void, ErreurStandard> r = co_await std::move(envoi);
    verifier_fin_session(s);
    if (!r) co_return std::unexpected(r.error().message);
    changer_message(c, id, marquer_message_supprime);
    c.reveil_messages.reveiller();
    co_return std::expected<void, std::string>{};
}

}  // namespace tarvenn::messagerie
