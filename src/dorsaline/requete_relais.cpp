// Signing, sending and classifying relay requests.
#include "dorsaline/requete_relais.h"
#include "commun/json_analyse.h"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <array>
#include <utility>

#include "commun/bornes_textes.h"
#include "commun/hex.h"
#include "commun/json.h"
#include "commun/url.h"
#include "dorsaline/module_dorsaline.h"
#include "execution/horloge.h"

namespace tarvenn::dorsaline {
namespace {

using commun::Json;

// Largest relay answer accepted; a longer one is a transport failure.
constexpr std::size_t taille_max_reponse_relais = 64u * 1024u * 1024u;

// Refuses control characters other than tab, because a CR or LF in a value would end the header
// line early. Reading the bytes as unsigned lets those from 0x80 up pass, where a signed char
// would make them negative and below 0x20.
bool valeur_en_tete_sure(std::string_view valeur) {
    for (unsigned char x : valeur)
        if ((x < 0x20 && x != '\t') || x == 0x7F) return false;
    return true;
}

// An empty status marks a failure without a usable HTTP answer, unlike the errors built by
// `erreur_relais`, which carry the status received.
ErreurRelais injoignable(std::string_view cause) {
    return ErreurRelais{std::nullopt, fmt::format("Dorsaline injoignable ({})", cause), std::nullopt,
                        std::nullopt};
}

int64_t horodatage_de(const ClientRelais& client) {
    const int64_t ms =
        client.horloge ? client.horloge->maintenant_ms() : execution::HorlogeSysteme{}.maintenant_ms();
    // Rounds down to the whole second on both sides of zero: 1999 ms gives 1, -1 ms gives -1 and
    // -1001 ms gives -2. Plain division would turn -1 ms into 0.
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

}  // namespace

// Either pointer may be null: without a clock the system one stamps the requests, and without an
// engine each request ends as unreachable.
ClientRelais construire_client_relais(std::shared_ptr<execution::http::MoteurHttp> moteur,
                                      std::shared_ptr<execution::Horloge> horloge) {
    ClientRelais c;
    c.moteur = std::move(moteur);
    c.horloge = std::move(horloge);
    return c;
}

ConnexionRelais connexion_relais(const coeur::Appairage& appairage, ClientRelais client) {
    return ConnexionRelais{appairage.origine, appairage.identifiant, appairage.cle, std::move(client)};
}

std::optional<ConnexionRelais> connexion_courante(coeur::Coeur& c, const ClientRelais& client) {
    // The shared pointer keeps this pairing alive while it is read, even if the module forgets it
    // meanwhile. The lock is already released by then.
    const auto appairage = copie_relais(c);
    if (!appairage) return std::nullopt;
    return connexion_relais(*appairage, client);
}

std::string empreinte_corps(std::string_view corps) {
    std::array<unsigned char, SHA256_DIGEST_LENGTH> empreinte{};
    SHA256(reinterpret_cast<const unsigned char*>(corps.data()), corps.size(), empreinte.data());
    return commun::encoder_hex(std::span<const std::uint8_t>(empreinte.data(), empreinte.size()));
}

std::string signature_relais(std::string_view cle, int64_t horodatage, std::string_view methode,
                             std::string_view chemin_complet, std::string_view corps) {
    // The body enters the signed text as its hex digest, so binary content never meets the dot
    // separators. An empty body still contributes the digest of zero bytes. The order of the four
    // parts is fixed: changing it changes every signature.
    const std::string a_signer =
        fmt::format("{}.{}.{}.{}", horodatage, methode, chemin_complet, empreinte_corps(corps));
    // The buffer fits the largest digest OpenSSL knows, and `longueur` receives the size really
    // written. For SHA-256 that is 32 bytes, so 64 hex digits follow the prefix.
    std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
    unsigned int longueur = 0;
    HMAC(EVP_sha256(), cle.data(), static_cast<int>(cle.size()),
         reinterpret_cast<const unsigned char*>(a_signer.data()), a_signer.size(), mac.data(), &longueur);
    return "sha256=" + commun::encoder_hex(std::span<const std::uint8_t>(mac.data(), longueur));
}

std::expected<execution::http::RequeteHttp, ErreurRelais> preparer_requete_relais(
    const ConnexionRelais& connexion, const RequeteRelais& requete, int64_t horodatage) {
    // The identifier is the one header value set here that comes from the pairing as it stands;
    // the other two are a decimal number and a hex signature. A refused identifier is reported as
    // a network error, before anything is sent.
    if (!valeur_en_tete_sure(connexion.identifiant)) return std::unexpected(injoignable("erreur réseau"));
    // One string serves both the URL and the signature, so the path sent and the path signed
    // cannot drift apart.
    const std::string chemin_complet = fmt::format("{}{}", prefixe_relais, requete.chemin);
    execution::http::RequeteHttp h;
    h.methode = requete.methode;
    h.url = connexion.origine + chemin_complet;
    // The timestamp header repeats the value that was signed. Reading the clock again here could
    // give another second, and the signature would no longer match.
    h.en_tetes = {
        {"x-poste-id", connexion.identifiant},
        {"x-telephonie-horodatage", std::to_string(horodatage)},
        {"x-telephonie-signature",
         signature_relais(connexion.cle, horodatage, requete.methode, chemin_complet, requete.corps)},
    };
    // A GET without a body gets no content type, while a POST with an empty body still does.
    if (!requete.corps.empty() || requete.methode != "GET") {
        h.type_contenu = requete.binaire ? "application/octet-stream" : "application/json";
        h.corps = requete.corps;
    }
    h.agent_utilisateur = connexion.client.agent;
    h.limite_connexion = connexion.client.limite_connexion;
    h.limite_totale = connexion.client.limite_totale;
    h.fichier_ca_supplementaire = connexion.client.fichier_ca_supplementaire;
    // The signature covers the path exactly as spelled above, percent escapes included, so a
    // rewritten path would no longer match it.
    h.chemin_tel_quel = true;
    h.taille_max_reponse = taille_max_reponse_relais;
    return h;
}

asio::awaitable<ResultatRelais> requete_signee_relais(ConnexionRelais connexion, RequeteRelais requete) {
    auto preparee = preparer_requete_relais(connexion, requete, horodatage_de(connexion.client));
    if (!preparee) co_return std::unexpected(std::move(preparee.error()));
    auto moteur = connexion.client.moteur;
    if (!moteur) co_return std::unexpected(injoignable("erreur réseau"));
    // The request is moved into a local of the coroutine, whose frame keeps it alive across the
    // wait below.
    auto http = std::move(*preparee);
    auto envoi = moteur->executer(http);
    auto resultat = co_await std::move(envoi);
    if (!resultat) co_return std::unexpected(injoignable(decrire_erreur_reseau(resultat.error())));
    ReponseRelais r;
    // Any HTTP status counts as a result here, even 404 or 500. Callers pass the answer to
    // `verifier_reponse_relais` to turn refusals into errors.
    r.statut = static_cast<uint16_t>(resultat->statut);
    r.corps = std::move(resultat->corps);
    if (auto apres = resultat->en_tete("retry-after")) r.reessayer_apres = lire_reessayer_apres(*apres);
    co_return r;
}

std::expected<void, ErreurRelais> verifier_reponse_relais(const ReponseRelais& reponse) {
    if (reponse.statut >= 200 && reponse.statut <= 299) return {};
    // The standard refusal text stands unless the body is a JSON object whose "error" is a string.
    // A proxy's HTML page, for example, leaves it in place but still keeps the status and the
    // retry delay.
    ErreurRelais e{reponse.statut, texte_refus_relais, std::nullopt, reponse.reessayer_apres};
    const auto corps = commun::analyser_json_borne<Json>(reponse.corps);
    if (!corps.is_discarded() && corps.is_object()) {
        if (auto it = corps.find("error"); it != corps.end() && it->is_string())
            e.message =
                commun::borner_octets(it->get_ref<const std::string&>(), commun::bornes::raison_octets);
        // A negative, fractional or quoted number is ignored, and `recu` then stays empty.
        if (auto it = corps.find("recu"); it != corps.end() && it->is_number_unsigned())
            e.recu = it->get<uint64_t>();
    }
    return std::unexpected(std::move(e));
}

ErreurRelais erreur_relais(uint16_t statut, std::string message) {
    return ErreurRelais{statut, std::move(message), std::nullopt, std::nullopt};
}

asio::awaitable<std::expected<nlohmann::ordered_json, ErreurRelais>> envoyer_json_relais(
    ConnexionRelais connexion, std::string methode, std::string chemin, nlohmann::ordered_json corps) {
    RequeteRelais requete{std::move(methode), std::move(chemin), corps.dump(), false};
    auto envoi = requete_signee_relais(connexion, requete);
    auto reponse = co_await std::move(envoi);
    if (!reponse) co_return std::unexpected(std::move(reponse.error()));
    if (auto v = verifier_reponse_relais(*reponse); !v) co_return std::unexpected(std::move(v.error()));
    auto valeur = commun::analyser_json_borne<Json>(reponse->corps);
    // A 2xx answer can still end as an error: when its body does not parse, the error carries that
    // 2xx status. Callers must not take a status in the error for a refusal by the relay.
    if (valeur.is_discarded())
        co_return std::unexpected(erreur_relais(reponse->statut, texte_reponse_illisible));
    co_return valeur;
}

// Only "statut" is required. "nom" and "url" may be missing or null, but another type in either
// makes the whole answer unreadable rather than dropping that member.
std::expected<suivi::ContactBrut, std::string> lire_contact_brut(std::string_view corps) {
    const auto valeur = commun::analyser_json_borne<Json>(corps);
    if (valeur.is_discarded() || !valeur.is_object())
        return std::unexpected(std::string(texte_reponse_illisible));
    suivi::ContactBrut c;
    auto statut = valeur.find("statut");
    if (statut == valeur.end() || !statut->is_string())
        return std::unexpected(std::string(texte_reponse_illisible));
    c.statut = statut->get<std::string>();
    for (auto [membre, cible] : {std::pair{"nom", &c.nom}, std::pair{"url", &c.url}}) {
        auto it = valeur.find(membre);
        if (it == valeur.end() || it->is_null()) continue;
        if (!it->is_string()) return std::unexpected(std::string(texte_reponse_illisible));
        *cible = it->get<std::string>();
    }
    // Bounded here, before the calls, the history and the name cache take them: the name is cut, a card's
    // link too long to open whole is left out.
    if (c.nom) c.nom = commun::borner_nom(*c.nom, commun::bornes::nom_caracteres);
    if (c.url && !commun::dans_la_borne(*c.url, commun::bornes::lien_octets)) c.url.reset();
    return c;
}

asio::awaitable<std::expected<suivi::ContactBrut, ErreurRelais>> demander_contact_relais(
    ConnexionRelais connexion, std::string numero) {
    // The number is encoded before signing, so the signature covers the escaped form. Left raw, a
    // "+" or "&" in it could be read as query syntax.
    RequeteRelais requete{"GET", "/contact?numero=" + commun::encoder_composant_url(numero), {}, false};
    auto envoi = requete_signee_relais(connexion, requete);
    auto reponse = co_await std::move(envoi);
    if (!reponse) co_return std::unexpected(std::move(reponse.error()));
    if (auto v = verifier_reponse_relais(*reponse); !v) co_return std::unexpected(std::move(v.error()));
    auto contact = lire_contact_brut(reponse->corps);
    if (!contact) co_return std::unexpected(erreur_relais(reponse->statut, contact.error()));
    co_return std::move(*contact);
}

suivi::DemandeContact demande_contact(ClientRelais client) {
    // `client` is captured in the closure, not copied into the coroutine's frame, so the returned
    // function must outlive the awaitables it makes.
    return [client](coeur::Appairage appairage,
                    std::string numero) -> asio::awaitable<std::expected<suivi::ContactBrut, std::string>> {
        auto connexion = connexion_relais(appairage, client);
        auto demande = demander_contact_relais(connexion, numero);
        auto r = co_await std::move(demande);
        // Only the message goes on to the caller; the status and the retry delay stop here.
        if (!r) co_return std::unexpected(std::move(r.error().message));
        co_return std::move(*r);
    };
}

std::string decrire_erreur_reseau(const execution::http::ErreurHttp& erreur) {
    using execution::http::GenreErreurHttp;
    // These words go between the brackets of `injoignable`, as in "Dorsaline injoignable (délai
    // dépassé)". A TLS failure reads like a failed connection, while a refused certificate keeps
    // its own text.
    switch (erreur.genre) {
        case GenreErreurHttp::delai_depasse:
            return "délai dépassé";
        case GenreErreurHttp::certificat:
            return "certificat refusé";
        case GenreErreurHttp::connexion:
        case GenreErreurHttp::tls:
            return "connexion impossible";
        default:
            return "erreur réseau";
    }
}

// Reads only the form in whole seconds: " +120 " gives 120, and the HTTP date form gives none.
std::optional<uint64_t> lire_reessayer_apres(std::string_view valeur) {
    auto blanc = [](char x) { return x == ' ' || x == '\t'; };
    while (!valeur.empty() && blanc(valeur.front()))
        valeur.remove_prefix(1);
    while (!valeur.empty() && blanc(valeur.back()))
        valeur.remove_suffix(1);
    for (unsigned char x : valeur)
        if ((x < 0x20 && x != '\t') || x > 0x7E) return std::nullopt;
    if (valeur.starts_with('+')) valeur.remove_prefix(1);
    // Checked after the sign is removed, so a lone "+" gives none instead of 0. A second sign is
    // refused by the digit test below.
    if (valeur.empty()) return std::nullopt;
    uint64_t total = 0;
    for (char x : valeur) {
        if (x < '0' || x > '9') return std::nullopt;
        const auto chiffre = static_cast<uint64_t>(x - '0');
        // Tested before multiplying, since unsigned overflow would wrap silently. With total
        // 1844674407370955161, a digit 5 reaches exactly UINT64_MAX and is accepted, while a digit
        // 6 gives none.
        if (total > (UINT64_MAX - chiffre) / 10) return std::nullopt;
        total = total * 10 + chiffre;
    }
    return total;
}

}  // namespace tarvenn::dorsaline
