// Services that record what the phone-API side asks of them: adopted encryption blocks, relay pairings
// (answered from a script), recomputations of the derived tables and occupant-session checks.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "dorsaline/acces_dorsaline.h"
#include "dorsaline/module_dorsaline.h"
#include "postes/acces_postes.h"
#include "standard/services_standard_defaut.h"

namespace tarvenn::standard {

// Answers relay pairings from preset values and notes encryption adoptions without carrying them
// out, so neither of those two calls reaches the base class. The directory recomputation and the
// session check are counted, then passed on to the base class. A caller sets refus_relais or
// cabinet_relais first, makes the calls, then reads the recorded lists and counters.
class ServicesStandardFactices final : public ServicesStandard {
  public:
    struct Adoption {
        nlohmann::ordered_json bloc;
        std::string serveur;
        bool redemarrage_permis = false;
    };

    void adopter_chiffrement_standard(coeur::Coeur&, const nlohmann::ordered_json& bloc,
                                      const moteur::CompteStandard& compte,
                                      bool redemarrage_permis) override {
        std::lock_guard v(mutex);
        adoptions.push_back({bloc, compte.serveur, redemarrage_permis});
    }
    asio::awaitable<std::expected<void, std::string>> appairer_relais(coeur::CoeurPartage c,
                                                                      std::string origine,
                                                                      std::string code) override {
        // A default-built expected holds success, so the pairing succeeds unless refus_relais is
        // set.
        std::expected<void, std::string> r = {};
        {
            // The inner block releases this mutex before the dorsaline link is locked below, so
            // the two locks are not held together.
            std::lock_guard v(mutex);
            relais.push_back(origine + " " + code);
            if (refus_relais) r = std::unexpected(*refus_relais);
        }
        // A refused pairing leaves the cabinet status as it was, and so does a success with no
        // cabinet_relais set.
        if (r && cabinet_relais) dorsaline::lien_dorsaline(*c).verrouiller()->statut.cabinet = cabinet_relais;
        co_return r;
    }
    void recalculer_annuaire_derive(coeur::Coeur& c) override {
        ++recalculs;
        ServicesStandard::recalculer_annuaire_derive(c);
    }
    bool verifier_fin_session_occupant(coeur::Coeur& c) override {
        ++verifications_session;
        return ServicesStandard::verifier_fin_session_occupant(c);
    }

    std::mutex mutex;
    std::vector<Adoption> adoptions;
    std::vector<std::string> relais;
    std::optional<std::string> refus_relais;
    std::optional<std::string> cabinet_relais;
    int recalculs = 0;
    int verifications_session = 0;
};

}  // namespace tarvenn::standard
