// The command dispatcher: match, decode, run, answer once.
#include "commandes/repartiteur.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <mutex>

namespace tarvenn::commandes {
namespace {

constexpr std::string_view nom_etat = "etat";

// A body must never take the program down: an exception becomes the interrupted-task text.
template <class F>
ReponseCommande sans_exception(F&& f) {
    try {
        return f();
    } catch (...) {
        return std::unexpected(std::string(execution::texte_tache_interrompue));
    }
}

// The parameters are taken by value so that they live in the coroutine's frame: the lambda given
// to the pool refers to them while this coroutine is suspended.
asio::awaitable<ReponseCommande> executer_sur_pool(CorpsSync travail, ContexteCommande contexte,
                                                   Arguments arguments) {
    co_return co_await contexte.runtime->bloquant(
        [&] { return sans_exception([&] { return travail(contexte, arguments); }); });
}

}  // namespace

CorpsAsync sur_pool_bloquant(CorpsSync travail) {
    // An empty body stays empty instead of being wrapped in a callable, so that inscrire can still
    // refuse it.
    if (!travail) return {};
    return [travail = std::move(travail)](ContexteCommande contexte, Arguments arguments) {
        return executer_sur_pool(travail, std::move(contexte), std::move(arguments));
    };
}

Repartiteur::Repartiteur(std::shared_ptr<cadre::EtatsApplication> etats, execution::Runtime& runtime)
    : etats_(std::move(etats)), runtime_(runtime) {}

// Each refusal returns false and is also noted in refus_, so a caller may register everything,
// ignore the results and ask verifier_inscriptions once at the end.
bool Repartiteur::inscrire(std::string_view nom, Inscription inscription, bool corps_present) {
    const LigneCommande* ligne = trouver_commande(nom);
    std::unique_lock garde(verrou_);
    if (!ligne) {
        refus_.push_back(fmt::format("commande inconnue de la table : {}", nom));
        return false;
    }
    if (ligne->genre != inscription.genre) {
        refus_.push_back(fmt::format("commande {} : corps d'un autre genre que celui de la table", nom));
        return false;
    }
    if (!corps_present) {
        refus_.push_back(fmt::format("commande {} : corps vide", nom));
        return false;
    }
    // try_emplace leaves the first registration in place when the name comes twice.
    if (!inscriptions_.try_emplace(ligne->nom, std::move(inscription)).second) {
        refus_.push_back(fmt::format("commande {} enregistrée deux fois", nom));
        return false;
    }
    return true;
}

bool Repartiteur::enregistrer(std::string_view nom, CorpsSync corps) {
    // Tested before the move, after which `corps` no longer tells whether a body was given. The
    // two methods below do the same.
    const bool present = static_cast<bool>(corps);
    return inscrire(nom, {GenreCommande::sync, std::move(corps), {}, {}}, present);
}

bool Repartiteur::enregistrer(std::string_view nom, CorpsAsync corps) {
    const bool present = static_cast<bool>(corps);
    return inscrire(nom, {GenreCommande::async, {}, std::move(corps), {}}, present);
}

// The body goes into the same slot as a synchronous one; its e2e kind is what makes traiter start
// a task, and executer_tache then runs it on the blocking pool.
bool Repartiteur::enregistrer_bloquant(std::string_view nom, CorpsBloquant corps) {
    const bool present = static_cast<bool>(corps);
    return inscrire(nom, {GenreCommande::e2e, std::move(corps), {}, {}}, present);
}

std::expected<void, std::string> Repartiteur::verifier_inscriptions() const {
    std::shared_lock garde(verrou_);
    if (refus_.empty()) return {};
    return std::unexpected(fmt::format("{}", fmt::join(refus_, "; ")));
}

// Changes an existing registration and does nothing for an unknown name, so it must come after
// enregistrer; the same holds for ordonner_par and limiter_taille.
void Repartiteur::lire_objet_avec(std::string_view nom, std::string_view cle, LecteurObjet lecteur) {
    std::unique_lock garde(verrou_);
    if (auto it = inscriptions_.find(nom); it != inscriptions_.end())
        it->second.lecteurs.insert_or_assign(std::string(cle), std::move(lecteur));
}

void Repartiteur::ordonner_par(std::string_view nom, CleFile cle) {
    std::unique_lock garde(verrou_);
    if (auto it = inscriptions_.find(nom); it != inscriptions_.end()) it->second.file = std::move(cle);
}

void Repartiteur::limiter_taille(std::string_view nom, std::size_t octets) {
    std::unique_lock garde(verrou_);
    if (auto it = inscriptions_.find(nom); it != inscriptions_.end()) it->second.taille_max = octets;
}

// Nothing is returned both for a command without a limit and for one that is not registered.
std::optional<std::size_t> Repartiteur::taille_max_requete(std::string_view commande) const {
    std::shared_lock garde(verrou_);
    auto it = inscriptions_.find(commande);
    return it == inscriptions_.end() ? std::nullopt : it->second.taille_max;
}

// A key present in files_ means that one start under it is under way; its queue holds only those
// waiting. With three requests on one key, the first creates an empty queue and runs, and the
// other two wait. Each terminer starts the next, and the third finds the queue empty and erases
// the key.
void FilesCommandes::entrer(const std::string& cle, Depart depart) {
    {
        std::lock_guard garde(verrou_);
        auto [it, libre] = files_.try_emplace(cle);
        if (!libre) {
            it->second.push_back(std::move(depart));
            return;
        }
    }
    // Run outside the lock, since a start that finishes at once would come back through terminer
    // and need the same lock.
    depart();
}

void FilesCommandes::terminer(const std::string& cle) {
    Depart suivant;
    {
        std::lock_guard garde(verrou_);
        auto it = files_.find(cle);
        if (it == files_.end()) return;
        if (it->second.empty()) {
            files_.erase(it);
            return;
        }
        // The key stays in the map while the next start runs, even if its queue is now empty, so
        // that a newcomer waits behind it.
        suivant = std::move(it->second.front());
        it->second.pop_front();
    }
    suivant();
}

void Repartiteur::gerer_etat(char cle, std::function<bool()> present) {
    std::unique_lock garde(verrou_);
    etats_geres_.insert_or_assign(cle, std::move(present));
}

// Unlike inscrire, this replaces an existing registration without noting a refusal; readers, queue
// key and size limit set on the old one go with it.
void Repartiteur::fournir_etat(std::function<ReponseCommande(const ContexteCommande&)> fournisseur) {
    const LigneCommande* ligne = trouver_commande(nom_etat);
    std::unique_lock garde(verrou_);
    CorpsSync corps = [f = std::move(fournisseur)](const ContexteCommande& c, const Arguments&) {
        return f(c);
    };
    inscriptions_.insert_or_assign(ligne->nom, Inscription{GenreCommande::sync, std::move(corps), {}, {}});
}

std::vector<std::string_view> Repartiteur::commandes_sans_corps() const {
    std::shared_lock garde(verrou_);
    std::vector<std::string_view> manquantes;
    for (const auto& ligne : table_commandes())
        if (!inscriptions_.contains(ligne.nom)) manquantes.push_back(ligne.nom);
    return manquantes;
}

std::expected<void, std::string> Repartiteur::verifier_etats(const LigneCommande& ligne) const {
    // A key never declared, or declared with an empty function, counts as absent. The function
    // runs under the shared lock, so it must not call a method that takes the lock exclusively,
    // such as gerer_etat.
    auto present = [this](char cle) {
        std::shared_lock garde(verrou_);
        auto it = etats_geres_.find(cle);
        return it != etats_geres_.end() && it->second && it->second();
    };
    const bool c = ligne.etats == EtatsCommande::c || ligne.etats == EtatsCommande::c_e;
    const bool e = ligne.etats == EtatsCommande::e || ligne.etats == EtatsCommande::c_e;
    // With both states required and both absent, only `c` is reported.
    if (c && !present('c')) return std::unexpected(texte_etat_non_gere("c", ligne.nom));
    if (e && !present('e')) return std::unexpected(texte_etat_non_gere("e", ligne.nom));
    return {};
}

// `ligne` is a reference and must outlive the task; the other parameters are the coroutine's own
// copies, which stay valid across its suspensions. States are checked before arguments, so a
// missing state hides a bad argument.
asio::awaitable<ReponseCommande> Repartiteur::executer_tache(const LigneCommande& ligne,
                                                             Inscription inscription,
                                                             cadre::CorpsCommande corps,
                                                             ContexteCommande contexte) {
    if (auto etats = verifier_etats(ligne); !etats) co_return std::unexpected(std::move(etats.error()));
    auto arguments = decoder_arguments(ligne, corps, inscription.lecteurs);
    if (!arguments) co_return std::unexpected(std::move(arguments.error()));
    if (inscription.tache) co_return co_await inscription.tache(contexte, *arguments);
    co_return co_await runtime_.bloquant(
        [&] { return sans_exception([&] { return inscription.direct(contexte, *arguments); }); });
}

// False means the request was not taken and `repondre` was not called. True means it was taken: a
// synchronous command has already been answered on the calling thread, while the others answer
// when their task ends.
bool Repartiteur::traiter(cadre::RequeteCommande requete, cadre::Repondeur repondre) {
    const LigneCommande* ligne = trouver_commande(requete.commande);
    if (!ligne) return false;
    Inscription inscription;
    {
        std::shared_lock garde(verrou_);
        auto it = inscriptions_.find(ligne->nom);
        if (it == inscriptions_.end()) return false;  // its body has not been built: unavailable
        // Copied so that the body runs without the lock, and so that a later change of the
        // registration does not touch a request already under way.
        inscription = it->second;
    }
    ContexteCommande contexte{etats_, &runtime_, std::move(requete.fenetre)};

    if (inscription.genre == GenreCommande::sync) {
        ReponseCommande reponse = sans_exception([&]() -> ReponseCommande {
            if (auto etats = verifier_etats(*ligne); !etats) return std::unexpected(std::move(etats.error()));
            auto arguments = decoder_arguments(*ligne, requete.corps, inscription.lecteurs);
            if (!arguments) return std::unexpected(std::move(arguments.error()));
            return inscription.direct(contexte, *arguments);
        });
        repondre(std::move(reponse));
        return true;
    }

    std::optional<std::string> cle;
    if (inscription.file) {
        try {
            cle = inscription.file(requete.corps);
        } catch (...) {
            // A body the key cannot be read from is refused by the decoding: no queue to keep for it.
        }
    }
    // Moves its captures out when called, so it can run only once. It may wait in a queue long
    // after traiter has returned, and it uses `this`: the dispatcher must outlive it.
    FilesCommandes::Depart depart = [this, ligne, cle, repondre, inscription = std::move(inscription),
                                     corps = std::move(requete.corps),
                                     contexte = std::move(contexte)]() mutable {
        runtime_.lancer(executer_tache(*ligne, std::move(inscription), std::move(corps), std::move(contexte)),
                        [files = files_, cle, repondre](std::expected<ReponseCommande, std::string> fin) {
                            // The task's own failure arrives as the error of `fin` and is answered
                            // like an error from the body.
                            repondre(fin ? std::move(*fin) : std::unexpected(std::move(fin.error())));
                            // Reached after success and failure alike, otherwise the requests
                            // queued under this key would wait forever. Coming after the answer,
                            // it lets the next one start only once this one has been answered.
                            if (cle) files->terminer(*cle);
                        });
    };
    if (cle)
        files_->entrer(*cle, std::move(depart));
    else
        depart();
    return true;
}

}  // namespace tarvenn::commandes
