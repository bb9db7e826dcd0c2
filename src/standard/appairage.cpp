// Pairing by code: normalisation, request, strict answer, application in order, relay fallback.
#include "standard/appairage.h"

#include "commun/bornes_textes.h"
#include "commun/json_analyse.h"
#include "commun/json_ecriture.h"
#include "commun/json_lecture.h"
#include "commun/texte.h"
#include "commun/url.h"
#include "dorsaline/module_dorsaline.h"
#include "execution/runtime.h"
#include "journal/journal.h"
#include "standard/annuaire_standard.h"
#include "standard/erreur_transport.h"
#include "standard/module_standard.h"
#include "standard/poste_standard.h"
#include "supervision/module_supervision.h"

namespace tarvenn::standard {

using commun::champ;
using commun::champ_borne;
using commun::champ_defaut;
using commun::ContexteLecture;
using commun::Json;
using commun::ResultatLecture;

// The names the station's card shows, bounded as the switch gives them.
constexpr std::size_t nom_max = commun::bornes::libelle_caracteres;

// A line whose id or names are over their bounds is refused with the list that carries it: its id goes back
// to the switch whole, and its names tell the lines apart.
ResultatLecture lire_json(const Json& v, LignePoste& l, const ContexteLecture& c) {
    using commun::champ_dans_la_borne;
    namespace bornes = commun::bornes;
    // `etablissement` is the one member measured in bytes, and its absence is an error; the two
    // names share the bound of the station card.
    return commun::lire_enregistrement(
        v, l, c, "struct LignePoste",
        {champ_dans_la_borne("etablissement", &LignePoste::etablissement, bornes::identifiant_octets,
                             commun::Mesure::octets, commun::SiAbsent::erreur),
         champ_dans_la_borne("cabinet", &LignePoste::cabinet, nom_max),
         champ_dans_la_borne("agence", &LignePoste::agence, nom_max), champ("active", &LignePoste::active)});
}

// The code and domain are read here without judging their form. `verifier_adresse_relais` does
// that during application, so a malformed relay code spoils only the relay part and not the whole
// pairing.
ResultatLecture lire_json(const Json& v, RelaisDorsaline& r, const ContexteLecture& c) {
    return commun::lire_enregistrement(
        v, r, c, "struct RelaisDorsaline",
        {champ_borne("cabinet", &RelaisDorsaline::cabinet, nom_max), champ("code", &RelaisDorsaline::code),
         champ("domaine", &RelaisDorsaline::domaine)});
}

// The encryption, directory and network blocks stay raw JSON at this stage and go to their own
// readers in `appliquer`. One that cannot be used there is passed over without refusing the
// pairing.
ResultatLecture lire_json(const Json& v, ConfigurationRecue& r, const ContexteLecture& c) {
    using C = ConfigurationRecue;
    return commun::lire_enregistrement(
        v, r, c, "struct ConfigurationRecue",
        {champ("version", &C::version), champ_borne("cabinet", &C::cabinet, nom_max),
         champ("serveur", &C::serveur), champ("identifiant", &C::identifiant),
         champ("motDePasse", &C::motDePasse), champ_borne("libelle", &C::libelle, nom_max),
         champ_borne("nomTransfert", &C::nomTransfert, nom_max), champ_defaut("agences", &C::agences),
         champ_defaut("cabinets", &C::cabinets), champ("transfertsSeulement", &C::transfertsSeulement),
         champ_defaut("mobile", &C::mobile), champ_defaut("lignes", &C::lignes),
         champ("chiffrement", &C::chiffrement), champ("annuaire", &C::annuaire), champ("reseau", &C::reseau),
         champ("dorsaline", &C::dorsaline)});
}

namespace {

constexpr std::string_view alphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

auto journal_appairage() {
    return journal("tarvenn_phone_lib::standard");
}

// Plain range tests do not depend on the locale and accept a negative `char`, which `std::isalnum`
// does not.
bool alnum_ascii(char ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9');
}

// What `demander` hands to `appliquer`: the answer as read, and the account built from it once its
// scheme is set and it has passed the check.
struct Recu {
    ConfigurationRecue configuration;
    moteur::CompteStandard compte;
};

// Asks the pairing service and checks the answer without applying it. Failures come back as the
// French message itself, and `appairer_poste` compares that text to choose the relay fallback, so
// the 404 wordings steer control flow as well as inform the user.
asio::awaitable<std::expected<Recu, std::string>> demander(ClientStandardPartage s, std::string code,
                                                           std::optional<std::string> nom) {
    auto client = client_http_appairage(*s);
    auto normal = normaliser_code_appairage(code);
    if (!normal) co_return std::unexpected(std::string(texte_code_illisible));
    nlohmann::ordered_json corps;
    corps["code"] = *normal;
    // A name with nothing left after cleaning is left out of the body, not sent as an empty text.
    if (auto n = nettoyer_nom_appairage(nom)) corps["nom"] = *n;
    auto requete = preparer_requete_standard(client, "POST", s->configuration.adresse_appairage);
    ajouter_corps_json(requete, corps.dump());
    auto envoi = envoyer_brut(std::move(requete));
    execution::http::ResultatHttp reponse = co_await std::move(envoi);
    if (!reponse) {
        // A refused certificate keeps its own message. Other transport failures are reported as a
        // 503 would be, with the text saying the service does not respond.
        if (reponse.error().genre == execution::http::GenreErreurHttp::certificat)
            co_return std::unexpected(std::string(texte_certificat_standard_refuse));
        co_return std::unexpected(erreur_appairage(503));
    }
    if (reponse->statut == 404) {
        // A 404 has two readings. With a JSON body the pairing service itself answered and does
        // not know the code; with any other body, such as an HTML error page, something else
        // answers at that address and the code is not to blame.
        auto doc = commun::analyser_json_borne<nlohmann::json>(reponse->corps);
        co_return std::unexpected(doc.is_discarded() ? std::string(texte_service_introuvable)
                                                     : erreur_appairage(404));
    }
    if (reponse->statut < 200 || reponse->statut > 299)
        co_return std::unexpected(erreur_appairage(static_cast<uint16_t>(reponse->statut)));
    auto configuration = lire_configuration_recue(reponse->corps);
    if (!configuration) co_return std::unexpected(std::string("Réponse du service illisible."));
    if (configuration->version != 1)
        co_return std::unexpected(
            std::string("Cette version de l'application est trop ancienne : mettez-la à jour."));
    // The scheme is settled before the check, so the account that is checked is the very one that
    // gets stored.
    auto compte = s->services->schema_sip(compte_recu(*configuration));
    if (auto message = s->services->verifier_compte_standard(compte)) co_return std::unexpected(*message);
    // The configuration can be moved here because the account has already been built from it.
    co_return Recu{std::move(*configuration), std::move(compte)};
}

// Gives the address and the code, or nothing if either fails. A prefixed code is refused, and so
// is an address whose checked form is not https; the checked form is returned, not the received
// text.
std::optional<std::pair<std::string, std::string>> verifier_adresse_relais(const RelaisDorsaline& relais) {
    auto code = code_appairage_court(relais.code);
    if (!code) return std::nullopt;
    auto adresse = commun::verifier_adresse_cabinet(relais.domaine);
    if (!adresse || !adresse->starts_with("https://")) return std::nullopt;
    return std::pair{*adresse, *code};
}

std::optional<std::string> cabinet_dorsaline(coeur::Coeur& c) {
    return dorsaline::statut_dorsaline(c).cabinet;
}

// The three keys are written in every case, so the interface can read `cabinet` and `erreur`
// without testing for their presence.
commun::Json json_dorsaline(bool appaire, const std::optional<std::string>& cabinet,
                            const std::optional<std::string>& erreur) {
    commun::Json o;
    o["appaire"] = appaire;
    o["cabinet"] = commun::texte_ou_nul(cabinet);
    o["erreur"] = commun::texte_ou_nul(erreur);
    return o;
}

// Only a refusal to store the account ends this with an error. A directory that cannot be read
// leads to a reload, and a relay failure is reported inside the result while the switch stays
// paired.
asio::awaitable<std::expected<commun::Json, std::string>> appliquer(ClientStandardPartage s, Recu recu) {
    auto& c = *s->coeur;
    // A reference into `recu`, which lives in the coroutine frame and so outlasts the suspensions
    // below; `recu` must not be moved from before the end.
    const auto& conf = recu.configuration;
    // 1. The encryption block, never with an engine restart.
    std::optional<nlohmann::ordered_json> bloc;
    // The reader expects a document with a `chiffrement` member, so the bare block is wrapped
    // again under that name.
    if (conf.chiffrement)
        bloc = s->services->lire_bloc_chiffrement(nlohmann::ordered_json{{"chiffrement", *conf.chiffrement}});
    // The block inside the directory serves only when the answer's own block is missing or
    // unreadable.
    if (!bloc && conf.annuaire) bloc = s->services->lire_bloc_chiffrement(*conf.annuaire);
    if (bloc) s->services->adopter_chiffrement_standard(c, *bloc, recu.compte, false);
    // 2. The switch account.
    auto sauvegarde = s->services->ecrire_compte_standard(s->coeur, recu.compte);
    // The save is awaited before the station record is touched, so no record is kept for an
    // account that was refused.
    std::optional<std::string> refus = co_await std::move(sauvegarde);
    if (refus) co_return std::unexpected(*refus);
    // 3. The station record.
    coeur::FichePoste fiche{conf.cabinet, conf.libelle,  conf.nomTransfert,
                            conf.agences, conf.cabinets, conf.transfertsSeulement,
                            conf.mobile};
    // The record and its deferred write are set in the same callback, so what is kept and what
    // goes to disk come from the same `fiche`.
    supervision::changer_fiche_standard(c, [&](std::optional<coeur::FichePoste>& gardee) {
        gardee = fiche;
        ecrire_poste_standard_differe(c, fiche);
        return true;
    });
    coeur::publier_etat(c);
    // 4. The directory, or a reload.
    std::optional<coeur::AnnuairePostes> annuaire;
    if (conf.annuaire) annuaire = lire_annuaire_recu(*s, *conf.annuaire);
    if (annuaire) {
        // The directory's own server wins; the network block only fills a gap, and is wrapped
        // under `reseau` for its reader.
        if (!annuaire->stun && conf.reseau)
            annuaire->stun = lire_stun_reseau(nlohmann::ordered_json{{"reseau", *conf.reseau}});
        // This directory came inside the pairing answer and has no entity tag, so the next reload
        // is unconditional and fetches it whole.
        enregistrer_annuaire_standard(s, std::move(*annuaire), std::nullopt, false);
    } else if (c.runtime) {
        // Started in the background: the pairing result does not wait for the reload or depend on
        // it.
        c.runtime->lancer(relire_annuaire_standard(s));
    }
    // 5. The practice-management relay.
    commun::Json dorsaline(nullptr);
    // Without a relay in the answer `dorsaline` stays null, which the interface can tell apart
    // from a relay that was tried and failed.
    if (conf.dorsaline) {
        auto relais = verifier_adresse_relais(*conf.dorsaline);
        if (!relais) {
            dorsaline =
                json_dorsaline(false, std::nullopt,
                               "Le code Dorsaline reçu est illisible : appairez Dorsaline dans Réglages › "
                               "Dorsaline.");
        } else {
            auto envoi = s->services->appairer_relais(s->coeur, relais->first, relais->second);
            std::expected<void, std::string> r = co_await std::move(envoi);
            if (r) {
                auto cabinet = cabinet_dorsaline(c);
                // The name from the relay's own status comes first, then the one in the pairing
                // answer; an empty name is not used, so the result carries no name instead.
                if (!cabinet && !conf.dorsaline->cabinet.empty()) cabinet = conf.dorsaline->cabinet;
                dorsaline = json_dorsaline(true, cabinet, std::nullopt);
            } else {
                dorsaline = json_dorsaline(false, std::nullopt, r.error());
            }
        }
    }
    commun::Json resultat;
    resultat["cabinet"] = conf.cabinet;
    resultat["libelle"] = conf.libelle;
    resultat["agences"] = conf.agences;
    resultat["standard"] = true;
    resultat["dorsaline"] = dorsaline;
    resultat["lignes"] = json_lignes(conf.lignes);
    co_return resultat;
}

}  // namespace

// Reduces a typed code to one spelling. "qor a73b-k9qx" loses its separators and becomes
// QORA73BK9QX, 11 characters, which split into the prefix QOR and the body A73BK9QX and return as
// QOR-A73B-K9QX. An 8-character code returns bare, without hyphens.
std::optional<std::string> normaliser_code_appairage(std::string_view texte) {
    // The bound is on the raw bytes, separators included, before any work is done on them.
    if (texte.size() > 64) return std::nullopt;
    std::string t;
    std::size_t pos = 0;
    while (pos < texte.size()) {
        const std::size_t debut = pos;
        auto c = commun::lire_scalaire(texte, pos);
        // `lire_scalaire` moves `pos` forward, so `debut` marks where the character began. Bytes
        // that are not a separator are copied as they stand, malformed ones included, and the
        // ASCII test below refuses those.
        if (c && (commun::est_espace_blanc(*c) || *c == U'-')) continue;
        for (std::size_t i = debut; i < pos; ++i) {
            char ch = texte[i];
            t += (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
        }
    }
    // This comes before the length test so that bytes and characters are the same count from here
    // on.
    for (unsigned char o : t)
        if (o >= 0x80) return std::nullopt;
    if (t.size() != 8 && t.size() != 11) return std::nullopt;
    std::string prefixe = t.size() == 11 ? t.substr(0, 3) : std::string();
    std::string corps = t.substr(prefixe.size());
    // Look-alike letters are folded in the body only: O1IL2345 becomes 01112345.
    for (char& ch : corps) {
        if (ch == 'I' || ch == 'L') ch = '1';
        if (ch == 'O') ch = '0';
        if (alphabet.find(ch) == std::string_view::npos) return std::nullopt;
    }
    if (prefixe.empty()) return corps;
    // The prefix accepts any ASCII letter or digit and is not folded, so the O of QOR stays an O.
    for (char ch : prefixe)
        if (!alnum_ascii(ch)) return std::nullopt;
    return prefixe + "-" + corps.substr(0, 4) + "-" + corps.substr(4);
}

std::optional<std::string> code_appairage_court(std::string_view texte) {
    auto n = normaliser_code_appairage(texte);
    // A prefixed code is 13 characters in normal form, hyphens included, so the length alone tells
    // the two forms apart.
    if (!n || n->size() != 8) return std::nullopt;
    return n;
}

std::optional<std::string> nettoyer_nom_appairage(const std::optional<std::string>& nom) {
    if (!nom || nom->empty()) return std::nullopt;
    std::string joint;
    std::string mot;
    std::size_t pos = 0;
    // Closes the current word. The joining space is added only between two words, so leading,
    // trailing and repeated white space disappears: "  Poste   2 " becomes "Poste 2".
    auto finir = [&] {
        if (mot.empty()) return;
        if (!joint.empty()) joint += ' ';
        joint += mot;
        mot.clear();
    };
    while (pos < nom->size()) {
        auto c = commun::lire_scalaire(*nom, pos);
        if (!c) continue;
        // White space is tested before controls are filtered, so a control character that counts
        // as white space separates two words and does not glue them together.
        if (commun::est_espace_blanc(*c)) {
            finir();
        } else {
            commun::ajouter_utf8(mot, *c);
        }
    }
    finir();
    std::string filtre;
    pos = 0;
    while (pos < joint.size()) {
        auto c = commun::lire_scalaire(joint, pos);
        if (c && !commun::est_controle(*c)) commun::ajouter_utf8(filtre, *c);
    }
    // The cut counts characters and not bytes, so an accented letter is not split. Trimming comes
    // after it because the sixtieth character may be a joining space.
    std::string coupe(commun::couper_scalaires(filtre, 60));
    std::string net(commun::rogner(coupe));
    if (net.empty()) return std::nullopt;
    return net;
}

std::string erreur_appairage(uint16_t statut) {
    switch (statut) {
        case 400:
        case 404:
            return texte_code_invalide;
        case 429:
            return "Trop d'essais depuis ce réseau. Réessayez dans un quart d'heure.";
        default:
            return "Le service d'appairage ne répond pas. Réessayez dans un instant.";
    }
}

// An exact text comparison. Since 400 and 404 share one message, a 400 from the service also
// counts as an unknown code and opens the relay fallback.
bool appairage_introuvable(std::string_view message) {
    return message == erreur_appairage(404) || message == texte_service_introuvable;
}

std::expected<ConfigurationRecue, std::string> lire_configuration_recue(std::string_view corps) {
    // Duplicates are kept while parsing so that the strict reader can still see a member given
    // twice and refuse it.
    return commun::lire_texte_json<ConfigurationRecue>(corps, ConfigurationRecue{},
                                                       commun::DoublonsJson::gardes);
}

std::expected<std::vector<LignePoste>, std::string> lire_lignes(const nlohmann::ordered_json& valeur) {
    return commun::lire_valeur_json<std::vector<LignePoste>>(valeur);
}

commun::Json json_lignes(const std::vector<LignePoste>& lignes) {
    // Starting from an array makes an empty list come out as [] and not as null.
    commun::Json tableau = commun::Json::array();
    for (const auto& l : lignes) {
        commun::Json o;
        o["etablissement"] = l.etablissement;
        o["agence"] = l.agence;
        o["cabinet"] = l.cabinet;
        o["active"] = l.active;
        tableau.push_back(std::move(o));
    }
    return tableau;
}

// The fields are copied as received; `demander` sets the scheme and checks the account afterwards.
moteur::CompteStandard compte_recu(const ConfigurationRecue& configuration) {
    return moteur::CompteStandard{configuration.serveur, configuration.identifiant, configuration.motDePasse};
}

ClientHttp client_http_appairage(const ClientStandard& s) {
    return construire_client_http(s, delai_ordinaire, true);
}

// The switch's service is asked first. Once it accepts the code its outcome is final, even if
// applying it fails; the relay is tried only when the code is unknown there.
asio::awaitable<std::expected<commun::Json, std::string>> appairer_poste(ClientStandardPartage s,
                                                                         std::string code,
                                                                         std::optional<std::string> nom) {
    const auto court = code_appairage_court(code);
    auto demande = demander(s, code, std::move(nom));
    std::expected<Recu, std::string> recu = co_await std::move(demande);
    if (recu) {
        auto application = appliquer(s, std::move(*recu));
        std::expected<commun::Json, std::string> resultat = co_await std::move(application);
        co_return resultat;
    }
    // Both conditions are needed: a prefixed code is never offered to the relay, and neither is a
    // bare one after an outage or a certificate refusal, whose message is returned as it is.
    if (!court || !appairage_introuvable(recu.error())) co_return std::unexpected(recu.error());
    journal_appairage()->info("code inconnu du standard : essai auprès de Dorsaline");
    auto envoi = s->services->appairer_relais(s->coeur, s->configuration.origine_dorsaline, *court);
    std::expected<void, std::string> relais = co_await std::move(envoi);
    // The relay's own message is dropped: the user typed one code, and the answer is that it is
    // invalid or expired.
    if (!relais) co_return std::unexpected(std::string(texte_code_invalide));
    auto cabinet = cabinet_dorsaline(*s->coeur);
    // The keys match those of `appliquer`, so the interface reads one form; `standard` is false
    // and the station parts are empty. A missing firm name is an empty text here but is passed on
    // as absent in the `dorsaline` object.
    commun::Json resultat;
    resultat["cabinet"] = cabinet.value_or("");
    resultat["libelle"] = "";
    resultat["agences"] = commun::Json::array();
    resultat["standard"] = false;
    resultat["dorsaline"] = json_dorsaline(true, cabinet, std::nullopt);
    resultat["lignes"] = commun::Json::array();
    co_return resultat;
}

}  // namespace tarvenn::standard
