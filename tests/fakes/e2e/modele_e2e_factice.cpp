/*
 * Answers requests from an in-memory state kept by account, device, conversation and request id.
 * traiter splits the target, parses the body and passes both to the handler chosen by the first
 * path segment; the handlers check the request, change the state and return a status with a JSON
 * body. Handlers that change data advance version_, which lets a waiting reader notice. A commit
 * ties the parts together: it moves the conversation's epoch, edits its device list and stores
 * Welcomes that the new devices later fetch or receive through synchroniser.
 */
#include "fakes/e2e/modele_e2e_factice.h"

#include <algorithm>
#include <charconv>

namespace tarvenn::fakes {

namespace {

using Json = ModeleE2e::Json;
using Reponse = ModeleE2e::Reponse;

int chiffre_hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decodes one piece of a target: "%2F" gives 2 * 16 + 15 = 47, a slash. A '%' without two
// hex digits after it is copied as it is, and '+' is not turned into a space.
std::string decoder(std::string_view texte) {
    std::string sortie;
    for (std::size_t i = 0; i < texte.size(); ++i) {
        if (texte[i] == '%' && i + 2 < texte.size()) {
            const int h = chiffre_hex(texte[i + 1]);
            const int l = chiffre_hex(texte[i + 2]);
            if (h >= 0 && l >= 0) {
                sortie.push_back(static_cast<char>(h * 16 + l));
                i += 2;
                continue;
            }
        }
        sortie.push_back(texte[i]);
    }
    return sortie;
}

// Keeps empty parts, so n separators give n + 1 parts: "a,,b" gives "a", "" and "b", and an empty
// text gives one empty part. Callers that want no empty parts must drop them.
std::vector<std::string> decouper(std::string_view texte, char separateur) {
    std::vector<std::string> parties;
    std::size_t debut = 0;
    while (true) {
        const auto fin = texte.find(separateur, debut);
        parties.emplace_back(texte.substr(debut, fin == std::string_view::npos ? fin : fin - debut));
        if (fin == std::string_view::npos) return parties;
        debut = fin + 1;
    }
}

// The raw value of a query member (still encoded), or none.
std::optional<std::string> valeur_brute(const std::string& requete, std::string_view nom) {
    // The first member with that name wins. A name without '=' counts as present with an empty
    // value, which callers can tell from an absent one.
    for (const std::string& paire : decouper(requete, '&')) {
        const auto egal = paire.find('=');
        if (paire.substr(0, egal) == nom) return egal == std::string::npos ? "" : paire.substr(egal + 1);
    }
    return std::nullopt;
}

// Reads the whole text as a decimal number. Trailing characters, a minus sign, an overflow or an
// empty text give none. One leading '+' is accepted, since from_chars would refuse it and decoder
// leaves it in place.
std::optional<std::uint64_t> entier(std::string_view texte) {
    if (texte.starts_with('+')) texte.remove_prefix(1);
    std::uint64_t n = 0;
    const auto [fin, erreur] = std::from_chars(texte.data(), texte.data() + texte.size(), n);
    if (texte.empty() || erreur != std::errc() || fin != texte.data() + texte.size()) return std::nullopt;
    return n;
}

// A missing field, a field of another type and a value that is no object all read as an empty
// string. Handlers can therefore query a null body without checking it first.
std::string texte(const Json& objet, const char* nom) {
    if (!objet.is_object()) return {};
    auto it = objet.find(nom);
    return it != objet.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool booleen(const Json& objet, const char* nom) {
    if (!objet.is_object()) return false;
    auto it = objet.find(nom);
    return it != objet.end() && it->is_boolean() && it->get<bool>();
}

Reponse erreur(int statut, std::string_view quoi) {
    return {statut, Json{{"erreur", std::string(quoi)}}.dump()};
}

Reponse ok(const Json& corps = Json::object()) {
    return {200, corps.dump()};
}

}  // namespace

Reponse ModeleE2e::traiter(const std::string& compte, const std::string& methode, const std::string& cible,
                           const std::string& brut) {
    const auto point = cible.find('?');
    const std::string chemin = cible.substr(0, point);
    const std::string requete = point == std::string::npos ? "" : cible.substr(point + 1);
    std::vector<std::string> s;
    // Split before decoding, so that an encoded slash stays inside its segment. Empty segments are
    // dropped: "/appareils/" and "appareils" give the same list.
    for (const std::string& segment : decouper(chemin, '/'))
        if (!segment.empty()) s.push_back(decoder(segment));
    // An empty body becomes a null value, which is accepted; text that is not JSON is marked as
    // discarded instead of throwing, and gets 400.
    Json corps = brut.empty() ? Json() : Json::parse(brut, nullptr, false);
    if (corps.is_discarded()) return erreur(400, "json");
    if (s.empty()) return erreur(404, "inconnu");

    // This answer stands when no branch matches or when a branch leaves the method unanswered,
    // such as a GET on sync.
    Reponse r = erreur(404, "inconnu");
    // identite receives the second segment when there is one, otherwise the query. One parameter
    // thus carries either "annuler-remplacement" or "comptes=a,b".
    if (s[0] == "identite")
        r = identite(compte, methode, s.size() > 1 ? s[1] : requete, corps);
    else if (s[0] == "appareils")
        r = appareils(compte, s, methode, corps);
    else if (s[0] == "keypackages")
        r = paquets(s, methode, corps);
    else if (s[0] == "welcomes")
        r = welcomes(s, methode, corps);
    else if (s[0] == "conversations")
        r = conversations(s, methode, requete, corps);
    else if (s[0] == "sync" && methode == "POST")
        r = synchroniser(corps);
    else if (s[0] == "pieces" && s.size() == 2 && methode == "GET") {
        auto it = pieces_.find(s[1]);
        r = it == pieces_.end() ? erreur(404, "piece") : ok(Json{{"contenu", it->second}});
    } else if (s[0] == "sauvegarde" && s.size() == 1) {
        // Creates the account if it is new, even on a GET. Such an empty account stays out of the
        // directory, because identite skips accounts with neither a master key nor devices.
        Compte& c = comptes_[compte];
        if (methode == "PUT") {
            // A PUT without `contenu` stores an empty backup, which a later GET returns with 200;
            // 404 means that nothing was ever put.
            c.sauvegarde = texte(corps, "contenu");
            ++version_;
            r = ok();
        } else if (methode == "GET") {
            r = c.sauvegarde ? ok(Json{{"contenu", *c.sauvegarde}}) : erreur(404, "sauvegarde");
        }
    } else if (s[0] == "liens") {
        r = erreur(404, "lien");
    }
    return r;
}

Reponse ModeleE2e::identite(const std::string& compte, const std::string& methode, const std::string& suite,
                            const Json& corps) {
    if (methode == "PUT" && suite.empty()) {
        // A missing `cleMaitre` is stored as an empty key, which still counts as set and makes the
        // account appear in the directory. A pending key is left as it is.
        comptes_[compte].cle_maitre = texte(corps, "cleMaitre");
        ++version_;
        return ok();
    }
    if (methode == "POST" && suite == "annuler-remplacement") {
        comptes_[compte].cle_en_attente.reset();
        ++version_;
        return ok();
    }
    if (methode != "GET") return erreur(404, "inconnu");
    Json annuaire = Json::array();
    const auto brut = valeur_brute(suite, "comptes");
    // Ids are cut at the commas while still encoded, then decoded one by one: "a%2Cb,c" names the
    // accounts "a,b" and "c".
    for (const std::string& id : decouper(brut.value_or(""), ',')) {
        const std::string nom = decoder(id);
        auto it = comptes_.find(nom);
        // Unknown accounts are left out without an error, so the answer may hold fewer entries
        // than were asked for. Only when none remains does the request get 404.
        if (it == comptes_.end() || (!it->second.cle_maitre && it->second.appareils.empty())) continue;
        Json entree{{"compteId", nom},
                    {"remplacementEnAttente", it->second.cle_en_attente.has_value()},
                    {"appareils", Json::array()}};
        for (const Json& appareil : it->second.appareils)
            entree["appareils"].push_back(appareil_servi(appareil));
        if (it->second.cle_en_attente) entree["cleEnAttente"] = *it->second.cle_en_attente;
        annuaire.push_back(std::move(entree));
    }
    if (annuaire.empty()) return erreur(404, "identite");
    return ok(Json{{"annuaire", std::move(annuaire)}});
}

// In array mode the position gives the meaning, so the order of the names must not change, and a
// missing field becomes an empty string to keep five elements. A record that is no object is
// served untouched in both modes.
Json ModeleE2e::appareil_servi(const Json& appareil) const {
    if (!appareils_en_tableau_ || !appareil.is_object()) return appareil;
    Json tableau = Json::array();
    for (const char* nom : {"compteId", "appareilId", "cleSignature", "cleMaitre", "attestation"})
        tableau.push_back(texte(appareil, nom));
    return tableau;
}

Reponse ModeleE2e::appareils(const std::string& compte, const std::vector<std::string>& s,
                             const std::string& methode, const Json& corps) {
    if (s.size() == 1 && methode == "POST") {
        const Json appareil = corps.is_object() && corps.contains("appareil") ? corps["appareil"] : Json();
        const std::string titulaire = texte(appareil, "compteId");
        const std::string id = texte(appareil, "appareilId");
        if (titulaire.empty() || id.empty()) return erreur(400, "appareil");
        // The record must belong to the calling account. A request whose token names no account
        // passes, and the device goes to the account written in the record.
        if (!compte.empty() && titulaire != compte) return erreur(403, "compte");
        Compte& c = comptes_[titulaire];
        // Looks for the id among this account's devices only; a known one gets 409 and its record
        // is not replaced.
        for (const Json& connu : c.appareils)
            if (texte(connu, "appareilId") == id) return erreur(409, "connu");
        c.appareils.push_back(appareil);
        ++version_;
        return ok();
    }
    if (s.size() < 2 || s[1] != "demandes") return erreur(404, "inconnu");
    if (s.size() == 2 && methode == "POST") {
        // compteur_ also numbers attachments and Welcomes, so ids rise across the three kinds:
        // "dem-1" may be followed by "pc-2" and "w-3".
        const std::string id = "dem-" + std::to_string(++compteur_);
        Json requete = corps.is_object() ? corps : Json::object();
        // Replaces any id sent in the body, so that the listed request carries the key under which
        // demandes_ holds it.
        requete["id"] = id;
        demandes_[id] = Demande{compte, requete, std::nullopt};
        ++version_;
        return ok(Json{{"id", id}});
    }
    if (s.size() == 2 && methode == "GET") {
        Json liste = Json::array();
        // Lists only what still awaits an answer. An approved request leaves this list but can
        // still be read by its id.
        for (const auto& [id, d] : demandes_)
            if (d.compte == compte && !d.accord) liste.push_back(d.requete);
        return ok(Json{{"demandes", std::move(liste)}});
    }
    auto it = demandes_.find(s[2]);
    // Another account's request is not shown, approved or refused.
    if (it == demandes_.end() || (!compte.empty() && it->second.compte != compte))
        return erreur(404, "demande");
    if (s.size() == 3 && methode == "GET") {
        // A waiting request answers 200 with null, while a refused one has been erased and answers
        // 404. The device that polls can so tell the two apart.
        if (!it->second.accord) return ok(Json{{"demande", nullptr}});
        return ok(Json{{"demande", *it->second.accord}});
    }
    if (s.size() == 4 && s[3] == "confirmer" && methode == "POST") {
        if (booleen(corps, "refuser")) {
            demandes_.erase(it);
        } else {
            Json accord = corps.is_object() ? corps : Json::object();
            // The key comes from the account's state and overrides any `cleMaitre` in the body. It
            // is empty if the account has none.
            accord["cleMaitre"] = comptes_[it->second.compte].cle_maitre.value_or("");
            it->second.accord = std::move(accord);
        }
        ++version_;
        return ok();
    }
    return erreur(404, "inconnu");
}

Reponse ModeleE2e::paquets(const std::vector<std::string>& s, const std::string& methode, const Json& corps) {
    // Counts the single-use packages only; the last-resort one is kept apart in dernier_recours_
    // and does not show here.
    if (s.size() == 3 && s[2] == "stock" && methode == "GET")
        return ok(Json{{"enStock", paquets_[s[1]].size()}});
    if (s.size() == 1 && methode == "POST") {
        const std::string appareil = texte(corps, "appareilId");
        if (corps.contains("keypackages") && corps["keypackages"].is_array())
            for (const Json& p : corps["keypackages"]) {
                // A new last-resort package replaces the device's earlier one, while the others
                // join the end of its queue.
                if (booleen(p, "dernierRecours"))
                    dernier_recours_[appareil] = texte(p, "contenu");
                else
                    paquets_[appareil].push_back({texte(p, "contenu"), false});
            }
        ++version_;
        return ok();
    }
    if (s.size() == 2 && s[1] == "reclamer" && methode == "POST") {
        const std::string appareil = texte(corps, "appareilId");
        auto& stock = paquets_[appareil];
        // Single-use packages go out oldest first and are removed, so no two claims get the same
        // entry. The last-resort package serves only once the queue is empty, and claiming it
        // leaves version_ alone because nothing changes.
        if (!stock.empty()) {
            Json r{{"keyPackage", stock.front().contenu}};
            stock.pop_front();
            ++version_;
            return ok(r);
        }
        // The last-resort package is handed out again and again.
        if (auto it = dernier_recours_.find(appareil); it != dernier_recours_.end())
            return ok(Json{{"keyPackage", it->second}});
        return erreur(404, "keypackage");
    }
    return erreur(404, "inconnu");
}

Reponse ModeleE2e::welcomes(const std::vector<std::string>& s, const std::string& methode,
                            const Json& corps) {
    if (s.size() == 2 && s[1] == "traite" && methode == "POST") {
        const std::string id = texte(corps, "id");
        // Welcome ids are unique across devices, so the id alone is enough. Marking the same one
        // twice gives 404 the second time.
        auto it = std::ranges::find_if(welcomes_, [&](const Welcome& w) { return w.id == id; });
        if (it == welcomes_.end()) return erreur(404, "welcome");
        welcomes_.erase(it);
        ++version_;
        return ok();
    }
    if (s.size() == 2 && methode == "GET") {
        // Reading removes nothing: a Welcome is served again until it is marked as handled.
        Json liste = Json::array();
        for (const Welcome& w : welcomes_)
            if (w.appareil == s[1]) liste.push_back(w.valeur);
        return ok(Json{{"welcomes", std::move(liste)}});
    }
    return erreur(404, "inconnu");
}

Json ModeleE2e::groupe_json(const Conversation& c) const {
    Json appareils = Json::array();
    for (const std::string& a : c.appareils)
        appareils.push_back(Json{{"appareilId", a}});
    return Json{{"appareils", std::move(appareils)}, {"aRetirer", c.a_retirer}};
}

Json ModeleE2e::page(const Conversation& c, std::optional<std::uint64_t> apres, std::uint64_t limite) const {
    Json messages = Json::array();
    // Ranks only grow, so the log is already in order and the first matches are the oldest. With
    // ranks 1001, 1002 and 1005, `apres` 1001 and a limit of 1, the page holds 1002 alone. Without
    // `apres` it starts at the beginning.
    for (const Entree& e : c.journal) {
        if (messages.size() >= limite) break;
        if (!apres || e.rang > *apres) messages.push_back(e.valeur);
    }
    return messages;
}

Reponse ModeleE2e::conversations(const std::vector<std::string>& s, const std::string& methode,
                                 const std::string& requete, const Json& corps) {
    // Attachments of every conversation share one store, and are read back through pieces/{id}
    // without naming the conversation.
    if (s.size() == 3 && s[2] == "pieces" && methode == "POST") {
        const std::string id = "pc-" + std::to_string(++compteur_);
        pieces_[id] = texte(corps, "contenu");
        ++version_;
        return ok(Json{{"id", id}});
    }
    if (s.size() != 3) return erreur(404, "inconnu");
    const std::string& id = s[1];
    if (s[2] == "groupe" && methode == "POST") {
        if (conversations_.contains(id)) return erreur(409, "existe");
        // The creator is the first and only device, at epoch 0. Others join through `ajoutes` in a
        // commit.
        conversations_[id].appareils.push_back(texte(corps, "appareilId"));
        ++version_;
        return ok();
    }
    auto it = conversations_.find(id);
    if (it == conversations_.end()) return erreur(404, "conversation");
    Conversation& c = it->second;
    if (s[2] == "groupe" && methode == "GET") return ok(groupe_json(c));
    if (s[2] == "messages" && methode == "GET") {
        const auto apres = valeur_brute(requete, "apres");
        std::optional<std::uint64_t> rang;
        if (apres) {
            // An unreadable rank is refused here, whereas synchroniser reads from the start of the
            // log in that case.
            rang = entier(decoder(*apres));
            if (!rang) return erreur(400, "apres");
        }
        // A missing or unreadable limit means 200, and a larger one is cut to 200.
        const auto limite = entier(decoder(valeur_brute(requete, "limite").value_or("200"))).value_or(200);
        return ok(Json{{"messages", page(c, rang, std::min<std::uint64_t>(limite, 200))}});
    }
    const bool commit = s[2] == "commits";
    if ((s[2] != "messages" && !commit) || methode != "POST") return erreur(404, "inconnu");
    const std::string expediteur = texte(corps, "appareilId");
    if (std::ranges::find(c.appareils, expediteur) == c.appareils.end()) return erreur(403, "membre");
    const auto epoque = corps.is_object() && corps.contains("epoque") && corps["epoque"].is_number_unsigned()
                            ? std::optional(corps["epoque"].get<std::uint64_t>())
                            : std::nullopt;
    // Messages and commits must both name the current epoch; a missing, negative or non-numeric
    // one fails like an old one. If two devices commit at epoch 4, the first moves it to 5 and the
    // second gets 409, which keeps commits in a single line.
    if (!epoque || *epoque != c.epoque) return erreur(409, "epoque");

    // Drawn after the checks, so a refused request uses up no rank. The first is 1001, and other
    // conversations draw from the same counter, so one log may have gaps.
    const std::uint64_t rang = ++rang_;
    c.journal.push_back({rang, Json{{"rang", std::to_string(rang)},
                                    {"expediteurAppareilId", expediteur},
                                    {"genre", commit ? "commit" : "message"},
                                    {"contenu", texte(corps, "contenu")}}});
    ++version_;
    if (!commit) return ok(Json{{"rang", std::to_string(rang)}});

    ++c.epoque;
    // Removals come before additions, so a device named in both lists ends up a member. Removing a
    // device also settles its place in `aRetirer`.
    if (corps.contains("retires") && corps["retires"].is_array())
        for (const Json& r : corps["retires"]) {
            if (!r.is_string()) continue;
            std::erase(c.appareils, r.get<std::string>());
            std::erase(c.a_retirer, r.get<std::string>());
        }
    std::vector<std::pair<std::string, std::string>> ajoutes;  // device, Welcome
    if (corps.contains("ajoutes") && corps["ajoutes"].is_array())
        for (const Json& a : corps["ajoutes"]) {
            const std::string appareil = texte(a, "appareilId");
            if (appareil.empty()) continue;
            // A device that is already a member is not listed twice, but a Welcome sent for it is
            // still delivered.
            if (std::ranges::find(c.appareils, appareil) == c.appareils.end())
                c.appareils.push_back(appareil);
            ajoutes.emplace_back(appareil, texte(a, "welcome"));
        }
    // Taken once all additions are done, hence the two loops: if A adds B and C, both Welcomes
    // list A, B and C. Building them in the first loop would leave C out of B's.
    Json appareils = groupe_json(c)["appareils"];
    for (const auto& [appareil, welcome] : ajoutes) {
        // A device added without a Welcome is a member all the same; it just has nothing to fetch.
        if (welcome.empty()) continue;
        const std::string wid = "w-" + std::to_string(++compteur_);
        welcomes_.push_back({wid, appareil,
                             Json{{"id", wid},
                                  {"conversationId", id},
                                  {"contenu", welcome},
                                  {"appareils", appareils},
                                  {"rangCommit", std::to_string(rang)}}});
    }
    return ok(Json{{"rang", std::to_string(rang)}});
}

Reponse ModeleE2e::synchroniser(const Json& corps) {
    const std::string appareil = texte(corps, "appareilId");
    std::uint64_t limite = 200;
    if (corps.is_object() && corps.contains("limite") && corps["limite"].is_number_unsigned())
        limite = std::min<std::uint64_t>(corps["limite"].get<std::uint64_t>(), 200);
    Json groupes = Json::object();
    Json messages = Json::object();
    bool suite = false;
    if (corps.is_object() && corps.contains("curseurs") && corps["curseurs"].is_object())
        for (const auto& [id, curseur] : corps["curseurs"].items()) {
            auto it = conversations_.find(id);
            if (it == conversations_.end()) continue;
            std::optional<std::uint64_t> apres;
            if (curseur.is_string()) apres = entier(curseur.get<std::string>());
            // Asks for one message more than the limit to learn whether others follow. With a
            // limit of 200, a list of 201 sets `suite` and loses its last entry, which the next
            // call returns once the cursor has moved.
            Json liste = page(it->second, apres, limite + 1);
            if (liste.size() > limite) {
                suite = true;
                liste.erase(liste.size() - 1);
            }
            // A conversation without new messages is absent from `messages` but still present in
            // `groupes`, so changes to its devices are seen.
            if (!liste.empty()) messages[id] = std::move(liste);
            groupes[id] = groupe_json(it->second);
        }
    Json liste_welcomes = Json::array();
    // Neither the cursors nor the limit apply to Welcomes: all those pending for the device are
    // sent each time, including for conversations it has no cursor for.
    for (const Welcome& w : welcomes_)
        if (w.appareil == appareil) liste_welcomes.push_back(w.valeur);
    return ok(Json{{"suite", suite},
                   {"groupes", std::move(groupes)},
                   {"welcomes", std::move(liste_welcomes)},
                   {"messages", std::move(messages)}});
}

// Walks through every account, since devices are not indexed by id. An empty result means that no
// account lists the device.
std::string ModeleE2e::compte_de_l_appareil(const std::string& appareil_id) const {
    for (const auto& [compte, c] : comptes_)
        for (const Json& a : c.appareils)
            if (texte(a, "appareilId") == appareil_id) return compte;
    return {};
}

void ModeleE2e::revoquer_appareil(const std::string& appareil_id) {
    const std::string compte = compte_de_l_appareil(appareil_id);
    if (!compte.empty())
        std::erase_if(comptes_[compte].appareils,
                      [&](const Json& a) { return texte(a, "appareilId") == appareil_id; });
    revoques_.insert(appareil_id);
    // The device stays in `appareils` until a commit names it in `retires`; here it is only marked
    // for removal, once, and only where it is a member.
    for (auto& [id, c] : conversations_)
        if (std::ranges::find(c.appareils, appareil_id) != c.appareils.end() &&
            std::ranges::find(c.a_retirer, appareil_id) == c.a_retirer.end())
            c.a_retirer.push_back(appareil_id);
    ++version_;
}

void ModeleE2e::ajouter_a_retirer(const std::string& conversation_id, const std::string& appareil_id) {
    // Checks neither membership nor duplicates. An unknown conversation is created, without
    // devices and at epoch 0, and a later POST on its groupe then answers 409.
    conversations_[conversation_id].a_retirer.push_back(appareil_id);
    ++version_;
}

void ModeleE2e::definir_cle_en_attente(const std::string& compte_id, const std::string& cle) {
    // Lasts until a POST on identite/annuler-remplacement clears it. It does not by itself put the
    // account in the directory, which takes a master key or a device.
    comptes_[compte_id].cle_en_attente = cle;
    ++version_;
}

void ModeleE2e::remplacer_appareils(const std::string& compte_id, std::vector<Json> appareils) {
    // Records may have any shape: lookups by id read a malformed one as having an empty id, and
    // the directory serves it.
    comptes_[compte_id].appareils = std::move(appareils);
    ++version_;
}

std::optional<std::uint64_t> ModeleE2e::epoque(const std::string& conversation_id) const {
    auto it = conversations_.find(conversation_id);
    // None means an unknown conversation, as distinct from 0 for one that has had no commit yet.
    if (it == conversations_.end()) return std::nullopt;
    return it->second.epoque;
}

std::vector<std::string> ModeleE2e::appareils_conversation(const std::string& conversation_id) const {
    auto it = conversations_.find(conversation_id);
    return it == conversations_.end() ? std::vector<std::string>{} : it->second.appareils;
}

std::size_t ModeleE2e::welcomes_en_attente(const std::string& appareil_id) const {
    return static_cast<std::size_t>(
        std::ranges::count_if(welcomes_, [&](const Welcome& w) { return w.appareil == appareil_id; }));
}

std::size_t ModeleE2e::taille_journal(const std::string& conversation_id) const {
    auto it = conversations_.find(conversation_id);
    // An unknown conversation and an empty log both give 0. Commits count as well as messages.
    return it == conversations_.end() ? 0 : it->second.journal.size();
}

}  // namespace tarvenn::fakes
