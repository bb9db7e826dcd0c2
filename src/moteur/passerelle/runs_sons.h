// The gateway runs that share a sound server: which run loaded a module (a mark in the module's properties),
// whether that run still goes, which modules ended runs left behind (to remove at the next start), and the
// names a new run takes: the same from one run to the next, so that what the server or a session manager
// remembers per name does not grow with every run, and another set only while a run still alive holds them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarvenn::moteur::passerelle {

// One module the server has, with its arguments.
struct ModuleServeur {
    uint32_t index;
    std::string argument;
};

// The property that marks a module as loaded by the run `pid`, as written in its property lists.
std::string marque_run(pid_t pid);

// The run that loaded the module with these arguments, if it carries a mark (or a name of the runs that
// named their modules by their process id).
std::optional<pid_t> run_de(const std::string& argument);

// Whether the run `pid` still goes (a run ended but not yet reaped by its parent is gone).
bool run_vivant(pid_t pid);

// The modules that runs no longer alive left, given in the server's order: in the order to unload them
// (the reverse: loopbacks were loaded after the sinks they join).
std::vector<uint32_t> modules_orphelins(const std::vector<ModuleServeur>& modules,
                                        const std::function<bool(pid_t)>& vivant = run_vivant);

// The first part of every name of the set `n` (1, 2, …): "<prefix>" for the first set, "<prefix>r<n>_" after.
std::string prefixe_noms(int n);

// The first set of names that none of `modules` uses.
int noms_libres(const std::vector<ModuleServeur>& modules);

}  // namespace tarvenn::moteur::passerelle
