// Reading the relay's "/etat" into the link's status.
#include "dorsaline/etat_poste.h"

#include "commun/json_analyse.h"
#include "dorsaline/acces_dorsaline.h"
#include "dorsaline/appairage_stocke.h"
#include "dorsaline/lecture_json_relais.h"
#include "dorsaline/module_dorsaline.h"

namespace tarvenn::dorsaline {
namespace {

// Asks the relay for this station's state with a signed GET and merges the answer into the link's
// status. The refresh step first tries to reload a stored pairing, then relire_etat_poste sends
// the request, checks the reply and has lire_etat_poste parse it. Success or failure ends up in
// one expected value, applied in a single published change. A failed reading touches only
// en_ligne, so the last known activity and consent stay.
std::optional<EtatEnregistrementPoste> lire_enregistrement(const commun::Json& o) {
    if (!o.is_object()) return std::nullopt;
    EtatEnregistrementPoste e;
    if (!lecture::booleen(o, "accepte", e.accepte) ||
        !lecture::entier_non_signe(o, "tailleMax", e.taille_max) ||
        !lecture::booleen(o, "supprimerApres", e.supprimer_apres) ||
        !lecture::entier_non_signe(o, "morceauMax", e.morceau_max))
        return std::nullopt;
    return e;
}

asio::awaitable<void> rafraichir_etat_poste(coeur::CoeurPartage c, ClientRelais client) {
    (void)recharger_appairage(*c);
    auto lecture = relire_etat_poste(c, client);
    co_await std::move(lecture);
}

}  // namespace

std::expected<EtatPoste, std::string> lire_etat_poste(std::string_view corps) {
    const auto illisible = std::unexpected(std::string(texte_reponse_illisible));
    auto v = commun::analyser_json_strict(corps);
    if (!v || !v->is_object()) return illisible;
    EtatPoste e;
    if (!lecture::booleen(*v, "actif", e.actif) || !lecture::booleen(*v, "ouvrirFiche", e.ouvrir_fiche) ||
        !lecture::booleen(*v, "afficherNomAppelant", e.afficher_nom_appelant))
        return illisible;
    // Absent or null leaves the optional empty, which relire_etat_poste takes as "no news" on the
    // consent.
    if (const auto* m = lecture::membre(*v, "enregistrement"); m && !m->is_null()) {
        e.enregistrement = lire_enregistrement(*m);
        // One badly typed member in this object makes the whole answer unreadable, so nothing is
        // applied by halves.
        if (!e.enregistrement) return illisible;
    }
    return e;
}

asio::awaitable<void> relire_etat_poste(coeur::CoeurPartage c, ClientRelais client) {
    auto connexion = connexion_courante(*c, client);
    if (!connexion) co_return;
    RequeteRelais requete{"GET", "/etat", {}, false};
    auto envoi = requete_signee_relais(*connexion, requete);
    auto reponse = co_await std::move(envoi);
    // A placeholder error: each branch below replaces it, whether for no reply, a refused reply,
    // an unreadable body or a good one.
    std::expected<EtatPoste, ErreurRelais> etat = std::unexpected(ErreurRelais{});
    if (!reponse) {
        etat = std::unexpected(std::move(reponse.error()));
    } else if (auto v = verifier_reponse_relais(*reponse); !v) {
        etat = std::unexpected(std::move(v.error()));
    } else if (auto lu = lire_etat_poste(reponse->corps); !lu) {
        // The reply's status goes into the error, so that an unreadable body still counts as
        // contact with the relay.
        etat = std::unexpected(erreur_relais(reponse->statut, lu.error()));
    } else {
        etat = std::move(*lu);
    }
    // The link is modified only after the exchange, so its lock is not held across the co_await.
    coeur::modifier_et_publier(*c, lien_dorsaline(*c), [&](LienDorsaline& lien) {
        auto& d = lien.statut;
        if (etat) {
            d.en_ligne = true;
            d.actif = etat->actif;
            // Without this member the previous consent is kept, not reset to false.
            if (etat->enregistrement) d.enregistrement_accepte = etat->enregistrement->accepte;
        } else {
            // An error with a status means that the relay did answer, hence online; without one it
            // was not reached.
            d.en_ligne = etat.error().statut.has_value();
        }
    });
}

suivi::EtapeRafraichissement etape_etat_poste(ClientRelais client) {
    // The client is captured by value because the step outlives this call and may run many times.
    return {"état du poste chez Dorsaline",
            [client](coeur::CoeurPartage c) { return rafraichir_etat_poste(c, client); }};
}

}  // namespace tarvenn::dorsaline
