// Mock services on the test's own session bus (python3-dbusmock): started from a template or as a bare
// object, with the log of the calls they received, and signals emitted on request.
#pragma once

#include "fakes/processus_essai.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace tarvenn::bureau::essai {

using namespace tarvenn::essai;

class MockSession {
  public:
    // From a template ("notification_daemon") or, without one, a bare object (name, path, interface).
    bool demarrer(const std::vector<std::string>& description, const std::string& nom_bus) {
        const auto python = programme("python3");
        gdbus_ = programme("gdbus");
        if (!python || !gdbus_ || !sortie_de({*python, "-c", "import dbusmock"})) return false;
        std::vector<std::string> a = {*python,     "-m", "dbusmock",
                                      "--session", "-l", journal_chemin().string()};
        a.insert(a.end(), description.begin(), description.end());
        mock_ = Fils(lancer(a));
        return attendre_que([&] {
            auto r = appeler("org.freedesktop.DBus", "/org/freedesktop/DBus",
                             "org.freedesktop.DBus.NameHasOwner", {nom_bus});
            return r && r->find("true") != std::string::npos;
        });
    }

    std::optional<std::string> appeler(const std::string& destination, const std::string& chemin,
                                       const std::string& methode,
                                       const std::vector<std::string>& arguments) const {
        std::vector<std::string> a = {*gdbus_,         "call", "--session", "--dest", destination,
                                      "--object-path", chemin, "--method",  methode};
        a.insert(a.end(), arguments.begin(), arguments.end());
        return sortie_de(a);
    }

    // The lines of the calls received whose method is `methode`.
    std::vector<std::string> appels(const std::string& methode) const {
        std::ifstream f(journal_chemin());
        std::vector<std::string> lignes;
        for (std::string l; std::getline(f, l);)
            if (l.find(" " + methode + " ") != std::string::npos || l.ends_with(" " + methode))
                lignes.push_back(l);
        return lignes;
    }

  private:
    std::filesystem::path journal_chemin() const { return dossier_.chemin() / "mock.log"; }
    DossierPrive dossier_;
    std::optional<std::string> gdbus_;
    Fils mock_;
};

}  // namespace tarvenn::bureau::essai
