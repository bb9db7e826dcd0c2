#include "coffre/magasin_secret_service.h"

#include <libsecret/secret.h>

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "coffre/coffre_trousseau.h"
#include "commun/texte.h"
#include "journal/journal.h"

namespace tarvenn::coffre {

namespace {

constexpr std::string_view cible = "tarvenn_phone_lib::coffre";
constexpr std::string_view texte_attente = "coffre : en attente du déverrouillage du trousseau";
constexpr std::string_view texte_refus = "déverrouillage du trousseau refusé";
constexpr std::string_view texte_interrompu = "attente du trousseau interrompue";

// Every operation on the keyring has a cancellable of its own, known here while it runs; the end of the
// program cancels each of them, and every operation begun afterwards starts with its cancellable already
// cancelled, so it returns at once. One cancellable shared by all the operations would deadlock: cancelling it
// runs, on the cancelling thread, the handler of a pending unlock prompt, which sends the prompt's dismissal
// and so waits for the bus connection's lock, while the bus thread, holding that lock, delivers another
// operation's reply and waits in g_cancellable_disconnect for the same cancellation to end. A cancellable of
// its own belongs to one operation, whose steps follow one another: it never has a prompt waiting while one
// of its calls is on the bus.
class Annulable {
  public:
    Annulable() : c_(g_cancellable_new()) {
        bool deja = false;
        {
            std::lock_guard garde(verrou_);
            deja = interrompu_;
            if (!deja) en_cours_.insert(c_);
        }
        if (deja) g_cancellable_cancel(c_);
    }
    ~Annulable() {
        {
            std::lock_guard garde(verrou_);
            en_cours_.erase(c_);
        }
        g_object_unref(c_);
    }
    Annulable(const Annulable&) = delete;
    Annulable& operator=(const Annulable&) = delete;

    GCancellable* get() const { return c_; }

    static void interrompre_tout() {
        std::vector<GCancellable*> a_annuler;
        {
            std::lock_guard garde(verrou_);
            interrompu_ = true;
            for (GCancellable* c : en_cours_) a_annuler.push_back(G_CANCELLABLE(g_object_ref(c)));
        }
        // Outside the lock: the cancellation handlers may wait on the bus.
        for (GCancellable* c : a_annuler) {
            g_cancellable_cancel(c);
            g_object_unref(c);
        }
    }

  private:
    GCancellable* c_;
    static inline std::mutex verrou_;
    static inline std::set<GCancellable*> en_cours_;
    static inline bool interrompu_ = false;
};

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
std::expected<void, std::string> deverrouiller_collection(GCancellable* annulation,
                                                          const std::function<void(bool)>& attente = {}) {
    {
        std::lock_guard garde(verrou_refus);
        if (refus_par_avance) return std::unexpected(*std::exchange(refus_par_avance, std::nullopt));
    }
    GError* erreur = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, annulation, &erreur);
    if (service == nullptr) return std::unexpected(message(erreur));
    SecretCollection* collection = secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, annulation, &erreur);
    std::expected<void, std::string> resultat;
    if (erreur != nullptr) {
        resultat = std::unexpected(message(erreur));
    } else if (collection != nullptr && secret_collection_get_locked(collection)) {
        journal(cible)->info("{}", texte_attente);
        GList* objets = g_list_append(nullptr, collection);
        GList* deverrouilles = nullptr;
        if (attente) attente(true);
        secret_service_unlock_sync(service, objets, annulation, &deverrouilles, &erreur);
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
        const Annulable annulation;
        if (auto r = deverrouiller_collection(annulation.get()); !r)
            return std::unexpected(std::string(prefixe_lecture) + r.error());
        const std::string nom(element);
        auto attrs = attributs(nom);
        GError* erreur = nullptr;
        SecretValue* valeur =
            secret_password_lookupv_binary_sync(nullptr, attrs.get(), annulation.get(), &erreur);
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
        const Annulable annulation;
        if (auto r = deverrouiller_collection(annulation.get()); !r)
            return std::unexpected(std::string(prefixe_ecriture) + r.error());
        const std::string nom(element);
        const std::string valeur(texte);
        const std::string libelle = std::string(service_coffre) + " : " + nom;
        auto attrs = attributs(nom);
        GError* erreur = nullptr;
        const gboolean ok =
            secret_password_storev_sync(nullptr, attrs.get(), SECRET_COLLECTION_DEFAULT, libelle.c_str(),
                                        valeur.c_str(), annulation.get(), &erreur);
        if (!ok || erreur != nullptr) return std::unexpected(std::string(prefixe_ecriture) + message(erreur));
        return {};
    }

    std::expected<void, std::string> effacer_element(std::string_view element) override {
        const Annulable annulation;
        const std::string nom(element);
        auto attrs = attributs(nom);
        GError* erreur = nullptr;
        GList* trouves = secret_service_search_sync(nullptr, nullptr, attrs.get(), SECRET_SEARCH_ALL,
                                                    annulation.get(), &erreur);
        if (erreur != nullptr) {
            g_list_free_full(trouves, g_object_unref);
            return std::unexpected(avec_code("coffre : élément introuvable", erreur));
        }
        std::expected<void, std::string> resultat;
        for (GList* l = trouves; l != nullptr; l = l->next) {
            GError* echec = nullptr;
            if (!secret_item_delete_sync(SECRET_ITEM(l->data), annulation.get(), &echec)) {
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
    const Annulable annulation;
    auto r = deverrouiller_collection(annulation.get(), attente);
    if (!r && r.error() == texte_refus) {
        std::lock_guard garde(verrou_refus);
        refus_par_avance = r.error();
    }
}

void interrompre_attentes_trousseau() {
    Annulable::interrompre_tout();
}

}  // namespace tarvenn::coffre

namespace tarvenn {

CoffrePartage creer_coffre_session(std::optional<coffre::MarqueConfiguree> marque) {
    return std::make_shared<CoffreTrousseau>(coffre::creer_magasin_secret_service(), std::move(marque));
}

}  // namespace tarvenn
