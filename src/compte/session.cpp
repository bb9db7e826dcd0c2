/*
 * Stores the account session in the vault and decides whether a new token may change the device's
 * owner. A login answer first goes through retenir_connexion_verifiee, which keeps its token,
 * account and time in a single slot of EtatCompte. enregistrer_session_mobile then looks for that
 * proof: with it, the owner is settled and the lock code removed; without it, only the session is
 * written. The proof slot, the lock code and the last check each have their own mutex, and the
 * vault holds what must outlive the process.
 */
#include "compte/session.h"

#include "coeur/coeur.h"
#include "commun/json_analyse.h"
#include "commun/json_ecriture.h"
#include "compte/effacement.h"

#include <openssl/crypto.h>

namespace tarvenn::compte {
namespace {

using commun::Json;

bool caractere_jeton(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == '~' || c == '+' || c == '/' || c == '=';
}

// Equal lengths, then every byte compared whatever the earlier ones gave.
bool jetons_egaux(const std::string& a, const std::string& b) {
    // CRYPTO_memcmp reads the same number of bytes from both sides, so unequal lengths must be
    // turned away first.
    if (a.size() != b.size()) return false;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Replaces the slot's content, zeroing the token it held.
void vider_preuve(std::optional<PreuveConnexion>& slot) {
    if (slot) effacer_texte(slot->jeton);
    slot.reset();
}

std::optional<std::string> texte_non_vide(const Json& objet, const char* cle) {
    auto it = objet.find(cle);
    if (it == objet.end() || !it->is_string()) return std::nullopt;
    auto texte = it->get<std::string>();
    if (texte.empty()) return std::nullopt;
    return texte;
}

// The proof's account when the slot holds a proof of this very token, no older than the bound; the slot is
// emptied then, and left untouched otherwise.
std::optional<std::optional<std::string>> prendre_preuve(coeur::Coeur& c, EtatCompte& compte,
                                                         const std::string& jeton) {
    // The outer optional says whether a proof was found, the inner one whether that proof named an
    // account. With a proof taken at 1,000 ms, a reading of 601,000 still counts and 601,001 does
    // not. A reading below the proof's instant is refused before the subtraction, which would
    // otherwise wrap around.
    const auto maintenant = c.horloge->maintenant_monotone_ms();
    std::lock_guard garde(compte.verrou_connexion);
    auto& slot = compte.connexion_verifiee;
    if (!slot || !maintenant || *maintenant < slot->instant_ms) return std::nullopt;
    if (*maintenant - slot->instant_ms > duree_preuve_ms) return std::nullopt;
    if (!jetons_egaux(slot->jeton, jeton)) return std::nullopt;
    std::optional<std::string> verifie = slot->compte;
    vider_preuve(slot);
    return verifie;
}

std::expected<EtatSession, std::string> ecrire_session(Coffre& coffre, const SessionRangee& session) {
    std::string texte = json_session_rangee(session);
    auto ecrit = coffre.ecrire_secret(secrets::session_mobile, texte);
    effacer_texte(texte);
    if (!ecrit) return std::unexpected(std::move(ecrit.error()));
    // The state returned is read back from the vault, not built from the argument, so it shows
    // what was really stored.
    return charger_session_mobile(coffre);
}

std::expected<EtatSession, std::string> session_non_verifiee(Coffre& coffre, EtatCompte& compte,
                                                             std::string jeton,
                                                             std::optional<std::string> compte_id) {
    auto titulaire = coffre.charger_secret(secrets::compte_titulaire);
    if (!titulaire) return std::unexpected(std::move(titulaire.error()));
    // With no recorded owner, session_verifiee takes the stored session's account as the current
    // one. While a lock code is set, an unproven id is therefore dropped: kept, it could make a
    // later proven login look like the same account and skip the wipe.
    if (!*titulaire) {
        auto code = code_app_present(coffre, compte);
        if (!code) return std::unexpected(std::move(code.error()));
        if (*code) compte_id.reset();
    }
    SessionRangee session{std::move(jeton), std::move(compte_id)};
    auto etat = ecrire_session(coffre, session);
    effacer_texte(session.jeton);
    return etat;
}

std::expected<EtatSession, std::string> session_verifiee(coeur::Coeur& c, EtatCompte& compte,
                                                         std::string jeton,
                                                         std::optional<std::string> verifie) {
    Coffre& coffre = *c.coffre;
    auto titulaire = coffre.charger_secret(secrets::compte_titulaire);
    if (!titulaire) return std::unexpected(std::move(titulaire.error()));
    std::optional<std::string> actuel = *titulaire;
    // This must be read before ecrire_session replaces the session, or the new account would be
    // compared with itself.
    if (!actuel) actuel = charger_session_mobile(coffre).compte_id;
    // An unknown account on either side counts as a change. Stored "a" and proven "a" is no
    // change; stored "a" with a proof naming no account is one, and so is a proven "a" with
    // nothing stored.
    const bool change = !verifie || !actuel || *verifie != *actuel;
    if (change) {
        auto code = code_app_present(coffre, compte);
        if (!code) return std::unexpected(std::move(code.error()));
        if (*code) {
            // The wipe comes before the new session is written: done later it could touch the new
            // data, and if it fails the new session and owner are not stored.
            if (auto efface = effacer_donnees_compte(c); !efface)
                return std::unexpected(std::move(efface.error()));
        }
    }
    SessionRangee session{std::move(jeton), verifie};
    auto ecrit = ecrire_session(coffre, session);
    effacer_texte(session.jeton);
    if (!ecrit) return std::unexpected(std::move(ecrit.error()));
    // A proof without an account clears the owner, so the next login cannot be matched against a
    // stale one.
    auto owner = verifie ? coffre.ecrire_secret(secrets::compte_titulaire, *verifie)
                         : coffre.effacer_secret(secrets::compte_titulaire);
    if (!owner) return std::unexpected(std::move(owner.error()));
    {
        // retirer_code_app expects this mutex to be held, while code_app_present takes it by
        // itself and so must stay outside the block. The lock code goes last: an earlier failure
        // leaves it in place.
        std::lock_guard garde(compte.verrou_code_app);
        if (auto retire = retirer_code_app(coffre, compte); !retire)
            return std::unexpected(std::move(retire.error()));
    }
    return charger_session_mobile(coffre);
}

}  // namespace

bool jeton_valide(std::string_view jeton) {
    if (jeton.size() < 20 || jeton.size() > 512) return false;
    for (char ch : jeton)
        if (!caractere_jeton(ch)) return false;
    return true;
}

std::string json_session_rangee(const SessionRangee& session) {
    Json j = Json::object();
    j["jeton"] = session.jeton;
    j["compteId"] = commun::texte_ou_nul(session.compte_id);
    return j.dump();
}

std::optional<SessionRangee> lire_session_rangee(std::string_view texte) {
    Json j = commun::analyser_json_borne<Json>(texte);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    auto jeton = j.find("jeton");
    if (jeton == j.end() || !jeton->is_string()) return std::nullopt;
    SessionRangee session{jeton->get<std::string>(), std::nullopt};
    // The parsed tree holds its own copy of the token, which is zeroed through a reference because
    // `get` returned another one.
    effacer_texte(jeton->get_ref<std::string&>());
    if (auto id = j.find("compteId"); id != j.end() && !id->is_null()) {
        // A `compteId` that is neither text nor null rejects the whole session, so the token
        // already copied out is zeroed first.
        if (!id->is_string()) {
            effacer_texte(session.jeton);
            return std::nullopt;
        }
        session.compte_id = id->get<std::string>();
    }
    return session;
}

commun::Json json_etat_session(const EtatSession& etat) {
    Json j = Json::object();
    j["ouverte"] = etat.ouverte;
    j["compteId"] = commun::texte_ou_nul(etat.compte_id);
    return j;
}

EtatSession charger_session_mobile(Coffre& coffre) {
    auto texte = coffre.charger_secret(secrets::session_mobile);
    // A vault error and a missing item give the same closed state, so callers that must tell them
    // apart have to read the vault themselves.
    if (!texte || !*texte) return {};
    auto session = lire_session_rangee(**texte);
    effacer_texte(**texte);
    if (!session) return {};
    effacer_texte(session->jeton);
    return {true, std::move(session->compte_id)};
}

std::optional<std::string> relire_session_mobile(Coffre& coffre) {
    auto texte = coffre.charger_secret(secrets::session_mobile);
    if (!texte || !*texte) return std::nullopt;
    auto session = lire_session_rangee(**texte);
    effacer_texte(**texte);
    if (!session) return std::nullopt;
    return std::move(session->jeton);
}

void retenir_connexion_verifiee(coeur::Coeur& c, EtatCompte& compte, std::string_view corps) {
    std::string copie(corps);
    Json j = commun::analyser_json_borne<Json>(copie);
    effacer_texte(copie);
    // A body that is unreadable, has no valid token or comes without a clock reading returns early
    // and leaves an earlier proof in its slot.
    if (j.is_discarded() || !j.is_object()) return;
    std::optional<std::string> jeton;
    if (auto it = j.find("jeton"); it != j.end() && it->is_string()) {
        jeton = it->get<std::string>();
        effacer_texte(it->get_ref<std::string&>());
    }
    auto identifiant = texte_non_vide(j, "compte");
    if (!jeton) return;
    if (!jeton_valide(*jeton)) {
        effacer_texte(*jeton);
        return;
    }
    const auto instant = c.horloge->maintenant_monotone_ms();
    if (!instant) {
        // Without a reading the proof could never be dated: nothing is kept.
        effacer_texte(*jeton);
        return;
    }
    std::lock_guard garde(compte.verrou_connexion);
    // One proof is kept at a time: a newer login replaces the older one, whose token is zeroed
    // first.
    vider_preuve(compte.connexion_verifiee);
    compte.connexion_verifiee.emplace(PreuveConnexion{std::move(*jeton), std::move(identifiant), *instant});
}

std::expected<EtatSession, std::string> enregistrer_session_mobile(coeur::Coeur& c, EtatCompte& compte,
                                                                   std::optional<std::string> jeton,
                                                                   std::optional<std::string> compte_id) {
    Coffre& coffre = *c.coffre;
    if (!jeton) {
        // Closing the session deletes only this item. The owner and the lock code stay, so the
        // next proven login can still be compared with the previous account.
        if (auto efface = coffre.effacer_secret(secrets::session_mobile); !efface)
            return std::unexpected(std::move(efface.error()));
        return charger_session_mobile(coffre);
    }
    if (!jeton_valide(*jeton)) {
        effacer_texte(*jeton);
        return std::unexpected(std::string(texte_session_illisible));
    }
    // Taking the proof uses it up, even if a later step fails: the same token sent again follows
    // the unverified path unless a new login has been recorded.
    auto verifie = prendre_preuve(c, compte, *jeton);
    if (!verifie) return session_non_verifiee(coffre, compte, std::move(*jeton), std::move(compte_id));
    return session_verifiee(c, compte, std::move(*jeton), std::move(*verifie));
}

std::expected<bool, std::string> code_app_present(Coffre& coffre, EtatCompte& compte) {
    std::lock_guard garde(compte.verrou_code_app);
    // Either item alone counts as a lock code being set, and a vault error is passed on rather
    // than read as "no code".
    for (const char* nom : {secrets::code_app, secrets::code_app_essais}) {
        auto lu = coffre.charger_secret(nom);
        if (!lu) return std::unexpected(std::move(lu.error()));
        if (*lu) {
            effacer_texte(**lu);
            return true;
        }
    }
    return false;
}

std::expected<void, std::string> retirer_code_app(Coffre& coffre, EtatCompte& compte) {
    {
        // The last check is forgotten before the vault is touched, so it does not survive a failed
        // deletion. Its mutex is released before the vault calls.
        std::lock_guard garde(compte.verrou_derniere_verification);
        compte.derniere_verification.reset();
    }
    return effacer_secrets_code_app(coffre);
}

std::expected<void, std::string> effacer_secrets_code_app(Coffre& coffre) {
    // If the second deletion fails, `code-app` is still there, so code_app_present keeps answering
    // true and the removal can be run again.
    if (auto r = coffre.effacer_secret(secrets::code_app_essais); !r) return r;
    return coffre.effacer_secret(secrets::code_app);
}

}  // namespace tarvenn::compte
