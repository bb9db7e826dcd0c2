/*
 * Turns a client's whole state into JSON text and back. Writing takes a snapshot of the key store,
 * encodes binary values as Base64 and dumps one ordered document. Reading goes in two stages: the
 * strict parser fills ClientLu with plain texts, then lire_client decodes them, rebuilds the key
 * pairs from their seeds and moves the rest into a ClientE2e. The seeds and key store entries pass
 * through several temporary forms, and the wiping helpers are placed around those steps, so their
 * order matters.
 */
#include "chiffrement-perso/client_serialise.h"

#include "chiffrement-perso/textes_signes.h"
#include "commun/json_analyse.h"
#include "commun/json_ecriture.h"
#include "mls/stockage.h"

namespace tarvenn::chiffrement {

namespace {

using commun::champ;
using commun::champ_defaut;
using commun::ContexteLecture;
using commun::Json;
using commun::ResultatLecture;

// What the JSON holds, before any Base64 is decoded.
struct ClientLu {
    std::uint8_t v = 0;
    std::string compte_id;
    std::string appareil_id;
    std::string cle_privee;
    std::optional<std::string> cle_maitre;
    std::optional<std::string> attestation;
    std::optional<std::string> cle_maitre_publique;
    std::map<std::string, AppareilPublic> annuaire;
    CarnetCles carnet;
    std::map<std::string, InfoGroupe> groupes;
    std::optional<std::string> secret_liaison;
    std::vector<std::string> revoques;
    std::vector<std::pair<std::string, std::string>> stockage;

    // Wipes the Base64 forms of the seeds and of the key store, whichever way lire_client returns.
    // Declaring a destructor also suppresses the implicit move operations, so passing a ClientLu
    // by value copies its strings, and each copy wipes its own.
    ~ClientLu() {
        effacer_secret(cle_privee);
        if (cle_maitre) effacer_secret(*cle_maitre);
        for (auto& [cle, valeur] : stockage) {
            effacer_secret(cle);
            effacer_secret(valeur);
        }
    }
};

// Every text under `valeur`.
void effacer_textes(commun::Json& valeur) {
    if (valeur.is_string()) {
        effacer_secret(valeur.get_ref<std::string&>());
    } else if (valeur.is_array()) {
        // The key store is an array of two-element arrays, so one call on "stockage" goes down two
        // levels to reach the texts. Objects are not entered.
        for (auto& element : valeur)
            effacer_textes(element);
    }
}

// The secrets' Base64 texts held by a JSON tree (every occurrence, duplicates included) are wiped: the
// seeds, and the key store's entries (private keys, group states with their epoch secrets).
void effacer_graines(commun::Json& doc) {
    if (!doc.is_object()) return;
    // Only the top level is searched. The "cleMaitre" inside a directory or contact entry is a
    // public key and stays as it is, while the one at the root is the master seed.
    for (auto& [cle, valeur] : doc.get_ref<commun::Json::object_t&>())
        if (cle == "clePrivee" || cle == "cleMaitre" || cle == "stockage") effacer_textes(valeur);
}

// The names must match those json_client writes, and the three that hold secrets must also match
// the list in effacer_graines; renaming one here alone would break reading or leave a text
// unwiped.
ResultatLecture lire_json(const Json& v, ClientLu& l, const ContexteLecture& c) {
    return commun::lire_enregistrement(
        v, l, c, "struct ClientSerialise",
        {champ("v", &ClientLu::v), champ("compteId", &ClientLu::compte_id),
         champ("appareilId", &ClientLu::appareil_id), champ("clePrivee", &ClientLu::cle_privee),
         champ("cleMaitre", &ClientLu::cle_maitre), champ("attestation", &ClientLu::attestation),
         champ("cleMaitrePublique", &ClientLu::cle_maitre_publique), champ("annuaire", &ClientLu::annuaire),
         champ("carnet", &ClientLu::carnet), champ("groupes", &ClientLu::groupes),
         champ("secretLiaison", &ClientLu::secret_liaison), champ_defaut("revoques", &ClientLu::revoques),
         champ("stockage", &ClientLu::stockage)});
}

using EffaceurEntrees = mls::EffaceurSecret<EntreesStockage>;

}  // namespace

nlohmann::ordered_json json_appareil_public(const AppareilPublic& a) {
    return {{"compteId", a.compte_id},
            {"appareilId", a.appareil_id},
            {"cleSignature", a.cle_signature},
            {"cleMaitre", a.cle_maitre},
            {"attestation", a.attestation}};
}

nlohmann::ordered_json json_entree_cle(const EntreeCle& e) {
    return {{"cleMaitre", e.cle_maitre},
            {"verifie", e.verifie},
            {"alerteChangement", e.alerte_changement},
            {"anciennes", e.anciennes}};
}

// Reads back what json_appareil_public writes. The values stay Base64 text here; the signature key
// is decoded when verifier_membre compares it.
ResultatLecture lire_json(const Json& v, AppareilPublic& a, const ContexteLecture& c) {
    return commun::lire_enregistrement(
        v, a, c, "struct AppareilPublic",
        {champ("compteId", &AppareilPublic::compte_id), champ("appareilId", &AppareilPublic::appareil_id),
         champ("cleSignature", &AppareilPublic::cle_signature),
         champ("cleMaitre", &AppareilPublic::cle_maitre),
         champ("attestation", &AppareilPublic::attestation)});
}

ResultatLecture lire_json(const Json& v, EntreeCle& e, const ContexteLecture& c) {
    return commun::lire_enregistrement(
        v, e, c, "struct EntreeCle",
        {champ("cleMaitre", &EntreeCle::cle_maitre), champ("verifie", &EntreeCle::verifie),
         champ("alerteChangement", &EntreeCle::alerte_changement),
         champ_defaut("anciennes", &EntreeCle::anciennes)});
}

ResultatLecture lire_json(const Json& v, CarnetCles& k, const ContexteLecture& c) {
    return commun::lire_enregistrement(v, k, c, "struct CarnetCles",
                                       {champ("contacts", &CarnetCles::contacts)});
}

ResultatLecture lire_json(const Json& v, InfoGroupe& g, const ContexteLecture& c) {
    return commun::lire_enregistrement(
        v, g, c, "struct InfoGroupe",
        {champ("bloque", &InfoGroupe::bloque), champ("retire", &InfoGroupe::retire)});
}

// Builds the maps and the key store array first, then moves them into the document. Since the
// object type is ordered, the fields come out in the order written here, and two dumps of the same
// state give the same layout.
mls::TexteSecret json_client(const ClientE2e& client) {
    nlohmann::ordered_json annuaire = nlohmann::ordered_json::object();
    for (const auto& [id, appareil] : client.annuaire)
        annuaire[id] = json_appareil_public(appareil);
    nlohmann::ordered_json contacts = nlohmann::ordered_json::object();
    for (const auto& [compte, entree] : client.carnet.contacts)
        contacts[compte] = json_entree_cle(entree);
    nlohmann::ordered_json groupes = nlohmann::ordered_json::object();
    for (const auto& [id, info] : client.groupes)
        groupes[id] = {{"bloque", info.bloque}, {"retire", info.retire}};
    nlohmann::ordered_json stockage = nlohmann::ordered_json::array();
    {
        // The snapshot is a second copy of the private keys in raw bytes, so it lives in its own
        // block and is wiped as soon as its entries are encoded.
        EntreesStockage entrees = capturer_stockage(client.magasin);
        for (const auto& [cle, valeur] : entrees)
            stockage.push_back({encoder_base64(cle), encoder_base64(valeur)});
        effacer_secret(entrees);
    }

    // Absent optional values are written as null rather than left out: a device without the master
    // key gives "cleMaitre": null, and lire_client then leaves client.cle_maitre empty.
    nlohmann::ordered_json doc = {
        {"v", 1},
        {"compteId", client.compte_id},
        {"appareilId", client.appareil_id},
        {"clePrivee", encoder_base64(client.cle_appareil.graine())},
        {"cleMaitre", client.cle_maitre ? nlohmann::ordered_json(encoder_base64(client.cle_maitre->graine()))
                                        : nlohmann::ordered_json(nullptr)},
        {"attestation", commun::texte_ou_nul(client.attestation)},
        {"cleMaitrePublique", commun::texte_ou_nul(client.cle_maitre_publique)},
        {"annuaire", std::move(annuaire)},
        {"carnet", {{"contacts", std::move(contacts)}}},
        {"groupes", std::move(groupes)},
        {"secretLiaison", commun::texte_ou_nul(client.secret_liaison)},
        {"revoques", client.revoques},
        {"stockage", std::move(stockage)},
    };
    // Texts that came in as JSON are valid UTF-8; replacement only guards against a foreign id.
    mls::TexteSecret texte = doc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    // Done after the dump, which needs the texts; from here the secrets wiped in the tree remain
    // in the returned text.
    effacer_graines(doc);
    return texte;
}

ResultatChiffrement<ClientE2e> lire_client(std::string_view octets) {
    // Repeated keys are kept in the tree so that effacer_graines can reach each copy: with
    // "clePrivee" given twice, a parser that dropped one would leave its text out of reach.
    auto arbre = commun::analyser_json_strict(octets, commun::DoublonsJson::gardes);
    if (!arbre) return echec_format("état");
    auto lu = commun::lire_valeur_json<ClientLu>(*arbre);
    // Placed between the reading and its test: lu already has its own copies, and the tree is
    // wiped even when the reading failed.
    effacer_graines(*arbre);
    if (!lu) return echec_format("état");

    EntreesStockage entrees;
    EffaceurEntrees effaceur_entrees(entrees);  // moved into the store on success, wiped on any way out
    entrees.reserve(lu->stockage.size());
    for (const auto& [cle, valeur] : lu->stockage) {
        auto c = decoder_base64(cle);
        if (!c) return std::unexpected(c.error());
        auto v = decoder_base64(valeur);
        if (!v) return std::unexpected(v.error());
        entrees.emplace_back(std::move(*c), std::move(*v));
    }

    auto graine = decoder_base64(lu->cle_privee);
    if (!graine) return std::unexpected(graine.error());
    // Declared right after the decoding, so a seed of the wrong length is wiped too when
    // depuis_graine refuses it. The pair keeps its own copy.
    EffaceurSecret effaceur_graine(*graine);
    auto appareil = PaireEd25519::depuis_graine(*graine, "clé");
    if (!appareil) return std::unexpected(appareil.error());

    ClientE2e client(std::move(lu->compte_id), std::move(lu->appareil_id), std::move(*appareil));
    client.magasin.remplacer(std::move(entrees));
    // Comes after remplacer, which replaces the store's contents and would drop a signature key
    // set earlier. The key is set again from the device seed, so the store and cle_appareil agree.
    mls::definir_signature(client.magasin, client.cle_appareil.graine());

    // A device can know the account's master public key without holding the seed; in that case
    // only cle_maitre_publique is restored below.
    if (lu->cle_maitre) {
        auto graine_maitre = decoder_base64(*lu->cle_maitre);
        if (!graine_maitre) return std::unexpected(graine_maitre.error());
        EffaceurSecret effaceur_maitre(*graine_maitre);
        auto maitre = cle_maitresse_depuis_graine(*graine_maitre);
        if (!maitre) return std::unexpected(maitre.error());
        client.cle_maitre = std::move(*maitre);
    }
    client.attestation = std::move(lu->attestation);
    client.cle_maitre_publique = std::move(lu->cle_maitre_publique);
    client.annuaire = std::move(lu->annuaire);
    client.carnet = std::move(lu->carnet);
    client.groupes = std::move(lu->groupes);
    client.secret_liaison = std::move(lu->secret_liaison);
    // The list becomes a set again, so an id repeated in the JSON counts once.
    client.revoques = std::set<std::string>(lu->revoques.begin(), lu->revoques.end());
    return client;
}

}  // namespace tarvenn::chiffrement
