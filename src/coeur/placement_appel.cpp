// Placing outgoing calls and the checks they share with the other call operations.
#include "coeur/placement_appel.h"
#include "coeur/acces_coeur.h"

#include <algorithm>
#include <chrono>

#include "coeur/attente_appel.h"
#include "coeur/numero.h"
#include "commun/texte.h"

namespace tarvenn::coeur {
namespace {

// Decides whether a dial request may go ahead and, if so, creates the outgoing call. A request
// passes ordered checks against copies of the directories and account views, then against the
// state under its lock. It ends either as a French refusal text or as a call id whose effects run
// once the lock is released. Parked calls and deep links join that same path, the first as an
// address on the switch, the second after a wait. The smaller functions turn typed text, directory
// entries and settings into targets, often with the switch's host as the domain.
constexpr const char* texte_ligne_etrangere = "Cette ligne n'est pas une ligne de ce poste.";
constexpr const char* texte_non_relie =
    "Ce poste n'est pas encore relié au standard du cabinet : appairez-le avec le code du cabinet, ou "
    "saisissez "
    "un compte d'émission (Réglages › Appels sortants).";
constexpr const char* texte_sortie_fermee =
    "Appels vers l'extérieur pas encore ouverts par le cabinet. Les urgences restent joignables.";
constexpr const char* texte_ligne_indisponible =
    "Appels sortants indisponibles : aucune ligne du cabinet n'est encore en service. Les numéros d'urgence "
    "restent joignables.";
constexpr const char* texte_standard_injoignable =
    "Le standard du cabinet n'est pas joint pour l'instant : l'appel est impossible (voir la barre d'état).";
constexpr const char* texte_quatre_appels = "Quatre appels sont déjà ouverts.";

// Leading blanks are skipped, so "  sip:a@b" counts as an address. The match is on lower case, and
// "sips:" does not match because its fourth character is not the colon.
bool commence_par_sip(std::string_view texte) {
    return commun::rogner_debut(texte).starts_with("sip:");
}

// `configure`: the supervision's view of the outside account says it is configured.
bool compte_exterieur(const EtatCoeur& e, bool configure) {
    // Either source is enough: the supervision's view, or an account already set in the calls'
    // state. The two are read at different moments, so they can disagree for a while.
    return configure || e.appels.compte_sip.has_value();
}

// The station's outgoing lines: the kept directory's, else the copy the station view holds (`derivee`);
// none without a directory.
const SortiePoste* sortie_poste(const AnnuairePostes* a, const std::optional<SortiePoste>& derivee) {
    // The pointer aims into the caller's own copy, so `a` or `derivee` must outlive its use. A
    // kept directory wins even when its list of lines is empty; the derived copy is not merged in.
    if (a) return &a->sortie;
    return derivee ? &*derivee : nullptr;
}

// Looks first in the numbers held by the calls' state, which works without a kept directory, then
// compares `t` with the target of each station. The match is exact, so the caller trims the text
// first.
bool numero_de_poste(const EtatCoeur& e, const AnnuairePostes* a, const std::string& t) {
    if (e.appels.numeros_annuaire.contains(t)) return true;
    if (a)
        for (const auto& cabinet : a->cabinets)
            for (const auto& p : cabinet.postes)
                if (p.cible == t) return true;
    return false;
}

// The separator goes in only once something has been written, so leading empty pieces leave no
// stray separator: {"", "A"} gives "A" and {"A", "B"} with ", " gives "A, B". No pieces, or only
// empty ones, give none rather than an empty string, and the destination then has no `agence`.
std::optional<std::string> joindre(const std::vector<std::string>& morceaux, std::string_view separateur) {
    std::string r;
    for (const auto& m : morceaux) {
        if (!r.empty()) r += separateur;
        r += m;
    }
    if (r.empty()) return std::nullopt;
    return r;
}

bool contient_lettre_ascii(std::string_view t) {
    return std::any_of(t.begin(), t.end(),
                       [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

}  // namespace

// Cleaning comes first so that the comparison is made on the number's normal form. Text that
// cannot be cleaned is not an emergency number, so it gets none of the exemptions below.
bool est_urgence(std::string_view texte) {
    auto n = nettoyer_numero(texte);
    return n && est_numero_urgence(*n);
}

// Answering is refused whatever `urgence` says, while calling and taking back let an emergency
// number through. With `tient` and `urgence` both true, `appeler` gives none but `repondre` still
// gives its text.
std::optional<std::string> refus_visio_micro(bool tient, GesteMicro geste, bool urgence) {
    if (!tient) return std::nullopt;
    switch (geste) {
        case GesteMicro::repondre:
            return "Une visio est ouverte et tient le micro : quittez la visio pour répondre.";
        case GesteMicro::reprendre:
            if (urgence) return std::nullopt;
            return "Une visio est ouverte et tient le micro : quittez la visio pour reprendre l'appel.";
        case GesteMicro::appeler:
            if (urgence) return std::nullopt;
            return "Une visio est ouverte et tient le micro : quittez la visio pour appeler.";
    }
    return std::nullopt;
}

bool visio_tient_micro(Coeur& c) {
    return c.services->visio_tient_micro(c);
}

bool identifiant_simple_valide(std::string_view texte) {
    return ligne_valide(texte);
}

// An unknown `id` is not an error: the search falls through to the default line, then to the
// first. With lines A and B, default B, asking for C gives B. Callers that must reject a foreign
// line check the list themselves, as `passer_appel` does. The pointer aims into `sortie` and lasts
// no longer than it.
const LigneSortante* trouver_ligne(const SortiePoste& sortie, const std::optional<std::string>& id) {
    const auto& lignes = sortie.lignes;
    auto par = [&](const std::string& e) -> const LigneSortante* {
        auto it = std::find_if(lignes.begin(), lignes.end(),
                               [&](const LigneSortante& l) { return l.etablissement == e; });
        return it == lignes.end() ? nullptr : &*it;
    };
    if (id)
        if (auto* l = par(*id)) return l;
    if (sortie.par_defaut)
        if (auto* l = par(*sortie.par_defaut)) return l;
    return lignes.empty() ? nullptr : &lignes.front();
}

std::optional<std::string> cible_ou_numero(std::string_view texte) {
    const auto t = commun::rogner(texte);
    if (t.starts_with("sip:") || t.starts_with("sips:")) {
        // No control character or white space ever reaches an address handed to the engine.
        if (t.find_first_of("<>\"") != std::string_view::npos || commun::contient_controle_ou_espace(t))
            return std::nullopt;
        return std::string(t);
    }
    return nettoyer_numero(t);
}

std::optional<std::string> hote_standard(const EtatCoeur& e) {
    if (auto d = domaine_du_compte(e.appels)) return d->hote;
    return std::nullopt;
}

// Without a host the result is empty even when `derives` has entries. With a host, a kept
// directory replaces `derives` entirely, even if it yields no destination.
std::vector<Destinataire> destinataires_transfert(const EtatCoeur& e, const AnnuairePostes* a,
                                                  const std::vector<Destinataire>& derives) {
    const auto hote = hote_standard(e);
    if (!hote) return {};
    if (!a) return derives;
    return destinataires_annuaire(hote, *a);
}

std::vector<Destinataire> destinataires_annuaire(const std::optional<std::string>& hote,
                                                 const AnnuairePostes& a) {
    if (!hote) return {};
    std::vector<Destinataire> liste;
    for (const auto& cabinet : a.cabinets) {
        // Sorted on a copy, since the directory is const and its own order must stay. The sort is
        // stable, so stations whose lowered names are equal, such as "Alice" and "alice", keep the
        // directory's order. Firms themselves are not reordered.
        auto postes = cabinet.postes;
        std::stable_sort(postes.begin(), postes.end(), [](const PosteAnnuaire& x, const PosteAnnuaire& y) {
            return commun::minuscules_ascii(x.nom) < commun::minuscules_ascii(y.nom);
        });
        for (const auto& p : postes) {
            Destinataire d;
            d.nom = p.nom;
            d.numero = "sip:" + p.cible + "@" + *hote;
            d.genre = GenreDestinataire::poste;
            d.agence = joindre(p.agences, ", ");
            d.groupe = cabinet.cabinet;
            d.organisation = cabinet.organisation;
            d.transferts_seulement = p.transferts_seulement;
            d.joignable = p.joignable;
            liste.push_back(std::move(d));
        }
    }
    for (const auto& contact : a.contacts) {
        // A contact without a target on the switch has no address to transfer to, so it is left
        // out of the list.
        if (!contact.cible) continue;
        Destinataire d;
        d.nom = contact.nom;
        d.numero = "sip:" + *contact.cible + "@" + *hote;
        d.genre = GenreDestinataire::contact;
        std::vector<std::string> morceaux;
        // The pieces are the contact's role and the label of its first number, each skipped when
        // empty. A role "Notaire" and a label "Bureau" give "Notaire · Bureau"; with neither,
        // `agence` is none.
        if (contact.fonction && !contact.fonction->empty()) morceaux.push_back(*contact.fonction);
        if (!contact.numeros.empty() && !contact.numeros.front().libelle.empty())
            morceaux.push_back(contact.numeros.front().libelle);
        d.agence = joindre(morceaux, " \u00b7 ");
        d.groupe = contact.cabinet;
        liste.push_back(std::move(d));
    }
    return liste;
}

std::expected<std::string, std::string> uri_cible(const TableAppels& table, std::string_view texte) {
    auto t = cible_ou_numero(texte);
    if (!t) return std::unexpected(std::string(texte_numero_invalide));
    if (t->size() >= 4 && t->starts_with("sip:")) return *t;
    std::optional<std::string> domaine = table.compte_sip;
    if (!domaine)
        if (auto d = domaine_du_compte(table)) domaine = d->hote;
    if (!domaine) return std::unexpected(std::string("Compte SIP non configuré."));
    return "sip:" + *t + "@" + *domaine;
}

std::optional<std::string> numero_assistant_ligne(const EtatCoeur& e, const AnnuairePostes* a,
                                                  const std::optional<std::string>& qor_derive,
                                                  const std::optional<std::string>& organisation) {
    if (a) {
        const CabinetAnnuaire* choisi = nullptr;
        // A named organisation must match a cabinet. With no name, a cabinet is chosen only when
        // it is the sole one: with two, guessing could reach the wrong firm's assistant, so the
        // search goes on to the settings' number.
        if (organisation) {
            auto it = std::find_if(a->cabinets.begin(), a->cabinets.end(),
                                   [&](const CabinetAnnuaire& c) { return c.organisation == organisation; });
            if (it != a->cabinets.end()) choisi = &*it;
        } else if (a->cabinets.size() == 1) {
            choisi = &a->cabinets.front();
        }
        if (choisi && choisi->qor) {
            // A letter marks an identifier of the switch, which cannot be dialled as a number:
            // "12" is returned as it is, "ab1" becomes "sip:ab1@" and the host. An identifier
            // without a host gives none and does not fall back to the settings' number.
            if (!contient_lettre_ascii(*choisi->qor)) return choisi->qor;
            auto hote = hote_standard(e);
            if (!hote) return std::nullopt;
            return "sip:" + *choisi->qor + "@" + *hote;
        }
    } else if (!organisation && qor_derive) {
        // Without the kept directory, the assistant the stations last derived.
        return qor_derive;
    }
    auto q = std::string(commun::rogner(e.reglages.numero_qor));
    if (q.empty()) return std::nullopt;
    return q;
}

std::expected<std::string, std::string> passer_appel(Coeur& c, std::string_view numero,
                                                     const std::optional<std::string>& ligne) {
    // 1. The video room.
    if (auto refus = refus_visio_micro(visio_tient_micro(c), GesteMicro::appeler, est_urgence(numero)))
        return std::unexpected(*refus);

    // The switch's kept directory and the stations' derived destinations, each copied under its own lock
    // alone before the state is locked.
    const auto annuaire = c.ports().annuaire_garde();
    const AnnuairePostes* a = annuaire ? &*annuaire : nullptr;
    const auto derive = c.ports().annuaire_derive();
    const auto vue_standard = c.ports().vue_standard();
    const bool sip_configure = c.ports().compte_sip().compte.configure;

    // 2. The line asked for.
    std::optional<std::string> ligne_acceptee;
    // A blank line counts as no line asked for. Otherwise the identifier must be one of the
    // station's lines, and unlike in `trouver_ligne` an unknown one is refused instead of
    // replaced.
    if (ligne && !commun::rogner(*ligne).empty()) {
        const std::string id(commun::rogner(*ligne));
        auto e = etat_coeur(c).verrouiller();
        const auto* sortie = sortie_poste(a, derive.sortie);
        const bool listee =
            sortie && std::any_of(sortie->lignes.begin(), sortie->lignes.end(),
                                  [&](const LigneSortante& l) { return l.etablissement == id; });
        if (!listee || !identifiant_simple_valide(id))
            return std::unexpected(std::string(texte_ligne_etrangere));
        ligne_acceptee = id;
    }

    // 3. A station number of the directory is dialled on the switch.
    std::string composition(numero);
    {
        auto e = etat_coeur(c).verrouiller();
        const std::string t(commun::rogner(numero));
        auto hote = hote_standard(*e);
        // Rewriting a station number as an address makes the later steps treat it as a call on the
        // switch. With "201" in the directory and the host h, `composition` becomes "sip:201@h";
        // without a host it stays as typed.
        if (hote && numero_de_poste(*e, a, t)) composition = "sip:" + t + "@" + *hote;
    }

    // 4 to 6. Accounts, the switch, the name of a station.
    std::optional<std::string> nom;
    {
        auto e = etat_coeur(c).verrouiller();
        const bool exterieur = compte_exterieur(*e, sip_configure);
        const bool sip = commence_par_sip(composition);
        if (!exterieur) {
            if (!vue_standard.configure) return std::unexpected(std::string(texte_non_relie));
            const auto* sortie = sortie_poste(a, derive.sortie);
            // The station's line limits concern ordinary outside numbers, so emergency numbers and
            // SIP addresses skip them. `actifs` has three states and only an explicit false
            // refuses; an unknown value passes. A station without lines is not refused here
            // either.
            if (!est_urgence(composition) && !sip && sortie) {
                if (sortie->actifs == false) return std::unexpected(std::string(texte_sortie_fermee));
                auto* l = trouver_ligne(*sortie, e->reglages.ligne_sortante);
                if (l && !l->disponible) return std::unexpected(std::string(texte_ligne_indisponible));
            }
        }
        // An unregistered switch blocks the calls that need it: all of them without an outside
        // account, and SIP addresses even with one. A plain number with an outside account goes
        // on.
        if (vue_standard.configure && vue_standard.etat != EtatInscription::inscrit &&
            e->appels.compte_standard && (!exterieur || sip))
            return std::unexpected(std::string(texte_standard_injoignable));
        // The name is found by comparing whole addresses, so it works for a station number too,
        // thanks to the rewriting in step 3. The first match wins, and no match leaves the call
        // unnamed.
        if (auto cible = cible_ou_numero(composition); cible && cible->starts_with("sip:"))
            for (const auto& d : destinataires_transfert(*e, a, derive.destinataires_standard))
                if (d.numero == *cible) {
                    nom = d.nom;
                    break;
                }
    }

    // 7 to 14. Under one lock: target, address, limit, holds, the new call.
    Effets effets;
    std::string id;
    {
        auto e = etat_coeur(c).verrouiller();
        auto& table = e->appels;
        // The requested line sits in the table only while this block works out the address and
        // creates the call. It must be put back on every way out, by `refuser` or by the last line
        // of the block, or it would carry over to later calls.
        const auto ligne_avant = table.ligne;
        if (ligne_acceptee) table.ligne = ligne_acceptee;
        auto refuser = [&](std::string texte) {
            table.ligne = ligne_avant;
            return std::unexpected(std::move(texte));
        };
        auto cible = cible_ou_numero(composition);
        if (!cible) return refuser(texte_numero_invalide);
        auto uri = uri_appel(table, *cible);
        if (!uri) return refuser(uri.error());
        const auto ouverts = std::count_if(table.appels.begin(), table.appels.end(),
                                           [](const Appel& a) { return a.ouvert(); });
        // The new call is not counted yet: three open calls allow a fourth, four refuse a fifth.
        // The check stands before `tenir_les_autres`, so a refused request leaves the current
        // calls as they were.
        if (static_cast<std::size_t>(ouverts) >= appels_ouverts_max) return refuser(texte_quatre_appels);
        // Done before `creer_appel`, so the new call is not among those put on hold. The hold
        // effects also come before the `Composer` command in the list.
        effets = tenir_les_autres(table, nullptr);
        std::optional<std::string> numero_appel = *cible;
        if (cible->starts_with("sip:")) numero_appel = numero_de_uri(*cible);
        auto& a = creer_appel(table, Sens::sortant, uri->uri, numero_appel, nom, c.maintenant());
        a.vue.via_standard = uri->via_standard;
        a.via_compte_standard = uri->via_standard;
        // Copied while the lock is held, because `a` refers into the table and must not be used
        // after the block.
        id = a.vue.id;
        effets.push_back(commande(moteur::Composer{uri->uri}));
        table.ligne = ligne_avant;
    }
    // Placed after the block so that the state lock is free while the effects run and the state is
    // published.
    executer_effets_et_publier(c, std::move(effets), id);
    return id;
}

void emettre_message(Coeur& c, std::string_view texte) {
    c.hote->diffuser_message(texte);
}

// `c` and `numero` are taken by value because the coroutine outlives the call that starts it: its
// frame must own them across the sleeps.
asio::awaitable<void> appeler_depuis_lien(std::shared_ptr<Coeur> c, std::string numero) {
    // An unreadable clock counts as a passed deadline: the call is placed at once.
    const auto debut = c->horloge->maintenant_monotone_ms();
    while (debut) {
        bool attendre = false;
        {
            const auto vue_standard = c->ports().vue_standard();
            const auto vues_sip = c->ports().compte_sip();
            auto e = etat_coeur(*c).verrouiller();
            std::optional<EtatInscription> etat;
            if (compte_exterieur(*e, vues_sip.compte.configure))
                etat = vues_sip.inscription.etat;
            else if (vue_standard.configure)
                etat = vue_standard.etat;
            // Waits only if an account is in use: without one there is nothing to become ready,
            // and `passer_appel` gives the reason. A missing engine or a registration under way
            // keeps the wait going; a failed registration ends it.
            attendre = etat && (!e->moteur || *etat == EtatInscription::demarrage ||
                                *etat == EtatInscription::inscription);
        }
        if (!attendre) break;
        const auto maintenant = c->horloge->maintenant_monotone_ms();
        // The deadline is counted on the monotonic clock from the start: begun at 1000 ms, the
        // wait ends at the first check at or after 21000 ms. The call is then tried anyway. The
        // guard is gone by now, so no lock is held across the sleep.
        if (!maintenant || *maintenant >= *debut + 20000) break;
        const auto pas = std::chrono::milliseconds(150);
        // A cancelled sleep ends the coroutine without placing the call or showing a message.
        if (co_await c->horloge->dormir(pas) == execution::FinAttente::annulee) co_return;
    }
    if (auto r = passer_appel(*c, numero, std::nullopt); !r) emettre_message(*c, r.error());
}

std::expected<std::string, std::string> reprendre_place_parcage(
    Coeur& c, uint8_t place, const std::optional<std::string>& etablissement,
    const std::optional<std::string>& nom) {
    if (place < 1 || place > 9) return std::unexpected(std::string("Place : de 1 à 9."));
    std::string adresse;
    std::optional<std::string> ligne;
    {
        const auto annuaire = c.ports().annuaire_garde();
        const auto derive = c.ports().annuaire_derive();
        auto e = etat_coeur(c).verrouiller();
        auto hote = hote_standard(*e);
        if (!hote) return std::unexpected(std::string("Ce poste n'est pas relié au standard du cabinet."));
        adresse = "sip:parc-" + std::to_string(place) + "@" + *hote;
        const auto* sortie = sortie_poste(annuaire ? &*annuaire : nullptr, derive.sortie);
        // A line that is not the station's is dropped, not refused: passed on, it would make
        // `passer_appel` reject the whole call, and the parked caller matters more than the line.
        if (etablissement && identifiant_simple_valide(*etablissement) && sortie) {
            const auto& lignes = sortie->lignes;
            if (std::any_of(lignes.begin(), lignes.end(),
                            [&](const LigneSortante& l) { return l.etablissement == *etablissement; }))
                ligne = etablissement;
        }
    }
    auto id = passer_appel(c, adresse, ligne);
    if (!id) return id;
    if (nom) {
        const auto n = commun::rogner(*nom);
        const auto longueur = commun::compter_scalaires(n);
        // The length is counted in Unicode scalars, not bytes, so accents do not shorten the
        // limit. A name outside 1 to 80, or with a control character, is ignored and the call goes
        // on without it.
        if (longueur >= 1 && longueur <= 80 && !commun::contient_controle(n)) {
            coeur::modifier_et_publier(c, [&](coeur::EtatCoeur& e) {
                // The call is looked up again by id, since the lock was released after it was
                // created and it may be gone.
                if (auto* a = e.appels.par_id(*id)) {
                    a->vue.nom = std::string(n);
                    a->vue.source_nom.reset();
                }
            });
        }
    }
    return id;
}

}  // namespace tarvenn::coeur
