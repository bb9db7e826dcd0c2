#include "coffre/magasin_secret_service.h"

#include <libsecret/secret.h>

#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "coffre/coffre_trousseau.h"
#include "commun/texte.h"
#include "journal/journal.h"

namespace tarvenn::coffre {

namespace {

constexpr std::string_view cible = "tarvenn_phone_lib::coffre";
constexpr std::string_view texte_attente = "coffre : en attente du déverrouillage du trousseau";
constexpr std::string_view texte_refus = "déverrouillage du trousseau refusé";
constexpr std::string_view texte_interrompu = "attente du trousseau interrompue";

// Cancelled for good when the program is asked to end: every call to the keyring, a pending unlock prompt
// included, returns at once from then on.
GCancellable* annulation() {
    static GCancellable* const c = g_cancellable_new();
    return c;
}

struct LibererTable {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
using Attributs = std::unique_ptr<GHashTable, LibererTable>;

// The attribute table points into `element`, which must outlive it.
Attributs attributs(const std::string& element) {
    Attributs table(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(service_coffre.data()));
    g_hash_table_insert(table.get(), const_cast<char*>("account"), const_cast<char*>(element.c_str()));
    return table;
}

std::string message(GError* erreur) {
    std::string texte;
    if (erreur != nullptr && g_error_matches(erreur, G_IO_ERROR, G_IO_ERROR_CANCELLED))
        texte = texte_interrompu;
    else
        texte = erreur != nullptr && erreur->message != nullptr ? erreur->message : "erreur inconnue";
    if (erreur != nullptr) g_error_free(erreur);
    return texte;
}

// A refusal of the unlock asked ahead of the first read, for that read to give (see
// `deverrouiller_trousseau_par_avance`).
std::mutex verrou_refus;
std::optional<std::string> refus_par_avance;

// The default collection unlocked, asking the keyring to when it is locked (its prompt may wait for the user
// for as long as they like: only the end of the program interrupts it), `attente` told around that wait.
// Failure: the reason, without prefix.
std::expected<void, std::string> deverrouiller_collection(const std::function<void(bool)>& attente = {}) {
    {
        std::lock_guard garde(verrou_refus);
        if (refus_par_avance) return std::unexpected(*std::exchange(refus_par_avance, std::nullopt));
    }
    GError* erreur = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, annulation(), &erreur);
    if (service == nullptr) return std::unexpected(message(erreur));
    SecretCollection* collection = secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, annulation(), &erreur);
    std::expected<void, std::string> resultat;
    if (erreur != nullptr) {
        resultat = std::unexpected(message(erreur));
    } else if (collection != nullptr && secret_collection_get_locked(collection)) {
        journal(cible)->info("{}", texte_attente);
        GList* objets = g_list_append(nullptr, collection);
        GList* deverrouilles = nullptr;
        if (attente) attente(true);
        secret_service_unlock_sync(service, objets, annulation(), &deverrouilles, &erreur);
        if (attente) attente(false);
        if (erreur != nullptr)
            resultat = std::unexpected(message(erreur));
        else if (deverrouilles == nullptr)
            resultat = std::unexpected(std::string(texte_refus));
        g_list_free_full(deverrouilles, g_object_unref);
        g_list_free(objets);
    }
    if (collection != nullptr) g_object_unref(collection);
    g_object_unref(service);
    return resultat;
}

std::string avec_code(std::string_view debut, GError* erreur) {
    const int code = erreur != nullptr ? erreur->code : -1;
    if (erreur != nullptr) g_error_free(erreur);
    return std::string(debut) + " (code " + std::to_string(code) + ")";
}

class MagasinSecretService final : public MagasinElements {
  public:
    std::expected<std::optional<std::string>, std::string> charger_element(
        std::string_view element) override {
        if (auto r = deverrouiller_collection(); !r)
            return std::unexpected(std::string(prefixe_lecture) + r.error());
        const std::string nom(element);
        auto attrs = attributs(nom);
        GError* erreur = nullptr;
        SecretValue* valeur =
            secret_password_lookupv_binary_sync(nullptr, attrs.get(), annulation(), &erreur);
        if (erreur != nullptr) {
            if (valeur != nullptr) secret_value_unref(valeur);
            return std::unexpected(std::string(prefixe_lecture) + message(erreur));
        }
        if (valeur == nullptr) return std::optional<std::string>{};
        gsize longueur = 0;
        const gchar* octets = secret_value_get(valeur, &longueur);
        std::string texte(octets != nullptr ? octets : "", octets != nullptr ? longueur : 0);
        secret_value_unref(valeur);
        if (!commun::est_utf8_valide(texte))
            return std::unexpected(std::string(prefixe_lecture) + "données non UTF-8");
        return std::optional<std::string>(std::move(texte));
    }

    std::expected<void, std::string> ecrire_element(std::string_view element,
                                                    std::string_view texte) override {
        if (auto r = deverrouiller_collection(); !r)
            return std::unexpected(std::string(prefixe_ecriture) + r.error());
        const std::string nom(element);
        const std::string valeur(texte);
        const std::string libelle = std::string(service_coffre) + " : " + nom;
        auto attrs = attributs(nom);
        GError* erreur = nullptr;
        const gboolean ok =
            secret_password_storev_sync(nullptr, attrs.get(), SECRET_COLLECTION_DEFAULT, libelle.c_str(),
                                        valeur.c_str(), annulation(), &erreur);
        if (!ok || erreur != nullptr) return std::unexpected(std::string(prefixe_ecriture) + message(erreur));
        return {};
    }

    std::expected<void, std::string> effacer_element(std::string_view element) override {
        const std::string nom(element);
        auto attrs = attributs(nom);
        GError* erreur = nullptr;
        GList* trouves = secret_service_search_sync(nullptr, nullptr, attrs.get(), SECRET_SEARCH_ALL,
                                                    annulation(), &erreur);
        if (erreur != nullptr) {
            g_list_free_full(trouves, g_object_unref);
            return std::unexpected(avec_code("coffre : élément introuvable", erreur));
        }
        std::expected<void, std::string> resultat;
        for (GList* l = trouves; l != nullptr; l = l->next) {
            GError* echec = nullptr;
            if (!secret_item_delete_sync(SECRET_ITEM(l->data), annulation(), &echec)) {
                resultat = std::unexpected(avec_code("effacement dans le coffre impossible", echec));
                break;
            }
        }
        g_list_free_full(trouves, g_object_unref);
        return resultat;
    }
};

}  // namespace

std::unique_ptr<MagasinElements> creer_magasin_secret_service() {
    return std::make_unique<MagasinSecretService>();
}

void deverrouiller_trousseau_par_avance(const std::function<void(bool)>& attente) {
    auto r = deverrouiller_collection(attente);
    if (!r && r.error() == texte_refus) {
        std::lock_guard garde(verrou_refus);
        refus_par_avance = r.error();
    }
}

void interrompre_attentes_trousseau() {
    g_cancellable_cancel(annulation());
}

}  // namespace tarvenn::coffre

namespace tarvenn {

CoffrePartage creer_coffre_session(std::optional<coffre::MarqueConfiguree> marque) {
    return std::make_shared<CoffreTrousseau>(coffre::creer_magasin_secret_service(), std::move(marque));
}

}  // namespace tarvenn
