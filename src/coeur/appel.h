// One telephone call as the phone core keeps it: its public view shown to the interface, its private members,
// its enumerations, and the one constructor with the identifier, instant and URI-parameter helpers it uses.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "coeur/carte_client_appel.h"
#include "reglages/listes_persistees.h"

namespace tarvenn::coeur {

using tarvenn::EtatEnregistrement;
using tarvenn::IssueAppel;
using tarvenn::Sens;

enum class PhaseAppel { sonne, numerotation, en_cours, attente, transfert, termine };
enum class QualiteAppel { inconnue, bonne, moyenne, mauvaise };
enum class EtatIdentification { en_cours, trouve, inconnu, indisponible };
enum class SourceNom { dorsaline, standard, reseau };

std::string_view mot(PhaseAppel valeur);
std::string_view mot(QualiteAppel valeur);
std::string_view mot(EtatIdentification valeur);
std::string_view mot(SourceNom valeur);

struct MesuresAppel {
    double perte = 0;
    double gigue = 0;
    double rtt = 0;
    bool operator==(const MesuresAppel&) const = default;
};

struct NoteTransfert {
    std::string texte;
    std::string de;
    bool operator==(const NoteTransfert&) const = default;
};

// What the interface sees of a call, members in their written order.
struct VueAppel {
    std::string id;
    Sens sens = Sens::entrant;
    PhaseAppel phase = PhaseAppel::sonne;
    std::optional<std::string> numero;
    std::optional<std::string> nom;
    std::string debut;
    std::optional<std::string> decroche_le;
    // The user answered and the call is not established yet: the interface says it is connecting, and why it
    // cannot when the computer has no sound.
    bool decrocher_demande = false;
    bool muet = false;
    bool enregistre = false;
    bool enregistrement_proposable = false;
    QualiteAppel qualite = QualiteAppel::inconnue;
    std::optional<MesuresAppel> mesures;
    std::optional<std::string> lie_a;
    bool conference = false;
    std::optional<CarteClientAppel> client;
    std::optional<EtatIdentification> identification;
    bool via_standard = false;
    std::optional<std::string> transfert_vers;
    std::optional<std::string> agence_appelee;
    std::optional<std::string> transfere_par;
    std::optional<SourceNom> source_nom;
    std::optional<std::string> organisation;
    std::optional<std::string> appel_service;
    std::optional<std::string> logiciel_nom;
    std::optional<NoteTransfert> note_transfert;
    bool attente_distante = false;
    bool chiffre = false;
    // A hold or resume of the user's is on its way to the engine, which has not confirmed it yet: the phase
    // is the one asked, not yet the wire's. Clicks meanwhile change only the phase, whose wish goes to the
    // engine once it has answered (one hold or resume of a call at a time with the engine).
    bool bascule_en_cours = false;
    bool operator==(const VueAppel&) const = default;
};

// An audio file the engine writes for a call: voie 0 = sent ("-enc.wav"), 1 = received ("-dec.wav").
struct FichierEnregistrement {
    std::string chemin;
    int voie = 0;
    bool operator==(const FichierEnregistrement&) const = default;
};

// An attended transfer or conference invitation prepared on the origin call.
struct TransfertAssiste {
    std::string cible;
    std::optional<std::string> id_consultation;
    int64_t debut_consultation = 0;  // wall-clock ms
    bool par_moteur = false;
    bool invitation = false;
    bool operator==(const TransfertAssiste&) const = default;
};

struct FermetureDifferee {
    int64_t instant = 0;  // wall-clock ms
    std::optional<std::string> raison;
    bool operator==(const FermetureDifferee&) const = default;
};

struct ReleveRtp {
    double lost = 0;
    double rcvd = 0;
    std::optional<double> seq_put;
    bool operator==(const ReleveRtp&) const = default;
};

// Instants are wall-clock milliseconds since 1970 (UTC).
struct Appel {
    VueAppel vue;
    std::string uri_distante;
    std::vector<FichierEnregistrement> fichiers;
    std::optional<std::string> id_moteur;
    std::optional<std::string> raison_fin;
    std::optional<TransfertAssiste> transfert_assiste;
    std::optional<std::string> consultation_de;
    std::optional<std::string> transfert_en_attente;
    std::optional<std::string> transfert_en_cours;
    std::optional<std::string> transfert_repli;
    std::optional<FermetureDifferee> fermeture_differee;
    std::set<std::string> fichiers_fermes;
    std::optional<int64_t> fin;
    std::optional<int64_t> dernieres_mesures;
    std::optional<ReleveRtp> releve_rtp;
    std::optional<int64_t> dernier_releve_rtp;
    std::optional<int64_t> silence_depuis;
    // Joined to a conference the engine has not confirmed yet: the phase the call had before, given back when
    // the engine refuses.
    std::optional<PhaseAppel> conference_demandee;
    bool refuse = false;
    bool rejete_auto = false;
    bool occupe = false;
    bool raccrocher_demande = false;
    bool enregistrement_conserve = false;
    bool enregistrement_finalise = false;
    bool via_compte_standard = false;
    bool coupure_signalee = false;
    // The other side transferred the call (a REFER received): the engine calls the target itself, and this
    // call ends once that call is answered.
    bool transfere_par_distant = false;
    // The last hold (true) or resume the wire got from the engine, as far as the core knows.
    std::optional<bool> attente_envoyee;
    // Held when the user answered or took back that call (its id): taken back if that answer fails because the
    // call ended; named to the user if that call ends while this one still waits.
    std::optional<std::string> tenu_pour;

    bool ouvert() const { return !fin.has_value(); }
    bool decroche() const { return vue.decroche_le.has_value(); }
    bool operator==(const Appel&) const = default;
};

struct TableAppels;

// Appends a new call to the table and returns it. `numero` absent: the user part of `uri`.
Appel& creer_appel(TableAppels& table, Sens sens, std::string_view uri, std::optional<std::string> numero,
                   std::optional<std::string> nom, int64_t maintenant_ms);

// A fresh version-4 UUID, 36 lower-case characters.
std::string nouvel_identifiant();

// RFC 3339 in UTC with "Z" and exactly three decimals.
std::string maintenant_rfc3339(int64_t instant_ms);

// The raw value of a URI parameter (name compared in any ASCII case), never from the user part or headers.
std::optional<std::string> chercher_parametre_uri(std::string_view uri, std::string_view nom);
// That value decoded, trimmed, lower-cased, kept when 1 to 64 of ASCII letters, digits, "-" and "_".
std::optional<std::string> parametre_uri(std::string_view uri, std::string_view nom);

// Sets the identification state of the first call with this id (ended or not); false when none.
bool marquer_identification(std::vector<Appel>& appels, std::string_view id, EtatIdentification etat);

}  // namespace tarvenn::coeur
