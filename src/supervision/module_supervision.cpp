// The supervision module's records, its part of the snapshot and its reactions to the core's call events.
#include "supervision/module_supervision.h"

#include "coeur/operations_coeur.h"
#include "supervision/acces_supervision.h"

#include <string>
#include <vector>

#include "coeur/coeur.h"
#include "coffre/echecs_sauvegarde.h"
#include "coffre/ecriture_atomique.h"
#include "coffre/fichiers_mis_de_cote.h"
#include "journal/journal.h"
#include "moteur/moteur_sip.h"
#include "supervision/comptes.h"
#include "supervision/etat_supervision.h"
#include "supervision/inscription.h"
#include "supervision/services_supervision.h"

namespace tarvenn::supervision {
namespace {

auto journal_reactions() {
    return journal("tarvenn_phone_lib::supervision::inscription");
}

// A call closed before it rang (unknown to the core, not replaced): the switch's SIP flow is probed.
void appel_termine(coeur::Coeur& c, ModuleSupervision& m, const coeur::evenements::AppelTermine& t) {
    if (t.connu || t.detail == std::optional<std::string>("Replaced")) return;
    if (!AccesSupervision::vue(m).verrouiller()->configure) return;
    auto marques = AccesSupervision::marques_flux(m).verrouiller();
    if ((*marques)->sonde_demandee) return;
    journal_reactions()->info("appel fermé avant d'avoir sonné : le flux SIP du standard est sondé");
    (*marques)->sonde_demandee = c.horloge->maintenant_monotone_ms().value_or(0);
}

// An incoming call on an account: the presence of each firm not yet asked for, then the transfer note
// while calls ring through the switch.
void appel_offert(coeur::Coeur& c, ModuleSupervision& m, const coeur::evenements::AppelOffert& o) {
    if (!o.compte && !o.remplacant) return;
    const auto coeur = c.shared_from_this();
    auto services = services_de(c);
    auto sans_cabinet = services->organisations_sans_cabinet(c);
    std::vector<std::string> a_demander;
    {
        auto s = AccesSupervision::etat(m).verrouiller();
        for (auto& organisation : sans_cabinet)
            if (s->organisations_recherchees.insert(organisation).second) a_demander.push_back(organisation);
    }
    for (auto& organisation : a_demander)
        services->actualiser_presence(coeur, std::move(organisation));
    const bool sonnent = coeur::lire_appels(
        c, [](const coeur::TableAppels& t) { return !ids_appels_sonnant_standard(t).empty(); });
    if (sonnent) services->demander_note_transfert(coeur);
}

// The account wipe. Before the engine is taken away: every run retires for good, and the outside account's
// views go with the engine. Once it is stopped: the switch account's view goes, and the station record's
// file with it, after any save of it decided before.
void compte_efface(coeur::Coeur& c, ModuleSupervision& m, const coeur::evenements::EffacementCompte& e) {
    if (e.etape == coeur::evenements::EffacementCompte::Etape::moteur) {
        m.relever_generation();
        m.attendre_ecritures();
        *AccesSupervision::compte_sip(m).verrouiller() = {};
        return;
    }
    std::optional<coffre::RangEcriture> retrait_fiche;
    {
        auto vue = AccesSupervision::vue(m).verrouiller();
        *vue = {};
        retrait_fiche = coffre::reserver_rang_ecriture(c.dossier_donnees / "poste-standard.json");
    }
    // With the copies of it set aside at an earlier start; a failure leaves the file as before, and the wipe
    // unfinished.
    coffre::suivre_suppression(e.vidages, "tarvenn_phone_lib::compte",
                               retrait_fiche->chemin().filename().string(),
                               coffre::supprimer_avec_copies(*retrait_fiche));
}

}  // namespace

ModuleSupervision::ModuleSupervision(coeur::Coeur&, coeur::ModulesCoeur& modules) {
    // The switch account's view (it registers encrypted while it is configured over TLS) and the outside
    // account's views.
    modules.contribuer([this](coeur::Coeur&, coeur::Instantane& i) {
        i.standard = *vue.verrouiller();
        i.standard.chiffre = i.standard.configure && etat.verrouiller()->standard_tls;
        auto sip = compte_sip.verrouiller();
        i.compte_sip = sip->compte;
        i.inscription = sip->inscription;
    });
    modules.brancher([this](coeur::PortsCoeur& p) {
        p.vue_standard = [this] { return *vue.verrouiller(); };
        p.compte_sip = [this] { return *compte_sip.verrouiller(); };
    });
    modules.suivre<coeur::evenements::AppelTermine>(
        [this](coeur::Coeur& c, const coeur::evenements::AppelTermine& t) { appel_termine(c, *this, t); });
    modules.suivre<coeur::evenements::AppelOffert>(
        [this](coeur::Coeur& c, const coeur::evenements::AppelOffert& o) { appel_offert(c, *this, o); });
    modules.suivre<coeur::evenements::EffacementCompte>(
        [this](coeur::Coeur& c, const coeur::evenements::EffacementCompte& e) {
            compte_efface(c, *this, e);
        });
}

bool ModuleSupervision::ecrire_sous_generation(uint64_t numero, const std::function<void()>& ecrire) {
    auto s = etat.verrouiller();
    if (generation() != numero) return false;
    ecrire();
    return true;
}

ModuleSupervision& module_supervision(coeur::Coeur& c) {
    return c.module<ModuleSupervision>();
}

coeur::VueStandard copie_vue_standard(coeur::Coeur& c) {
    return *vue_standard(c).verrouiller();
}

bool standard_configure(coeur::Coeur& c) {
    return vue_standard(c).verrouiller()->configure;
}

void installer_vue_standard(coeur::Coeur& c, coeur::VueStandard vue) {
    *vue_standard(c).verrouiller() = std::move(vue);
}

void installer_fiche_standard(coeur::Coeur& c, coeur::FichePoste fiche) {
    vue_standard(c).verrouiller()->fiche = std::move(fiche);
}

bool changer_fiche_standard(coeur::Coeur& c,
                            const std::function<bool(std::optional<coeur::FichePoste>&)>& changer) {
    return changer(vue_standard(c).verrouiller()->fiche);
}

std::optional<std::string> aor_standard(coeur::Coeur& c) {
    return etat_supervision(c).verrouiller()->aor_standard;
}

OubliStandard oublier_vue_standard(coeur::Coeur& c) {
    auto aor = std::exchange(etat_supervision(c).verrouiller()->aor_standard, std::nullopt);
    auto vue = vue_standard(c).verrouiller();
    *vue = coeur::VueStandard{};
    return {std::move(aor), coffre::reserver_rang_ecriture(c.dossier_donnees / "poste-standard.json")};
}

std::optional<std::string> noter_reinscription_forcee(coeur::Coeur& c) {
    coeur::modifier_et_publier(
        c, vue_standard(c), [](coeur::VueStandard& vue) { vue.etat = coeur::EtatInscription::inscription; });
    auto s = etat_supervision(c).verrouiller();
    s->derniere_reinscription_forcee = c.horloge->maintenant_monotone_ms();
    return s->aor_standard;
}

std::optional<uint64_t> derniere_reinscription_forcee(coeur::Coeur& c) {
    return etat_supervision(c).verrouiller()->derniere_reinscription_forcee;
}

void attendre_avant_demarrage(coeur::Coeur& c, std::function<void()> attente) {
    etat_supervision(c).verrouiller()->attente_avant_demarrage = std::move(attente);
}

bool prendre_redemarrage_differe(coeur::Coeur& c) {
    return std::exchange(etat_supervision(c).verrouiller()->redemarrage_differe, false);
}

void differer_redemarrage(coeur::Coeur& c) {
    etat_supervision(c).verrouiller()->redemarrage_differe = true;
}

coeur::VuesCompteSip copie_vues_compte_sip(coeur::Coeur& c) {
    return *vues_compte_sip(c).verrouiller();
}

bool compte_sip_configure(coeur::Coeur& c) {
    return vues_compte_sip(c).verrouiller()->compte.configure;
}

void installer_vues_compte_sip(coeur::Coeur& c, coeur::VuesCompteSip vues) {
    *vues_compte_sip(c).verrouiller() = std::move(vues);
}

void installer_compte_sip(coeur::Coeur& c, const moteur::CompteSip& compte) {
    vues_compte_sip(c).verrouiller()->compte = vue_compte_sip(compte);
    coeur::noter_compte_sip(c, compte.domaine);
}

void oublier_compte_sip(coeur::Coeur& c) {
    *vues_compte_sip(c).verrouiller() = {};
    coeur::noter_compte_sip(c, std::nullopt);
}

std::shared_ptr<moteur::MoteurSip> retirer_moteur(coeur::Coeur& c) {
    auto& m = module_supervision(c);
    auto engin = coeur::prendre_moteur(c, [&] { m.relever_generation(); });
    m.attendre_ecritures();
    return engin;
}

}  // namespace tarvenn::supervision
