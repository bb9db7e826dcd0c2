// One device's end-to-end state for the service commands' tests: its own folder and vault, a fake service,
// a space installed directly from a client, and the session pointing at the fake.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "e2e/coffre_essai.h"
#include "e2e/espace_personnel.h"
#include "e2e/etat_e2e.h"
#include "fakes/dossier_temporaire.h"
#include "fakes/e2e/service_e2e_factice.h"

namespace tarvenn::e2e::essai {

struct AppareilEssai {
    explicit AppareilEssai(fakes::ServiceE2eFactice& s) : service(s) {}

    ConnexionE2e connexion() const { return {service.base(), "jeton-essai", transport}; }

    // The vault's session for `compte` on the fake.
    void ouvrir_session(const std::string& compte) {
        coffre->secrets["session-e2e"] = json_session_e2e({service.base(), compte, "jeton-essai"});
    }

    // The space of `client` (and its history), in memory and in etat.bin.
    void installer(chiffrement::ClientE2e client, std::vector<MessageLocal> historique = {}) {
        ouvrir_session(client.compte_id);
        auto espace = std::make_unique<EspacePersonnel>(std::move(client), connexion());
        espace->historique = std::move(historique);
        auto r = etat->installer_espace(etat->generation(), std::move(espace));
        ASSERT_TRUE(r) << r.error();
    }

    // Reads the space as a later start would: from etat.bin, in a new state.
    EspacePersonnel relire() {
        EtatE2e neuf(dossier, coffre, transport);
        std::optional<EspacePersonnel> lu;
        auto r = neuf.avec_espace([&](EspacePersonnel& espace) -> std::expected<JsonE2e, std::string> {
            lu.emplace(chiffrement::ClientE2e(espace.client), espace.connexion);
            lu->historique = espace.historique;
            return JsonE2e();
        });
        EXPECT_TRUE(r) << r.error();
        return std::move(*lu);
    }

    fakes::ServiceE2eFactice& service;
    fakes::DossierTemporaire temporaire;
    std::filesystem::path dossier = temporaire.chemin() / "e2e";
    std::shared_ptr<CoffreEssai> coffre = std::make_shared<CoffreEssai>();
    TransportE2e transport{std::make_shared<execution::http::MoteurHttp>(), service.fichier_ca()};
    EtatE2ePartage etat = std::make_shared<EtatE2e>(dossier, coffre, transport);
};

}  // namespace tarvenn::e2e::essai
