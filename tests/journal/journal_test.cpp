// The journal writes "[tarvenn] LEVEL message" for the program's own records of level INFO and above only.
#include "journal/journal.h"

#include <gtest/gtest.h>

namespace tarvenn {
namespace {

// One row of the filter table. `ecrit` is the answer expected twice over: from journal_actif, and
// from whether journal_ecrire leaves anything on standard error.
struct CasFiltre {
    NiveauJournal niveau;
    std::string cible;
    bool ecrit;
};

TEST(Journal, FiltreParNiveauEtCible) {
    // The last rows fix how closely a target must match. "tarvenn_phon" stops one letter short and
    // "tarvenn_phonX_lib" differs in one letter, so a shorter or looser prefix test would let them
    // through. "curl" and "tarvenn_phon" are refused even above INFO: a high level does not make
    // up for a foreign target.
    const CasFiltre cas[] = {
        {NiveauJournal::info, "tarvenn_phone_lib::coeur", true},
        {NiveauJournal::erreur, "tarvenn_phone", true},
        {NiveauJournal::avertissement, "tarvenn_phone::banc", true},
        {NiveauJournal::debogage, "tarvenn_phone_lib::coeur", false},
        {NiveauJournal::trace, "tarvenn_phone_lib::coeur", false},
        {NiveauJournal::avertissement, "curl", false},
        {NiveauJournal::erreur, "tarvenn_phon", false},
        {NiveauJournal::info, "tarvenn_phonX_lib", false},
        {NiveauJournal::info, "", false},
    };
    for (const auto& c : cas) {
        EXPECT_EQ(JournalApplication::journal_actif(c.niveau, c.cible), c.ecrit) << c.cible;
        testing::internal::CaptureStderr();
        // Called for refused rows too, so the writer has to apply the filter itself and not count
        // on its caller having asked journal_actif.
        JournalApplication::journal_ecrire({c.niveau, c.cible, "message"});
        const std::string sortie = testing::internal::GetCapturedStderr();
        EXPECT_EQ(sortie.empty(), !c.ecrit) << c.cible;
    }
}

TEST(Journal, LigneEtModulesDuProgramme) {
    // The second call runs only if the first returns true, and the check fails only if both do.
    EXPECT_FALSE(installer_journal() && installer_journal()) << "a second installation must leave the first";
    testing::internal::CaptureStderr();
    journal("tarvenn_phone_lib::coeur")
        ->warn("{} moteur(s) SIP orphelin(s) d'une session précédente arrêté(s)", 2);
    journal("tarvenn_phone_lib::coeur")->info("bonjour");
    journal("tarvenn_phone_lib::coeur")->debug("jamais");
    journal("tarvenn_phone_lib::coeur")->error("échec");
    journal("httplib")->error("étranger");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[tarvenn] WARN 2 moteur(s) SIP orphelin(s) d'une session précédente arrêté(s)\n"
              "[tarvenn] INFO bonjour\n"
              "[tarvenn] ERROR échec\n");
}

}  // namespace
}  // namespace tarvenn
