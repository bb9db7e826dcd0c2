#include "moteur/passerelle/relais.h"
#include "commun/json_analyse.h"
#include "commun/json_membres.h"

#include <array>
#include <asio/any_io_executor.hpp>
#include <asio/buffer.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <asio/detail/socket_option.hpp>
#include <deque>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

#include "commun/texte.h"
#include "execution/signaux.h"
#include "moteur/message_moteur.h"
#include "moteur/passerelle/comptes_passerelle.h"
#include "moteur/passerelle/conference_passerelle.h"
#include "moteur/passerelle/transferts_passerelle.h"
#include "moteur/passerelle/verification_tls.h"
#include "moteur/reponse_moteur.h"
#include "moteur/trame.h"

namespace tarvenn::moteur::passerelle {

namespace {

using asio::ip::tcp;
using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

constexpr std::size_t taille_lecture = 16'384;
using accuse_immediat = asio::detail::socket_option::boolean<IPPROTO_TCP, TCP_QUICKACK>;
constexpr std::size_t ids_sortants_max = 512;
constexpr std::chrono::milliseconds pas_attente{20};
// How long a dialog stays without an INVITE transaction before a REFER follows one.
constexpr std::chrono::milliseconds calme_apres_invite{300};
constexpr const char* texte_sans_reponse = "le moteur ne répond pas";
constexpr const char* texte_sans_consultation = "aucun transfert assisté en cours pour cet appel";
// The failure reported for a transfer that the consultation's side could not take (RFC 3891's answer).
constexpr const char* texte_remplacement_refuse = "420 Bad Extension";
// The reason of the close the gateway reports when the engine dropped a call whose transfer failed.
constexpr const char* raison_coupure_transfert = "refer failed, call dropped: ";
// The engine's own reasons for a dialog ended by a BYE, the program's or the other side's.
constexpr const char* raison_fin_par_nous = "Connection reset by user";
constexpr const char* raison_fin_par_eux = "Connection reset by peer";
// The reason of the close the gateway reports for a call the other side transferred (that engine reports
// none).
constexpr const char* raison_transfere_par_eux = "Call transfered by peer";
constexpr std::size_t clos_max = 256;

struct RequeteClient {
    std::string commande;
    std::string params;
    std::string jeton;
};

struct VerifierFinTransfert {
    std::string appel;
    int essai = 0;
};

// The engine took a call the program holds off hold by itself: hold it again.
struct RetenirAppel {
    std::string appel;
};

// The engine's default moved to a free sound slot, since a call took the one it had.
struct Rotation {
    int emplacement;
};

using Tache = std::variant<RequeteClient, VerifierFinTransfert, RetenirAppel, Rotation>;

// The bytes waiting to be written on one socket, written in order by one writer task.
struct Sortie {
    std::deque<std::string> file;
    std::shared_ptr<execution::SignalReveil> sonnette = std::make_shared<execution::SignalReveil>();
    bool en_ecriture = false;
};

bool commence_par(std::string_view texte, std::string_view debut) {
    return texte.starts_with(debut);
}

// Call commands of two-command batches whose first command ("callfind") selected the call.
bool apres_selection(std::string_view commande) {
    return commande == "mute" || commande == "sndcode" || commande == "transfer" ||
           commande == "audio_debug" || commande == "atransferstart" || commande == "atransferexec";
}

class Relais : public std::enable_shared_from_this<Relais> {
  public:
    Relais(tcp::socket client, tcp::socket moteur, ParametresRelais parametres)
        : client_(std::make_shared<tcp::socket>(std::move(client))),
          moteur_(std::make_shared<tcp::socket>(std::move(moteur))),
          parametres_(std::move(parametres)),
          conference_(parametres_.sons) {}

    asio::awaitable<FinRelais> executer() {
        auto soi = shared_from_this();
        auto executeur = co_await asio::this_coro::executor;
        executeur_ = executeur;
        asio::co_spawn(executeur, soi->lire(client_, true), asio::detached);
        asio::co_spawn(executeur, soi->lire(moteur_, false), asio::detached);
        asio::co_spawn(executeur, soi->ecrire(client_, sortie_client_, true), asio::detached);
        asio::co_spawn(executeur, soi->ecrire(moteur_, sortie_moteur_, false), asio::detached);
        // With sound slots, the engine's default starts on the first one, through the idle account.
        if (conference_.active()) {
            taches_.push_front(Rotation{conference_.premier()});
            sonnette_taches_->reveiller();
        }
        asio::co_spawn(executeur, soi->travailler(), asio::detached);
        if (parametres_.trace && parametres_.trace_lue)
            asio::co_spawn(executeur, soi->suivre_trace(), asio::detached);
        co_await fin_signal_.attendre();
        const FinRelais fin = fin_.value_or(FinRelais::moteur);
        asio::steady_timer pause(executeur);
        auto attendre_que = [&](auto condition, std::chrono::milliseconds limite) -> asio::awaitable<void> {
            for (auto ecoule = std::chrono::milliseconds(0); !condition() && ecoule < limite;
                 ecoule += pas_attente) {
                pause.expires_after(pas_attente);
                std::error_code ignore;
                co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ignore));
            }
        };
        if (fin == FinRelais::client) {
            if (!moteur_fini_) {
                ecrire_vers(sortie_moteur_, encoder_trame(formuler_requete("quit", "", "quitter")));
                co_await attendre_que([&] { return moteur_fini_; }, parametres_.delai_quitter);
            }
        } else {
            // What the worker still owes the program (the answer to "quit", the failures of pending requests)
            // and the events already read go out before the link closes.
            co_await attendre_que(
                [&] {
                    return !occupe_ && taches_.empty() && sortie_client_.file.empty() &&
                           !sortie_client_.en_ecriture;
                },
                std::chrono::milliseconds(1000));
        }
        fermer();
        co_return fin;
    }

  private:
    asio::awaitable<void> lire(std::shared_ptr<tcp::socket> flux, bool cote_client) {
        auto soi = shared_from_this();
        std::array<char, taille_lecture> zone;
        DecoupeurTrames decoupeur;
        while (!ferme_) {
            std::error_code erreur;
            // That engine leaves Nagle's algorithm on: an answer written after another one waits for our
            // acknowledgement of the first, which Linux delays by 40 ms unless told to acknowledge at once
            // (a mode the kernel leaves by itself, hence set again before every read).
            if (!cote_client) flux->set_option(accuse_immediat(true), erreur);
            auto n = co_await flux->async_read_some(asio::buffer(zone),
                                                    asio::redirect_error(asio::use_awaitable, erreur));
            if (erreur || n == 0) break;
            decoupeur.ajouter(std::string_view(zone.data(), n));
            auto charges = decoupeur.decouper();
            if (!charges) break;
            for (const auto& charge : *charges) {
                if (cote_client)
                    recevoir_requete(charge);
                else
                    recevoir_du_moteur(charge);
            }
        }
        terminer(cote_client ? FinRelais::client : FinRelais::moteur);
    }

    asio::awaitable<void> ecrire(std::shared_ptr<tcp::socket> flux, Sortie& sortie, bool cote_client) {
        auto soi = shared_from_this();
        while (!ferme_) {
            if (sortie.file.empty()) {
                co_await sortie.sonnette->attendre();
                continue;
            }
            std::string octets = std::move(sortie.file.front());
            sortie.file.pop_front();
            sortie.en_ecriture = true;
            std::error_code erreur;
            co_await asio::async_write(*flux, asio::buffer(octets),
                                       asio::redirect_error(asio::use_awaitable, erreur));
            sortie.en_ecriture = false;
            if (erreur) {
                terminer(cote_client ? FinRelais::client : FinRelais::moteur);
                break;
            }
        }
    }

    void ecrire_vers(Sortie& sortie, std::string octets) {
        if (ferme_) return;
        sortie.file.push_back(std::move(octets));
        sortie.sonnette->reveiller();
    }

    void ecrire_client(const std::string& charge) { ecrire_vers(sortie_client_, encoder_trame(charge)); }

    void terminer(FinRelais cote) {
        if (cote == FinRelais::moteur && !moteur_fini_) {
            moteur_fini_ = true;
            // Every request still waiting for the engine fails with "moteur SIP arrêté".
            attente_.clear();
        }
        if (!fin_) {
            fin_ = cote;
            fin_signal_.declencher();
        }
        sonnette_taches_->reveiller();
    }

    void fermer() {
        ferme_ = true;
        moteur_fini_ = true;
        attente_.clear();
        std::error_code ignore;
        for (auto& flux : {client_, moteur_}) {
            flux->shutdown(tcp::socket::shutdown_both, ignore);
            flux->close(ignore);
        }
        sortie_client_.sonnette->reveiller();
        sortie_moteur_.sonnette->reveiller();
        sonnette_taches_->reveiller();
        if (parametres_.trace_lue) parametres_.trace_lue->reveiller();
    }

    // --- the program's side ---

    void recevoir_requete(std::string_view charge) {
        auto objet = commun::analyser_json_borne<json>(charge);
        if (objet.is_discarded() || !objet.is_object()) return;
        taches_.push_back(RequeteClient{commun::texte_membre(objet, "command"),
                                        commun::texte_membre(objet, "params"),
                                        commun::texte_membre(objet, "token")});
        sonnette_taches_->reveiller();
    }

    void repondre_client(const std::string& jeton, const ResultatCommande& resultat) {
        ojson reponse;
        reponse["response"] = true;
        reponse["ok"] = resultat.has_value();
        reponse["data"] = resultat.has_value() ? *resultat : resultat.error();
        reponse["token"] = jeton;
        ecrire_client(reponse.dump(-1, ' ', false, ojson::error_handler_t::replace));
    }

    asio::awaitable<void> travailler() {
        auto soi = shared_from_this();
        while (!ferme_ && !(fin_ && taches_.empty())) {
            if (taches_.empty()) {
                co_await sonnette_taches_->attendre();
                continue;
            }
            Tache tache = std::move(taches_.front());
            taches_.pop_front();
            occupe_ = true;
            if (auto* requete = std::get_if<RequeteClient>(&tache)) {
                auto resultat = co_await traiter(requete->commande, requete->params);
                repondre_client(requete->jeton, resultat);
            } else if (auto* retenue = std::get_if<RetenirAppel>(&tache)) {
                co_await retenir(retenue->appel);
            } else if (auto* rotation = std::get_if<Rotation>(&tache)) {
                (void)co_await demander_lot(conference_.rotation(rotation->emplacement));
            } else {
                co_await verifier_fin_transfert(std::get<VerifierFinTransfert>(tache));
            }
            occupe_ = false;
        }
    }

    // --- the engine's side ---

    asio::awaitable<ResultatCommande> demander(std::string commande, std::string params) {
        std::vector<RequeteLot> lot;
        lot.push_back(RequeteLot{std::move(commande), std::move(params)});
        auto resultats = co_await demander_lot(std::move(lot));
        co_return std::move(resultats.front());
    }

    // Several requests in one write (the engine handles them in order, with nothing of ours in between);
    // their answers in the same order.
    asio::awaitable<std::vector<ResultatCommande>> demander_lot(std::vector<RequeteLot> lot) {
        std::vector<ResultatCommande> resultats;
        if (moteur_fini_) {
            resultats.assign(lot.size(), std::unexpected(std::string(texte_moteur_arrete)));
            co_return resultats;
        }
        std::string octets;
        std::vector<std::pair<std::string, ReceptionReponse>> receptions;
        for (auto& requete : lot) {
            auto jeton = "t" + std::to_string(++compteur_);
            auto [envoi, reception] = creer_reponse();
            attente_.emplace(jeton, std::move(envoi));
            if (requete.a_la_reponse) a_la_reponse_.emplace(jeton, std::move(requete.a_la_reponse));
            octets += encoder_trame(formuler_requete(requete.commande, requete.params, jeton));
            receptions.emplace_back(jeton, std::move(reception));
        }
        ecrire_vers(sortie_moteur_, std::move(octets));
        // An engine that never answers must not hold every later request.
        auto limite = std::make_shared<asio::steady_timer>(executeur_, parametres_.delai_reponse);
        std::vector<std::string> jetons;
        for (const auto& r : receptions) jetons.push_back(r.first);
        limite->async_wait([soi = shared_from_this(), jetons](std::error_code ec) {
            if (ec) return;
            for (const auto& jeton : jetons) {
                auto it = soi->attente_.find(jeton);
                if (it == soi->attente_.end()) continue;
                it->second.repondre(std::unexpected(std::string(texte_sans_reponse)));
                soi->attente_.erase(it);
                soi->a_la_reponse_.erase(jeton);
            }
        });
        for (auto& [jeton, reception] : receptions) resultats.push_back(co_await reception.attendre());
        limite->cancel();
        co_return resultats;
    }

    void recevoir_du_moteur(const std::string& charge) {
        auto objet = commun::analyser_json_borne<json>(charge);
        if (objet.is_discarded() || !objet.is_object()) return;
        auto reponse = objet.find("response");
        if (reponse != objet.end() && reponse->is_boolean() && reponse->get<bool>()) {
            auto it = attente_.find(commun::texte_membre(objet, "token"));
            if (it == attente_.end()) return;
            auto ok = objet.find("ok");
            auto donnees = commun::texte_membre(objet, "data");
            auto envoi = std::move(it->second);
            attente_.erase(it);
            // Some answers date what follows on the link (the rotation of the sound slots): at once, before
            // the next event read.
            if (auto hook = a_la_reponse_.find(commun::texte_membre(objet, "token")); hook != a_la_reponse_.end()) {
                auto suite = std::move(hook->second);
                a_la_reponse_.erase(hook);
                suite(ok != objet.end() && ok->is_boolean() && ok->get<bool>());
            }
            if (ok != objet.end() && ok->is_boolean() && ok->get<bool>())
                envoi.repondre(std::move(donnees));
            else
                envoi.repondre(std::unexpected(std::move(donnees)));
            return;
        }
        auto evenement = objet.find("event");
        if (evenement == objet.end()) return;
        if (!((evenement->is_boolean() && evenement->get<bool>()) ||
              (evenement->is_string() && evenement->get<std::string>() == "true")))
            return;
        traiter_evenement(objet, charge);
    }

    void traiter_evenement(const json& objet, const std::string& charge) {
        const auto type = commun::texte_membre(objet, "type");
        const auto appel = commun::texte_membre(objet, "id");
        transferts_.evenement(objet);
        if (conference_.active() && !appel.empty()) {
            if (auto k = conference_.evenement(appel, type, commun::texte_membre(objet, "direction"))) {
                taches_.push_front(Rotation{*k});
                sonnette_taches_->reveiller();
            }
        }
        if (!appel.empty() && clos_.contains(appel)) {
            // Its end was read on the wire and passed on already.
            if (type == "CALL_CLOSED") oublier_appel(appel);
            return;
        }
        if (!appel.empty() && commun::texte_membre(objet, "direction") == "outgoing" &&
            !ids_sortants_.contains(appel)) {
            retenir_sortant(appel);
            ecrire_client(evenement_derive(objet, "CALL_OUTGOING", commun::texte_membre(objet, "peeruri")));
        }
        if (!appel.empty() && commun::texte_membre(objet, "class") == "call" && type != "CALL_CLOSED")
            appels_ouverts_.insert_or_assign(appel, objet);
        // The other side transferred this call (a REFER received): the engine calls the target itself, and
        // what it reports afterwards of this call's transfer is not a transfer of the program's.
        if (type == "TRANSFER" && !appel.empty()) transferts_recus_.insert(appel);
        if (type == "TRANSFER_FAILED" && transferts_recus_.contains(appel)) return;
        if (type == "TRANSFER_FAILED" && !appel.empty()) {
            // That engine drops a call whose transfer failed: the program hears of the failure only when the
            // call is still there, else of the call's end (looked at first, before any later request).
            transferts_echoues_[appel] = EchecTransfert{objet, charge, false};
            taches_.push_front(VerifierFinTransfert{appel, 0});
            sonnette_taches_->reveiller();
            return;
        }
        if (type == "CALL_CLOSED") {
            transferts_echoues_.erase(appel);
            oublier_appel(appel);
        }
        ecrire_client(charge);
    }

    void oublier_appel(const std::string& appel) {
        appels_ouverts_.erase(appel);
        tenus_.erase(appel);
        tenus_par_distant_.erase(appel);
        raccrochages_.erase(appel);
        transferts_recus_.erase(appel);
        muets_voulus_.erase(appel);
        muets_moteur_.erase(appel);
    }

    // --- what the engine's SIP trace shows ---

    asio::awaitable<void> suivre_trace() {
        auto soi = shared_from_this();
        while (!ferme_) {
            co_await parametres_.trace_lue->attendre();
            if (ferme_) break;
            for (auto& observation : parametres_.trace->prendre_observations())
                observer(observation);
        }
    }

    void observer(const ObservationSip& o) {
        auto ouvert = appels_ouverts_.find(o.appel);
        if (ouvert == appels_ouverts_.end() || clos_.contains(o.appel)) return;
        switch (o.genre) {
        case ObservationSip::Genre::reinvite_envoye:
            // A hold the program asked for is undone only by the program.
            if (tenus_.contains(o.appel) && !met_en_attente(o.sens)) {
                taches_.push_front(RetenirAppel{o.appel});
                sonnette_taches_->reveiller();
            }
            break;
        case ObservationSip::Genre::reinvite_recu:
            // That engine reports neither the other side's hold nor its resume.
            if (met_en_attente(o.sens)) {
                if (tenus_par_distant_.insert(o.appel).second)
                    ecrire_client(evenement_derive(ouvert->second, "CALL_HOLD", ""));
            } else if (tenus_par_distant_.erase(o.appel)) {
                ecrire_client(evenement_derive(ouvert->second, "CALL_RESUME", ""));
            }
            break;
        case ObservationSip::Genre::fin_dialogue: {
            // That engine may report the end of a dialog seconds after its BYE was answered. The end is
            // passed on at once where its reason is known: the program's hang-up, or the other side's BYE
            // (not after a failed transfer, whose end the relay reports itself).
            // A call the other side transferred is hung up by the engine itself once it follows the REFER,
            // and that engine never reports the end: its BYE ends it.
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
    void annoncer_fin(const std::string& appel, const char* raison) {
        auto ouvert = appels_ouverts_.find(appel);
        if (ouvert == appels_ouverts_.end() || clos_.contains(appel)) return;
        ecrire_client(evenement_derive(ouvert->second, "CALL_CLOSED", raison));
        clos_.insert(appel);
        ordre_clos_.push_back(appel);
        if (ordre_clos_.size() > clos_max) {
            clos_.erase(ordre_clos_.front());
            ordre_clos_.pop_front();
        }
        oublier_appel(appel);
    }

    // Holds `appel` again, then gives the program back the call it had selected.
    asio::awaitable<void> retenir(std::string appel) {
        if (!tenus_.contains(appel) || moteur_fini_) co_return;
        auto trouve = co_await selectionner(appel);
        if (trouve) (void)co_await demander("hold", "");
        if (appel_client_ && *appel_client_ != appel) (void)co_await selectionner(*appel_client_);
    }

    // An event of `type` for the call of `modele`, with its account, direction and peer.
    static std::string evenement_derive(const json& modele, const char* type, const std::string& param) {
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

    void retenir_sortant(const std::string& appel) {
        ids_sortants_.insert(appel);
        ordre_sortants_.push_back(appel);
        if (ordre_sortants_.size() > ids_sortants_max) {
            ids_sortants_.erase(ordre_sortants_.front());
            ordre_sortants_.pop_front();
        }
    }

    // After a failed transfer the engine may drop the call without closing it: look again later.
    void programmer_verification(std::string appel, int essai) {
        if (essai > parametres_.verifications_fin_transfert) {
            transferts_echoues_.erase(appel);
            return;
        }
        auto soi = shared_from_this();
        auto attendre = [](std::shared_ptr<Relais> soi, std::string appel,
                           int essai) -> asio::awaitable<void> {
            asio::steady_timer pause(co_await asio::this_coro::executor, soi->parametres_.pas_fin_transfert);
            std::error_code ignore;
            co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ignore));
            if (soi->ferme_ || soi->fin_) co_return;
            soi->taches_.push_back(VerifierFinTransfert{std::move(appel), essai});
            soi->sonnette_taches_->reveiller();
        };
        asio::co_spawn(executeur_, attendre(soi, std::move(appel), essai), asio::detached);
    }

    asio::awaitable<void> verifier_fin_transfert(VerifierFinTransfert verification) {
        if (!transferts_echoues_.contains(verification.appel)) co_return;
        auto trouve = co_await selectionner(verification.appel);
        if (moteur_fini_) co_return;
        if (appel_client_ && *appel_client_ != verification.appel)
            (void)co_await selectionner(*appel_client_);
        auto it = transferts_echoues_.find(verification.appel);
        if (it == transferts_echoues_.end()) co_return;
        auto& echec = it->second;
        if (trouve) {
            if (!echec.annonce) {
                echec.annonce = true;
                ecrire_client(echec.charge);
            }
            programmer_verification(verification.appel, verification.essai + 1);
            co_return;
        }
        (void)conference_.evenement(verification.appel, "CALL_CLOSED", "");
        ecrire_client(evenement_derive(
            echec.objet, "CALL_CLOSED",
            echec.annonce ? std::string("transfer failed")
                          : raison_coupure_transfert + commun::texte_membre(echec.objet, "param")));
        transferts_echoues_.erase(it);
    }

    // --- rewriting of requests ---

    // The account that carries `appel`, as the engine's events name it; empty when none did.
    std::string compte_de(const std::string& appel) const {
        auto it = appels_ouverts_.find(appel);
        return it == appels_ouverts_.end() ? std::string() : commun::texte_membre(it->second, "accountaor");
    }

    // "callfind": a call the engine does not know is a failure (that engine answers it as a success). That
    // engine looks for the call among its current account's calls only, and the current account changes (a
    // dial, the sound slots' idle account): the call's account is made current in the same write.
    asio::awaitable<ResultatCommande> selectionner(const std::string& appel) {
        std::vector<RequeteLot> lot;
        const auto compte = compte_de(appel);
        if (!compte.empty()) lot.push_back(RequeteLot{"uafind", compte});
        lot.push_back(RequeteLot{"callfind", appel});
        auto resultats = co_await demander_lot(std::move(lot));
        if (!compte.empty() && resultats.front()) conference_.compte_choisi(compte);
        auto r = std::move(resultats.back());
        if (r && commence_par(*r, "call not found")) co_return std::unexpected(*r);
        co_return r;
    }

    asio::awaitable<ResultatCommande> traiter(const std::string& commande, const std::string& params) {
        if (commande == "accept" || commande == "hangup" || commande == "hold" || commande == "resume") {
            // That engine acts on its current call whatever the arguments: select the call first.
            auto appel = params.substr(0, params.find(' '));
            auto choisi = co_await selectionner(appel);
            if (!choisi) co_return choisi;
            // Known before the engine acts, since its trace may show the re-INVITE or the BYE before its
            // answer: the resume the program asked for, the hang-up whose end is read on the wire.
            const bool etait_tenu = tenus_.contains(appel);
            if (commande == "resume") {
                tenus_.erase(appel);
                // The call was kept silent while held: its sound comes back with its resume (the user's own
                // mute is the sound server's when it carries the calls).
                if (muets_moteur_.contains(appel) && (conference_.active() || !muets_voulus_.contains(appel))) {
                    auto muet = co_await rendre_muet(appel, false);
                    if (!muet) {
                        if (etait_tenu) tenus_.insert(appel);
                        co_return muet;
                    }
                }
            }
            const bool raccrochage = commande == "hangup" && params == appel;
            if (raccrochage) raccrochages_.insert(appel);
            // When a call ends, that engine takes the account's last held call off hold at once, and its
            // answer to the hang-up comes only after it has closed the call's audio: the held calls are held
            // again in the same write, ahead of the other side's answer to that resume.
            std::vector<RequeteLot> lot;
            lot.push_back(RequeteLot{commande, ""});
            if (commande == "hangup")
                for (const auto& tenu : tenus_)
                    if (tenu != appel) {
                        if (auto compte = compte_de(tenu); !compte.empty())
                            lot.push_back(RequeteLot{"uafind", compte});
                        lot.push_back(RequeteLot{"callfind", tenu});
                        lot.push_back(RequeteLot{"hold", ""});
                    }
            const bool retenues = lot.size() > 1;
            // That engine sends the BYE as it takes the hang-up, but reads the answer, and reports the end,
            // only once it has closed the call's audio (up to a second with a sound server): the call the
            // engine found is over for the user now.
            if (raccrochage && appels_ouverts_.contains(appel)) annoncer_fin(appel, raison_fin_par_nous);
            auto resultats = co_await demander_lot(std::move(lot));
            auto r = std::move(resultats.front());
            if (retenues && appel_client_) (void)co_await selectionner(*appel_client_);
            if (r && (commande == "hold" || commande == "resume")) transferts_.attente(appel, commande == "hold");
            if (r && commande == "resume") conference_.taire_sortie(appel, false);
            if (r && commande == "hold" && appels_ouverts_.contains(appel)) {
                tenus_.insert(appel);
                conference_.taire_sortie(appel, true);
                co_await taire_tenu(appel);
            }
            if (!r && commande == "resume" && etait_tenu) tenus_.insert(appel);
            if (!r && raccrochage) raccrochages_.erase(appel);
            co_return r;
        }
        if (commande == "quit" && parametres_.sons) {
            // The engine stops and its calls with it: the sound server's modules go first, so that a
            // program that kills the engine when it does not end in time leaves none behind.
            parametres_.sons->retirer_tout();
            co_return co_await demander(commande, params);
        }
        if (commande == "atransferabort") {
            transferts_.annuler();
            co_return std::string();
        }
        if (commande == "callfind") {
            auto r = co_await selectionner(params);
            if (r) appel_client_ = params;
            co_return r;
        }
        if (apres_selection(commande)) {
            // The call may have changed since the batch's "callfind" (an incoming call, a check of ours).
            if (appel_client_) {
                auto choisi = co_await selectionner(*appel_client_);
                if (!choisi) co_return choisi;
            }
            if (commande == "mute") co_return co_await choisir_muet(appel_client_.value_or(""), params == "yes");
            if (commande == "transfer" && appel_client_) co_return co_await transferer(*appel_client_, params);
            if (commande == "atransferstart" && appel_client_)
                co_return co_await debuter_transfert_assiste(*appel_client_, params);
            if (commande == "atransferexec" && appel_client_)
                co_return co_await executer_transfert_assiste(*appel_client_);
            co_return co_await demander(commande, params);
        }
        if (commande == "dial") co_return co_await composer(params);
        if (commande == "uanew") co_return co_await ajouter_compte(params);
        if (commande == "uadel") {
            auto r = co_await demander(commande, params);
            if (r) {
                comptes_.retirer(params);
                // Never leave the engine without a current account.
                if (!comptes_.vide()) {
                    const auto aor = comptes_.comptes().front().aor;
                    if (co_await demander("uafind", aor)) conference_.compte_choisi(aor);
                }
            }
            co_return r;
        }
        if (commande == "conference") {
            if (!conference_.active()) co_return std::unexpected(std::string(texte_conference_impossible));
            co_return conference_.joindre();
        }
        // The program already refuses calls under do-not-disturb; forwarding stays with the switch.
        if (commande == "dnd" || commande == "cfu") co_return std::string();
        if ((commande == "ausrc" || commande == "auplay") && conference_.active())
            co_return conference_.choisir_peripherique(commande == "auplay", params);
        if (commande == "ausrc" || commande == "auplay") {
            auto r = co_await demander(commande, params);
            if (r && (r->find("no such audio-") != std::string::npos ||
                      r->find("failed to set") != std::string::npos))
                co_return std::unexpected(*r);
            co_return r;
        }
        co_return co_await demander(commande, params);
    }

    // The user's mute of `appel`, the selected call. A held call stays silent in the engine whatever the user
    // chooses meanwhile; the choice applies when the call is resumed.
    // Where the sound server carries the calls the mute is the microphone's there, never the engine's: in a
    // conference the engine's mute of one call would also silence the other party for that call's party.
    asio::awaitable<ResultatCommande> choisir_muet(std::string appel, bool voulu) {
        if (!appel.empty()) {
            std::vector<std::string> concernes = {appel};
            if (auto autre = conference_.partenaire(appel)) concernes.push_back(*autre);
            for (const auto& a : concernes)
                if (voulu)
                    muets_voulus_.insert(a);
                else
                    muets_voulus_.erase(a);
            // A call without a known slot, or a server that refuses, still gets the engine's own mute.
            if (conference_.active())
                if (auto r = conference_.taire_micro(appel, voulu)) co_return r;
            if (tenus_.contains(appel) && muets_moteur_.contains(appel)) co_return std::string();
        }
        co_return co_await rendre_muet(appel, voulu);
    }

    // That engine takes a held call off hold by itself when another call ends, and its first packets leave
    // before the gateway can hold the call again: a held call is kept silent, so that those packets carry
    // nothing of the user.
    asio::awaitable<void> taire_tenu(std::string appel) {
        if (muets_moteur_.contains(appel)) co_return;
        auto choisi = co_await selectionner(appel);
        if (choisi) (void)co_await rendre_muet(appel, true);
    }

    // That engine's "mute" toggles the selected call (`appel`, empty when the program selected none): toggle
    // once more when the state reached is not the one asked for.
    asio::awaitable<ResultatCommande> rendre_muet(std::string appel, bool voulu) {
        auto r = co_await demander("mute", "");
        if (!r) co_return r;
        auto etat = etat_muet(*r);
        if (etat && *etat != voulu) {
            r = co_await demander("mute", "");
            if (!r) co_return r;
            etat = etat_muet(*r);
        }
        if (!appel.empty()) {
            if (etat.value_or(voulu))
                muets_moteur_.insert(appel);
            else
                muets_moteur_.erase(appel);
        }
        co_return r;
    }

    static std::optional<bool> etat_muet(const std::string& reponse) {
        if (reponse.find("un-muted") != std::string::npos) return false;
        if (reponse.find("muted") != std::string::npos) return true;
        return std::nullopt;
    }

    // That engine dials from its current account: select the account that carries the call first. It also
    // appends the account's address parameters to the address dialled: those the address already has go.
    asio::awaitable<ResultatCommande> composer(const std::string& uri) {
        if (uri.empty() || commun::contient_controle_ou_espace(uri) ||
            uri.find_first_of("<>\"") != std::string::npos)
            co_return std::unexpected(std::string("adresse d'appel invalide"));
        auto compte = comptes_.pour_appel(uri);
        if (!compte) co_return std::unexpected(std::string("aucun compte SIP dans le moteur"));
        auto choisi = co_await demander("uafind", compte->aor);
        if (!choisi) co_return choisi;
        auto adresse = sans_parametres_du_compte(uri, compte->parametres_uri);
        const auto composes = parametres_.trace ? parametres_.trace->appels_composes() : 0;
        // The engine may report the new call before it answers the dial.
        transferts_.numerotation(adresse);
        std::vector<RequeteLot> lot;
        lot.push_back(RequeteLot{"dial", adresse});
        // The call takes the engine's default slot; the default moves on in the same write.
        const auto numerotation = conference_.numerotation(compte->aor);
        for (auto& requete : numerotation.rotation) lot.push_back(std::move(requete));
        auto resultats = co_await demander_lot(std::move(lot));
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

    // That engine reports a call it placed only once the other side answers something: the trace already
    // names it (its Call-ID is its call id), so the program learns of the call at once, and does not take
    // an attended transfer's slow consultation for one that never started.
    std::optional<std::string> annoncer_appel_compose(uint64_t composes_avant, const std::string& compte,
                                                      const std::string& adresse) {
        if (!parametres_.trace) return std::nullopt;
        if (parametres_.lire_trace) parametres_.lire_trace();
        const auto& trace = *parametres_.trace;
        if (trace.appels_composes() == composes_avant) return std::nullopt;
        const auto& appel = trace.dernier_appel_compose();
        if (appel.empty()) return std::nullopt;
        if (ids_sortants_.contains(appel)) return appel;
        json modele = {{"accountaor", compte}, {"direction", "outgoing"}, {"peeruri", adresse}, {"id", appel}};
        retenir_sortant(appel);
        transferts_.evenement(json{{"type", "CALL_OUTGOING"}, {"direction", "outgoing"}, {"peeruri", adresse},
                                   {"id", appel}});
        ecrire_client(evenement_derive(modele, "CALL_OUTGOING", adresse));
        return appel;
    }

    // A transfer of `appel`: when it is the held side of an answered consultation with the same person, the
    // transfer names the consultation's dialog so that the person takes the customer in its place.
    asio::awaitable<ResultatCommande> transferer(std::string appel, std::string cible) {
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
        co_return co_await demander("transfer", refer_to);
    }

    // The colleague's phone does not take replacements: a REFER would fail, and that engine would then drop
    // the customer. Nothing is sent; the program hears of the failure as from the engine (and falls back on
    // its own, with the customer still there).
    ResultatCommande refuser_remplacement(const std::string& appel) {
        json modele = {{"direction", "outgoing"}, {"id", appel}};
        ecrire_client(evenement_derive(modele, "TRANSFER_FAILED", texte_remplacement_refuse));
        return std::string();
    }

    // The engine's attended transfer, carried out as the program's own: the call is held (it is the selected
    // one) and the target dialled from the account that carries it.
    asio::awaitable<ResultatCommande> debuter_transfert_assiste(std::string appel, std::string cible) {
        auto tenu = co_await demander("hold", "");
        if (!tenu) co_return tenu;
        transferts_.attente(appel, true);
        if (appels_ouverts_.contains(appel)) {
            tenus_.insert(appel);
            conference_.taire_sortie(appel, true);
            co_await taire_tenu(appel);
        }
        co_return co_await composer(cible);
    }

    // The end of the engine's attended transfer, asked on the consultation call: its held call is transferred
    // to the consultation's party in place of the consultation.
    asio::awaitable<ResultatCommande> executer_transfert_assiste(std::string consultation) {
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
        co_return co_await demander("transfer", r->refer_to);
    }

    // A REFER sent while a hold or resume of the same call is unanswered gets "491 Request Pending" from the
    // other side, and that engine then drops the call: wait until the INVITE transaction ends. Once one was
    // seen, the dialog must stay quiet a while: that engine sends a re-INVITE it had to hold back (a hold asked
    // during its own resume) as soon as the previous one is answered, and its trace may show it late.
    asio::awaitable<void> attendre_invite_finie(const std::string& appel) {
        if (!parametres_.trace) co_return;
        asio::steady_timer pause(executeur_);
        bool vue = false;
        auto calme = std::chrono::milliseconds(0);
        for (auto ecoule = std::chrono::milliseconds(0); ecoule < parametres_.attente_invite;
             ecoule += pas_attente) {
            if (parametres_.lire_trace) parametres_.lire_trace();
            const auto* d = parametres_.trace->dialogue(appel);
            if (!d || ferme_) co_return;
            if (d->invite_en_cours) {
                vue = true;
                calme = std::chrono::milliseconds(0);
            } else if (!vue || (calme += pas_attente) >= calme_apres_invite) {
                co_return;
            }
            pause.expires_after(pas_attente);
            std::error_code ignore;
            co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ignore));
        }
    }

    // That engine does not verify the server of a TLS account: verify it here before adding the account.
    asio::awaitable<ResultatCommande> ajouter_compte(const std::string& ligne) {
        auto compte = lire_ligne_compte(ligne);
        if (compte && compte->tls) {
            auto verifie = co_await verifier_certificat_serveur(
                compte->hote_tls, compte->port_tls, parametres_.fichier_ca, parametres_.delai_tls);
            if (!verifie) co_return std::unexpected(verifie.error());
        }
        auto r = co_await demander("uanew", ligne);
        if (r && compte) comptes_.ajouter(std::move(*compte));
        co_return r;
    }

    std::shared_ptr<tcp::socket> client_;
    std::shared_ptr<tcp::socket> moteur_;
    asio::any_io_executor executeur_;
    ParametresRelais parametres_;
    Sortie sortie_client_;
    Sortie sortie_moteur_;
    std::deque<Tache> taches_;
    std::shared_ptr<execution::SignalReveil> sonnette_taches_ = std::make_shared<execution::SignalReveil>();
    bool occupe_ = false;
    std::map<std::string, EnvoiReponse> attente_;
    std::map<std::string, std::function<void(bool)>> a_la_reponse_;
    uint64_t compteur_ = 0;
    std::optional<FinRelais> fin_;
    execution::SignalUnique fin_signal_;
    bool moteur_fini_ = false;
    bool ferme_ = false;
    ComptesPasserelle comptes_;
    std::optional<std::string> appel_client_;
    std::unordered_set<std::string> ids_sortants_;
    std::deque<std::string> ordre_sortants_;
    struct EchecTransfert {
        json objet;
        std::string charge;
        // The failure was passed on (the call was still there).
        bool annonce = false;
    };
    std::map<std::string, EchecTransfert> transferts_echoues_;
    TransfertsPasserelle transferts_;
    // The last event of each open call, model of the events derived for it.
    std::map<std::string, json> appels_ouverts_;
    // The calls the program holds, the calls the other side holds, the calls the program hangs up, the calls
    // the other side transferred.
    std::set<std::string> tenus_;
    std::set<std::string> tenus_par_distant_;
    std::set<std::string> raccrochages_;
    std::set<std::string> transferts_recus_;
    // The calls the user muted, and the calls muted in the engine (the user's, and the held ones).
    std::set<std::string> muets_voulus_;
    std::set<std::string> muets_moteur_;
    // The calls whose end was passed on from the wire, before the engine's own report.
    std::unordered_set<std::string> clos_;
    std::deque<std::string> ordre_clos_;
    ConferencePasserelle conference_;
};

}  // namespace

asio::awaitable<FinRelais> relayer(tcp::socket client, tcp::socket moteur, ParametresRelais parametres) {
    auto relais = std::make_shared<Relais>(std::move(client), std::move(moteur), std::move(parametres));
    co_return co_await relais->executer();
}

}  // namespace tarvenn::moteur::passerelle
