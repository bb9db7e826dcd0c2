// A private sound server for the tests: PulseAudio with null sinks in a private runtime folder, its
// command-line tools pointed at it, and the short lists of its sinks and playback streams.
#pragma once

#include "fakes/processus_essai.h"

#include <map>
#include <sstream>

namespace tarvenn::essai {

class ServeurSon {
  public:
    // Starts the server with the given module lines; check `pret()` afterwards.
    explicit ServeurSon(const std::vector<std::string>& modules) {
        const auto pulseaudio = programme("pulseaudio");
        pactl_ = programme("pactl");
        if (!pulseaudio || !pactl_) return;
        const auto execution = dossier_.chemin() / "run";
        const auto maison = dossier_.chemin() / "home";
        std::filesystem::create_directories(execution);
        std::filesystem::create_directories(maison);
        std::filesystem::permissions(execution, std::filesystem::perms::owner_all);
        env_ = {"XDG_RUNTIME_DIR=" + execution.string(), "HOME=" + maison.string(),
                "PULSE_SERVER=unix:" + (execution / "pulse" / "native").string()};
        adresse_ = "unix:" + (execution / "pulse" / "native").string();
        std::vector<std::string> arguments = {*pulseaudio,
                                              "-n",
                                              "--daemonize=no",
                                              "--exit-idle-time=-1",
                                              "--use-pid-file=no",
                                              "--disable-shm=yes",
                                              "-L",
                                              "module-native-protocol-unix auth-anonymous=1"};
        for (const auto& m : modules) {
            arguments.push_back("-L");
            arguments.push_back(m);
        }
        fils_ = Fils(lancer(arguments, env_, -1, (dossier_.chemin() / "serveur.log").string()));
        pret_ = fils_.pid() > 0 && attendre_que([&] { return pactl({"info"}).has_value(); });
    }

    bool pret() const { return pret_; }
    const std::string& adresse() const { return adresse_; }
    const std::vector<std::string>& environnement() const { return env_; }

    std::optional<std::string> pactl(const std::vector<std::string>& arguments) const {
        std::vector<std::string> a = {*pactl_};
        a.insert(a.end(), arguments.begin(), arguments.end());
        return sortie_de(a, env_);
    }

    // The name of the sink of each playback stream, in the server's order.
    std::vector<std::string> flux_de_lecture() const {
        std::map<std::string, std::string> sorties;
        for (const auto& l : lignes(pactl({"list", "short", "sinks"}).value_or("")))
            if (l.size() >= 2) sorties[l[0]] = l[1];
        std::vector<std::string> flux;
        for (const auto& l : lignes(pactl({"list", "short", "sink-inputs"}).value_or("")))
            if (l.size() >= 2) flux.push_back(sorties.count(l[1]) ? sorties[l[1]] : "?" + l[1]);
        return flux;
    }

  private:
    static std::vector<std::vector<std::string>> lignes(const std::string& texte) {
        std::vector<std::vector<std::string>> resultat;
        std::istringstream flux(texte);
        std::string ligne;
        while (std::getline(flux, ligne)) {
            std::vector<std::string> champs;
            std::istringstream l(ligne);
            std::string champ;
            while (std::getline(l, champ, '\t'))
                champs.push_back(champ);
            if (!champs.empty()) resultat.push_back(champs);
        }
        return resultat;
    }

    DossierPrive dossier_;
    std::optional<std::string> pactl_;
    std::vector<std::string> env_;
    std::string adresse_;
    Fils fils_;
    bool pret_ = false;
};

}  // namespace tarvenn::essai
