/*
 * Links a new device to an account that already has one. The joining side shows a QR and a typed
 * code, both carrying the same linking secret, and asks the service on each call whether an
 * approval has arrived. The approving side checks the QR or the code against the request posted on
 * the service, then sends an attestation, a proof and the encrypted master seed. The joining side
 * checks these with its own key and secret, registers, installs its space and drops the pending
 * addition. Until that last step the addition lives in the slot lent by `avec_attente` and in
 * attente.bin, so an interrupted addition can go on. Refusing a request and cancelling a pending
 * master key go through the opened space.
 */
#include "e2e/liaison_e2e.h"

#include <array>
#include <filesystem>
#include <memory>

#include <openssl/crypto.h>
#include <nlohmann/json.hpp>

#include "chiffrement-perso/base64_e2e.h"
#include "chiffrement-perso/cle_maitresse_chiffree.h"
#include "chiffrement-perso/primitives/code_recuperation.h"
#include "chiffrement-perso/textes_signes.h"
#include "coffre/echecs_sauvegarde.h"
#include "commun/json_analyse.h"
#include "commun/json_membres.h"
#include "commun/url.h"
#include "e2e/chemins_e2e.h"
#include "e2e/espace_personnel.h"
#include "e2e/fichiers_e2e.h"
#include "mls/crypto.h"

namespace tarvenn::e2e {

namespace {

// Target under which a failed write or removal of attente.bin is logged.
constexpr std::string_view cible_journal_liaison = "tarvenn_phone_lib::e2e";

using chiffrement::ClientE2e;
using chiffrement::DemandeAppareil;
using chiffrement::ErreurChiffrement;
using chiffrement::GenreErreur;

// Trimmed from both ends of a QR text before it is decoded; blanks inside the text are left for
// the base64 decoder to judge.
constexpr std::string_view blancs_liaison = " \t\r\n\f\v";

std::string texte_liaison(const ErreurChiffrement& erreur) {
    return chiffrement::afficher_erreur_chiffrement(erreur);
}

// A view on the same memory, without a copy: `texte` must outlive the result.
chiffrement::Vue octets_liaison(std::string_view texte) {
    return {reinterpret_cast<const std::uint8_t*>(texte.data()), texte.size()};
}

// Same length and same bytes, compared in constant time.
bool egaux_liaison(std::string_view a, std::string_view b) {
    // The sizes are compared first, so the constant-time comparison runs on two ranges of equal
    // length.
    return a.size() == b.size() && mls::egaux_temps_constant(octets_liaison(a), octets_liaison(b));
}

// `appareil` of a QR payload: an object holding each of the four texts once (other members skipped), or
// an array of exactly the four texts in the order compteId, appareilId, cleSignature, secret.
std::optional<DemandeAppareil> lire_appareil_qr(const JsonE2e& v) {
    DemandeAppareil d;
    // In the array form the position alone gives each text its meaning, so a fifth element is
    // refused where the object form would skip an unknown member.
    if (v.is_array()) {
        if (v.size() != 4) return std::nullopt;
        for (const auto& element : v)
            if (!element.is_string()) return std::nullopt;
        return DemandeAppareil{v[0].get<std::string>(), v[1].get<std::string>(), v[2].get<std::string>(),
                               v[3].get<std::string>()};
    }
    if (!v.is_object()) return std::nullopt;
    // Each member name is paired with the field it fills, so the loop below needs no branch per
    // name.
    const std::array<std::pair<const char*, std::string*>, 4> champs{{{"compteId", &d.compte_id},
                                                                      {"appareilId", &d.appareil_id},
                                                                      {"cleSignature", &d.cle_signature},
                                                                      {"secret", &d.secret}}};
    // Tells a member that is absent from one that is present but empty: the field itself would be
    // an empty string in both cases.
    std::array<bool, 4> vus{};
    for (const auto& [cle, valeur] : v.items()) {
        for (std::size_t i = 0; i < champs.size(); ++i) {
            if (cle != champs[i].first) continue;
            // A second member of the same name refuses the payload instead of letting the last one
            // win.
            if (vus[i] || !valeur.is_string()) return std::nullopt;
            *champs[i].second = valeur.get<std::string>();
            vus[i] = true;
        }
    }
    for (bool vu : vus)
        if (!vu) return std::nullopt;
    return d;
}

// ---- The joining device.

// The approval as the service serves it: four texts under `demande`.
struct AutorisationLue {
    // Signature by the master key over this device's identity; checked first, before the secret is
    // used.
    std::string attestation;
    // Public master key in base64. The seed that is decrypted later must give this same key.
    std::string cle_maitre;
    // Proof keyed by the linking secret, which ties the other values to the device that showed the
    // QR or the code.
    std::string preuve;
    // Master seed, encrypted under the transport key derived from the linking secret.
    std::string cle_maitre_chiffree;
};

// One missing or non-text member gives no approval at all, and `attendre_ajout_liaison` then
// answers that the device is still waiting instead of failing.
std::optional<AutorisationLue> lire_autorisation_liaison(const JsonE2e& corps) {
    if (!corps.is_object()) return std::nullopt;
    auto demande = corps.find("demande");
    if (demande == corps.end() || !demande->is_object()) return std::nullopt;
    AutorisationLue a;
    // The pairs point into `a`, so the loop fills the structure in place; a partly filled one is
    // dropped by the early return.
    for (auto [nom, cible] :
         {std::pair{"attestation", &a.attestation}, std::pair{"cleMaitre", &a.cle_maitre},
          std::pair{"preuve", &a.preuve}, std::pair{"cleMaitreChiffree", &a.cle_maitre_chiffree}}) {
        auto it = demande->find(nom);
        if (it == demande->end() || !it->is_string()) return std::nullopt;
        *cible = it->get<std::string>();
    }
    return a;
}

// Checks the approval against this device's own key and linking secret and gives the client with the
// received master key installed (the linking secret still in it). `client` is left untouched.
chiffrement::ResultatChiffrement<ClientE2e> recevoir_cle_maitresse(const ClientE2e& client,
                                                                   const AutorisationLue& a) {
    // The account, the device and the signing key come from this client and not from the answer,
    // so an attestation made for another device does not pass the check.
    const chiffrement::AppareilPublic fiche{client.compte_id, client.appareil_id,
                                            chiffrement::cle_signature_base64(client), a.cle_maitre,
                                            a.attestation};
    if (auto atteste = chiffrement::verifier_attestation(fiche); !atteste)
        return std::unexpected(atteste.error());
    if (!client.secret_liaison) return chiffrement::echec(GenreErreur::PreuveAjoutInvalide);
    const std::string& secret = *client.secret_liaison;
    // Recomputed with the same inputs in the same order as in `envoyer_autorisation_liaison`. A
    // different master key or attestation gives another proof, so the two sides must change
    // together.
    auto preuve = chiffrement::preuve_liaison(secret, fiche.compte_id, fiche.appareil_id, fiche.cle_signature,
                                              fiche.cle_maitre, fiche.attestation);
    if (!preuve) return std::unexpected(preuve.error());
    if (!egaux_liaison(*preuve, a.preuve)) return chiffrement::echec(GenreErreur::PreuveAjoutInvalide);
    // Derived from the secret and the device id, the same two inputs the approving device used, so
    // both ends reach the same key without sending it.
    auto cle = chiffrement::cle_transport_maitresse(secret, client.appareil_id);
    if (!cle) return std::unexpected(cle.error());
    chiffrement::EffaceurSecret effaceur_cle(*cle);
    auto graine = chiffrement::dechiffrer_graine_maitresse(*cle, client.appareil_id, a.cle_maitre_chiffree);
    if (!graine) return std::unexpected(graine.error());
    chiffrement::EffaceurSecret effaceur_graine(*graine);
    auto maitre = chiffrement::cle_maitresse_depuis_graine(*graine);
    if (!maitre) return std::unexpected(maitre.error());
    // A seed of another key than the one the service vouches for: the pair wipes it when released.
    if (chiffrement::encoder_base64(maitre->publique()) != a.cle_maitre)
        return chiffrement::echec(GenreErreur::PreuveAjoutInvalide);

    // The copy is made once the checks have passed: a refusal above leaves no half-installed key,
    // and the caller can ask the service again with the client it had.
    ClientE2e recu = client;
    recu.cle_maitre = std::move(*maitre);
    recu.cle_maitre_publique = a.cle_maitre;
    recu.attestation = a.attestation;
    // Puts this device's own attested entry in its directory, replacing the one already held under
    // its id.
    recu.annuaire[recu.appareil_id] = fiche;
    return recu;
}

// The pending addition of attente.bin: none when the file is missing, opens with neither key, or holds no
// linking secret (a first device kept after a failed registration is the opening's, not an addition).
std::expected<std::unique_ptr<AjoutEnAttente>, std::string> charger_attente_liaison(EtatE2e& e) {
    // Three outcomes: an error to show, a null pointer for no addition, or the addition. A null
    // pointer later becomes the "no pending addition" answer in `attendre_ajout_liaison`.
    auto clair = charger_fichier_e2e(e.dossier(), *e.coffre(), fichier_attente);
    if (!clair) {
        // A failure of the keys themselves is reported, because answering "no addition" would hide
        // a file that may still be readable later.
        if (clair.error().genre == EchecFichierE2e::cles)
            return std::unexpected(std::move(clair.error().texte));
        return nullptr;
    }
    std::expected<std::unique_ptr<AjoutEnAttente>, std::string> resultat = nullptr;
    // Strict parsing comes first so that text which is not JSON gets its own message, apart from
    // JSON whose content `lire_ajout` refuses.
    if (!commun::analyser_json_strict(*clair)) {
        resultat = std::unexpected(texte_attente_illisible);
    } else if (auto ajout = lire_ajout(*clair); !ajout) {
        resultat = std::unexpected(texte_liaison(ajout.error()));
    } else if (ajout->client.secret_liaison) {
        resultat = std::make_unique<AjoutEnAttente>(std::move(*ajout));
    }
    // The branches above set `resultat` instead of returning, so that the clear text is wiped on
    // this one path whatever the outcome.
    chiffrement::effacer_secret(*clair);
    return resultat;
}

// Registers the device from the client that holds the received master key and installs its space. The
// linking secret and attente.bin stay until etat.bin is saved: a failure seals that client (key packages
// built so far included) with the secret back into attente.bin, and the next call goes on from it.
std::expected<JsonE2e, std::string> terminer_ajout_liaison(EtatE2e& e, std::unique_ptr<AjoutEnAttente>& ajout,
                                                           ClientE2e recu,
                                                           const EtatE2e::InstallationEspace& installer,
                                                           const EnregistrementAppareil& enregistrer,
                                                           JsonE2e resultat) {
    // Common exit of the failures below: takes the client back, seals it with the request id and
    // returns the text for the user.
    auto garder = [&](ClientE2e client, std::string texte) -> std::expected<JsonE2e, std::string> {
        // `recu` loses its secret before the space is built, so it is restored from the pending
        // addition. This must come before `ajout->client` is overwritten below.
        client.secret_liaison = ajout->client.secret_liaison;
        // When this write fails the key is still held in memory for the next call: logged, and the call
        // answers its own failure.
        coffre::noter_sauvegarde(cible_journal_liaison, fichier_attente,
                                 sceller_fichier_e2e(e.dossier(), *e.coffre(),
                                                     json_ajout(client, ajout->demande), fichier_attente));
        // Done whatever the write gave: the next call finds `cle_maitre` set in memory and comes
        // straight back to the registration.
        ajout->client = std::move(client);
        return std::unexpected(std::move(texte));
    };

    auto connexion = e.connecter();
    if (!connexion) return garder(std::move(recu), std::move(connexion.error()));
    // The installed client must not carry the linking secret, whose presence is what marks a
    // client as a pending addition.
    recu.secret_liaison.reset();
    // From here the client belongs to the space, so the failures below take it back from
    // `espace->client`, with whatever the registration added to it.
    auto espace = std::make_unique<EspacePersonnel>(std::move(recu), std::move(*connexion));
    // An empty function counts as an unreachable service: the addition is kept and can be
    // completed by a later call.
    if (!enregistrer)
        return garder(std::move(espace->client),
                      message_erreur_service({chiffrement::ErreurService::Injoignable{
                          "enregistrement des appareils indisponible"}}));
    if (auto r = enregistrer(*espace); !r)
        return garder(std::move(espace->client), message_erreur_service(r.error()));
    // `installer` receives the owning pointer itself. On failure `espace->client` is read again,
    // so an installer that fails must leave the space in place.
    if (auto r = installer(espace); !r) return garder(std::move(espace->client), std::move(r.error()));

    // After the seal-backs of this addition; it is complete even when the removal fails (logged: the file is
    // not read while etat.bin exists).
    coffre::noter_suppression(cible_journal_liaison, fichier_attente,
                              supprimer_fichier_e2e(e.dossier(), fichier_attente));
    // Empties the caller's slot, since `ajout` is a reference to it; it comes last because
    // `garder` reads the secret and the request id from it.
    ajout.reset();
    // Replaces the false set by `attendre_ajout_liaison`; the QR and the code stay in the answer.
    resultat["confirme"] = true;
    return resultat;
}

// One poll of the joining device. An answer with `confirme` false means the approval is not there
// yet and the caller may call again; an error text means this call failed.
std::expected<JsonE2e, std::string> attendre_ajout_liaison(EtatE2e& e, std::unique_ptr<AjoutEnAttente>& ajout,
                                                           const EtatE2e::InstallationEspace& installer,
                                                           const EnregistrementAppareil& enregistrer) {
    // After a restart the slot is empty and the addition is read from attente.bin; later calls use
    // the copy in memory.
    if (!ajout) {
        auto lu = charger_attente_liaison(e);
        if (!lu) return std::unexpected(std::move(lu.error()));
        ajout = std::move(*lu);
    }
    if (!ajout || !ajout->client.secret_liaison) return std::unexpected(texte_aucun_ajout);

    const ClientE2e& client = ajout->client;
    // Built again from the stored client on each call, so the QR and the code stay the same from
    // one poll to the next and after a restart.
    const DemandeAppareil appareil{client.compte_id, client.appareil_id,
                                   chiffrement::cle_signature_base64(client), *client.secret_liaison};
    // Fails when the stored secret is not base64 of exactly `octets_code` bytes, which is reported
    // as a damaged state.
    auto code = code_liaison(appareil.secret);
    if (!code) return std::unexpected(texte_liaison({GenreErreur::Format, "état"}));
    JsonE2e resultat;
    resultat["demandeId"] = ajout->demande;
    resultat["qr"] = qr_liaison(appareil, ajout->demande);
    resultat["codeLiaison"] = std::move(*code);
    resultat["confirme"] = false;

    // The master key came with an earlier call whose registration did not complete.
    if (client.cle_maitre)
        return terminer_ajout_liaison(e, ajout, client, installer, enregistrer, std::move(resultat));

    auto connexion = e.connecter();
    if (!connexion) return std::unexpected(std::move(connexion.error()));
    auto segment = segment_chemin(ajout->demande);
    if (!segment) return resultat;  // no request the service could answer for
    // Apart from 401, the status is not looked at: a body without a complete `demande` reads as
    // still waiting.
    auto reponse = requete_service_e2e(*connexion, "GET", "/appareils/demandes/" + *segment);
    if (!reponse) return std::unexpected(std::move(reponse.error()));
    // A refused token is not "not approved yet": the user would wait for ever.
    if (reponse->statut == 401) return std::unexpected(texte_session_expiree);
    auto autorisation = lire_autorisation_liaison(reponse->corps);
    if (!autorisation) return resultat;
    // A refused approval leaves the pending addition as it was, so a later call fetches and checks
    // the approval anew.
    auto recu = recevoir_cle_maitresse(client, *autorisation);
    if (!recu) return std::unexpected(texte_liaison(recu.error()));
    return terminer_ajout_liaison(e, ajout, std::move(*recu), installer, enregistrer, std::move(resultat));
}

// ---- The approving device.

// Only a device holding the master key approves, and only another device of its own account.
chiffrement::StatutChiffrement verifier_demandeur_liaison(const ClientE2e& client, const DemandeAppareil& d) {
    // Run before the QR is looked up and again before sending. On the typed code path the account
    // is copied from this client, so there the device id and the master key are what can fail.
    if (!client.cle_maitre || d.compte_id != client.compte_id || d.appareil_id == client.appareil_id)
        return chiffrement::echec(GenreErreur::NonAtteste);
    return {};
}

// The first pending request of the account's list whose `id` is `id`.
std::expected<JsonE2e, std::string> chercher_demande_liaison(const ConnexionE2e& connexion,
                                                             std::string_view id) {
    // The status is not tested: an error body holds no matching request and ends as "request not
    // found". The element is returned as a copy, since the response ends with this function.
    auto reponse = requete_service_e2e(connexion, "GET", "/appareils/demandes");
    if (!reponse) return std::unexpected(std::move(reponse.error()));
    const JsonE2e& corps = reponse->corps;
    if (corps.is_object())
        if (auto liste = corps.find("demandes"); liste != corps.end() && liste->is_array())
            for (const JsonE2e& element : *liste)
                if (element.is_object())
                    if (auto it = element.find("id"); it != element.end() && it->is_string() && *it == id)
                        return element;
    return std::unexpected(texte_demande_introuvable);
}

// The QR names a request and carries the data of a device: both must be what that device posted.
std::expected<JsonE2e, std::string> verifier_qr_liaison(EspacePersonnel& espace, const QrLiaison& qr) {
    // Needs no network, so a QR of another account or of this very device is refused before the
    // service is asked.
    if (auto v = verifier_demandeur_liaison(espace.client, qr.appareil); !v)
        return std::unexpected(texte_liaison(v.error()));
    auto element = chercher_demande_liaison(espace.connexion, qr.demande);
    if (!element) return std::unexpected(std::move(element.error()));
    if (commun::texte_membre(*element, "appareilId") != qr.appareil.appareil_id ||
        commun::texte_membre(*element, "cleSignature") != qr.appareil.cle_signature)
        return std::unexpected(texte_code_liaison_incorrect);
    // The secret is part of the fingerprint: a QR with the right ids and key but another secret is
    // refused here.
    auto empreinte = chiffrement::empreinte_liaison(qr.appareil);
    if (!empreinte) return std::unexpected(texte_liaison(empreinte.error()));
    if (!egaux_liaison(*empreinte, commun::texte_membre(*element, "empreinteLiaison")))
        return std::unexpected(texte_code_liaison_incorrect);
    // A null value only means success; `autoriser_appareil` looks at the error and ignores the
    // value.
    return JsonE2e();
}

// The device of request `id` whose typed linking code reproduces its fingerprint.
std::expected<DemandeAppareil, std::string> demande_par_code_liaison(EspacePersonnel& espace,
                                                                     std::string_view id,
                                                                     std::string_view code) {
    auto element = chercher_demande_liaison(espace.connexion, id);
    if (!element) return std::unexpected(std::move(element.error()));
    // The secret stays empty until the code is decoded; the other fields come from the posted
    // request, so the fingerprint below tests the typed code against them.
    DemandeAppareil d{espace.client.compte_id,
                      commun::texte_membre(*element, "appareilId"),
                      commun::texte_membre(*element, "cleSignature"),
                      {}};
    auto normal = chiffrement::normaliser_code(code);
    // A code that cannot be normalised or decoded gets the same message as a well-formed code that
    // does not match.
    auto octets = normal ? chiffrement::decoder_code(*normal) : std::nullopt;
    if (!octets) return std::unexpected(texte_code_liaison_incorrect);
    // The reverse of `code_liaison`: the bytes of the code go back to base64, the form in which
    // the joining device holds its secret, so both sides feed the same text to the fingerprint and
    // the proof.
    d.secret = chiffrement::encoder_base64(chiffrement::Vue(*octets));
    OPENSSL_cleanse(octets->data(), octets->size());
    auto empreinte = chiffrement::empreinte_liaison(d);
    if (!empreinte || !egaux_liaison(*empreinte, commun::texte_membre(*element, "empreinteLiaison"))) {
        chiffrement::effacer_secret(d.secret);
        return std::unexpected(texte_code_liaison_incorrect);
    }
    return d;
}

// Sends the approval of request `id`: the attestation of the device, the proof keyed by its linking secret,
// and the master seed encrypted under the transport key of that secret.
std::expected<JsonE2e, std::string> envoyer_autorisation_liaison(EspacePersonnel& espace,
                                                                 const DemandeAppareil& d,
                                                                 std::string_view id) {
    const ClientE2e& client = espace.client;
    if (auto v = verifier_demandeur_liaison(client, d); !v) return std::unexpected(texte_liaison(v.error()));
    auto cle = chiffrement::decoder_base64(d.cle_signature);
    if (!cle) return std::unexpected(texte_liaison(cle.error()));
    // The attestation is signed over the raw key bytes, so their length is checked before the
    // master key signs them.
    if (cle->size() != chiffrement::taille_cle_publique)
        return std::unexpected(texte_liaison({GenreErreur::Format, "clé"}));
    // Goes into the proof but not into the request body: the joining device reads this key from
    // the service's answer, and a different one there makes its proof check fail.
    const std::string cle_maitre = chiffrement::encoder_base64(client.cle_maitre->publique());
    const std::string attestation =
        chiffrement::signer_attestation(*client.cle_maitre, d.compte_id, d.appareil_id, *cle);
    auto preuve = chiffrement::preuve_liaison(d.secret, d.compte_id, d.appareil_id, d.cle_signature,
                                              cle_maitre, attestation);
    if (!preuve) return std::unexpected(texte_liaison(preuve.error()));
    auto transport = chiffrement::cle_transport_maitresse(d.secret, d.appareil_id);
    if (!transport) return std::unexpected(texte_liaison(transport.error()));
    chiffrement::EffaceurSecret effaceur(*transport);
    // Drawn anew for each approval. Approving the same request twice derives the same transport
    // key, and AES-GCM loses its protection when a nonce is used again under one key.
    const chiffrement::Octets nonce = mls::aleatoire(chiffrement::taille_nonce_aes_gcm);
    auto chiffree =
        chiffrement::chiffrer_graine_maitresse(*transport, d.appareil_id, client.cle_maitre->graine(), nonce);
    if (!chiffree) return std::unexpected(texte_liaison(chiffree.error()));
    auto segment = segment_chemin(id);
    if (!segment) return std::unexpected(texte_demande_introuvable);

    JsonE2e corps;
    corps["attestation"] = attestation;
    corps["cleMaitreChiffree"] = std::move(*chiffree);
    corps["preuve"] = std::move(*preuve);
    auto reponse = requete_service_e2e(espace.connexion, "POST",
                                       "/appareils/demandes/" + *segment + "/confirmer", corps);
    if (!reponse) return std::unexpected(std::move(reponse.error()));
    // Stricter than `refuser_appareil`: another 2xx status counts as a refusal here.
    if (reponse->statut != 200) return std::unexpected(texte_autorisation_refusee);
    return JsonE2e();
}

// The pending master key that the first entry of the directory answer announces, if any.
std::optional<std::string> cle_en_attente_liaison(const JsonE2e& identite) {
    // An answer of another shape counts as no pending key, so `annuler_remplacement` then finishes
    // without sending anything. The first entry is enough because it asks for a single account.
    if (!identite.is_object()) return std::nullopt;
    auto annuaire = identite.find("annuaire");
    if (annuaire == identite.end() || !annuaire->is_array() || annuaire->empty()) return std::nullopt;
    const JsonE2e& premier = annuaire->front();
    if (!premier.is_object()) return std::nullopt;
    auto cle = premier.find("cleEnAttente");
    if (cle == premier.end() || !cle->is_string()) return std::nullopt;
    return cle->get<std::string>();
}

}  // namespace

// The payload is compact JSON in base64, in the object form that `lire_qr_liaison` accepts. It
// contains the linking secret, so the returned text must be handled as a secret too.
std::string qr_liaison(const DemandeAppareil& appareil, std::string_view demande) {
    nlohmann::json document;  // members in byte order of their names at both levels
    document["appareil"]["appareilId"] = appareil.appareil_id;
    document["appareil"]["cleSignature"] = appareil.cle_signature;
    document["appareil"]["compteId"] = appareil.compte_id;
    document["appareil"]["secret"] = appareil.secret;
    document["demande"] = std::string(demande);
    // With `replace`, bytes that are not valid UTF-8 become replacement characters; the default
    // handler would throw.
    std::string texte = document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string qr = chiffrement::encoder_base64(std::string_view(texte));
    chiffrement::effacer_secret(texte);
    // `get_ref` reaches the string inside the document, where `get` would give a copy and leave
    // the original unwiped.
    chiffrement::effacer_secret(document["appareil"]["secret"].get_ref<std::string&>());
    return qr;
}

std::optional<std::string> code_liaison(std::string_view secret) {
    // The size must be exact because the fixed-size span below requires it.
    auto octets = chiffrement::decoder_base64(secret);
    if (!octets || octets->size() != chiffrement::octets_code) return std::nullopt;
    chiffrement::EffaceurSecret effaceur(*octets);
    return chiffrement::grouper_code(chiffrement::encoder_code(
        std::span<const std::uint8_t, chiffrement::octets_code>(octets->data(), octets->size())));
}

std::expected<QrLiaison, std::string> lire_qr_liaison(std::string_view qr) {
    // For a text made of a space, a line feed, QUJD and a line feed, `debut` is 2 and the last
    // kept position is 5, so 5 - 2 + 1 = 4 characters remain. A blank text gives npos, handled
    // apart because `substr` would throw on it.
    const auto debut = qr.find_first_not_of(blancs_liaison);
    qr = debut == std::string_view::npos ? std::string_view()
                                         : qr.substr(debut, qr.find_last_not_of(blancs_liaison) - debut + 1);
    auto octets = chiffrement::decoder_base64(qr);
    if (!octets) return std::unexpected(texte_qr_illisible);
    chiffrement::EffaceurSecret effaceur(*octets);
    auto document = commun::analyser_json_strict(
        std::string_view(reinterpret_cast<const char*>(octets->data()), octets->size()));
    if (!document || !document->is_object()) return std::unexpected(texte_qr_illisible);
    auto it = document->find("appareil");
    if (it == document->end()) return std::unexpected(texte_qr_illisible);
    auto appareil = lire_appareil_qr(*it);
    if (!appareil) return std::unexpected(texte_qr_illisible);
    // The request id is not judged here: `verifier_qr_liaison` looks it up in the account's list.
    return QrLiaison{std::move(*appareil), commun::texte_membre(*document, "demande")};
}

// `avec_attente` lends the slot of the pending addition and the function that installs a finished
// space; both are handed on, so the addition survives from one call to the next.
std::expected<JsonE2e, std::string> attente_ajout(EtatE2e& e, const EnregistrementAppareil& enregistrer) {
    return e.avec_attente(
        [&](std::unique_ptr<AjoutEnAttente>& ajout, const EtatE2e::InstallationEspace& installer) {
            return attendre_ajout_liaison(e, ajout, installer, enregistrer);
        });
}

std::expected<JsonE2e, std::string> demandes_ajout(EtatE2e& e) {
    return e.avec_espace([](EspacePersonnel& espace) -> std::expected<JsonE2e, std::string> {
        auto reponse = requete_service_e2e(espace.connexion, "GET", "/appareils/demandes");
        if (!reponse) return std::unexpected(std::move(reponse.error()));
        // The list is passed on as the service gave it, and an answer without one yields null
        // rather than an error.
        if (reponse->corps.is_object())
            if (auto it = reponse->corps.find("demandes"); it != reponse->corps.end()) return *it;
        return JsonE2e();
    });
}

// When a QR is given, the request id and the code are ignored. Either way, `cible` reaches the
// sending step after its fingerprint has matched the posted request.
std::expected<JsonE2e, std::string> autoriser_appareil(EtatE2e& e, const std::optional<std::string>& qr,
                                                       const std::optional<std::string>& demande_id,
                                                       const std::optional<std::string>& code) {
    QrLiaison cible;
    if (qr) {
        auto lu = lire_qr_liaison(*qr);
        if (!lu) return std::unexpected(std::move(lu.error()));
        cible = std::move(*lu);
        auto verifie =
            e.avec_espace([&](EspacePersonnel& espace) { return verifier_qr_liaison(espace, cible); });
        if (!verifie) return verifie;
    } else {
        if (!demande_id) return std::unexpected(texte_demande_manquante);
        // Filled before the lookup because the lambda reads the id from `cible`, and the sending
        // step reads it there again.
        cible.demande = *demande_id;
        auto trouve = e.avec_espace([&](EspacePersonnel& espace) -> std::expected<JsonE2e, std::string> {
            // A missing code is passed on as an empty one, so the lookup of the request still
            // comes first and its error wins.
            auto d = demande_par_code_liaison(espace, cible.demande, code.value_or(""));
            if (!d) return std::unexpected(std::move(d.error()));
            cible.appareil = std::move(*d);
            return JsonE2e();
        });
        if (!trouve) return trouve;
    }
    // A separate pass over the space, so that `envoyer_autorisation_liaison` starts from the
    // client as it is then and tests the device against it.
    auto resultat = e.avec_espace([&](EspacePersonnel& espace) {
        return envoyer_autorisation_liaison(espace, cible.appareil, cible.demande);
    });
    // Reached whether the sending succeeded or failed.
    chiffrement::effacer_secret(cible.appareil.secret);
    return resultat;
}

// Uses the same `confirmer` path as an approval; the member `refuser` makes it a refusal.
std::expected<JsonE2e, std::string> refuser_appareil(EtatE2e& e, const std::string& demande_id) {
    return e.avec_espace([&](EspacePersonnel& espace) -> std::expected<JsonE2e, std::string> {
        auto segment = segment_chemin(demande_id);
        if (!segment) return std::unexpected(texte_demande_introuvable);
        JsonE2e corps;
        corps["refuser"] = true;
        auto reponse = requete_service_e2e(espace.connexion, "POST",
                                           "/appareils/demandes/" + *segment + "/confirmer", corps);
        if (!reponse) return std::unexpected(std::move(reponse.error()));
        // A request the service no longer knows cannot be approved any more either.
        if (reponse->statut == 404 || (reponse->statut >= 200 && reponse->statut <= 299)) return JsonE2e();
        // `error()` is read without a test, which relies on `lire_reponse_service` refusing the
        // statuses left here, those outside 200 to 299 other than 404.
        return std::unexpected(message_erreur_service(chiffrement::lire_reponse_service(*reponse).error()));
    });
}

// Asks the service which key is pending for this account, signs the cancellation of that key with
// this device's client and posts it.
std::expected<JsonE2e, std::string> annuler_remplacement(EtatE2e& e) {
    return e.avec_espace([](EspacePersonnel& espace) -> std::expected<JsonE2e, std::string> {
        auto identite = appeler_service_e2e(
            espace.connexion, "GET",
            "/identite?comptes=" + commun::encoder_composant_url(espace.client.compte_id));
        if (!identite) return std::unexpected(message_erreur_service(identite.error()));
        const auto en_attente = cle_en_attente_liaison(*identite);
        if (!en_attente) return JsonE2e();  // nothing to cancel
        // The signature covers the key just read, so the cancellation is tied to that key and the
        // directory has to be read first.
        auto signature = chiffrement::signer_annulation(espace.client, *en_attente);
        if (!signature)
            return std::unexpected(
                message_erreur_service({chiffrement::ErreurService::Chiffrement{signature.error()}}));
        JsonE2e corps;
        corps["signature"] = std::move(*signature);
        if (auto r = appeler_service_e2e(espace.connexion, "POST", "/identite/annuler-remplacement", corps);
            !r)
            return std::unexpected(message_erreur_service(r.error()));
        return JsonE2e();
    });
}

}  // namespace tarvenn::e2e
