/*
 * Answers the interface's biometric commands and offers the same confirmation to other code as a
 * coroutine. Each path hands a closure to the native runner, which executes it on a worker with
 * the native services, and awaits the result. The commands reply in JSON and give a refusal as
 * data, whereas the coroutine for other code turns a refusal into a French error text.
 */
#include "natif/commandes_natives.h"

#include "natif/biometrie.h"
#include "natif/commande_native.h"
#include "natif/commandes_contacts.h"
#include "natif/commandes_position.h"

namespace tarvenn::natif {
namespace {

using cadre::ReponseCommande;
using commun::Json;

// Temporaries of a co_await expression are not safe with this compiler: every argument is a named local.
asio::awaitable<ReponseCommande> biometrie_etat(commandes::ContexteCommande contexte, commandes::Arguments) {
    auto travail = [](ServicesNatifs& s) -> ReponseCommande {
        auto etat = s.etat_biometrie();
        if (!etat) return std::unexpected(std::move(etat.error()));
        Json j = Json::object();
        j["disponible"] = etat->disponible;
        j["type"] = etat->type;
        j["verrouillage"] = etat->verrouillage;
        return j;
    };
    auto tache = executer_natif(*contexte.etats, *contexte.runtime, std::move(travail));
    co_return co_await std::move(tache);
}

asio::awaitable<ReponseCommande> biometrie_confirmer(commandes::ContexteCommande contexte,
                                                     commandes::Arguments arguments) {
    // Read and shortened before the worker starts; the closure then owns its copy.
    std::string raison = raison_confirmation(arguments.requis<std::string>("raison"));
    auto travail = [raison = std::move(raison)](ServicesNatifs& s) -> ReponseCommande {
        auto resultat = s.confirmer_biometrie(raison);
        if (!resultat) return std::unexpected(std::move(resultat.error()));
        Json j = Json::object();
        // A refusal is still a successful reply, with `ok` false. The error side is left for a
        // confirmation that could not be carried out.
        j["ok"] = resultat->ok;
        // The outcome word is added only to a refusal that has one, so readers must accept its
        // absence.
        if (!resultat->ok && resultat->raison) j["raison"] = *resultat->raison;
        return j;
    };
    auto tache = executer_natif(*contexte.etats, *contexte.runtime, std::move(travail));
    co_return co_await std::move(tache);
}

// The two outcomes that let the caller go on. Real refusals travel as errors instead.
enum class Reponse { confirme, sans_verrouillage };

}  // namespace

void enregistrer_commandes_natives(commandes::Repartiteur& repartiteur) {
    repartiteur.enregistrer("biometrie_etat", commandes::CorpsAsync(biometrie_etat));
    repartiteur.enregistrer("biometrie_confirmer", commandes::CorpsAsync(biometrie_confirmer));
    enregistrer_commandes_contacts(repartiteur);
    enregistrer_commandes_position(repartiteur);
}

// Holding `etats` by shared pointer keeps the state alive across the wait; `runtime` is a plain
// reference and must outlive the coroutine.
asio::awaitable<std::expected<void, std::string>> confirmer_par_biometrie(
    std::shared_ptr<cadre::EtatsApplication> etats, execution::Runtime& runtime, std::string raison,
    EmettreEvenement emettre) {
    auto travail = [raison = std::move(raison)](ServicesNatifs& s) -> std::expected<Reponse, std::string> {
        auto etat = s.etat_biometrie();
        if (!etat) return std::unexpected(std::move(etat.error()));
        // With neither biometrics nor a device lock there is nothing to prompt with, so the prompt
        // is skipped. Having either one is enough to try.
        if (!etat->disponible && !etat->verrouillage) return Reponse::sans_verrouillage;
        auto resultat = s.confirmer_biometrie(raison);
        if (!resultat) return std::unexpected(std::move(resultat.error()));
        if (resultat->ok) return Reponse::confirme;
        // The prompt itself can also report a missing lock, even after the state query found one;
        // both cases give the same outcome.
        if (resultat->raison == issue::sans_verrouillage) return Reponse::sans_verrouillage;
        return std::unexpected(message_refus_biometrique(resultat->raison));
    };
    auto tache = executer_natif(*etats, runtime, std::move(travail));
    auto reponse = co_await std::move(tache);
    if (!reponse) co_return std::unexpected(std::move(reponse.error()));
    // Sent after the worker has finished, and only if the caller supplied an emitter. Without one,
    // the missing lock goes unannounced.
    if (*reponse == Reponse::sans_verrouillage && emettre) {
        try {
            emettre("message", Json(texte_sans_verrouillage));
        } catch (...) {
            // The user misses the notice; the caller goes on all the same.
        }
    }
    // Reached for both outcomes, so success alone does not tell the caller whether a prompt was
    // confirmed or no lock was set.
    co_return std::expected<void, std::string>{};
}

}  // namespace tarvenn::natif
