/*
 * Translates typed commands into the engine's textual ones, queues them with a reply, and picks
 * values out of reply texts. A command is first turned into pairs along with the list of caller
 * texts it contains; these are checked before anything is queued, so a refused command sends
 * nothing at all. Refusals and a closed queue come back through the same kind of reply as the
 * engine's own answers, so callers have one path to handle. The two readers at the end work on
 * text alone and touch no queue.
 */
#include "moteur/commande_moteur.h"

#include <charconv>
#include <string>
#include <system_error>

#include "commun/texte.h"

namespace tarvenn::moteur {

namespace {

// Merges the lambdas into one visitor. Adding a kind to `CommandeMoteur` without a lambda for it
// below fails to compile.
template <class... F>
struct Surcharge : F... {
    using F::operator()...;
};

// An address of record cut before its first ";".
std::string avant_point_virgule(const std::string& texte) {
    // Without a ";" `find` gives `npos` and the whole text is kept; "sip:a@b;x=1" becomes
    // "sip:a@b".
    return texte.substr(0, texte.find(';'));
}

// The views point into the command being translated, not into `paires`, so they stay valid when
// the pairs are moved, but only while the command lives.
struct Traduction {
    std::vector<PaireCommande> paires;
    // Texts that must hold neither control characters nor white space.
    std::vector<std::string_view> stricts;
    // Texts that must hold no control character.
    std::vector<std::string_view> lignes;
};

// Checks nothing itself: each case must list every caller text it puts into a pair, or that text
// goes out unchecked.
Traduction traduire(const CommandeMoteur& commande) {
    auto seule = [](std::string c, std::string p) {
        return std::vector<PaireCommande>{{std::move(c), std::move(p)}};
    };
    // For commands that carry no call id of their own: "callfind" names the call first. The
    // connection sends the second command only once the first has succeeded.
    auto apres_callfind = [](const std::string& appel, std::string c, std::string p) {
        return std::vector<PaireCommande>{{"callfind", appel}, {std::move(c), std::move(p)}};
    };
    auto oui_non = [](bool b) { return std::string(b ? "yes" : "no"); };
    return std::visit(
        Surcharge{
            [&](const AjouterCompte& c) {
                // An account line may contain spaces, so only control characters are refused.
                return Traduction{seule("uanew", c.ligne), {}, {c.ligne}};
            },
            [&](const RetirerCompte& c) {
                // The whole account text is checked, including the part after ";" that is not
                // sent.
                return Traduction{seule("uadel", avant_point_virgule(c.compte)), {c.compte}, {}};
            },
            [&](const ReglerStun& c) {
                // A space separates the two values, which is why neither may contain one. Account
                // "sip:a@b;x=1" with "stun:h" gives "sip:a@b stun:h"; without a server the address
                // goes alone.
                std::string params = avant_point_virgule(c.compte);
                std::vector<std::string_view> stricts{c.compte};
                if (c.stun) {
                    params += ' ';
                    params += *c.stun;
                    stricts.push_back(*c.stun);
                }
                return Traduction{seule("uastun", std::move(params)), std::move(stricts), {}};
            },
            [&](const RetirerTousComptes&) {
                return Traduction{seule("uadelall", ""), {}, {}};
            },
            [&](const Composer& c) {
                return Traduction{seule("dial", c.uri), {c.uri}, {}};
            },
            [&](const Accepter& c) {
                return Traduction{seule("accept", c.appel), {c.appel}, {}};
            },
            [&](const Raccrocher& c) {
                return Traduction{seule("hangup", c.appel), {c.appel}, {}};
            },
            [&](const RefuserOccupe& c) {
                // Options follow the call id after a space, so a space inside the id would be read
                // as the start of further options; the strict check excludes that.
                return Traduction{seule("hangup", c.appel + " scode=486 reason=Busy"), {c.appel}, {}};
            },
            [&](const RaccrocherRemplace& c) {
                return Traduction{seule("hangup", c.appel + " scode=487 reason=Replaced"), {c.appel}, {}};
            },
            [&](const ReglerInscription& c) {
                // Built from numbers only, so there is no text to check: interval 60 and index 2
                // give "60 2".
                return Traduction{
                    seule("uareg", std::to_string(c.intervalle) + " " + std::to_string(c.index)), {}, {}};
            },
            [&](const Attente& c) {
                return Traduction{seule(c.active ? "hold" : "resume", c.appel), {c.appel}, {}};
            },
            [&](const Muet& c) {
                return Traduction{apres_callfind(c.appel, "mute", oui_non(c.actif)), {c.appel}, {}};
            },
            [&](const Dtmf& c) {
                return Traduction{apres_callfind(c.appel, "sndcode", c.touches), {c.appel, c.touches}, {}};
            },
            [&](const Transferer& c) {
                return Traduction{apres_callfind(c.appel, "transfer", c.cible), {c.appel, c.cible}, {}};
            },
            [&](const DebuterTransfertAssiste& c) {
                return Traduction{apres_callfind(c.appel, "atransferstart", c.cible), {c.appel, c.cible}, {}};
            },
            [&](const ExecuterTransfertAssiste& c) {
                return Traduction{apres_callfind(c.appel, "atransferexec", ""), {c.appel}, {}};
            },
            [&](const AnnulerTransfertAssiste&) {
                return Traduction{seule("atransferabort", ""), {}, {}};
            },
            [&](const Conference&) {
                return Traduction{seule("conference", ""), {}, {}};
            },
            [&](const NePasDeranger& c) {
                return Traduction{seule("dnd", oui_non(c.actif)), {}, {}};
            },
            [&](const Renvoi& c) {
                // Without a target the command still goes out, with empty params, and there is
                // nothing to check.
                std::vector<std::string_view> stricts;
                if (c.cible) stricts.push_back(*c.cible);
                return Traduction{seule("cfu", c.cible.value_or("")), std::move(stricts), {}};
            },
            [&](const ChoisirMicro& c) {
                return Traduction{
                    seule("ausrc", std::string(pilote_audio) + "," + c.peripherique), {c.peripherique}, {}};
            },
            [&](const ChoisirHautParleur& c) {
                return Traduction{
                    seule("auplay", std::string(pilote_audio) + "," + c.peripherique), {c.peripherique}, {}};
            },
            [&](const DiagnosticAudio& c) {
                return Traduction{apres_callfind(c.appel, "audio_debug", ""), {c.appel}, {}};
            },
        },
        commande);
}

}  // namespace

// One bad text refuses the whole command, so a two-step command is never half queued.
std::expected<std::vector<PaireCommande>, std::string> commandes_moteur(const CommandeMoteur& commande) {
    // The texts checked are views into `commande`, which outlives this call.
    auto t = traduire(commande);
    for (auto texte : t.stricts) {
        if (commun::contient_controle_ou_espace(texte))
            return std::unexpected(std::string(texte_parametre_refuse));
    }
    for (auto texte : t.lignes) {
        if (commun::contient_controle(texte)) return std::unexpected(std::string(texte_parametre_refuse));
    }
    // `paires` is a member of `t`, so a plain return would copy it; the move is explicit.
    return std::move(t.paires);
}

// Also what the connection compares batches with to recognise the stop, so both uses change
// together.
std::vector<PaireCommande> commandes_quitter() {
    return {{"quit", ""}};
}

ReceptionReponse envoyer_lot(const EmetteurCommandes& file, std::vector<PaireCommande> commandes) {
    auto [envoi, reception] = creer_reponse();
    auto refuse = file.envoyer(LotCommandes{std::move(commandes), std::move(envoi)});
    // A closed queue hands the batch back with its reply inside, and it is completed here so that
    // the caller does not wait for ever.
    if (!refuse) refuse.error().reponse.repondre(std::unexpected(std::string(texte_moteur_arrete)));
    return reception;
}

ReceptionReponse encoder_commande(const EmetteurCommandes& file, const CommandeMoteur& commande) {
    auto commandes = commandes_moteur(commande);
    if (!commandes) {
        // Nothing is queued for a refused command: a fresh reply is completed on the spot and its
        // receiving end returned.
        auto [envoi, reception] = creer_reponse();
        envoi.repondre(std::unexpected(commandes.error()));
        return reception;
    }
    return envoyer_lot(file, std::move(*commandes));
}

// Only the first occurrence of the key counts, and the number must follow it directly. With key
// "x=", "x=12.5ms" gives 12.5, while "x= 3" gives none.
std::optional<double> lire_nombre_apres(std::string_view donnees, std::string_view cle) {
    auto pos = donnees.find(cle);
    if (pos == std::string_view::npos) return std::nullopt;
    auto debut = pos + cle.size();
    auto fin = debut;
    while (fin < donnees.size() &&
           (donnees[fin] == '-' || donnees[fin] == '.' || (donnees[fin] >= '0' && donnees[fin] <= '9'))) {
        ++fin;
    }
    if (fin == debut) return std::nullopt;
    double valeur = 0;
    auto [p, ec] = std::from_chars(donnees.data() + debut, donnees.data() + fin, valeur);
    // The whole run must be one number: in "1-2" or "1.2.3" parsing stops early, so the result is
    // none rather than a partial value.
    if (ec != std::errc() || p != donnees.data() + fin) return std::nullopt;
    return valeur;
}

// Goes line by line; "ok\ncall id: abc" skips the first line and gives "abc".
std::optional<std::string> lire_appel_compose(std::string_view texte) {
    while (true) {
        auto fin = texte.find('\n');
        auto ligne = commun::rogner(texte.substr(0, fin));
        if (ligne.size() >= 8 && ligne.starts_with("call id:")) {
            auto id = commun::rogner(ligne.substr(8));
            // A matching line with an empty id ends the search; later lines are not tried.
            if (id.empty()) return std::nullopt;
            return std::string(id);
        }
        // No newline was found, so this was the last line.
        if (fin == std::string_view::npos) return std::nullopt;
        texte = texte.substr(fin + 1);
    }
}

}  // namespace tarvenn::moteur
