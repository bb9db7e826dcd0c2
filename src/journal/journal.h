// The program's journal: one line per record on standard error, "[tarvenn] LEVEL message".
// Only records of level INFO and above whose target is one of the program's own modules are written.
#pragma once

#include <spdlog/logger.h>

#include <memory>
#include <string_view>

namespace tarvenn {

enum class NiveauJournal { erreur, avertissement, info, debogage, trace };

struct EnregistrementJournal {
    NiveauJournal niveau;
    std::string_view cible;
    std::string_view message;
};

// The process-wide sink. It keeps no state: every accepted record is written at once, in one write.
class JournalApplication {
  public:
    static bool journal_actif(NiveauJournal niveau, std::string_view cible);
    static void journal_ecrire(const EnregistrementJournal& enregistrement);
    static void journal_vider() {}
};

// Installs the sink behind every logger of the program and sets the global level to INFO.
// Returns false (and changes nothing) when a sink was already installed.
bool installer_journal();

// The logger of one module, named after its target ("tarvenn_phone_lib::coeur", …).
// Records below INFO are not even formatted.
std::shared_ptr<spdlog::logger> journal(std::string_view cible);

}  // namespace tarvenn
