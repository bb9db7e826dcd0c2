// The end-to-end tests' way to the sealed history journal of a data folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/persiste.h"

namespace tarvenn::e2e::essai {

// The one journal file in `dossier` (a test failure and an empty path when there is none).
inline std::filesystem::path journal_historique(const std::filesystem::path& dossier) {
    for (const auto& f : std::filesystem::directory_iterator(dossier))
        if (nom_journal_historique_valide(f.path().filename().string())) return f.path();
    ADD_FAILURE() << "no journal in " << dossier;
    return {};
}

}  // namespace tarvenn::e2e::essai
