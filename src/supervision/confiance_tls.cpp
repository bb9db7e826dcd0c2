// The switch's call-encryption policy: blocks, fingerprints, PEM certificates, trust modes and adoption.
#include "supervision/confiance_tls.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdlib>

#include "coeur/operations_coeur.h"
#include "coffre/ecriture_atomique.h"
#include "commun/base64.h"
#include "commun/fichier_entier.h"
#include "commun/hex.h"
#include "commun/json.h"
#include "commun/json_analyse.h"
#include "commun/texte.h"
#include "execution/http/confiance_systeme.h"
#include "journal/journal.h"
#include "supervision/acces_supervision.h"
#include "supervision/comptes.h"
#include "supervision/module_supervision.h"
#include "supervision/services_supervision.h"
#include "supervision/superviseur.h"

namespace tarvenn::supervision {

namespace {

using commun::Json;

auto journal_chiffrement() {
    return journal("tarvenn_phone_lib::supervision::chiffrement");
}

// The comparison key for server names throughout this code: " PBX:5061 " and "pbx:5061" count as
// the same server. Stored blocks keep their own spelling.
std::string minuscules_rognees(std::string_view texte) {
    return commun::minuscules_ascii(commun::rogner(texte));
}

bool egal_sans_casse_ascii(std::string_view a, std::string_view b) {
    return commun::minuscules_ascii(a) == commun::minuscules_ascii(b);
}

// The result is compared with what `lire_empreinte_sha256` returns, so both must have the same
// form: 64 lowercase hexadecimal digits without separators.
std::string sha256_hex(std::string_view octets) {
    unsigned char condensat[EVP_MAX_MD_SIZE];
    unsigned int taille = 0;
    EVP_Digest(octets.data(), octets.size(), condensat, &taille, EVP_sha256(), nullptr);
    return commun::encoder_hex(std::span<const uint8_t>(condensat, taille));
}

// The file's text, empty when it cannot be read.
std::string charger_fichier(const std::filesystem::path& chemin) {
    return commun::charger_texte_entier(chemin).value_or(std::string());
}

// Every readable certificate of a PEM file, as DER bytes.
void certificats_du_fichier(const std::filesystem::path& chemin, std::vector<std::string>& sortie) {
    const std::string texte = charger_fichier(chemin);
    if (texte.empty()) return;
    // The memory BIO reads directly from `texte` without copying it, so the string must outlive
    // the BIO.
    BIO* bio = BIO_new_mem_buf(texte.data(), static_cast<int>(texte.size()));
    if (!bio) return;
    while (X509* x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        // With a null pointer, `i2d_X509` allocates the buffer itself, which is why it is released
        // with `OPENSSL_free`. The certificate is a separate object, to be freed on each turn too.
        unsigned char* der = nullptr;
        const int n = i2d_X509(x, &der);
        if (n > 0) sortie.emplace_back(reinterpret_cast<char*>(der), static_cast<std::size_t>(n));
        OPENSSL_free(der);
        X509_free(x);
    }
    BIO_free(bio);
}

}  // namespace

// Reads strictly what it knows and ignores the rest: a known member of the wrong type or given
// twice refuses the whole block, an unknown member is skipped. Meaning is not judged here; that is
// the work of `raison_refus_bloc`.
std::optional<BlocChiffrement> lire_objet_bloc(const Json& objet) {
    if (!objet.is_object()) return std::nullopt;
    BlocChiffrement b;
    // One flag for each known member, indexed by the `i` assigned in the chain below. A new member
    // needs a new index, a larger array and a decision on whether it is required.
    bool vus[9] = {};
    const auto texte = [](const Json& v, std::string& cible) {
        if (!v.is_string()) return false;
        cible = v.get<std::string>();
        return true;
    };
    for (auto it = objet.begin(); it != objet.end(); ++it) {
        const std::string& cle = it.key();
        const Json& v = it.value();
        int i = -1;
        bool ok = true;
        if (cle == "version") {
            i = 0;
            // Negative and fractional numbers are refused, and so is a value beyond 32 bits, which
            // the cast would otherwise truncate: 4294967297 would become 1 and look like an
            // accepted version.
            ok = v.is_number_unsigned() && v.get<uint64_t>() <= 0xffffffffu;
            if (ok) b.version = static_cast<uint32_t>(v.get<uint64_t>());
        } else if (cle == "transport") {
            i = 1, ok = texte(v, b.transport);
        } else if (cle == "serveur") {
            i = 2, ok = texte(v, b.serveur);
        } else if (cle == "uri") {
            i = 3, ok = texte(v, b.uri);
        } else if (cle == "verification") {
            i = 4, ok = texte(v, b.verification);
        } else if (cle == "certificat") {
            i = 5, ok = texte(v, b.certificat);
        } else if (cle == "empreinte") {
            i = 6, ok = texte(v, b.empreinte);
        } else if (cle == "mediaenc") {
            i = 7, ok = texte(v, b.mediaenc);
        } else if (cle == "obligatoire") {
            i = 8, ok = v.is_boolean();
            if (ok) b.obligatoire = v.get<bool>();
        }
        if (i < 0) continue;
        if (!ok || vus[i]) return std::nullopt;
        vus[i] = true;
    }
    // Indexes 5, 6 and 8 are absent from this list: "certificat", "empreinte" and "obligatoire"
    // may be missing and then keep the defaults of `BlocChiffrement`.
    for (int requis : {0, 1, 2, 3, 4, 7})
        if (!vus[requis]) return std::nullopt;
    return b;
}

// None covers a missing "chiffrement" member, one that is not an object and one that cannot be
// read. The caller cannot tell these cases apart.
std::optional<BlocChiffrement> lire_bloc_chiffrement(const Json& document) {
    if (!document.is_object()) return std::nullopt;
    auto it = document.find("chiffrement");
    if (it == document.end() || !it->is_object()) return std::nullopt;
    return lire_objet_bloc(*it);
}

// Writes all nine members, even the optional ones when empty, under the names `lire_objet_bloc`
// expects, so that a saved block can be read back.
Json json_bloc_chiffrement(const BlocChiffrement& b) {
    Json j = Json::object();
    j["version"] = b.version;
    j["transport"] = b.transport;
    j["serveur"] = b.serveur;
    j["uri"] = b.uri;
    j["verification"] = b.verification;
    j["certificat"] = b.certificat;
    j["empreinte"] = b.empreinte;
    j["mediaenc"] = b.mediaenc;
    j["obligatoire"] = b.obligatoire;
    return j;
}

std::vector<BlocChiffrement> charger_blocs_adoptes(const std::filesystem::path& dossier_donnees) {
    std::vector<BlocChiffrement> blocs;
    // A file that cannot be read arrives as an empty text, which is not valid JSON, so it gives an
    // empty list like a damaged file does.
    auto arbre = commun::analyser_json_strict(charger_fichier(dossier_donnees / fichier_chiffrement));
    if (!arbre || !arbre->is_array()) return blocs;
    for (const auto& element : *arbre) {
        auto bloc = lire_objet_bloc(element);
        // One unreadable element is passed over without losing the others.
        if (!bloc) continue;
        // The list holds at most one block per server, compared without case or outer spaces. When
        // the file has two for the same server, the later one replaces the earlier.
        std::erase_if(blocs, [&](const auto& b) {
            return minuscules_rognees(b.serveur) == minuscules_rognees(bloc->serveur);
        });
        blocs.push_back(std::move(*bloc));
    }
    return blocs;
}

std::string texte_blocs_adoptes(const std::vector<BlocChiffrement>& blocs) {
    Json liste = Json::array();
    for (const auto& b : blocs)
        liste.push_back(json_bloc_chiffrement(b));
    return liste.dump(2, ' ', false, Json::error_handler_t::replace);
}

// The pointer aims into `blocs` and is valid only until the vector changes. With the shared list,
// it must be used while the state's lock is held, and before any erase or insertion.
const BlocChiffrement* trouver_fiche_serveur(const std::vector<BlocChiffrement>& blocs,
                                             std::string_view serveur) {
    const std::string voulu = minuscules_rognees(serveur);
    for (const auto& b : blocs)
        if (minuscules_rognees(b.serveur) == voulu) return &b;
    return nullptr;
}

// Brings the usual spellings to one form: "AB:CD:..." with 31 colons and the same digits in
// lowercase without colons give the same 64 characters. Colons are skipped wherever they stand;
// spaces are tolerated only at the two ends.
std::optional<std::string> lire_empreinte_sha256(std::string_view texte) {
    std::string sortie;
    for (char ch : commun::rogner(texte)) {
        if (ch == ':') continue;
        if (ch >= 'A' && ch <= 'F') ch = static_cast<char>(ch - 'A' + 'a');
        if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'))) return std::nullopt;
        sortie += ch;
    }
    if (sortie.size() != 64) return std::nullopt;
    return sortie;
}

// Accepts exactly one certificate, with nothing but white space around it, and returns its DER
// bytes. A chain of two is refused, because text remains after the first end marker.
std::optional<std::string> pem_certificat(std::string_view texte) {
    constexpr std::string_view debut = "-----BEGIN CERTIFICATE-----";
    constexpr std::string_view fin = "-----END CERTIFICATE-----";
    texte = commun::rogner(texte);
    if (texte.substr(0, debut.size()) != debut) return std::nullopt;
    texte.remove_prefix(debut.size());
    const auto position_fin = texte.find(fin);
    if (position_fin == std::string_view::npos) return std::nullopt;
    if (!commun::rogner(texte.substr(position_fin + fin.size())).empty()) return std::nullopt;
    const std::string_view corps = texte.substr(0, position_fin);
    // Another marker inside the body would mean a nested or truncated block, so it is refused
    // before decoding.
    if (corps.find("-----") != std::string_view::npos) return std::nullopt;
    // White space is removed first, so the width of the lines and their kind of ending do not
    // matter to the decoder.
    std::string base64;
    for (char ch : corps)
        if (ch != ' ' && ch != '\t' && ch != '\n' && ch != '\r' && ch != '\f' && ch != '\v') base64 += ch;
    auto octets = commun::decoder_base64(base64);
    // This is a plausibility test on length and first byte, not a parse of the certificate. The
    // fingerprint comparison in `verifier_certificat_epingle` is what ties the bytes to the block.
    if (!octets || octets->size() <= 16 || (*octets)[0] != 0x30) return std::nullopt;
    return std::string(octets->begin(), octets->end());
}

std::string pem_depuis_der(std::string_view der) {
    const std::string base64 = commun::encoder_base64(der);
    std::string pem = "-----BEGIN CERTIFICATE-----\n";
    // Cuts the text into lines of 64 characters: 130 characters give lines of 64, 64 and 2.
    for (std::size_t i = 0; i < base64.size(); i += 64) {
        pem += base64.substr(i, 64);
        pem += '\n';
    }
    pem += "-----END CERTIFICATE-----\n";
    return pem;
}

// The digest is computed over the decoded DER bytes, so the layout of the PEM text has no effect
// on it. Returns those bytes on success; each error is a short reason that `raison_refus_bloc`
// passes on for the log.
std::expected<std::string, std::string> verifier_certificat_epingle(const BlocChiffrement& bloc) {
    auto der = pem_certificat(bloc.certificat);
    if (!der) return std::unexpected(std::string("certificat illisible"));
    auto empreinte = lire_empreinte_sha256(bloc.empreinte);
    if (!empreinte) return std::unexpected(std::string("empreinte illisible"));
    if (sha256_hex(*der) != *empreinte)
        return std::unexpected(std::string("empreinte différente du certificat"));
    return *der;
}

// None means that no trust can be built, either because there is no block or because its
// certificate does not match its fingerprint. It does not mean a fallback to the authorities.
std::optional<Confiance> verification_bloc(const std::optional<BlocChiffrement>& bloc, bool avec_autorites) {
    if (!bloc) return std::nullopt;
    // In this mode a certificate carried by the block is not added to the trust. Every other value
    // of "verification" requires a certificate that matches its fingerprint.
    if (bloc->verification == "autorite") return Confiance{ModeConfiance::Autorites, std::nullopt};
    auto der = verifier_certificat_epingle(*bloc);
    if (!der) return std::nullopt;
    // The PEM is rebuilt from the verified bytes instead of reusing the received text, so its
    // layout is known.
    return Confiance{avec_autorites ? ModeConfiance::AutoritesEtEpingle : ModeConfiance::Epingle,
                     pem_depuis_der(*der)};
}

// Turns the mode into the PEM text to trust. The pinned certificate comes first, then the
// authorities when the mode includes them.
std::optional<std::string> texte_de_confiance(const std::optional<Confiance>& mode,
                                              std::string_view autorites) {
    if (!mode) return std::nullopt;
    const std::string pem = mode->pem.value_or("");
    switch (mode->mode) {
        case ModeConfiance::Epingle:
            return pem;
        case ModeConfiance::AutoritesEtEpingle:
            // With blank authorities the pinned certificate stands alone. This test also
            // guarantees that `front()` below is called on a text that is not empty.
            if (commun::rogner(autorites).empty()) return pem;
            return pem + (autorites.front() == '\n' ? "" : "\n") + std::string(autorites);
        case ModeConfiance::Autorites:
            return std::string(autorites);
    }
    return std::nullopt;
}

// Collects the authorities as one PEM text. The certificates are decoded and encoded again, which
// drops the comments that bundles often carry between them. An empty result is possible when no
// source yields a certificate.
std::string autorites_systeme() {
    std::vector<std::string> ders;
    const char* fichier = std::getenv("SSL_CERT_FILE");
    const char* dossiers = std::getenv("SSL_CERT_DIR");
    // Either variable being set, even to an empty value, replaces the distribution's bundle
    // instead of adding to it.
    if (fichier || dossiers) {
        if (fichier && *fichier) certificats_du_fichier(fichier, ders);
        std::string_view reste = dossiers ? dossiers : "";
        while (!reste.empty()) {
            // The directory list is separated by colons: "/a:/b" gives "/a", then "/b". Without a
            // separator, `substr` takes all that remains and `reste` becomes empty, which ends the
            // loop.
            const auto sep = reste.find(':');
            const std::filesystem::path dossier(std::string(reste.substr(0, sep)));
            reste = sep == std::string_view::npos ? std::string_view{} : reste.substr(sep + 1);
            std::error_code ec;
            std::vector<std::filesystem::path> fichiers;
            // A directory that cannot be opened sets `ec` and yields no entry, so the following
            // ones are still read.
            for (const auto& entree : std::filesystem::directory_iterator(dossier, ec))
                if (entree.is_regular_file(ec)) fichiers.push_back(entree.path());
            // The order of a directory listing is unspecified. Sorting makes the resulting text
            // the same from one run to the next.
            std::sort(fichiers.begin(), fichiers.end());
            for (const auto& f : fichiers)
                certificats_du_fichier(f, ders);
        }
    } else {
        certificats_du_fichier(execution::http::paquet_autorites_distribution, ders);
    }
    std::string resultat;
    for (const auto& der : ders)
        resultat += pem_depuis_der(der);
    // The fallback below is reached whenever the chosen sources gave nothing, including when they
    // were named by the environment variables.
    if (!resultat.empty()) return resultat;

    const std::string texte = charger_fichier("/etc/ssl/cert.pem");
    constexpr std::string_view debut = "-----BEGIN CERTIFICATE-----";
    constexpr std::string_view fin = "-----END CERTIFICATE-----";
    std::size_t position = 0;
    while ((position = texte.find(debut, position)) != std::string::npos) {
        const auto f = texte.find(fin, position);
        if (f == std::string::npos) break;
        // Passes exactly one block, from its begin marker through its end marker, because
        // `pem_certificat` refuses any text around it. A block that does not decode is skipped and
        // the search resumes after it.
        auto der = pem_certificat(std::string_view(texte).substr(position, f + fin.size() - position));
        if (der) resultat += pem_depuis_der(*der);
        position = f + fin.size();
    }
    return resultat;
}

// None means acceptable; otherwise the first reason found, meant for the log. The format is
// checked first, then that the block belongs to this server and user, and last the certificate,
// whose check depends on the verification mode.
std::optional<std::string> raison_refus_bloc(const BlocChiffrement& bloc, std::string_view serveur,
                                             std::string_view utilisateur) {
    if (bloc.version != 1) return "version inconnue";
    if (bloc.transport != "tls") return "transport autre que tls";
    if (bloc.mediaenc != "srtp-mand") return "chiffrement de la voix inconnu";
    const std::string_view serveur_rogne = commun::rogner(serveur);
    // An empty server is refused explicitly, since it would otherwise equal an empty one in the
    // block.
    if (serveur_rogne.empty() || minuscules_rognees(serveur) != minuscules_rognees(bloc.serveur))
        return "serveur différent de celui du poste";
    // User "12" on "pbx:5061" expects "sip:12@pbx:5061;transport=tls". The comparison ignores
    // ASCII case, for the user part as well.
    const std::string attendue = "sip:" + std::string(commun::rogner(utilisateur)) + "@" +
                                 std::string(serveur_rogne) + ";transport=tls";
    if (!egal_sans_casse_ascii(commun::rogner(bloc.uri), attendue)) return "adresse du compte inattendue";
    if (bloc.verification == "autorite") {
        // With "autorite" the certificate may be left out, but one that is present must match its
        // fingerprint as in pinned mode, hence the fall through to the check below.
        if (commun::rogner(bloc.certificat).empty()) return std::nullopt;
    } else if (bloc.verification != "epinglage") {
        return "vérification inconnue";
    }
    if (auto der = verifier_certificat_epingle(bloc); !der) return der.error();
    return std::nullopt;
}

// A refused block changes nothing. An accepted one replaces the server's former block in memory
// and is then written to disk. The engine is restarted only when the trust has changed, the caller
// allows it, the stored account is on that server and an engine exists.
void adopter_chiffrement_standard(coeur::Coeur& c, const BlocChiffrement& bloc, std::string_view serveur,
                                  std::string_view utilisateur, bool redemarrage_permis) {
    if (auto raison = raison_refus_bloc(bloc, serveur, utilisateur)) {
        journal_chiffrement()->warn("standard : bloc de chiffrement ignoré ({})", *raison);
        return;
    }
    bool meme_confiance = false;
    {
        auto garde = etat_supervision(c).verrouiller();
        auto& blocs = garde->blocs_adoptes;
        const auto* adopte = trouver_fiche_serveur(blocs, serveur);
        // An identical block stops here, so receiving the same one repeatedly causes neither a
        // disk write nor a restart.
        if (adopte && *adopte == bloc) return;
        // Same trust means the same verification mode and the same normalised fingerprint, so a
        // fingerprint merely written with colons does not count as a change. This must be computed
        // before the erase below, which invalidates `adopte`.
        meme_confiance = adopte && adopte->verification == bloc.verification &&
                         lire_empreinte_sha256(adopte->empreinte) == lire_empreinte_sha256(bloc.empreinte);
        const std::string cle = minuscules_rognees(bloc.serveur);
        std::erase_if(blocs, [&](const auto& b) { return minuscules_rognees(b.serveur) == cle; });
        blocs.push_back(bloc);
        // The list is captured by copy while the lock is held, so the text is made from this state
        // even if the shared list changes afterwards. A failed write is only logged, and the block
        // stays adopted in memory.
        coeur::ecrire_fichier(
            c, c.dossier_donnees / fichier_chiffrement,
            [copie = blocs] { return texte_blocs_adoptes(copie); },
            [](std::expected<void, std::string> ecrit) {
                if (!ecrit)
                    journal_chiffrement()->warn("standard : bloc de chiffrement non écrit sur le disque ({})",
                                                ecrit.error());
            });
    }
    if (!meme_confiance)
        journal_chiffrement()->info("standard : chiffrement des appels adopté (nouvelle confiance)");
    // The vault is read after the state's lock has been released. The stored account may have
    // moved to another server, in which case this block must not restart the engine.
    auto compte = charger_compte_standard(*c.coffre);
    const bool voulu =
        redemarrage_permis && compte && minuscules_rognees(compte->serveur) == minuscules_rognees(serveur);
    const bool moteur_present = coeur::moteur_courant(c) != nullptr;
    if (moteur_present && voulu && !meme_confiance) redemarrer_moteur_chiffrement(c);
}

// An open call is not cut: the restart is put off through `differer_redemarrage`. Otherwise
// supervision is launched again at once.
void redemarrer_moteur_chiffrement(coeur::Coeur& c) {
    if (coeur::appel_ouvert(c)) {
        differer_redemarrage(c);
        return;
    }
    journal_chiffrement()->info("standard : chiffrement adopté ou changé, redémarrage du moteur");
    lancer_supervision(c);
}

// Re-reads the directory, which may bring an encryption block. After a refusal, it then explains
// the failure to the user if the re-read succeeded and still no block is adopted for the stored
// server.
asio::awaitable<void> adopter_chiffrement_exige(coeur::CoeurPartage c, bool apres_refus) {
    auto services = services_de(*c);
    const bool relu = co_await services->relire_annuaire_standard(c);
    if (!apres_refus) co_return;
    auto compte = charger_compte_standard(*c->coffre);
    // A failed re-read proves nothing about the switch's configuration, so no explanation is
    // shown.
    if (!relu) co_return;
    {
        // The lock covers only the lookup and is released before the view is touched.
        auto s = etat_supervision(*c).verrouiller();
        if (compte && trouver_fiche_serveur(s->blocs_adoptes, compte->serveur)) co_return;
    }
    const bool explique = coeur::modifier_et_publier(*c, vue_standard(*c), [](coeur::VueStandard& vue) {
        // The re-read was awaited, and the registration may have moved on meanwhile. Only a view
        // that still shows a failure receives the explanation.
        if (vue.etat != coeur::EtatInscription::echec) return false;
        vue.detail =
            "Le standard refuse ce poste : il n'accepte plus que les appels chiffrés (sans doute déjà "
            "activés "
            "sur un autre appareil de ce poste), et cet appareil n'a pas reçu sa configuration chiffrée. "
            "Ré-appairez le poste ou prévenez le cabinet.";
        return true;
    });
    if (explique)
        journal_chiffrement()->warn(
            "standard : inscription refusée en clair, aucun bloc de chiffrement relu");
}

}  // namespace tarvenn::supervision
