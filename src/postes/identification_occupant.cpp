// Occupant sign-in and release.
#include "postes/identification_occupant.h"

#include <ctime>

#include "coffre/echecs_sauvegarde.h"
#include "commun/json_analyse.h"
#include "commun/json_membres.h"
#include "commun/temps.h"
#include "commun/texte.h"
#include "postes/fiche_poste.h"
#include "standard/erreur_transport.h"
#include "standard/jetons_occupant.h"
#include "standard/module_standard.h"

namespace tarvenn::postes {
namespace {

// Signs a person in on the shared station and releases it again, both as coroutines that talk to
// the switch. Sign-in checks the member and the code locally, posts them, and hands the status and
// body to a reader that yields either a session with its token or a French text. On success the
// token goes to the vault and to memory, then the shared occupant record changes, then the
// station's record is read again. Release waits for the switch's answer before it drops the local
// token and occupant.
constexpr std::string_view cible_journal_identification = "tarvenn_phone_lib::postes";

// A count of 1 gives the singular text and 3 gives "Code incorrect, encore 3 essais."; zero, a
// negative number, a fraction or a missing member falls through to the plain sentence.
std::string texte_code_faux(const nlohmann::ordered_json& corps) {
    if (corps.is_object()) {
        auto it = corps.find("essaisRestants");
        if (it != corps.end() && it->is_number_integer()) {
            if (it->is_number_unsigned()) {
                const auto n = it->get<uint64_t>();
                if (n == 1) return "Code incorrect, encore 1 essai.";
                if (n > 1) return "Code incorrect, encore " + std::to_string(n) + " essais.";
            }
        }
    }
    return "Code incorrect.";
}

// The limit is 200 bytes, not characters: an accented letter in UTF-8 takes two or more of them.
bool membre_valide(std::string_view membre) {
    return !membre.empty() && membre.size() <= 200 && !commun::contient_controle(membre);
}

// The code stays text up to the request, so 0042 keeps its leading zeros.
bool code_valide(std::string_view code) {
    return code.size() == 4 &&
           std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// The result carries no day: 13:05 UTC reads as 14:05 on a computer set one hour ahead.
std::optional<std::string> heure_deblocage(std::string_view texte) {
    auto instant = commun::lire_rfc3339(texte, commun::LectureRfc3339::stricte);
    if (!instant) return std::nullopt;
    const std::time_t t = static_cast<std::time_t>(instant->secondes);
    std::tm local{};
    if (!localtime_r(&t, &local)) return std::nullopt;
    char tampon[8];
    if (std::strftime(tampon, sizeof tampon, "%H:%M", &local) == 0) return std::nullopt;
    return std::string(tampon);
}

std::expected<IdentificationReussie, std::string> lire_reponse_identification(uint16_t statut,
                                                                              std::string_view corps) {
    auto lu = commun::analyser_json_strict(corps, commun::DoublonsJson::gardes);
    // A body that does not parse becomes JSON null: a 2xx status then ends as unreadable, while an
    // error status can still be answered from its number.
    const nlohmann::ordered_json valeur = lu ? std::move(*lu) : nlohmann::ordered_json();
    const std::string motif = commun::texte_membre(valeur, "motif");
    if (statut >= 200 && statut <= 299) {
        if (!valeur.is_object()) return std::unexpected(std::string(texte_reponse_illisible));
        auto jeton = valeur.find("jeton");
        auto occupant = valeur.find("occupant");
        // The type test must come before get, which throws when the JSON value is not a string.
        if (jeton == valeur.end() || !jeton->is_string() ||
            !standard::jeton_occupant_valide(jeton->get<std::string>()) || occupant == valeur.end())
            return std::unexpected(std::string(texte_reponse_illisible));
        auto session = lire_occupant_session(*occupant);
        // Null is refused on its own account, whatever the session reader makes of it, because a
        // token without a person is no sign-in.
        if (!session || occupant->is_null()) return std::unexpected(std::string(texte_reponse_illisible));
        return IdentificationReussie{std::move(*session), jeton->get<std::string>()};
    }
    // A 403 or 409 whose reason is not listed breaks out to the switch's general error text below
    // the switch statement.
    switch (statut) {
        case 400:
            return std::unexpected(std::string(texte_code_quatre_chiffres));
        case 403:
            if (motif == "code_faux") return std::unexpected(texte_code_faux(valeur));
            break;
        case 404:
            return std::unexpected(std::string("Cette personne ne peut pas s'identifier sur ce poste."));
        case 409:
            if (motif == "concurrence")
                return std::unexpected(
                    std::string("Une autre identification se termine sur ce poste : réessayez."));
            if (motif == "code_non_regle")
                return std::unexpected(
                    std::string("Code à régler dans la console (Mon compte › Ma sécurité)."));
            break;
        case 429:
            // Two limits share status 429, told apart by the reason: wrong codes block until a
            // given time, while the other text asks for a one-minute wait.
            if (motif == "bloque") {
                if (auto heure = heure_deblocage(commun::texte_membre(valeur, "jusqua")))
                    return std::unexpected("Trop d'essais : réessayez à " + *heure + ".");
                return std::unexpected(std::string("Trop d'essais : réessayez dans 15 minutes."));
            }
            return std::unexpected(
                std::string("Trop d'identifications sur ce poste : réessayez dans une minute."));
        default:
            break;
    }
    return std::unexpected(standard::erreur_reponse_standard(statut, corps).message);
}

asio::awaitable<std::expected<std::string, std::string>> identifier_occupant(
    standard::ClientStandardPartage s, std::string membre, std::string code) {
    auto& c = *s->coeur;
    // Both checks come before the link is looked up, so a malformed entry costs no request and
    // gets its own text even on an unlinked station.
    if (!membre_valide(membre)) co_return std::unexpected(std::string(texte_choisir_nom));
    if (!code_valide(code)) co_return std::unexpected(std::string(texte_code_quatre_chiffres));
    auto lien = standard::lien_standard(*s);
    if (!lien) co_return std::unexpected(std::string(texte_non_relie));

    // Built here: Basic authorization only, no occupant header, and a 401 leaves the token table alone.
    nlohmann::ordered_json corps{{"membreId", membre}, {"code", code}};
    auto requete = standard::preparer_requete_standard(standard::client_http_standard(*s, false), "POST",
                                                       lien->base + "/postes/occupant");
    // With the default handler, dump throws on invalid UTF-8; replace puts a substitution
    // character there instead.
    standard::ajouter_corps_json(
        requete, corps.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    requete.http.en_tetes.emplace_back("authorization", standard::autorisation_basique(lien->compte));
    auto envoi = standard::envoyer_brut(std::move(requete));
    execution::http::ResultatHttp reponse = co_await std::move(envoi);
    if (!reponse) co_return std::unexpected(std::string(standard::texte_transport_standard(reponse.error())));
    // The range is tested before the narrowing cast: 65736 would otherwise wrap to 200 and pass
    // for a success.
    if (reponse->statut < 0 || reponse->statut > 65535)
        co_return std::unexpected(std::string(standard::texte_standard_injoignable));
    auto lu = lire_reponse_identification(static_cast<uint16_t>(reponse->statut), reponse->corps);
    if (!lu) co_return std::unexpected(lu.error());

    const auto& utilisateur = lien->compte.utilisateur;
    // The switch has the occupant signed in: this run goes on with the token in memory whatever the vault
    // says, and a failed save is answered (the session would not outlive a restart).
    std::expected<void, std::string> garde;
    // Without a vault, garde keeps its default value, which is success, so the sign-in still
    // answers with the name.
    if (c.coffre) garde = c.coffre->ecrire_secret(element_occupant_poste, lu->jeton);
    coffre::noter_sauvegarde(cible_journal_identification, element_occupant_poste, garde);
    standard::retenir_jeton_occupant(utilisateur, lu->jeton);
    // An end recorded for an earlier session is taken and ignored here; left pending, the next
    // verifier_fin_session_occupant would sign the new occupant out.
    standard::prendre_fin_session_occupant(utilisateur);
    standard::noter_presence_envoyee(c, std::nullopt);
    changer_occupant(c, OccupantRef{lu->occupant.id, lu->occupant.nom}, std::nullopt);
    // The result is dropped on purpose: the sign-in already stands, and a failed board reading
    // must not turn it into an error.
    auto relecture = relire_fiche_poste(s);
    (void)co_await std::move(relecture);
    if (!garde) co_return std::unexpected(std::move(garde.error()));
    co_return lu->occupant.nom;
}

asio::awaitable<std::optional<std::string>> changer_occupant(standard::ClientStandardPartage s) {
    auto& c = *s->coeur;
    auto lien = standard::lien_standard(*s);
    if (!lien) co_return texte_non_relie;
    auto requete = standard::preparer_requete_standard(standard::client_http_standard(*s, false), "DELETE",
                                                       lien->base + "/postes/occupant");
    auto envoi = standard::envoyer_requete_standard(std::move(requete), lien->compte);
    standard::ResultatStandard r = co_await std::move(envoi);
    if (!r) co_return r.error().message;
    // A reply saying the session is already over counts as a release, since the station is free
    // either way; other failures leave the local occupant untouched.
    const bool fait =
        (r->statut >= 200 && r->statut <= 299) || standard::session_occupant_terminee(r->statut, r->corps);
    if (!fait) co_return standard::erreur_reponse_standard(r->statut, r->corps).message;

    const auto& utilisateur = lien->compte.utilisateur;
    // The token and any pending end must go before relire_occupants below. That reading checks
    // both, and a leftover end would show the session-ended text for a release the user asked for.
    standard::retenir_jeton_occupant(utilisateur, std::nullopt);
    standard::prendre_fin_session_occupant(utilisateur);
    effacer_occupant_du_coffre(c);
    changer_occupant(c, std::nullopt, std::nullopt);
    auto relecture = relire_occupants(s);
    (void)co_await std::move(relecture);
    co_return std::nullopt;
}

}  // namespace tarvenn::postes
