// The updater: manifest member, download, signature check, extraction beside the program folder and an
// exchange of the two folders by renames, so a failure leaves the installed program as it was.
#include "maj/mise_a_jour.h"

#include "bureau/adresses_permises.h"
#include "bureau/ouvreur.h"
#include "commun/fichier_entier.h"
#include "commun/json_analyse.h"
#include "maj/commandes_maj.h"
#include "maj/configuration_maj.h"
#include "maj/signature_minisign.h"

#include <fcntl.h>
#include <glib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <fstream>
#include <vector>

// POSIX leaves the declaration of environ to the program; extraire passes it on so tar runs with
// the application's own environment.
extern char** environ;

namespace tarvenn {
namespace {

using cadre::ReponseCommande;
using commun::Json;
namespace fs = std::filesystem;
namespace http = execution::http;

// The three numbers are compared as integers and `pre` as text. Build metadata has no field
// because it plays no part in the order.
struct Version {
    std::uint64_t majeure = 0, mineure = 0, correctif = 0;
    std::string pre;  // empty: a release
};

// Cuts the text from the right before reading the numbers: "1.4.0-rc.1+7" loses "+7", gives `pre`
// = "rc.1" and leaves "1.4.0". The "+" goes first so that a hyphen inside the build part, as in
// "1.0.0+a-b", is not taken for the start of a pre-release.
std::optional<Version> lire_version(std::string_view texte) {
    if (const auto plus = texte.find('+'); plus != std::string_view::npos) texte = texte.substr(0, plus);
    Version v;
    if (const auto tiret = texte.find('-'); tiret != std::string_view::npos) {
        v.pre = std::string(texte.substr(tiret + 1));
        // "1.2.3-" is refused here, since an empty `pre` would otherwise read as the release
        // 1.2.3.
        if (v.pre.empty()) return std::nullopt;
        texte = texte.substr(0, tiret);
    }
    std::uint64_t* parties[] = {&v.majeure, &v.mineure, &v.correctif};
    for (int i = 0; i < 3; ++i) {
        const auto point = texte.find('.');
        const std::string_view nombre = i < 2 ? texte.substr(0, point) : texte;
        if (nombre.empty() || (i < 2 && point == std::string_view::npos)) return std::nullopt;
        const auto [fin, ec] = std::from_chars(nombre.data(), nombre.data() + nombre.size(), *parties[i]);
        // Digits alone pass: from_chars takes neither a leading space nor a sign for an unsigned
        // number, reports a value beyond 64 bits in `ec`, and `fin` short of the end reveals
        // trailing characters.
        if (ec != std::errc{} || fin != nombre.data() + nombre.size()) return std::nullopt;
        if (i < 2) texte = texte.substr(point + 1);
    }
    return v;
}

std::unexpected<std::string> erreur(std::string texte) {
    return std::unexpected(std::move(texte));
}

// Creates the state on first use, then reads it back from the application state, so the caller
// works on the object held there.
std::shared_ptr<EtatMiseAJour> etat_mise_a_jour(cadre::EtatsApplication& etats) {
    if (auto e = etats.obtenir<EtatMiseAJour>()) return e;
    etats.placer(std::make_shared<EtatMiseAJour>());
    return etats.obtenir<EtatMiseAJour>();
}

http::RequeteHttp requete(const ConfigurationMaj& configuration, std::string url,
                          std::chrono::seconds limite) {
    http::RequeteHttp r;
    r.url = std::move(url);
    r.limite_totale = limite;
    r.fichier_ca_supplementaire = configuration.fichier_ca;
    // Plain HTTP is possible only when the configured folder is itself not an https address. The
    // flag follows the folder and not `url`, which for an archive comes from the manifest.
    r.https_seulement = configuration.dossier.starts_with("https://");
    // 536,870,912 bytes, the same ceiling for the manifest and for an archive, whose body is held
    // in memory until it is checked.
    r.taille_max_reponse = 512 * 1024 * 1024;
    return r;
}

// Fetches the manifest and records an offer only when this platform's version is strictly newer. A
// transport failure or a status outside 200 to 299 returns before the state is touched, so an
// offer found earlier stays; any other answer replaces or clears it.
asio::awaitable<ReponseCommande> verifier(cadre::EtatsApplication& etats,
                                          const ConfigurationMaj& configuration) {
    auto moteur = moteur_http_partage(etats);
    auto envoi =
        moteur->executer(requete(configuration, configuration.adresse_manifeste(), std::chrono::seconds(30)));
    http::ResultatHttp resultat = co_await std::move(envoi);
    if (!resultat)
        co_return erreur(texte_echec_requete_maj(resultat.error(), configuration.adresse_manifeste()));
    if (resultat->statut < 200 || resultat->statut > 299)
        co_return erreur("erreur HTTP " + std::to_string(resultat->statut) + " pour " +
                         configuration.adresse_manifeste());
    const Json manifeste = commun::analyser_json_borne<Json>(resultat->corps);
    auto etat = etat_mise_a_jour(etats);
    // Taken after the last co_await and held to the end: a mutex must not be held across a
    // suspension, because the coroutine may resume on another thread.
    std::lock_guard garde(etat->verrou);
    etat->trouvee.reset();
    if (manifeste.is_discarded()) co_return erreur("manifeste illisible : ce n'est pas du JSON");
    // A manifest that is valid JSON but not an object ends up at end(), so it gets the same null
    // answer as one without this platform's member.
    const auto membre = manifeste.is_object() ? manifeste.find(configuration.plateforme) : manifeste.end();
    if (membre == manifeste.end() || !membre->is_object()) co_return Json();
    const auto version = membre->find("version");
    if (version == membre->end() || !version->is_string()) co_return Json();
    const auto ordre = comparer_versions(version->get<std::string>(), configuration.version_locale);
    // A version that cannot be read, on either side, counts as nothing newer, just like an equal
    // or older one.
    if (!ordre || *ordre <= 0) co_return Json();

    // Address and signature may be missing without hiding the offer: the new version is still
    // announced, and telecharger then turns to the download page.
    EtatMiseAJour::Trouvee trouvee{version->get<std::string>(), std::nullopt, std::nullopt};
    if (auto u = membre->find("url"); u != membre->end() && u->is_string())
        trouvee.url = u->get<std::string>();
    if (auto s = membre->find("signature"); s != membre->end() && s->is_string())
        trouvee.signature = s->get<std::string>();
    etat->trouvee = trouvee;
    Json reponse = Json::object();
    reponse["version"] = trouvee.version;
    reponse["currentVersion"] = configuration.version_locale;
    // Notes and date are read from the top level of the manifest, not from the platform's member,
    // and are left out when they are not strings.
    if (auto n = manifeste.find("notes"); n != manifeste.end() && n->is_string()) reponse["body"] = *n;
    if (auto d = manifeste.find("pub_date"); d != manifeste.end() && d->is_string()) reponse["date"] = *d;
    co_return reponse;
}

// Where a downloaded archive waits for its installation: a private folder of the user's cache.
fs::path dossier_attente() {
    return fs::path(g_get_user_cache_dir()) / "re.tarvenn.phone" / "maj";
}

// Works on a copy of the offer, so the lock is free during the download. The bytes are verified in
// memory before anything reaches the disk, and the archive's path is recorded last, once the file
// is completely written.
asio::awaitable<ReponseCommande> telecharger(cadre::EtatsApplication& etats,
                                             const ConfigurationMaj& configuration) {
    auto etat = etat_mise_a_jour(etats);
    std::optional<EtatMiseAJour::Trouvee> trouvee;
    {
        std::lock_guard garde(etat->verrou);
        trouvee = etat->trouvee;
    }
    if (!trouvee) co_return erreur("Aucune mise à jour à télécharger : vérifiez d'abord.");
    // Two conditions for replacing the folder: the configuration names one, and it holds the
    // marker file. A folder without the marker is left alone.
    const bool dossier_installable =
        configuration.dossier_programme && fs::exists(*configuration.dossier_programme / marque_programme);
    const bool archive_permise =
        trouvee->url &&
        adresse_maj_permise(configuration.dossier, configuration.page_telechargement, *trouvee->url, false);
    // One missing condition is enough to give up the download. The answer is then an error text
    // even though nothing failed technically, which also keeps "download_and_install" from going
    // on to the installation.
    if (!dossier_installable || !archive_permise || !trouvee->signature) {
        auto page = adresse_maj_permise(configuration.dossier, configuration.page_telechargement,
                                        configuration.page_telechargement, true);
        if (page) (void)ouvreur(etats)->ouvrir(*page);
        co_return erreur(texte_vers_page_telechargement);
    }
    auto moteur = moteur_http_partage(etats);
    auto envoi = moteur->executer(requete(configuration, *trouvee->url, std::chrono::seconds(600)));
    http::ResultatHttp resultat = co_await std::move(envoi);
    if (!resultat) co_return erreur(texte_echec_requete_maj(resultat.error(), *trouvee->url));
    if (resultat->statut < 200 || resultat->statut > 299)
        co_return erreur("erreur HTTP " + std::to_string(resultat->statut) + " pour " + *trouvee->url);
    // A view on the response body, not a copy: `resultat` has to live as long as `contenu` is
    // used.
    const std::span<const std::uint8_t> contenu(reinterpret_cast<const std::uint8_t*>(resultat->corps.data()),
                                                resultat->corps.size());
    if (auto v = verifier_minisign(configuration.cle_publique, *trouvee->signature, contenu); !v)
        co_return erreur(texte_erreur_signature(v.error()));

    std::error_code ec;
    const fs::path dossier = dossier_attente();
    fs::create_directories(dossier, ec);
    fs::permissions(dossier, fs::perms::owner_all, ec);
    const fs::path archive = dossier / "archive.tar.gz";
    {
        std::ofstream f(archive, std::ios::binary | std::ios::trunc);
        f.write(resultat->corps.data(), static_cast<std::streamsize>(resultat->corps.size()));
        // Flushing here makes a full disk visible, since the stream's destructor would swallow the
        // error. It also catches a file that could not be opened, for instance because the folder
        // was not created.
        if (!f.flush()) co_return erreur("archive de mise à jour impossible à enregistrer");
    }
    fs::permissions(archive, fs::perms::owner_read | fs::perms::owner_write, ec);
    std::lock_guard garde(etat->verrou);
    etat->archive = archive;
    co_return Json();
}

// Runs tar without a shell; the archive's members stay inside `cible`.
bool extraire(const fs::path& archive, const fs::path& cible) {
    const char* tar = ::access("/usr/bin/tar", X_OK) == 0 ? "/usr/bin/tar" : "/bin/tar";
    std::vector<std::string> a = {tar, "-xzf", archive.string(), "-C", cible.string(), "--no-same-owner"};
    // posix_spawn wants an array of writable pointers ended by null. They point into the strings
    // of `a`, which must not be changed or destroyed before the call.
    std::vector<char*> argv;
    for (auto& s : a)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    // tar gets /dev/null as its three standard streams, so it neither waits for input nor writes
    // into the application's output; its exit status is what tells success.
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int r = posix_spawn(&pid, tar, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself and does not announce it through errno.
    if (r != 0) return false;
    int statut = 0;
    // A signal may interrupt the wait before tar ends; the call is then simply repeated.
    while (::waitpid(pid, &statut, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(statut) && WEXITSTATUS(statut) == 0;
}

// Synchronous from end to end (file reading, waiting for tar, renames), which is why
// operation_mise_a_jour hands it to the blocking pool. The installed folder is untouched until the
// new one is extracted and recognised.
ReponseCommande installer(cadre::EtatsApplication& etats, const ConfigurationMaj& configuration) {
    auto etat = etat_mise_a_jour(etats);
    std::optional<fs::path> archive;
    std::optional<EtatMiseAJour::Trouvee> trouvee;
    {
        std::lock_guard garde(etat->verrou);
        archive = etat->archive;
        trouvee = etat->trouvee;
    }
    // The offer is needed as well as the archive because it carries the signature. A later check
    // that finds nothing newer clears the offer and so blocks the installation of an archive
    // already downloaded.
    if (!archive || !trouvee || !trouvee->signature || !configuration.dossier_programme)
        return erreur("Aucune mise à jour vérifiée à installer.");
    // Checked again from the file itself: only the bytes that are extracted count.
    const auto contenu = commun::charger_fichier_entier(*archive);
    if (!contenu) return erreur("archive de mise à jour introuvable");
    if (auto v = verifier_minisign(configuration.cle_publique, *trouvee->signature, *contenu); !v)
        return erreur(texte_erreur_signature(v.error()));

    const fs::path programme = *configuration.dossier_programme;
    // Both names are siblings of the program folder, "/x/app.maj-nouveau" and "/x/app.maj-ancien"
    // for "/x/app". They share its parent because rename cannot move a folder to another file
    // system.
    const fs::path nouveau = programme.string() + ".maj-nouveau";
    const fs::path ancien = programme.string() + ".maj-ancien";
    std::error_code ec;
    fs::remove_all(nouveau, ec);
    fs::remove_all(ancien, ec);
    // create_directory also answers false for a folder that already exists, so remains that could
    // not be removed stop the update instead of mixing with the new files.
    if (!fs::create_directory(nouveau, ec)) return erreur("dossier de mise à jour impossible à créer");
    // The marker must lie directly in the extracted folder. An archive that wraps everything in
    // one more folder is refused, and the program put in place can be updated again later.
    if (!extraire(*archive, nouveau) || !fs::exists(nouveau / marque_programme)) {
        fs::remove_all(nouveau, ec);
        return erreur("archive de mise à jour inutilisable");
    }
    // The old folder moves away first because rename does not replace a folder that has contents.
    fs::rename(programme, ancien, ec);
    if (ec) {
        fs::remove_all(nouveau, ec);
        return erreur("programme installé impossible à remplacer");
    }
    fs::rename(nouveau, programme, ec);
    if (ec) {
        std::error_code retour;
        // Undoes the first rename, so that the program is back under its usual name.
        fs::rename(ancien, programme, retour);
        return erreur("programme installé impossible à remplacer");
    }
    // The exchange is done at this point, so a failure to clean up is ignored; the next
    // installation removes an old folder left behind.
    fs::remove_all(ancien, ec);
    fs::remove(*archive, ec);
    std::lock_guard garde(etat->verrou);
    // Forgetting both means that another installation needs a new check and a new download.
    etat->archive.reset();
    etat->trouvee.reset();
    return Json();
}

}  // namespace

// The first number that differs decides, as an integer: 1.10.0 is above 1.9.0. With equal numbers
// a release is above its pre-releases, and two pre-releases are ordered as text, "beta" before
// "rc".
std::optional<int> comparer_versions(std::string_view a, std::string_view b) {
    const auto va = lire_version(a);
    const auto vb = lire_version(b);
    if (!va || !vb) return std::nullopt;
    for (auto [x, y] : {std::pair{va->majeure, vb->majeure}, std::pair{va->mineure, vb->mineure},
                        std::pair{va->correctif, vb->correctif}})
        if (x != y) return x < y ? -1 : 1;
    if (va->pre == vb->pre) return 0;
    if (va->pre.empty()) return 1;
    if (vb->pre.empty()) return -1;
    return va->pre < vb->pre ? -1 : 1;
}

asio::awaitable<ReponseCommande> operation_mise_a_jour(std::shared_ptr<cadre::EtatsApplication> etats,
                                                       execution::Runtime& runtime, std::string operation) {
    const ConfigurationMaj configuration = configuration_maj(*etats);
    if (operation == "check") {
        auto tache = verifier(*etats, configuration);
        co_return co_await std::move(tache);
    }
    if (operation == "download" || operation == "download_and_install") {
        auto tache = telecharger(*etats, configuration);
        auto r = co_await std::move(tache);
        // A failed download ends the combined operation here, before the installed program is
        // touched.
        if (!r || operation == "download") co_return r;
    }
    // The state and the configuration are captured by value because the work runs on another
    // thread and must not depend on this coroutine's locals.
    auto installation = [etats, configuration] { return installer(*etats, configuration); };
    auto tache = runtime.bloquant(std::move(installation));
    co_return co_await std::move(tache);
}

}  // namespace tarvenn
