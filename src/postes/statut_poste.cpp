// Setting the station's status.
#include "postes/statut_poste.h"

#include <algorithm>

#include "coeur/operations_coeur.h"
#include "coffre/echecs_sauvegarde.h"
#include "commun/temps.h"
#include "commun/texte.h"
#include "postes/acces_postes.h"
#include "postes/fiche_poste.h"
#include "postes/module_postes.h"
#include "postes/occupation.h"
#include "reglages/ecriture_reglages.h"
#include "standard/identite_poste.h"
#include "standard/jetons_occupant.h"
#include "standard/module_standard.h"
#include "supervision/comptes.h"

namespace tarvenn::postes {

// Works in one pass over the characters: a blank is only remembered, then written as a single
// space before the next visible character. Leading blanks are dropped because `net` is still
// empty, trailing ones because nothing follows them. For example " a<b  c " gives "a b c".
std::expected<std::optional<std::string>, std::string> nettoyer_note(const std::optional<std::string>& note) {
    if (!note || commun::rogner(*note).empty()) return std::nullopt;
    std::string net;
    bool blanc = false;
    std::size_t pos = 0;
    while (pos < note->size()) {
        // Text that does not decode becomes the replacement character rather than failing the
        // whole note.
        auto c = commun::lire_scalaire(*note, pos).value_or(commun::caractere_remplacement);
        // Must come before the blank test, so that a replaced character joins the surrounding run
        // of blanks.
        if (commun::est_controle(c) || c == U'&' || c == U'<' || c == U'>') c = U' ';
        if (commun::est_espace_blanc(c)) {
            blanc = true;
            continue;
        }
        if (blanc && !net.empty()) net += ' ';
        blanc = false;
        commun::ajouter_utf8(net, c);
    }
    // Counts characters, not bytes, and after collapsing: "é" counts for one, and 40 pass where 41
    // are refused. Zero is reachable with a note such as "<>", which is not blank at the entry
    // test but cleans to nothing.
    const auto n = commun::compter_scalaires(net);
    if (n == 0 || n > 40) return std::unexpected(std::string(texte_note_invalide));
    return net;
}

std::expected<std::optional<std::string>, std::string> verifier_echeance(
    const std::optional<std::string>& jusqua, int64_t maintenant_ms) {
    if (!jusqua || commun::rogner(*jusqua).empty()) return std::nullopt;
    auto instant = commun::lire_rfc3339(commun::rogner(*jusqua), commun::LectureRfc3339::stricte);
    if (!instant) return std::unexpected(std::string(texte_echeance_illisible));
    const auto maintenant = commun::instant_depuis_ms(maintenant_ms);
    auto limite = maintenant;
    limite.secondes += echeance_max_s;
    // The bounds differ: an instant equal to now is refused, one exactly 604,800 s ahead is
    // accepted.
    if (!(*instant > maintenant) || *instant > limite)
        return std::unexpected(std::string(texte_echeance_hors_delai));
    // The sender's offset is not kept: 10:00 at +02:00 comes out as 08:00 UTC.
    return commun::formater_rfc3339(*instant, commun::Decimales::millisecondes);
}

// All checks on status, note and deadline come before the first change, so a refused value leaves
// settings and switch untouched. Then come the save, the push and the re-read of the station
// record, in that order.
asio::awaitable<std::optional<std::string>> regler_statut_poste(standard::ClientStandardPartage s,
                                                                std::string statut,
                                                                std::optional<std::string> note,
                                                                std::optional<std::string> jusqua) {
    auto& c = *s->coeur;
    if (!standard::statut_presence_choisissable(statut)) co_return texte_statut_inconnu;
    {
        // The block limits the lock to this check, so it is not held across the `co_await` further
        // down. Without a stored board the check is skipped; a board with an empty status list
        // refuses every status.
        auto presences = etat_presences(c).verrouiller();
        if (const auto& presence = (*presences)->presence_poste) {
            const auto& statuts = presence->statuts;
            if (std::none_of(statuts.begin(), statuts.end(),
                             [&](const StatutChoix& x) { return x.code == statut; }))
                co_return texte_statut_non_propose;
        }
    }
    auto note_nette = nettoyer_note(note);
    if (!note_nette) co_return note_nette.error();
    auto echeance = verifier_echeance(jusqua, c.maintenant());
    if (!echeance) co_return echeance.error();
    // Clears the note inside the successful result, so "disponible" goes out without one. The note
    // has been validated by then: one of 41 characters is still refused with this status. The
    // deadline is kept.
    if (statut == "disponible") note_nette->reset();

    // On a station held by an occupant the status is the occupant's: pushed, not saved.
    bool occupe = false;
    // An occupant is recognised by a token held for the account's user. Without a vault or a
    // stored account, the status counts as the station's own and is saved.
    if (c.coffre)
        if (auto compte = supervision::charger_compte_standard(*c.coffre))
            occupe = standard::jeton_occupant(compte->utilisateur).has_value();
    // Saved first: a status reglages.json refuses is taken back in memory and never reaches the switch, and
    // the command answers the failure.
    if (!occupe) {
        const auto changement = coeur::changer_reglages(c, [&](Reglages& r) {
            r.presence = statut;
            r.presence_note = *note_nette;
            r.presence_jusqua = *echeance;
        });
        auto sauvegarde = coeur::enregistrer_reglages_et_publier(c, changement.rang, changement.apres);
        coffre::noter_sauvegarde("tarvenn_phone_lib::postes", changement.rang.chemin().filename().string(),
                                 sauvegarde);
        if (!sauvegarde) {
            // Returning here, before the push, keeps memory, file and switch on the former status.
            coeur::reprendre_reglages(c, changement.avant, changement.apres);
            co_return std::move(sauvegarde.error());
        }
    }

    // The link is looked up after the save, so a station without one answers the error while its
    // choice stays in the settings.
    auto lien = standard::lien_standard(*s);
    if (!lien) co_return texte_non_relie;
    auto ecriture = standard::ecrire_presence(s, *lien, statut, *note_nette, *echeance);
    std::optional<standard::ErreurStandard> erreur = co_await std::move(ecriture);
    // Placed before the error test because a failed request can also be the one that ended the
    // occupant's session.
    verifier_fin_session_occupant(c);
    if (erreur) co_return erreur->message;
    // Noted only once the switch has accepted it, and only for the station's own status, never for
    // an occupant's.
    if (!occupe) standard::noter_presence_envoyee(c, coeur::PresenceEnvoyee{statut, *note_nette, *echeance});
    // The status is already set at this point, so a failed re-read does not change the answer.
    auto relecture = relire_fiche_poste(s);
    (void)co_await std::move(relecture);
    co_return std::nullopt;
}

}  // namespace tarvenn::postes
