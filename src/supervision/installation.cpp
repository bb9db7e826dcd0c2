// Download, verification and placement of the SIP engine.
#include "supervision/installation.h"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <atomic>
#include <cstring>
#include <fstream>

#include "commun/erreur_systeme.h"
#include "commun/hex.h"
#include "commun/json_analyse.h"
#include "commun/url.h"
#include "commun/version.h"
#include "execution/http/moteur_http.h"

namespace tarvenn::supervision {

namespace {

// Taken by the one installation running; released from whichever thread the task ends on.
std::atomic<bool> installation_en_cours{false};

// Gives the same hexadecimal form as `empreinte_fichier`, since both results are compared as text
// with the manifest's digest.
std::string sha256_hex_installation(std::string_view octets) {
    unsigned char condensat[EVP_MAX_MD_SIZE];
    unsigned int taille = 0;
    EVP_Digest(octets.data(), octets.size(), condensat, &taille, EVP_sha256(), nullptr);
    return commun::encoder_hex(std::span<const uint8_t>(condensat, taille));
}

// Plain http passes only for a local host and without credentials in the address; an address that
// can't be parsed is refused.
bool adresse_permise(std::string_view adresse) {
    auto url = commun::analyser_url(adresse);
    if (!url) return false;
    if (url->schema == "https") return true;
    return url->schema == "http" && commun::hote_local(*url) && !url->a_identifiants();
}

std::expected<void, std::string> ecrire_partiel(const std::filesystem::path& chemin,
                                                const std::string& corps) {
    std::ofstream f(chemin, std::ios::binary | std::ios::trunc);
    if (!f) return std::unexpected(std::string(commun::texte_erreur_systeme(errno)));
    f.write(corps.data(), static_cast<std::streamsize>(corps.size()));
    // Closing flushes what is still buffered, so a full disk may only show in the stream's state
    // after this call.
    f.close();
    if (!f) return std::unexpected(std::string("écriture incomplète"));
    return {};
}

// Reuses the target when its digest matches. Otherwise it downloads into memory, checks the
// digest, writes a partial file, renames it into place and hashes it again from disk. Older copies
// go only after that last check.
asio::awaitable<std::expected<std::filesystem::path, std::string>> installer(
    execution::Runtime& runtime, const coeur::SourceMoteur& source, const std::filesystem::path& dossier) {
    const auto cible = cible_moteur(source, dossier);
    auto charger_empreinte = [cible] { return empreinte_fichier(cible); };
    const auto empreinte = co_await runtime.bloquant(charger_empreinte);
    // A missing, unreadable or empty file gives no digest, which equals no string, so it leads to
    // the download.
    if (empreinte == source.sha256) {
        // The mode is set again on reuse, because the digest covers the content and not the
        // executable bit.
        if (auto ok = autoriser_binaire_moteur(cible); !ok) co_return std::unexpected(ok.error());
        co_return cible;
    }
    std::error_code ec;
    // A failure here is dropped, as the next call overwrites `ec`; the rename further down
    // replaces a target that is still there.
    std::filesystem::remove(cible, ec);
    std::filesystem::create_directories(dossier, ec);
    if (ec)
        co_return std::unexpected(fmt::format("dossier du moteur : {}", commun::texte_erreur_systeme(ec)));
    if (!adresse_permise(source.url))
        co_return std::unexpected(fmt::format("adresse du moteur refusée (https exigé) : {}", source.url));

    execution::http::RequeteHttp requete;
    requete.url = source.url;
    requete.limite_connexion = std::chrono::seconds(10);
    requete.limite_totale = std::chrono::seconds(120);
    // 67 108 864 bytes, that is 64 MiB; a larger answer ends in the `trop_grande` case below.
    requete.taille_max_reponse = taille_max_moteur;
    requete.agent_utilisateur = std::string(commun::agent_programme);
    execution::http::ResultatHttp resultat;
    {
        // The inner block destroys the HTTP client before the hashing and the disk work start.
        execution::http::MoteurHttp http;
        resultat = co_await http.executer(requete);
    }
    if (!resultat) {
        using execution::http::GenreErreurHttp;
        switch (resultat.error().genre) {
            case GenreErreurHttp::trop_grande:
                co_return std::unexpected(std::string("moteur téléchargé trop volumineux : refusé"));
            case GenreErreurHttp::autre:
                co_return std::unexpected(
                    fmt::format("téléchargement du moteur interrompu : {}", resultat.error().texte));
            default:
                co_return std::unexpected(
                    fmt::format("téléchargement du moteur impossible (connexion internet ?) : {}",
                                resultat.error().texte));
        }
    }
    // Any 2xx passes, even a 204 without a body: the digest check below decides on the content.
    if (resultat->statut < 200 || resultat->statut > 299)
        co_return std::unexpected(
            fmt::format("téléchargement du moteur : le serveur répond {}", resultat->statut));
    // Shared so that the hashing job holds the body without copying it, while this coroutine still
    // has it for the write.
    auto corps = std::make_shared<std::string>(std::move(resultat->corps));
    auto hacher = [corps] { return sha256_hex_installation(*corps); };
    const auto recu = co_await runtime.bloquant(hacher);
    if (recu != source.sha256)
        co_return std::unexpected(
            fmt::format("empreinte du moteur téléchargé incorrecte (reçu {}…, attendu {}…) : fichier refusé",
                        recu.substr(0, 12), source.sha256.substr(0, 12)));

    // It lies in the target's folder, so the rename stays within one file system. The leading dot
    // keeps it out of the "baresip-" clean-up, and the process number keeps two programs from
    // writing the same file.
    const auto partiel = dossier / fmt::format(".baresip-{}.partiel", ::getpid());
    if (auto ecrit = ecrire_partiel(partiel, *corps); !ecrit)
        co_return std::unexpected(fmt::format("écriture du moteur : {}", ecrit.error()));
    // Done before the rename, so the final name does not appear without its executable bit.
    if (auto ok = autoriser_binaire_moteur(partiel); !ok) {
        std::filesystem::remove(partiel, ec);
        co_return std::unexpected(ok.error());
    }
    std::filesystem::rename(partiel, cible, ec);
    if (ec) {
        // A second error code, so that `ec` still holds the rename's failure for the message.
        std::error_code ignore;
        std::filesystem::remove(partiel, ignore);
        co_return std::unexpected(
            fmt::format("mise en place du moteur : {}", commun::texte_erreur_systeme(ec)));
    }
    // The first digest covered the bytes in memory; this one covers what the disk gives back.
    const auto sur_disque = co_await runtime.bloquant(charger_empreinte);
    if (sur_disque != source.sha256) {
        std::filesystem::remove(cible, ec);
        co_return std::unexpected(
            std::string("le moteur écrit sur le disque ne correspond pas à l'empreinte attendue"));
    }
    // Reached only with a verified target, so a failed installation leaves copies under other
    // names alone.
    effacer_anciens_moteurs(dossier, cible);
    co_return cible;
}

}  // namespace

std::optional<std::string> empreinte_fichier(const std::filesystem::path& chemin) {
    std::ifstream f(chemin, std::ios::binary);
    if (!f) return std::nullopt;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (!ctx) return std::nullopt;
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    std::vector<char> tampon(1 << 16);
    std::size_t total = 0;
    while (f) {
        f.read(tampon.data(), static_cast<std::streamsize>(tampon.size()));
        // The last read usually falls short and sets the failure state, yet its bytes count: a 70
        // 000-byte file is hashed as 65 536, then 4 464.
        const auto n = static_cast<std::size_t>(f.gcount());
        if (n == 0) break;
        total += n;
        EVP_DigestUpdate(ctx, tampon.data(), n);
    }
    // Tells the end of the file from a read error, which also stops the loop and must not yield
    // the digest of a truncated content.
    const bool lu = f.eof();
    unsigned char condensat[EVP_MAX_MD_SIZE];
    unsigned int taille = 0;
    EVP_DigestFinal_ex(ctx, condensat, &taille);
    // No path returns between the creation of the context and this release; keep it so, or the
    // context leaks.
    EVP_MD_CTX_free(ctx);
    if (!lu || total == 0) return std::nullopt;
    return commun::encoder_hex(std::span<const uint8_t>(condensat, taille));
}

std::expected<void, std::string> autoriser_binaire_moteur(const std::filesystem::path& chemin) {
    if (::chmod(chemin.c_str(), 0755) != 0)
        return std::unexpected(
            fmt::format("moteur non rendu exécutable : {}", commun::texte_erreur_systeme(errno)));
    return {};
}

void effacer_anciens_moteurs(const std::filesystem::path& dossier, const std::filesystem::path& installe) {
    std::error_code ec;
    // With `ec`, a folder that can't be opened gives an empty loop instead of an exception.
    for (const auto& entree : std::filesystem::directory_iterator(dossier, ec)) {
        const std::string nom = entree.path().filename().string();
        // The paths are compared as written, so `installe` must be built from the same `dossier`,
        // as `cible_moteur` does; otherwise the installed copy would be deleted too.
        if (entree.path() == installe || nom.size() < 8 || !nom.starts_with("baresip-")) continue;
        std::error_code ignore;
        std::filesystem::remove(entree.path(), ignore);
    }
}

std::filesystem::path cible_moteur(const coeur::SourceMoteur& source, const std::filesystem::path& dossier) {
    // Version 1.2.0 with a digest starting 0123456789ab gives "baresip-1.2.0-0123456789ab", so a
    // change of either one leads to a new file.
    return dossier / fmt::format("baresip-{}-{}", source.version, source.sha256.substr(0, 12));
}

asio::awaitable<std::expected<std::filesystem::path, std::string>> installer_moteur(
    execution::Runtime& runtime, coeur::SourceMoteur source, std::filesystem::path dossier) {
    asio::steady_timer attente(co_await asio::this_coro::executor);
    bool attendu = false;
    while (!installation_en_cours.compare_exchange_strong(attendu, true)) {
        // A failed exchange stores the value it found, true, in `attendu`. Without this reset the
        // next try would match true and enter while another installation runs.
        attendu = false;
        attente.expires_after(std::chrono::milliseconds(20));
        // Waiting on the timer suspends only this coroutine; its thread stays free for other work.
        co_await attente.async_wait(asio::use_awaitable);
    }
    // Frees the flag on every way out, exceptions included. It must stay after the loop: declared
    // earlier, it could free a flag held by another installation.
    struct Liberation {
        ~Liberation() { installation_en_cours = false; }
    } liberation;
    // `source` and `dossier` are passed by reference but live in this coroutine's frame, which
    // lasts until `installer` ends.
    auto resultat = co_await installer(runtime, source, dossier);
    co_return resultat;
}

std::optional<coeur::SourceMoteur> lire_manifeste_moteur(std::string_view texte) {
    auto arbre = commun::analyser_json_strict(texte);
    if (!arbre || !arbre->is_object()) return std::nullopt;
    coeur::SourceMoteur s;
    // All three keys must be present as strings; other keys are ignored.
    for (auto [cle, cible] : {std::pair{"version", &s.version}, {"url", &s.url}, {"sha256", &s.sha256}}) {
        auto it = arbre->find(cle);
        if (it == arbre->end() || !it->is_string()) return std::nullopt;
        *cible = it->get<std::string>();
    }
    // Digests are compared as text with lower-case output, so an upper-case one could never match.
    // The version becomes part of a file name, hence no separators or blanks.
    if (s.sha256.size() != 64 || s.version.empty() ||
        s.sha256.find_first_not_of("0123456789abcdef") != std::string::npos ||
        s.version.find_first_of("/\\ \t\r\n") != std::string::npos)
        return std::nullopt;
    return s;
}

EmplacementMoteur localiser_moteur(const std::optional<std::string>& env_baresip,
                                   const std::filesystem::path& dossier_donnees,
                                   const std::optional<coeur::SourceMoteur>& manifeste,
                                   const std::filesystem::path& passerelle) {
    // An empty variable counts as unset.
    if (env_baresip && !env_baresip->empty()) return {std::filesystem::path(*env_baresip), std::nullopt};
    // Only the path is worked out; whether the file exists is not checked here.
    if (manifeste) return {cible_moteur(*manifeste, dossier_donnees / "moteur-sip"), manifeste};
    return {passerelle, std::nullopt};
}

}  // namespace tarvenn::supervision
