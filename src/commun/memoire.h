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

// Hands the free memory inside the allocator's heaps (every arena, not only the top of the main heap) back to
// the system. For a moment of rest after a burst of work: it walks every arena under its lock.
void rendre_memoire_libre();

}  // namespace tarvenn::commun
