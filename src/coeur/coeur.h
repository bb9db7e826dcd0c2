// The phone core: one shared object holding the desktop host, the clock, the vault, the calls' state behind
// one mutex, and the subsystems' modules (modules_coeur.h), each with its record behind a mutex of its own.
// Every operation locks the part it changes briefly, decides, collects `Effet` values, unlocks, runs them
// with `executer_effets`, then publishes the snapshot with `publier_etat` (`modifier_et_publier` does the
// change and the publication in one call).
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "audio/lecteur_sonnerie.h"
#include "coeur/effet.h"
#include "coeur/hote_bureau.h"
#include "coeur/instantane.h"
#include "coeur/lignes_historique.h"
#include "coeur/modules_coeur.h"
#include "coeur/protege.h"
#include "coeur/services_coeur.h"
#include "coeur/table_appels.h"
#include "coffre/coffre.h"
#include "coffre/ecrivain_differe.h"
#include "coffre/fichier_scelle.h"
#include "commun/boite.h"
#include "execution/horloge.h"
#include "execution/signaux.h"
#include "reglages/listes_persistees.h"
#include "reglages/reglages.h"

// The runtime and the engine are only declared here:
// the units that use them include their module's header, and a change to one of them does not rebuild every
// user of the core.
namespace tarvenn::execution {
class Runtime;
}
namespace tarvenn::moteur {
class MoteurSip;
}

namespace tarvenn::coeur {

inline constexpr const char* texte_moteur_non_demarre = "Le moteur SIP n'est pas démarré.";
using tarvenn::historique_max;

struct EtatCoeur {
    // Defined in coeur.cpp, where the records above are complete.
    EtatCoeur();
    EtatCoeur(const EtatCoeur&);
    EtatCoeur(EtatCoeur&&);
    EtatCoeur& operator=(const EtatCoeur&);
    EtatCoeur& operator=(EtatCoeur&&);
    ~EtatCoeur();

    Reglages reglages;
    // reglages.json was there at start but did not read (its rights, an input error), or was set aside
    // (damaged): `reglages` holds the defaults in its place, and none of them is told to a service, whose
    // state stays as the user set it (the switch's pause and forwarding, the presence); the window says so.
    // Until a save of the settings succeeds.
    bool reglages_non_lus = false;
    // Whether the vault holds the TURN password: read at start-up and kept by the settings command, so that
    // the snapshot never asks the vault. None until the vault has answered (at login the keyring may not be
    // ready): each publication then asks it again on the blocking pool.
    std::optional<bool> turn_mot_de_passe_present;
    TableAppels appels;
    LignesHistorique historique;  // newest first
    uint64_t revision_historique = 0;
    std::set<std::string> notes_ecrites;
    bool messagerie_disponible = false;
    std::optional<uint32_t> messagerie_nouveaux;
    std::shared_ptr<moteur::MoteurSip> moteur;
    bool sonnerie_relance_attendue = false;
    bool simule = false;
    // The interface reports its main window as the active one (not saved).
    bool fenetre_au_premier_plan = false;

    std::vector<audio::PeripheriqueAudio> micros;
    std::vector<audio::PeripheriqueAudio> haut_parleurs;
};

// Where the engine program is downloaded from when the supervisor installs it.
struct SourceMoteur {
    std::string version;
    std::string url;
    std::string sha256;
};

// A wipe hook: run in registration order when another account signs in; the first failure stops the run.
using RappelEffacement = std::function<std::expected<void, std::string>()>;

struct ParametresCoeur {
    // Defined in coeur.cpp.
    ParametresCoeur();
    ParametresCoeur(ParametresCoeur&&);
    ParametresCoeur& operator=(ParametresCoeur&&);
    ~ParametresCoeur();

    HoteBureauPartage hote;
    std::shared_ptr<execution::Horloge> horloge;
    CoffrePartage coffre;
    execution::Runtime* runtime = nullptr;
    std::shared_ptr<ServicesCoeur> services;
    std::shared_ptr<audio::LecteurSonnerie> sonnerie;
    // historique.kzv and file.kzv with the local key; none: nothing is written.
    std::optional<FichierScelle> fichier_historique;
    std::optional<FichierScelle> fichier_file;
    std::optional<FichierScelle> fichier_televersements;
    std::optional<FichierScelle> fichier_notes;
    std::optional<FichierScelle> fichier_noms;
    // How the sealed files are written in the end; none: the atomic write (tests put a slow one in).
    coffre::EcrivainDiffere::Ecriture ecriture;
    // Engine file paths are used only when they resolve inside this folder.
    std::filesystem::path dossier_enregistrements;
    // The application data folder, the engine program and its download source.
    std::filesystem::path dossier_donnees;
    std::filesystem::path chemin_moteur;
    std::optional<SourceMoteur> source_moteur;
    CacheNoms cache_noms;
    EtatCoeur etat;
};

// A change of the settings made under the state lock: the record before and after it, and the rank of the
// save of reglages.json taken with it (operations_coeur.h).
struct ChangementReglages {
    Reglages avant;
    Reglages apres;
    coffre::RangEcriture rang;
};

// Where one of the core's five sealed files lies. Its key is the core's local key in force (its only one,
// `Coeur::cle_scellement`), which a wipe replaces: sealing and opening go through `fichier_scelle`.
struct EmplacementScelle {
    std::filesystem::path chemin;
};

// The core's locks. Most operations take one part, copy what they need and release it before taking the
// next. Where two parts must change together, they are taken in this order and never the other way:
// `etat`, then a small part. A module's record is never taken with one of these nor with another module's.
// The small ones (`cache_noms`, `recherches_noms`, `relecture_turn`, `effacements`,
// `ecriture_etat`) come last, each held alone.
class Coeur : public std::enable_shared_from_this<Coeur> {
  public:
    static std::shared_ptr<Coeur> creer(ParametresCoeur parametres);

    HoteBureauPartage hote;
    std::shared_ptr<execution::Horloge> horloge;
    CoffrePartage coffre;
    execution::Runtime* runtime;
    std::shared_ptr<ServicesCoeur> services;
    std::shared_ptr<audio::LecteurSonnerie> sonnerie;
    std::optional<EmplacementScelle> fichier_historique;
    std::optional<EmplacementScelle> fichier_file;
    std::optional<EmplacementScelle> fichier_televersements;
    std::optional<EmplacementScelle> fichier_notes;
    std::optional<EmplacementScelle> fichier_noms;
    // The local key in force for the five files above, their only one: the parameters' key, until an
    // account's wipe puts a new one in its place (`changer_cle_locale`). Set whenever one of them is.
    std::atomic<std::shared_ptr<const CleScellement>> cle_scellement;
    // Writes the core's files on the blocking pool, from copies ranked under the state lock; the program's
    // stop calls `terminer` so that pending saves reach their files.
    coffre::EcrivainDiffere ecrivain;
    std::filesystem::path dossier_enregistrements;
    std::filesystem::path dossier_donnees;
    std::filesystem::path chemin_moteur;
    std::optional<SourceMoteur> source_moteur;

    Protege<CacheNoms> cache_noms;
    execution::SignalReveil reveil_file;
    // Unix seconds of the last name look-up of each normalised number; whether a look-up batch runs.
    Protege<std::map<std::string, int64_t>> recherches_noms;
    std::atomic<bool> recherche_noms_en_cours{false};
    // The reads of the TURN password's presence while the vault has not answered: whether one is under way
    // and when the last one started (monotonic ms).
    struct RelectureTurn {
        bool en_cours = false;
        std::optional<uint64_t> derniere;
    };
    Protege<RelectureTurn> relecture_turn;
    execution::SignalReveil reveil_televersements;
    execution::SignalReveil reveil_messages;
    execution::SignalReveil reveil_organisations;
    execution::SignalReveil reveil_visio;
    // Wipe hooks, in registration order.
    Protege<std::vector<RappelEffacement>> effacements;
    // What the window is shown of the history: the revision, the unseen missed calls and the lines of the
    // newest save of historique.kzv that has been written (a failed save leaves it where it was, while the
    // list in memory stays changed for the next save to carry). The snapshot counts and the lines the
    // `historique` command answers thus agree, and a new line shows only once it is on disk; a crash right
    // after it showed cannot take it back.
    struct HistoriqueEcrit {
        uint64_t revision = 0;
        uint64_t manques_non_vus = 0;
        std::shared_ptr<const LignesHistorique::Lignes> lignes;
    };
    Protege<HistoriqueEcrit> historique_ecrit;
    // The history's lines that did not reach historique.kzv (a full disk): the newest revision refused (0
    // once a later save is written), when its save was last tried, and whether the user was told. They stay
    // in memory and are written again (`reessayer_historique`) until a save goes through.
    struct HistoriqueRefuse {
        uint64_t revision = 0;
        int64_t essai_le = 0;
        bool dit = false;
    };
    Protege<HistoriqueRefuse> historique_refuse;
    // The snapshot's writer with the members' kept texts. The text it hands out lives in it: the host takes
    // it with the writer held.
    Protege<EcritureEtat> ecriture_etat;
    // The rank of the newest snapshot built (taken under the state lock).
    uint64_t rang_instantane = 0;
    // The subsystems' modules: their records, their parts of the snapshot and the core events they follow.
    ModulesCoeur modules;

    // The module of type `M`, attached at start (throws when it was not).
    template <class M>
    M& module() {
        return modules.module<M>();
    }
    // What the core reads of the other modules.
    const PortsCoeur& ports() const { return modules.ports(); }

    // Wall-clock milliseconds (UTC).
    int64_t maintenant() const { return horloge->maintenant_ms(); }

  private:
    explicit Coeur(ParametresCoeur p);

    // The calls' state, the settings, the history and the engine. Other folders reach it only through the
    // named operations of operations_coeur.h; the core's own units through acces_coeur.h.
    Protege<EtatCoeur> etat;

    friend struct AccesCoeur;
    template <class F>
    friend auto lire_appels(Coeur& c, F&& lire);
    template <class F>
    friend auto modifier_appels(Coeur& c, F&& changer);
    template <class F>
    friend auto modifier_reglages_en_memoire(Coeur& c, F&& changer);
    template <class F>
    friend auto modifier_reglages_et_appels(Coeur& c, F&& changer);
    template <class F>
    friend ChangementReglages changer_reglages(Coeur& c, F&& changer);
    template <class F>
    friend coffre::EcrivainDiffere::Depart modifier_historique(Coeur& c, F&& changer,
                                                               coffre::EcrivainDiffere::Fin fin);
};

using CoeurPartage = std::shared_ptr<Coeur>;

// Runs the effects in order, each completely (its task started) before the next. `appel`: the call the
// operation was about, handed to engine-command tasks. Call it with the state unlocked.
void executer_effets(Coeur& c, Effets effets, const std::optional<std::string>& appel = std::nullopt);
// The same, then the snapshot published: the end of an operation whose decision changed the calls' state.
void executer_effets_et_publier(Coeur& c, Effets effets,
                                const std::optional<std::string>& appel = std::nullopt);

// `fichier` (one of the core's five sealed files) under the local key in force; none without that file.
std::optional<FichierScelle> fichier_scelle(const Coeur& c, const std::optional<EmplacementScelle>& fichier);
// From now on the core's files are sealed and opened with `cle` (stored in the vault by the caller first).
void changer_cle_locale(Coeur& c, const CleScellement& cle);

// Hands the save of a sealed file to the core's writer. Call it under the lock that guards the content, with
// a copy of it in `formuler`: the file's rank is taken now, so that saves land in the order of the changes;
// the text is formatted, sealed and written afterwards, where `fin` receives the result (without `fin`, a
// failure is logged, naming the file). Without the file nothing is written.
void ecrire_scelle(Coeur& c, const std::optional<EmplacementScelle>& fichier,
                   std::move_only_function<std::string()> formuler, coffre::EcrivainDiffere::Fin fin = {});
// The same, started by the returned departure: take it under that lock and let it go once the lock is
// released, so that the writer it wakes (or, without a runtime, the write itself) never runs under the lock.
[[nodiscard]] coffre::EcrivainDiffere::Depart preparer_scelle(Coeur& c,
                                                              const std::optional<EmplacementScelle>& fichier,
                                                              std::move_only_function<std::string()> formuler,
                                                              coffre::EcrivainDiffere::Fin fin = {});
// The same as `ecrire_scelle` for a plain file of the data folder (not sealed).
void ecrire_fichier(Coeur& c, const std::filesystem::path& chemin,
                    std::move_only_function<std::string()> formuler, coffre::EcrivainDiffere::Fin fin = {});

// The missed calls of the lines not yet seen.
uint64_t compter_manques_non_vus(const LignesHistorique::Lignes& lignes);

// Builds the snapshot (the core's part, then the modules' contributions), hands it to the desktop host when
// its text differs from the last one handed (the window is sent nothing when nothing changed), then tells the
// modules it was built. Unlocked only.
void publier_etat(Coeur& c);
// Subscribes the core's own reaction to a built snapshot: the vault is asked again about the TURN password
// while it has not answered.
void suivre_instantanes_coeur(Coeur& c);

// Changes one part of the core under its lock, releases it, then publishes the snapshot; hands back what
// `changer` returns. Call it with no core lock held.
template <class T, class F>
auto modifier_et_publier(Coeur& c, Protege<T>& partie, F&& changer) {
    using Resultat = std::invoke_result_t<F, T&>;
    if constexpr (std::is_void_v<Resultat>) {
        std::forward<F>(changer)(*partie.verrouiller());
        publier_etat(c);
    } else {
        std::remove_cvref_t<Resultat> resultat = std::forward<F>(changer)(*partie.verrouiller());
        publier_etat(c);
        return resultat;
    }
}
// The same for a change that may find nothing to do: `changer` gives whether it changed the part (a bool,
// or a value tested as one), and the snapshot is published only then; hands back what it gave.
template <class T, class F>
auto modifier_et_publier_si(Coeur& c, Protege<T>& partie, F&& changer) {
    auto resultat = std::forward<F>(changer)(*partie.verrouiller());
    if (resultat) publier_etat(c);
    return resultat;
}

// The rank of the next save of reglages.json in the data folder. Take it under the state lock with the copy
// of the settings it saves, so that the saves land in the order of the changes.
coffre::RangEcriture rang_reglages(const Coeur& c);
// Saves that copy (call it unlocked), then publishes the snapshot. A failed save is handed back, its text
// naming the file, and nothing is published; the settings stay changed in memory.
std::expected<void, std::string> enregistrer_reglages_et_publier(Coeur& c, const coffre::RangEcriture& rang,
                                                                 const Reglages& copie);
// A record `apres` whose save failed is taken back to `avant` in memory, unless another change has replaced
// it since (that change's own save then decides what the file holds), and the snapshot is published again, so
// that the page shows what reglages.json holds. Whether it was taken back.
bool reprendre_reglages(Coeur& c, const Reglages& avant, const Reglages& apres);

std::expected<std::shared_ptr<moteur::MoteurSip>, std::string> moteur_demarre(Coeur& c);

struct ConfigIdentification {
    std::string adresse;
    std::string cle;
    std::string indicatif;
};
std::optional<ConfigIdentification> config_identification(Coeur& c);

Appel* appel_par_id_moteur(std::vector<Appel>& appels, std::string_view id_moteur);

// The first line of an engine failure, trimmed, at most 120 characters, a system's message in it said in
// French first (`commun::francais_d_abord`); "erreur inconnue" when empty.
std::string resumer_erreur_moteur(std::string_view texte);

}  // namespace tarvenn::coeur
