// The phone core object and its small accessors.
#include "coeur/coeur.h"
#include "coeur/acces_coeur.h"

#include <algorithm>

#include "coffre/echecs_sauvegarde.h"
#include "commun/erreur_systeme.h"
#include "commun/texte.h"
#include "execution/runtime.h"
#include "moteur/moteur_sip.h"
#include "reglages/ecriture_reglages.h"

namespace tarvenn::coeur {
namespace {

// The core's saves run on the blocking pool, never in the thread that changed the state; without a runtime
// they are done at once.
coffre::EcrivainDiffere::Lanceur lanceur_ecritures_coeur(execution::Runtime* runtime) {
    if (!runtime) return {};
    // The pointer is captured raw, so the runtime must outlive every save handed to its pool.
    return [runtime](std::function<void()> travail) {
        asio::post(runtime->pool_bloquant(), std::move(travail));
    };
}

constexpr std::string_view cible_journal_coeur = "tarvenn_phone_lib::coeur";

// Keeps the path and drops the key: `cle_scellement` holds the one key in force, and
// `fichier_scelle` joins the two again at each use.
std::optional<EmplacementScelle> emplacement(const std::optional<FichierScelle>& fichier) {
    if (!fichier) return std::nullopt;
    return EmplacementScelle{fichier->chemin};
}

}  // namespace

EtatCoeur::EtatCoeur() = default;
EtatCoeur::EtatCoeur(const EtatCoeur&) = default;
EtatCoeur::EtatCoeur(EtatCoeur&&) = default;
EtatCoeur& EtatCoeur::operator=(const EtatCoeur&) = default;
EtatCoeur& EtatCoeur::operator=(EtatCoeur&&) = default;
EtatCoeur::~EtatCoeur() = default;

ParametresCoeur::ParametresCoeur() = default;
ParametresCoeur::ParametresCoeur(ParametresCoeur&&) = default;
ParametresCoeur& ParametresCoeur::operator=(ParametresCoeur&&) = default;
ParametresCoeur::~ParametresCoeur() = default;

// `emplacement` only reads the `fichier_*` members of `p` while its other members are moved out,
// so the body can still take the key from them. Without `services`, an empty set is made.
Coeur::Coeur(ParametresCoeur p)
    : hote(std::move(p.hote)),
      horloge(std::move(p.horloge)),
      coffre(std::move(p.coffre)),
      runtime(p.runtime),
      services(p.services ? std::move(p.services) : std::make_shared<ServicesCoeur>()),
      sonnerie(std::move(p.sonnerie)),
      fichier_historique(emplacement(p.fichier_historique)),
      fichier_file(emplacement(p.fichier_file)),
      fichier_televersements(emplacement(p.fichier_televersements)),
      fichier_notes(emplacement(p.fichier_notes)),
      fichier_noms(emplacement(p.fichier_noms)),
      ecrivain(lanceur_ecritures_coeur(p.runtime), std::move(p.ecriture)),
      dossier_enregistrements(std::move(p.dossier_enregistrements)),
      dossier_donnees(std::move(p.dossier_donnees)),
      chemin_moteur(std::move(p.chemin_moteur)),
      source_moteur(std::move(p.source_moteur)),
      etat(std::move(p.etat)) {
    // The first file given supplies the key for all of them, so they must come sealed under the
    // same one: with no history but a `fichier_file`, the key is that of `fichier_file`. With no
    // file at all nothing is stored, and `fichier_scelle` returns before it would read a key.
    for (const auto* fichier : {&p.fichier_historique, &p.fichier_file, &p.fichier_televersements,
                                &p.fichier_notes, &p.fichier_noms})
        if (*fichier) {
            cle_scellement.store(std::make_shared<const CleScellement>((*fichier)->cle));
            break;
        }
    suivre_instantanes_coeur(*this);
    *cache_noms.verrouiller() = std::move(p.cache_noms);
    // The call table keeps its own copies of the settings it routes with.
    auto e = etat.verrouiller();
    e->appels.indicatif = e->reglages.indicatif;
    e->appels.double_appel = e->reglages.double_appel;
    e->appels.choix_enregistrement = e->reglages.enregistrement;
    // A state handed over with a folder already in its call table keeps it.
    if (e->appels.dossier_enregistrements.empty())
        e->appels.dossier_enregistrements = dossier_enregistrements;
    // The history read at start is the one on disk. The view holds a copy of it, not the core's lines, which
    // the first change then makes in place.
    *historique_ecrit.verrouiller() = {
        e->revision_historique, compter_manques_non_vus(e->historique),
        std::make_shared<const LignesHistorique::Lignes>(e->historique.lire())};
}

uint64_t compter_manques_non_vus(const LignesHistorique::Lignes& lignes) {
    return static_cast<uint64_t>(
        std::count_if(lignes.begin(), lignes.end(), [](const auto& l) { return l.manque && !l.vu; }));
}

std::shared_ptr<Coeur> Coeur::creer(ParametresCoeur parametres) {
    return std::shared_ptr<Coeur>(new Coeur(std::move(parametres)));
}

// The caller gets its own share of the engine, which stays alive after the lock is released even
// if the state drops it meanwhile.
std::expected<std::shared_ptr<moteur::MoteurSip>, std::string> moteur_demarre(Coeur& c) {
    auto e = etat_coeur(c).verrouiller();
    if (!e->moteur) return std::unexpected(std::string(texte_moteur_non_demarre));
    return e->moteur;
}

// The key is asked of the port before the state is locked, so that call never runs under the lock.
// No key and identification switched off give the same empty answer.
std::optional<ConfigIdentification> config_identification(Coeur& c) {
    const auto cle = c.ports().cle_identification();
    if (!cle) return std::nullopt;
    auto e = etat_coeur(c).verrouiller();
    if (!e->reglages.identification_appelant) return std::nullopt;
    return ConfigIdentification{e->reglages.adresse_identification, *cle, e->reglages.indicatif};
}

void ecrire_scelle(Coeur& c, const std::optional<EmplacementScelle>& fichier,
                   std::move_only_function<std::string()> formuler, coffre::EcrivainDiffere::Fin fin) {
    preparer_scelle(c, fichier, std::move(formuler), std::move(fin)).lancer();
}

// The key is read afresh at each call, so a change applies from the next write on. The dereference
// relies on the constructor having stored a key whenever a location is set.
std::optional<FichierScelle> fichier_scelle(const Coeur& c, const std::optional<EmplacementScelle>& fichier) {
    if (!fichier) return std::nullopt;
    return FichierScelle{fichier->chemin, *c.cle_scellement.load()};
}

// Swaps the pointer and leaves the old key object untouched: a write already prepared still seals
// with the key it copied.
void changer_cle_locale(Coeur& c, const CleScellement& cle) {
    c.cle_scellement.store(std::make_shared<const CleScellement>(cle));
}

// The rank and the key are taken now, in the caller's thread, but `formuler` runs only with the
// write: it must own what it reads. Nothing starts until the caller launches the result, which
// lets it prepare under the state's lock and launch after.
coffre::EcrivainDiffere::Depart preparer_scelle(Coeur& c, const std::optional<EmplacementScelle>& fichier,
                                                std::move_only_function<std::string()> formuler,
                                                coffre::EcrivainDiffere::Fin fin) {
    // Nothing to write: the empty departure can still be launched, and `fin` is dropped without
    // being called.
    if (!fichier) return {};
    return c.ecrivain.preparer(
        coffre::reserver_rang_ecriture(fichier->chemin),
        [cle = fichier_scelle(c, fichier)->cle, formuler = std::move(formuler)]() mutable {
            const auto texte = formuler();
            return sceller_fichier(
                cle, std::span(reinterpret_cast<const std::uint8_t*>(texte.data()), texte.size()));
        },
        coffre::fin_ou_noter(cible_journal_coeur, fichier->chemin, std::move(fin)));
}

// The counterpart for plain files: the text's bytes are written as they are, with no key involved.
void ecrire_fichier(Coeur& c, const std::filesystem::path& chemin,
                    std::move_only_function<std::string()> formuler, coffre::EcrivainDiffere::Fin fin) {
    c.ecrivain.confier(
        coffre::reserver_rang_ecriture(chemin),
        [formuler = std::move(formuler)]() mutable {
            const auto texte = formuler();
            return std::vector<std::uint8_t>(texte.begin(), texte.end());
        },
        coffre::fin_ou_noter(cible_journal_coeur, chemin, std::move(fin)));
}

// Ended calls match too, and a call without an engine id never does. The pointer goes into the
// vector, so adding or removing calls may invalidate it.
Appel* appel_par_id_moteur(std::vector<Appel>& appels, std::string_view id_moteur) {
    for (auto& a : appels)
        if (a.id_moteur && *a.id_moteur == id_moteur) return &a;
    return nullptr;
}

// Keeps the first line only: "refused\r\nx" is cut to "refused\r", then loses its carriage return.
// A text that starts with a line break leaves nothing and gives "erreur inconnue".
std::string resumer_erreur_moteur(std::string_view texte) {
    auto ligne = texte.substr(0, texte.find('\n'));
    if (ligne.size() < texte.size() && ligne.ends_with('\r')) ligne.remove_suffix(1);
    auto r = std::string(commun::couper_scalaires(commun::rogner(ligne), 120));
    return r.empty() ? "erreur inconnue" : commun::francais_d_abord(r);
}

coffre::RangEcriture rang_reglages(const Coeur& c) {
    return coffre::reserver_rang_ecriture(c.dossier_donnees / std::string(nom_fichier_reglages));
}

// Writes in the calling thread, not through `ecrivain`. On failure the state is left as it was and
// nothing is published, and the caller can go back with `reprendre_reglages`.
std::expected<void, std::string> enregistrer_reglages_et_publier(Coeur& c, const coffre::RangEcriture& rang,
                                                                 const Reglages& copie) {
    if (auto r = ecrire_reglages(rang, copie); !r) return r;
    // The lock lasts for this statement only: publishing leads to code that locks the state
    // itself.
    etat_coeur(c).verrouiller()->reglages_non_lus = false;
    publier_etat(c);
    return {};
}

bool reprendre_reglages(Coeur& c, const Reglages& avant, const Reglages& apres) {
    {
        auto e = etat_coeur(c).verrouiller();
        // Settings changed again since `apres` are someone else's newer choice: they stay, and
        // false tells the caller that nothing was undone.
        if (e->reglages != apres) return false;
        e->reglages = avant;
        // The call table routes with its own copies, which must go back along with the settings.
        e->appels.indicatif = avant.indicatif;
        e->appels.double_appel = avant.double_appel;
    }
    publier_etat(c);
    return true;
}

}  // namespace tarvenn::coeur
