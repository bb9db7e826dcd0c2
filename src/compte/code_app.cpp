/*
 * Keeps the four-digit lock code: it stores a salted derivation of the code, checks candidates
 * against it, and counts failures in a separate vault record. The public operations hold
 * verrou_code_app around the attempt record and the stored code, and the private helpers expect it
 * to be held already. A check reads the record, refuses during a lock or a wait, writes the
 * attempt as failed, then derives and compares. Success erases the record and leaves a time mark
 * in the account state, which a later change or removal can spend once in place of the old code.
 */
#include "compte/code_app.h"

#include "coeur/coeur.h"
#include "coffre/echecs_sauvegarde.h"
#include "commun/json_ecriture.h"
#include "compte/session.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <array>
#include <limits>
#include <mutex>

namespace tarvenn::compte {
namespace {

using commun::Json;

// Codes refused as too common although they pass the other rules.
constexpr std::array<std::string_view, 4> codes_refuses = {"2580", "1004", "1122", "6969"};

std::unexpected<std::string> refus(const char* mot) {
    return std::unexpected(std::string(mot));
}

constexpr std::string_view cible_journal_code = "tarvenn_phone_lib::compte";

std::expected<void, std::string> ecrire_essais_code(Coffre& coffre, const Essais& essais) {
    return coffre.ecrire_secret(secrets::code_app_essais, json_essais(essais));
}

// The attempt record, with its mark set or moved back to the clock when needed (written back if possible).
std::expected<Essais, std::string> charger_essais_code(coeur::Coeur& c) {
    auto lu = c.coffre->charger_secret(secrets::code_app_essais);
    if (!lu) return std::unexpected(std::move(lu.error()));
    Essais essais;
    // A record that does not read is replaced by essais_verrouilles, not by the fresh record used
    // when nothing is stored, so damage does not restart the count.
    if (*lu) essais = lire_essais(**lu).value_or(essais_verrouilles);
    if (essais.restant_ms == 0) return essais;
    const auto maintenant = c.horloge->maintenant_monotone_ms();
    // Without a clock reading the mark can be neither set nor compared, so the record goes back as
    // it was stored.
    if (!maintenant) return essais;
    // The mark moved here is used for this check whatever the vault says; a failed save only means it is
    // set again at the next check.
    if (!essais.repere_ms) {
        essais.repere_ms = *maintenant;
        coffre::noter_sauvegarde(cible_journal_code, secrets::code_app_essais,
                                 ecrire_essais_code(*c.coffre, essais));
    } else if (*maintenant < *essais.repere_ms) {
        // A clock below the mark has started again, for instance after a reboot. Its reading is
        // taken as time already waited: with 300000 ms left, a mark at 5000000 and a clock at
        // 40000, 260000 ms remain and the mark becomes 40000.
        essais.restant_ms = essais.restant_ms > *maintenant ? essais.restant_ms - *maintenant : 0;
        essais.repere_ms = *maintenant;
        coffre::noter_sauvegarde(cible_journal_code, secrets::code_app_essais,
                                 ecrire_essais_code(*c.coffre, essais));
    }
    return essais;
}

// The wall-clock end of the running wait, none when no wait runs.
std::optional<std::int64_t> fin_attente(coeur::Coeur& c, const Essais& essais) {
    // The time left comes from the monotonic clock and the wall clock only dates its end, so
    // changing the system time moves the displayed end without shortening the wait.
    const std::uint64_t reste = attente_code_restante(essais, c.horloge->maintenant_monotone_ms());
    if (reste == 0) return std::nullopt;
    const std::int64_t mur = c.maintenant();
    const std::uint64_t max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // Saturates instead of overflowing when the remaining wait would pass the largest signed
    // value.
    if (mur >= 0 && reste > max - static_cast<std::uint64_t>(mur))
        return std::numeric_limits<std::int64_t>::max();
    return mur + static_cast<std::int64_t>(reste);
}

std::expected<bool, std::string> code_defini(Coffre& coffre) {
    auto lu = coffre.charger_secret(secrets::code_app);
    if (!lu) return std::unexpected(std::move(lu.error()));
    if (!*lu) return false;
    // The text was loaded only to learn whether it exists, so it is wiped at once.
    effacer_texte(**lu);
    return true;
}

// The check itself; the caller holds the lock-code mutex.
std::expected<ResultatVerification, std::string> verifier(coeur::Coeur& c, EtatCompte& compte,
                                                          std::string_view code) {
    auto essais = charger_essais_code(c);
    if (!essais) return std::unexpected(std::move(essais.error()));
    // Lock and wait are tested before the format, so even a malformed code gets the lock or wait
    // answer while one applies.
    if (essais->erreurs >= limite_erreurs_code) return ResultatVerification{false, std::nullopt, 0, true};
    if (auto fin = fin_attente(c, *essais))
        return ResultatVerification{false, fin, limite_erreurs_code - essais->erreurs, false};
    // A malformed code, a missing code and an unreadable stored one all return before the count is
    // written, so they cost no attempt.
    if (!code_bien_forme(code)) return refus(mots_code::format);

    auto lu = c.coffre->charger_secret(secrets::code_app);
    if (!lu) return std::unexpected(std::move(lu.error()));
    if (!*lu) return refus(mots_code::aucun_code);
    auto rangee = lire_empreinte_rangee(**lu);
    effacer_texte(**lu);
    if (!rangee) return std::unexpected(std::move(rangee.error()));

    // Counted before the derivation: an attempt cut short still counts as a failure.
    const auto maintenant = c.horloge->maintenant_monotone_ms();
    // The wait is chosen from the count before this attempt: with 3 failures recorded, the record
    // written holds 4 and the wait given by attente_apres_echec(3).
    const Essais compte_essai{essais->erreurs + 1, attente_apres_echec(essais->erreurs), maintenant};
    // If the count cannot be saved, the candidate is not tried; otherwise attempts could go on
    // uncounted.
    if (auto ecrit = ecrire_essais_code(*c.coffre, compte_essai); !ecrit)
        return std::unexpected(std::move(ecrit.error()));

    // Uses the parameters and salt stored with the code, not the current settings, so a code set
    // under older parameters can still be checked.
    auto derive = deriver_code_app(rangee->parametres, code, rangee->sel);
    if (!derive) {
        OPENSSL_cleanse(rangee->empreinte.data(), rangee->empreinte.size());
        return std::unexpected(std::move(derive.error()));
    }
    const bool egal = egal_temps_constant(*derive, rangee->empreinte);
    OPENSSL_cleanse(derive->data(), derive->size());
    OPENSSL_cleanse(rangee->empreinte.data(), rangee->empreinte.size());

    if (egal) {
        // Left behind, the old count still weighs on the next wrong codes: logged.
        coffre::noter_suppression(cible_journal_code, secrets::code_app_essais,
                                  c.coffre->effacer_secret(secrets::code_app_essais));
        // The mark has its own mutex, taken here while the lock-code mutex is held. Other code
        // that needs both must take them in the same order.
        std::lock_guard garde(compte.verrou_derniere_verification);
        compte.derniere_verification = c.horloge->maintenant_monotone_ms();
        return ResultatVerification{true, std::nullopt, std::nullopt, false};
    }
    // On reaching the limit the answer gives no end time and zero attempts left, because no wait
    // ends the lock. Below it, the remaining attempts already count this failure.
    const bool dixieme = compte_essai.erreurs >= limite_erreurs_code;
    return ResultatVerification{false, dixieme ? std::nullopt : fin_attente(c, compte_essai),
                                dixieme ? 0 : limite_erreurs_code - compte_essai.erreurs, dixieme};
}

// Accepts when no code exists, when the old code given is right, or once after a recent successful check.
std::expected<void, std::string> exiger_ancien_code(coeur::Coeur& c, EtatCompte& compte,
                                                    const std::optional<std::string>& ancien) {
    auto defini = code_defini(*c.coffre);
    if (!defini) return std::unexpected(std::move(defini.error()));
    if (!*defini) return {};
    // An old code, when given, decides alone: a wrong one is refused even after a recent
    // successful check, and it counts as a failed attempt like any other.
    if (ancien) {
        auto r = verifier(c, compte, *ancien);
        if (!r) return std::unexpected(std::move(r.error()));
        if (r->verrouille) return refus(mots_code::verrouille);
        if (r->ok) return {};
        return refus(mots_code::ancien_faux);
    }
    std::optional<std::uint64_t> marque;
    {
        std::lock_guard garde(compte.verrou_derniere_verification);
        // The mark is taken out before it is judged, so it serves at most once and is spent even
        // when it proves too old.
        marque = std::exchange(compte.derniere_verification, std::nullopt);
    }
    const auto maintenant = c.horloge->maintenant_monotone_ms();
    // With a mark at 100000, a change passes at 159999 and is refused at 160000. Testing the order
    // first keeps the unsigned subtraction from wrapping when the clock has gone back.
    if (marque && maintenant && *maintenant >= *marque && *maintenant - *marque < fenetre_changement_ms)
        return {};
    return refus(mots_code::ancien_requis);
}

// Refuses while locked or while a wait runs.
std::expected<void, std::string> sans_attente(coeur::Coeur& c) {
    auto essais = charger_essais_code(c);
    if (!essais) return std::unexpected(std::move(essais.error()));
    if (essais->erreurs >= limite_erreurs_code) return refus(mots_code::verrouille);
    if (fin_attente(c, *essais)) return refus(mots_code::bloque);
    return {};
}

}  // namespace

Json json_resultat_verification(const ResultatVerification& r) {
    Json j = Json::object();
    j["ok"] = r.ok;
    j["bloqueJusqua"] = commun::valeur_ou_nul(r.bloque_jusqua);
    j["essaisRestants"] = commun::valeur_ou_nul(r.essais_restants);
    j["verrouille"] = r.verrouille;
    return j;
}

Json json_etat_code_app(const EtatCodeApp& e) {
    Json j = Json::object();
    j["defini"] = e.defini;
    j["bloqueJusqua"] = commun::valeur_ou_nul(e.bloque_jusqua);
    j["verrouille"] = e.verrouille;
    return j;
}

bool code_bien_forme(std::string_view code) {
    if (code.size() != 4) return false;
    for (char ch : code)
        if (ch < '0' || ch > '9') return false;
    return true;
}

// Reads four characters without checking, so code_bien_forme must have accepted the code first.
// Runs do not wrap around: 6789 is refused as a run, 8901 is not.
bool code_faible(std::string_view code) {
    const int d1 = code[0] - '0', d2 = code[1] - '0', d3 = code[2] - '0', d4 = code[3] - '0';
    if (d1 == d2 && d2 == d3 && d3 == d4) return true;
    if (d2 == d1 + 1 && d3 == d2 + 1 && d4 == d3 + 1) return true;
    if (d2 == d1 - 1 && d3 == d2 - 1 && d4 == d3 - 1) return true;
    if (d1 == d3 && d2 == d4) return true;
    for (auto refuse : codes_refuses)
        if (code == refuse) return true;
    // Reads the digits as a number, so both 1940 and 2030 are refused while 1939 and 2031 pass
    // this test.
    const int annee = d1 * 1000 + d2 * 100 + d3 * 10 + d4;
    return annee >= 1940 && annee <= 2030;
}

std::expected<void, std::string> definir_code_app(coeur::Coeur& c, EtatCompte& compte, std::string code,
                                                  std::optional<std::string> ancien) {
    Coffre& coffre = *c.coffre;
    auto titulaire = coffre.charger_secret(secrets::compte_titulaire);
    if (!titulaire) return std::unexpected(std::move(titulaire.error()));
    // Needs either an owner already recorded or an open mobile session.
    if (!*titulaire && !charger_session_mobile(coffre).ouverte) return refus(mots_code::session_requise);
    if (!code_bien_forme(code)) return refus(mots_code::format);
    if (code_faible(code)) return refus(mots_code::faible);
    {
        std::lock_guard garde(compte.verrou_code_app);
        // Tested apart from the old code because a recent successful check lets a change through
        // without reading the attempt record.
        if (auto r = sans_attente(c); !r) return r;
        if (auto r = exiger_ancien_code(c, compte, ancien); !r) return r;

        EmpreinteRangee rangee;
        rangee.parametres = compte.parametres_code_app;
        // Each change draws a new salt, so setting the same code again does not store the same
        // imprint.
        rangee.sel.resize(16);
        if (RAND_bytes(rangee.sel.data(), static_cast<int>(rangee.sel.size())) != 1)
            return std::unexpected(std::string(texte_derivation_impossible));
        auto derive = deriver_code_app(rangee.parametres, code, rangee.sel);
        // Wipes the whole capacity, not just the length, and before the result is tested, so a
        // failed derivation clears the code as well.
        OPENSSL_cleanse(code.data(), code.capacity());
        if (!derive) return std::unexpected(std::move(derive.error()));
        rangee.empreinte = *derive;
        OPENSSL_cleanse(derive->data(), derive->size());
        std::string texte = json_empreinte_rangee(rangee);
        OPENSSL_cleanse(rangee.empreinte.data(), rangee.empreinte.size());
        auto ecrit = coffre.ecrire_secret(secrets::code_app, texte);
        effacer_texte(texte);
        if (!ecrit) return ecrit;
    }
    // The account the code protects becomes the owner when none was recorded yet.
    auto encore = coffre.charger_secret(secrets::compte_titulaire);
    // The new code is already saved here, so an error returned from this point on does not mean
    // that it was not set.
    if (!encore) return std::unexpected(std::move(encore.error()));
    if (!*encore) {
        auto session = charger_session_mobile(coffre);
        // An open session without an account identifier records no owner, and the call still
        // succeeds.
        if (session.ouverte && session.compte_id)
            return coffre.ecrire_secret(secrets::compte_titulaire, *session.compte_id);
    }
    return {};
}

std::expected<ResultatVerification, std::string> verifier_code_app(coeur::Coeur& c, EtatCompte& compte,
                                                                   std::string code) {
    std::lock_guard garde(compte.verrou_code_app);
    auto r = verifier(c, compte, code);
    OPENSSL_cleanse(code.data(), code.capacity());
    return r;
}

std::expected<void, std::string> effacer_code_app(coeur::Coeur& c, EtatCompte& compte,
                                                  std::optional<std::string> ancien) {
    std::lock_guard garde(compte.verrou_code_app);
    auto essais = charger_essais_code(c);
    if (!essais) return std::unexpected(std::move(essais.error()));
    if (essais->erreurs >= limite_erreurs_code) return refus(mots_code::verrouille);
    // Any recorded failure blocks removal, even once its wait is over. A successful verification
    // erases the record, after which removal is possible again.
    if (essais->erreurs != 0) return refus(mots_code::bloque);
    if (auto r = exiger_ancien_code(c, compte, ancien); !r) return r;
    return retirer_code_app(*c.coffre, compte);
}

std::expected<EtatCodeApp, std::string> etat_code_app(coeur::Coeur& c, EtatCompte& compte) {
    std::lock_guard garde(compte.verrou_code_app);
    auto defini = code_defini(*c.coffre);
    if (!defini) return std::unexpected(std::move(defini.error()));
    // Reading the state can write to the vault: loading the record may set or move its time mark.
    // This is one reason the mutex is held here too.
    auto essais = charger_essais_code(c);
    if (!essais) return std::unexpected(std::move(essais.error()));
    const bool verrouille = essais->erreurs >= limite_erreurs_code;
    return EtatCodeApp{*defini, verrouille ? std::nullopt : fin_attente(c, *essais), verrouille};
}

}  // namespace tarvenn::compte
