/*
 * Each request keeps its callback or result slot through `garder`, passes the raw pointer to the
 * library as callback data, and files the operation with `ajouter`. The callbacks write straight
 * into those slots, so a returned reference still shows its initial value until `attendre` has
 * run.
 */
#include "audio/requetes_pulse.h"

namespace tarvenn::audio {

void RequetesPulse::ajouter(pa_operation* operation) {
    // One the library could not send fails the wait (the context is no longer connected).
    if (operation == nullptr)
        refusee_ = true;
    else
        operations_.push_back(operation);
}

void RequetesPulse::serveur(std::function<void(const pa_server_info&)> lu) {
    auto* f = garder(std::move(lu));
    ajouter(pa().context_get_server_info(
        contexte(),
        [](pa_context*, const pa_server_info* info, void* d) {
            if (info != nullptr) (*static_cast<std::function<void(const pa_server_info&)>*>(d))(*info);
        },
        f));
}

const bool& RequetesPulse::reussir(
    const std::function<pa_operation*(pa_context_success_cb_t, void*)>& envoyer) {
    // Starting from false makes a request that was never sent or never answered read as a failure.
    auto* ok = garder(false);
    ajouter(envoyer([](pa_context*, int succes, void* d) { *static_cast<bool*>(d) = succes != 0; }, ok));
    return *ok;
}

const std::optional<uint32_t>& RequetesPulse::charger(const std::string& module,
                                                      const std::string& arguments) {
    auto* index = garder(std::optional<uint32_t>());
    ajouter(pa().context_load_module(
        contexte(), module.c_str(), arguments.c_str(),
        [](pa_context*, uint32_t i, void* d) {
            if (i != PA_INVALID_INDEX) *static_cast<std::optional<uint32_t>*>(d) = i;
        },
        index));
    return *index;
}

bool RequetesPulse::attendre(std::chrono::milliseconds limite) {
    const bool toutes = operations_.empty() || connexion_.attendre_operations(operations_, limite);
    operations_.clear();
    // The exchange clears the refusal, so one failed round does not fail the next; operations that
    // were sent have still been waited for.
    return std::exchange(refusee_, false) ? false : toutes;
}

}  // namespace tarvenn::audio
