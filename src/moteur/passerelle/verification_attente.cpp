// The held call's check: a held call (by either side) carries no sound to show that the other side is still
// there, so the engine is asked every while for a re-INVITE that changes nothing, and the call ends when it
// goes unanswered for as long as a live call may go without the other side's voice. One check of a call at a
// time: the next one leaves a while after the previous one's answer. Also what became on the wire of any
// re-INVITE of the engine, which holds and resumes wait on too.
#include "moteur/passerelle/regles_moteur10.h"

#include <fmt/format.h>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>

#include "commun/json_membres.h"
#include "moteur/fermeture_appel.h"
#include "moteur/passerelle/journal_passerelle.h"

namespace tarvenn::moteur::passerelle {

namespace {

// How often the engine's trace is read again while a re-INVITE's answer is awaited.
constexpr std::chrono::milliseconds pas_lecture_reinvite{20};

}  // namespace

bool ReglesMoteur10::IssueReinvite::perdu() const {
    if (!envoye) return false;
    // No answer in time, or "408 Request Timeout" / "481 Call/Transaction Does Not Exist": that engine ends
    // the call itself on those two, without a word that says why.
    return !reponse || reponse->starts_with("408") || reponse->starts_with("481");
}

uint32_t ReglesMoteur10::dernier_reinvite(const std::string& appel) const {
    if (!parametres_.trace) return 0;
    if (parametres_.lire_trace) parametres_.lire_trace();
    const auto* d = parametres_.trace->dialogue(appel);
    return d ? d->reinvite_moteur : 0;
}

asio::awaitable<ReglesMoteur10::IssueReinvite> ReglesMoteur10::attendre_reinvite(
    const std::string& appel, uint32_t avant, std::optional<std::chrono::milliseconds> delai) {
    if (!parametres_.trace) co_return IssueReinvite{};
    asio::steady_timer pause(fil_.executeur());
    const auto limite = std::chrono::steady_clock::now() + delai.value_or(parametres_.reponse_reinvite);
    while (true) {
        // That engine writes its trace before it answers: what it sent for the request answered is read now.
        if (parametres_.lire_trace) parametres_.lire_trace();
        const auto* d = parametres_.trace->dialogue(appel);
        // A call that ended meanwhile has nothing more to learn from the wire.
        if (fil_.moteur_fini() || !ouvert(appel)) co_return IssueReinvite{};
        if (!d) {
            signaler(
                fmt::format("appel {} absent de la trace SIP : sa nouvelle offre est tenue pour faite", appel));
            co_return IssueReinvite{};
        }
        const bool envoye = d->reinvite_moteur > avant;
        if (envoye && d->reponse_reinvite_moteur) co_return IssueReinvite{true, d->reponse_reinvite_moteur};
        // Nothing to send (the call was already so); a re-INVITE held back behind one still open is awaited.
        if (!envoye && !d->invite_en_cours) co_return IssueReinvite{};
        // The engine's re-INVITE it waits behind (a check of the held call) unanswered all that time: the
        // other side is gone just the same.
        if (std::chrono::steady_clock::now() >= limite)
            co_return IssueReinvite{envoye || (d->reinvite_moteur != 0 && !d->reponse_reinvite_moteur),
                                    std::nullopt};
        pause.expires_after(pas_lecture_reinvite);
        std::error_code ignore;
        co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ignore));
    }
}

void ReglesMoteur10::veiller(const std::string& appel) {
    auto* a = ouvert(appel);
    if (!a || a->etat.veille || !parametres_.trace) return;
    a->etat.veille = true;
    fil_.suivre_apres(parametres_.veille_tenu, [this, appel]() { return verifier_tenu(appel); });
}

// A held call carries no sound either way to show that the other side is still there: a re-INVITE that
// changes nothing (the engine offers what it has) must be answered, and the call ends when it is not. The
// re-INVITE leaves in the worker's turn (it needs the engine's current call), its answer is awaited beside
// it: a party gone must not hold the program's requests back (another call's hang-up, an answer) for as long.
asio::awaitable<void> ReglesMoteur10::verifier_tenu(std::string appel) {
    auto* a = ouvert(appel);
    if (!a) co_return;
    a->etat.veille = false;
    if (!(a->etat.tenu || a->etat.tenu_par_distant) || fil_.moteur_fini()) co_return;
    const auto avant = dernier_reinvite(appel);
    const auto* d = parametres_.trace->dialogue(appel);
    // A transaction of the call under way answers for it.
    if (!d || d->invite_en_cours) {
        veiller(appel);
        co_return;
    }
    bool envoye = false;
    if (co_await selectionner(appel)) envoye = static_cast<bool>(co_await fil_.demander("reinvite", ""));
    if (appel_client_ && *appel_client_ != appel) (void)co_await selectionner(*appel_client_);
    a = ouvert(appel);
    if (!a) co_return;
    if (!envoye) {
        veiller(appel);
        co_return;
    }
    // Under way: no other check of the call starts meanwhile.
    a->etat.veille = true;
    a->etat.verification_en_cours = true;
    fil_.lancer([this, appel, avant]() { return conclure_verification(appel, avant); });
}

// The answer to a held call's check: the call is checked again later, or ends as the other side gone (its
// hang-up queued with the program's requests, ahead of them). A phone out of reach for a while (a network
// that drops out, a phone that froze) answers once it is back: the engine sends the check again meanwhile,
// and its answer is awaited as long as a live call waits for the other side's voice. A call that ended
// meanwhile, or the relay's end, leave nothing to do.
asio::awaitable<void> ReglesMoteur10::conclure_verification(std::string appel, uint32_t avant) {
    const auto issue = co_await attendre_reinvite(appel, avant, parametres_.tolerance_tenu);
    auto* a = ouvert(appel);
    if (!a || fil_.ferme() || fil_.moteur_fini()) co_return;
    a->etat.veille = false;
    if (issue.perdu()) {
        // The check stays under way until the hang-up: the engine's own end of the call (its 408, about as
        // late) may come first, and tells the same.
        fil_.suivre(
            [this, appel]() -> asio::awaitable<void> {
                // Unless a request of the program found it gone first.
                if (ouvert(appel)) (void)co_await finir_sans_correspondant(appel);
            },
            true);
    } else {
        a->etat.verification_en_cours = false;
        veiller(appel);
    }
}

// That engine gives up on a re-INVITE nobody answers about as long after it left as the check's answer is
// awaited here, and ends the call itself with "408 Request Timeout": the program hears of it as of the other
// side gone, as when the gateway ends it.
std::optional<std::string> ReglesMoteur10::fin_sans_reponse(const std::string& appel,
                                                            const nlohmann::json& objet) const {
    const auto* a = ouvert(appel);
    if (!a || !a->etat.verification_en_cours || !commun::texte_membre(objet, "param").starts_with("408"))
        return std::nullopt;
    return evenement_derive(objet, "CALL_CLOSED", std::string(raison_correspondant_perdu));
}

}  // namespace tarvenn::moteur::passerelle
