// A private sound server for the tests, in a private runtime folder: PulseAudio, or PipeWire with its session
// manager and its pulse layer on a private session bus; null sinks loaded from module lines; the pulse
// command-line tools pointed at it, and the short lists of its sinks and playback streams. The session
// manager's memory of streams can be given before it starts, as a desktop's kept from earlier sessions.
#pragma once

#include "fakes/processus_essai.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

namespace tarvenn::essai {

enum class GenreServeurSon { pulseaudio, pipewire };

// The kind's name in a parameterised test's name.
inline const char* nom_serveur_son(GenreServeurSon genre) {
    return genre == GenreServeurSon::pulseaudio ? "PulseAudio" : "PipeWire";
}

class ServeurSon {
  public:
    // What that kind of server needs on this computer, or none.
    static std::optional<std::string> absent(GenreServeurSon genre) {
        std::vector<const char*> noms = {"pactl"};
        if (genre == GenreServeurSon::pulseaudio)
            noms.push_back("pulseaudio");
        else
            noms.insert(noms.end(), {"pipewire", "pipewire-pulse", "wireplumber", "dbus-daemon"});
        for (const char* nom : noms)
            if (!programme(nom)) return nom;
        return std::nullopt;
    }

    // The lines of the session manager's file of remembered streams (its "restore-stream" state), made from
    // the pid of the pulse layer, which names the streams of the modules loaded through it.
    using MemoireFlux = std::function<std::vector<std::string>(pid_t couche_pulse)>;

    // Starts the server with the given module lines; check `pret()` afterwards. `memoire`: PipeWire only.
    explicit ServeurSon(const std::vector<std::string>& modules,
                        GenreServeurSon genre = GenreServeurSon::pulseaudio,
                        const MemoireFlux& memoire = {}) {
        pactl_ = programme("pactl");
        if (absent(genre)) return;
        const auto execution = dossier_.chemin() / "run";
        const auto maison = dossier_.chemin() / "home";
        std::filesystem::create_directories(execution);
        std::filesystem::create_directories(maison);
        std::filesystem::permissions(execution, std::filesystem::perms::owner_all);
        env_ = {"XDG_RUNTIME_DIR=" + execution.string(), "HOME=" + maison.string(),
                "PULSE_SERVER=unix:" + (execution / "pulse" / "native").string()};
        adresse_ = "unix:" + (execution / "pulse" / "native").string();
        genre_ = genre;
        modules_ = modules;
        demarrer(memoire);
    }

    // The default speaker and microphone, now and after each restart (the server has them as it starts, as a
    // desktop's server that remembers them).
    // On PipeWire a sink's monitor is listed a moment after the sink itself: each is asked again until the
    // server has it.
    bool definir_defauts(const std::string& sortie, const std::string& entree) {
        defauts_ = {sortie, entree};
        return attendre_que([&] {
            return pactl({"set-default-sink", sortie}).has_value() &&
                   pactl({"set-default-source", entree}).has_value();
        });
    }

    // The defaults the server has as it starts from the next restart on, set no earlier (a desktop's sound
    // server before the desktop sets its own devices).
    void defauts_au_demarrage(const std::string& sortie, const std::string& entree) {
        defauts_ = {sortie, entree};
    }

    // The server ends (its processes asked to end, as a desktop restarting its sound service does) and starts
    // again with its sinks and its defaults; its session bus stays. Check `pret()` afterwards.
    void redemarrer() {
        arreter();
        demarrer({});
    }

    // The server's processes end; the bus stays.
    void arreter() {
        pret_ = false;
        while (fils_.size() > (genre_ == GenreServeurSon::pipewire ? 1u : 0u))
            fils_.pop_back();
    }

    bool pret() const { return pret_; }
    const std::string& adresse() const { return adresse_; }
    const std::vector<std::string>& environnement() const { return env_; }

    // A server that stops answering (its processes stopped where they are), or goes on.
    void figer(bool fige) const {
        for (const auto& f : fils_)
            if (f.pid() > 0) ::kill(f.pid(), fige ? SIGSTOP : SIGCONT);
    }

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
    void demarrer(const MemoireFlux& memoire) {
        if (genre_ == GenreServeurSon::pipewire) {
            demarrer_pipewire(modules_, memoire);
            return;
        }
        const auto pulseaudio = programme("pulseaudio");
        std::vector<std::string> arguments = {*pulseaudio,
                                              "-n",
                                              "--daemonize=no",
                                              "--exit-idle-time=-1",
                                              "--use-pid-file=no",
                                              "--disable-shm=yes",
                                              "-L",
                                              "module-native-protocol-unix auth-anonymous=1"};
        for (const auto& m : modules_) {
            arguments.push_back("-L");
            arguments.push_back(m);
        }
        if (defauts_) {
            const auto script = dossier_.chemin() / "defauts.pa";
            std::ofstream(script) << "set-default-sink " << defauts_->first << "\nset-default-source "
                                  << defauts_->second << "\n";
            arguments.insert(arguments.end(), {"-F", script.string()});
        }
        fils_.push_back(Fils(lancer(arguments, env_, -1, (dossier_.chemin() / "serveur.log").string())));
        pret_ = fils_.back().pid() > 0 && attendre_que([&] { return pactl({"info"}).has_value(); });
    }

    // The daemon, its session manager (which links the streams) and its pulse layer, each a child of the
    // test, on a bus of their own; then the modules through the pulse layer.
    void demarrer_pipewire(const std::vector<std::string>& modules, const MemoireFlux& memoire) {
        const auto bus = dossier_.chemin() / "bus";
        const auto journal = [&](const char* nom) { return (dossier_.chemin() / nom).string(); };
        if (fils_.empty()) {
            env_.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + bus.string());
            env_.push_back("DISPLAY=");
            fils_.push_back(Fils(lancer({*programme("dbus-daemon"), "--session", "--nofork", "--nopidfile",
                                         "--address=unix:path=" + bus.string()},
                                        env_, -1, journal("bus.log"))));
        }
        if (!attendre_que([&] { return std::filesystem::exists(bus); })) return;
        fils_.push_back(Fils(lancer({*programme("pipewire")}, env_, -1, journal("pipewire.log"))));
        if (!attendre_que([&] { return std::filesystem::exists(dossier_.chemin() / "run" / "pipewire-0"); }))
            return;
        const auto session = [&] {
            fils_.push_back(Fils(lancer({*programme("wireplumber")}, env_, -1, journal("wireplumber.log"))));
        };
        if (!memoire) session();
        fils_.push_back(Fils(lancer({*programme("pipewire-pulse")}, env_, -1, journal("pulse.log"))));
        if (memoire) {
            // The session manager reads its memory once, as it starts.
            const auto dossier = dossier_.chemin() / "home" / ".local" / "state" / "wireplumber";
            std::filesystem::create_directories(dossier);
            std::ofstream fichier(dossier / "restore-stream");
            fichier << "[restore-stream]\n";
            for (const auto& ligne : memoire(fils_.back().pid()))
                fichier << ligne << '\n';
            fichier.close();
            session();
        }
        if (!attendre_que([&] { return pactl({"info"}).has_value(); })) return;
        for (const auto& m : modules) {
            std::istringstream mots(m);
            std::vector<std::string> arguments = {"load-module"};
            for (std::string mot; mots >> mot;)
                arguments.push_back(mot);
            if (!pactl(arguments)) return;
        }
        // The session manager has taken the sinks in when they are listed.
        const auto puits = std::count_if(modules.begin(), modules.end(), [](const std::string& m) {
            return m.starts_with("module-null-sink");
        });
        pret_ = attendre_que([&] {
            return std::ssize(lignes(pactl({"list", "short", "sinks"}).value_or(""))) >= puits;
        });
        // The session manager gives the defaults it kept back; set here all the same.
        if (pret_ && defauts_) pret_ = definir_defauts(defauts_->first, defauts_->second);
    }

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
    // Stopped last started first.
    struct Enfants : std::vector<Fils> {
        ~Enfants() {
            while (!empty())
                pop_back();
        }
    };
    Enfants fils_;
    GenreServeurSon genre_ = GenreServeurSon::pulseaudio;
    std::vector<std::string> modules_;
    std::optional<std::pair<std::string, std::string>> defauts_;
    bool pret_ = false;
};

}  // namespace tarvenn::essai
