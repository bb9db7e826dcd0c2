// The process's allocator set-up.
#pragma once

namespace tarvenn::commun {

// Sets glibc's malloc up for this program, to be called before any thread starts.
//
// Two arenas at most. By default a thread that meets a busy arena gets one of its own (up to eight per core)
// and the free space of each arena stays there, unusable by the other threads: over 900 calls the window
// process's anonymous memory grew about twice as much with the default as with two arenas, and its allocator
// held half as much again at rest.
//
// The top of the heap is given back to the system only past 2 MiB free, and blocks up to 1 MiB come from
// the heap. With the defaults (128 KiB each, the mapping threshold then moving with what is freed) every
// state snapshot, which frees more than 128 KiB at once, shrank the heap with brk and the next one grew it
// back: thousands of brk calls a second under a stream of call events, most of the time of one event spent
// in the kernel's page-table flushes. Fixed values also stop the thresholds from drifting over a day.
void regler_allocateur();

// Sets the web engine's script compiler for this program, to be called before any thread starts and before
// the first web process is launched (the web processes inherit the environment): the page's scripts run in
// the interpreter and the baseline compiler only, without the optimising tiers, whose compiled code and its
// data stay in the web process. Over 1,000 calls the web process held 10 to 13 MiB less anonymous memory
// at each reading without them (43 to 46 against 55 to 58 MiB after 100 calls, 47 to 57 against 65 to 74
// after 1,000), for a sixth to a fifth more of its processor time per call; the page is forms and lists,
// which the baseline compiler runs well. What still grows over the calls is the baseline compiler's own
// data: with no compiler at all the web process grew by 1 to 2 MiB, but spent 80 % more processor time. A
// value already in the environment is kept, so the engine's own setting can still be chosen at launch.
void regler_moteur_script();

// Hands the free memory inside the allocator's heaps (every arena, not only the top of the main heap) back to
// the system. For a moment of rest after a burst of work: it walks every arena under its lock.
void rendre_memoire_libre();

}  // namespace tarvenn::commun
