// The allow-listed request executor and `api_poste`.
#include "standard/executeur_requetes.h"
#include "commun/json_analyse.h"

#include <array>

#include "commun/texte.h"
#include "commun/url.h"

namespace tarvenn::standard {

namespace {

// Sends the switch only the (method, path) pairs of a fixed table and hands back the status with
// the parsed body. A command from the interface enters by `api_poste`, which narrows the methods,
// paths and query keys, then passes to `executer_requete_standard`, which checks the table, adds
// query and body, and sends. The narrower checks belong to the command alone: a caller going
// straight to the executor can reach rows the command refuses. Once the link exists, the executor
// ends with the occupant-session check, whatever the outcome.
struct Ligne {
    MethodeApi methode;
    std::string_view chemin;
};

// The size must follow the rows: one too small does not compile, and one too large adds a default
// row, `get` with an empty path, which `requete_permise` would accept.
constexpr std::array<Ligne, 19> liste_permise = {{
    {MethodeApi::get, "/postes/transcription"},
    {MethodeApi::get, "/postes/fiche"},
    {MethodeApi::get, "/postes/historique"},
    {MethodeApi::post, "/postes/historique/vus"},
    {MethodeApi::get, "/postes/notes"},
    {MethodeApi::post, "/postes/notes"},
    {MethodeApi::get, "/postes/etiquettes"},
    {MethodeApi::get, "/postes/recherche"},
    {MethodeApi::get, "/postes/modeles-sms"},
    {MethodeApi::post, "/postes/appel/conference"},
    {MethodeApi::supprimer, "/postes/appel/conference"},
    {MethodeApi::post, "/postes/appel/parquer"},
    {MethodeApi::get, "/postes/parcage"},
    {MethodeApi::get, "/postes/client"},
    {MethodeApi::get, "/postes/enregistrement"},
    {MethodeApi::get, "/postes/vocal"},
    {MethodeApi::get, "/postes/supervision"},
    {MethodeApi::get, "/postes/repondre"},
    {MethodeApi::post, "/postes/repondre"},
}};

constexpr std::array<std::string_view, 8> cles_permises = {"avant", "limite",  "historique",   "q",
                                                           "apres", "message", "organisation", "attendre"};

const char* verbe(MethodeApi m) {
    switch (m) {
        case MethodeApi::post:
            return "POST";
        case MethodeApi::supprimer:
            return "DELETE";
        default:
            return "GET";
    }
}

// Counts decoded characters, not bytes: 256 two-byte letters (512 bytes) pass and a 257th
// character fails. Control characters and bytes that do not decode are refused; an empty value
// passes and is later left out of the URL.
bool valeur_requete_valide(std::string_view valeur) {
    std::size_t pos = 0;
    std::size_t n = 0;
    while (pos < valeur.size()) {
        auto c = commun::lire_scalaire(valeur, pos);
        if (!c || *c < 0x20 || (*c >= 0x7F && *c <= 0x9F)) return false;
        if (++n > 256) return false;
    }
    return true;
}

}  // namespace

commun::Json json_reponse_api(const ReponseApi& reponse) {
    commun::Json o;
    o["statut"] = reponse.statut;
    o["corps"] = commun::Json(reponse.corps);
    return o;
}

std::string joindre_parametres_requete(std::string_view base, std::string_view chemin,
                                       const PairesRequete& paires) {
    std::string url = std::string(base) + std::string(chemin);
    // Cleared only when a pair is written, so a skipped first pair does not leave a leading "&":
    // q="", avant="5", limite="9" gives "?avant=5&limite=9".
    bool premier = true;
    for (const auto& [cle, valeur] : paires) {
        if (valeur.empty()) continue;
        url += premier ? '?' : '&';
        premier = false;
        url += commun::encoder_formulaire(cle);
        url += '=';
        url += commun::encoder_formulaire(valeur);
    }
    return url;
}

bool requete_permise(MethodeApi methode, std::string_view chemin) {
    for (const auto& l : liste_permise)
        if (l.methode == methode && l.chemin == chemin) return true;
    return false;
}

asio::awaitable<std::expected<ReponseApi, std::string>> executer_requete_standard(
    ClientStandardPartage s, MethodeApi methode, std::string chemin, PairesRequete requete,
    std::optional<nlohmann::json> corps, bool long_) {
    auto lien = lien_standard(*s);
    if (!lien) co_return std::unexpected(std::string(texte_poste_non_relie));
    // The refusal is the starting value and stays when the pair is not in the table.
    std::expected<ReponseApi, std::string> resultat = std::unexpected(std::string(texte_demande_non_prevue));
    auto client = client_http_standard(*s, long_);
    if (requete_permise(methode, chemin)) {
        auto preparee = preparer_requete_standard(client, verbe(methode),
                                                  joindre_parametres_requete(lien->base, chemin, requete));
        bool trop_long = false;
        if (corps) {
            std::string texte = json_trie_compact(*corps);
            // Measured in bytes on the serialized text, the one that is sent: exactly 4096 passes,
            // 4097 is refused without sending.
            if (texte.size() > corps_api_max) {
                trop_long = true;
                resultat = std::unexpected(std::string(texte_trop_long));
            } else {
                ajouter_corps_json(preparee, std::move(texte));
            }
        }
        if (!trop_long) {
            auto envoi = envoyer_requete_standard(std::move(preparee), lien->compte);
            ResultatStandard reponse = co_await std::move(envoi);
            if (!reponse) {
                resultat = std::unexpected(reponse.error().message);
            } else {
                auto analyse = commun::analyser_json_borne<nlohmann::json>(reponse->corps);
                // A body that does not parse becomes null, and the status still reaches the
                // caller.
                resultat = ReponseApi{reponse->statut, analyse.is_discarded() ? nlohmann::json() : analyse};
            }
        }
    }
    s->services->verifier_fin_session_occupant(*s->coeur);
    co_return resultat;
}

asio::awaitable<std::expected<ReponseApi, std::string>> api_poste(ClientStandardPartage s,
                                                                  std::string methode, std::string chemin,
                                                                  PairesRequete requete,
                                                                  std::optional<nlohmann::json> corps) {
    MethodeApi m;
    if (methode == "POST") {
        m = MethodeApi::post;
    } else if (methode == "GET") {
        m = MethodeApi::get;
    } else {
        // The comparison is exact, so "get" is refused, and so is "DELETE": the table's
        // `supprimer` row cannot be reached by this command.
        co_return std::unexpected(std::string(texte_demande_non_prevue));
    }
    // Rows the table allows but this command does not open; the check has to stand here, since the
    // executor would let them through.
    if (chemin.starts_with("/postes/appel/") || chemin == "/postes/fiche" || chemin == "/postes/client" ||
        chemin == "/postes/repondre")
        co_return std::unexpected(std::string(texte_demande_non_prevue));
    for (const auto& [cle, valeur] : requete) {
        bool connue = false;
        for (auto c : cles_permises)
            connue = connue || c == cle;
        // One unknown key or bad value refuses the whole request, even when the value is empty and
        // would not have been sent.
        if (!connue || !valeur_requete_valide(valeur))
            co_return std::unexpected(std::string(texte_demande_non_prevue));
    }
    const bool long_ = chemin == "/postes/transcription";
    auto envoi = executer_requete_standard(s, m, chemin, requete, corps, long_);
    auto resultat = co_await std::move(envoi);
    co_return resultat;
}

}  // namespace tarvenn::standard
