#include "e2e/espace_personnel.h"

#include "chiffrement-perso/base64_e2e.h"
#include "chiffrement-perso/client_serialise.h"
#include "commun/json_analyse.h"
#include "e2e/fichiers_e2e.h"

namespace tarvenn::e2e {

namespace {

std::string compact(const nlohmann::json& j) {
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string client_encode(const chiffrement::ClientE2e& client) {
    return chiffrement::encoder_base64(std::string_view(chiffrement::serialiser_client(client)));
}

chiffrement::ResultatChiffrement<chiffrement::ClientE2e> client_decode(const commun::JsonOrdonne& document) {
    std::string texte;
    if (document.is_object())
        if (auto it = document.find("client"); it != document.end() && it->is_string())
            texte = it->get<std::string>();
    auto octets = chiffrement::decoder_base64(texte);
    if (!octets) return std::unexpected(octets.error());
    return chiffrement::deserialiser_client(
        std::string_view(reinterpret_cast<const char*>(octets->data()), octets->size()));
}

}  // namespace

std::string serialiser_persiste(const EspacePersonnel& espace) {
    const Persiste local{espace.curseurs, espace.historique};
    return compact(
        nlohmann::json{{"client", client_encode(espace.client)}, {"local", ecrire_persiste(local)}});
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

std::string serialiser_ajout(const chiffrement::ClientE2e& client, std::string_view demande) {
    return compact(nlohmann::json{{"client", client_encode(client)}, {"demande", std::string(demande)}});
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
