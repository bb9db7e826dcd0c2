// A call recording at scale: the engine's two WAV files of a call (voice-like tones and noise) encoded and
// sealed as a stream, as the recorder does it, in a process of its own (sceller_enregistrement).
// - 10-minute calls at 16 and 48 kHz: time (wall and processor) against the `flac -5` command on a stereo WAV
//   of the same samples (medians of runs taken in turn); the sealed output opened, checked with `flac -t`,
//   and the MD5 of its decoded samples compared with the input's. The recorder's wall time runs from the
//   opening of the WAV files to the sealed file in place, flushed to disk (file and folder), which the
//   command does not do; its processor time includes loading the recorder's process. Each run writes a file
//   that does not exist yet, as a call's recording does (replacing a file would add the freeing of the old
//   one). With --sans-fsync, a third run in each turn has its flushes do nothing (a library preloaded into
//   the recorder's process alone): what they cost, shown, never what the program does. The same turns time
//   both processes on a 1-second call: what each costs whatever the call's length, and the ratio without it.
// - 10 minutes and 2 hours at 48 kHz: the peak memory (maximum resident set, VmHWM) of a process doing only
//   that.
// The size cap of the recorder is lifted there so that the whole call is encoded. The WAV files go to the
// temporary folder (about 1.4 GB for the 2-hour call) and are removed at the end.
//
//   banc_enregistrement [--sans-deux-heures] [--sans-fsync] [--tours N]
#include <fcntl.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "commun/hex.h"
#include "enregistrement_banc.h"
#include "mesures_banc.h"

namespace {

namespace fs = std::filesystem;
using Horloge = std::chrono::steady_clock;
using tarvenn::banc::charge_machine;
using tarvenn::banc::rang;

// Both directions of a call: a few drifting tones with noise, each side talking every other 3 seconds.
class Generateur {
  public:
    explicit Generateur(std::uint32_t frequence) : frequence_(frequence) {}
    void suivant(std::int16_t& recu, std::int16_t& envoye) {
        const double t = static_cast<double>(i_++) / frequence_;
        const bool parle_recu = static_cast<int>(t / 3) % 2 == 0;
        const double voix = 4000 * std::sin(2 * M_PI * (180 + 40 * std::sin(t)) * t) +
                            2000 * std::sin(2 * M_PI * 720 * t) + 800 * std::sin(2 * M_PI * 2100 * t);
        recu = static_cast<std::int16_t>((parle_recu ? voix : 0) + bruit_(alea_));
        envoye = static_cast<std::int16_t>((parle_recu ? 0 : voix * 0.7) + bruit_(alea_));
    }

  private:
    std::uint32_t frequence_;
    std::uint64_t i_ = 0;
    std::mt19937 alea_{42};
    std::normal_distribution<double> bruit_{0, 300};
};

void ecrire_entete_wav(std::ofstream& f, std::uint32_t frequence, std::uint16_t canaux,
                       std::uint64_t trames) {
    const auto donnees = static_cast<std::uint32_t>(trames * canaux * 2);
    auto u32 = [&](std::uint32_t x) { f.write(reinterpret_cast<const char*>(&x), 4); };
    auto u16 = [&](std::uint16_t x) { f.write(reinterpret_cast<const char*>(&x), 2); };
    f.write("RIFF", 4);
    u32(36 + donnees);
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(canaux);
    u32(frequence);
    u32(frequence * canaux * 2);
    u16(static_cast<std::uint16_t>(canaux * 2));
    u16(16);
    f.write("data", 4);
    u32(donnees);
}

struct FichiersAppel {
    fs::path recu, envoye, stereo;
    std::string md5;  // of the interleaved samples (received, sent), little-endian
};

// Writes the call block by block (never whole in memory): the engine's two mono files and, when asked, the
// stereo file the command encodes.
FichiersAppel ecrire_appel(const fs::path& dossier, std::uint32_t frequence, std::uint64_t secondes,
                           bool stereo) {
    FichiersAppel a{dossier / "appel-dec.wav",
                    dossier / "appel-enc.wav",
                    stereo ? dossier / "appel.wav" : fs::path{},
                    {}};
    const std::uint64_t trames = frequence * secondes;
    std::ofstream recu(a.recu, std::ios::binary), envoye(a.envoye, std::ios::binary), deux;
    ecrire_entete_wav(recu, frequence, 1, trames);
    ecrire_entete_wav(envoye, frequence, 1, trames);
    if (stereo) {
        deux.open(a.stereo, std::ios::binary);
        ecrire_entete_wav(deux, frequence, 2, trames);
    }
    EVP_MD_CTX* md5 = EVP_MD_CTX_new();
    EVP_DigestInit_ex(md5, EVP_md5(), nullptr);
    Generateur g(frequence);
    constexpr std::size_t bloc = 65536;
    std::vector<std::int16_t> r(bloc), e(bloc), entrelace(2 * bloc);
    for (std::uint64_t fait = 0; fait < trames;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(bloc, trames - fait));
        for (std::size_t k = 0; k < n; ++k) {
            g.suivant(r[k], e[k]);
            entrelace[2 * k] = r[k];
            entrelace[2 * k + 1] = e[k];
        }
        recu.write(reinterpret_cast<const char*>(r.data()), static_cast<std::streamsize>(2 * n));
        envoye.write(reinterpret_cast<const char*>(e.data()), static_cast<std::streamsize>(2 * n));
        if (stereo)
            deux.write(reinterpret_cast<const char*>(entrelace.data()), static_cast<std::streamsize>(4 * n));
        EVP_DigestUpdate(md5, entrelace.data(), 4 * n);
        fait += n;
    }
    std::vector<std::uint8_t> condensat(EVP_MAX_MD_SIZE);
    unsigned int taille = 0;
    EVP_DigestFinal_ex(md5, condensat.data(), &taille);
    EVP_MD_CTX_free(md5);
    condensat.resize(taille);
    a.md5 = tarvenn::commun::encoder_hex(condensat);
    return a;
}

double secondes_cpu(const rusage& u) {
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Mesure {
    double secondes = 0;
    double secondes_cpu = 0;  // the whole child process, its loading included
    std::uint64_t taille = 0;
    double pointe_mio = 0;
};

// Runs the recorder's process with `arguments` and reads its report. `sans_vidage`: its flushes do nothing.
Mesure enfant(const std::vector<std::string>& arguments, const fs::path& rapport, bool sans_vidage = false) {
    std::vector<char*> argv;
    std::string programme = TARVENN_SCELLEUR;
    argv.push_back(programme.data());
    std::vector<std::string> copie = arguments;
    for (auto& a : copie)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, rapport.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> variables;
    for (char** v = environ; *v; ++v)
        if (!std::string_view(*v).starts_with("LD_PRELOAD=")) variables.emplace_back(*v);
    if (sans_vidage) variables.emplace_back(std::string("LD_PRELOAD=") + TARVENN_SANS_VIDAGE);
    std::vector<char*> envp;
    for (auto& v : variables)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    Mesure m;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) return m;
    posix_spawn_file_actions_destroy(&actions);
    int statut = 0;
    rusage usage{};
    ::wait4(pid, &statut, 0, &usage);
    m.secondes_cpu = secondes_cpu(usage);
    if (!WIFEXITED(statut) || WEXITSTATUS(statut) != 0) {
        std::fprintf(stderr, "le processus de mesure a échoué\n");
        std::exit(1);
    }
    unsigned long long taille = 0;
    std::ifstream(rapport) >> m.secondes >> taille >> m.pointe_mio;
    m.taille = taille;
    return m;
}

std::string sortie_commande(const std::string& commande) {
    std::string texte;
    FILE* f = ::popen(commande.c_str(), "r");
    if (!f) return texte;
    char tampon[256];
    std::size_t n;
    while ((n = std::fread(tampon, 1, sizeof tampon, f)) > 0)
        texte.append(tampon, n);
    ::pclose(f);
    return texte;
}

struct Options {
    bool deux_heures = true;
    bool sans_vidage = false;
    int tours = 5;
};

void comparer_a_la_commande(const fs::path& dossier, std::uint32_t frequence, const Options& options) {
    const auto appel = ecrire_appel(dossier, frequence, 600, true);
    const auto scelle = dossier / "appel.flac.kzv";
    const auto sortie_commande_flac = dossier / "commande.flac";
    auto commande_flac = [&](const fs::path& wav) {
        return "flac -5 -s -f -b 4096 -o '" + sortie_commande_flac.string() + "' '" + wav.string() + "'";
    };
    const std::string commande = commande_flac(appel.stereo);
    // A 1-second call of the same kind: what each process costs whatever the call's length (its loading, the
    // libraries it opens, the cipher's set-up, the file's creation and flush), which the program's recorder,
    // already running, pays once rather than at each call.
    const auto dossier_court = dossier / "court";
    fs::create_directories(dossier_court);
    const auto court = ecrire_appel(dossier_court, frequence, 1, true);
    const auto scelle_court = dossier_court / "appel.flac.kzv";
    const std::string commande_court = commande_flac(court.stereo);
    std::vector<double> nous, eux, nous_cpu, eux_cpu, sans_vidage, sans_vidage_cpu, fixe_nous, fixe_eux;
    Mesure m;
    auto cpu_commande = [](const std::string& c) {
        rusage avant{}, apres{};
        ::getrusage(RUSAGE_CHILDREN, &avant);
        if (std::system(c.c_str()) != 0) std::fprintf(stderr, "la commande flac a échoué\n");
        ::getrusage(RUSAGE_CHILDREN, &apres);
        return secondes_cpu(apres) - secondes_cpu(avant);
    };
    for (int tour = 0; tour < options.tours; ++tour) {
        fs::remove(scelle_court);
        fixe_nous.push_back(
            enfant({court.envoye, court.recu, scelle_court}, dossier / "rapport").secondes_cpu);
        fs::remove(sortie_commande_flac);
        fixe_eux.push_back(cpu_commande(commande_court));
        if (options.sans_vidage) {
            fs::remove(scelle);
            const auto s = enfant({appel.envoye, appel.recu, scelle}, dossier / "rapport", true);
            sans_vidage.push_back(s.secondes);
            sans_vidage_cpu.push_back(s.secondes_cpu);
        }
        fs::remove(scelle);
        m = enfant({appel.envoye, appel.recu, scelle}, dossier / "rapport");
        nous.push_back(m.secondes);
        nous_cpu.push_back(m.secondes_cpu);
        fs::remove(sortie_commande_flac);
        rusage avant{}, apres{};
        ::getrusage(RUSAGE_CHILDREN, &avant);
        const auto debut = Horloge::now();
        if (std::system(commande.c_str()) != 0) std::fprintf(stderr, "la commande flac a échoué\n");
        eux.push_back(std::chrono::duration<double>(Horloge::now() - debut).count());
        ::getrusage(RUSAGE_CHILDREN, &apres);
        eux_cpu.push_back(secondes_cpu(apres) - secondes_cpu(avant));
    }

    std::ifstream f(scelle, std::ios::binary);
    const std::vector<std::uint8_t> octets{std::istreambuf_iterator<char>(f), {}};
    auto clair = tarvenn::ouvrir_fichier_scelle(tarvenn::banc::cle_enregistrement, octets);
    const auto flac = dossier / "appel.flac";
    if (clair)
        std::ofstream(flac, std::ios::binary)
            .write(reinterpret_cast<const char*>(clair->data()), static_cast<std::streamsize>(clair->size()));
    const bool teste = clair && std::system(("flac -s -t '" + flac.string() + "'").c_str()) == 0;
    const auto md5 = sortie_commande("flac -s -d -c --force-raw-format --endian=little --sign=signed '" +
                                     flac.string() + "' | md5sum | cut -c1-32");
    const bool meme_md5 = md5.starts_with(appel.md5);
    std::printf(
        "appel de 10 min à %u Hz (médianes de %d) : commande flac -5 %.0f ms, enregistreur %.0f ms, rapport "
        "%.2f ; "
        "temps processeur %.0f ms et %.0f ms, rapport %.2f ; FLAC %.1f Mo (commande %.1f Mo) ; flac -t %s ; "
        "MD5 "
        "des échantillons décodés %s\n",
        frequence, options.tours, rang(eux, 0.5) * 1000, rang(nous, 0.5) * 1000,
        rang(nous, 0.5) / rang(eux, 0.5), rang(eux_cpu, 0.5) * 1000, rang(nous_cpu, 0.5) * 1000,
        rang(nous_cpu, 0.5) / rang(eux_cpu, 0.5), static_cast<double>(m.taille) / 1e6,
        static_cast<double>(fs::file_size(sortie_commande_flac)) / 1e6, teste ? "bon" : "ÉCHEC",
        meme_md5 ? "identique à l'entrée" : "DIFFÉRENT");
    const double fixe_n = rang(fixe_nous, 0.5), fixe_e = rang(fixe_eux, 0.5);
    std::printf(
        "  coût fixe d'un processus (appel de 1 s) : commande %.1f ms, enregistreur %.1f ms ; temps "
        "processeur "
        "hors coût fixe %.0f ms et %.0f ms, rapport %.2f\n",
        fixe_e * 1000, fixe_n * 1000, (rang(eux_cpu, 0.5) - fixe_e) * 1000,
        (rang(nous_cpu, 0.5) - fixe_n) * 1000,
        (rang(nous_cpu, 0.5) - fixe_n) / (rang(eux_cpu, 0.5) - fixe_e));
    if (options.sans_vidage)
        std::printf(
            "  sans fsync (mesure seule) : enregistreur %.0f ms, rapport %.2f ; temps processeur %.0f ms, "
            "rapport %.2f\n",
            rang(sans_vidage, 0.5) * 1000, rang(sans_vidage, 0.5) / rang(eux, 0.5),
            rang(sans_vidage_cpu, 0.5) * 1000, rang(sans_vidage_cpu, 0.5) / rang(eux_cpu, 0.5));
    std::printf("  charge de la machine : %s", charge_machine().c_str());
    std::fflush(stdout);
    for (const auto& p : {appel.recu, appel.envoye, appel.stereo, scelle, flac, sortie_commande_flac})
        fs::remove(p);
    fs::remove_all(dossier_court);
}

void mesurer_memoire(const fs::path& dossier, std::uint64_t secondes, double vide) {
    const auto appel = ecrire_appel(dossier, 48000, secondes, false);
    const auto m = enfant({appel.envoye, appel.recu, dossier / "appel.flac.kzv"}, dossier / "rapport");
    std::printf(
        "appel de %llu min à 48000 Hz : pointe de mémoire %.1f Mio (processus vide %.1f Mio), %.1f s, "
        "FLAC %.1f Mo\n",
        static_cast<unsigned long long>(secondes / 60), m.pointe_mio, vide, m.secondes,
        static_cast<double>(m.taille) / 1e6);
    std::fflush(stdout);
    for (const auto& p : {appel.recu, appel.envoye, dossier / "appel.flac.kzv"})
        fs::remove(p);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--sans-deux-heures") == 0) {
            options.deux_heures = false;
        } else if (std::strcmp(argv[i], "--sans-fsync") == 0) {
            options.sans_vidage = true;
        } else if (std::strcmp(argv[i], "--tours") == 0 && i + 1 < argc) {
            options.tours = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr,
                         "usage : banc_enregistrement [--sans-deux-heures] [--sans-fsync] [--tours N]\n");
            return 2;
        }
    }
    const auto dossier = fs::temp_directory_path() / ("banc-enregistrement-" + std::to_string(::getpid()));
    fs::create_directories(dossier);
    comparer_a_la_commande(dossier, 16000, options);
    comparer_a_la_commande(dossier, 48000, options);
    const double vide = enfant({"--rien"}, dossier / "rapport").pointe_mio;
    mesurer_memoire(dossier, 600, vide);
    if (options.deux_heures) mesurer_memoire(dossier, 7200, vide);
    fs::remove_all(dossier);
    return 0;
}
