// The program's requests as the engine 1.0 needs them.
#include "moteur/passerelle/regles_moteur10.h"

#include <fmt/format.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <vector>

#include "commun/json_membres.h"
#include "commun/texte.h"
#include "moteur/fermeture_appel.h"
#include "moteur/passerelle/journal_passerelle.h"
#include "moteur/passerelle/verification_tls.h"
#include "moteur/refus_moteur.h"
#include "moteur/reponse_moteur.h"

namespace tarvenn::moteur::passerelle {

namespace {

using json = nlohmann::json;

constexpr std::chrono::milliseconds pas_attente_regles{20};

// The batch `lot` asked of the engine; the answer to its last request given to `envoi`.
asio::awaitable<void> demander_puis_repondre(FilRelais& fil, std::vector<RequeteLot> lot,
                                             EnvoiReponse envoi) {
    auto resultats = co_await fil.demander_lot(std::move(lot));
    envoi.repondre(std::move(resultats.back()));
}

// How long a dialog stays without an INVITE transaction before a REFER follows one.
constexpr std::chrono::milliseconds calme_apres_invite{300};
constexpr const char* texte_sans_consultation = "aucun transfert assisté en cours pour cet appel";
// The failure reported for a transfer that the consultation's side could not take (RFC 3891's answer).
constexpr const char* texte_remplacement_refuse = "420 Bad Extension";
// An answer the engine said it made and never sent.
constexpr const char* texte_reponse_non_partie = "la réponse n'est pas partie vers l'appelant";

// The call a call command names: its first word.
std::string premier_mot(const std::string& params) {
    return params.substr(0, params.find(' '));
}

std::optional<bool> etat_muet(const std::string& reponse) {
    if (reponse.find("un-muted") != std::string::npos) return false;
    if (reponse.find("muted") != std::string::npos) return true;
    return std::nullopt;
}

}  // namespace

std::expected<TableMots<ReglesMoteur10::Gestionnaire>, std::string> ReglesMoteur10::table_mots() {
    // Every word the program sends that is not here goes to the engine as it is.
    static constexpr std::pair<std::string_view, Gestionnaire> mots[] = {
        {"accept", &ReglesMoteur10::accepter},
        {"hangup", &ReglesMoteur10::raccrocher},
        {"hold", &ReglesMoteur10::tenir},
        {"resume", &ReglesMoteur10::reprendre},
        {"quit", &ReglesMoteur10::quitter},
        {"atransferabort", &ReglesMoteur10::abandonner_transfert_assiste},
        {"callfind", &ReglesMoteur10::choisir_appel},
        // Call commands of two-command batches whose first command ("callfind") selected the call.
        {"mute", &ReglesMoteur10::muet},
        {"sndcode", &ReglesMoteur10::tonalites},
        {"transfer", &ReglesMoteur10::transfert},
        {"audio_debug", &ReglesMoteur10::diagnostic_audio},
        {"atransferstart", &ReglesMoteur10::transfert_assiste},
        {"atransferexec", &ReglesMoteur10::fin_transfert_assiste},
        {"dial", &ReglesMoteur10::composer_requete},
        {"uanew", &ReglesMoteur10::ajouter_compte},
        {"uadel", &ReglesMoteur10::retirer_compte},
        {"conference", &ReglesMoteur10::joindre},
        {"dnd", &ReglesMoteur10::sans_objet},
        {"cfu", &ReglesMoteur10::sans_objet},
        {"ausrc", &ReglesMoteur10::choisir_source},
        {"auplay", &ReglesMoteur10::choisir_sortie},
    };
    TableMots<Gestionnaire> table;
    for (const auto& [mot, gestionnaire] : mots)
        if (auto r = table.enregistrer(mot, gestionnaire); !r) return std::unexpected(r.error());
    return table;
}

FabriqueRegles regles_moteur10(ParametresRelais parametres) {
    return [parametres = std::move(parametres)](FilRelais& fil) -> std::unique_ptr<ReglesRelais> {
        return std::make_unique<ReglesMoteur10>(fil, parametres);
    };
}

ReglesMoteur10::ReglesMoteur10(FilRelais& fil, ParametresRelais parametres)
    : fil_(fil),
      parametres_(std::move(parametres)),
      mots_(table_mots()),
      conference_(parametres_.sons),
      alias_(prefixe_alias_aleatoire()) {}

void ReglesMoteur10::demarrer() {
    // With sound slots, the engine's default starts on the first one, through the idle account; the sound
    // server is followed from then on.
    if (!conference_.active()) return;
    suivre_rotation(conference_.premier());
    programmer_veille_son();
}

void ReglesMoteur10::requete_lue(const std::string& commande, const std::string& params) {
    if (commande != "hold" || !conference_.active()) return;
    const auto appel = premier_mot(alias_.requete_pour_le_moteur(params));
    auto* a = ouvert(appel);
    if (!a) return;
    conference_.taire_micro_appel(appel, true);
    a->etat.micro_tenu = true;
}

asio::awaitable<ResultatCommande> ReglesMoteur10::traiter(const std::string& commande,
                                                          const std::string& params) {
    if (!mots_) co_return std::unexpected(mots_.error());
    const auto params_moteur = alias_.requete_pour_le_moteur(params);
    if (const auto* gestionnaire = mots_->trouver(commande))
        co_return co_await (this->*(*gestionnaire))(params_moteur);
    co_return co_await fil_.demander(commande, params_moteur);
}

ReglesMoteur10::AppelSuivi& ReglesMoteur10::suivi(const std::string& appel) {
    auto [it, nouveau] = appels_.try_emplace(appel);
    if (nouveau) retenir_en_memoire(appel);
    return it->second;
}

ReglesMoteur10::AppelSuivi* ReglesMoteur10::ouvert(const std::string& appel) {
    auto it = appels_.find(appel);
    return it != appels_.end() && it->second.ouvert ? &it->second : nullptr;
}

const ReglesMoteur10::AppelSuivi* ReglesMoteur10::ouvert(const std::string& appel) const {
    auto it = appels_.find(appel);
    return it != appels_.end() && it->second.ouvert ? &it->second : nullptr;
}

// The account that carries `appel`, as the engine's events name it; empty when none did.
std::string ReglesMoteur10::compte_de(const std::string& appel) const {
    const auto* a = ouvert(appel);
    return a ? commun::texte_membre(*a->ouvert, "accountaor") : std::string();
}

// "callfind": a call the engine does not know is a failure (that engine answers it as a success). That engine
// looks for the call among its current account's calls only, and the current account changes (a dial, the
// sound slots' idle account): the call's account is made current in the same write.
asio::awaitable<ResultatCommande> ReglesMoteur10::selectionner(const std::string& appel) {
    std::vector<RequeteLot> lot;
    const auto compte = compte_de(appel);
    if (!compte.empty()) lot.push_back(RequeteLot{"uafind", compte});
    lot.push_back(RequeteLot{"callfind", appel});
    auto resultats = co_await fil_.demander_lot(std::move(lot));
    if (!compte.empty() && resultats.front()) conference_.compte_choisi(compte);
    auto r = std::move(resultats.back());
    if (r && genre_refus(*r) == GenreRefus::appel_introuvable) co_return std::unexpected(*r);
    co_return r;
}

// The call the program selected last, selected again: it may have changed since (an incoming call, a check of
// ours).
asio::awaitable<ResultatCommande> ReglesMoteur10::selectionner_client() {
    if (!appel_client_) co_return std::string();
    co_return co_await selectionner(*appel_client_);
}

// That engine acts on its current call whatever the arguments: each call command selects the call first.
// Its answer first holds the call listed just before the current one. When that call still rings, the hold
// cannot leave (a ringing call has no dialog to offer it in): the engine then leaves the answer undone, says
// "Answering incoming call" all the same, and keeps that call marked held; a call already marked held is
// passed over. So every other call ringing on the account is marked first (its hold fails, nothing goes on
// the wire), the chosen call answered, and the marks lifted (their resume goes nowhere either). An answer
// that the engine's trace does not show leaving is a failure, never a success.
asio::awaitable<ResultatCommande> ReglesMoteur10::accepter(const std::string& params) {
    // Refused, the call rings on: it can be answered once the sound server is back.
    if (auto refus = co_await serveur_son_absent()) co_return std::unexpected(std::move(*refus));
    const auto appel = premier_mot(params);
    conference_.occuper(appel);
    const auto compte = compte_de(appel);
    std::vector<std::string> sonnent;
    for (const auto& [id, a] : appels_)
        if (id != appel && a.ouvert && a.etat.sonne && compte_de(id) == compte) sonnent.push_back(id);
    std::vector<std::string> marques;
    for (const auto& id : sonnent)
        if (co_await selectionner(id)) {
            (void)co_await fil_.demander("hold", "");
            marques.push_back(id);
        }
    auto r = co_await selectionner(appel);
    if (r) r = co_await fil_.demander("accept", "");
    for (const auto& id : marques)
        if (co_await selectionner(id)) (void)co_await fil_.demander("resume", "");
    if (!r) co_return r;
    if (!reponse_partie(appel)) co_return std::unexpected(std::string(texte_reponse_non_partie));
    if (auto* a = ouvert(appel)) a->etat.sonne = false;
    co_return r;
}

// Whether the answer to the call received `appel` left: the engine's trace shows its INVITE answered (or
// does not know the call, when its output is not read).
bool ReglesMoteur10::reponse_partie(const std::string& appel) const {
    if (!parametres_.trace) return true;
    if (parametres_.lire_trace) parametres_.lire_trace();
    const auto* d = parametres_.trace->dialogue(appel);
    if (!d) {
        signaler(fmt::format("appel {} absent de la trace SIP : sa réponse est tenue pour partie", appel));
        return true;
    }
    return !d->invite_en_cours;
}

// The hang-up of a call ("hangup <call>"), or its refusal with a status ("hangup <call> <status> <reason>").
asio::awaitable<ResultatCommande> ReglesMoteur10::raccrocher(const std::string& params) {
    co_return co_await raccrocher_pour(params, raison_fin_par_nous);
}

asio::awaitable<ResultatCommande> ReglesMoteur10::raccrocher_pour(const std::string& params,
                                                                  std::string_view raison) {
    const auto appel = premier_mot(params);
    auto choisi = co_await selectionner(appel);
    if (!choisi) co_return choisi;
    // The hang-up whose end is read on the wire, known before the engine acts: its trace may show the BYE
    // before its answer.
    const bool raccrochage = params == appel;
    if (raccrochage) suivi(appel).etat.raccroche = true;
    // When a call ends, that engine takes the account's last held call off hold at once, and its answer to
    // the hang-up comes only after it has closed the call's audio: the held calls are held again in the same
    // write, ahead of the other side's answer to that resume.
    std::vector<RequeteLot> lot;
    lot.push_back(RequeteLot{"hangup", ""});
    for (const auto& [id, a] : appels_)
        if (a.etat.tenu && id != appel) {
            if (auto compte = compte_de(id); !compte.empty()) lot.push_back(RequeteLot{"uafind", compte});
            lot.push_back(RequeteLot{"callfind", id});
            lot.push_back(RequeteLot{"hold", ""});
        }
    const bool retenues = lot.size() > 1;
    // That engine sends the BYE as it takes the hang-up, but reads the answer, and reports the end, only once
    // it has closed the call's audio (up to a second with a sound server): the call the engine found is over
    // for the user now.
    if (raccrochage && ouvert(appel)) annoncer_fin(appel, raison);
    auto resultats = co_await fil_.demander_lot(std::move(lot));
    auto r = std::move(resultats.front());
    if (retenues) (void)co_await selectionner_client();
    if (!r && raccrochage)
        if (auto it = appels_.find(appel); it != appels_.end()) it->second.etat.raccroche = false;
    co_return r;
}

// A hold is answered once the wire has it (the other side answered its re-INVITE): holds and resumes of a
// call thus follow one another on the wire as the program sends them, the last one asked is the last one
// sent, and a call whose other side is gone ends.
asio::awaitable<ResultatCommande> ReglesMoteur10::tenir(const std::string& params) {
    const auto appel = premier_mot(params);
    auto choisi = co_await selectionner(appel);
    if (!choisi) co_return choisi;
    const auto avant = dernier_reinvite(appel);
    auto r = co_await fil_.demander("hold", "");
    if (!r) {
        // The microphone silenced at the hold's reading comes back: the call is live still.
        rendre_micro(appel);
        co_return r;
    }
    co_await prendre_attente(appel);
    const auto issue = co_await attendre_reinvite(appel, avant);
    if (issue.perdu()) co_return co_await finir_sans_correspondant(appel);
    // The engine ended before the wire had the hold: the call is gone with it.
    if (fil_.moteur_fini()) co_return std::unexpected(std::string(texte_moteur_arrete));
    if (issue.reponse && !issue.reponse->starts_with('2')) {
        // The other side refused it ("488 Not Acceptable Here", "491 Request Pending"): the call is live on
        // the wire still, the other side hears the user, and the program hears of the refusal with its
        // status (unless the call went meanwhile).
        if (auto defaite = co_await defaire_attente(appel);
            !defaite && genre_refus(defaite.error()) != GenreRefus::autre)
            co_return defaite;
        co_return std::unexpected(*issue.reponse);
    }
    co_return r;
}

// The other side of `appel` no longer answers within the call: it ends, and the request that found it so
// fails with that reason.
asio::awaitable<ResultatCommande> ReglesMoteur10::finir_sans_correspondant(std::string appel) {
    (void)co_await raccrocher_pour(appel, raison_correspondant_perdu);
    co_return std::unexpected(std::string(raison_correspondant_perdu));
}

// A hold the other side refused, undone: the rules' hold, and the engine's, which a later hold would
// otherwise find done and leave off the wire (that engine's offer keeps the call held meanwhile, and it
// retries a hold refused as crossing another re-INVITE by itself). The call is live before the engine's
// resume leaves, so that it is not taken for one of the engine's own.
asio::awaitable<ResultatCommande> ReglesMoteur10::defaire_attente(std::string appel) {
    if (auto it = appels_.find(appel); it != appels_.end()) it->second.etat.tenu = false;
    lever_attente(appel);
    auto r = co_await selectionner(appel);
    if (r) r = co_await rendre_son(appel);
    if (!r) co_return r;
    const auto avant = dernier_reinvite(appel);
    r = co_await fil_.demander("resume", "");
    if (!r) co_return r;
    if (auto issue = co_await attendre_reinvite(appel, avant); issue.perdu())
        co_return co_await finir_sans_correspondant(appel);
    co_return r;
}

// A resume the other side refused, undone: the engine took the call for live as it sent its resume, so a
// later resume would find it live and leave nothing on the wire, and its silence of the call was lifted (the
// held party would hear the user). The engine holds it again, which the wire has already, and it is silent
// again.
asio::awaitable<ResultatCommande> ReglesMoteur10::defaire_reprise(std::string appel) {
    auto r = co_await selectionner(appel);
    if (!r) co_return r;
    const auto avant = dernier_reinvite(appel);
    r = co_await fil_.demander("hold", "");
    if (!r) co_return r;
    co_await prendre_attente(appel);
    if (auto issue = co_await attendre_reinvite(appel, avant); issue.perdu())
        co_return co_await finir_sans_correspondant(appel);
    co_return r;
}

// The engine held `appel` for the program: it stays held, and silent, until the program resumes it.
asio::awaitable<void> ReglesMoteur10::prendre_attente(std::string appel) {
    transferts_.attente(appel, true);
    if (auto* a = ouvert(appel)) {
        a->etat.tenu = true;
        conference_.taire_sortie(appel, true);
        veiller(appel);
        co_await taire_tenu(appel);
    }
}

asio::awaitable<ResultatCommande> ReglesMoteur10::reprendre(const std::string& params) {
    const auto appel = premier_mot(params);
    auto choisi = co_await selectionner(appel);
    if (!choisi) co_return choisi;
    // The resume the program asked for, known before the engine acts: its trace may show the re-INVITE before
    // its answer.
    auto it = appels_.find(appel);
    const bool etait_tenu = it != appels_.end() && std::exchange(it->second.etat.tenu, false);
    auto tenir_encore = [&] {
        if (auto a = appels_.find(appel); etait_tenu && a != appels_.end()) a->second.etat.tenu = true;
    };
    // The call was kept silent while held: its sound comes back with its resume.
    if (auto muet = co_await rendre_son(appel); !muet) {
        tenir_encore();
        co_return muet;
    }
    const auto avant = dernier_reinvite(appel);
    auto r = co_await fil_.demander("resume", "");
    // Answered once the other side took the resume: until then the program shows it on its way.
    if (r) {
        const auto issue = co_await attendre_reinvite(appel, avant);
        if (issue.perdu()) co_return co_await finir_sans_correspondant(appel);
        if (issue.reponse && !issue.reponse->starts_with('2')) {
            // The other side refused it: the call stays held on the wire, and so it is here and in the engine
            // (unless the call went meanwhile).
            tenir_encore();
            if (auto defaite = co_await defaire_reprise(appel);
                !defaite && genre_refus(defaite.error()) != GenreRefus::autre)
                co_return defaite;
            co_return std::unexpected(*issue.reponse);
        }
        if (fil_.moteur_fini()) co_return std::unexpected(std::string(texte_moteur_arrete));
    }
    if (r)
        lever_attente(appel);
    else
        tenir_encore();
    co_return r;
}

// The engine's silence of a held call lifted, unless the user muted it (the user's own mute is the sound
// server's when it carries the calls); the selected call is `appel`.
asio::awaitable<ResultatCommande> ReglesMoteur10::rendre_son(std::string appel) {
    auto it = appels_.find(appel);
    if (it == appels_.end() || !it->second.etat.muet_moteur ||
        (!conference_.active() && it->second.etat.muet_voulu))
        co_return std::string();
    co_return co_await rendre_muet(appel, false);
}

// What the rules did for a hold, undone once the call is live again: transfers no longer wait on it, the
// sound server lets its sound out, and the microphone silenced at the hold's reading comes back (as the user
// wants it).
void ReglesMoteur10::lever_attente(const std::string& appel) {
    transferts_.attente(appel, false);
    conference_.taire_sortie(appel, false);
    rendre_micro(appel);
}

// The microphone the sound server silenced at a hold's reading, back as the user wants it.
void ReglesMoteur10::rendre_micro(const std::string& appel) {
    auto it = appels_.find(appel);
    if (it == appels_.end() || !std::exchange(it->second.etat.micro_tenu, false)) return;
    conference_.taire_micro_appel(appel, it->second.etat.muet_voulu);
}

asio::awaitable<ResultatCommande> ReglesMoteur10::quitter(const std::string& params) {
    // The engine stops and its calls with it, and a program that does not see it end in time kills it. The
    // calls end on the wire first, each by its hang-up: that engine sends the BYE as it takes a hang-up,
    // whereas at its quit it closes each call's audio before the BYE. The held calls go first, so that the
    // engine has none of them to take off hold as each call ends.
    std::vector<RequeteLot> lot;
    for (bool tenus : {true, false})
        for (auto& [id, a] : appels_) {
            if (!a.ouvert || a.etat.tenu != tenus) continue;
            a.etat.raccroche = true;
            if (auto compte = compte_de(id); !compte.empty()) lot.push_back(RequeteLot{"uafind", compte});
            lot.push_back(RequeteLot{"callfind", id});
            lot.push_back(RequeteLot{"hangup", ""});
        }
    lot.push_back(RequeteLot{"quit", params});
    auto [envoi, reception] = creer_reponse();
    asio::co_spawn(fil_.executeur(), demander_puis_repondre(fil_, std::move(lot), std::move(envoi)),
                   asio::detached);
    // While the engine works through them, the sound server's modules go, so that none is left behind and
    // the calls' audio has nothing to wait for as it closes; within a part of the engine's time only: a
    // server that does not answer keeps the rest (the next start removes it).
    co_await fil_.attendre_envoi_au_moteur();
    if (parametres_.sons) parametres_.sons->retirer_tout(parametres_.delai_sons_quitter);
    co_return co_await reception.attendre();
}

asio::awaitable<ResultatCommande> ReglesMoteur10::abandonner_transfert_assiste(const std::string&) {
    transferts_.annuler();
    co_return std::string();
}

asio::awaitable<ResultatCommande> ReglesMoteur10::choisir_appel(const std::string& params) {
    auto r = co_await selectionner(params);
    if (r) appel_client_ = params;
    co_return r;
}

asio::awaitable<ResultatCommande> ReglesMoteur10::muet(const std::string& params) {
    auto choisi = co_await selectionner_client();
    if (!choisi) co_return choisi;
    co_return co_await choisir_muet(appel_client_.value_or(""), params == "yes");
}

asio::awaitable<ResultatCommande> ReglesMoteur10::tonalites(const std::string& params) {
    auto choisi = co_await selectionner_client();
    if (!choisi) co_return choisi;
    co_return co_await fil_.demander("sndcode", params);
}

asio::awaitable<ResultatCommande> ReglesMoteur10::diagnostic_audio(const std::string& params) {
    auto choisi = co_await selectionner_client();
    if (!choisi) co_return choisi;
    co_return co_await fil_.demander("audio_debug", params);
}

asio::awaitable<ResultatCommande> ReglesMoteur10::transfert(const std::string& params) {
    auto choisi = co_await selectionner_client();
    if (!choisi) co_return choisi;
    if (!appel_client_) co_return co_await fil_.demander("transfer", params);
    co_return co_await transferer(*appel_client_, params);
}

asio::awaitable<ResultatCommande> ReglesMoteur10::transfert_assiste(const std::string& params) {
    auto choisi = co_await selectionner_client();
    if (!choisi) co_return choisi;
    if (!appel_client_) co_return co_await fil_.demander("atransferstart", params);
    co_return co_await debuter_transfert_assiste(*appel_client_, params);
}

asio::awaitable<ResultatCommande> ReglesMoteur10::fin_transfert_assiste(const std::string& params) {
    auto choisi = co_await selectionner_client();
    if (!choisi) co_return choisi;
    if (!appel_client_) co_return co_await fil_.demander("atransferexec", params);
    co_return co_await executer_transfert_assiste(*appel_client_);
}

asio::awaitable<ResultatCommande> ReglesMoteur10::composer_requete(const std::string& params) {
    co_return co_await composer(params);
}

asio::awaitable<ResultatCommande> ReglesMoteur10::retirer_compte(const std::string& params) {
    auto r = co_await fil_.demander("uadel", params);
    if (r) {
        comptes_.retirer(params);
        cesser_veille(params);
        // Never leave the engine without a current account.
        if (!comptes_.vide()) {
            const auto aor = comptes_.comptes().front().aor;
            if (co_await fil_.demander("uafind", aor)) conference_.compte_choisi(aor);
        }
    }
    co_return r;
}

asio::awaitable<ResultatCommande> ReglesMoteur10::joindre(const std::string&) {
    if (!conference_.active()) co_return std::unexpected(std::string(texte_conference_impossible));
    co_return conference_.joindre();
}

// The program already refuses calls under do-not-disturb; forwarding stays with the switch.
asio::awaitable<ResultatCommande> ReglesMoteur10::sans_objet(const std::string&) {
    co_return std::string();
}

asio::awaitable<ResultatCommande> ReglesMoteur10::choisir_source(const std::string& params) {
    co_return co_await choisir_peripherique("ausrc", params);
}

asio::awaitable<ResultatCommande> ReglesMoteur10::choisir_sortie(const std::string& params) {
    co_return co_await choisir_peripherique("auplay", params);
}

asio::awaitable<ResultatCommande> ReglesMoteur10::choisir_peripherique(const char* commande,
                                                                       const std::string& params) {
    if (conference_.active())
        co_return conference_.choisir_peripherique(std::string_view(commande) == "auplay", params);
    auto r = co_await fil_.demander(commande, params);
    if (r &&
        (r->find("no such audio-") != std::string::npos || r->find("failed to set") != std::string::npos))
        co_return std::unexpected(*r);
    co_return r;
}

// The user's mute of `appel`, the selected call. A held call stays silent in the engine whatever the user
// chooses meanwhile; the choice applies when the call is resumed.
// Where the sound server carries the calls the mute is the microphone's there, never the engine's: in a
// conference the engine's mute of one call would also silence the other party for that call's party.
asio::awaitable<ResultatCommande> ReglesMoteur10::choisir_muet(std::string appel, bool voulu) {
    if (!appel.empty()) {
        for (const auto& a : conference_.appels_du_micro(appel))
            suivi(a).etat.muet_voulu = voulu;
        // A call without a known slot, or a server that refuses, still gets the engine's own mute.
        if (conference_.active())
            if (auto r = conference_.taire_micro(appel, voulu)) co_return r;
        if (auto it = appels_.find(appel);
            it != appels_.end() && it->second.etat.tenu && it->second.etat.muet_moteur)
            co_return std::string();
    }
    co_return co_await rendre_muet(appel, voulu);
}

// That engine takes a held call off hold by itself when another call ends, and its first packets leave before
// the gateway can hold the call again: a held call is kept silent, so that those packets carry nothing of the
// user.
asio::awaitable<void> ReglesMoteur10::taire_tenu(std::string appel) {
    if (auto it = appels_.find(appel); it != appels_.end() && it->second.etat.muet_moteur) co_return;
    auto choisi = co_await selectionner(appel);
    if (choisi) (void)co_await rendre_muet(appel, true);
}

// That engine's "mute" toggles the selected call (`appel`, empty when the program selected none): toggle once
// more when the state reached is not the one asked for.
asio::awaitable<ResultatCommande> ReglesMoteur10::rendre_muet(std::string appel, bool voulu) {
    auto r = co_await fil_.demander("mute", "");
    if (!r) co_return r;
    auto etat = etat_muet(*r);
    if (etat && *etat != voulu) {
        r = co_await fil_.demander("mute", "");
        if (!r) co_return r;
        etat = etat_muet(*r);
    }
    if (!appel.empty()) suivi(appel).etat.muet_moteur = etat.value_or(voulu);
    co_return r;
}

// That engine dials from its current account: select the account that carries the call first. It also appends
// the account's address parameters to the address dialled: those the address already has go.
asio::awaitable<ResultatCommande> ReglesMoteur10::composer(const std::string& uri) {
    if (uri.empty() || commun::contient_controle_ou_espace(uri) ||
        uri.find_first_of("<>\"") != std::string::npos)
        co_return std::unexpected(std::string("adresse d'appel invalide"));
    auto compte = comptes_.pour_appel(uri);
    if (!compte) co_return std::unexpected(std::string("aucun compte SIP dans le moteur"));
    if (auto refus = co_await serveur_son_absent()) co_return std::unexpected(std::move(*refus));
    auto choisi = co_await fil_.demander("uafind", compte->aor);
    if (!choisi) co_return choisi;
    auto adresse = sans_parametres_du_compte(uri, compte->parametres_uri);
    const auto composes = parametres_.trace ? parametres_.trace->appels_composes() : 0;
    // The engine may report the new call before it answers the dial.
    transferts_.numerotation(adresse);
    std::vector<RequeteLot> lot;
    lot.push_back(RequeteLot{"dial", adresse});
    // The call takes the engine's default slot; the default moves on in the same write.
    const auto numerotation = conference_.numerotation(compte->aor);
    for (auto& requete : numerotation.rotation)
        lot.push_back(std::move(requete));
    auto resultats = co_await fil_.demander_lot(std::move(lot));
    auto r = std::move(resultats.front());
    if (!r) {
        conference_.numerotation_finie(std::nullopt, numerotation);
        transferts_.annuler();
        co_return r;
    }
    const auto appel = annoncer_appel_compose(composes, compte->aor, adresse);
    conference_.numerotation_finie(appel, numerotation);
    co_return r;
}

// That engine reports a call it placed only once the other side answers something: the trace already names it
// (its Call-ID is its call id), so the program learns of the call at once, and does not take an attended
// transfer's slow consultation for one that never started.
std::optional<std::string> ReglesMoteur10::annoncer_appel_compose(uint64_t composes_avant,
                                                                  const std::string& compte,
                                                                  const std::string& adresse) {
    if (!parametres_.trace) return std::nullopt;
    if (parametres_.lire_trace) parametres_.lire_trace();
    const auto& trace = *parametres_.trace;
    if (trace.appels_composes() == composes_avant) return std::nullopt;
    const auto& appel = trace.dernier_appel_compose();
    if (appel.empty()) return std::nullopt;
    auto& a = suivi(appel);
    if (a.sortant_annonce) return appel;
    json modele = {{"accountaor", compte}, {"direction", "outgoing"}, {"peeruri", adresse}, {"id", appel}};
    a.sortant_annonce = true;
    transferts_.evenement(
        json{{"type", "CALL_OUTGOING"}, {"direction", "outgoing"}, {"peeruri", adresse}, {"id", appel}});
    au_programme(evenement_derive(modele, "CALL_OUTGOING", adresse));
    return appel;
}

// A transfer of `appel`: when it is the held side of an answered consultation with the same person, the
// transfer names the consultation's dialog so that the person takes the customer in its place.
asio::awaitable<ResultatCommande> ReglesMoteur10::transferer(std::string appel, std::string cible) {
    co_await attendre_invite_finie(appel);
    std::string refer_to = cible;
    if (parametres_.trace) {
        if (auto r = transferts_.remplacement(appel, cible, *parametres_.trace)) {
            if (r->refer_to.empty()) co_return refuser_remplacement(appel);
            refer_to = r->refer_to;
        }
    }
    auto choisi = co_await selectionner(appel);
    if (!choisi) co_return choisi;
    co_return co_await fil_.demander("transfer", refer_to);
}

// The colleague's phone does not take replacements: a REFER would fail, and that engine would then drop the
// customer. Nothing is sent; the program hears of the failure as from the engine (and falls back on its own,
// with the customer still there).
ResultatCommande ReglesMoteur10::refuser_remplacement(const std::string& appel) {
    json modele = {{"direction", "outgoing"}, {"id", appel}};
    au_programme(evenement_derive(modele, "TRANSFER_FAILED", texte_remplacement_refuse));
    return std::string();
}

// The engine's attended transfer, carried out as the program's own: the call is held (it is the selected one)
// and the target dialled from the account that carries it.
asio::awaitable<ResultatCommande> ReglesMoteur10::debuter_transfert_assiste(std::string appel,
                                                                            std::string cible) {
    auto tenu = co_await fil_.demander("hold", "");
    if (!tenu) co_return tenu;
    co_await prendre_attente(appel);
    co_return co_await composer(cible);
}

// The end of the engine's attended transfer, asked on the consultation call: its held call is transferred to
// the consultation's party in place of the consultation.
asio::awaitable<ResultatCommande> ReglesMoteur10::executer_transfert_assiste(std::string consultation) {
    auto origine = transferts_.origine_de(consultation);
    if (!origine) co_return std::unexpected(std::string(texte_sans_consultation));
    co_await attendre_invite_finie(*origine);
    std::optional<TransfertsPasserelle::Remplacement> r;
    if (parametres_.trace) r = transferts_.remplacement(*origine, "", *parametres_.trace);
    if (!r) co_return std::unexpected(std::string(texte_sans_consultation));
    if (r->refer_to.empty()) co_return refuser_remplacement(*origine);
    auto choisi = co_await selectionner(*origine);
    if (!choisi) co_return choisi;
    appel_client_ = *origine;
    co_return co_await fil_.demander("transfer", r->refer_to);
}

// A REFER sent while a hold or resume of the same call is unanswered gets "491 Request Pending" from the
// other side, and that engine then drops the call: wait until the INVITE transaction ends. Once one was seen,
// the dialog must stay quiet a while: that engine sends a re-INVITE it had to hold back (a hold asked during
// its own resume) as soon as the previous one is answered, and its trace may show it late.
asio::awaitable<void> ReglesMoteur10::attendre_invite_finie(const std::string& appel) {
    if (!parametres_.trace) co_return;
    asio::steady_timer pause(fil_.executeur());
    bool vue = false;
    auto calme = std::chrono::milliseconds(0);
    for (auto ecoule = std::chrono::milliseconds(0); ecoule < parametres_.attente_invite;
         ecoule += pas_attente_regles) {
        if (parametres_.lire_trace) parametres_.lire_trace();
        const auto* d = parametres_.trace->dialogue(appel);
        if (!d || fil_.ferme()) co_return;
        if (d->invite_en_cours) {
            vue = true;
            calme = std::chrono::milliseconds(0);
        } else if (!vue || (calme += pas_attente_regles) >= calme_apres_invite) {
            co_return;
        }
        pause.expires_after(pas_attente_regles);
        std::error_code ignore;
        co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ignore));
    }
}

// That engine does not verify the server of a TLS account: verify it here before adding the account.
asio::awaitable<ResultatCommande> ReglesMoteur10::ajouter_compte(const std::string& ligne) {
    auto compte = lire_ligne_compte(ligne);
    if (compte && compte->tls) {
        auto verifie = co_await verifier_certificat_serveur(compte->hote_tls, compte->port_tls,
                                                            parametres_.fichier_ca, parametres_.delai_tls);
        if (!verifie) co_return std::unexpected(verifie.error());
    }
    auto r = co_await fil_.demander("uanew", ligne);
    if (r && compte) {
        if (compte_veille(*compte)) veiller_compte(*compte);
        comptes_.ajouter(std::move(*compte));
    }
    co_return r;
}

}  // namespace tarvenn::moteur::passerelle
