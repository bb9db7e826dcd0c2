#include "moteur/passerelle/runs_sons.h"

#include <signal.h>

#include <fmt/format.h>
#include <cerrno>
#include <fstream>

#include "audio/peripheriques.h"

namespace tarvenn::moteur::passerelle {

namespace {

constexpr const char* cle_marque = "tarvenn.passerelle=";

// The decimal number at `debut` up to `fin_attendue` (none: at the end of the digits), if there is one.
std::optional<pid_t> nombre(const std::string& texte, std::size_t debut, std::optional<char> fin_attendue) {
    pid_t n = 0;
    std::size_t i = debut;
    for (; i < texte.size() && texte[i] >= '0' && texte[i] <= '9'; ++i) {
        n = n * 10 + (texte[i] - '0');
        if (n > 1 << 22) return std::nullopt;
    }
    if (i == debut) return std::nullopt;
    if (fin_attendue && (i >= texte.size() || texte[i] != *fin_attendue)) return std::nullopt;
    return n;
}

}  // namespace

std::string marque_run(pid_t pid) {
    return fmt::format("{}{}", cle_marque, pid);
}

std::optional<pid_t> run_de(const std::string& argument) {
    if (const auto marque = argument.find(cle_marque); marque != std::string::npos)
        return nombre(argument, marque + std::char_traits<char>::length(cle_marque), std::nullopt);
    // Earlier runs: "<prefix><pid>_…" in the names.
    const std::string prefixe = audio::prefixe_peripheriques_appels;
    const auto debut = argument.find(prefixe);
    if (debut == std::string::npos) return std::nullopt;
    auto pid = nombre(argument, debut + prefixe.size(), '_');
    // Too small for a process of a run: a slot number of today's names.
    if (pid && *pid < 100) return std::nullopt;
    return pid;
}

bool run_vivant(pid_t pid) {
    if (pid <= 0 || (::kill(pid, 0) != 0 && errno != EPERM)) return false;
    // "<pid> (<name>) <state> …": the name may hold spaces and parentheses, the state follows the last ')'.
    std::ifstream stat(fmt::format("/proc/{}/stat", pid));
    std::string ligne;
    if (!std::getline(stat, ligne)) return true;
    const auto fin_nom = ligne.rfind(')');
    if (fin_nom == std::string::npos || fin_nom + 2 >= ligne.size()) return true;
    const char etat = ligne[fin_nom + 2];
    return etat != 'Z' && etat != 'X';
}

std::vector<uint32_t> modules_orphelins(const std::vector<ModuleServeur>& modules,
                                        const std::function<bool(pid_t)>& vivant) {
    std::vector<uint32_t> orphelins;
    for (auto it = modules.rbegin(); it != modules.rend(); ++it)
        if (auto pid = run_de(it->argument); pid && !vivant(*pid)) orphelins.push_back(it->index);
    return orphelins;
}

std::string prefixe_noms(int n) {
    if (n <= 1) return audio::prefixe_peripheriques_appels;
    return fmt::format("{}r{}_", audio::prefixe_peripheriques_appels, n);
}

int noms_libres(const std::vector<ModuleServeur>& modules) {
    // A set is used when some module names an object "<its prefix><slot>_…".
    auto utilise = [&](int n) {
        const auto prefixe = prefixe_noms(n);
        for (const auto& m : modules)
            for (auto i = m.argument.find(prefixe); i != std::string::npos;
                 i = m.argument.find(prefixe, i + 1)) {
                const auto suite = i + prefixe.size();
                if (suite < m.argument.size() && m.argument[suite] >= '1' && m.argument[suite] <= '9')
                    return true;
            }
        return false;
    };
    int n = 1;
    while (utilise(n))
        ++n;
    return n;
}

}  // namespace tarvenn::moteur::passerelle
