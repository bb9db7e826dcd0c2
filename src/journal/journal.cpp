// The program's journal: spdlog front end, our own sink writing the "[tarvenn] LEVEL message" lines.
#include "journal/journal.h"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <string>

namespace tarvenn {
namespace {

constexpr std::string_view prefixe_programme = "tarvenn_phone";

std::mutex& verrou_erreur_standard() {
    static std::mutex verrou;
    return verrou;
}

std::string_view nom_niveau(NiveauJournal niveau) {
    switch (niveau) {
        case NiveauJournal::erreur:
            return "ERROR";
        case NiveauJournal::avertissement:
            return "WARN";
        case NiveauJournal::info:
            return "INFO";
        case NiveauJournal::debogage:
            return "DEBUG";
        case NiveauJournal::trace:
            return "TRACE";
    }
    return "INFO";
}

// Critical folds into erreur, as the journal has no higher level. The default takes trace and also
// off, and journal_actif then refuses both.
NiveauJournal depuis_spdlog(spdlog::level::level_enum niveau) {
    switch (niveau) {
        case spdlog::level::critical:
        case spdlog::level::err:
            return NiveauJournal::erreur;
        case spdlog::level::warn:
            return NiveauJournal::avertissement;
        case spdlog::level::info:
            return NiveauJournal::info;
        case spdlog::level::debug:
            return NiveauJournal::debogage;
        default:
            return NiveauJournal::trace;
    }
}

// The null mutex makes the base class's locking a no-op: sink_it_ touches no member, and
// journal_ecrire locks around its write. A field added here would need its own lock.
class PuitsTarvenn final : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
  protected:
    // The record borrows its texts from msg, which suffices because journal_ecrire is done with
    // them on return. The raw payload goes through, so spdlog patterns do not shape the lines.
    void sink_it_(const spdlog::details::log_msg& msg) override {
        JournalApplication::journal_ecrire({depuis_spdlog(msg.level),
                                            std::string_view(msg.logger_name.data(), msg.logger_name.size()),
                                            std::string_view(msg.payload.data(), msg.payload.size())});
    }
    void flush_() override {}
};

struct Registre {
    std::mutex verrou;
    std::shared_ptr<PuitsTarvenn> puits = std::make_shared<PuitsTarvenn>();
    std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> journaux;
};

Registre& registre() {
    static Registre r;
    return r;
}

std::atomic<bool> installe{false};

}  // namespace

bool JournalApplication::journal_actif(NiveauJournal niveau, std::string_view cible) {
    // The enumeration runs from erreur down to trace, so a greater value is less severe: debogage
    // (3) is refused, info (2) passes.
    if (niveau > NiveauJournal::info) return false;
    return cible.size() >= prefixe_programme.size() && cible.starts_with(prefixe_programme);
}

void JournalApplication::journal_ecrire(const EnregistrementJournal& e) {
    if (!journal_actif(e.niveau, e.cible)) return;
    std::string ligne;
    // Ten bytes of tag, four of level, a space and the newline make 16 for INFO or WARN; ERROR
    // needs 17, and append grows the string.
    ligne.reserve(16 + e.message.size());
    ligne.append("[tarvenn] ").append(nom_niveau(e.niveau)).append(" ").append(e.message).append("\n");
    // One write under the lock so that lines of different threads never mix. A failed write is ignored:
    // losing a log line must never stop the program.
    std::lock_guard garde(verrou_erreur_standard());
    const char* p = ligne.data();
    size_t reste = ligne.size();
    // A write may take part of the line: 30 of 50 bytes moves p by 30 and leaves 20 for the next
    // turn, still under the lock.
    while (reste > 0) {
        ssize_t n = ::write(STDERR_FILENO, p, reste);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        reste -= static_cast<size_t>(n);
    }
}

bool installer_journal() {
    bool attendu = false;
    if (!installe.compare_exchange_strong(attendu, true)) return false;
    spdlog::set_level(spdlog::level::info);
    return true;
}

std::shared_ptr<spdlog::logger> journal(std::string_view cible) {
    auto& r = registre();
    // Held from lookup to insertion, so two threads asking for the same target get the same
    // logger.
    std::lock_guard garde(r.verrou);
    if (auto it = r.journaux.find(cible); it != r.journaux.end()) return it->second;
    auto j = std::make_shared<spdlog::logger>(std::string(cible), r.puits);
    // Loggers built directly are not in spdlog's registry, so the global level does not reach
    // them.
    j->set_level(spdlog::level::info);
    r.journaux.emplace(std::string(cible), j);
    return j;
}

}  // namespace tarvenn
