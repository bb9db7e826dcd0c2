// Recomputing the directory's derived tables.
#include "postes/annuaire_derive.h"

#include <algorithm>

#include "coeur/operations_coeur.h"
#include "coeur/placement_appel.h"
#include "commun/texte.h"
#include "postes/acces_postes.h"
#include "postes/module_postes.h"
#include "standard/module_standard.h"

namespace tarvenn::postes {
namespace {

// Serves both to recognise a call still named after its station and to rebuild that name; the
// trailing space is part of the match.
constexpr std::string_view prefixe_poste = "Poste ";

// The tone a station's state gives its status label when the board sends none.
std::string ton_par_etat(std::string_view etat) {
    if (etat == "disponible") return "succes";
    if (etat == "en_appel") return "info";
    if (etat == "ne_pas_deranger") return "urgence";
    if (etat == "hors_ligne") return "neutre";
    // Any state not listed above ends here, an empty one included.
    return "attention";
}

// Joins the board's station entries to the "sip:" destinations of the switch.
void appliquer_presence(std::vector<Destinataire>& destinataires, const Presence& presence) {
    for (auto& d : destinataires) {
        if (!d.numero.starts_with("sip:")) continue;
        auto reste = std::string_view(d.numero).substr(4);
        // "sip:201@hote" gives "201". Without an '@' the search returns npos and the whole
        // remainder is taken as the number.
        auto numero = reste.substr(0, reste.find('@'));
        auto it = std::find_if(presence.postes.begin(), presence.postes.end(),
                               [&](const PresencePoste& p) { return p.id == numero; });
        // A station the board does not list keeps the reachability and status that the directory
        // gave it.
        if (it == presence.postes.end()) continue;
        // Set before the label test, so a station whose label is blank still gets its reachability
        // from the board while its status stays unchanged.
        d.joignable = it->etat != "hors_ligne";
        const auto libelle = commun::rogner(it->libelle_etat);
        if (libelle.empty()) continue;
        StatutDestinataire s;
        s.libelle = std::string(libelle);
        // The tone sent by the board wins; the one derived from the state is a fallback. A station
        // in "en_appel" without a tone gets "info".
        s.ton = it->statut.ton ? *it->statut.ton : ton_par_etat(it->etat);
        s.note = it->statut.note;
        s.jusqua = it->statut.jusqua;
        s.avertissement = it->statut.avertissement;
        d.statut = std::move(s);
    }
}

// The list keeps the directory's order of firms and sorts members by name inside each firm.
// Without a host no address can be built, and the whole list is empty.
std::vector<coeur::MembreAnnuaire> membres_des_cabinets(const coeur::AnnuairePostes& a,
                                                        const std::optional<std::string>& hote) {
    std::vector<coeur::MembreAnnuaire> liste;
    if (!hote) return liste;
    for (const auto& cabinet : a.cabinets) {
        // A copy, since the directory is const and its own order must stay as read.
        auto membres = cabinet.membres;
        // The comparison ignores ASCII case, and the stable sort keeps members of equal name in
        // directory order.
        std::stable_sort(membres.begin(), membres.end(), [](const auto& x, const auto& y) {
            return commun::minuscules_ascii(x.nom) < commun::minuscules_ascii(y.nom);
        });
        for (const auto& m : membres) {
            coeur::MembreAnnuaire vue;
            vue.id = m.id;
            vue.nom = m.nom;
            vue.cabinet = cabinet.cabinet;
            vue.organisation = cabinet.organisation;
            // A member without a station stays in the list, with `numero` left at its default.
            if (m.poste) vue.numero = "sip:" + *m.poste + "@" + *hote;
            vue.joignable = m.joignable;
            liste.push_back(std::move(vue));
        }
    }
    return liste;
}

// The assistant's number of the directory's only firm, when it gives one.
std::optional<std::string> assistant_du_cabinet(const coeur::AnnuairePostes& a,
                                                const std::optional<std::string>& hote) {
    if (a.cabinets.size() != 1 || !a.cabinets.front().qor) return std::nullopt;
    const auto& qor = *a.cabinets.front().qor;
    // One ASCII letter is enough to make the value an identifier, which needs a host to be
    // reached. "600" is returned as it stands, while "qor1" with host "hote" becomes
    // "sip:qor1@hote".
    const bool identifiant = std::any_of(
        qor.begin(), qor.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
    if (!identifiant) return qor;
    if (!hote) return std::nullopt;
    return "sip:" + qor + "@" + *hote;
}

// The firms by organisation: those learnt from boards, then the directory's (which win).
std::map<std::string, std::string> organisations_des_cabinets(const coeur::AnnuairePostes* a,
                                                              const EtatPresences& presences) {
    // Works on a copy, so the directory's firms do not enter the stored boards' map. If two firms
    // give the same organisation, the later one replaces the earlier.
    auto organisations = presences.organisations_presence;
    if (a)
        for (const auto& cabinet : a->cabinets)
            if (cabinet.organisation) organisations.insert_or_assign(*cabinet.organisation, cabinet.cabinet);
    return organisations;
}

// The recording choice of the first firm that sets one.
std::optional<ChoixEnregistrement> enregistrement_des_cabinets(const coeur::AnnuairePostes* a) {
    if (a)
        for (const auto& cabinet : a->cabinets)
            if (cabinet.enregistrement) return cabinet.enregistrement;
    return std::nullopt;
}

// Runs the steps in their required order: inputs copied with no lock held here, calls' table, then
// derived directory. The results of the two writes are ignored, since a refusal means that a later
// recompute has already written that part.
void recalculer(coeur::Coeur& c, bool publier) {
    auto& m = module_postes(c);
    const auto recalcul = preparer_recalcul_annuaire(c);
    coeur::modifier_reglages_et_appels(c, [&](const Reglages& reglages, coeur::TableAppels& table) {
        ecrire_recalcul_appels(m, table, reglages, recalcul);
    });
    auto ecrire = [&](commun::Boite<AnnuaireDerive>& derive) { ecrire_recalcul_annuaire(*derive, recalcul); };
    // Without publication, the temporary lock lasts until the end of the full expression, so it
    // covers the whole write.
    if (publier)
        coeur::modifier_et_publier(c, AccesPostes::annuaire(m), ecrire);
    else
        ecrire(*AccesPostes::annuaire(m).verrouiller());
}

}  // namespace

RecalculAnnuaire preparer_recalcul_annuaire(coeur::Coeur& c) {
    auto& m = module_postes(c);
    RecalculAnnuaire r;
    // Taken before any copy. Were it taken afterwards, a recompute holding old inputs could
    // receive the higher rank and overwrite newer tables.
    r.rang = ++m.recalculs_demandes;
    r.annuaire = standard::copie_annuaire_garde(c);
    // The boards are copied whole and the lock is released at the end of this statement, so the
    // later steps work without it.
    r.presences = **AccesPostes::presences(m).verrouiller();
    r.hote = coeur::hote_standard(c);
    r.ligne_reglee = coeur::copie_reglages(c).ligne_sortante;
    return r;
}

// Ranks settle the order, whichever recompute finishes first: if rank 5 has written and rank 4
// arrives, 4 < 5 is refused and the table keeps the newer content.
bool ecrire_recalcul_appels(ModulePostes& m, coeur::TableAppels& table, const Reglages& reglages,
                            const RecalculAnnuaire& r) {
    // Every writer holds the state's lock: the check and the store cannot interleave.
    if (r.rang < m.recalcul_ecrit.load()) return false;
    m.recalcul_ecrit.store(r.rang);
    recalculer_tables_appels(table, reglages, r.annuaire ? &*r.annuaire : nullptr, r.presences);
    return true;
}

// The derived directory carries its own rank, separate from that of the calls' table, because the
// two are written under different locks. Either part may therefore be refused while the other is
// accepted.
bool ecrire_recalcul_annuaire(AnnuaireDerive& derive, const RecalculAnnuaire& r) {
    if (r.rang < derive.rang) return false;
    recalculer_annuaire(derive, r.annuaire ? &*r.annuaire : nullptr, r.presences, r.hote, r.ligne_reglee);
    derive.rang = r.rang;
    return true;
}

void recalculer_annuaire_derive(coeur::Coeur& c) {
    recalculer(c, false);
}

void recalculer_et_publier_annuaire_derive(coeur::Coeur& c) {
    recalculer(c, true);
}

// Each part is reset or reassigned, so nothing remains from a directory that is gone. Without a
// directory, the view's firms can still hold those learnt from boards.
void recalculer_annuaire(AnnuaireDerive& derive, const coeur::AnnuairePostes* a,
                         const EtatPresences& presences, const std::optional<std::string>& hote,
                         const std::optional<std::string>& ligne_reglee) {
    derive.enregistrement_cabinet = enregistrement_des_cabinets(a);

    // The station view's directory parts.
    auto& vue = derive.poste;
    vue.cabinets = organisations_des_cabinets(a, presences);
    vue.version_annuaire.reset();
    vue.sortie.reset();
    vue.ligne_sortante.reset();
    vue.avertissements.clear();
    vue.contacts.clear();
    vue.relais_media.reset();
    if (a) {
        vue.version_annuaire = a->version;
        vue.sortie = a->sortie;
        if (const auto* ligne = coeur::trouver_ligne(a->sortie, ligne_reglee))
            vue.ligne_sortante = ligne->etablissement;
        vue.avertissements = a->avertissements;
        vue.contacts = a->contacts;
        vue.relais_media = a->stun;
    }

    // Destinations, members and the assistant of the directory.
    if (a) {
        derive.destinataires_standard = coeur::destinataires_annuaire(hote, *a);
        // Runs on the freshly built list, so board states override the directory's. With no board
        // read yet, the destinations stay as the directory describes them.
        if (presences.presence_poste)
            appliquer_presence(derive.destinataires_standard, *presences.presence_poste);
        derive.membres = membres_des_cabinets(*a, hote);
        derive.qor_annuaire = assistant_du_cabinet(*a, hote);
        derive.qor_organisations.clear();
        for (const auto& cabinet : a->cabinets)
            if (cabinet.organisation && cabinet.qor)
                derive.qor_organisations.push_back(*cabinet.organisation);
    } else {
        derive.destinataires_standard.clear();
        derive.membres.clear();
        derive.qor_annuaire.reset();
        derive.qor_organisations.clear();
    }
}

// Ends by renaming open calls, which must follow the rebuild of the station tables so that the new
// names are used.
void recalculer_tables_appels(coeur::TableAppels& table, const Reglages& reglages,
                              const coeur::AnnuairePostes* a, const EtatPresences& presences) {
    // The line in use, named on dialled addresses unless it is the directory's default line.
    const coeur::LigneSortante* ligne =
        a ? coeur::trouver_ligne(a->sortie, reglages.ligne_sortante) : nullptr;
    table.ligne.reset();
    // `ligne` is non-null only when `a` is, which allows the access to `a->sortie`. With default
    // line A, choosing A leaves `table.ligne` empty and choosing B stores B.
    if (ligne && !(a->sortie.par_defaut && *a->sortie.par_defaut == ligne->etablissement))
        table.ligne = ligne->etablissement;

    // The recording choice: the first firm that sets one, else the settings.
    table.choix_enregistrement = enregistrement_des_cabinets(a).value_or(reglages.enregistrement);

    // With no directory read, the lines are not marked closed.
    table.sortie_fermee = a && a->sortie.actifs == false;

    // Station tables (a later firm listing the same station wins) and the organisations' firms.
    table.postes_cabinet.clear();
    table.libelles_postes.clear();
    if (a)
        for (const auto& cabinet : a->cabinets)
            for (const auto& p : cabinet.postes) {
                table.postes_cabinet.insert_or_assign(p.cible, cabinet.cabinet);
                table.libelles_postes.insert_or_assign(p.cible, p.nom);
            }
    table.organisations_cabinet = organisations_des_cabinets(a, presences);
    // Assigned whole from the names just built, so earlier content is dropped.
    table.numeros_annuaire = table.libelles_postes;

    // Open calls still named after a station number take the station's name.
    for (auto& appel : table.appels) {
        auto& v = appel.vue;
        // Skips ended calls, calls whose name has a recorded source, calls lacking a number or a
        // name, and names that do not begin with the prefix.
        if (!appel.ouvert() || v.source_nom || !v.numero || !v.nom || !v.nom->starts_with(prefixe_poste))
            continue;
        auto it = table.libelles_postes.find(*v.numero);
        // "Poste 201" becomes "Poste Accueil" when the table names that number "Accueil". The
        // prefix is kept, so a later recompute still recognises the call and can follow another
        // rename.
        if (it != table.libelles_postes.end()) v.nom = std::string(prefixe_poste) + it->second;
    }
}

}  // namespace tarvenn::postes
