// The two look-ups that name a ringing caller, the link rule of identification answers, and `contact`.
#include "dorsaline/identification/identification_appelant.h"

#include <arpa/inet.h>
#include <asio/experimental/awaitable_operators.hpp>

#include "coeur/historique_noms.h"
#include "coeur/numero.h"
#include "coeur/operations_coeur.h"
#include "commun/json_ecriture.h"
#include "commun/texte.h"
#include "commun/url.h"
#include "dorsaline/file_evenements.h"
#include "dorsaline/identification/textes_identification.h"
#include "dorsaline/module_dorsaline.h"
#include "execution/runtime.h"
#include "suivi/noms_contacts.h"

namespace tarvenn::dorsaline {
namespace {

// Finds out who is calling, through the identification API or the relay, and writes the answer
// onto the call in the core's table. The `lancer_...` functions copy their arguments and start a
// coroutine on the runtime; it awaits its answer, then looks the call up again by id, because the
// call may have ended meanwhile. Links in an API answer go through the base rule before the card
// is stored on the call. `contact` stands apart: it turns one look-up into the JSON answer of a
// command.
bool est_adresse_ip(std::string_view hote) {
    if (hote.starts_with('[')) return true;
    in_addr a{};
    return inet_pton(AF_INET, std::string(hote).c_str(), &a) == 1;
}

bool meme_origine(const commun::Url& a, const commun::Url& b) {
    return a.schema == b.schema && a.hote_minuscule() == b.hote_minuscule() && a.port == b.port;
}

bool accepte_par(const commun::Url& candidat, const commun::Url& base) {
    if (meme_origine(candidat, base)) return true;
    std::string hote = base.hote_minuscule();
    // An IP address has no subdomains, so a suffix match on it would mean nothing: only the same
    // origin counts.
    if (est_adresse_ip(hote)) return false;
    if (hote.starts_with("www.") && hote.find('.', 4) != std::string::npos) hote = hote.substr(4);
    // With a single-label base such as `localhost`, the suffix rule would take in a whole
    // top-level name.
    if (hote.find('.') == std::string::npos) return false;
    if (candidat.schema != "https" || candidat.port) return false;
    const auto h = candidat.hote_minuscule();
    // The dot before the base host is what keeps out names that merely end with the same letters.
    return h == hote || (h.size() > hote.size() && h.ends_with("." + hote));
}

}  // namespace

// What comes back is the trimmed or joined text itself, not a form rebuilt from the parsed URL. A
// joined path goes through the same tests as a full link.
std::optional<std::string> joindre_adresse_api(std::string_view lien, const std::vector<std::string>& bases) {
    const std::string rogne(commun::rogner(lien));
    std::string candidat = rogne;
    // Two leading slashes name another host, not a path, so such a link is not joined to the first
    // base and is parsed as it stands.
    if (rogne.starts_with('/') && !rogne.starts_with("//")) {
        if (bases.empty() || !commun::analyser_url(bases.front())) return std::nullopt;
        auto resolu = commun::resoudre_chemin(bases.front(), rogne);
        if (!resolu) return std::nullopt;
        candidat = std::move(*resolu);
    }
    // Measured after the join, in bytes, so the base's own length counts too.
    if (candidat.size() > lien_identification_max) return std::nullopt;
    auto url = commun::analyser_url(candidat);
    if (!url || (url->schema != "http" && url->schema != "https") || url->a_identifiants() ||
        url->hote.empty())
        return std::nullopt;
    // One accepting base is enough; a base that does not parse is skipped.
    for (const auto& b : bases) {
        auto base = commun::analyser_url(b);
        if (base && accepte_par(*url, *base)) return candidat;
    }
    return std::nullopt;
}

void filtrer_liens_client(ClientAppelant& client, const std::vector<std::string>& bases) {
    if (client.url) client.url = joindre_adresse_api(*client.url, bases);
    for (auto& e : client.historique)
        if (e.url) e.url = joindre_adresse_api(*e.url, bases);
}

void nommer_appel_dorsaline(coeur::TableAppels& table, std::string_view id_appel,
                            const std::optional<std::string>& nom) {
    // Without a name the call keeps the name and source it has.
    if (!nom) return;
    auto* a = table.par_id(id_appel);
    // The switch's name wins; a name from another source is replaced, and the source changes with
    // it so that the two stay in step.
    if (!a || a->vue.source_nom == coeur::SourceNom::standard) return;
    a->vue.nom = *nom;
    a->vue.source_nom = coeur::SourceNom::dorsaline;
}

asio::awaitable<void> identifier_appelant(coeur::CoeurPartage c, ClientIdentificationPartage client,
                                          std::string adresse, std::string cle, std::string numero,
                                          std::string id_appel) {
    auto recherche = rechercher_appelant_api(client, adresse, cle, numero);
    auto resultat = co_await std::move(recherche);
    // Two levels of failure: no result at all means the service gave no usable answer
    // (`indisponible`), while a result holding no client means it did not know the number
    // (`inconnu`).
    if (!resultat || !*resultat) {
        const auto etat_final =
            resultat ? coeur::EtatIdentification::inconnu : coeur::EtatIdentification::indisponible;
        coeur::modifier_appels_et_publier_si(*c, [&](coeur::TableAppels& t) {
            return coeur::marquer_identification(t.appels, id_appel, etat_final);
        });
        co_return;
    }
    ClientAppelant fiche = std::move(**resultat);
    const bool avec_liens =
        fiche.url || std::ranges::any_of(fiche.historique, [](const auto& h) { return h.url.has_value(); });
    if (avec_liens) {
        // The API address comes first because paths are joined to the first base; the paired
        // domain only widens what is accepted. Both are read now, after the answer, not when the
        // call began.
        std::vector<std::string> bases{coeur::copie_reglages(*c).adresse_identification};
        if (const auto statut = statut_dorsaline(*c); statut.appaire && statut.domaine)
            bases.push_back(*statut.domaine);
        filtrer_liens_client(fiche, bases);
    }
    const auto nom = assembler_nom(fiche.prenom, fiche.nom);
    // Done before the table is touched and even if the call has gone, so the name still reaches
    // the history. Without a name nothing is memorised.
    const bool noms_changes = nom && coeur::memoriser_noms(*c, numero, *nom, fiche.url);
    // Published when the call is still there or the history took the name.
    coeur::modifier_appels_et_publier_si(*c, [&](coeur::TableAppels& t) {
        auto* a = t.par_id(id_appel);
        if (!a) return noms_changes;
        nommer_appel_dorsaline(t, id_appel, nom);
        // The card and the state are set even when the switch's name was kept.
        a->vue.client = carte_pour_appel(fiche);
        a->vue.identification = coeur::EtatIdentification::trouve;
        return true;
    });
}

asio::awaitable<void> identifier_par_relais(coeur::CoeurPartage c, ClientRelais client,
                                            coeur::Appairage appairage, std::string numero,
                                            std::string indicatif, std::string id_appel) {
    using namespace asio::experimental::awaitable_operators;
    // A number that cannot be normalised is sent as received.
    const auto x = coeur::normaliser_numero(numero, indicatif).value_or(numero);
    auto connexion = connexion_relais(appairage, client);
    auto horloge = c->horloge;
    auto demande = demander_contact_relais(connexion, x);
    auto minuterie = horloge->dormir(limite_contact_relais);
    // The first operand to finish without an exception wins and the other is cancelled. Index 0 is
    // the relay's answer, index 1 the timer.
    auto gagnant = co_await (std::move(demande) || std::move(minuterie));
    if (gagnant.index() != 0) co_return;
    const auto& reponse = std::get<0>(gagnant);
    // Any other status, like a timeout, leaves the call untouched.
    if (!reponse || reponse->statut != "CONNU") co_return;
    coeur::modifier_appels_et_publier(
        *c, [&](coeur::TableAppels& t) { nommer_appel_relais(t.appels, id_appel, *reponse); });
}

void lancer_identification_api(coeur::Coeur& c, ClientIdentificationPartage client, std::string_view id_appel,
                               std::string_view numero, std::string_view adresse, std::string_view cle) {
    if (!c.runtime) return;
    // The shared pointer keeps the core alive for as long as the task runs.
    auto partage = c.shared_from_this();
    // The views may dangle once this function returns, so the task gets strings of its own.
    std::string a(adresse), k(cle), n(numero), id(id_appel);
    auto tache = identifier_appelant(partage, client, a, k, n, id);
    c.runtime->lancer(std::move(tache));
}

void lancer_identification_relais(std::shared_ptr<const coeur::Appairage> appairage, coeur::Coeur& c,
                                  const ClientRelais& client, std::string_view id_appel,
                                  std::string_view numero, std::string_view indicatif) {
    if (!c.runtime || !appairage) return;
    auto partage = c.shared_from_this();
    // The task works on its own copy of the pairing, taken at the start.
    coeur::Appairage copie = *appairage;
    std::string n(numero), i(indicatif), id(id_appel);
    auto tache = identifier_par_relais(partage, client, copie, n, i, id);
    c.runtime->lancer(std::move(tache));
}

asio::awaitable<commun::Json> contact(coeur::CoeurPartage c, ClientRelais client, std::string numero) {
    auto demander = demande_contact(client);
    auto recherche = suivi::chercher_contact(c, numero, demander);
    auto r = co_await std::move(recherche);
    // Indexed by the numeric value of `r.statut`, so the words must stay in the order of that
    // enumeration and cover all its values.
    static constexpr const char* mots[] = {"CONNU", "PLUSIEURS", "INCONNU", "INDISPONIBLE"};
    commun::Json o = commun::Json::object();
    o["statut"] = mots[static_cast<int>(r.statut)];
    o["nom"] = commun::texte_ou_nul(r.nom);
    o["url"] = commun::texte_ou_nul(r.url);
    co_return o;
}

}  // namespace tarvenn::dorsaline
