// The end-to-end service state and the frame every command body runs in: lock order, lazy load, save after
// every command, the generation check of long operations, and the local erase.
#include "e2e/etat_e2e.h"

#include <type_traits>
#include <variant>

#include "chiffrement-perso/base64_e2e.h"
#include "coffre/echecs_sauvegarde.h"
#include "coffre/fichiers_locaux.h"
#include "commun/erreur_systeme.h"
#include "e2e/espace_personnel.h"
#include "e2e/fichiers_e2e.h"
#include "e2e/historique_scelle_e2e.h"
#include "e2e/transport_e2e.h"

namespace tarvenn::e2e {

// Marks a state as unusable when an exception leaves the scope working on it, since a change may
// have stopped halfway. It is declared after the lock_guard, so it is destroyed first and sets the
// flag with the mutex still held. Failures returned through std::expected do not set it.
class EtatE2e::GardeEmpoisonnement {
  public:
    explicit GardeEmpoisonnement(bool& empoisonne)
        : empoisonne_(empoisonne), exceptions_(std::uncaught_exceptions()) {}
    ~GardeEmpoisonnement() {
        // Compared with the count at entry, not with zero, so a guard created during another
        // unwinding stays correct: 1 then 1 leaves the flag alone, 0 then 1 sets it.
        if (std::uncaught_exceptions() > exceptions_) empoisonne_ = true;
    }
    GardeEmpoisonnement(const GardeEmpoisonnement&) = delete;
    GardeEmpoisonnement& operator=(const GardeEmpoisonnement&) = delete;

  private:
    bool& empoisonne_;
    int exceptions_;
};

std::string message_erreur_service(const chiffrement::ErreurService& erreur) {
    using chiffrement::ErreurService;
    return std::visit(
        [](const auto& e) -> std::string {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, ErreurService::Injoignable>) {
                // A refused certificate arrives as an Injoignable and is recognised by its exact
                // text, so the transport must use this same constant.
                if (e.texte == texte_certificat_service_refuse)
                    return "Certificat du service refusé : connexion non sûre, rien n'a été envoyé.";
                return "Service injoignable. Réessayez dans un instant.";
            } else if constexpr (std::is_same_v<T, ErreurService::Statut>) {
                // These two statuses hide the service's own word. Others show it: 409 with
                // "epoque" gives "Refusé par le service (409 epoque).", and without a word
                // "(409)".
                if (e.statut == 401) return "Session expirée : reconnectez-vous.";
                if (e.statut == 404) return "Conversation introuvable.";
                // The service's own word follows the status when it gave one.
                return "Refusé par le service (" + std::to_string(e.statut) +
                       (e.erreur.empty() ? "" : " " + e.erreur) + ").";
            } else if constexpr (std::is_same_v<T, ErreurService::Stockage>) {
                return e.texte;
            } else {
                return chiffrement::afficher_erreur_chiffrement(e.erreur);
            }
        },
        erreur.valeur);
}

EtatE2e::EtatE2e(std::filesystem::path dossier, CoffrePartage coffre, TransportE2e transport)
    : dossier_(std::move(dossier)), coffre_(std::move(coffre)), transport_(std::move(transport)) {}

EtatE2e::~EtatE2e() = default;

// The caller holds verrou_espace_. espace_ is assigned last, so a failed load or connection leaves
// it empty and the next command starts over.
std::expected<void, std::string> EtatE2e::charger_si_vide() {
    if (espace_) return {};
    auto espace = charger_espace_scelle(dossier_, *coffre_);
    if (!espace) return std::unexpected(std::move(espace.error()));
    auto connexion = connecter();
    if (!connexion) return std::unexpected(std::move(connexion.error()));
    espace->connexion = std::move(*connexion);
    attacher_sauvegarde_espace(*espace, crochet_sauvegarde(dossier_, coffre_));
    espace_ = std::make_unique<EspacePersonnel>(std::move(*espace));
    return {};
}

std::expected<ConnexionE2e, std::string> EtatE2e::connecter() {
    TransportE2e transport;
    {
        // One engine for every connection of the process when start-up gave none.
        std::lock_guard garde(verrou_transport_);
        if (!transport_.http) transport_.http = std::make_shared<execution::http::MoteurHttp>();
        // Copied out so that the lock is free while the connection is made; creating the engine
        // under the lock gives concurrent first callers the same one.
        transport = transport_;
    }
    return connecter_service_e2e(*coffre_, transport);
}

std::expected<JsonE2e, std::string> EtatE2e::avec_espace(const Operation& operation) {
    return avec_espace(operation, OptionsEspace{});
}

// The generation is compared under the lock and before the load, so an operation begun before an
// erase neither runs nor loads anything: if it read 4 and effacer_local ran once since, the count
// is 5 and the answer is texte_reinitialise.
std::expected<JsonE2e, std::string> EtatE2e::avec_espace(const Operation& operation, OptionsEspace options) {
    std::lock_guard verrou(verrou_espace_);
    if (espace_empoisonne_) return std::unexpected(texte_etat_verrouille);
    GardeEmpoisonnement garde(espace_empoisonne_);
    if (options.generation_lue && generation() != *options.generation_lue)
        return std::unexpected(texte_reinitialise);
    if (auto charge = charger_si_vide(); !charge) return std::unexpected(std::move(charge.error()));
    // The save follows even when this holds an error, because the operation may have changed the
    // space before failing. A failed save replaces the result; an exception skips the save and
    // poisons the state.
    auto resultat = operation(*espace_);
    if (options.sauver)
        if (auto sauve = ecrire_espace(*espace_); !sauve) return std::unexpected(std::move(sauve.error()));
    return resultat;
}

// verrou_attente_ is held for the whole operation and the installer takes verrou_espace_ inside
// it, the order installer_espace, ecrire_session and effacer_local also follow; the reverse order
// could deadlock.
std::expected<JsonE2e, std::string> EtatE2e::avec_attente(const OperationAttente& operation) {
    std::lock_guard verrou(verrou_attente_);
    if (attente_empoisonnee_) return std::unexpected(texte_etat_verrouille);
    GardeEmpoisonnement garde(attente_empoisonnee_);
    const InstallationEspace installer =
        [this](std::unique_ptr<EspacePersonnel>& espace) -> std::expected<void, std::string> {
        std::lock_guard verrou_e(verrou_espace_);
        if (espace_empoisonne_) return std::unexpected(texte_etat_verrouille);
        // Written before it is published: on failure the operation still owns `espace` and the
        // space in place is unchanged.
        if (auto sauve = ecrire_espace(*espace); !sauve) return sauve;
        if (!espace->crochet) attacher_sauvegarde_espace(*espace, crochet_sauvegarde(dossier_, coffre_));
        espace_ = std::move(espace);
        return {};
    };
    return operation(attente_, installer);
}

std::expected<std::string, std::string> EtatE2e::charger_espace(std::string_view compte_id) {
    std::lock_guard verrou(verrou_espace_);
    if (espace_empoisonne_) return std::unexpected(texte_etat_verrouille);
    GardeEmpoisonnement garde(espace_empoisonne_);
    if (auto charge = charger_si_vide(); !charge) return std::unexpected(std::move(charge.error()));
    // Another account turns the result into an error, yet the space stays loaded and is still
    // saved. A failed save takes precedence over either result.
    std::expected<std::string, std::string> resultat = espace_->client.appareil_id;
    if (espace_->client.compte_id != compte_id) resultat = std::unexpected(texte_autre_compte);
    if (auto sauve = ecrire_espace(*espace_); !sauve) return std::unexpected(std::move(sauve.error()));
    return resultat;
}

std::expected<void, std::string> EtatE2e::ecrire_espace(EspacePersonnel& espace) {
    return ecrire_espace_scelle(dossier_, *coffre_, espace);
}

// The checks and the write come before any member changes, so a failure keeps the previous space
// and pending addition; the new space, taken by value, is then destroyed.
std::expected<void, std::string> EtatE2e::installer_espace(std::uint64_t generation_lue,
                                                           std::unique_ptr<EspacePersonnel> espace) {
    std::lock_guard verrou_a(verrou_attente_);
    if (attente_empoisonnee_) return std::unexpected(texte_etat_verrouille);
    std::lock_guard verrou_e(verrou_espace_);
    if (espace_empoisonne_) return std::unexpected(texte_etat_verrouille);
    if (generation() != generation_lue) return std::unexpected(texte_reinitialise);
    if (auto sauve = ecrire_espace(*espace); !sauve) return sauve;
    attacher_sauvegarde_espace(*espace, crochet_sauvegarde(dossier_, coffre_));
    espace_ = std::move(espace);
    // Clears memory alone, not the file. With attente_ empty, oublier_premier_appareil_garde is
    // free to delete that file.
    attente_.reset();
    return {};
}

// Unlike the hook from crochet_sauvegarde, this one takes verrou_espace_ and checks the state
// itself, for a caller that does not hold the lock. It captures `this`, so this object must
// outlive it.
std::function<std::expected<void, std::string>(EspacePersonnel&)> EtatE2e::crochet_hors_emplacement(
    std::uint64_t generation_lue) {
    return [this, generation_lue](EspacePersonnel& espace) -> std::expected<void, std::string> {
        std::lock_guard verrou(verrou_espace_);
        if (espace_empoisonne_) return std::unexpected(texte_etat_verrouille);
        // After an erase the write is skipped yet reported as a success: saving would bring the
        // erased files back.
        if (generation() != generation_lue) return {};
        return ecrire_espace(espace);
    };
}

std::expected<void, std::string> EtatE2e::ecrire_ajout_en_attente(std::uint64_t generation_lue,
                                                                  chiffrement::ClientE2e client,
                                                                  std::string demande) {
    std::lock_guard verrou(verrou_attente_);
    if (attente_empoisonnee_) return std::unexpected(texte_etat_verrouille);
    if (generation() != generation_lue) return std::unexpected(texte_reinitialise);
    // Sealed before the arguments are moved from, so a failed write leaves the previous attente_
    // in place.
    if (auto r = sceller_fichier_e2e(dossier_, *coffre_, json_ajout(client, demande), fichier_attente); !r)
        return r;
    attente_ = std::make_unique<AjoutEnAttente>(AjoutEnAttente{std::move(client), std::move(demande)});
    return {};
}

std::expected<void, std::string> EtatE2e::garder_premier_appareil(std::uint64_t generation_lue,
                                                                  const chiffrement::ClientE2e& client) {
    std::lock_guard verrou(verrou_attente_);
    if (attente_empoisonnee_) return std::unexpected(texte_etat_verrouille);
    if (generation() != generation_lue) return std::unexpected(texte_reinitialise);
    if (auto r = sceller_fichier_e2e(dossier_, *coffre_, json_ajout(client, ""), fichier_attente); !r)
        return r;
    // The file just written replaced any pending addition on disk, so memory must not keep one
    // either.
    attente_.reset();
    return {};
}

// Reads the file afresh and gives its client only if it has a master key and belongs to
// `compte_id`; a failed read gives none, like a mismatch.
std::optional<chiffrement::ClientE2e> EtatE2e::premier_appareil_garde(std::string_view compte_id) {
    std::lock_guard verrou(verrou_attente_);
    if (attente_empoisonnee_) return std::nullopt;
    auto clair = charger_fichier_e2e(dossier_, *coffre_, fichier_attente);
    if (!clair) return std::nullopt;
    auto ajout = lire_ajout(*clair);
    chiffrement::effacer_secret(*clair);
    if (!ajout || !ajout->client.cle_maitre || ajout->client.compte_id != compte_id) return std::nullopt;
    return std::move(ajout->client);
}

void EtatE2e::oublier_premier_appareil_garde() {
    std::lock_guard verrou(verrou_attente_);
    if (attente_) return;  // a pending addition written since owns the file
    coffre::noter_suppression("tarvenn_phone_lib::e2e", fichier_attente,
                              supprimer_fichier_e2e(dossier_, fichier_attente));
}

// The caller must hold verrou_espace_, as ecrire_session does. Without a loaded space, the state
// document is read into a temporary one with an empty connection and never installed. None means
// that no account could be read, whatever the cause.
std::optional<std::string> EtatE2e::compte_de_l_espace() {
    if (espace_) return espace_->client.compte_id;
    auto clair = charger_etat_bin(dossier_, *coffre_);
    if (!clair) return std::nullopt;
    auto espace = lire_persiste(*clair, ConnexionE2e{});
    chiffrement::effacer_secret(*clair);
    if (!espace) return std::nullopt;
    return std::move(espace->client.compte_id);
}

std::expected<void, std::string> EtatE2e::ecrire_session(std::uint64_t generation_lue,
                                                         const SessionE2e& session) {
    // Both locks stay held through the write, so neither an erase nor another space's installation
    // can come between the checks and the stored session.
    std::lock_guard verrou_a(verrou_attente_);
    if (attente_empoisonnee_) return std::unexpected(texte_etat_verrouille);
    std::lock_guard verrou_e(verrou_espace_);
    if (espace_empoisonne_) return std::unexpected(texte_etat_verrouille);
    if (generation() != generation_lue) return std::unexpected(texte_reinitialise);
    // Another account's session must never reach this space: its requests would carry that token.
    // A space that cannot be read is left to the loader, which reports why.
    if (auto compte = compte_de_l_espace(); compte && *compte != session.compte)
        return std::unexpected(texte_autre_compte);
    return coffre_->ecrire_secret(nom_session_e2e, json_session_e2e(session));
}

// Looks at memory alone: a client kept on disk by garder_premier_appareil does not count.
bool EtatE2e::ajout_en_attente() const {
    std::lock_guard verrou(verrou_attente_);
    return attente_ != nullptr;
}

std::expected<void, std::string> EtatE2e::effacer_local() {
    std::lock_guard verrou_a(verrou_attente_);
    if (attente_empoisonnee_) return std::unexpected(texte_etat_verrouille);
    std::lock_guard verrou_e(verrou_espace_);
    if (espace_empoisonne_) return std::unexpected(texte_etat_verrouille);
    // Memory is dropped and the generation raised before any file is touched, so even if a
    // deletion fails, operations begun earlier are refused.
    espace_.reset();
    attente_.reset();
    generation_.fetch_add(1, std::memory_order_acq_rel);
    for (const char* nom : {fichier_etat, fichier_attente}) {
        const auto chemin = dossier_ / nom;
        std::error_code ec;
        // symlink_status does not follow links, so a dangling link counts as existing and is
        // itself removed. If remove gives false with `ec` clear, the file had already gone, which
        // is no error.
        const auto statut = std::filesystem::symlink_status(chemin, ec);
        if (!ec && std::filesystem::exists(statut) && !std::filesystem::remove(chemin, ec) && ec)
            return std::unexpected("état e2e : " + commun::mots_erreur_systeme(ec.value()));
        // In the order of the file's writes: a seal decided before this erase and renamed after it is
        // dropped instead of bringing the file back.
        if (auto r = supprimer_fichier_e2e(dossier_, nom); !r) return r;
    }
    if (auto r = effacer_historique_scelle(dossier_); !r) return r;
    // The vault's secrets go last: an earlier failure returns with the keys and session still
    // stored.
    for (const char* nom : {nom_cles_e2e, nom_session_e2e})
        if (auto r = coffre_->effacer_secret(nom); !r) return r;
    return {};
}

}  // namespace tarvenn::e2e
