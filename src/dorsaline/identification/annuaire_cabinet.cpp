// The cabinet directory loaded from the identification API, and the client search.
#include "dorsaline/identification/annuaire_cabinet.h"

#include <fmt/format.h>

#include <set>

#include "coeur/numero.h"
#include "coeur/placement_appel.h"
#include "commun/json_analyse.h"
#include "commun/texte.h"
#include "commun/url.h"
#include "dorsaline/acces_dorsaline.h"
#include "dorsaline/identification/textes_identification.h"
#include "dorsaline/module_dorsaline.h"

namespace tarvenn::dorsaline {
namespace {

using J = commun::Json;

// Loads the cabinet's directory from the identification API into the link, and answers client
// searches from the same API without storing them. Both accept several JSON shapes and key names,
// skip entries lacking a name or a usable number, and drop repeated numbers. For the directory,
// the entries are gathered with the kind their list imposes, cleaned one by one, then swapped in
// as a whole under the link's lock.
std::optional<std::string> texte_rogne(const J& objet, std::string_view cle) {
    auto it = objet.find(std::string(cle));
    if (it == objet.end() || !it->is_string()) return std::nullopt;
    auto t = commun::rogner(it->get_ref<const std::string&>());
    // Blank text counts as absent, which lets premier_texte go on to its next key.
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

// The order of `cles` is the order of preference: with "poste" blank and "numero" at "12", the
// result is "12".
std::optional<std::string> premier_texte(const J& objet, std::initializer_list<std::string_view> cles) {
    for (auto cle : cles)
        if (auto t = texte_rogne(objet, cle)) return t;
    return std::nullopt;
}

std::string court(std::string_view texte) {
    // Spaces are squeezed before the cut, so that runs of them do not use up the limit of 80.
    return couper(resserrer_espaces(texte), 80);
}

}  // namespace

std::optional<Destinataire> normaliser_destinataire(const Destinataire& destinataire) {
    Destinataire d = destinataire;
    d.nom = court(d.nom);
    if (d.agence) {
        d.agence = court(*d.agence);
        // A blank agency becomes none, so that an agency which is present always has text.
        if (d.agence->empty()) d.agence.reset();
    }
    auto numero = coeur::cible_ou_numero(d.numero);
    // The name is tested after shortening, so one made only of spaces is refused too.
    if (!numero || numero->empty() || d.nom.empty()) return std::nullopt;
    d.numero = std::move(*numero);
    return d;
}

std::vector<Destinataire> lire_membres_annuaire(const std::vector<MembreAnnuaireBrut>& membres) {
    std::vector<Destinataire> liste;
    std::set<std::string> numeros;
    for (const auto& [membre, force] : membres) {
        // The limit counts kept entries: those skipped below do not use up places.
        if (liste.size() >= annuaire_cabinet_max) break;
        if (!membre || !membre->is_object()) continue;
        const J& m = *membre;
        auto nom = premier_texte(m, {"nomComplet", "libelle"});
        // The separate first and last names serve only when no full name is given.
        if (!nom) nom = assembler_nom(texte_rogne(m, "prenom"), texte_rogne(m, "nom"));
        if (!nom) continue;
        auto numero = premier_texte(m, {"poste", "numero", "telephone", "sip"});
        if (!numero) continue;
        Destinataire d;
        d.nom = *nom;
        d.numero = *numero;
        if (force) {
            // The kind imposed by the list wins over whatever the entry says of itself.
            d.genre = *force;
        } else {
            auto mot = premier_texte(m, {"type"});
            if (!mot) mot = texte_rogne(m, "genre");
            // ASCII case is ignored, so "agence" and "Agence" both match; another word, or none,
            // gives conseiller.
            d.genre = mot && majuscules_ascii(*mot) == "AGENCE" ? GenreDestinataire::agence
                                                                : GenreDestinataire::conseiller;
        }
        d.agence = texte_rogne(m, "agence");
        auto normalise = normaliser_destinataire(d);
        // Compared after normalising, so two spellings that normalise to the same number count
        // once, and the first entry wins.
        if (!normalise || !numeros.insert(normalise->numero).second) continue;
        liste.push_back(std::move(*normalise));
    }
    return liste;
}

asio::awaitable<void> charger_annuaire_cabinet(coeur::CoeurPartage c, ClientIdentificationPartage client) {
    auto config = coeur::config_identification(*c);
    if (!config) {
        // Without a configuration, members loaded under an earlier one must not remain.
        lien_dorsaline(*c).verrouiller()->membres = {};
        co_return;
    }
    const auto url = fmt::format("{}/api/caller-id/membres", config->adresse);
    const auto cle = config->cle;
    auto envoi = requete_api_identification(client, url, cle);
    auto corps = co_await std::move(envoi);
    // Some(list) on success; none with `vider` for a failure that carries a status.
    std::optional<std::vector<Destinataire>> nouvelle;
    // Together with `nouvelle` this gives three outcomes: replace the list, empty it, or leave it
    // alone.
    bool vider = false;
    if (!corps) {
        // A failure without a status keeps the last list, so a lost connection does not wipe the
        // directory.
        vider = corps.error().statut.has_value();
    } else if (auto doc = commun::analyser_json_strict(*corps, commun::DoublonsJson::gardes); !doc) {
        vider = true;
    } else {
        // These entries point into `doc`, so they must be read before it goes out of scope at the
        // end of this chain of branches.
        std::vector<MembreAnnuaireBrut> membres;
        bool lisible = false;
        if (doc->is_array()) {
            lisible = true;
            for (const auto& m : *doc)
                membres.emplace_back(&m, std::nullopt);
        } else if (doc->is_object()) {
            const std::pair<const char*, std::optional<GenreDestinataire>> listes[] = {
                {"membres", std::nullopt},
                {"conseillers", GenreDestinataire::conseiller},
                {"agences", GenreDestinataire::agence}};
            // The order matters: for a number present in several lists, the entry from "membres"
            // is kept, then the one from "conseillers".
            for (const auto& [cle_liste, force] : listes) {
                auto it = doc->find(cle_liste);
                if (it == doc->end() || !it->is_array()) continue;
                // An empty array is enough: {"membres":[]} is a valid directory with nobody in it.
                lisible = true;
                for (const auto& m : *it)
                    membres.emplace_back(&m, force);
            }
        }
        if (lisible)
            nouvelle = lire_membres_annuaire(membres);
        else
            vider = true;
    }
    // When neither case holds, the previous members stay in place.
    coeur::modifier_et_publier(*c, lien_dorsaline(*c), [&](LienDorsaline& lien) {
        if (nouvelle)
            lien.membres = commun::ListePartagee(std::move(*nouvelle));
        else if (vider)
            lien.membres = {};
    });
}

namespace {

asio::awaitable<void> rafraichir_annuaire_cabinet(coeur::CoeurPartage c, ClientIdentificationPartage client) {
    // A key already in its slot is not read again; otherwise the stored one is put there before
    // the loading starts.
    if (!copie_cle_identification(*c))
        if (auto cle = charger_cle_identification(*c->coffre))
            coeur::modifier_et_publier(*c, cle_identification(*c),
                                       [&](std::optional<std::string>& fente) { fente = std::move(cle); });
    auto chargement = charger_annuaire_cabinet(c, client);
    co_await std::move(chargement);
}

}  // namespace

suivi::EtapeRafraichissement etape_annuaire_cabinet(ClientIdentificationPartage client) {
    return {"annuaire du cabinet",
            [client](coeur::CoeurPartage c) { return rafraichir_annuaire_cabinet(c, client); }};
}

asio::awaitable<J> rechercher_clients(coeur::CoeurPartage c, ClientIdentificationPartage client,
                                      std::string q) {
    const auto requete = couper(resserrer_espaces(q), 80);
    // Counts characters, not bytes: "é" takes two bytes in UTF-8 but is still too short to search.
    if (commun::compter_scalaires(requete) < 2) co_return J::array();
    auto config = coeur::config_identification(*c);
    if (!config) co_return J::array();
    // Encoded because the typed text may hold spaces or "&", which would break the query string.
    const auto url = fmt::format("{}/api/caller-id/recherche?q={}", config->adresse,
                                 commun::encoder_composant_url(requete));
    const auto cle = config->cle;
    auto envoi = requete_api_identification(client, url, cle);
    auto corps = co_await std::move(envoi);
    // Failures give an empty array, so the caller cannot tell them from a search without a match.
    if (!corps) co_return J::array();
    auto doc = commun::analyser_json_strict(*corps, commun::DoublonsJson::gardes);
    if (!doc) co_return J::array();
    // Points into `doc`, which lives until the coroutine ends.
    const J* liste = nullptr;
    if (doc->is_array()) {
        liste = &*doc;
    } else if (doc->is_object()) {
        // "clients" is looked at only when "resultats" is missing or not an array.
        for (const char* cle_liste : {"resultats", "clients"}) {
            auto it = doc->find(cle_liste);
            if (it != doc->end() && it->is_array()) {
                liste = &*it;
                break;
            }
        }
    }
    if (!liste) co_return J::array();
    J resultats = J::array();
    std::set<std::string> numeros;
    for (const auto& r : *liste) {
        if (resultats.size() >= resultats_recherche_max) break;
        if (!r.is_object()) continue;
        auto nom = premier_texte(r, {"nomComplet"});
        if (!nom) nom = assembler_nom(texte_rogne(r, "prenom"), texte_rogne(r, "nom"));
        if (!nom) continue;
        auto brut = premier_texte(r, {"numero", "telephone", "mobile"});
        if (!brut) continue;
        auto numero = coeur::nettoyer_numero(*brut);
        // The cleaned number is the key for duplicates: the first client with it is kept, even if
        // a later one has another name.
        if (!numero || !numeros.insert(*numero).second) continue;
        J sortie = J::object();
        sortie["nom"] = court(*nom);
        sortie["numero"] = *numero;
        auto agence = texte_rogne(r, "agence");
        // The member is written in every result, as null when there is no agency, so the shape
        // stays constant.
        sortie["agence"] = agence ? J(court(*agence)) : J();
        resultats.push_back(std::move(sortie));
    }
    co_return resultats;
}

}  // namespace tarvenn::dorsaline
