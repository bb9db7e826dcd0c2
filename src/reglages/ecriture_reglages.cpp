#include "reglages/ecriture_reglages.h"

#include "coffre/ecriture_atomique.h"
#include "commun/json_ecriture.h"
#include "commun/temps.h"

#include <nlohmann/json.hpp>

namespace tarvenn {

using commun::Json;

namespace {

Json json_raccourcis(const Raccourcis& r) {
    Json o = Json::object();
    o["decrocher"] = r.decrocher;
    o["raccrocher"] = r.raccrocher;
    o["muet"] = r.muet;
    o["composer"] = r.composer;
    o["transferer"] = r.transferer;
    return o;
}

Json json_peripheriques(const ChoixPeripheriques& p) {
    Json o = Json::object();
    o["micro"] = commun::texte_ou_nul(p.micro);
    o["hautParleur"] = commun::texte_ou_nul(p.haut_parleur);
    o["sonnerie"] = commun::texte_ou_nul(p.sonnerie);
    return o;
}

Json json_reseau(const Reseau& r) {
    Json o = Json::object();
    o["stun"] = r.stun;
    o["turn"] = r.turn;
    o["turnUtilisateur"] = r.turn_utilisateur;
    if (!r.turn_mot_de_passe.empty()) o["turnMotDePasse"] = r.turn_mot_de_passe;
    o["ice"] = r.ice;
    o["keepalive"] = r.keepalive;
    return o;
}

Json json_statut(const StatutDestinataire& s) {
    Json o = Json::object();
    o["libelle"] = s.libelle;
    o["ton"] = s.ton;
    o["note"] = commun::texte_ou_nul(s.note);
    o["jusqua"] = commun::texte_ou_nul(s.jusqua);
    o["avertissement"] = commun::texte_ou_nul(s.avertissement);
    return o;
}

Json json_heures_calmes(const HeuresCalmes& h) {
    Json o = Json::object();
    o["actif"] = h.actif;
    o["debut"] = h.debut;
    o["fin"] = h.fin;
    return o;
}

}  // namespace

Json json_destinataire(const Destinataire& d) {
    Json o = Json::object();
    o["nom"] = d.nom;
    o["numero"] = d.numero;
    o["genre"] = mot(d.genre);
    if (d.agence) o["agence"] = *d.agence;
    if (d.groupe) o["groupe"] = *d.groupe;
    if (d.organisation) o["organisation"] = *d.organisation;
    if (d.transferts_seulement) o["transfertsSeulement"] = true;
    if (d.joignable) o["joignable"] = *d.joignable;
    if (d.statut) o["statut"] = json_statut(*d.statut);
    return o;
}

Json json_reglages_valeur(const Reglages& r) {
    Json favoris = Json::array();
    for (const auto& f : r.favoris)
        favoris.push_back(Json{{"nom", f.nom}, {"numero", f.numero}});
    Json annuaire = Json::array();
    for (const auto& d : r.annuaire_transfert)
        annuaire.push_back(json_destinataire(d));

    Json o = Json::object();
    o["theme"] = mot(r.theme);
    o["enregistrement"] = mot(r.enregistrement);
    o["supprimerApresEnvoi"] = r.supprimer_apres_envoi;
    o["numeroQor"] = r.numero_qor;
    o["ouvrirFicheAutomatiquement"] = r.ouvrir_fiche_automatiquement;
    o["notifications"] = r.notifications;
    o["demarrerAvecWindows"] = r.demarrer_avec_windows;
    o["demarrageAutoImpose"] = r.demarrage_auto_impose;
    o["miniToujoursDessus"] = r.mini_toujours_dessus;
    o["raccourcis"] = json_raccourcis(r.raccourcis);
    o["peripheriques"] = json_peripheriques(r.peripheriques);
    o["indicatif"] = r.indicatif;
    o["favoris"] = std::move(favoris);
    o["miseAJourAuto"] = r.mise_a_jour_auto;
    o["reseau"] = json_reseau(r.reseau);
    o["renvoi"] = r.renvoi;
    o["nePasDeranger"] = r.ne_pas_deranger;
    o["nePasDerangerJusqua"] =
        r.ne_pas_deranger_jusqua
            ? Json(commun::formater_rfc3339(*r.ne_pas_deranger_jusqua, commun::Decimales::selon_besoin))
            : Json(nullptr);
    o["mobileRenvoi"] = r.mobile_renvoi;
    o["renvoiMobileSiSansReponse"] = r.renvoi_mobile_si_sans_reponse;
    o["volumeSonnerie"] = r.volume_sonnerie;
    o["gainMicro"] = r.gain_micro;
    o["annuaireTransfert"] = std::move(annuaire);
    o["identificationAppelant"] = r.identification_appelant;
    o["adresseIdentification"] = r.adresse_identification;
    o["ligneSortante"] = commun::texte_ou_nul(r.ligne_sortante);
    o["presence"] = r.presence;
    o["presenceNote"] = commun::texte_ou_nul(r.presence_note);
    o["presenceJusqua"] = commun::texte_ou_nul(r.presence_jusqua);
    o["sonnerieMotif"] = r.sonnerie_motif;
    o["heuresCalmes"] = json_heures_calmes(r.heures_calmes);
    o["grandTexte"] = r.grand_texte;
    o["doubleAppel"] = r.double_appel;
    return o;
}

std::string texte_reglages(const Reglages& reglages) {
    // Texts that are not UTF-8 cannot be JSON: their bad bytes become U+FFFD rather than failing the save.
    return json_reglages_valeur(reglages).dump(2, ' ', false, Json::error_handler_t::replace);
}

std::expected<void, std::string> ecrire_reglages(const std::filesystem::path& chemin,
                                                 const Reglages& reglages) {
    return coffre::ecrire_fichier_atomique(chemin, texte_reglages(reglages));
}

std::expected<void, std::string> ecrire_reglages(const coffre::RangEcriture& rang, const Reglages& reglages) {
    return coffre::ecrire_fichier_atomique(rang, texte_reglages(reglages));
}

}  // namespace tarvenn
