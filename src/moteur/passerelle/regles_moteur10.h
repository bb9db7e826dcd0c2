// The relay's rules for the engine 1.0: the program's requests rewritten into what that engine needs (a table
// of request words), its events passed on unchanged plus those it never sends or sends late, read from its
// SIP trace: the outgoing call, the other side's hold and resume, the end of a dialog as it ends on the wire.
// A call the program holds stays held: that engine resumes a held call by itself when another call ends, and
// the rules hold it again at once. Where the sound server carries the calls, a call's microphone is silenced
// there as soon as its hold is read, before the hold waits its turn behind the engine's answers.
#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "moteur/passerelle/alias_appels.h"
#include "moteur/passerelle/comptes_passerelle.h"
#include "moteur/passerelle/conference_passerelle.h"
#include "moteur/passerelle/fil_relais.h"
#include "moteur/passerelle/parametres_relais.h"
#include "moteur/passerelle/table_mots.h"
#include "moteur/passerelle/transferts_passerelle.h"
#include "moteur/passerelle/veille_standard.h"

namespace tarvenn::moteur::passerelle {

class ReglesMoteur10 final : public ReglesRelais {
  public:
    ReglesMoteur10(FilRelais& fil, ParametresRelais parametres);

    void demarrer() override;
    void requete_lue(const std::string& commande, const std::string& params) override;
    asio::awaitable<ResultatCommande> traiter(const std::string& commande,
                                              const std::string& params) override;
    void evenement(const nlohmann::json& objet, const std::string& charge) override;
    void observer(const ObservationSip& observation) override;

    // The table of the request words with a rule; a word given twice is refused (the text names it), and the
    // rules then refuse every request with that text.
    using Gestionnaire = asio::awaitable<ResultatCommande> (ReglesMoteur10::*)(const std::string& params);
    static std::expected<TableMots<Gestionnaire>, std::string> table_mots();

  private:
    // --- the program's requests (regles_moteur10.cpp), one handler per word ---
    asio::awaitable<ResultatCommande> accepter(const std::string& params);
    asio::awaitable<ResultatCommande> raccrocher(const std::string& params);
    asio::awaitable<ResultatCommande> tenir(const std::string& params);
    asio::awaitable<ResultatCommande> reprendre(const std::string& params);
    asio::awaitable<ResultatCommande> quitter(const std::string& params);
    asio::awaitable<ResultatCommande> abandonner_transfert_assiste(const std::string& params);
    asio::awaitable<ResultatCommande> choisir_appel(const std::string& params);
    asio::awaitable<ResultatCommande> muet(const std::string& params);
    asio::awaitable<ResultatCommande> tonalites(const std::string& params);
    asio::awaitable<ResultatCommande> diagnostic_audio(const std::string& params);
    asio::awaitable<ResultatCommande> transfert(const std::string& params);
    asio::awaitable<ResultatCommande> transfert_assiste(const std::string& params);
    asio::awaitable<ResultatCommande> fin_transfert_assiste(const std::string& params);
    asio::awaitable<ResultatCommande> composer_requete(const std::string& params);
    asio::awaitable<ResultatCommande> ajouter_compte(const std::string& params);
    asio::awaitable<ResultatCommande> retirer_compte(const std::string& params);
    asio::awaitable<ResultatCommande> joindre(const std::string& params);
    asio::awaitable<ResultatCommande> sans_objet(const std::string& params);
    asio::awaitable<ResultatCommande> choisir_source(const std::string& params);
    asio::awaitable<ResultatCommande> choisir_sortie(const std::string& params);

    std::string compte_de(const std::string& appel) const;
    bool reponse_partie(const std::string& appel) const;
    asio::awaitable<ResultatCommande> selectionner(const std::string& appel);
    asio::awaitable<ResultatCommande> selectionner_client();
    asio::awaitable<ResultatCommande> choisir_peripherique(const char* commande, const std::string& params);
    asio::awaitable<ResultatCommande> choisir_muet(std::string appel, bool voulu);
    asio::awaitable<void> prendre_attente(std::string appel);
    asio::awaitable<ResultatCommande> defaire_attente(std::string appel);
    asio::awaitable<ResultatCommande> defaire_reprise(std::string appel);
    asio::awaitable<ResultatCommande> rendre_son(std::string appel);
    void lever_attente(const std::string& appel);
    asio::awaitable<void> taire_tenu(std::string appel);
    asio::awaitable<ResultatCommande> rendre_muet(std::string appel, bool voulu);
    void rendre_micro(const std::string& appel);
    asio::awaitable<ResultatCommande> composer(const std::string& uri);
    std::optional<std::string> annoncer_appel_compose(uint64_t composes_avant, const std::string& compte,
                                                      const std::string& adresse);
    asio::awaitable<ResultatCommande> transferer(std::string appel, std::string cible);
    ResultatCommande refuser_remplacement(const std::string& appel);
    asio::awaitable<ResultatCommande> debuter_transfert_assiste(std::string appel, std::string cible);
    asio::awaitable<ResultatCommande> executer_transfert_assiste(std::string consultation);
    asio::awaitable<void> attendre_invite_finie(const std::string& appel);
    // The hang-up of `appel` (or its refusal, "<call> <status> <reason>"), its end told the program with
    // `raison`.
    asio::awaitable<ResultatCommande> raccrocher_pour(const std::string& params, std::string_view raison);
    asio::awaitable<ResultatCommande> finir_sans_correspondant(std::string appel);

    // --- the held call's check, and the engine's re-INVITEs on the wire (verification_attente.cpp) ---
    // What became on the wire of the re-INVITE the engine was just asked for (a hold, a resume, a check).
    struct IssueReinvite {
        // None was sent (nothing to change, or no trace to read).
        bool envoye = false;
        // Its final answer's status line; none when it came in no time: the other side is gone.
        std::optional<std::string> reponse;
        // The other side answered it as a dialog it no longer has, or not at all.
        bool perdu() const;
    };
    // The CSeq number of the engine's last re-INVITE of `appel` (0 when none, or no trace).
    uint32_t dernier_reinvite(const std::string& appel) const;
    // Waits until the engine's re-INVITE of `appel` after the one numbered `avant` has its final answer, or
    // `delai` (`reponse_reinvite` when none) has passed; nothing is waited for when none was sent and no
    // INVITE transaction of the call is open, nor once the call ended.
    asio::awaitable<IssueReinvite> attendre_reinvite(
        const std::string& appel, uint32_t avant,
        std::optional<std::chrono::milliseconds> delai = std::nullopt);
    // A held call is checked in `veille_tenu` (once per call at a time).
    void veiller(const std::string& appel);
    asio::awaitable<void> verifier_tenu(std::string appel);
    asio::awaitable<void> conclure_verification(std::string appel, uint32_t avant);
    // The engine's end of a call (`objet`, its CALL_CLOSED) told the program as the other side gone when the
    // engine gave up on the call's check; none otherwise.
    std::optional<std::string> fin_sans_reponse(const std::string& appel, const nlohmann::json& objet) const;

    // --- the engine's events and its SIP trace (regles_moteur10_evenements.cpp) ---
    // Every event for the program leaves through here: a call whose id is too long for it gets its short
    // name.
    void au_programme(std::string charge);
    void oublier_appel(const std::string& appel);
    void annoncer_fin(const std::string& appel, std::string_view raison);
    asio::awaitable<void> retenir(std::string appel);
    void programmer_verification(std::string appel, int essai);
    asio::awaitable<void> verifier_fin_transfert(std::string appel, int essai);
    void suivre_rotation(int emplacement);
    asio::awaitable<void> tourner(int emplacement);
    void programmer_veille_son();
    asio::awaitable<void> veiller_son();
    asio::awaitable<void> suivre_serveur_son();
    // The sound server looked at; the refusal of a dial or an answer while it is gone.
    asio::awaitable<std::optional<std::string>> serveur_son_absent();

    // --- the watch over the switches of the accounts (regles_moteur10_veille.cpp) ---
    // Starts watching the switch of `compte` (a short-interval UDP or TCP account), or stops for its address.
    void veiller_compte(const CompteLigne& compte);
    void cesser_veille(const std::string& aor);
    // A registration event of the engine: whether the account is registered now.
    void noter_inscription(const std::string& type, const std::string& aor);
    void programmer_sonde(std::string aor, uint64_t numero);
    static asio::awaitable<void> lancer_sonde(ReglesMoteur10* regles, std::string aor, uint64_t numero);
    asio::awaitable<void> sonder_standard(std::string aor, uint64_t numero);
    // Registers `aor` again (its account removed and added with its line), once none of its calls is open.
    asio::awaitable<void> reinscrire_compte(std::string aor);
    bool appel_ouvert_sur(const std::string& aor) const;

    // What the rules know of one call, from the first word about it until a while after its end.
    struct EchecTransfert {
        nlohmann::json objet;
        std::string charge;
        // The failure was passed on (the call was still there).
        bool annonce = false;
    };
    struct AppelSuivi {
        // While the engine reports the call open: its last event, model of the events derived for it.
        std::optional<nlohmann::json> ouvert;
        // What lasts while the call is open. The program holds it; the other side holds it; the program hangs
        // it up; the other side transferred it.
        struct Etat {
            bool tenu = false;
            // It rings: a call received and not answered yet.
            bool sonne = false;
            bool tenu_par_distant = false;
            bool raccroche = false;
            bool transfere_par_distant = false;
            // Its microphone silenced by the sound server as soon as its hold was read, until resumed.
            bool micro_tenu = false;
            // The user muted it; the engine has it muted (the user's mute, or held).
            bool muet_voulu = false;
            bool muet_moteur = false;
            // A check of the held call is due or under way; under way, its answer awaited.
            bool veille = false;
            bool verification_en_cours = false;
            bool operator==(const Etat&) const = default;
        } etat;
        // Its transfer failed: the engine's report, held back until the rules know whether the call is still
        // there.
        std::optional<EchecTransfert> echec_transfert;
        // The program heard of it as an outgoing call; its end was passed on from the wire, before the
        // engine's own report (which then goes unrepeated).
        bool sortant_annonce = false;
        bool fin_annoncee = false;
        // Its place in `memoire_`, the latest.
        uint64_t rang_memoire = 0;
    };
    // The record of `appel`, made when none.
    AppelSuivi& suivi(const std::string& appel);
    // The record of `appel` while the engine reports it open; none otherwise.
    AppelSuivi* ouvert(const std::string& appel);
    const AppelSuivi* ouvert(const std::string& appel) const;
    // Remembers `appel` among the calls not open, the oldest of which are forgotten.
    void retenir_en_memoire(const std::string& appel);

    FilRelais& fil_;
    ParametresRelais parametres_;
    std::expected<TableMots<Gestionnaire>, std::string> mots_;
    ComptesPasserelle comptes_;
    // The call the program selected last ("callfind").
    std::optional<std::string> appel_client_;
    TransfertsPasserelle transferts_;
    // One record per call; those no longer open are remembered until `memoire_` drops them, oldest first.
    std::map<std::string, AppelSuivi> appels_;
    std::deque<std::pair<std::string, uint64_t>> memoire_;
    uint64_t rangs_memoire_ = 0;
    ConferencePasserelle conference_;
    AliasAppels alias_;
    // One watch per watched account, by its bare address; a watch whose number changed has been replaced.
    struct VeilleCompte {
        uint64_t numero = 0;
        std::shared_ptr<SondeServeur> sonde;
        VeilleJoignabilite joignabilite;
        // The engine reported the account registered last.
        bool inscrit = false;
        // The switch answers again: the account is registered again once none of its calls is open.
        bool reinscription_due = false;
    };
    std::map<std::string, VeilleCompte> veilles_;
    uint64_t numeros_veille_ = 0;
};

// The engine 1.0's rules, for the relay's wire.
FabriqueRegles regles_moteur10(ParametresRelais parametres);

// An event of `type` for the call of `modele`, with its account, direction and peer, as the engine writes it.
std::string evenement_derive(const nlohmann::json& modele, const char* type, const std::string& param);

}  // namespace tarvenn::moteur::passerelle
