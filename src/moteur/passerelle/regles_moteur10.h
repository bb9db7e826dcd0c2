// The relay's rules for the engine 1.0: the program's requests rewritten into what that engine needs (a table
// of request words), its events passed on unchanged plus those it never sends or sends late, read from its
// SIP trace: the outgoing call, the other side's hold and resume, the end of a dialog as it ends on the wire.
// A call the program holds stays held: that engine resumes a held call by itself when another call ends, and
// the rules hold it again at once. Where the sound server carries the calls, a call's microphone is silenced
// there as soon as its hold is read, before the hold waits its turn behind the engine's answers.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <deque>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>

#include "moteur/passerelle/comptes_passerelle.h"
#include "moteur/passerelle/conference_passerelle.h"
#include "moteur/passerelle/fil_relais.h"
#include "moteur/passerelle/relais.h"
#include "moteur/passerelle/transferts_passerelle.h"

namespace tarvenn::moteur::passerelle {

// The engine's own reasons for a dialog ended by a BYE, the program's or the other side's.
inline constexpr const char* raison_fin_par_nous = "Connection reset by user";
inline constexpr const char* raison_fin_par_eux = "Connection reset by peer";

class ReglesMoteur10 final : public ReglesRelais {
  public:
    ReglesMoteur10(FilRelais& fil, ParametresRelais parametres);

    void demarrer() override;
    void requete_lue(const std::string& commande, const std::string& params) override;
    asio::awaitable<ResultatCommande> traiter(const std::string& commande,
                                              const std::string& params) override;
    void evenement(const nlohmann::json& objet, const std::string& charge) override;
    void observer(const ObservationSip& observation) override;

  private:
    // One request word of the program and what it becomes.
    using Gestionnaire = asio::awaitable<ResultatCommande> (ReglesMoteur10::*)(const std::string& commande,
                                                                               const std::string& params);
    struct Mot {
        std::string_view mot;
        Gestionnaire gestionnaire;
    };
    static const Mot mots_[];

    // --- the program's requests (regles_moteur10.cpp) ---
    asio::awaitable<ResultatCommande> commande_d_appel(const std::string& commande,
                                                       const std::string& params);
    asio::awaitable<ResultatCommande> quitter(const std::string& commande, const std::string& params);
    asio::awaitable<ResultatCommande> abandonner_transfert_assiste(const std::string&, const std::string&);
    asio::awaitable<ResultatCommande> choisir_appel(const std::string& commande, const std::string& params);
    asio::awaitable<ResultatCommande> sur_appel_choisi(const std::string& commande,
                                                       const std::string& params);
    asio::awaitable<ResultatCommande> composer_requete(const std::string& commande,
                                                       const std::string& params);
    asio::awaitable<ResultatCommande> ajouter_compte(const std::string& commande, const std::string& params);
    asio::awaitable<ResultatCommande> retirer_compte(const std::string& commande, const std::string& params);
    asio::awaitable<ResultatCommande> joindre(const std::string& commande, const std::string& params);
    asio::awaitable<ResultatCommande> sans_objet(const std::string& commande, const std::string& params);
    asio::awaitable<ResultatCommande> choisir_peripherique(const std::string& commande,
                                                           const std::string& params);
    asio::awaitable<ResultatCommande> passer(const std::string& commande, const std::string& params);

    std::string compte_de(const std::string& appel) const;
    asio::awaitable<ResultatCommande> selectionner(const std::string& appel);
    asio::awaitable<ResultatCommande> choisir_muet(std::string appel, bool voulu);
    asio::awaitable<void> taire_tenu(std::string appel);
    asio::awaitable<ResultatCommande> rendre_muet(std::string appel, bool voulu);
    asio::awaitable<ResultatCommande> composer(const std::string& uri);
    std::optional<std::string> annoncer_appel_compose(uint64_t composes_avant, const std::string& compte,
                                                      const std::string& adresse);
    asio::awaitable<ResultatCommande> transferer(std::string appel, std::string cible);
    ResultatCommande refuser_remplacement(const std::string& appel);
    asio::awaitable<ResultatCommande> debuter_transfert_assiste(std::string appel, std::string cible);
    asio::awaitable<ResultatCommande> executer_transfert_assiste(std::string consultation);
    asio::awaitable<void> attendre_invite_finie(const std::string& appel);

    // --- the engine's events and its SIP trace (regles_moteur10_evenements.cpp) ---
    void oublier_appel(const std::string& appel);
    void annoncer_fin(const std::string& appel, const char* raison);
    asio::awaitable<void> retenir(std::string appel);
    void retenir_sortant(const std::string& appel);
    void programmer_verification(std::string appel, int essai);
    asio::awaitable<void> verifier_fin_transfert(std::string appel, int essai);
    void suivre_rotation(int emplacement);
    asio::awaitable<void> tourner(int emplacement);

    FilRelais& fil_;
    ParametresRelais parametres_;
    ComptesPasserelle comptes_;
    // The call the program selected last ("callfind").
    std::optional<std::string> appel_client_;
    std::unordered_set<std::string> ids_sortants_;
    std::deque<std::string> ordre_sortants_;
    struct EchecTransfert {
        nlohmann::json objet;
        std::string charge;
        // The failure was passed on (the call was still there).
        bool annonce = false;
    };
    std::map<std::string, EchecTransfert> transferts_echoues_;
    TransfertsPasserelle transferts_;
    // The last event of each open call, model of the events derived for it.
    std::map<std::string, nlohmann::json> appels_ouverts_;
    // The calls the program holds, the calls the other side holds, the calls the program hangs up, the calls
    // the other side transferred.
    std::set<std::string> tenus_;
    std::set<std::string> tenus_par_distant_;
    std::set<std::string> raccrochages_;
    std::set<std::string> transferts_recus_;
    // The calls whose microphone the sound server silenced as soon as their hold was read, until resumed.
    std::set<std::string> micros_tenus_;
    // The calls the user muted, and the calls muted in the engine (the user's, and the held ones).
    std::set<std::string> muets_voulus_;
    std::set<std::string> muets_moteur_;
    // The calls whose end was passed on from the wire, before the engine's own report.
    std::unordered_set<std::string> clos_;
    std::deque<std::string> ordre_clos_;
    ConferencePasserelle conference_;
};

// An event of `type` for the call of `modele`, with its account, direction and peer, as the engine writes it.
std::string evenement_derive(const nlohmann::json& modele, const char* type, const std::string& param);

}  // namespace tarvenn::moteur::passerelle
