// The core the history benchmarks run on: snapshots sent nowhere, a manual clock, and a history of `lignes`
// lines saved to a sealed file in a folder of the benchmark's own, as the program does.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "coeur/coeur.h"
#include "execution/horloge_manuelle.h"
#include "execution/runtime.h"
#include "preparation/liste_modules.h"

namespace tarvenn::banc {

// A host that shows nothing; it keeps the size of the last snapshot text it was given.
class HoteMuet final : public coeur::HoteBureau {
  public:
    void diffuser_etat(const coeur::Instantane&, std::string_view texte) override { octets = texte.size(); }
    void diffuser_message(std::string_view) override {}
    void afficher_notification(std::string_view, std::string_view) override {}
    void ouvrir_navigateur(std::string_view) override {}
    void montrer_application() override {}
    void afficher_appel_entrant(std::string_view, std::string_view) override {}
    void retirer_notifications() override {}
    std::size_t octets = 0;
};

inline constexpr std::int64_t t0_historique = 1'741'079'702'337;

// The i-th line: an answered incoming call of 75 s, one minute earlier than line i - 1, missed every 7th.
inline LigneHistorique ligne_banc(int i, std::string organisation = {}) {
    LigneHistorique l;
    l.id = coeur::nouvel_identifiant();
    l.sens = Sens::entrant;
    l.numero = "06" + std::to_string(10'000'000 + i);
    l.nom = "Correspondant " + std::to_string(i);
    l.debut = coeur::maintenant_rfc3339(t0_historique - i * 60'000LL);
    l.duree_secondes = 75;
    l.issue = IssueAppel::abouti;
    l.manque = i % 7 == 0;
    if (!organisation.empty()) l.organisation = std::move(organisation);
    return l;
}

inline std::shared_ptr<coeur::Coeur> coeur_historique(const std::filesystem::path& dossier,
                                                      execution::Runtime& runtime, int lignes,
                                                      const std::string& organisation = {}) {
    coeur::ParametresCoeur p;
    p.hote = std::make_shared<HoteMuet>();
    p.horloge = std::make_shared<execution::HorlogeManuelle>(1000, t0_historique);
    p.runtime = &runtime;
    CleScellement cle{};
    cle.fill(7);
    p.fichier_historique = FichierScelle{dossier / "historique.kzv", cle};
    for (int i = 0; i < lignes; ++i)
        p.etat.historique.push_back(ligne_banc(i, organisation));
    auto c = coeur::Coeur::creer(std::move(p));
    preparation::attacher_modules(*c);
    return c;
}

}  // namespace tarvenn::banc
