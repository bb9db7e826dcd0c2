// Saves of local files done off their caller's thread. The caller takes the file's rank where it decides the
// content (under the lock that guards it, with a copy of that content) and hands over a job that builds the
// bytes; the jobs run on a launcher (the blocking pool), and the rank keeps an older content from replacing
// a newer one whatever order they end in. Each write is the atomic write of ecriture_atomique.h.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "coffre/ecriture_atomique.h"

namespace tarvenn::coffre {

class EcrivainDiffere {
    struct Partage;

  public:
    // Runs a job somewhere else (posts it to the blocking pool); none: every write is done in the caller.
    using Lanceur = std::function<void(std::function<void()>)>;
    // The write itself; none: ecrire_fichier_atomique.
    using Ecriture =
        std::function<std::expected<void, std::string>(const RangEcriture&, std::span<const std::uint8_t>)>;
    using Contenu = std::move_only_function<std::vector<std::uint8_t>()>;
    using Fin = std::move_only_function<void(std::expected<void, std::string>)>;
    // Takes the bytes back once written (or not), to build the next content in the same buffer.
    using Rendre = std::move_only_function<void(std::vector<std::uint8_t>)>;

    explicit EcrivainDiffere(Lanceur lanceur = {}, Ecriture ecriture = {});

    // A write whose place is taken but whose writer is not woken yet: `lancer`, or the end of the object,
    // starts it. The caller takes it under its lock and lets it go after releasing that lock, so that the
    // thread it wakes never preempts the lock's holder. An empty one starts nothing.
    class Depart {
      public:
        Depart();
        Depart(Depart&&) noexcept;
        Depart& operator=(Depart&&) noexcept;
        ~Depart();
        void lancer();

      private:
        friend class EcrivainDiffere;
        struct Direct;
        std::shared_ptr<Partage> partage_;
        // Set when the writer does its writes in the caller: the write itself, done by `lancer`.
        std::unique_ptr<Direct> direct_;
    };

    // Hands a write over: `contenu` builds the bytes and `fin`, if given, receives the result, both on the
    // thread that does the write. `rendre`, if given, then receives the bytes.
    void confier(RangEcriture rang, Contenu contenu, Fin fin = {}, Rendre rendre = {});
    // The same, started by the returned departure: its rank is the order of the writes, whenever it starts.
    [[nodiscard]] Depart preparer(RangEcriture rang, Contenu contenu, Fin fin = {}, Rendre rendre = {});

    // Does the pending writes in the calling thread and waits for those under way: once it returns, every
    // write handed over before has reached its file (or failed).
    void vider();

    // `vider`, after which every write is done at once in its caller: the program's stop calls it before the
    // blocking pool ends, so that no save is left behind.
    void terminer();

  private:
    std::shared_ptr<Partage> partage_;
};

}  // namespace tarvenn::coffre
