// What the program hears of the engine 1.0: its events, those it never sends or sends late read from its SIP
// trace, and the follow-ups they call for.
#include "moteur/passerelle/regles_moteur10.h"

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "commun/json_membres.h"
#include "moteur/fermeture_appel.h"

namespace tarvenn::moteur::passerelle {

namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

// How many calls no longer open (or not yet) the rules remember: enough for every late word of the engine
// about them, bounded whatever the engine sends.
constexpr std::size_t appels_memoire_max = 512;

// How often the sound server is looked at (its loss, its return, a change of its default devices).
constexpr std::chrono::milliseconds pas_veille_son{500};

}  // namespace

std::string evenement_derive(const json& modele, const char* type, const std::string& param) {
    ojson e;
    e["event"] = true;
    e["type"] = type;
    e["class"] = "call";
    if (auto compte = modele.find("accountaor"); compte != modele.end() && compte->is_string())
        e["accountaor"] = *compte;
    e["direction"] = commun::texte_membre(modele, "direction");
    e["peeruri"] = commun::texte_membre(modele, "peeruri");
    e["id"] = commun::texte_membre(modele, "id");
    e["param"] = param;
    return e.dump(-1, ' ', false, ojson::error_handler_t::replace);
}

void ReglesMoteur10::evenement(const json& objet, const std::string& charge) {
    const auto type = commun::texte_membre(objet, "type");
    const auto appel = commun::texte_membre(objet, "id");
    transferts_.evenement(objet);
    if (commun::texte_membre(objet, "class") == "register")
        noter_inscription(type, commun::texte_membre(objet, "accountaor"));
    if (conference_.active() && !appel.empty()) {
        if (auto k = conference_.evenement(appel, type, commun::texte_membre(objet, "direction")))
            suivre_rotation(*k);
    }
    if (appel.empty()) {
        au_programme(charge);
        return;
    }
    auto& a = suivi(appel);
    if (a.fin_annoncee) {
        // Its end was read on the wire and passed on already.
        if (type == "CALL_CLOSED") oublier_appel(appel);
        return;
    }
    if (commun::texte_membre(objet, "direction") == "outgoing" && !a.sortant_annonce) {
        a.sortant_annonce = true;
        au_programme(evenement_derive(objet, "CALL_OUTGOING", commun::texte_membre(objet, "peeruri")));
    }
    if (commun::texte_membre(objet, "class") == "call" && type != "CALL_CLOSED") a.ouvert = objet;
    if (type == "CALL_INCOMING") a.etat.sonne = true;
    if (type == "CALL_ESTABLISHED") a.etat.sonne = false;
    // The other side transferred this call (a REFER received): the engine calls the target itself, and what
    // it reports afterwards of this call's transfer is not a transfer of the program's.
    if (type == "TRANSFER") a.etat.transfere_par_distant = true;
    if (type == "TRANSFER_FAILED" && a.etat.transfere_par_distant) return;
    if (type == "TRANSFER_FAILED") {
        // That engine drops a call whose transfer failed: the program hears of the failure only when the call
        // is still there, else of the call's end (looked at first, before any later request).
        a.echec_transfert = EchecTransfert{objet, charge, false};
        fil_.suivre([this, appel]() { return verifier_fin_transfert(appel, 0); }, true);
        return;
    }
    if (type == "CALL_CLOSED") {
        a.echec_transfert.reset();
        auto perdu = fin_sans_reponse(appel, objet);
        oublier_appel(appel);
        if (perdu) {
            au_programme(std::move(*perdu));
            return;
        }
    }
    au_programme(charge);
}

void ReglesMoteur10::au_programme(std::string charge) {
    fil_.dire_au_programme(alias_.evenement_pour_le_programme(std::move(charge)));
}

// The engine's default moved to a free sound slot, since a call took the one it had.
void ReglesMoteur10::suivre_rotation(int emplacement) {
    fil_.suivre([this, emplacement]() { return tourner(emplacement); }, true);
}

asio::awaitable<void> ReglesMoteur10::tourner(int emplacement) {
    (void)co_await fil_.demander_lot(conference_.rotation(emplacement));
}

void ReglesMoteur10::programmer_veille_son() {
    fil_.suivre_apres(pas_veille_son, [this]() { return veiller_son(); });
}

// The sound server that carries the calls went: every call with sound lost its microphone and speaker with
// it, and the engine cannot get them back (its streams stay on the server that went). Each ends, the program
// told why at once, the other side by the engine's hang-up. A call received and not answered has no sound
// yet: it rings on. Once the server is back, its slots are set up again and the engine's default moved onto
// them, so that the next calls, and the answer to a call that rang through, carry the microphone and the
// speaker. Until then no call is placed or answered (see `serveur_son_absent`). The server's default devices
// changed (the desktop set its microphone, a headset came): the slots take them.
asio::awaitable<void> ReglesMoteur10::veiller_son() {
    if (fil_.ferme() || fil_.moteur_fini()) co_return;
    co_await suivre_serveur_son();
    programmer_veille_son();
}

// Also looked at before a call's sound starts (a dial, an answer): a server back since the last look has its
// slots again before the engine opens them.
asio::awaitable<void> ReglesMoteur10::suivre_serveur_son() {
    const auto etat = conference_.veiller();
    if (etat == ConferencePasserelle::EtatServeur::retabli) {
        (void)co_await fil_.demander_lot(conference_.rotation(conference_.defaut()));
    } else if (etat == ConferencePasserelle::EtatServeur::perdu) {
        std::vector<std::pair<std::string, std::string>> coupes;
        for (const auto& [id, a] : appels_)
            if (a.ouvert && !a.fin_annoncee && !a.etat.sonne) coupes.emplace_back(id, compte_de(id));
        for (const auto& [id, compte] : coupes)
            annoncer_fin(id, raison_serveur_son_perdu);
        for (const auto& [id, compte] : coupes) {
            std::vector<RequeteLot> lot;
            if (!compte.empty()) lot.push_back({"uafind", compte});
            lot.push_back({"callfind", id});
            auto trouve = std::move(co_await fil_.demander_lot(std::move(lot))).back();
            if (trouve && genre_refus(*trouve) != GenreRefus::appel_introuvable)
                (void)co_await fil_.demander("hangup", "");
        }
        if (!coupes.empty() && appel_client_) (void)co_await selectionner(*appel_client_);
    }
}

// A dial or an answer now would open the call's sound on a sound server that is gone (the other side would
// answer into silence, and the call drop a moment later): it is refused, nothing sent, with that reason.
asio::awaitable<std::optional<std::string>> ReglesMoteur10::serveur_son_absent() {
    co_await suivre_serveur_son();
    if (!conference_.serveur_perdu()) co_return std::nullopt;
    co_return std::string(raison_serveur_son_absent);
}

// The call is over: what lasted while it was open goes, and the record is remembered a while.
void ReglesMoteur10::oublier_appel(const std::string& appel) {
    auto it = appels_.find(appel);
    if (it == appels_.end() || (!it->second.ouvert && it->second.etat == AppelSuivi::Etat{})) return;
    it->second.ouvert.reset();
    it->second.etat = {};
    retenir_en_memoire(appel);
}

void ReglesMoteur10::retenir_en_memoire(const std::string& appel) {
    auto& a = appels_[appel];
    a.rang_memoire = ++rangs_memoire_;
    memoire_.emplace_back(appel, a.rang_memoire);
    while (memoire_.size() > appels_memoire_max) {
        // A record remembered again since is forgotten at its later turn.
        const auto& [id, rang] = memoire_.front();
        if (auto it = appels_.find(id);
            it != appels_.end() && !it->second.ouvert && it->second.rang_memoire == rang)
            appels_.erase(it);
        memoire_.pop_front();
    }
}

void ReglesMoteur10::observer(const ObservationSip& o) {
    auto* a = ouvert(o.appel);
    if (!a) return;
    switch (o.genre) {
        case ObservationSip::Genre::reinvite_envoye:
            // A hold the program asked for is undone only by the program: the engine took it off hold by
            // itself.
            if (a->etat.tenu && !met_en_attente(o.sens)) {
                const auto appel = o.appel;
                fil_.suivre([this, appel]() { return retenir(appel); }, true);
            }
            break;
        case ObservationSip::Genre::reinvite_recu:
            // That engine reports neither the other side's hold nor its resume.
            if (met_en_attente(o.sens) != a->etat.tenu_par_distant) {
                a->etat.tenu_par_distant = met_en_attente(o.sens);
                if (a->etat.tenu_par_distant) veiller(o.appel);
                au_programme(
                    evenement_derive(*a->ouvert, a->etat.tenu_par_distant ? "CALL_HOLD" : "CALL_RESUME", ""));
            }
            break;
        case ObservationSip::Genre::fin_dialogue: {
            // That engine may report the end of a dialog seconds after its BYE was answered. The end is
            // passed on at once where its reason is known: the program's hang-up, or the other side's BYE
            // (not after a failed transfer, whose end the relay reports itself). A call the other side
            // transferred is hung up by the engine itself once it follows the REFER, and that engine never
            // reports the end: its BYE ends it.
            const bool par_nous = o.par_le_moteur && a->etat.raccroche;
            const bool transfere = o.par_le_moteur && !par_nous && a->etat.transfere_par_distant;
            const bool par_eux = !o.par_le_moteur && !a->echec_transfert;
            if (!par_nous && !par_eux && !transfere) break;
            // Its sound slot is released at the engine's own report, which never comes after a transfer.
            if (transfere) (void)conference_.evenement(o.appel, "CALL_CLOSED", "");
            annoncer_fin(o.appel, par_nous    ? raison_fin_par_nous
                                  : transfere ? raison_transfere_par_eux
                                              : raison_fin_par_eux);
            break;
        }
    }
}

// The end of `appel` passed on before the engine's own report, which then goes unrepeated.
void ReglesMoteur10::annoncer_fin(const std::string& appel, std::string_view raison) {
    auto* a = ouvert(appel);
    if (!a) return;
    au_programme(evenement_derive(*a->ouvert, "CALL_CLOSED", std::string(raison)));
    a->fin_annoncee = true;
    oublier_appel(appel);
}

// Holds `appel` again, then gives the program back the call it had selected.
asio::awaitable<void> ReglesMoteur10::retenir(std::string appel) {
    if (auto* a = ouvert(appel); !a || !a->etat.tenu || fil_.moteur_fini()) co_return;
    auto trouve = co_await selectionner(appel);
    if (trouve) (void)co_await fil_.demander("hold", "");
    if (appel_client_ && *appel_client_ != appel) (void)co_await selectionner(*appel_client_);
}

// After a failed transfer the engine may drop the call without closing it: look again later.
void ReglesMoteur10::programmer_verification(std::string appel, int essai) {
    if (essai > parametres_.verifications_fin_transfert) {
        if (auto it = appels_.find(appel); it != appels_.end()) it->second.echec_transfert.reset();
        return;
    }
    fil_.suivre_apres(parametres_.pas_fin_transfert,
                      [this, appel, essai]() { return verifier_fin_transfert(appel, essai); });
}

asio::awaitable<void> ReglesMoteur10::verifier_fin_transfert(std::string appel, int essai) {
    auto echoue = [&]() -> std::optional<EchecTransfert>* {
        auto it = appels_.find(appel);
        return it != appels_.end() && it->second.echec_transfert ? &it->second.echec_transfert : nullptr;
    };
    if (!echoue()) co_return;
    auto trouve = co_await selectionner(appel);
    if (fil_.moteur_fini()) co_return;
    if (appel_client_ && *appel_client_ != appel) (void)co_await selectionner(*appel_client_);
    auto* suivi_echec = echoue();
    if (!suivi_echec) co_return;
    auto& echec = **suivi_echec;
    if (trouve) {
        if (!echec.annonce) {
            echec.annonce = true;
            au_programme(echec.charge);
        }
        programmer_verification(appel, essai + 1);
        co_return;
    }
    (void)conference_.evenement(appel, "CALL_CLOSED", "");
    au_programme(evenement_derive(
        echec.objet, "CALL_CLOSED",
        echec.annonce ? std::string(raison_transfert_echoue)
                      : std::string(raison_coupure_transfert) + commun::texte_membre(echec.objet, "param")));
    suivi_echec->reset();
}

}  // namespace tarvenn::moteur::passerelle
