#include "e2e/espace_personnel.h"

#include "chiffrement-perso/base64_e2e.h"
#include "chiffrement-perso/client_serialise.h"
#include "commun/json_analyse.h"
#include "e2e/fichiers_e2e.h"

#include <nlohmann/json.hpp>

namespace tarvenn::e2e {

namespace {

// The document as compact JSON; the serialised client it holds (seeds included) is wiped from the tree.
mls::TexteSecret compact(nlohmann::json& j) {
    mls::TexteSecret texte = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (auto it = j.find("client"); it != j.end() && it->is_string())
        chiffrement::effacer_secret(it->get_ref<std::string&>());
    return texte;
}

std::string client_encode(const chiffrement::ClientE2e& client) {
    const mls::TexteSecret serialise = chiffrement::serialiser_client(client);
    return chiffrement::encoder_base64(std::string_view(*serialise));
}

// Reads the member "client", then wipes it from the document.
chiffrement::ResultatChiffrement<chiffrement::ClientE2e> client_decode(commun::JsonOrdonne& document) {
    std::string texte;
    if (document.is_object())
        if (auto it = document.find("client"); it != document.end() && it->is_string())
            texte = std::move(it->get_ref<std::string&>());
    auto octets = chiffrement::decoder_base64(texte);
    chiffrement::effacer_secret(texte);
    if (!octets) return std::unexpected(octets.error());
    chiffrement::EffaceurSecret effaceur(*octets);
    return chiffrement::deserialiser_client(
        std::string_view(reinterpret_cast<const char*>(octets->data()), octets->size()));
}

}  // namespace

mls::TexteSecret serialiser_persiste(const EspacePersonnel& espace) {
    const Persiste local{espace.curseurs, espace.historique};
    nlohmann::json document{{"client", client_encode(espace.client)}, {"local", ecrire_persiste(local)}};
    return compact(document);
}

chiffrement::ResultatChiffrement<EspacePersonnel> lire_persiste(std::string_view clair,
                                                                ConnexionE2e connexion) {
    auto document = commun::analyser_json_strict(clair);
    if (!document) return chiffrement::echec_format("état");
    auto client = client_decode(*document);
    if (!client) return std::unexpected(client.error());
    EspacePersonnel espace(std::move(*client), std::move(connexion));
    if (document->is_object())
        if (auto it = document->find("local"); it != document->end()) {
            auto local = lire_persiste_local(*it);
            espace.curseurs = std::move(local.curseurs);
            espace.historique = std::move(local.historique);
        }
    return espace;
}

mls::TexteSecret serialiser_ajout(const chiffrement::ClientE2e& client, std::string_view demande) {
    nlohmann::json document{{"client", client_encode(client)}, {"demande", std::string(demande)}};
    return compact(document);
}

chiffrement::ResultatChiffrement<AjoutEnAttente> lire_ajout(std::string_view clair) {
    auto document = commun::analyser_json_strict(clair);
    if (!document) return chiffrement::echec_format("état");
    auto client = client_decode(*document);
    if (!client) return std::unexpected(client.error());
    std::string demande;
    if (auto it = document->find("demande"); it != document->end() && it->is_string())
        demande = it->get<std::string>();
    return AjoutEnAttente{std::move(*client), std::move(demande)};
}

CrochetSauvegarde crochet_sauvegarde(std::filesystem::path dossier, CoffrePartage coffre) {
    return [dossier = std::move(dossier), coffre = std::move(coffre)](std::string_view octets) {
        (void)sceller_fichier_e2e(dossier, *coffre, octets, fichier_etat);
    };
}

EspacePersonnel& attacher_sauvegarde_espace(EspacePersonnel& espace, CrochetSauvegarde crochet) {
    espace.crochet = std::move(crochet);
    return espace;
}

void persister_espace(EspacePersonnel& espace) {
    if (espace.crochet) espace.crochet(serialiser_persiste(espace));
}

}  // namespace tarvenn::e2e
