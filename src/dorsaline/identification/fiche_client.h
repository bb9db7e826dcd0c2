// The client card from the firm's relay: its lenient reading, the links kept on the cabinet's address, the
// JSON written for the interface, and the two card commands (by number, by client id) that never fail.
#pragma once

#include <asio/awaitable.hpp>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cadre/porte_commandes.h"
#include "coeur/coeur.h"
#include "dorsaline/identification/client_appelant.h"
#include "dorsaline/requete_relais.h"

namespace tarvenn::dorsaline {

struct ClientFiche {
    std::string id;
    std::optional<std::string> nom;
    std::optional<std::string> depuis;
};
struct FicheDuNumero {
    std::string personne_id;
    std::optional<std::string> prenom;
    std::optional<std::string> nom;
    bool titulaire = false;
    std::optional<std::string> raison_sociale;
};
struct DossierFiche {
    std::string produit;
    std::string statut;
    std::optional<std::string> date;
    std::optional<std::string> numero;
};
struct SinistreFiche {
    std::string nature;
    std::optional<std::string> date;
    std::string statut;
    std::optional<std::string> numero;
};
struct Echange {
    std::string date;
    std::string canal;
    std::string resume;
};
struct Tache {
    std::string titre;
    std::optional<std::string> echeance;
};
struct LienFoyer {
    std::string nom;
    std::string lien;
    std::optional<std::string> url;
};

struct FicheClient {
    bool disponible = false;
    std::optional<std::string> nom;
    std::optional<std::string> url;
    std::vector<LienFoyer> foyer;
    std::vector<ContratClient> contrats;
    std::vector<Echange> echanges;
    std::vector<Tache> taches;
    std::optional<std::string> url_nouvelle_tache;
    std::optional<std::string> url_nouveau_rdv;
    std::optional<std::string> url_ecrire;
    std::optional<ClientFiche> client;
    std::vector<SinistreFiche> sinistres;
    std::vector<DossierFiche> dossiers;
    std::vector<FicheDuNumero> fiches;
};

// The card of a 2xx body; an error text for a top-level fault (elements of lists are skipped one by one).
std::expected<FicheClient, std::string> lire_fiche_client(std::string_view corps);

// Every link through `url_admin` of the relay's origin; the card's name from its client when it has none.
void filtrer_urls_fiche(std::string_view origine, FicheClient& fiche);

commun::Json json_fiche_client(const FicheClient& fiche);

// Signed GET of a "/fiche" path read as a card ("réponse illisible" when a 2xx is not one).
asio::awaitable<std::expected<FicheClient, ErreurRelais>> demander_fiche_client(ConnexionRelais connexion,
                                                                                std::string chemin);

// The command `fiche`: the card of a number, or the contact look-up's name and link (never an error).
asio::awaitable<commun::Json> fiche(coeur::CoeurPartage c, ClientRelais client, std::string numero);

// The command `fiche_client`: the card of a client id, or null (never an error).
asio::awaitable<commun::Json> fiche_client(coeur::CoeurPartage c, ClientRelais client, std::string id_client,
                                           std::optional<std::string> numero);

}  // namespace tarvenn::dorsaline
