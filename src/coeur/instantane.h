// The state snapshot: one complete, owned copy of what the interface shows, built from the core state after
// every change and written as the JSON object of the command and event `etat`.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/peripheriques.h"
#include "coeur/appel.h"
#include "commun/liste_partagee.h"
#include "reglages/reglages.h"

namespace tarvenn::commun {
class EcrivainJson;
}

namespace tarvenn::coeur {

enum class EtatInscription { non_configure, demarrage, inscription, inscrit, echec, moteur_absent };
std::string_view mot(EtatInscription valeur);

struct VueInscription {
    EtatInscription etat = EtatInscription::non_configure;
    std::optional<std::string> detail;
    std::optional<std::string> identite;
    bool operator==(const VueInscription&) const = default;
};

struct VueCompteSip {
    bool configure = false;
    std::optional<std::string> identite;
    std::optional<std::string> serveur;
    bool operator==(const VueCompteSip&) const = default;
};

struct FichePoste {
    std::string cabinet;
    std::string libelle;
    std::string nom_transfert;
    std::vector<std::string> agences;
    std::vector<std::string> cabinets;
    std::optional<bool> transferts_seulement;
    bool mobile = false;
    bool operator==(const FichePoste&) const = default;
};

struct VueStandard {
    bool configure = false;
    std::optional<std::string> identite;
    EtatInscription etat = EtatInscription::non_configure;
    std::optional<std::string> detail;
    std::optional<FichePoste> fiche;
    bool chiffre = false;
    bool operator==(const VueStandard&) const = default;
};

struct MembreAnnuaire {
    std::string id;
    std::string nom;
    std::string cabinet;
    std::optional<std::string> organisation;
    std::optional<std::string> numero;
    bool joignable = false;
    bool operator==(const MembreAnnuaire&) const = default;
};

struct VueAnnuaire {
    // Shared with the core's last merge while its sources stay the same.
    commun::ListePartagee<Destinataire> destinataires;
    bool dorsaline = false;
    bool standard = false;
    std::optional<std::string> qor;
    std::vector<std::string> qor_organisations;
    std::optional<ChoixEnregistrement> enregistrement_cabinet;
    std::vector<MembreAnnuaire> membres;
    bool operator==(const VueAnnuaire&) const = default;
};

// The practice-management status kept in the core state, and its view with the queue counts.
struct StatutDorsaline {
    bool appaire = false;
    std::optional<std::string> cabinet;
    std::optional<std::string> poste;
    std::optional<std::string> collaborateur;
    std::optional<std::string> domaine;
    bool actif = false;
    bool enregistrement_accepte = false;
    bool en_ligne = false;
    bool operator==(const StatutDorsaline&) const = default;
};

struct VueDorsaline {
    StatutDorsaline statut;
    uint64_t file_en_attente = 0;
    uint64_t televersements_en_attente = 0;
    bool cle_identification = false;
    bool operator==(const VueDorsaline&) const = default;
};

struct VueMessagerie {
    bool disponible = false;
    std::optional<uint32_t> nouveaux;
    bool operator==(const VueMessagerie&) const = default;
};

struct VuePeripheriques {
    std::vector<audio::PeripheriqueAudio> micros;
    std::vector<audio::PeripheriqueAudio> haut_parleurs;
    std::vector<std::string> manquants;
    bool operator==(const VuePeripheriques&) const = default;
};

struct VueConfort {
    bool synchronise = false;
    std::optional<std::string> detail;
    bool operator==(const VueConfort&) const = default;
};

struct LigneSortante {
    std::string etablissement;
    std::string agence;
    std::string cabinet;
    std::optional<std::string> numero_presente;
    bool disponible = false;
    std::optional<std::string> urgence_presente;
    std::optional<std::string> adresse_urgence;
    bool cabinet_presente = false;
    bool operator==(const LigneSortante&) const = default;
};

struct SortiePoste {
    std::optional<std::string> par_defaut;
    std::vector<LigneSortante> lignes;
    std::optional<bool> actifs;
    std::optional<uint32_t> simultanes_max;
    bool operator==(const SortiePoste&) const = default;
};

struct NumeroContact {
    std::string libelle;
    std::string numero;
    bool operator==(const NumeroContact&) const = default;
};

struct ContactAnnuaire {
    std::string nom;
    std::optional<std::string> fonction;
    std::vector<NumeroContact> numeros;
    std::vector<std::string> agences;
    std::string cabinet;
    std::optional<std::string> cible;
    bool operator==(const ContactAnnuaire&) const = default;
};

struct MessageriePoste {
    bool disponible = false;
    uint32_t non_lus = 0;
    uint64_t revision = 0;
    std::optional<std::string> erreur;
    bool operator==(const MessageriePoste&) const = default;
};

struct OccupantRef {
    std::string id;
    std::optional<std::string> nom;
    bool operator==(const OccupantRef&) const = default;
};

struct VueOccupant {
    bool partage = false;
    std::optional<std::string> poste;
    std::optional<OccupantRef> personne;
    std::optional<std::string> fin;
    bool operator==(const VueOccupant&) const = default;
};

struct VuePoste {
    std::optional<std::string> version_annuaire;
    std::optional<SortiePoste> sortie;
    std::optional<std::string> ligne_sortante;
    std::vector<std::string> avertissements;
    std::vector<ContactAnnuaire> contacts;
    std::optional<std::string> relais_media;
    std::optional<std::string> fil_notifie;
    std::optional<std::string> fil_a_ouvrir;
    std::map<std::string, std::string> cabinets;
    MessageriePoste messagerie;
    std::optional<VueOccupant> occupant;
    bool operator==(const VuePoste&) const = default;
};

struct Instantane {
    std::string version;
    VueInscription inscription;
    VueCompteSip compte_sip;
    VueStandard standard;
    VueAnnuaire annuaire;
    VueDorsaline dorsaline;
    std::vector<VueAppel> appels;
    bool ne_pas_deranger = false;
    Reglages reglages;
    // The settings are defaults standing in for a reglages.json that did not read or was set aside
    // (EtatCoeur::reglages_non_lus): the services keep what the user set there.
    bool reglages_non_lus = false;
    uint64_t manques_non_vus = 0;
    VueMessagerie messagerie;
    VuePeripheriques peripheriques;
    bool simule = false;
    uint64_t revision_historique = 0;
    VueConfort confort;
    VuePoste poste;
    bool operator==(const Instantane&) const = default;
};

// The station's outgoing lines and its contacts as JSON, as the snapshot writes them and as the kept
// directory file stores them.
void ecrire_sortie(commun::EcrivainJson& e, const SortiePoste& sortie);
void ecrire_contacts(commun::EcrivainJson& e, const std::vector<ContactAnnuaire>& contacts);

// The snapshot as a JSON object, members in their fixed order, and its compact text.
nlohmann::ordered_json json_etat(const Instantane& instantane);
std::string json_texte_etat(const Instantane& instantane);

// A member's last written text, the value it was written from, and how many times it was written.
template <class T>
struct MembreEcrit {
    std::optional<T> valeur;
    std::string texte;
    uint64_t revision = 0;
};

// The members whose text the publications keep.
enum class MembreEtat { standard, annuaire, appels, reglages, peripheriques, poste };

// Writes the snapshots one after the other, as `json_texte_etat` does, but keeps the text of each larger
// member with the value it came from: a member equal to its value in the last snapshot is copied from its
// kept text, so that an engine event that moves one call rewrites the calls and the small members alone.
class EcritureEtat {
  public:
    // The snapshot's text, valid until the next call.
    std::string_view ecrire(const Instantane& instantane);
    // The snapshot's text when it differs from the last text this call handed out, valid until the next call;
    // nothing when it is the same (the window already shows it).
    std::optional<std::string_view> ecrire_si_change(const Instantane& instantane);
    // Bumped each time the member is written again.
    uint64_t revision(MembreEtat membre) const;

  private:
    std::string texte_;
    // The last text `ecrire_si_change` handed out; empty before the first (a snapshot's text never is).
    std::string change_;
    MembreEcrit<VueStandard> standard_;
    MembreEcrit<VueAnnuaire> annuaire_;
    MembreEcrit<std::vector<VueAppel>> appels_;
    MembreEcrit<Reglages> reglages_;
    MembreEcrit<VuePeripheriques> peripheriques_;
    MembreEcrit<VuePoste> poste_;
};

}  // namespace tarvenn::coeur
