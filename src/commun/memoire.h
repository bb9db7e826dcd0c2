// The process's allocator set-up.
#pragma once

namespace tarvenn::commun {

// Caps glibc's malloc at two arenas, to be called before any thread starts. By default a thread that meets
// a busy arena gets one of its own (up to eight per core) and the free space of each arena stays there,
// unusable by the other threads: over 900 calls the window process's anonymous memory grew about twice as
// much with the default as with two arenas, and its allocator held half as much again at rest.
void borner_arenes_malloc();

}  // namespace tarvenn::commun
