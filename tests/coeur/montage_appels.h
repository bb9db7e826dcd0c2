// A core linked to the scripted fake engine, with the call commands on a dispatcher: a test prepares the
// state, sends a command as the interface would, and reads the engine requests as "command params" texts.
// A closing marker request (`dnd no`) shows that a refused command sent nothing before it.
#pragma once

#include <gtest/gtest.h>

#include <asio/ip/tcp.hpp>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "coeur/acces_coeur.h"
#include "coeur/coeur.h"
#include "coeur/commandes_appels.h"
#include "coeur/commandes_coeur.h"
#include "coffre_memoire.h"
#include "commandes/repartiteur.h"
#include "constructeur_coeur.h"
#include "execution/horloge_manuelle.h"
#include "fakes/dossier_temporaire.h"
#include "fakes/moteur/moteur_factice.h"
#include "hote_factice.h"
#include "moteur/client_controle.h"
#include "moteur/moteur_baresip.h"
#include "postes/acces_postes.h"
#include "postes/module_postes.h"
#include "standard/module_standard.h"
#include "supervision/acces_supervision.h"
#include "supervision/module_supervision.h"

namespace tarvenn::coeur {

inline constexpr int64_t instant_depart = 1'741'079'702'337;
inline constexpr const char* aor_test = "sip:p-12@pbx.example:5070;transport=tcp";

class ServicesTest final : public ServicesCoeur {
  public:
    bool visio_tient_micro(Coeur&) override { return visio; }
    void retenir_note_transfert(Coeur&, std::string_view id, std::string_view cible,
                                std::string_view note) override {
        std::lock_guard v(mutex);
        notes.push_back(std::string(id) + " " + std::string(cible) + " " + std::string(note));
    }
    void identifier_numeros(Coeur& c, std::vector<std::string> numeros) override {
        std::lock_guard v(mutex);
        lots.push_back(numeros);
        c.recherche_noms_en_cours = false;
    }
    std::atomic<bool> visio{false};
    std::mutex mutex;
    std::vector<std::string> notes;
    std::vector<std::vector<std::string>> lots;
};

class MontageAppels {
  public:
    // `ecriture`: how the core's sealed files are written in the end (none: the atomic write).
    explicit MontageAppels(bool avec_moteur = true, coffre::EcrivainDiffere::Ecriture ecriture = {}) {
        cle.fill(9);
        using enum FichierCoeur;
        ConstructeurCoeur construction;
        construction.hote(hote).horloge(horloge).runtime(runtime).services(services);
        construction.scelles(dossier.chemin(), cle, {historique, noms, notes});
        construction.parametres().ecriture = std::move(ecriture);
        coeur = construction.creer();
        enregistrer_commandes_coeur(repartiteur, coeur);
        enregistrer_commandes_appels(repartiteur, coeur);
        if (avec_moteur) relier();
    }

    // The station paired with the switch and registered, calls to outside numbers open.
    void standard_inscrit() {
        modifier_vue_standard([](VueStandard& vue) {
            vue.configure = true;
            vue.etat = EtatInscription::inscrit;
        });
        (*postes::annuaire_derive(*coeur).verrouiller())->poste.sortie = SortiePoste{};
        auto e = tarvenn::coeur::etat_coeur(*coeur).verrouiller();
        e->appels.compte_standard = aor_test;
    }

    // Adds a call with an engine id (none when empty) in a phase; returns its id.
    std::string ajouter_appel(Sens sens, PhaseAppel phase, const std::string& id_moteur,
                              const std::string& uri = "sip:0692123456@pbx.example:5070") {
        auto e = tarvenn::coeur::etat_coeur(*coeur).verrouiller();
        auto& a = creer_appel(e->appels, sens, uri, std::nullopt, std::nullopt, instant_depart);
        if (!id_moteur.empty()) a.id_moteur = id_moteur;
        a.vue.phase = phase;
        if (phase == PhaseAppel::en_cours || phase == PhaseAppel::attente)
            a.vue.decroche_le = "2025-03-04T09:15:02.337Z";
        return a.vue.id;
    }

    // The outgoing lines of the station view (set by `standard_inscrit`), in the stations module.
    template <class F>
    void modifier_sortie(F f) {
        f(*(*postes::annuaire_derive(*coeur).verrouiller())->poste.sortie);
    }
    // The switch account's view, in the switch module.
    template <class F>
    void modifier_vue_standard(F f) {
        f(*supervision::vue_standard(*coeur).verrouiller());
    }
    // The outside account's views, kept by the supervision.
    template <class F>
    void modifier_vues_compte_sip(F f) {
        f(*supervision::vues_compte_sip(*coeur).verrouiller());
    }
    template <class F>
    void modifier(F f) {
        auto e = tarvenn::coeur::etat_coeur(*coeur).verrouiller();
        f(*e);
    }
    Appel appel(const std::string& id) {
        auto e = tarvenn::coeur::etat_coeur(*coeur).verrouiller();
        return *e->appels.par_id(id);
    }

    // Sends a command through the dispatcher and waits for its answer (given at once by a synchronous one).
    cadre::ReponseCommande envoyer(const std::string& nom, commun::Json arguments = commun::Json::object()) {
        auto promesse = std::make_shared<std::promise<cadre::ReponseCommande>>();
        auto reponse = promesse->get_future();
        repartiteur.traiter(cadre::RequeteCommande{"main", nom, std::move(arguments)},
                            [promesse](cadre::ReponseCommande r) { promesse->set_value(std::move(r)); });
        const bool donnee = reponse.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        EXPECT_TRUE(donnee) << nom;
        return donnee ? reponse.get() : std::unexpected(std::string("sans réponse"));
    }

    // The engine requests up to a closing marker (`dnd no`, sent now), as "command params" texts.
    std::vector<std::string> requetes_moteur() {
        executer_effets(*coeur, {commande(moteur::NePasDeranger{false})});
        std::vector<std::string> vues;
        for (std::size_t n = 1; n < 64; ++n) {
            if (!factice.attendre_requetes(n)) break;
            const auto r = factice.requetes();
            if (r.back().commande == "dnd") {
                for (std::size_t i = 0; i + 1 < r.size(); ++i)
                    vues.push_back(r[i].commande + " " + r[i].params);
                break;
            }
        }
        return vues;
    }

    fakes::DossierTemporaire dossier;
    CleScellement cle{};
    execution::Runtime runtime{2, 2};
    fakes::MoteurFactice factice;
    std::shared_ptr<HoteFactice> hote = std::make_shared<HoteFactice>();
    std::shared_ptr<execution::HorlogeManuelle> horloge =
        std::make_shared<execution::HorlogeManuelle>(1000, instant_depart);
    std::shared_ptr<ServicesTest> services = std::make_shared<ServicesTest>();
    commandes::Repartiteur repartiteur{std::make_shared<cadre::EtatsApplication>(), runtime};
    CoeurPartage coeur;

  private:
    void relier() {
        asio::ip::tcp::socket flux(runtime.contexte());
        flux.connect({asio::ip::make_address("127.0.0.1"), factice.port()});
        EXPECT_TRUE(factice.attendre_connexion());
        auto liaison = moteur::lancer_client_controle(runtime, std::move(flux));
        evenements = std::move(liaison.evenements);
        tarvenn::coeur::etat_coeur(*coeur).verrouiller()->moteur = std::make_shared<moteur::MoteurBaresip>(
            std::move(liaison.commandes), std::nullopt, runtime.contexte().get_executor());
    }
    moteur::RecepteurEvenements evenements;
};

}  // namespace tarvenn::coeur
