// What the program hears of the engine 1.0: its events, those it never sends or sends late read from its SIP
// trace, and the follow-ups they call for.
#include "moteur/passerelle/regles_moteur10.h"

#include <string>

#include "commun/json_membres.h"

namespace tarvenn::moteur::passerelle {

namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

constexpr std::size_t ids_sortants_max = 512;
constexpr std::size_t clos_max = 256;
// The reason of the close the gateway reports when the engine dropped a call whose transfer failed.
constexpr const char* raison_coupure_transfert = "refer failed, call dropped: ";
// The reason of the close the gateway reports for a call the other side transferred (that engine reports
// none).
constexpr const char* raison_transfere_par_eux = "Call transfered by peer";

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
    if (conference_.active() && !appel.empty()) {
        if (auto k = conference_.evenement(appel, type, commun::texte_membre(objet, "direction")))
            suivre_rotation(*k);
    }
    if (!appel.empty() && clos_.contains(appel)) {
        // Its end was read on the wire and passed on already.
        if (type == "CALL_CLOSED") oublier_appel(appel);
        return;
    }
    if (!appel.empty() && commun::texte_membre(objet, "direction") == "outgoing" &&
        !ids_sortants_.contains(appel)) {
        retenir_sortant(appel);
        fil_.dire_au_programme(
            evenement_derive(objet, "CALL_OUTGOING", commun::texte_membre(objet, "peeruri")));
    }
    if (!appel.empty() && commun::texte_membre(objet, "class") == "call" && type != "CALL_CLOSED")
        appels_ouverts_.insert_or_assign(appel, objet);
    // The other side transferred this call (a REFER received): the engine calls the target itself, and what
    // it reports afterwards of this call's transfer is not a transfer of the program's.
    if (type == "TRANSFER" && !appel.empty()) transferts_recus_.insert(appel);
    if (type == "TRANSFER_FAILED" && transferts_recus_.contains(appel)) return;
    if (type == "TRANSFER_FAILED" && !appel.empty()) {
        // That engine drops a call whose transfer failed: the program hears of the failure only when the call
        // is still there, else of the call's end (looked at first, before any later request).
        transferts_echoues_[appel] = EchecTransfert{objet, charge, false};
        fil_.suivre([this, appel]() { return verifier_fin_transfert(appel, 0); }, true);
        return;
    }
    if (type == "CALL_CLOSED") {
        transferts_echoues_.erase(appel);
        oublier_appel(appel);
    }
    fil_.dire_au_programme(charge);
}

// The engine's default moved to a free sound slot, since a call took the one it had.
void ReglesMoteur10::suivre_rotation(int emplacement) {
    fil_.suivre([this, emplacement]() { return tourner(emplacement); }, true);
}

asio::awaitable<void> ReglesMoteur10::tourner(int emplacement) {
    (void)co_await fil_.demander_lot(conference_.rotation(emplacement));
}

void ReglesMoteur10::oublier_appel(const std::string& appel) {
    appels_ouverts_.erase(appel);
    tenus_.erase(appel);
    tenus_par_distant_.erase(appel);
    raccrochages_.erase(appel);
    transferts_recus_.erase(appel);
    muets_voulus_.erase(appel);
    muets_moteur_.erase(appel);
    micros_tenus_.erase(appel);
}

void ReglesMoteur10::observer(const ObservationSip& o) {
    auto ouvert = appels_ouverts_.find(o.appel);
    if (ouvert == appels_ouverts_.end() || clos_.contains(o.appel)) return;
    switch (o.genre) {
        case ObservationSip::Genre::reinvite_envoye:
            // A hold the program asked for is undone only by the program: the engine took it off hold by
            // itself.
            if (tenus_.contains(o.appel) && !met_en_attente(o.sens)) {
                const auto appel = o.appel;
                fil_.suivre([this, appel]() { return retenir(appel); }, true);
            }
            break;
        case ObservationSip::Genre::reinvite_recu:
            // That engine reports neither the other side's hold nor its resume.
            if (met_en_attente(o.sens)) {
                if (tenus_par_distant_.insert(o.appel).second)
                    fil_.dire_au_programme(evenement_derive(ouvert->second, "CALL_HOLD", ""));
            } else if (tenus_par_distant_.erase(o.appel)) {
                fil_.dire_au_programme(evenement_derive(ouvert->second, "CALL_RESUME", ""));
            }
            break;
        case ObservationSip::Genre::fin_dialogue: {
            // That engine may report the end of a dialog seconds after its BYE was answered. The end is
            // passed on at once where its reason is known: the program's hang-up, or the other side's BYE
            // (not after a failed transfer, whose end the relay reports itself). A call the other side
            // transferred is hung up by the engine itself once it follows the REFER, and that engine never
            // reports the end: its BYE ends it.
            const bool par_nous = o.par_le_moteur && raccrochages_.contains(o.appel);
            const bool transfere = o.par_le_moteur && !par_nous && transferts_recus_.contains(o.appel);
            const bool par_eux = !o.par_le_moteur && !transferts_echoues_.contains(o.appel);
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
void ReglesMoteur10::annoncer_fin(const std::string& appel, const char* raison) {
    auto ouvert = appels_ouverts_.find(appel);
    if (ouvert == appels_ouverts_.end() || clos_.contains(appel)) return;
    fil_.dire_au_programme(evenement_derive(ouvert->second, "CALL_CLOSED", raison));
    clos_.insert(appel);
    ordre_clos_.push_back(appel);
    if (ordre_clos_.size() > clos_max) {
        clos_.erase(ordre_clos_.front());
        ordre_clos_.pop_front();
    }
    oublier_appel(appel);
}

// Holds `appel` again, then gives the program back the call it had selected.
asio::awaitable<void> ReglesMoteur10::retenir(std::string appel) {
    if (!tenus_.contains(appel) || fil_.moteur_fini()) co_return;
    auto trouve = co_await selectionner(appel);
    if (trouve) (void)co_await fil_.demander("hold", "");
    if (appel_client_ && *appel_client_ != appel) (void)co_await selectionner(*appel_client_);
}

void ReglesMoteur10::retenir_sortant(const std::string& appel) {
    ids_sortants_.insert(appel);
    ordre_sortants_.push_back(appel);
    if (ordre_sortants_.size() > ids_sortants_max) {
        ids_sortants_.erase(ordre_sortants_.front());
        ordre_sortants_.pop_front();
    }
}

// After a failed transfer the engine may drop the call without closing it: look again later.
void ReglesMoteur10::programmer_verification(std::string appel, int essai) {
    if (essai > parametres_.verifications_fin_transfert) {
        transferts_echoues_.erase(appel);
        return;
    }
    fil_.suivre_apres(parametres_.pas_fin_transfert,
                      [this, appel, essai]() { return verifier_fin_transfert(appel, essai); });
}

asio::awaitable<void> ReglesMoteur10::verifier_fin_transfert(std::string appel, int essai) {
    if (!transferts_echoues_.contains(appel)) co_return;
    auto trouve = co_await selectionner(appel);
    if (fil_.moteur_fini()) co_return;
    if (appel_client_ && *appel_client_ != appel) (void)co_await selectionner(*appel_client_);
    auto it = transferts_echoues_.find(appel);
    if (it == transferts_echoues_.end()) co_return;
    auto& echec = it->second;
    if (trouve) {
        if (!echec.annonce) {
            echec.annonce = true;
            fil_.dire_au_programme(echec.charge);
        }
        programmer_verification(appel, essai + 1);
        co_return;
    }
    (void)conference_.evenement(appel, "CALL_CLOSED", "");
    fil_.dire_au_programme(evenement_derive(
        echec.objet, "CALL_CLOSED",
        echec.annonce ? std::string("transfer failed")
                      : raison_coupure_transfert + commun::texte_membre(echec.objet, "param")));
    transferts_echoues_.erase(it);
}

}  // namespace tarvenn::moteur::passerelle
