// French texts of failed calls and transfers, names shown in messages, and the firm-target test.
#include <algorithm>

#include "coeur/evenements_appel.h"
#include "coeur/numero.h"
#include "commun/erreur_systeme.h"
#include "commun/texte.h"
#include "moteur/fermeture_appel.h"

namespace tarvenn::coeur {
namespace {

// Turns call outcomes into the French wording shown to the user, and tests whether a target
// belongs to the firm. Nothing here takes a lock or changes state: results depend on the arguments
// alone. Failure texts choose their words from the SIP status, while the sentences about several
// calls take ready-made names. The name helpers prefer the call's name, then its number, then a
// fallback suited to its place in the sentence.
std::string nom_ou(const Appel& a, const char* defaut) {
    if (a.vue.nom) return *a.vue.nom;
    if (a.vue.numero) return *a.vue.numero;
    return defaut;
}

}  // namespace

std::optional<std::string> texte_echec_appel(const moteur::FermetureAppel& fermeture, int genre, bool plusieurs,
                                             bool sortie_fermee) {
    // Only a SIP reply that carries a status gets a text; other closings return nothing, so the
    // caller must handle an absent text.
    if (fermeture.genre != moteur::GenreFermeture::reponse_sip || !fermeture.statut) return std::nullopt;
    const int code = *fermeture.statut;
    // Tested ahead of the plain 503 below, which would otherwise answer first and blame the firm's
    // lines for a subscription limit.
    if (code == 503 && fermeture.limite_simultanee)
        return "limite d'appels sortants simultanés de votre abonnement atteinte.";
    // `genre` 0 and 1 each have their own text; other values count as an outside call, the only
    // case where `sortie_fermee` matters.
    if (code == 403) {
        if (genre == 0) return "poste d'un autre cabinet.";
        if (genre == 1) return "appel refusé par le standard.";
        if (sortie_fermee)
            return "appels vers l'extérieur pas encore ouverts par le cabinet. Les urgences restent "
                   "joignables.";
        return "numéro non autorisé depuis le standard (surtaxé ou étranger) ou ligne d'un autre cabinet.";
    }
    if (code == 484) return "numéro incomplet.";
    if (code == 486 || code == 600) return plusieurs ? "vous avez déjà deux appels en cours." : "occupé.";
    if (code == 480 || code == 408) return "pas de réponse.";
    if (code == 404) return "numéro introuvable.";
    if (code == 488) return "format audio refusé.";
    if (code == 503) return "aucune ligne du cabinet disponible pour appeler.";
    if (code == 401 || code == 407)
        return "le standard refuse les identifiants de ce poste (refaites l'appairage).";
    if (code == 603) return "refusé.";
    return std::nullopt;
}

std::string texte_echec_transfert(std::string_view raison) {
    if (const auto statut = moteur::statut_sip(raison)) {
        const int code = *statut;
        if (code == 486 || code == 600) return "occupé";
        if (code == 408 || code == 480 || code == 487) return "sans réponse";
        if (code == 603) return "refusé";
        if (code == 404 || code == 484) return "destinataire introuvable";
        if (code == 405 || code == 501 || code == 403) return "transfert refusé par l'opérateur";
    }
    // Reached without a status or with one not listed, such as 500. The reason is cut to 60
    // scalars first, so the conversion works on the shortened text.
    return commun::francais_d_abord(commun::couper_scalaires(raison, 60));
}

std::string nom_ou_le_correspondant(const Appel& a) {
    return nom_ou(a, "le correspondant");
}
std::string nom_ou_votre_correspondant(const Appel& a) {
    return nom_ou(a, "votre correspondant");
}
namespace {
// "A", "A et B", "A, B et C".
std::string liste_noms(const std::vector<std::string>& noms) {
    std::string liste;
    // The test for the first item must stay in front: with a single name, index 0 is also the
    // last, and " et " would otherwise precede it.
    for (std::size_t i = 0; i < noms.size(); ++i)
        liste += (i == 0 ? "" : i + 1 == noms.size() ? " et " : ", ") + noms[i];
    return liste;
}
}  // namespace

// An empty list would take the plural branch and leave a gap where the names belong, so at least
// one name is needed; the same holds for the three list sentences below.
std::string texte_appels_coupes_par_l_arret(const std::vector<std::string>& noms) {
    if (noms.size() == 1)
        return "Le moteur SIP s'est arrêté : l'appel avec " + noms.front() + " a été coupé.";
    return "Le moteur SIP s'est arrêté : les appels avec " + liste_noms(noms) + " ont été coupés.";
}
std::string texte_appels_finis_par_le_changement_de_compte(const std::vector<std::string>& noms) {
    if (noms.size() == 1)
        return "Un autre compte s'est connecté : l'appel avec " + noms.front() + " a été terminé.";
    return "Un autre compte s'est connecté : les appels avec " + liste_noms(noms) + " ont été terminés.";
}
std::string texte_appels_repris(const std::vector<std::string>& noms) {
    if (noms.size() == 1) return "L'appel avec " + noms.front() + " reprend.";
    return "Les appels avec " + liste_noms(noms) + " reprennent.";
}
std::string texte_appels_toujours_en_attente(const std::string& termine, const std::vector<std::string>& noms) {
    if (noms.size() == 1)
        return "Appel avec " + termine + " terminé : l'appel avec " + noms.front() + " est toujours en attente.";
    return "Appel avec " + termine + " terminé : les appels avec " + liste_noms(noms) +
           " sont toujours en attente.";
}
std::string nom_ou_le_correspondant_majuscule(const Appel& a) {
    return nom_ou(a, "Le correspondant");
}

std::string texte_reponse_sans_serveur_son(const Appel& a) {
    return "Impossible de répondre à " + nom_ou_votre_correspondant(a) +
           " : le serveur de son de l'ordinateur ne répond pas, ni micro ni haut-parleur. L'appel sonne "
           "encore : répondez quand le son sera revenu.";
}

std::string nom_appelant_affiche(const std::optional<std::string>& nom,
                                 const std::optional<std::string>& numero) {
    // A name made only of blanks becomes empty here and then counts as absent.
    const std::string n = nom ? std::string(commun::rogner(*nom)) : std::string();
    if (numero) {
        // One ASCII letter anywhere makes this a station identifier, which is not printed:
        // "poste12" without a name shows "Poste du cabinet".
        const bool lettres = std::any_of(numero->begin(), numero->end(), [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        });
        if (lettres) return n.empty() ? "Poste du cabinet" : n;
        const auto c = nettoyer_numero(*numero);
        if (!n.empty() && c) return n + " · " + *c;
        if (!n.empty()) return n;
        if (c) return *c;
        return "Numéro masqué";
    }
    return n.empty() ? "Numéro masqué" : n;
}

bool cible_du_cabinet(const TableAppels& table, std::string_view cible,
                      const std::optional<std::string>& organisation) {
    std::string k;
    if (commun::compter_scalaires(cible) <= 3)
        k = std::string(cible);
    else if (cible.starts_with("sip:"))
        k = numero_de_uri(cible).value_or("");
    else
        k = std::string(cible);
    auto it = table.postes_cabinet.find(k);
    if (it == table.postes_cabinet.end()) return false;
    // The organisation can only exclude a station found above: one missing from the table leaves
    // the answer true. With station 204 in firm A, an organisation mapped to firm B gives false.
    if (organisation) {
        auto o = table.organisations_cabinet.find(*organisation);
        if (o != table.organisations_cabinet.end() && o->second != it->second) return false;
    }
    return true;
}

}  // namespace tarvenn::coeur
