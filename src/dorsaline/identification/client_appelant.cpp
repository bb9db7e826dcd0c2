// Lenient reading of the identification API's client description and the contact card written for the
// interface.
#include "dorsaline/identification/client_appelant.h"

#include <array>
#include <set>

#include "commun/bornes_textes.h"
#include "commun/json_analyse.h"
#include "commun/json_ecriture.h"
#include "commun/texte.h"
#include "dorsaline/identification/textes_identification.h"

namespace tarvenn::dorsaline {
namespace {

using J = JsonCarte;

// Answers from the API are turned into a client structure, which is then written back out as the
// contact card. Reading runs from the envelope to the client to its single fields, and both
// envelope and client may come as an object or as an array read by position. The envelope and the
// client's plain texts are strict, so a wrong type there fails the whole answer; contracts,
// history entries and links are lenient and are simply left out when unusable. The writers work
// from the structures alone, so what reading dropped or cut cannot reappear in the card.
const J* membre(const J& objet, std::string_view cle) {
    if (!objet.is_object()) return nullptr;
    auto it = objet.find(std::string(cle));
    return it == objet.end() ? nullptr : &*it;
}

// Takes the pointer from `membre` as it is: absent, not a string and blank all give none.
std::optional<std::string> texte_rogne(const J* v) {
    if (!v || !v->is_string()) return std::nullopt;
    auto t = commun::rogner(v->get_ref<const std::string&>());
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

// A link, trimmed: one too long to open whole is left out, never cut.
std::optional<std::string> lien_rogne(const J* v) {
    auto lien = texte_rogne(v);
    if (lien && !commun::dans_la_borne(*lien, commun::bornes::lien_octets)) return std::nullopt;
    return lien;
}

// Accepts 1 to 128 ASCII letters, digits and `-_.:`, so "a:12" passes and "a/12" does not.
bool id_entree_valide(std::string_view id) {
    if (id.empty() || id.size() > 128) return false;
    for (unsigned char c : id) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '_' || c == '.' || c == ':';
        if (!ok) return false;
    }
    return true;
}

template <class T, class F>
std::vector<T> lire_liste(const J& v, std::size_t limite, F lire) {
    // The limit counts the elements kept, not those read: with a limit of 2 and an unusable first
    // element, the second and third are still taken. A value that is not an array gives an empty
    // list, not an error.
    std::vector<T> liste;
    if (!v.is_array()) return liste;
    for (const auto& element : v) {
        if (liste.size() >= limite) break;
        if (auto lu = lire(element)) liste.push_back(std::move(*lu));
    }
    return liste;
}

// A text or null, cut to `caracteres` characters where it enters: the names go on to the call, the
// snapshots, the history and the name cache.
std::expected<std::optional<std::string>, std::string> texte_strict(const J& v, std::string_view cle,
                                                                    std::size_t caracteres) {
    // Null is a legitimate absence, while a number or an object fails the whole client. An empty
    // string stays an empty string here, unlike in `texte_rogne`.
    if (v.is_null()) return std::optional<std::string>{};
    if (!v.is_string()) return std::unexpected("type invalide pour `" + std::string(cle) + "`");
    return std::optional<std::string>(commun::borner_caracteres(v.get_ref<const std::string&>(), caracteres));
}

// The order is part of the format: an index is both the position in the array form and the case
// number in `lire_champ_client`, so reordering the names would fill the wrong fields.
constexpr std::array<std::string_view, 9> champs_client = {
    "nom",        "prenom", "agence", "dernierContrat", "contrats", "derniereActivite",
    "historique", "sujets", "url"};

// One member of the client, by its index in `champs_client`.
std::expected<void, std::string> lire_champ_client(ClientAppelant& c, std::size_t i, const J& v) {
    switch (i) {
        case 0:
        case 1:
        case 2:
        case 5: {
            namespace bornes = commun::bornes;
            // Indexes 0 and 1, the two names, take the name limit; 2 and 5, the agency and the
            // last activity, take the label limit.
            const std::size_t borne = i < 2 ? bornes::nom_caracteres : bornes::libelle_caracteres;
            auto t = texte_strict(v, champs_client[i], borne);
            if (!t) return std::unexpected(t.error());
            (i == 0 ? c.nom : i == 1 ? c.prenom : i == 2 ? c.agence : c.derniere_activite) = std::move(*t);
            return {};
        }
        case 3:
            c.dernier_contrat = lire_contrat(v);
            return {};
        case 4:
            c.contrats = lire_liste<ContratClient>(v, contrats_max, lire_contrat);
            return {};
        case 6:
            c.historique =
                lire_liste<EntreeHistoriqueClient>(v, historique_max_entrees, lire_historique_client);
            return {};
        case 7:
            c.sujets = lire_liste<EntreeHistoriqueClient>(v, sujets_max, lire_historique_client);
            return {};
        // This is index 8, `url`. Both callers keep the index below the size of `champs_client`,
        // so no other value gets here.
        default:
            c.url = lien_rogne(&v);
            return {};
    }
}

J code_libelle(const CodeLibelle& c) {
    J o = J::object();
    o["code"] = c.code;
    o["libelle"] = c.libelle;
    return o;
}

}  // namespace

// Spaces are collapsed before the cut, so the limit is spent on the text that will be shown.
std::optional<std::string> nettoyer_texte(const J* valeur, std::size_t limite) {
    if (!valeur || !valeur->is_string()) return std::nullopt;
    auto t = resserrer_espaces(valeur->get_ref<const std::string&>());
    if (t.empty()) return std::nullopt;
    return couper_avec_points(t, limite);
}

// A bare string fills only the label. An object without a usable label borrows its code, so
// {"code":"AUTO"} gives "AUTO" for both; a missing value leaves both empty.
CodeLibelle lire_code_libelle(const J* valeur) {
    CodeLibelle r;
    if (!valeur) return r;
    if (valeur->is_string()) {
        r.libelle = nettoyer_texte(valeur).value_or("");
    } else if (valeur->is_object()) {
        r.code = nettoyer_texte(membre(*valeur, "code")).value_or("");
        r.libelle = nettoyer_texte(membre(*valeur, "libelle")).value_or(r.code);
    }
    return r;
}

std::optional<ContratClient> lire_contrat(const J& valeur) {
    if (!valeur.is_object()) return std::nullopt;
    ContratClient c;
    c.type = lire_code_libelle(membre(valeur, "type"));
    // When the type yields no label, the contract's own `libelle` is tried, then `produit`; the
    // second is read only if the first gives nothing.
    if (c.type.libelle.empty())
        c.type.libelle = nettoyer_texte(membre(valeur, "libelle"))
                             .or_else([&] { return nettoyer_texte(membre(valeur, "produit")); })
                             .value_or("");
    c.statut = lire_code_libelle(membre(valeur, "statut"));
    c.compagnie = nettoyer_texte(membre(valeur, "compagnie"));
    c.date_effet = nettoyer_texte(membre(valeur, "dateEffet"));
    c.numero = nettoyer_texte(membre(valeur, "numero"));
    // A contract needs a status label, a company or a type label to be kept. A number or an
    // effective date alone is not enough: {"numero":"12"} is dropped.
    if (c.statut.libelle.empty() && !c.compagnie && c.type.libelle.empty()) return std::nullopt;
    return c;
}

std::optional<EntreeHistoriqueClient> lire_historique_client(const J& valeur) {
    if (!valeur.is_object()) return std::nullopt;
    EntreeHistoriqueClient e;
    if (const J* t = membre(valeur, "type"); t && t->is_string())
        e.type = majuscules_ascii(commun::rogner(t->get_ref<const std::string&>()));
    e.date = texte_rogne(membre(valeur, "date"));
    // The date is kept as text and only shortened; it is not parsed or checked.
    if (e.date) e.date = commun::borner_caracteres(*e.date, commun::bornes::libelle_caracteres);
    const J* sante = membre(valeur, "sante");
    // A health entry gets a fixed label and returns here, before its own label, id, extract and
    // link are read, so none of them reaches the card. Reading any of them above this point would
    // break that; only the type and date are kept.
    if (sante && sante->is_boolean() && sante->get<bool>()) {
        e.libelle = texte_entree_sante;
        return e;
    }
    auto libelle = nettoyer_texte(membre(valeur, "libelle"), 120);
    if (!libelle) return std::nullopt;
    e.libelle = std::move(*libelle);
    // A malformed id costs the entry its id only, whereas a missing label above drops the whole
    // entry.
    if (auto id = texte_rogne(membre(valeur, "id")); id && id_entree_valide(*id)) e.id = std::move(id);
    e.extrait = nettoyer_texte(membre(valeur, "extrait"), 280);
    e.url = lien_rogne(membre(valeur, "url"));
    return e;
}

std::expected<std::optional<ClientAppelant>, std::string> lire_client_appelant(const J& valeur) {
    if (valeur.is_null()) return std::optional<ClientAppelant>{};
    ClientAppelant c;
    // By position, a shorter array is fine and leaves the remaining fields at their defaults: two
    // elements set only `nom` and `prenom`. More than nine is an error.
    if (valeur.is_array()) {
        if (valeur.size() > champs_client.size()) return std::unexpected("client : trop de membres");
        for (std::size_t i = 0; i < valeur.size(); ++i)
            if (auto r = lire_champ_client(c, i, valeur[i]); !r) return std::unexpected(r.error());
        return std::optional<ClientAppelant>(std::move(c));
    }
    if (!valeur.is_object()) return std::unexpected("client : type invalide");
    std::set<std::size_t> vus;
    for (const auto& [cle, v] : valeur.items()) {
        for (std::size_t i = 0; i < champs_client.size(); ++i) {
            if (cle != champs_client[i]) continue;
            // Repeats are tracked by field index, so only known members can be refused as
            // duplicates; unknown ones match no name and are ignored.
            if (!vus.insert(i).second) return std::unexpected("membre en double `" + cle + "`");
            if (auto r = lire_champ_client(c, i, v); !r) return std::unexpected(r.error());
        }
    }
    return std::optional<ClientAppelant>(std::move(c));
}

std::expected<ReponseIdentification, std::string> lire_reponse_identification(std::string_view corps) {
    // The parser is asked to keep duplicate members so that the checks here and in
    // `lire_client_appelant` can see and refuse them.
    auto doc = commun::analyser_json_strict(corps, commun::DoublonsJson::gardes);
    if (!doc) return std::unexpected(doc.error());
    ReponseIdentification r;
    auto lire_trouve = [&](const J& v) -> std::expected<void, std::string> {
        if (!v.is_boolean()) return std::unexpected("`trouve` n'est pas un booléen");
        r.trouve = v.get<bool>();
        return {};
    };
    auto lire_client = [&](const J& v) -> std::expected<void, std::string> {
        auto c = lire_client_appelant(v);
        if (!c) return std::unexpected(c.error());
        r.client = std::move(*c);
        return {};
    };
    const J& racine = *doc;
    if (racine.is_array()) {
        // By position, the flag comes first and the client second. Either may be missing, and an
        // empty array gives the default answer.
        if (racine.size() > 2) return std::unexpected("réponse : trop de membres");
        if (racine.size() > 0)
            if (auto t = lire_trouve(racine[0]); !t) return std::unexpected(t.error());
        if (racine.size() > 1)
            if (auto c = lire_client(racine[1]); !c) return std::unexpected(c.error());
        return r;
    }
    if (!racine.is_object()) return std::unexpected("réponse : type invalide");
    bool trouve_vu = false, client_vu = false;
    for (const auto& [cle, v] : racine.items()) {
        if (cle == "trouve") {
            // `std::exchange` marks the member as seen and returns the earlier mark, so the first
            // occurrence passes and the second fails.
            if (std::exchange(trouve_vu, true)) return std::unexpected("membre en double `trouve`");
            if (auto t = lire_trouve(v); !t) return std::unexpected(t.error());
        } else if (cle == "client") {
            if (std::exchange(client_vu, true)) return std::unexpected("membre en double `client`");
            if (auto c = lire_client(v); !c) return std::unexpected(c.error());
        }
    }
    return r;
}

// Company and effective date are written as null when unknown, but `numero` is left out
// altogether, so a reader must allow for its absence.
J json_contrat(const ContratClient& c) {
    J o = J::object();
    o["type"] = code_libelle(c.type);
    o["compagnie"] = commun::texte_ou_nul(c.compagnie);
    o["statut"] = code_libelle(c.statut);
    o["dateEffet"] = commun::texte_ou_nul(c.date_effet);
    if (c.numero) o["numero"] = *c.numero;
    return o;
}

// Serves both the history and the subjects. `date` is null when unknown, while `id`, `extrait` and
// `url` appear only when set, as for a health entry, which has none of the three.
J json_historique_client(const std::vector<EntreeHistoriqueClient>& entrees) {
    J liste = J::array();
    for (const auto& e : entrees) {
        J o = J::object();
        o["type"] = e.type;
        o["libelle"] = e.libelle;
        o["date"] = commun::texte_ou_nul(e.date);
        if (e.id) o["id"] = *e.id;
        if (e.extrait) o["extrait"] = *e.extrait;
        if (e.url) o["url"] = *e.url;
        liste.push_back(std::move(o));
    }
    return liste;
}

J json_contact_client(const ClientAppelant& c) {
    J o = J::object();
    o["nom"] = commun::texte_ou_nul(c.nom);
    o["prenom"] = commun::texte_ou_nul(c.prenom);
    o["agence"] = commun::texte_ou_nul(c.agence);
    // A default `J` is JSON null, so the member is present even without a last contract.
    o["dernierContrat"] = c.dernier_contrat ? json_contrat(*c.dernier_contrat) : J();
    J contrats = J::array();
    for (const auto& k : c.contrats)
        contrats.push_back(json_contrat(k));
    o["contrats"] = std::move(contrats);
    o["derniereActivite"] = commun::texte_ou_nul(c.derniere_activite);
    o["historique"] = json_historique_client(c.historique);
    o["sujets"] = json_historique_client(c.sujets);
    o["url"] = commun::texte_ou_nul(c.url);
    return o;
}

// The link is handed over beside the card as well as inside it; both come from the same client and
// therefore agree.
coeur::CarteClientAppel carte_pour_appel(const ClientAppelant& client) {
    return coeur::CarteClientAppel{json_contact_client(client), client.url};
}

}  // namespace tarvenn::dorsaline
