/*
 * Turns an account's master key, contacts and history into one encrypted blob and back. Saving
 * runs from json_contenu_sauvegarde through sceller_sauvegarde to a PUT. Restoring fetches the
 * blob, opens it with ouvrir_sauvegarde, builds a new device around the contents, registers it and
 * only then installs it. Sealing and opening share one byte layout, so a change to either side
 * must be made in the other. The derived key is wiped before the cipher's result is tested, so a
 * failure leaves none behind either.
 */
#include "e2e/sauvegarde_e2e.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <memory>

#include "chiffrement-perso/client_serialise.h"
#include "chiffrement-perso/textes_signes.h"
#include "commun/json_analyse.h"

namespace tarvenn::e2e {

namespace {

using chiffrement::ErreurService;
using chiffrement::GenreErreur;
using chiffrement::Octets;
using chiffrement::Vue;

// Offsets inside the blob: the costs start at 8, right after the magic, the salt at 16, then come
// the nonce and the ciphertext. sceller_sauvegarde appends its parts in this same order rather
// than writing at these offsets, so the two must change together.
constexpr std::size_t debut_couts = magie_sauvegarde.size();
constexpr std::size_t debut_sel = debut_couts + 8;
constexpr std::size_t debut_nonce = debut_sel + chiffrement::taille_sel_sauvegarde;
constexpr std::size_t debut_chiffre = debut_nonce + chiffrement::taille_nonce_aes_gcm;

template <std::size_t N>
void tirer(std::array<std::uint8_t, N>& octets) {
    // The system's random source failing leaves no safe way on: no backup may reuse a salt or nonce.
    if (RAND_bytes(octets.data(), static_cast<int>(N)) != 1) std::abort();
}

// Most significant byte first: 65536 is written 00 01 00 00. `decalage` has to be signed, since
// the loop ends when it goes from 0 to -8; an unsigned one would wrap and never stop.
void ecrire_u32(Octets& sortie, std::uint32_t v) {
    for (int decalage = 24; decalage >= 0; decalage -= 8)
        sortie.push_back(static_cast<std::uint8_t>(v >> decalage));
}

// Reverse of ecrire_u32: 00 01 00 00 goes through 0, 1, 256 and ends at 65536. It checks no
// bounds, so the caller must already know that `debut + 4` bytes exist.
std::uint32_t lire_u32(Vue octets, std::size_t debut) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i)
        v = (v << 8) | octets[debut + i];
    return v;
}

// The view borrows the characters, so `texte` must outlive every use of it.
Vue vue_texte(std::string_view texte) {
    return Vue(reinterpret_cast<const std::uint8_t*>(texte.data()), texte.size());
}

// The key book of a backup; anything unreadable is an empty one.
chiffrement::CarnetCles carnet_lu(const commun::Json& document) {
    auto it = document.find("carnet");
    if (it == document.end()) return {};
    auto carnet = commun::lire_valeur_json<chiffrement::CarnetCles>(*it);
    if (!carnet) return {};
    return std::move(*carnet);
}

// The history of a backup, read as the local state reads its own: a malformed message is skipped alone.
std::vector<MessageLocal> historique_lu(const commun::Json& document) {
    auto it = document.find("historique");
    if (it == document.end()) return {};
    // lire_persiste_local expects a whole local state, so the history is wrapped in one with empty
    // cursors. Only the history is taken back out: a restored space gets no cursor from its
    // backup.
    commun::Json local = commun::Json::object();
    local["curseurs"] = commun::Json::object();
    local["historique"] = *it;
    return lire_persiste_local(local).historique;
}

// Steps of the restore that need the service: the blob, then the account check against the session.
chiffrement::ResultatService<ContenuSauvegarde> demander_sauvegarde(const ConnexionE2e& connexion,
                                                                    std::string_view code) {
    auto reponse = chiffrement::lire_reponse_service(requete_service_e2e(connexion, "GET", "/sauvegarde"));
    if (!reponse) return std::unexpected(reponse.error());
    std::string texte;
    // An answer that is not an object, or whose `contenu` is not a string, leaves `texte` empty.
    // If the decoder lets that through, the length test of ouvrir_sauvegarde refuses the empty
    // blob.
    if (reponse->is_object())
        if (auto it = reponse->find("contenu"); it != reponse->end() && it->is_string())
            texte = it->get<std::string>();
    auto blob = chiffrement::decoder_base64(texte);
    if (!blob) return chiffrement::echec_service(blob.error());
    auto contenu = ouvrir_sauvegarde(*blob, code);
    if (!contenu) return chiffrement::echec_service(contenu.error());
    return std::move(*contenu);
}

}  // namespace

mls::TexteSecret json_contenu_sauvegarde(std::string_view compte_id, const chiffrement::PaireEd25519& maitre,
                                         const chiffrement::CarnetCles& carnet,
                                         const std::vector<MessageLocal>& historique) {
    // Plain nlohmann::json keeps its members sorted by name, which gives the byte order promised
    // in the header; an insertion-ordered type would not.
    nlohmann::json contacts = nlohmann::json::object();
    for (const auto& [compte, entree] : carnet.contacts)
        contacts[compte] = nlohmann::json(chiffrement::json_entree_cle(entree));
    nlohmann::json messages = nlohmann::json::array();
    for (const auto& m : historique)
        messages.push_back(json_message_stocke(m));
    nlohmann::json document{{"v", 1},
                            {"compteId", std::string(compte_id)},
                            {"cleMaitre", chiffrement::encoder_base64(Vue(maitre.graine()))},
                            {"carnet", {{"contacts", std::move(contacts)}}},
                            {"historique", std::move(messages)}};
    // With the `replace` handler, invalid UTF-8 in a stored message becomes a replacement
    // character. The default handler would throw, and one bad message would prevent the whole
    // backup.
    mls::TexteSecret texte = document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // The document still holds the seed's Base64 text after the dump; it is overwritten in place,
    // through a reference, so that no further copy is made.
    chiffrement::effacer_secret(document["cleMaitre"].get_ref<std::string&>());
    return texte;
}

chiffrement::ResultatChiffrement<Octets> sceller_sauvegarde(std::string_view clair, std::string_view code,
                                                            const SelSauvegarde& sel,
                                                            const NonceSauvegarde& nonce,
                                                            const chiffrement::ParametresSauvegarde& couts) {
    // The code is checked here, during the derivation, so a malformed one fails before anything is
    // encrypted.
    auto cle = chiffrement::cle_sauvegarde(code, sel, couts);
    if (!cle) return std::unexpected(cle.error());
    auto chiffre =
        chiffrement::chiffrer_aes_gcm(*cle, nonce, vue_texte(associees_sauvegarde), vue_texte(clair));
    OPENSSL_cleanse(cle->data(), cle->size());
    if (!chiffre) return chiffrement::echec_format("sceller");
    Octets blob(magie_sauvegarde.begin(), magie_sauvegarde.end());
    blob.reserve(debut_chiffre + chiffre->size());
    // The costs and salt travel unencrypted because they are needed to derive the key that opens
    // the rest.
    ecrire_u32(blob, couts.memoire_kio);
    ecrire_u32(blob, couts.iterations);
    blob.insert(blob.end(), sel.begin(), sel.end());
    blob.insert(blob.end(), nonce.begin(), nonce.end());
    blob.insert(blob.end(), chiffre->begin(), chiffre->end());
    return blob;
}

chiffrement::ResultatChiffrement<ContenuSauvegarde> ouvrir_sauvegarde(Vue blob, std::string_view code) {
    // The length test comes first: it keeps std::equal and the reads at fixed offsets below within
    // the blob.
    if (blob.size() < taille_min_sauvegarde ||
        !std::equal(magie_sauvegarde.begin(), magie_sauvegarde.end(), blob.begin()))
        return chiffrement::echec_format("sauvegarde");
    const chiffrement::ParametresSauvegarde couts{lire_u32(blob, debut_couts),
                                                  lire_u32(blob, debut_couts + 4)};
    // These costs come from the blob before anything has authenticated it. Without the bounds, a
    // forged header could ask Argon2id for gigabytes of memory; the upper bound of 262144 KiB
    // holds it to 256 MiB.
    if (couts.memoire_kio < memoire_min_sauvegarde || couts.memoire_kio > memoire_max_sauvegarde ||
        couts.iterations < iterations_min_sauvegarde || couts.iterations > iterations_max_sauvegarde)
        return chiffrement::echec_format("paramètres de sauvegarde");
    SelSauvegarde sel{};
    std::copy_n(blob.begin() + debut_sel, sel.size(), sel.begin());
    auto cle = chiffrement::cle_sauvegarde(code, sel, couts);
    if (!cle) return std::unexpected(cle.error());
    // The header is not part of the associated data, yet a changed cost or salt gives another key
    // and a changed nonce another keystream, so in each case the tag does not match.
    auto clair =
        chiffrement::dechiffrer_aes_gcm(*cle, blob.subspan(debut_nonce, chiffrement::taille_nonce_aes_gcm),
                                        vue_texte(associees_sauvegarde), blob.subspan(debut_chiffre));
    OPENSSL_cleanse(cle->data(), cle->size());
    // AES-GCM cannot tell a wrong code from an altered blob: both fail on the tag and get this one
    // error.
    if (!clair) return chiffrement::echec(GenreErreur::CodeRecuperationIncorrect);
    // Declared after `clair`, hence destroyed before it, while the decrypted bytes are still there
    // to wipe, on each return below.
    chiffrement::EffaceurSecret effaceur_clair(*clair);

    auto document = commun::analyser_json_strict(
        std::string_view(reinterpret_cast<const char*>(clair->data()), clair->size()));
    if (!document) return chiffrement::echec_format("sauvegarde");
    if (!document->is_object()) return chiffrement::echec_format("compte");
    auto compte = document->find("compteId");
    if (compte == document->end() || !compte->is_string()) return chiffrement::echec_format("compte");

    std::string graine_texte;
    if (auto it = document->find("cleMaitre"); it != document->end() && it->is_string())
        graine_texte = it->get<std::string>();
    auto graine = chiffrement::decoder_base64(graine_texte);
    // Wiped before the decoding result is tested, so the error return is covered as well.
    chiffrement::effacer_secret(graine_texte);
    if (!graine) return std::unexpected(graine.error());
    chiffrement::EffaceurSecret effaceur_graine(*graine);
    auto maitre = chiffrement::cle_maitresse_depuis_graine(*graine);
    if (!maitre) return std::unexpected(maitre.error());

    // The key book and history readers fall back to empty values instead of failing, so a damaged
    // one does not cost the user the master key.
    ContenuSauvegarde contenu{compte->get<std::string>(), std::move(*maitre), carnet_lu(*document),
                              historique_lu(*document)};
    // `graine_texte` was a copy; the parsed document has its own text of the seed, wiped here once
    // the other members have been read.
    if (auto it = document->find("cleMaitre"); it != document->end() && it->is_string())
        chiffrement::effacer_secret(it->get_ref<std::string&>());
    return contenu;
}

std::string nouveau_code_secours() {
    std::array<std::uint8_t, chiffrement::longueur_code> octets{};
    tirer(octets);
    std::string code;
    // The mask keeps the low five bits, an index from 0 to 31: 0xE7 (231) gives 7. As 256 is a
    // multiple of 32, each index comes from exactly 8 byte values and no character is favoured.
    // ALPHABET_CODE must hold at least 32 entries.
    for (std::uint8_t o : octets)
        code.push_back(chiffrement::ALPHABET_CODE[o & 0x1F]);
    OPENSSL_cleanse(octets.data(), octets.size());
    auto groupe = chiffrement::grouper_code(code);
    chiffrement::effacer_secret(code);
    return groupe;
}

// Needs the master key on this device, otherwise it fails with NonAtteste before deriving
// anything. Success is a JSON null.
std::expected<JsonE2e, std::string> sauvegarder_e2e(EtatE2e& e, std::string_view code) {
    return e.avec_espace([code](EspacePersonnel& espace) -> std::expected<JsonE2e, std::string> {
        const auto& client = espace.client;
        if (!client.cle_maitre)
            return std::unexpected(chiffrement::afficher_erreur_chiffrement({GenreErreur::NonAtteste, {}}));
        const mls::TexteSecret clair =
            json_contenu_sauvegarde(client.compte_id, *client.cle_maitre, client.carnet, espace.historique);
        // Drawn anew for each backup: saving twice with the same code gives two unrelated keys, so
        // a key and nonce pair is not used again.
        SelSauvegarde sel{};
        NonceSauvegarde nonce{};
        tirer(sel);
        tirer(nonce);
        auto blob = sceller_sauvegarde(*clair, code, sel, nonce, couts_sauvegarde);
        if (!blob) return std::unexpected(chiffrement::afficher_erreur_chiffrement(blob.error()));
        JsonE2e corps;
        corps["contenu"] = chiffrement::encoder_base64(Vue(*blob));
        if (auto r = appeler_service_e2e(espace.connexion, "PUT", "/sauvegarde", corps); !r)
            return std::unexpected(message_erreur_service(r.error()));
        return JsonE2e(nullptr);
    });
}

std::expected<ResultatOuverture, std::string> restaurer_e2e(EtatE2e& e, std::string_view code,
                                                            const EnregistrementAppareil& enregistrer) {
    // Read before any network step. installer_espace compares against it at the end, so an erase
    // made during the download or registration is noticed; read later, it would hide that erase.
    const std::uint64_t generation = e.generation();
    std::string appareil_id = nouvel_identifiant_appareil();
    auto session = charger_session_e2e(*e.coffre());
    if (!session) return std::unexpected(std::move(session.error()));
    auto connexion = e.connecter();
    if (!connexion) return std::unexpected(std::move(connexion.error()));

    auto contenu = demander_sauvegarde(*connexion, code);
    if (!contenu) return std::unexpected(message_erreur_service(contenu.error()));
    // Another account's backup must not become this session's device: its requests would carry this
    // session's token for that account's keys.
    if (contenu->compte_id != session->compte)
        return std::unexpected(chiffrement::afficher_erreur_chiffrement({GenreErreur::Format, "compte"}));

    // The backup carries no device keys, so this device gets a fresh identity under the new id.
    // `compte_id` is read here, before the other contents are moved out.
    auto client = chiffrement::nouvelle_identite_appareil(contenu->compte_id, appareil_id);
    chiffrement::attacher_cle_maitresse(client, std::move(contenu->cle_maitre));
    client.carnet = std::move(contenu->carnet);
    auto espace = std::make_unique<EspacePersonnel>(std::move(client), std::move(*connexion));
    espace->historique = std::move(contenu->historique);
    // No save hook before the installation: a failed registration must leave nothing on this device.
    if (!enregistrer)
        return std::unexpected(message_erreur_service(
            {ErreurService::Injoignable{"enregistrement des appareils indisponible"}}));
    if (auto r = enregistrer(*espace); !r) return std::unexpected(message_erreur_service(r.error()));
    // Installed last, once the service has accepted the device; until then the space belongs to
    // this function alone and disappears with any error return.
    if (auto r = e.installer_espace(generation, std::move(espace)); !r)
        return std::unexpected(std::move(r.error()));
    return ResultatOuverture{"pret", std::move(appareil_id)};
}

}  // namespace tarvenn::e2e
