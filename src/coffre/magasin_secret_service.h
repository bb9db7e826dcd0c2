// Store items on the session keyring through the Secret Service: generic secrets with exactly the attributes
// {service: "Tarvenn Phone", account: item name}, without a schema attribute.
#pragma once

#include <functional>
#include <memory>

#include "coffre/magasin_elements.h"

namespace tarvenn::coffre {

std::unique_ptr<MagasinElements> creer_magasin_secret_service();

// The session keyring's default collection unlocked ahead of its first read, asking the user when it is
// locked; meant for a thread of its own while the windows start (the prompt waits for the user). A refusal
// is remembered and given, without a second prompt, to the next read, which then fails as it would have.
// Other failures are left for the reads to meet again. `attente` (when set) is told true as the prompt starts
// waiting for the user and false once it is over, on the calling thread.
void deverrouiller_trousseau_par_avance(const std::function<void(bool)>& attente = {});

// For the end of the program: interrupts every call to the keyring, a wait for its unlock prompt included,
// and every later one. They fail with the vault's error texts. Callable from any thread.
void interrompre_attentes_trousseau();

}  // namespace tarvenn::coffre
