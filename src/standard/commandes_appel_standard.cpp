// Call commands through the phone API: identification pairs, conference targets, parking.
#include "standard/commandes_appel_standard.h"

#include "coeur/numero.h"
#include "coeur/operations_coeur.h"
#include "coeur/placement_appel.h"
#include "coeur/transferts_appel.h"

namespace tarvenn::standard {

namespace {

// Turns the interface's commands about calls into phone-API requests. Commands that take arguments
// check them first, and an interface call id is exchanged for the engine's id through the core's
// call table. Method, path, pairs or body then go to executer, which waits for the answer. A
// refusal found on the way is returned as a sentence for the user and nothing is sent. Card and
// client requests have to name a call or a history entry, while conference and parking requests
// name the call when several could be meant.
bool identifiant_appel_valide(std::string_view texte) {
    if (texte.empty() || texte.size() > 256) return false;
    for (unsigned char o : texte)
        if (o < 0x21 || o > 0x7E) return false;
    return true;
}

// Path, pairs and body are taken by value so that they live in this coroutine's frame until the
// answer arrives, even once the caller's variables are gone.
asio::awaitable<ResultatApi> executer(ClientStandardPartage s, MethodeApi m, std::string chemin,
                                      PairesRequete paires, std::optional<nlohmann::json> corps, bool long_) {
    auto envoi = executer_requete_standard(s, m, chemin, paires, corps, long_);
    ResultatApi r = co_await std::move(envoi);
    co_return r;
}

}  // namespace

std::expected<PairesRequete, std::string> paires_identification(
    coeur::Coeur& c, const std::optional<std::string>& id, const std::optional<std::string>& historique,
    const std::optional<std::string>& organisation) {
    PairesRequete paires;
    std::optional<std::string> org = organisation;
    // A call id wins over a history id: when both are given and the call is not found, the request
    // is refused without trying the history.
    if (id) {
        std::optional<std::string> id_moteur;
        coeur::lire_appels(c, [&](const coeur::TableAppels& t) {
            // The values are copied out inside the callback because the pointer belongs to the
            // table being read. A call that exists but has no engine id yet ends in the same
            // refusal as an unknown one.
            if (const auto* appel = t.par_id(*id)) {
                id_moteur = appel->id_moteur;
                // The call's own organisation replaces the one passed in, which serves when the
                // call has none.
                if (appel->vue.organisation) org = appel->vue.organisation;
            }
        });
        if (!id_moteur || !identifiant_appel_valide(*id_moteur))
            return std::unexpected(std::string("Appel inconnu."));
        paires.emplace_back("appel", *id_moteur);
    } else {
        if (!historique || !identifiant_appel_valide(*historique))
            return std::unexpected(std::string("Fiche inconnue."));
        paires.emplace_back("historique", *historique);
    }
    // A malformed organisation is left out, not refused; the first pair is enough to send the
    // request.
    if (org && coeur::identifiant_simple_valide(*org)) paires.emplace_back("organisation", *org);
    return paires;
}

bool appel_etabli_via_standard(const std::vector<coeur::Appel>& appels, std::string_view id) {
    for (const auto& a : appels)
        if (a.vue.id == id) return a.ouvert() && a.vue.via_standard;
    return false;
}

std::expected<std::optional<std::string>, std::string> appel_via_standard(coeur::Coeur& c,
                                                                          std::string_view id) {
    // Working on one copy keeps the lookup, the switch check and the count below on the same state
    // of the calls; `appel` points into that copy.
    const auto table = coeur::copie_appels(c);
    const auto* appel = table.par_id(id);
    if (!appel || !appel->id_moteur) return std::unexpected(std::string("Appel inconnu."));
    if (!appel_etabli_via_standard(table.appels, id))
        return std::unexpected(std::string("Cet appel ne passe pas par le standard du cabinet."));
    // A single call in progress or on hold needs no name. With one in progress and another on hold
    // the count is 2, so the engine id is returned. An empty optional is a success that means
    // "send without `appel`", unlike the errors above.
    std::size_t actifs = 0;
    for (const auto& a : table.appels)
        if (a.ouvert() && a.vue.via_standard &&
            (a.vue.phase == coeur::PhaseAppel::en_cours || a.vue.phase == coeur::PhaseAppel::attente))
            ++actifs;
    if (actifs >= 2 && identifiant_appel_valide(*appel->id_moteur)) return appel->id_moteur;
    return std::optional<std::string>{};
}

asio::awaitable<ResultatApi> demander_fiche_appel(ClientStandardPartage s, std::string chemin,
                                                  std::optional<std::string> id,
                                                  std::optional<std::string> historique,
                                                  std::optional<std::string> organisation) {
    auto paires = paires_identification(*s->coeur, id, historique, organisation);
    if (!paires) co_return std::unexpected(paires.error());
    auto r = executer(s, MethodeApi::get, std::move(chemin), std::move(*paires), std::nullopt, false);
    co_return co_await std::move(r);
}

asio::awaitable<ResultatApi> repondre_client(ClientStandardPartage s, std::optional<std::string> id,
                                             std::optional<std::string> historique,
                                             std::optional<std::string> organisation,
                                             std::optional<nlohmann::json> corps) {
    auto paires = paires_identification(*s->coeur, id, historique, organisation);
    if (!paires) co_return std::unexpected(paires.error());
    // Without a body this reads with GET and the pairs travel in the query; with one it posts, and
    // the pairs move into the body.
    if (!corps || corps->is_null()) {
        auto r = executer(s, MethodeApi::get, "/postes/repondre", std::move(*paires), std::nullopt, false);
        co_return co_await std::move(r);
    }
    // The merge below indexes by name, which nlohmann::json refuses with an exception on an array,
    // a string or a number.
    if (!corps->is_object()) co_return std::unexpected(std::string(texte_demande_non_prevue));
    // The identification overwrites members of the same name: a body holding "appel":"x" leaves
    // with the engine id found for the call.
    for (const auto& [cle, valeur] : *paires)
        (*corps)[cle] = valeur;
    auto r = executer(s, MethodeApi::post, "/postes/repondre", {}, std::move(corps), true);
    co_return co_await std::move(r);
}

asio::awaitable<ResultatApi> conference_ajouter(ClientStandardPartage s, std::string id, std::string cible) {
    if (auto refus = coeur::controler_micro_visio(*s->coeur, cible)) co_return std::unexpected(*refus);
    std::string cible_nette = cible;
    bool numero = !cible.empty();
    // One letter is enough to make the target something other than a number, so "poste-12" keeps
    // its hyphen while "01 23.45-67" becomes "01234567".
    for (char ch : cible)
        numero = numero && ((ch >= '0' && ch <= '9') || ch == ' ' || ch == '+' || ch == '.' || ch == '(' ||
                            ch == ')' || ch == '-');
    if (numero) {
        cible_nette.clear();
        for (char ch : cible)
            if ((ch >= '0' && ch <= '9') || ch == '+') cible_nette += ch;
    }
    // The checks run on the cleaned text: separators in a number do not count towards the 80
    // characters, and "()" is refused because nothing is left of it. A name with a space, such as
    // "poste 12", fails the character test.
    bool valide = !cible_nette.empty() && cible_nette.size() <= 80 && !cible_nette.starts_with("parc-") &&
                  !cible_nette.starts_with("qor-");
    // The unsigned type matters: std::isalnum is undefined for the negative values that accented
    // bytes can give in a plain char.
    for (unsigned char ch : cible_nette)
        valide = valide && (std::isalnum(ch) || ch == '_' || ch == '+' || ch == '.' || ch == '-' ||
                            ch == '#' || ch == '*');
    if (!valide)
        co_return std::unexpected(
            std::string("Ce participant ne peut pas être ajouté (numéro ou poste attendu)."));
    nlohmann::json corps = {{"cible", cible_nette}};
    auto appel = appel_via_standard(*s->coeur, id);
    if (!appel) co_return std::unexpected(appel.error());
    // The first star opens the expected, the second the optional inside it.
    if (*appel) corps["appel"] = **appel;
    auto r = executer(s, MethodeApi::post, "/postes/appel/conference", {}, std::move(corps), true);
    co_return co_await std::move(r);
}

asio::awaitable<ResultatApi> conference_annuler(ClientStandardPartage s) {
    auto r = executer(s, MethodeApi::supprimer, "/postes/appel/conference", {}, std::nullopt, false);
    co_return co_await std::move(r);
}

asio::awaitable<ResultatApi> parquer(ClientStandardPartage s, std::string id, std::optional<uint8_t> place) {
    // Starting from an object makes a request with neither place nor call go out as {}; a default
    // JSON value would be written null.
    nlohmann::json corps = nlohmann::json::object();
    if (place) {
        // A missing place is not an error: the key is left out. 0 and 10 are refused here, before
        // the call is looked up.
        if (*place < 1 || *place > 9) co_return std::unexpected(std::string("Place : de 1 à 9."));
        corps["place"] = *place;
    }
    auto appel = appel_via_standard(*s->coeur, id);
    if (!appel) co_return std::unexpected(appel.error());
    if (*appel) corps["appel"] = **appel;
    auto r = executer(s, MethodeApi::post, "/postes/appel/parquer", {}, std::move(corps), false);
    co_return co_await std::move(r);
}

asio::awaitable<ResultatApi> parcage(ClientStandardPartage s) {
    auto r = executer(s, MethodeApi::get, "/postes/parcage", {}, std::nullopt, false);
    co_return co_await std::move(r);
}

}  // namespace tarvenn::standard
