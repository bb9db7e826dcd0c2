// The call state machine over engine events.
#include "coeur/evenements_appel.h"
#include "coeur/acces_coeur.h"

#include <algorithm>

#include "coeur/attente_appel.h"
#include "coeur/coeur.h"
#include "coeur/numero.h"
#include "commun/temps.h"
#include "commun/texte.h"
#include "moteur/fermeture_appel.h"

namespace tarvenn::coeur {

// Applies engine events to the table of calls and collects, in order, the effects they call for.
// recevoir_evenement_appel locks the state and has a Machine, built for that one event, visit it;
// the effects run and the modules are told once the lock is released. Handlers find a call by its
// engine id, so a call can pass to a new leg by having that id swapped. Whatever a later event
// needs, such as a deferred end or a transfer under way, is marked on the call or the table.
// notifier_appel_entrant runs apart, as a coroutine that gives the caller's name a little time to
// arrive.
Effets traiter_enregistrement_ouvert(TableAppels& table, const std::string& chemin);
Effets traiter_enregistrement_ferme(TableAppels& table, const std::string& chemin, int64_t maintenant);

namespace {

// With `ouvert_seulement` false an ended call matches too, which is how a late repeat of a known
// id gets ignored instead of creating a second call.
std::optional<std::size_t> index_moteur(const TableAppels& t, std::string_view id, bool ouvert_seulement) {
    for (std::size_t i = 0; i < t.appels.size(); ++i) {
        const auto& a = t.appels[i];
        if (ouvert_seulement && !a.ouvert()) continue;
        if (a.id_moteur && *a.id_moteur == id) return i;
    }
    return std::nullopt;
}

// Another open call than the engine's `id` is live with the user (not one its other side transferred, which
// the call to the transfer's target replaces).
bool autre_appel_en_cours(const TableAppels& t, std::string_view id) {
    return std::ranges::any_of(t.appels, [&](const Appel& a) {
        return a.ouvert() && a.id_moteur && *a.id_moteur != id && a.vue.phase == PhaseAppel::en_cours &&
               !a.transfere_par_distant;
    });
}

// Another open call than the engine's `id` was answered (live or held).
bool autre_appel_etabli(const TableAppels& t, std::string_view id) {
    return std::ranges::any_of(t.appels, [&](const Appel& a) {
        return a.ouvert() && a.id_moteur && *a.id_moteur != id && a.decroche();
    });
}

// Accepts 1 to 64 ASCII letters, digits, hyphens or underscores. The text comes from the remote
// URI and may be shown as it is, so anything else is turned down.
bool jeton_transfere_par(std::string_view t) {
    return !t.empty() && t.size() <= 64 && std::all_of(t.begin(), t.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '_';
    });
}

// "404 Not Found" gives "404", and a blank text gives an empty view. The result points into the
// argument and must not outlive it.
std::string_view premier_mot(std::string_view t) {
    auto d = t.find_first_not_of(" \t\r\n\f\v");
    if (d == std::string_view::npos) return {};
    auto f = t.find_first_of(" \t\r\n\f\v", d);
    return t.substr(d, f == std::string_view::npos ? std::string_view::npos : f - d);
}

// Borrows the table, which must stay locked while the Machine is in use. The time is read once, in
// milliseconds, so everything one event records agrees on it.
struct Machine {
    TableAppels& t;
    int64_t maintenant;
    Effets effets;

    void ajouter(Effet e) { effets.push_back(std::move(e)); }
    // The event is built at once from the call as it stands, so marks that should show in it have
    // to be set before this is called.
    void dorsaline(std::size_t i, std::string_view type) {
        ajouter(evenement_appel_dorsaline(t, t.appels[i], type, maintenant));
    }

    void recu(const std::string& appel, const std::string& distant, const std::optional<std::string>& nom) {
        if (index_moteur(t, appel, false)) return;
        // Used up by the next new incoming call, even one too late to match. AppelTermine sets it
        // when an answered call ends as replaced; a call within 2000 ms is then accepted without
        // ringing. Set at 10000, it still matches at 12000 but not at 12001.
        auto prise = std::exchange(t.prise_demandee_le, std::nullopt);
        if (prise && maintenant <= *prise + 2000) {
            auto& a = creer_appel(t, Sens::entrant, distant, std::nullopt, nom, maintenant);
            a.id_moteur = appel;
            a.vue.phase = PhaseAppel::en_cours;
            const std::size_t i = t.appels.size() - 1;
            ajouter(commande(moteur::Accepter{appel}));
            dorsaline(i, "SONNE");
            if (t.appels[i].vue.numero)
                ajouter(effets::Identification{t.appels[i].vue.id, *t.appels[i].vue.numero});
            return;
        }
        // Busy only when second calls are turned off. A call that is merely ringing does not
        // count, so two callers may ring together.
        const bool occupe =
            !t.double_appel && std::any_of(t.appels.begin(), t.appels.end(), [](const Appel& a) {
                return a.ouvert() &&
                       (a.vue.phase == PhaseAppel::numerotation || a.vue.phase == PhaseAppel::en_cours ||
                        a.vue.phase == PhaseAppel::attente || a.vue.phase == PhaseAppel::transfert);
            });
        creer_appel(t, Sens::entrant, distant, std::nullopt, nom, maintenant).id_moteur = appel;
        const std::size_t i = t.appels.size() - 1;
        auto& a = t.appels[i];
        // Both causes send the same refusal, but only a busy line sets `refuse` and `occupe` and
        // ends the phase here. Under do-not-disturb alone the phase is left until the engine
        // reports the end.
        const bool rejete = t.ne_pas_deranger_effectif || occupe;
        if (rejete) {
            a.rejete_auto = true;
            a.refuse = occupe;
            a.occupe = occupe;
            if (occupe) a.vue.phase = PhaseAppel::termine;
            ajouter(commande(moteur::RefuserOccupe{appel}));
        }
        // A rejected call is still reported and identified; only the AppelEntrant effect below is
        // withheld.
        dorsaline(i, "SONNE");
        if (t.appels[i].vue.numero)
            ajouter(effets::Identification{t.appels[i].vue.id, *t.appels[i].vue.numero});
        if (!rejete)
            ajouter(effets::AppelEntrant{t.appels[i].vue.id, t.appels[i].vue.numero, t.appels[i].vue.nom});
    }

    void recu_sur_compte(const std::string& appel, const std::string& distant, const std::string& compte,
                         const std::optional<std::string>& nom) {
        recu(appel, distant, nom);
        // Also finds a call that recu passed over as already known, so a repeated notice refreshes
        // the fields below.
        auto i = index_moteur(t, appel, false);
        if (!i) return;
        auto& a = t.appels[*i];
        a.vue.via_standard = t.compte_standard && meme_aor(compte, *t.compte_standard);
        if (a.vue.via_standard) {
            // A missing name is filled from the extension labels, with no source given; a name
            // already present is marked as coming from the standard.
            if (!a.vue.nom) {
                if (a.vue.numero)
                    if (auto l = t.libelles_postes.find(*a.vue.numero); l != t.libelles_postes.end()) {
                        a.vue.nom = "Poste " + l->second;
                        a.vue.source_nom.reset();
                    }
            } else {
                a.vue.source_nom = SourceNom::standard;
            }
            // Cleared first, so a missing or malformed parameter leaves no transferrer behind.
            a.vue.transfere_par.reset();
            if (auto p = chercher_parametre_uri(a.uri_distante, "transfere-par");
                p && jeton_transfere_par(*p)) {
                // A token with a known label shows the label, otherwise the token itself.
                auto l = t.libelles_postes.find(*p);
                a.vue.transfere_par = l != t.libelles_postes.end() ? l->second : *p;
            }
        } else {
            // These four details are kept only for calls that came through the standard's account.
            a.vue.organisation.reset();
            a.vue.logiciel_nom.reset();
            a.vue.agence_appelee.reset();
            a.vue.transfere_par.reset();
        }
    }

    void operator()(const moteur::Inscription& e) {
        // Only the standard's account counts, and a failed registration does not move the time.
        // AppelTermine measures its 8000 ms window from it.
        if (e.compte && t.compte_standard && meme_aor(*e.compte, *t.compte_standard) &&
            (e.reussie || e.en_cours))
            t.derniere_inscription = maintenant;
    }
    void operator()(const moteur::AppelRecu& e) { recu(e.appel, e.distant, e.nom); }
    void operator()(const moteur::AppelRecuSurCompte& e) {
        recu_sur_compte(e.appel, e.distant, e.compte, e.nom);
    }

    void operator()(const moteur::AppelRecuRemplacant& e) {
        if (index_moteur(t, e.appel, false)) return;
        if (e.compte && t.compte_standard && meme_aor(*e.compte, *t.compte_standard)) {
            // Seeks the open incoming call from the standard whose engine id is among those the
            // new leg replaces.
            for (auto& a : t.appels) {
                if (!a.ouvert() || a.vue.sens != Sens::entrant || !a.vue.via_standard || !a.id_moteur)
                    continue;
                if (std::find(e.remplace.begin(), e.remplace.end(), *a.id_moteur) == e.remplace.end())
                    continue;
                // Kept because the old leg must be hung up under its own id. After the swap, the
                // end of that leg matches no call, so the user's call carries on.
                const auto ancien = *a.id_moteur;
                a.id_moteur = e.appel;
                a.uri_distante = e.distant;
                // The replacement has arrived, so an end held back by AppelTermine no longer
                // applies.
                a.fermeture_differee.reset();
                ajouter(commande(moteur::RaccrocherRemplace{ancien}));
                // The engine sees the new leg as a separate call, so an answer already given, or
                // asked for, has to be given again.
                if (a.decroche() || a.vue.decrocher_demande) ajouter(commande(moteur::Accepter{e.appel}));
                ajouter(effets::SonnerieRattachee{a.vue.id});
                return;
            }
        }
        // Nothing matched: the leg is treated as an ordinary incoming call.
        if (e.compte)
            recu_sur_compte(e.appel, e.distant, *e.compte, e.nom);
        else
            recu(e.appel, e.distant, e.nom);
    }

    void operator()(const moteur::AppelSortant& e) {
        if (index_moteur(t, e.appel, false)) return;
        // The engine's id goes to the first open outgoing call still waiting for one. Consultation
        // calls are left out.
        for (auto& a : t.appels)
            if (a.vue.sens == Sens::sortant && a.ouvert() && !a.id_moteur && !a.consultation_de) {
                a.id_moteur = e.appel;
                // Sends the hang-up that raccrocher_appel had to postpone for lack of an id.
                if (a.raccrocher_demande) ajouter(commande(moteur::Raccrocher{e.appel}));
                return;
            }
        // No call was waiting for this id, so one is created. If an attended transfer still lacks
        // its consultation call, the loop below ties the two together in both directions.
        creer_appel(t, Sens::sortant, e.distant, std::nullopt, std::nullopt, maintenant).id_moteur = e.appel;
        auto& b = t.appels.back();
        for (auto& a : t.appels) {
            if (&a == &b || !a.ouvert() || !a.transfert_assiste || a.transfert_assiste->id_consultation)
                continue;
            a.transfert_assiste->id_consultation = b.vue.id;
            a.vue.lie_a = b.vue.id;
            b.consultation_de = a.vue.id;
            b.vue.lie_a = a.vue.id;
            break;
        }
    }

    void operator()(const moteur::AppelEtabli& e) {
        auto i = index_moteur(t, e.appel, false);
        // An answer counts once; a repeat would overwrite the answer time and report the call
        // again.
        if (!i || t.appels[*i].decroche()) return;
        auto& a = t.appels[*i];
        a.vue.decroche_le = maintenant_rfc3339(maintenant);
        // This call was answered only to be passed on. It is muted before the transfer is sent,
        // and the return skips the hold and recording steps below. If the transfer fails,
        // TransfertEchoue lifts the mute.
        if (auto cible = std::exchange(a.transfert_en_attente, std::nullopt)) {
            a.vue.muet = true;
            a.transfert_en_cours = *cible;
            effets.insert(effets.begin(), evenement_appel_dorsaline(t, a, "DECROCHE", maintenant));
            ajouter(commande(moteur::Muet{e.appel, true}));
            ajouter(commande(moteur::Transferer{e.appel, *cible}));
            return;
        }
        // A call already on hold when the answer arrives stays on hold.
        if (a.vue.phase != PhaseAppel::attente) a.vue.phase = PhaseAppel::en_cours;
        // Never two calls heard at once outside a conference: a call answered while another one is live waits
        // on hold, and the live one stays current (the user takes the new one with "Reprendre").
        if (a.vue.phase == PhaseAppel::en_cours && autre_appel_en_cours(t, e.appel)) {
            for (auto& ef : vouloir_attente(a, PhaseAppel::attente))
                ajouter(std::move(ef));
        } else if (a.vue.phase == PhaseAppel::en_cours && a.vue.sens == Sens::sortant && !a.consultation_de &&
                   autre_appel_etabli(t, e.appel)) {
            // Engine 1.0 holds on the wire, by itself, an outgoing call answered while another call is there
            // (held): this call is the one the user is with, live on the wire as on the screen.
            a.attente_envoyee = true;
            for (auto& ef : vouloir_attente(a, PhaseAppel::en_cours))
                ajouter(std::move(ef));
        }
        // "demande" only offers the recording, while "toujours" marks it as kept and shows it at
        // once.
        if (t.choix_enregistrement == ChoixEnregistrement::demande) a.vue.enregistrement_proposable = true;
        if (t.choix_enregistrement == ChoixEnregistrement::toujours) {
            a.enregistrement_conserve = true;
            a.vue.enregistre = true;
        }
        dorsaline(*i, "DECROCHE");
        // The person consulted has answered. If the first call is waiting to invite them, the
        // conference can now be checked, and a failure there becomes a message to the user.
        if (auto origine = t.appels[*i].consultation_de) {
            auto* x = t.par_id(*origine);
            if (x && x->ouvert() && x->transfert_assiste && x->transfert_assiste->invitation) {
                auto r = verifier_conference(t, x->vue.id);
                if (r)
                    for (auto& ef : *r)
                        ajouter(std::move(ef));
                else
                    ajouter(effets::Message{r.error()});
            }
        }
    }

    void operator()(const moteur::AppelTermine& e) {
        auto i = index_moteur(t, e.appel, true);
        if (!i) return;
        auto& a = t.appels[*i];
        // The end of a ringing call from the standard is held back if a registration followed the
        // call's start and is at most 8000 ms old: AppelRecuRemplacant may still continue the call
        // under a new id. With a registration at 20000, an end at 28000 is deferred and one at
        // 28001 is not.
        if (t.derniere_inscription && !a.fermeture_differee && a.vue.sens == Sens::entrant &&
            a.vue.via_standard && a.vue.phase == PhaseAppel::sonne && !a.decroche() && !a.refuse &&
            !a.rejete_auto && maintenant <= *t.derniere_inscription + 8000) {
            // A start time that cannot be read means no deferral, and the call ends normally.
            if (auto debut = commun::lire_rfc3339(a.vue.debut);
                debut && *t.derniere_inscription >= commun::en_ms(*debut)) {
                a.fermeture_differee = FermetureDifferee{maintenant, e.detail};
                return;
            }
        }
        // A further end for a deferred call is ignored, which keeps the first time and detail.
        if (a.fermeture_differee) return;
        const auto fermeture = e.detail ? std::optional(moteur::lire_fermeture(*e.detail)) : std::nullopt;
        auto ferme_par = [&](moteur::GenreFermeture genre) { return fermeture && fermeture->genre == genre; };
        // Opens the 2000 ms window in which recu accepts the next incoming call as the
        // continuation of this one.
        if (ferme_par(moteur::GenreFermeture::remplace) && a.decroche()) t.prise_demandee_le = maintenant;
        const auto compte = domaine_du_compte(t);
        bool signale = false;
        // Applies to an outgoing call that was never answered and that the user did not hang up,
        // so cancelling one's own call brings no failure message.
        if ((a.via_compte_standard ||
             (a.vue.sens == Sens::sortant && meme_domaine_compte(compte, a.uri_distante))) &&
            a.vue.sens == Sens::sortant && !a.decroche() && !a.raccrocher_demande) {
            // Selects the wording: 2 for a number that nettoyer_numero leaves unchanged, 1 for a
            // destination inside the practice, 0 for the rest.
            int genre = 0;
            if (a.vue.numero && nettoyer_numero(*a.vue.numero) == a.vue.numero)
                genre = 2;
            else if (cible_du_cabinet(t, a.vue.numero.value_or(""), std::nullopt))
                genre = 1;
            // The failed call was never answered, so it is not part of this count.
            const auto etablis_standard = std::count_if(t.appels.begin(), t.appels.end(), [](const Appel& x) {
                return x.ouvert() && x.decroche() && x.via_compte_standard;
            });
            if (fermeture)
                if (auto texte =
                        texte_echec_appel(*fermeture, genre, etablis_standard >= 2, t.sortie_fermee)) {
                    ajouter(effets::Message{"Appel vers " + nom_ou_le_correspondant(a) +
                                            " non abouti : " + *texte});
                    // Prevents the unreachable-address message below from reporting the same
                    // failure twice.
                    signale = true;
                }
        }
        // An address that no SIP answer came from (refused, unreachable, unknown host), whatever the account.
        if (!signale && ferme_par(moteur::GenreFermeture::autre) && a.vue.sens == Sens::sortant &&
            !a.decroche() && !a.raccrocher_demande)
            ajouter(effets::Message{"Appel vers " + nom_ou_le_correspondant(a) +
                                    " non abouti : adresse injoignable."});
        // The engine ends a call whose transfer failed: the user learns that the call was lost, not that it
        // came back.
        if (fermeture && fermeture->echec_transfert && a.decroche())
            ajouter(effets::Message{
                "Le transfert a échoué (" + texte_echec_transfert(*fermeture->echec_transfert) +
                ") et le moteur SIP a coupé l'appel avec " + nom_ou_votre_correspondant(a) + "."});
        if (ferme_par(moteur::GenreFermeture::sans_peripherique_audio))
            ajouter(effets::Message{"Aucun périphérique audio utilisable : l'appel avec " +
                                    nom_ou_votre_correspondant(a) +
                                    " a été coupé. Branchez un micro et un haut-parleur, ou choisissez-les "
                                    "dans Réglages › Audio."});
        if (ferme_par(moteur::GenreFermeture::serveur_son_perdu))
            ajouter(effets::Message{"Appel avec " + nom_ou_votre_correspondant(a) +
                                    " coupé : le serveur de son de l'ordinateur s'est arrêté, le micro et le "
                                    "haut-parleur ne passaient plus."});
        if (a.decroche() && ferme_par(moteur::GenreFermeture::correspondant_perdu))
            ajouter(effets::Message{a.vue.bascule_en_cours && a.vue.phase == PhaseAppel::en_cours
                                        ? "Reprise impossible : " + nom_ou_votre_correspondant(a) +
                                              " ne répond plus, l'appel est terminé."
                                        : "Appel en attente avec " + nom_ou_votre_correspondant(a) +
                                              " terminé : son téléphone ne répond plus (connexion perdue)."});
        // Silent if the loss of sound was already reported during the call.
        if (a.decroche() && !a.coupure_signalee && ferme_par(moteur::GenreFermeture::son_perdu))
            ajouter(effets::Message{"Appel avec " + nom_ou_votre_correspondant(a) +
                                    " terminé : plus aucune voix reçue depuis 30 s (connexion perdue)."});
        // Comes last so that the messages above are built from the call as it was before being
        // closed.
        for (auto& ef : terminer_appel(t, *i, e.detail, maintenant))
            ajouter(std::move(ef));
    }

    void operator()(const moteur::AppelEnAttente& e) {
        // The other side's hold is kept apart from `phase`, which follows the user's own hold.
        if (auto i = index_moteur(t, e.appel, false)) t.appels[*i].vue.attente_distante = true;
    }
    void operator()(const moteur::AppelRepris& e) {
        if (auto i = index_moteur(t, e.appel, false)) t.appels[*i].vue.attente_distante = false;
    }
    void operator()(const moteur::AppelChiffre& e) {
        auto i = index_moteur(t, e.appel, false);
        if (!i) return;
        const auto compte = domaine_du_compte(t);
        // The engine's notice is not enough: the account must use TLS and the call must come
        // through the standard.
        t.appels[*i].vue.chiffre = compte && compte->transport == "tls" && t.appels[*i].vue.via_standard;
    }

    void operator()(const moteur::MesuresRtcp& e) {
        auto i = index_moteur(t, e.appel, false);
        if (!i) return;
        auto& a = t.appels[*i];
        a.vue.mesures = MesuresAppel{e.perte, e.gigue, e.rtt};
        a.dernieres_mesures = maintenant;
        // One value at its upper limit is enough for "mauvaise", while "bonne" needs all three
        // below their lower limits. Loss 1.0, jitter 35 and round trip 100 give "moyenne", because
        // of the jitter.
        if (e.perte >= 5.0 || e.gigue >= 60.0 || e.rtt >= 500.0)
            a.vue.qualite = QualiteAppel::mauvaise;
        else if (e.rtt < 250.0 && e.gigue < 30.0 && e.perte < 1.5)
            a.vue.qualite = QualiteAppel::bonne;
        else
            a.vue.qualite = QualiteAppel::moyenne;
    }

    void operator()(const moteur::MessagesEnAttente& e) { ajouter(effets::Messagerie{e.nouveaux}); }

    void operator()(const moteur::MoteurArrete&) {
        std::vector<std::size_t> ouverts;
        std::vector<std::string> coupes;
        for (std::size_t i = 0; i < t.appels.size(); ++i)
            if (t.appels[i].ouvert()) {
                ouverts.push_back(i);
                // Only calls the engine knew are named in the message; an outgoing call still
                // without an id is ended as well, but not mentioned.
                if (t.appels[i].id_moteur) coupes.push_back(nom_ou_votre_correspondant(t.appels[i]));
            }
        if (!coupes.empty()) ajouter(effets::Message{texte_appels_coupes_par_l_arret(coupes)});
        // Every call ends: none waits on hold for another.
        for (auto i : ouverts)
            t.appels[i].tenu_pour.reset();
        for (auto i : ouverts)
            for (auto& ef : terminer_appel(t, i, std::string("moteur SIP arrêté"), maintenant))
                ajouter(std::move(ef));
    }

    void operator()(const moteur::TransfertEchoue& e) {
        auto i = index_moteur(t, e.appel, false);
        if (!i) return;
        std::string suffixe;
        {
            const auto& a = t.appels[*i];
            // A direct transfer's target comes first, then that of an attended one. With neither,
            // `utilisateur` is empty and no prefix matches.
            std::optional<std::string> cible = a.transfert_en_cours;
            if (!cible && a.transfert_assiste) cible = a.transfert_assiste->cible;
            const auto utilisateur = cible ? numero_de_uri(*cible).value_or("") : std::string();
            const bool speciale = utilisateur.starts_with("contact-") ||
                                  utilisateur.starts_with("transfert-") ||
                                  utilisateur.starts_with("astreinte-");
            const bool qor = utilisateur.starts_with("qor-");
            if (e.detail) {
                // The detail starts with the SIP code, so "403 Forbidden" is judged as "403". The
                // tests run from the most specific to the general text, and their order decides
                // which explanation is given.
                const auto code = premier_mot(*e.detail);
                const bool interne = cible && cible_du_cabinet(t, *cible, a.vue.organisation);
                if (qor && code == "404")
                    suffixe = " : Qor n'est pas disponible pour ce cabinet";
                else if (qor && code == "480")
                    suffixe = " : Qor n'est pas disponible pour le moment (forfait ou réglage du cabinet)";
                else if (a.vue.via_standard && speciale && code == "404")
                    suffixe =
                        " (contact introuvable dans l'annuaire du cabinet de cet appel : retiré, ou d'un "
                        "autre "
                        "cabinet)";
                else if (a.vue.via_standard && speciale && code == "403")
                    suffixe = " (transferts vers l'extérieur fermés)";
                else if (a.vue.via_standard && speciale && code == "503")
                    suffixe = " (annuaire indisponible, réessayez)";
                else if (a.vue.via_standard && code == "403")
                    suffixe = interne ? " (transfert refusé par le standard)" : " (poste d'un autre cabinet)";
                else
                    suffixe = " (" + texte_echec_transfert(*e.detail) + ")";
            }
        }
        // Looked up again among open calls only: a call that has ended cannot come back to the
        // user.
        auto j = index_moteur(t, e.appel, true);
        if (!j) return;
        auto& a = t.appels[*j];
        // The fallback is used once. While the consultation call is still open it is hung up, and
        // the first call is transferred directly to `repli`. If that fails too, or the
        // consultation is gone, the ordinary failure below applies.
        if (auto repli = std::exchange(a.transfert_repli, std::nullopt)) {
            if (a.transfert_assiste && a.transfert_assiste->id_consultation) {
                const auto* b = t.par_id(*a.transfert_assiste->id_consultation);
                if (b && b->ouvert() && b->id_moteur) {
                    ajouter(commande(moteur::Raccrocher{*b->id_moteur}));
                    ajouter(commande(moteur::Transferer{e.appel, *repli}));
                    return;
                }
            }
        }
        auto en_cours = std::exchange(a.transfert_en_cours, std::nullopt);
        if (en_cours || a.vue.phase == PhaseAppel::transfert) {
            a.vue.transfert_vers.reset();
            // Lifts the mute that AppelEtabli put on a call answered only to be transferred.
            if (a.vue.muet) {
                a.vue.muet = false;
                ajouter(commande(moteur::Muet{e.appel, false}));
            }
            // The call returns on hold rather than live, since the user may be with someone else
            // by now.
            for (auto& ef : vouloir_attente(a, PhaseAppel::attente))
                ajouter(std::move(ef));
            // The notification is limited to a transfer recorded in `transfert_en_cours`; the
            // message further down is given in either case.
            if (en_cours)
                ajouter(effets::Notification{
                    "Transfert sans réponse",
                    nom_ou_le_correspondant_majuscule(a) + " vous revient : l'appel est en attente."});
        }
        ajouter(effets::Message{"Le transfert a échoué" + suffixe + ". L'appel vous revient, en attente."});
    }

    void operator()(const moteur::EnregistrementOuvert& e) {
        for (auto& ef : traiter_enregistrement_ouvert(t, e.chemin))
            ajouter(std::move(ef));
    }
    void operator()(const moteur::EnregistrementFerme& e) {
        for (auto& ef : traiter_enregistrement_ferme(t, e.chemin, maintenant))
            ajouter(std::move(ef));
    }

    // std::visit needs an overload for each kind of event, even one that changes nothing.
    void operator()(const moteur::AppelSonne&) {}
    // The other side handed this call to someone else (a REFER received): the engine calls that person itself
    // and this call ends. What the user reads is that transfer, not a failure.
    void operator()(const moteur::Transfert& e) {
        auto i = index_moteur(t, e.appel, true);
        if (!i || !t.appels[*i].decroche()) return;
        // Makes autre_appel_en_cours overlook this call, so that the new call to the transfer's
        // target is not put on hold because of it.
        t.appels[*i].transfere_par_distant = true;
        auto cible = e.detail ? numero_de_uri(*e.detail) : std::nullopt;
        // The target is supplied by the other side: beyond 64 bytes, or with control characters, a
        // neutral wording replaces it.
        if (cible && (cible->size() > 64 || commun::contient_controle(*cible))) cible.reset();
        ajouter(effets::Message{nom_ou_le_correspondant_majuscule(t.appels[*i]) +
                                " a transféré l'appel vers " + cible.value_or("un autre numéro") +
                                " : votre téléphone l'appelle."});
    }
    void operator()(const moteur::Autre&) {}
};

}  // namespace

Effets traiter_evenement_appel(TableAppels& table, const moteur::EvenementMoteur& evenement,
                               int64_t maintenant) {
    Machine m{table, maintenant, {}};
    // The Machine is passed as an lvalue, so the effects gather in `m` itself and can be moved out
    // afterwards.
    std::visit(m, evenement);
    return std::move(m.effets);
}

namespace {

// The core event an engine event raises once handled, if any. `connu`: whether the core held the call.
std::optional<EvenementCoeur> evenement_coeur(const moteur::EvenementMoteur& evenement, bool connu) {
    if (const auto* r = std::get_if<moteur::AppelRecu>(&evenement))
        return evenements::AppelOffert{r->appel, std::nullopt, false};
    if (const auto* r = std::get_if<moteur::AppelRecuSurCompte>(&evenement))
        return evenements::AppelOffert{r->appel, r->compte, false};
    // The last field is true only for a leg that replaces another; an ordinary arrival carries
    // false.
    if (const auto* r = std::get_if<moteur::AppelRecuRemplacant>(&evenement))
        return evenements::AppelOffert{r->appel, r->compte, true};
    if (const auto* r = std::get_if<moteur::AppelEtabli>(&evenement))
        return evenements::AppelRepondu{r->appel};
    if (const auto* t = std::get_if<moteur::AppelTermine>(&evenement))
        return evenements::AppelTermine{t->appel, t->detail, connu};
    return std::nullopt;
}

}  // namespace

void recevoir_evenement_appel(Coeur& c, const moteur::EvenementMoteur& evenement) {
    Effets effets;
    bool connu = false;
    {
        auto e = etat_coeur(c).verrouiller();
        // Read before the event is handled, because handling it may change the table.
        if (const auto* t = std::get_if<moteur::AppelTermine>(&evenement))
            connu = appel_par_id_moteur(e->appels.appels, t->appel) != nullptr;
        effets = traiter_evenement_appel(e->appels, evenement, c.maintenant());
    }
    executer_effets_et_publier(c, std::move(effets));
    // Modules are told after the effects have run and the state is published, with the lock
    // released.
    if (auto suite = evenement_coeur(evenement, connu)) c.modules.diffuser(c, *suite);
}

// The arguments are taken by value because the coroutine goes on after its caller has moved on;
// the shared pointer keeps the core alive meanwhile.
asio::awaitable<void> notifier_appel_entrant(std::string id, std::optional<std::string> nom,
                                             std::optional<std::string> numero, std::shared_ptr<Coeur> c) {
    // At most 15 waits of 100 ms, about 1.5 s in all. A name known from the start skips the wait.
    for (int essai = 0; !nom && essai < 15; ++essai) {
        co_await c->horloge->dormir(std::chrono::milliseconds(100));
        // Taken after the sleep and released at the end of each turn, so the lock is never held
        // while the coroutine is suspended.
        auto e = etat_coeur(*c).verrouiller();
        const auto maintenant = c->maintenant();
        for (const auto& a : e->appels.appels)
            if (a.vue.id == id) {
                // A call that has just ended can still supply its name: 1999 ms after the end
                // divides to 1 and passes, 2000 ms gives 2 and does not.
                if (a.ouvert() || (maintenant - *a.fin) / 1000 < 2) nom = a.vue.nom;
                break;
            }
    }
    c->hote->afficher_appel_entrant("Appel entrant", nom_appelant_affiche(nom, numero));
}

}  // namespace tarvenn::coeur
