// The client card: lenient reading, link rule, interface JSON and the two card commands.
#include "dorsaline/identification/fiche_client.h"

#include <algorithm>
#include <chrono>
#include <map>

#include "coeur/numero.h"
#include "coeur/operations_coeur.h"
#include "commun/json_analyse.h"
#include "commun/json_ecriture.h"
#include "commun/url.h"
#include "suivi/noms_contacts.h"

namespace tarvenn::dorsaline {
namespace {

// Less than this left of the relay's limit after the card's request: no contact search is started.
constexpr std::chrono::milliseconds reste_min_recherche_contact{250};

using J = commun::Json;

// The listed members of one object, each met once; a wrong JSON type sets `ok` false.
struct Lecteur {
    // The pointers lead into the parsed document and own nothing, so the document must outlive the
    // reader. `std::less<>` lets trouver search with a string_view without building a string.
    std::map<std::string, const J*, std::less<>> membres;
    // Once false it stays false: reading goes on with empty values, and the caller checks it once
    // after the last read.
    bool ok = true;

    const J* trouver(std::string_view cle) const {
        auto it = membres.find(cle);
        return it == membres.end() ? nullptr : it->second;
    }
    // An absent member reads as an empty text without fault, but null is a wrong type here, unlike
    // in `option`. A task with `"titre": null` is therefore dropped, while one with `"echeance":
    // null` is kept.
    std::string texte(std::string_view cle) {
        const J* v = trouver(cle);
        if (!v) return {};
        if (!v->is_string()) {
            ok = false;
            return {};
        }
        return v->get<std::string>();
    }
    // Absent and null both mean no value; any other type that is not a string is a fault.
    std::optional<std::string> option(std::string_view cle) {
        const J* v = trouver(cle);
        if (!v || v->is_null()) return std::nullopt;
        if (!v->is_string()) {
            ok = false;
            return std::nullopt;
        }
        return v->get<std::string>();
    }
    bool booleen(std::string_view cle) {
        const J* v = trouver(cle);
        if (!v) return false;
        // Null counts as a wrong type here too; only an absent member gives false without fault.
        if (!v->is_boolean()) {
            ok = false;
            return false;
        }
        return v->get<bool>();
    }
};

// None when `v` is not an object or a listed key comes twice. `alias` is read as `cible` (both count as one).
std::optional<Lecteur> lecteur(const J& v, std::initializer_list<std::string_view> cles,
                               std::string_view alias = {}, std::string_view cible = {}) {
    if (!v.is_object()) return std::nullopt;
    Lecteur l;
    for (const auto& [cle, valeur] : v.items()) {
        std::string_view nom = cle;
        // The renaming comes before the duplicate check. An exchange holding both `objet` and
        // `resume` thus meets `resume` twice and is refused whole.
        if (!alias.empty() && nom == alias) nom = cible;
        bool connu = false;
        for (auto k : cles)
            connu = connu || k == nom;
        // Unlisted keys are passed over before the duplicate check, so they may be repeated or
        // hold any type without harm.
        if (!connu) continue;
        if (!l.membres.emplace(std::string(nom), &valeur).second) return std::nullopt;
    }
    return l;
}

// An absent member or one that is not an array gives an empty list, not an error. An element that
// `lire` refuses is left out and the rest are still read.
template <class T, class F>
std::vector<T> liste(const J* v, F lire, std::size_t limite = SIZE_MAX) {
    std::vector<T> sortie;
    if (!v || !v->is_array()) return sortie;
    for (const auto& e : *v) {
        // The limit counts accepted elements, not those met: with a limit of 30 and 2 unreadable
        // elements among the first 32, all 30 good ones are kept.
        if (sortie.size() >= limite) break;
        if (auto lu = lire(e)) sortie.push_back(std::move(*lu));
    }
    return sortie;
}

// Call it only after every read of the element, since those reads are what set `ok`.
template <class T>
std::optional<T> si_lisible(const Lecteur& l, T valeur) {
    if (!l.ok) return std::nullopt;
    return valeur;
}

std::optional<LienFoyer> lire_foyer(const J& v) {
    auto l = lecteur(v, {"nom", "lien", "url"});
    if (!l) return std::nullopt;
    // The values fill the struct by position, so the order of the reads must follow the order of
    // its fields. The same holds for the readers below.
    LienFoyer f{l->texte("nom"), l->texte("lien"), l->option("url")};
    return si_lisible(*l, std::move(f));
}
std::optional<Echange> lire_echange(const J& v) {
    // The summary may come under either name, `objet` or `resume`, and is stored as `resume`.
    auto l = lecteur(v, {"date", "canal", "resume"}, "objet", "resume");
    if (!l) return std::nullopt;
    Echange e{l->texte("date"), l->texte("canal"), l->texte("resume")};
    return si_lisible(*l, std::move(e));
}
std::optional<Tache> lire_tache(const J& v) {
    auto l = lecteur(v, {"titre", "echeance"});
    if (!l) return std::nullopt;
    Tache t{l->texte("titre"), l->option("echeance")};
    return si_lisible(*l, std::move(t));
}
std::optional<ClientFiche> lire_client_fiche(const J& v) {
    auto l = lecteur(v, {"id", "nom", "depuis"});
    if (!l) return std::nullopt;
    ClientFiche c{l->texte("id"), l->option("nom"), l->option("depuis")};
    // An absent id reads as an empty text, so this one test refuses both a missing and an empty
    // id.
    if (c.id.empty()) return std::nullopt;
    return si_lisible(*l, std::move(c));
}
std::optional<SinistreFiche> lire_sinistre(const J& v) {
    auto l = lecteur(v, {"nature", "date", "statut", "numero"});
    if (!l) return std::nullopt;
    SinistreFiche s{l->texte("nature"), l->option("date"), l->texte("statut"), l->option("numero")};
    return si_lisible(*l, std::move(s));
}
std::optional<DossierFiche> lire_dossier(const J& v) {
    auto l = lecteur(v, {"produit", "statut", "date", "numero"});
    if (!l) return std::nullopt;
    DossierFiche d{l->texte("produit"), l->texte("statut"), l->option("date"), l->option("numero")};
    return si_lisible(*l, std::move(d));
}
// Unlike the client's id, an absent `personneId` is accepted here and stays an empty text.
std::optional<FicheDuNumero> lire_fiche_du_numero(const J& v) {
    auto l = lecteur(v, {"personneId", "prenom", "nom", "titulaire", "raisonSociale"});
    if (!l) return std::nullopt;
    FicheDuNumero f{l->texte("personneId"), l->option("prenom"), l->option("nom"), l->booleen("titulaire"),
                    l->option("raisonSociale")};
    return si_lisible(*l, std::move(f));
}

}  // namespace

// Strict on the card's own texts and flag, lenient on its lists and client. The body `{}` gives an
// empty card with `disponible` false, while `[]` is an error.
std::expected<FicheClient, std::string> lire_fiche_client(std::string_view corps) {
    // lecteur refuses a listed key given twice, which it can do only if the parser leaves both in
    // the document.
    auto doc = commun::analyser_json_strict(corps, commun::DoublonsJson::gardes);
    if (!doc) return std::unexpected(doc.error());
    auto l = lecteur(
        *doc, {"disponible", "nom", "url", "foyer", "contrats", "echanges", "taches", "urlNouvelleTache",
               "urlNouveauRdv", "urlEcrire", "client", "sinistres", "dossiers", "fiches"});
    if (!l) return std::unexpected(std::string(texte_reponse_illisible));
    FicheClient f;
    f.disponible = l->booleen("disponible");
    f.nom = l->option("nom");
    f.url = l->option("url");
    f.url_nouvelle_tache = l->option("urlNouvelleTache");
    f.url_nouveau_rdv = l->option("urlNouveauRdv");
    f.url_ecrire = l->option("urlEcrire");
    // Checked before the lists because only the reads above can set `ok`; trouver never does. So
    // `"nom": 3` fails the whole card, while `"foyer": 3` only gives an empty list.
    if (!l->ok) return std::unexpected(std::string(texte_reponse_illisible));
    f.foyer = liste<LienFoyer>(l->trouver("foyer"), lire_foyer);
    f.contrats = liste<ContratClient>(l->trouver("contrats"), lire_contrat, contrats_max);
    f.echanges = liste<Echange>(l->trouver("echanges"), lire_echange);
    f.taches = liste<Tache>(l->trouver("taches"), lire_tache);
    // A null, malformed or id-less client leaves `f.client` empty and the rest of the card stands.
    if (const J* c = l->trouver("client")) f.client = lire_client_fiche(*c);
    f.sinistres = liste<SinistreFiche>(l->trouver("sinistres"), lire_sinistre);
    f.dossiers = liste<DossierFiche>(l->trouver("dossiers"), lire_dossier);
    f.fiches = liste<FicheDuNumero>(l->trouver("fiches"), lire_fiche_du_numero);
    return f;
}

// Must run between reading and writing the card, since json_fiche_client writes the links as it
// finds them.
void filtrer_urls_fiche(std::string_view origine, FicheClient& f) {
    auto filtrer = [&](std::optional<std::string>& lien) {
        // An absent link stays absent; a present one is replaced by what url_admin returns for it.
        if (lien) lien = suivi::url_admin(origine, *lien);
    };
    filtrer(f.url);
    filtrer(f.url_nouvelle_tache);
    filtrer(f.url_nouveau_rdv);
    filtrer(f.url_ecrire);
    for (auto& m : f.foyer)
        filtrer(m.url);
    // Only an absent name is filled in. An empty text sent as the card's name counts as present
    // and stays.
    if (!f.nom && f.client && f.client->nom) f.nom = f.client->nom;
}

// Absent top-level texts are written as null and empty lists as `[]`, so those keys are always
// there. Three members are left out instead when absent: a household link's `url`, the `client`
// object and its `depuis`.
J json_fiche_client(const FicheClient& f) {
    J o = J::object();
    o["disponible"] = f.disponible;
    o["nom"] = commun::texte_ou_nul(f.nom);
    o["url"] = commun::texte_ou_nul(f.url);
    J foyer = J::array();
    for (const auto& m : f.foyer) {
        // A braced list of pairs that each start with a string becomes a JSON object, not an
        // array.
        J e = {{"nom", m.nom}, {"lien", m.lien}};
        if (m.url) e["url"] = *m.url;
        foyer.push_back(std::move(e));
    }
    o["foyer"] = std::move(foyer);
    J contrats = J::array();
    for (const auto& k : f.contrats)
        contrats.push_back(json_contrat(k));
    o["contrats"] = std::move(contrats);
    J echanges = J::array();
    for (const auto& e : f.echanges)
        echanges.push_back(J{{"date", e.date}, {"canal", e.canal}, {"resume", e.resume}});
    o["echanges"] = std::move(echanges);
    J taches = J::array();
    for (const auto& t : f.taches)
        taches.push_back(J{{"titre", t.titre}, {"echeance", commun::texte_ou_nul(t.echeance)}});
    o["taches"] = std::move(taches);
    o["urlNouvelleTache"] = commun::texte_ou_nul(f.url_nouvelle_tache);
    o["urlNouveauRdv"] = commun::texte_ou_nul(f.url_nouveau_rdv);
    o["urlEcrire"] = commun::texte_ou_nul(f.url_ecrire);
    if (f.client) {
        J c = {{"id", f.client->id}, {"nom", commun::texte_ou_nul(f.client->nom)}};
        if (f.client->depuis) c["depuis"] = *f.client->depuis;
        o["client"] = std::move(c);
    }
    J sinistres = J::array();
    for (const auto& s : f.sinistres)
        sinistres.push_back(J{{"nature", s.nature},
                              {"date", commun::texte_ou_nul(s.date)},
                              {"statut", s.statut},
                              {"numero", commun::texte_ou_nul(s.numero)}});
    o["sinistres"] = std::move(sinistres);
    J dossiers = J::array();
    for (const auto& d : f.dossiers)
        dossiers.push_back(J{{"produit", d.produit},
                             {"statut", d.statut},
                             {"date", commun::texte_ou_nul(d.date)},
                             {"numero", commun::texte_ou_nul(d.numero)}});
    o["dossiers"] = std::move(dossiers);
    J fiches = J::array();
    for (const auto& p : f.fiches)
        fiches.push_back(J{{"personneId", p.personne_id},
                           {"prenom", commun::texte_ou_nul(p.prenom)},
                           {"nom", commun::texte_ou_nul(p.nom)},
                           {"titulaire", p.titulaire},
                           {"raisonSociale", commun::texte_ou_nul(p.raison_sociale)}});
    o["fiches"] = std::move(fiches);
    return o;
}

// Both parameters are taken by value so that the coroutine's frame holds them across the wait; a
// reference could outlive the caller's string.
asio::awaitable<std::expected<FicheClient, ErreurRelais>> demander_fiche_client(ConnexionRelais connexion,
                                                                                std::string chemin) {
    RequeteRelais requete;
    requete.methode = "GET";
    requete.chemin = chemin;
    auto envoi = requete_signee_relais(connexion, requete);
    auto reponse = co_await std::move(envoi);
    if (!reponse) co_return std::unexpected(std::move(reponse.error()));
    // The answer is checked before its body is read, so a refusal by the relay is reported as such
    // and not as an unreadable card.
    if (auto v = verifier_reponse_relais(*reponse); !v) co_return std::unexpected(std::move(v.error()));
    auto f = lire_fiche_client(reponse->corps);
    // The parser's own message is dropped: callers get one fixed text along with the answer's
    // status.
    if (!f) co_return std::unexpected(erreur_relais(reponse->statut, texte_reponse_illisible));
    co_return std::move(*f);
}

// Tries the relay's card first, then a contact search for at least a name and a link. Each path
// ends in a card object, so the interface never gets null from this command.
asio::awaitable<J> fiche(coeur::CoeurPartage c, ClientRelais client, std::string numero) {
    auto connexion = connexion_courante(*c, client);
    // Without a connection nothing is sent and the answer is an empty card: `disponible` false,
    // null texts and empty lists.
    if (!connexion) co_return json_fiche_client(FicheClient{});
    const std::string indicatif = coeur::copie_reglages(*c).indicatif;
    // A number that cannot be normalised is sent as it was received.
    const auto x = coeur::normaliser_numero(numero, indicatif).value_or(numero);
    const auto chemin = "/fiche?numero=" + commun::encoder_composant_url(x);
    // A steady clock, so that a change of the system time during the request cannot distort the
    // time left.
    const auto debut = std::chrono::steady_clock::now();
    auto demande = demander_fiche_client(*connexion, chemin);
    auto resultat = co_await std::move(demande);
    // Any card that could be read ends the look-up here, even one with `disponible` false; the
    // contact search follows only a failed request.
    if (resultat) {
        filtrer_urls_fiche(connexion->origine, *resultat);
        co_return json_fiche_client(*resultat);
    }
    // One bound for the whole look-up: the contact search gets what the card's request left of the relay's
    // limit; with too little left it is not sent, and the card falls back as after a failed search.
    const auto reste = client.limite_totale - std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::steady_clock::now() - debut);
    suivi::DemandeContact demander;
    // If the limit were 5000 ms and the request took 4900, the 100 left would be under 250 and no
    // search would be sent. A request that overran makes the rest negative, which also ends in the
    // other branch.
    if (reste >= reste_min_recherche_contact) {
        auto borne = client;
        borne.limite_totale = reste;
        // Keeps the connection limit within the total: with 1000 ms left, a limit of 3000 becomes
        // 1000, and one of 500 stays.
        borne.limite_connexion = std::min(borne.limite_connexion, reste);
        demander = demande_contact(std::move(borne));
    } else {
        // Stands in for the search and fails at once without network use, so chercher_contact
        // follows its usual failure path. The lambda captures nothing, so its coroutine depends on
        // no captured state.
        demander = [](coeur::Appairage,
                      std::string) -> asio::awaitable<std::expected<suivi::ContactBrut, std::string>> {
            co_return std::unexpected(std::string("délai dépassé"));
        };
    }
    auto recherche = suivi::chercher_contact(c, numero, demander);
    auto trouve = co_await std::move(recherche);
    // `disponible` stays false and the lists empty: only the name and link come from the contact
    // search.
    FicheClient repli;
    repli.nom = trouve.nom;
    repli.url = trouve.url;
    co_return json_fiche_client(repli);
}

asio::awaitable<J> fiche_client(coeur::CoeurPartage c, ClientRelais client, std::string id_client,
                                std::optional<std::string> numero) {
    // From 8 to 40 bytes, ASCII letters, digits, `-` and `_` only: `abc-1234` passes, `abc1234` is
    // too short and `abc.1234` has a wrong character. Explicit ranges keep the test free of the
    // locale. It comes first, so a bad id sends nothing.
    const bool id_valide = id_client.size() >= 8 && id_client.size() <= 40 &&
                           std::ranges::all_of(id_client, [](unsigned char ch) {
                               return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') ||
                                      (ch >= '0' && ch <= '9') || ch == '-' || ch == '_';
                           });
    if (!id_valide) co_return J();
    auto connexion = connexion_courante(*c, client);
    if (!connexion) co_return J();
    auto chemin = "/fiche?clientId=" + commun::encoder_composant_url(id_client);
    // The number is an optional addition to the path, normalised as in `fiche` and sent as
    // received when that fails.
    if (numero) {
        const std::string indicatif = coeur::copie_reglages(*c).indicatif;
        chemin += "&numero=" + commun::encoder_composant_url(
                                   coeur::normaliser_numero(*numero, indicatif).value_or(*numero));
    }
    auto demande = demander_fiche_client(*connexion, chemin);
    auto resultat = co_await std::move(demande);
    // No contact search follows here, unlike in `fiche`: any failure gives null.
    if (!resultat) co_return J();
    filtrer_urls_fiche(connexion->origine, *resultat);
    co_return json_fiche_client(*resultat);
}

}  // namespace tarvenn::dorsaline
