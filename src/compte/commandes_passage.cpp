// The pass-through commands to the maker's APIs: a JSON request, an attachment, the account's data export.
// Vault reads run on the blocking pool; the requests go through the shared HTTP engine.
#include "coeur/coeur.h"
#include "coffre/echecs_sauvegarde.h"
#include "commun/base64.h"
#include "commun/version.h"
#include "compte/commandes_compte.h"
#include "compte/passage_api.h"
#include "compte/session.h"
#include "natif/commande_native.h"

namespace tarvenn::compte {
namespace {

using commandes::Arguments;
using commandes::ContexteCommande;
using commun::Json;
using execution::http::GenreErreurHttp;
using execution::http::RequeteHttp;
using execution::http::ResultatHttp;

constexpr const char* texte_export_muet =
    "Le service ne répond pas. Vérifiez la connexion, puis relancez l'export.";
// The size is written out by hand here, while the limit applied is `taille_max_export`: change
// both together.
constexpr const char* texte_export_trop_lourd = "L'archive dépasse 64 Mo : elle n'est pas enregistrée.";

// Builds the error from a constant text, so that every refusal in these coroutines is a one-line
// `co_return`.
std::unexpected<std::string> refus_passage(const char* texte) {
    return std::unexpected(std::string(texte));
}

// Sets what the account, station, attachment and export requests share: method, full address, time
// limit, extra CA file and agent. Body, token or headers, and response size limit are added by the
// callers that need them.
RequeteHttp requete_de_base(const EtatCompte& compte, std::string methode, std::string url) {
    RequeteHttp r;
    r.methode = std::move(methode);
    r.url = std::move(url);
    r.limite_totale = std::chrono::milliseconds(limite_requete_v2_ms);
    r.fichier_ca_supplementaire = compte.configuration.fichier_ca;
    r.agent_utilisateur = std::string(commun::agent_programme);
    return r;
}

// The base a request of `espace` goes to, without its trailing "/": the station link's for the station, the
// account API's otherwise (for `chemin`, see adresse_api_application); the error is the refusal's text. A
// request and an attachment of the same space go to the same place.
std::expected<std::string, const char*> base_passage(const EtatCompte& compte, std::string_view espace,
                                                     std::string_view chemin) {
    if (espace == "poste") {
        // No station object and a station without a link both give an empty optional here, and so
        // the same refusal.
        auto base = compte.poste ? compte.poste->base_lien() : std::nullopt;
        if (!base) return std::unexpected(texte_poste_non_relie);
        while (!base->empty() && base->back() == '/')
            base->pop_back();
        return std::move(*base);
    }
    std::string base = adresse_api_application(compte.configuration, chemin);
    if (base.empty()) return std::unexpected(texte_service_introuvable);
    return base;
}

// The stored session token, read on the blocking pool; none when there is none or the read failed.
asio::awaitable<std::optional<std::string>> charger_jeton(execution::Runtime& runtime, CoffrePartage coffre) {
    // Stays empty when the read throws. The caller then sends its request without an Authorization
    // header and the service's answer decides, rather than the command failing on the vault.
    std::optional<std::string> jeton;
    try {
        // The job captures the vault handle by value, so it does not depend on this coroutine's
        // parameters while it runs on the pool.
        auto lecture = [coffre] { return relire_session_mobile(*coffre); };
        auto tache = runtime.bloquant(std::move(lecture));
        jeton = co_await std::move(tache);
    } catch (...) {
    }
    co_return jeton;
}

// Adds the bearer token, only over https to the maker's hosts; the token's copy is zeroed.
void ajouter_jeton(const EtatCompte& compte, RequeteHttp& r, std::optional<std::string>& jeton) {
    if (!jeton) return;
    // The decision rests on `r.url`, so the address must be final before this function is called.
    // `https_seulement` is set together with the header, which ties the token to https for this
    // request.
    if (jeton_permis(compte.configuration, r.url)) {
        r.en_tetes.emplace_back("Authorization", "Bearer " + *jeton);
        r.https_seulement = true;
    }
    // Runs whether or not the header was added, so the caller must not use `jeton` again after the
    // call.
    effacer_texte(*jeton);
}

asio::awaitable<ResultatHttp> envoyer(const EtatCompte& compte, RequeteHttp r) {
    // A missing engine is reported as an ordinary HTTP error of kind `autre`, so callers need no
    // separate test: it takes the same branch as a service that does not answer.
    if (!compte.http)
        co_return std::unexpected(execution::http::erreur_http(GenreErreurHttp::autre, "moteur HTTP absent"));
    auto tache = compte.http->executer(std::move(r));
    co_return co_await std::move(tache);
}

// Any status makes a successful reply: a 404 becomes {"statut":404,"corps":…}, and the interface
// has to read `statut` itself. Command errors are kept for requests that got no answer or were
// refused beforehand.
Json reponse_v2(const execution::http::ReponseHttp& reponse) {
    Json j = Json::object();
    j["statut"] = reponse.statut;
    j["corps"] = corps_json(reponse.corps);
    return j;
}

// `runtime` is a reference, so it must outlive this coroutine; `v2_requete` ensures that by
// keeping its `contexte` while it awaits the result. The other parameters are held by value in the
// coroutine's own frame.
asio::awaitable<ReponseCommande> requete_compte(coeur::CoeurPartage coeur, EtatComptePartage compte,
                                                execution::Runtime& runtime, DemandeV2 demande) {
    const auto base = base_passage(*compte, "compte", demande.chemin);
    if (!base) co_return refus_passage(base.error());
    // Method and path are passed without being moved, since both are compared again once the
    // answer is in.
    RequeteHttp r = requete_de_base(*compte, demande.methode,
                                    joindre_parametres_requete(*base, demande.chemin, demande.paires));
    if (demande.corps) {
        r.corps = std::move(*demande.corps);
        r.type_contenu = "application/json";
    }
    auto lecture = charger_jeton(runtime, coeur->coffre);
    auto jeton = co_await std::move(lecture);
    ajouter_jeton(*compte, r, jeton);

    auto envoi = envoyer(*compte, std::move(r));
    auto resultat = co_await std::move(envoi);
    // The transport error's detail is dropped: the interface gets one text whatever the cause.
    if (!resultat) co_return refus_passage(texte_service_muet);
    const auto& reponse = *resultat;

    // An accepted sign-in check is the one answer whose body is also kept on this side, before it
    // is returned. Only a POST to this exact path with a 2xx status counts: 204 qualifies, 302
    // does not.
    if (demande.methode == "POST" && demande.chemin == "/comptes/v2/verifier" && reponse.statut >= 200 &&
        reponse.statut <= 299)
        retenir_connexion_verifiee(*coeur, *compte, reponse.corps);
    // A bare 401 on a v2 path means the stored session is no longer accepted, so it is erased. A
    // 401 that carries a coded error is about the request itself and leaves the session in place,
    // as does a 401 on another path.
    if (reponse.statut == 401 && demande.chemin.starts_with("/comptes/v2/") &&
        !erreur_codee_v2(reponse.corps)) {
        try {
            // A session left behind is refused again at its next use: only logged.
            auto effacement = [coffre = coeur->coffre] {
                coffre::noter_suppression("tarvenn_phone_lib::compte", secrets::session_mobile,
                                          coffre->effacer_secret(secrets::session_mobile));
            };
            // The erasure is awaited, so it has been attempted before the interface sees the 401.
            // Whatever it throws is swallowed, because the service's answer must still be
            // returned.
            auto tache = runtime.bloquant(std::move(effacement));
            co_await std::move(tache);
        } catch (...) {
        }
    }
    co_return reponse_v2(reponse);
}

asio::awaitable<ReponseCommande> requete_poste(EtatComptePartage compte, DemandeV2 demande) {
    // This also refuses when `compte->poste` is null, which is why the pointer is used further
    // down without another test. Keep this check first.
    const auto base = base_passage(*compte, "poste", demande.chemin);
    if (!base) co_return refus_passage(base.error());
    RequeteHttp r = requete_de_base(*compte, demande.methode,
                                    joindre_parametres_requete(*base, demande.chemin, demande.paires));
    if (demande.corps) {
        r.corps = std::move(*demande.corps);
        r.type_contenu = "application/json";
    }
    auto envoi = compte->poste->envoyer(std::move(r));
    auto resultat = co_await std::move(envoi);
    // Unlike the account path, the station's own error text reaches the interface unchanged.
    if (!resultat) co_return std::unexpected(std::move(resultat.error()));
    // Every answer received from the station passes through this check, whatever its status,
    // before it is turned into a reply.
    compte->poste->verifier_fin_session_occupant(*resultat);
    co_return reponse_v2(*resultat);
}

asio::awaitable<ReponseCommande> v2_requete(coeur::CoeurPartage coeur, EtatComptePartage compte,
                                            ContexteCommande contexte, Arguments arguments) {
    // The five arguments are checked together before any address is built or anything is sent. An
    // absent `requete` counts as an empty list of parameters, while an absent `corps` stays
    // absent, so no body or content type is set.
    auto demande =
        verifier_demande_v2(arguments.requis<std::string>("espace"), arguments.requis<std::string>("methode"),
                            arguments.requis<std::string>("chemin"),
                            arguments.optionnel<commandes::Paires>("requete").value_or(commandes::Paires{}),
                            arguments.optionnel<Json>("corps"));
    if (!demande) co_return std::unexpected(std::move(demande.error()));
    // The choice is two-way: whatever is not "compte" goes to the station, so a new space would
    // need its own branch here.
    if (demande->espace == "compte") {
        auto tache = requete_compte(coeur, compte, *contexte.runtime, std::move(*demande));
        co_return co_await std::move(tache);
    }
    auto tache = requete_poste(compte, std::move(*demande));
    co_return co_await std::move(tache);
}

asio::awaitable<ReponseCommande> v2_lire_piece(coeur::CoeurPartage coeur, EtatComptePartage compte,
                                               ContexteCommande contexte, Arguments arguments) {
    const std::string url = arguments.requis<std::string>("url");
    const std::string espace = arguments.optionnel<std::string>("espace").value_or("compte");
    // The address is appended as it stands to the base, so its form has to be checked before a
    // request is built from it.
    if (!url_piece_valide(url)) co_return refus_passage(texte_adresse_piece);
    // Any value other than "poste" is treated as "compte", here and in the tests below, so both
    // the base and the credentials follow the same rule.
    const auto base = base_passage(*compte, espace == "poste" ? "poste" : "compte", url);
    if (!base) co_return refus_passage(base.error());
    RequeteHttp r = requete_de_base(*compte, "GET", *base + url);
    // Beyond this size the engine reports `trop_grande`, which gets its own text below.
    r.taille_max_reponse = taille_max_piece;
    if (espace != "poste") {
        auto lecture = charger_jeton(*contexte.runtime, coeur->coffre);
        auto jeton = co_await std::move(lecture);
        ajouter_jeton(*compte, r, jeton);
    } else {
        // A station attachment carries the station's headers and not the account token. It still
        // goes through the shared HTTP engine, so the headers have to be added by hand; without
        // them the request is not sent.
        auto entetes = compte->poste ? compte->poste->entetes() : std::nullopt;
        if (!entetes) co_return refus_passage(texte_poste_non_relie);
        r.en_tetes.insert(r.en_tetes.end(), entetes->begin(), entetes->end());
    }
    auto envoi = envoyer(*compte, std::move(r));
    auto resultat = co_await std::move(envoi);
    if (!resultat) {
        if (resultat.error().genre == GenreErreurHttp::trop_grande)
            co_return refus_passage(texte_piece_trop_lourde);
        co_return refus_passage(texte_piece_muette);
    }
    const long statut = resultat->statut;
    // These four statuses concern this attachment or the right to read it. Any other status
    // outside 2xx, such as 302 or 500, gets the same text as a service that does not answer.
    if (statut == 401 || statut == 403 || statut == 404 || statut == 410)
        co_return refus_passage(texte_piece_indisponible);
    if (statut < 200 || statut > 299) co_return refus_passage(texte_piece_muette);
    Json j = Json::object();
    // JSON strings cannot hold arbitrary bytes, so the content travels as Base64, with its media
    // type beside it.
    j["donnees"] = commun::encoder_base64(resultat->corps);
    j["mime"] = type_media(resultat->en_tete("content-type"));
    co_return j;
}

// Called only for a status outside 2xx. Statuses with a known remedy get their own advice; the
// rest, 500 for instance, fall through to the general text.
const char* texte_statut_export(long statut) {
    if (statut == 401 || statut == 403)
        return "Votre session n'est plus valide : reconnectez-vous, puis relancez l'export.";
    if (statut == 404 || statut == 410) return "Le lien d'export a expiré : relancez l'export.";
    if (statut == 429) return "Un seul export par jour : réessayez demain.";
    return "L'export n'a pas pu être téléchargé pour l'instant : réessayez dans un moment.";
}

asio::awaitable<ReponseCommande> v2_telecharger_export(coeur::CoeurPartage coeur, EtatComptePartage compte,
                                                       ContexteCommande contexte, Arguments arguments) {
    auto chemin = chemin_export(compte->configuration, arguments.requis<std::string>("chemin"));
    if (!chemin) co_return std::unexpected(std::move(chemin.error()));
    const auto base = base_passage(*compte, "compte", *chemin);
    if (!base) co_return refus_passage(base.error());
    // Downloads that cannot take the archive is said before the export is fetched (and spent, once a day).
    auto verification = natif::executer_natif(*contexte.etats, *contexte.runtime,
                                              [](natif::ServicesNatifs& s) -> ReponseCommande {
                                                  // Only the error matters: the null value returned on
                                                  // success is never read.
                                                  if (auto r = s.verifier_telechargements(); !r)
                                                      return std::unexpected(std::move(r.error()));
                                                  return Json();
                                              });
    if (auto verifie = co_await std::move(verification); !verifie) co_return verifie;
    RequeteHttp r = requete_de_base(*compte, "GET", *base + *chemin);
    r.taille_max_reponse = taille_max_export;
    auto lecture = charger_jeton(*contexte.runtime, coeur->coffre);
    auto jeton = co_await std::move(lecture);
    ajouter_jeton(*compte, r, jeton);

    auto envoi = envoyer(*compte, std::move(r));
    auto resultat = co_await std::move(envoi);
    if (!resultat) {
        if (resultat.error().genre == GenreErreurHttp::trop_grande)
            co_return refus_passage(texte_export_trop_lourd);
        co_return refus_passage(texte_export_muet);
    }
    // A body received with an error status is never written to the downloads; only its status is
    // used, to choose the text.
    if (resultat->statut < 200 || resultat->statut > 299)
        co_return refus_passage(texte_statut_export(resultat->statut));

    const std::string nom = nom_export(coeur->maintenant());
    // The bytes are copied into the job, so it owns what it writes and does not refer to
    // `resultat`.
    auto travail = [nom, contenu = std::vector<std::uint8_t>(resultat->corps.begin(), resultat->corps.end())](
                       natif::ServicesNatifs& s) -> ReponseCommande {
        auto enregistre = s.ecrire_dans_telechargements(nom, contenu);
        if (!enregistre) return std::unexpected(std::move(enregistre.error()));
        Json j = Json::object();
        // Name and folder come from the service's result rather than from `nom`, so the interface
        // shows what the service reported writing.
        j["nom"] = enregistre->nom;
        j["emplacement"] = enregistre->dossier;
        return j;
    };
    // Empties the response now that the job has its copy. This must stay after the capture above,
    // or an empty file would be saved.
    resultat->corps.clear();
    auto tache = natif::executer_natif(*contexte.etats, *contexte.runtime, std::move(travail));
    co_return co_await std::move(tache);
}

}  // namespace

void enregistrer_commandes_passage(commandes::Repartiteur& repartiteur, coeur::CoeurPartage coeur,
                                   EtatComptePartage compte) {
    // The list order has no effect, but each function must match the `CorpsCompte` signature
    // exactly, since plain function pointers are stored.
    enregistrer_corps_compte(repartiteur, coeur, compte,
                             {{"v2_requete", v2_requete},
                              {"v2_lire_piece", v2_lire_piece},
                              {"v2_telecharger_export", v2_telecharger_export}});
}

}  // namespace tarvenn::compte
