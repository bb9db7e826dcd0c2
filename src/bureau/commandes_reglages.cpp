// The settings commands. `modifier_reglages` merges and checks the record under the core lock, stores the
// TURN password in the vault with the lock released, then puts the record in place; the save and the
// publication, the engine decision and the desktop effects (the start-at-login entry handed off the main
// thread, the shortcuts and the mini window on it) come after.
#include "bureau/commandes_reglages.h"

#include "bureau/regles_reglages.h"
#include "bureau/systeme_reglages.h"
#include "coeur/construction_etat.h"
#include "coeur/numero.h"
#include "coeur/operations_coeur.h"
#include "coeur/placement_appel.h"
#include "coffre/echecs_sauvegarde.h"
#include "commun/json_forme.h"
#include "commun/texte.h"
#include "commun/url.h"
#include "reglages/ecriture_reglages.h"
#include "reglages/lecture_reglages.h"

#include <mutex>

namespace tarvenn::bureau {
namespace {

// One settings change at a time, as when they all ran on the window's thread: two changes of the TURN
// password reach the vault in the order their records are put in place.
std::mutex changement_reglages;

constexpr const char* element_turn = "turn-mot-de-passe";

std::string remplacer_tout(std::string texte, std::string_view avant, std::string_view apres) {
    for (auto pos = texte.find(avant); pos != std::string::npos; pos = texte.find(avant, pos + apres.size()))
        texte.replace(pos, avant.size(), apres);
    return texte;
}

// What storing the TURN password did: whether it changed, and whether the vault holds one now (unknown when
// the vault could not be read).
struct RangementTurnReglages {
    bool change = false;
    std::optional<bool> present;
};

// The TURN password given with the new record goes to the vault (or leaves it); the mask leaves it as it is.
// `present`: what the state knows of the vault; the mask with a known answer needs no vault call. Called
// without the core lock: the vault may take long.
std::expected<RangementTurnReglages, std::string> ranger_mot_de_passe_turn(coeur::Coeur& c,
                                                                           const std::string& donne,
                                                                           std::optional<bool> present) {
    if (!c.coffre) return RangementTurnReglages{};
    if (donne == coeur::masque_turn && present) return RangementTurnReglages{false, present};
    auto lu = c.coffre->charger_secret(element_turn);
    const std::optional<std::string> garde = lu ? *lu : std::nullopt;
    if (donne == coeur::masque_turn) {
        if (!lu) return RangementTurnReglages{};
        return RangementTurnReglages{false, garde.has_value()};
    }
    if (donne.empty()) {
        if (!garde) return RangementTurnReglages{false, lu ? std::optional<bool>(false) : std::nullopt};
        if (auto r = c.coffre->effacer_secret(element_turn); !r) return std::unexpected(r.error());
        return RangementTurnReglages{true, false};
    }
    if (garde == donne) return RangementTurnReglages{false, true};
    if (auto r = c.coffre->ecrire_secret(element_turn, donne); !r) return std::unexpected(r.error());
    return RangementTurnReglages{true, true};
}

// The member checks after the merge, in order; the first refusal ends the command.
std::optional<std::string> verifier_membres(Bureau& bureau, Reglages& r) {
    const auto& s = bureau.services;
    if (!commun::rogner(r.numero_qor).empty() && !coeur::cible_ou_numero(r.numero_qor))
        return "Le numéro de Qor est invalide.";
    if (r.annuaire_transfert.size() > annuaire_transfert_max)
        return "L'annuaire de transfert compte " + std::to_string(annuaire_transfert_max) +
               " destinataires au plus.";
    for (auto& d : r.annuaire_transfert) {
        auto n = s.normaliser_destinataire ? s.normaliser_destinataire(d) : normaliser_destinataire(d);
        if (!n) return "Destinataire invalide : il faut un nom et un poste ou un numéro.";
        d = std::move(*n);
    }
    if (commun::rogner(r.adresse_identification).empty()) {
        r.adresse_identification = std::string(adresse_identification_par_defaut);
    } else {
        auto a = commun::verifier_adresse_cabinet(r.adresse_identification);
        if (!a) return remplacer_tout(a.error(), "du cabinet", "de Dorsaline");
        // The cabinet check lets plain http through for a local host; identification requests carry the
        // API key as a bearer secret and leave only over https, so such an address would never be used.
        if (!a->starts_with("https://")) return "L'adresse de Dorsaline doit être en HTTPS.";
        r.adresse_identification = std::move(*a);
    }
    const bool choisissable = s.statut_presence_choisissable ? s.statut_presence_choisissable(r.presence)
                                                             : statut_presence_choisissable(r.presence);
    if (!choisissable) r.presence = "disponible";
    if (r.ligne_sortante && !coeur::identifiant_simple_valide(*r.ligne_sortante))
        return "Ligne de sortie illisible.";
    return std::nullopt;
}

bool comptes_presents(Bureau& bureau, coeur::Coeur& c) {
    const auto& s = bureau.services;
    return (s.compte_sip_present && s.compte_sip_present(c)) ||
           (s.compte_standard_present && s.compte_standard_present(c));
}

void decider_moteur(Bureau& bureau, coeur::Coeur& c, const Reglages& avant, const Reglages& apres,
                    bool turn_change) {
    const auto jamais = [](const Reglages& r) { return r.enregistrement == ChoixEnregistrement::jamais; };
    const bool renouveler = jamais(avant) != jamais(apres) || avant.reseau != apres.reseau || turn_change ||
                            avant.gain_micro != apres.gain_micro;
    const bool peripheriques = avant.peripheriques != apres.peripheriques;
    if ((!renouveler && !peripheriques) || !comptes_presents(bureau, c)) return;
    if (!coeur::appel_ouvert(c)) {
        if (bureau.services.superviser_moteur) bureau.services.superviser_moteur(c.shared_from_this());
        return;
    }
    if (renouveler && bureau.services.differer_redemarrage) bureau.services.differer_redemarrage(c);
    if (!peripheriques || !coeur::moteur_demarre(c)) return;
    coeur::Effets effets;
    if (apres.peripheriques.micro)
        effets.push_back(coeur::commande(moteur::ChoisirMicro{*apres.peripheriques.micro}));
    if (apres.peripheriques.haut_parleur)
        effets.push_back(coeur::commande(moteur::ChoisirHautParleur{*apres.peripheriques.haut_parleur}));
    if (!effets.empty()) coeur::executer_effets(c, std::move(effets));
}

// A record whose save failed is taken back (coeur::reprendre_reglages); the command answers the failure.
std::string reprendre_reglages(coeur::Coeur& c, const Reglages& avant, const Reglages& apres,
                               std::string erreur) {
    coeur::reprendre_reglages(c, avant, apres);
    return erreur;
}

}  // namespace

std::optional<std::string> modifier_reglages(const std::shared_ptr<Bureau>& partage, coeur::Coeur& c,
                                             commun::Json correctif) {
    std::lock_guard un_a_la_fois(changement_reglages);
    // A key the record does not know, or given twice, would be dropped or settled by whichever value the
    // merge keeps: the change is refused, naming it.
    if (auto hors = commun::cle_hors_forme(correctif, commun::forme_json(commun::TypeJson<Reglages>{})))
        return "Réglage invalide : " + commun::faute_en_francais(*hors);
    Bureau& bureau = *partage;
    Reglages avant;
    Reglages apres;
    coffre::RangEcriture rang;
    bool turn_change = false;
    // The record is merged and checked under the core lock, the TURN password stored with the lock released,
    // and the record put in place under the lock again, unless another change came in meanwhile: the merge is
    // then made again over it.
    while (true) {
        std::string turn_donne;
        std::optional<bool> turn_present;
        {
            auto lus = coeur::copie_reglages_et_turn(c);
            avant = std::move(lus.reglages);
            turn_present = lus.turn_mot_de_passe_present;
            commun::Json objet = json_reglages_valeur(avant);
            if (turn_present.value_or(false)) objet["reseau"]["turnMotDePasse"] = coeur::masque_turn;
            fusionner_json(objet, correctif);
            auto lu = lire_reglages_valeur(std::move(objet));
            if (!lu) return "Réglage invalide : " + commun::faute_en_francais(lu.error());
            apres = std::move(*lu);
            turn_donne = std::exchange(apres.reseau.turn_mot_de_passe, std::string());
            if (auto refus = verifier_membres(bureau, apres)) return refus;
            if (apres.renvoi != avant.renvoi) {
                auto renvoi = verifier_renvoi(apres.renvoi);
                if (!renvoi) return renvoi.error();
                apres.renvoi = std::move(*renvoi);
            }
        }
        auto turn = ranger_mot_de_passe_turn(c, turn_donne, turn_present);
        if (!turn) return turn.error();
        turn_change = turn_change || turn->change;
        auto pose = coeur::remplacer_reglages(c, avant, apres, turn->present);
        if (!pose) continue;
        rang = std::move(*pose);
        break;
    }
    if (bureau.services.recalculer_annuaire_derive) bureau.services.recalculer_annuaire_derive(c);
    if (auto r = coeur::enregistrer_reglages_et_publier(c, rang, apres); !r) {
        auto erreur = reprendre_reglages(c, avant, apres, std::move(r.error()));
        if (bureau.services.recalculer_annuaire_derive) bureau.services.recalculer_annuaire_derive(c);
        return erreur;
    }
    if (bureau.services.rafraichir_sonneries) bureau.services.rafraichir_sonneries(c);
    decider_moteur(bureau, c, avant, apres, turn_change);
    aligner_demarrage_session(bureau, &avant, apres);
    if (const auto& principal = bureau.services.sur_thread_principal)
        principal([partage, avant, apres] { appliquer_reglages_fenetres(*partage, &avant, apres); });
    else
        appliquer_reglages_fenetres(bureau, &avant, apres);
    return std::nullopt;
}

std::optional<std::string> ne_pas_deranger(Bureau& bureau, coeur::Coeur& c, bool actif,
                                           std::optional<std::uint32_t> minutes) {
    // The save's own end logs its failure; the answer waits for the save (the command runs on the blocking
    // pool) and gives that failure.
    coffre::SuiviSauvegardes suivi;
    if (bureau.services.regler_ne_pas_deranger)
        bureau.services.regler_ne_pas_deranger(c, actif, minutes, suivi.fin());
    auto sauvegarde = suivi.attendre(c.ecrivain);
    // A refused save took the change back: the tray shows what is in force.
    if (bureau.sorties)
        bureau.sorties->cocher_ne_pas_deranger(sauvegarde ? actif : coeur::ne_pas_deranger_effectif(c));
    if (!sauvegarde) return std::move(sauvegarde.error());
    return std::nullopt;
}

std::optional<std::string> renvoi_mobile(Bureau& bureau, coeur::Coeur& c, std::string_view mobile,
                                         bool actif) {
    std::string numero(commun::rogner(mobile));
    if (numero.empty()) {
        if (actif) return "Saisissez d'abord le numéro de votre mobile.";
    } else {
        auto normalise = coeur::normaliser_numero_mobile(numero);
        if (!normalise) return "Ce n'est pas un numéro de mobile (06…, 07… ou +…).";
        numero = std::move(*normalise);
    }
    const auto changement = coeur::changer_reglages(c, [&](Reglages& r) {
        r.mobile_renvoi = numero;
        r.renvoi_mobile_si_sans_reponse = actif;
    });
    if (auto r = coeur::enregistrer_reglages_et_publier(c, changement.rang, changement.apres); !r)
        return reprendre_reglages(c, changement.avant, changement.apres, std::move(r.error()));
    if (bureau.services.appliquer_confort) bureau.services.appliquer_confort(c, false);
    return std::nullopt;
}

std::optional<std::string> renvoi(Bureau& bureau, coeur::Coeur& c, std::string_view numero) {
    auto verifie = verifier_renvoi(numero);
    if (!verifie) return verifie.error();
    const std::string cible = std::move(*verifie);
    const auto changement = coeur::changer_reglages(c, [&](Reglages& r) { r.renvoi = cible; });
    if (auto r = coeur::enregistrer_reglages_et_publier(c, changement.rang, changement.apres); !r)
        return reprendre_reglages(c, changement.avant, changement.apres, std::move(r.error()));
    if (bureau.services.compte_sip_present && bureau.services.compte_sip_present(c) &&
        coeur::moteur_demarre(c)) {
        moteur::Renvoi commande;
        if (!cible.empty()) commande.cible = cible;
        coeur::executer_effets(c, {coeur::commande(std::move(commande))});
    }
    return std::nullopt;
}

}  // namespace tarvenn::bureau
