// The user's settings record kept in reglages.json: its sub-records, enumerations and default values.
// Every member is a plain value: copying a record copies all its texts and lists.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/temps.h"

namespace tarvenn {

enum class Theme { systeme, clair, sombre };
enum class ChoixEnregistrement { toujours, jamais, demande };
enum class GenreDestinataire { conseiller, agence, poste, contact };

std::string_view mot(Theme valeur);
std::string_view mot(ChoixEnregistrement valeur);
std::string_view mot(GenreDestinataire valeur);

// Global shortcuts ("Ctrl+Alt+D"…); an empty text registers nothing for the action.
struct Raccourcis {
    std::string decrocher = "Ctrl+Alt+D";
    std::string raccrocher = "Ctrl+Alt+H";
    std::string muet = "Ctrl+Alt+M";
    std::string composer = "Ctrl+Alt+K";
    std::string transferer = "Ctrl+Alt+T";
    bool operator==(const Raccourcis&) const = default;
};

// Chosen audio devices by identifier; none means the system's default device.
struct ChoixPeripheriques {
    std::optional<std::string> micro;
    std::optional<std::string> haut_parleur;
    std::optional<std::string> sonnerie;
    bool operator==(const ChoixPeripheriques&) const = default;
};

struct Favori {
    std::string nom;
    std::string numero;
    bool operator==(const Favori&) const = default;
};

// NAT traversal of the SIP engine. The TURN password lives in the vault: it stays empty here.
struct Reseau {
    std::string stun;
    std::string turn;
    std::string turn_utilisateur;
    std::string turn_mot_de_passe;
    bool ice = false;
    std::uint32_t keepalive = 0;
    bool operator==(const Reseau&) const = default;
};

struct StatutDestinataire {
    std::string libelle;
    std::string ton;
    std::optional<std::string> note;
    std::optional<std::string> jusqua;
    std::optional<std::string> avertissement;
    bool operator==(const StatutDestinataire&) const = default;
};

// One entry of the transfer directory.
struct Destinataire {
    std::string nom;
    std::string numero;
    GenreDestinataire genre = GenreDestinataire::conseiller;
    std::optional<std::string> agence;
    std::optional<std::string> groupe;
    std::optional<std::string> organisation;
    bool transferts_seulement = false;
    std::optional<bool> joignable;
    std::optional<StatutDestinataire> statut;
    bool operator==(const Destinataire&) const = default;
};

// Quiet hours, local times "hh:mm" (not checked here).
struct HeuresCalmes {
    bool actif = false;
    std::string debut = "20:00";
    std::string fin = "07:00";
    bool operator==(const HeuresCalmes&) const = default;
};

// The address of the practice-management product used for caller identification when none is set.
inline constexpr std::string_view adresse_identification_par_defaut = "https://dorsaline.example";

// Members in record order: the order of the file and of the JSON value.
struct Reglages {
    Theme theme = Theme::systeme;
    ChoixEnregistrement enregistrement = ChoixEnregistrement::jamais;
    bool supprimer_apres_envoi = true;
    std::string numero_qor;
    bool ouvrir_fiche_automatiquement = false;
    bool notifications = true;
    bool demarrer_avec_windows = true;  // start at login; the key keeps its name on every platform
    bool demarrage_auto_impose = true;
    bool mini_toujours_dessus = true;
    Raccourcis raccourcis;
    ChoixPeripheriques peripheriques;
    std::string indicatif = "+262";
    std::vector<Favori> favoris;
    bool mise_a_jour_auto = true;
    Reseau reseau;
    std::string renvoi;
    bool ne_pas_deranger = false;
    std::optional<commun::Instant> ne_pas_deranger_jusqua;
    std::string mobile_renvoi;
    bool renvoi_mobile_si_sans_reponse = false;
    std::uint8_t volume_sonnerie = 70;
    std::int8_t gain_micro = 0;
    std::vector<Destinataire> annuaire_transfert;
    bool identification_appelant = true;
    std::string adresse_identification = std::string(adresse_identification_par_defaut);
    std::optional<std::string> ligne_sortante;
    std::string presence = "disponible";
    std::optional<std::string> presence_note;
    std::optional<std::string> presence_jusqua;  // kept as text
    std::string sonnerie_motif = "carillon";
    HeuresCalmes heures_calmes;
    bool grand_texte = false;
    bool double_appel = true;
    bool operator==(const Reglages&) const = default;
};

// The default record, with fresh texts on each call.
Reglages reglages_par_defaut();

}  // namespace tarvenn
