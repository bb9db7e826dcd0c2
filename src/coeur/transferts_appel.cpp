// Transfers, conference, the assistant transfer and kept recordings.
#include "coeur/transferts_appel.h"
#include "coeur/acces_coeur.h"

#include <algorithm>

#include "coeur/attente_appel.h"
#include "coeur/construction_etat.h"
#include "coeur/controle_appel.h"
#include "coeur/evenements_appel.h"
#include "coeur/numero.h"
#include "coeur/placement_appel.h"

namespace tarvenn::coeur {
namespace {

// Checks each transfer, conference or recording request against the call table, updates the calls,
// and returns either engine commands or a French refusal. Most public operations do this in a
// lambda given to operation_appel, after the checks that need the core itself. An attended
// transfer links two calls both ways: the origin's `transfert_assiste` holds the consultation's
// id, and the consultation's `consultation_de` holds the origin's. Its `par_moteur` flag decides
// whether the engine runs the transfer or this code builds it from hold, dial and transfer
// commands. Preparation must come before switching, completing or cancelling.
constexpr const char* texte_cible_refusee =
    "Seulement vers un conseiller ou une agence du cabinet (Réglages › Transferts).";
constexpr const char* texte_aucun_transfert = "Aucun transfert en préparation.";
constexpr const char* texte_collegue_non_appele = "Le collègue n'a pas encore été appelé.";
constexpr const char* texte_origine_inconnue = "Appel d'origine inconnu.";
constexpr const char* texte_trois_personnes =
    "La conférence réunit trois personnes au plus : terminez d'abord les autres appels.";
constexpr const char* texte_aucune_conference = "Aucune conférence en cours.";
constexpr const char* texte_pas_decroche =
    "Votre correspondant n'a pas encore décroché : le transfert se fait pendant la conversation.";

using Decision = std::expected<Effets, std::string>;

Decision refus(const char* texte) {
    return std::unexpected(std::string(texte));
}

std::optional<std::size_t> position(const std::vector<Appel>& appels, std::string_view id) {
    for (std::size_t i = 0; i < appels.size(); ++i)
        if (appels[i].vue.id == id) return i;
    return std::nullopt;
}

}  // namespace

// Accepts the id of either call of the pair. A call without `consultation_de` is taken as the
// origin even when it has no transfer in preparation, so callers must test `transfert_assiste`
// themselves. The result holds positions, which stay valid only while no call is added to or
// removed from the vector.
std::optional<PaireTransfert> trouver_paire_transfert(const std::vector<Appel>& appels, std::string_view id) {
    auto i = position(appels, id);
    if (!i) return std::nullopt;
    PaireTransfert p{*i, false, 0};
    if (const auto& de = appels[*i].consultation_de) {
        auto o = position(appels, *de);
        // A consultation whose origin has left the table has no usable pair.
        if (!o) return std::nullopt;
        p.origine = *o;
    }
    // The preparation can exist before its consultation has an id, or after that call has left the
    // table. `consultation` then keeps its initial 0, which is also a real position: read it only
    // when `consultation_trouvee` is true.
    const auto& ta = appels[p.origine].transfert_assiste;
    if (ta && ta->id_consultation)
        if (auto k = position(appels, *ta->id_consultation)) {
            p.consultation_trouvee = true;
            p.consultation = *k;
        }
    return p;
}

// Returns nothing when the target is allowed and the refusal text otherwise.
std::optional<std::string> verifier_cible_transfert(Coeur& c, std::string_view cible) {
    // The setting is copied and the temporary guard ends with this statement, so the recipients
    // are built without this lock held.
    const auto reglees = etat_coeur(c).verrouiller()->reglages.annuaire_transfert;
    const auto destinataires = c.ports().destinataires(c, reglees);
    if (auto t = cible_ou_numero(cible))
        if (std::any_of(destinataires.begin(), destinataires.end(),
                        [&](const Destinataire& d) { return d.numero == *t; }))
            return std::nullopt;
    // With no recipient to compare against, only short numbers pass: a cleaned number of 4
    // characters is accepted, one of 10 is refused. Once the list has an entry, this exception no
    // longer applies.
    if (destinataires.empty())
        if (auto n = nettoyer_numero(cible); n && n->size() < 7) return std::nullopt;
    return std::string(texte_cible_refusee);
}

std::optional<std::string> controler_micro_visio(Coeur& c, std::string_view cible) {
    return refus_visio_micro(visio_tient_micro(c), GesteMicro::appeler, est_urgence(cible));
}

// Resolves the address and makes every check before the first change, so a refusal leaves the
// origin as it was. `invitation` is simply recorded in the preparation, and the steps are the same
// for a transfer and a conference guest.
Decision preparer_consultation(TableAppels& table, std::string_view id, std::string_view cible,
                               int64_t maintenant, bool invitation) {
    auto u = uri_appel(table, cible);
    if (!u) return std::unexpected(u.error());
    std::string adresse = u->uri;
    // The address from uri_appel is kept only when that call goes through the switch; otherwise
    // uri_cible supplies the one to dial.
    if (!u->via_standard) {
        auto v = uri_cible(table, cible);
        if (!v) return std::unexpected(v.error());
        adresse = *v;
    }
    auto a = trouver_appel_ouvert(table.appels, id);
    if (!a) return std::unexpected(a.error());
    auto& origine = **a;
    if (!origine.id_moteur) return refus(texte_pas_etabli);
    if (origine.transfert_assiste) return refus("Un transfert est déjà en préparation.");
    if (!origine.decroche()) return refus(texte_pas_decroche);
    // The route of the origin decides, not that of the target: a call through the switch is held
    // and a separate call is composed, while for other calls the engine gets a single command.
    const bool par_moteur = !origine.vue.via_standard;
    // The consultation's id is still empty because that call does not exist yet; until it is
    // filled in, completing the transfer is refused.
    origine.transfert_assiste =
        TransfertAssiste{std::string(cible), std::nullopt, maintenant, par_moteur, invitation};
    if (!par_moteur) {
        // A call the user already holds (the transfer screen holds it as it opens) stays held as it is, with
        // nothing more asked of the wire: a hold still on its way is followed by the consultation's wish.
        Effets effets;
        if (origine.vue.phase == PhaseAppel::attente)
            origine.vue.phase = PhaseAppel::transfert;
        else
            effets = vouloir_attente(origine, PhaseAppel::transfert);
        effets.push_back(commande(moteur::Composer{adresse}));
        return effets;
    }
    origine.vue.phase = PhaseAppel::transfert;
    return Effets{commande(moteur::DebuterTransfertAssiste{*origine.id_moteur, adresse})};
}

Decision preparer_transfert_aveugle(TableAppels& table, std::string_view id, std::string_view cible) {
    auto adresse = uri_cible(table, cible);
    if (!adresse) return std::unexpected(adresse.error());
    auto a = trouver_appel_ouvert(table.appels, id);
    if (!a) return std::unexpected(a.error());
    auto& appel = **a;
    if (!appel.id_moteur) return refus(texte_pas_etabli);
    // Ringing is tested before the general unanswered case so that the user is pointed to the
    // transfer made for it, transfert_avant_reponse.
    if (appel.vue.phase == PhaseAppel::sonne)
        return refus("L'appel sonne encore : utilisez le transfert avant réponse.");
    // A REFER on a call never answered would leave on its early dialog, which nobody takes.
    if (!appel.decroche()) return refus(texte_pas_decroche);
    // The resolved address is kept for the engine side, while the view keeps the target as the
    // user gave it.
    appel.transfert_en_cours = *adresse;
    appel.vue.transfert_vers = std::string(cible);
    appel.vue.phase = PhaseAppel::transfert;
    return Effets{commande(moteur::Transferer{*appel.id_moteur, *adresse})};
}

// The guard is a temporary of the return statement, so the lock covers the whole preparation. Code
// already inside an operation uses the table overload, as transferer_a_qor does.
Decision preparer_transfert_aveugle(Coeur& c, std::string_view id, std::string_view cible) {
    return preparer_transfert_aveugle(etat_coeur(c).verrouiller()->appels, id, cible);
}

Decision achever_transfert_assiste(Coeur& c, std::string_view id) {
    return achever_transfert_assiste(etat_coeur(c).verrouiller()->appels, id);
}

// Completes the transfer in one of three ways: the engine joins its own two calls, the origin is
// transferred while an answered consultation stays up, or an unanswered one is hung up and the
// origin is transferred blind. The preparation is not cleared here.
Decision achever_transfert_assiste(TableAppels& table, std::string_view id) {
    auto p = trouver_paire_transfert(table.appels, id);
    if (!p || !table.appels[p->origine].transfert_assiste) return refus(texte_aucun_transfert);
    if (!p->consultation_trouvee) return refus(texte_collegue_non_appele);
    auto& origine = table.appels[p->origine];
    const auto& consultation = table.appels[p->consultation];
    const auto& ta = *origine.transfert_assiste;
    if (ta.par_moteur) {
        if (!consultation.id_moteur) return refus(texte_collegue_non_appele);
        return Effets{commande(moteur::ExecuterTransfertAssiste{*consultation.id_moteur})};
    }
    auto adresse = uri_cible(table, ta.cible);
    if (!adresse) return std::unexpected(adresse.error());
    // An answered consultation stays up: the transfer names it, so that the colleague's phone takes the
    // customer in its place (the colleague answers once); it is hung up only if that transfer fails.
    if (consultation.ouvert() && consultation.decroche()) {
        if (!origine.id_moteur) return refus(texte_origine_inconnue);
        // Keeps the plain target address with the origin, beside the transfer that relies on the
        // consultation.
        origine.transfert_repli = *adresse;
        return Effets{commande(moteur::Transferer{*origine.id_moteur, *adresse})};
    }
    Effets effets;
    // Covers a consultation still unanswered or already ended. The hang-up is queued ahead of the
    // transfer; if the origin then proves to have no engine id, the refusal drops the list and
    // neither command is sent.
    if (consultation.id_moteur) effets.push_back(commande(moteur::Raccrocher{*consultation.id_moteur}));
    if (!origine.id_moteur) return refus(texte_origine_inconnue);
    effets.push_back(commande(moteur::Transferer{*origine.id_moteur, *adresse}));
    return effets;
}

// Takes over an attended transfer that the engine was to run, by holding the origin and dialling
// the target directly. It returns nothing, with the call unchanged, when the preparation is
// absent, already run from here or already has its consultation, when the call has ended, or when
// no address can be built.
std::optional<Effets> consulter_sans_le_moteur(TableAppels& table, Appel& a) {
    if (!a.transfert_assiste || !a.transfert_assiste->par_moteur || a.transfert_assiste->id_consultation ||
        !a.ouvert())
        return std::nullopt;
    std::string u;
    // Unlike in preparer_consultation, a failure of uri_appel is not final here: uri_cible is
    // still tried.
    if (auto r = uri_appel(table, a.transfert_assiste->cible); r && r->via_standard) {
        u = r->uri;
    } else {
        auto cible = uri_cible(table, a.transfert_assiste->cible);
        if (!cible) return std::nullopt;
        u = *cible;
    }
    // Changed only once an address is known. From here achever_transfert_assiste takes its own
    // branches, and a second call to this function does nothing, so the target is not dialled
    // twice.
    a.transfert_assiste->par_moteur = false;
    // The customer waits on hold while the colleague is called, as for a transfer prepared without the engine.
    auto effets = vouloir_attente(a, PhaseAppel::transfert);
    effets.push_back(commande(moteur::Composer{u}));
    return effets;
}

// Answers a ringing call in order to transfer it. The only command sent here accepts the call; the
// destination waits in `transfert_en_attente`, since a transfer needs an answered call.
std::optional<std::string> transfert_avant_reponse(Coeur& c, std::string_view id, std::string_view cible) {
    if (auto r = verifier_cible_transfert(c, cible)) return r;
    return operation_appel(c, [&](EtatCoeur& e) -> Decision {
        auto adresse = uri_cible(e.appels, cible);
        if (!adresse) return std::unexpected(adresse.error());
        auto a = trouver_appel_ouvert(e.appels.appels, id);
        if (!a) return std::unexpected(a.error());
        auto& appel = **a;
        if (appel.vue.phase != PhaseAppel::sonne)
            return refus("L'appel ne sonne plus : utilisez « Transférer » pendant l'appel.");
        if (appel.vue.via_standard)
            return refus(
                "Un appel du standard ne se transfère pas encore avant réponse : décrochez, ou laissez-le "
                "passer "
                "à l'IA.");
        if (!appel.id_moteur) return refus(texte_appel_inconnu_moteur);
        appel.transfert_en_attente = *adresse;
        appel.refuse = true;
        appel.vue.transfert_vers = std::string(cible);
        appel.vue.phase = PhaseAppel::transfert;
        return Effets{commande(moteur::Accepter{*appel.id_moteur})};
    });
}

std::expected<std::string, std::string> debuter_transfert_assiste(Coeur& c, std::string_view id,
                                                                  std::string_view cible,
                                                                  const std::optional<std::string>& note) {
    if (auto r = controler_micro_visio(c, cible)) return std::unexpected(*r);
    const auto maintenant = c.maintenant();
    if (auto r = operation_appel(
            c, [&](EtatCoeur& e) { return preparer_consultation(e.appels, id, cible, maintenant, false); }))
        return std::unexpected(*r);
    // Reached only when the consultation was accepted, so a refused request leaves no note behind.
    // The note is filed under the origin's id, which is also the id returned.
    if (note) c.services->retenir_note_transfert(c, id, cible, *note);
    return std::string(id);
}

// `id` names the call to talk to, and the other one of the pair is put on hold. Either the
// customer or the adviser can be named.
std::optional<std::string> basculer(Coeur& c, std::string_view id) {
    if (auto r = refus_visio_reprise(c, id)) return r;
    return operation_appel(c, [&](EtatCoeur& e) -> Decision {
        auto& appels = e.appels.appels;
        if (auto a = trouver_appel_ouvert(appels, id); !a) return std::unexpected(a.error());
        auto p = trouver_paire_transfert(appels, id);
        if (!p) return refus(texte_appel_termine);
        if (!appels[p->origine].transfert_assiste || !p->consultation_trouvee)
            return refus("Aucun conseiller en ligne : appelez d'abord un conseiller.");
        auto& origine = appels[p->origine];
        auto& consultation = appels[p->consultation];
        if (origine.vue.conference) return refus("En conférence, tout le monde s'entend déjà.");
        if (!origine.ouvert() || !consultation.ouvert()) return refus(texte_appel_termine);
        if (!consultation.decroche())
            return refus("Le conseiller n'a pas encore décroché : « Annuler » pour reprendre le client.");
        const bool nomme_consultation = consultation.vue.id == id;
        auto& nomme = nomme_consultation ? consultation : origine;
        auto& autre = nomme_consultation ? origine : consultation;
        // Asking for the call already in conversation succeeds without sending anything, so a
        // repeated request is harmless.
        if (nomme.vue.phase == PhaseAppel::en_cours) return Effets{};
        // Both engine ids are required before either wish changes; otherwise one call could be
        // held without the other being resumed.
        if (!nomme.id_moteur || !autre.id_moteur) return refus(texte_pas_etabli);
        // The phase of the held call depends on its role: naming the consultation puts the origin
        // in `transfert`, while naming the origin puts the consultation in `attente`. The hold is
        // queued before the resume.
        auto effets =
            vouloir_attente(autre, nomme_consultation ? PhaseAppel::transfert : PhaseAppel::attente);
        for (auto& e : vouloir_attente(nomme, PhaseAppel::en_cours))
            effets.push_back(std::move(e));
        return effets;
    });
}

std::optional<std::string> annuler_transfert_assiste(Coeur& c, std::string_view id) {
    if (auto r = refus_visio_reprise(c, id)) return r;
    return operation_appel(c, [&](EtatCoeur& e) -> Decision {
        auto& appels = e.appels.appels;
        auto p = trouver_paire_transfert(appels, id);
        if (!p || !appels[p->origine].transfert_assiste) return refus(texte_aucun_transfert);
        auto& origine = appels[p->origine];
        // Copied now because the reset on the next line destroys the preparation. The pair was
        // also found beforehand: once the link is cleared, the consultation could no longer be
        // reached from the origin.
        const bool par_moteur = origine.transfert_assiste->par_moteur;
        origine.transfert_assiste.reset();
        Effets effets;
        if (par_moteur) effets.push_back(commande(moteur::AnnulerTransfertAssiste{}));
        if (p->consultation_trouvee) {
            const auto& consultation = appels[p->consultation];
            if (consultation.ouvert() && consultation.id_moteur)
                effets.push_back(commande(moteur::Raccrocher{*consultation.id_moteur}));
        }
        // The customer is taken back whether or not a consultation had started.
        for (auto& e : vouloir_attente(origine, PhaseAppel::en_cours))
            effets.push_back(std::move(e));
        origine.vue.lie_a.reset();
        return effets;
    });
}

std::optional<std::string> inviter(Coeur& c, std::string_view id, std::string_view cible) {
    if (auto r = controler_micro_visio(c, cible)) return r;
    if (auto r = verifier_cible_transfert(c, cible)) return r;
    const auto maintenant = c.maintenant();
    return operation_appel(c, [&](EtatCoeur& e) -> Decision {
        auto& appels = e.appels.appels;
        // One open call plus the user and the guest makes three, so a second open call, even on
        // hold, is enough to refuse.
        if (std::count_if(appels.begin(), appels.end(), [](const Appel& a) { return a.ouvert(); }) > 1)
            return refus(texte_trois_personnes);
        auto a = trouver_appel_ouvert(appels, id);
        if (!a) return std::unexpected(a.error());
        // preparer_consultation makes this check too, but its text speaks of a transfer; testing
        // here first gives wording that fits an invitation.
        if (!(*a)->decroche())
            return refus("Décrochez d'abord : l'invitation se fait pendant la conversation.");
        return preparer_consultation(e.appels, id, cible, maintenant, true);
    });
}

std::optional<std::string> joindre_conference(Coeur& c, std::string_view id) {
    if (auto r = refus_visio_reprise(c, id)) return r;
    return operation_appel(c, [&](EtatCoeur& e) { return verifier_conference(e.appels, id); });
}

// Lets the user step out while the two others stay connected, by turning the conference into an
// attended transfer completed at once.
std::optional<std::string> quitter_conference(Coeur& c, std::string_view id) {
    const auto maintenant = c.maintenant();
    return operation_appel(c, [&](EtatCoeur& e) -> Decision {
        auto& appels = e.appels.appels;
        auto a = trouver_appel_ouvert(appels, id);
        if (!a) return std::unexpected(a.error());
        auto* nomme = *a;
        if (!nomme->vue.conference) return refus(texte_aucune_conference);
        Appel* origine = nullptr;
        Appel* consultation = nullptr;
        if (auto p = trouver_paire_transfert(appels, id);
            p && appels[p->origine].transfert_assiste && p->consultation_trouvee) {
            origine = &appels[p->origine];
            consultation = &appels[p->consultation];
        } else {
            // Without a recorded pair, the partner is the first other open call flagged as in
            // conference.
            auto autre = std::find_if(appels.begin(), appels.end(), [&](const Appel& x) {
                return &x != nomme && x.ouvert() && x.vue.conference;
            });
            if (autre == appels.end()) return refus(texte_aucune_conference);
            // The incoming call is taken as the customer's. If the named call is outgoing, the
            // other one becomes the origin, whatever its direction.
            origine = nomme->vue.sens == Sens::entrant ? nomme : &*autre;
            consultation = nomme->vue.sens == Sens::entrant ? &*autre : nomme;
            // The missing link is rebuilt in both directions, because achever_transfert_assiste
            // receives the consultation's id and follows it back to the origin. `par_moteur` is
            // false, so the origin is transferred by a direct command instead of an engine-run
            // attended transfer.
            origine->transfert_assiste =
                TransfertAssiste{consultation->uri_distante, consultation->vue.id, maintenant, false, false};
            consultation->consultation_de = origine->vue.id;
        }
        if (origine->vue.via_standard)
            return refus(
                "Le standard ne prend pas encore le transfert : restez dans la conférence, ou retirez le "
                "conseiller.");
        return achever_transfert_assiste(e.appels, consultation->vue.id);
    });
}

std::optional<std::string> transferer_a_qor(Coeur& c, std::string_view id) {
    std::optional<std::string> numero;
    {
        // The directory is read before the state lock is taken, and the block releases that lock
        // before operation_appel works on the state.
        const auto annuaire = c.ports().annuaire_garde();
        const auto qor_derive = c.ports().annuaire_derive().qor_annuaire;
        auto e = etat_coeur(c).verrouiller();
        std::optional<std::string> organisation;
        // The organisation comes from the computed views, not from the raw call. If the id is not
        // found, the number is looked up without one.
        for (const auto& v : vues_appels(e->appels.appels, c.maintenant()))
            if (v.id == id) {
                organisation = v.organisation;
                break;
            }
        numero = numero_assistant_ligne(*e, annuaire ? &*annuaire : nullptr, qor_derive, organisation);
    }
    if (!numero) return std::string("Qor n'est pas joignable en transfert : le cabinet ne l'a pas déclarée.");
    return operation_appel(c,
                           [&](EtatCoeur& e) { return preparer_transfert_aveugle(e.appels, id, *numero); });
}

std::optional<std::string> conserver_enregistrement(Coeur& c, std::string_view id) {
    return operation_appel(c, [&](EtatCoeur& e) -> Decision {
        auto a = trouver_appel_ouvert(e.appels.appels, id);
        if (!a) return std::unexpected(a.error());
        auto& appel = **a;
        // Accepting clears this flag below, so a second request for the same call is refused.
        if (!appel.vue.enregistrement_proposable)
            return refus("L'enregistrement n'est pas proposé pour cet appel.");
        appel.enregistrement_conserve = true;
        appel.vue.enregistre = true;
        appel.vue.enregistrement_proposable = false;
        // No engine command is needed: keeping the recording only changes flags on the call.
        return Effets{};
    });
}

}  // namespace tarvenn::coeur
