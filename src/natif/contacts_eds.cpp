// Reading the session's address books through Evolution Data Server on a main context of the worker's own,
// so that nothing waits on the program's main loop. The client library is loaded on the first read, not at
// start: it brings some thirty shared objects that neither the program's start nor its test driver need.
#include "natif/contacts_eds.h"

#include "commun/bibliotheque_chargee.h"
#include "journal/journal.h"
#include "natif/contacts_numeros.h"
#include "natif/contexte_glib.h"

#include <libebook/libebook.h>

#include <memory>

namespace tarvenn::natif {
namespace {

// A book is read from what the data server holds without waiting for its backend to report itself connected:
// that wait, asked for ten seconds, always lasted its whole length here, the local book included (connected
// at once on the bus), so every read of the address book took ten seconds per book. A remote book answers
// from its local copy, which the data server keeps up to date on its own.
constexpr guint32 sans_attente_connexion = static_cast<guint32>(-1);
// The client library by its run-time name (the build finds it).
constexpr const char* bibliotheque_carnet = TARVENN_BIBLIOTHEQUE_CARNET;

// The few functions of the client library that the reading uses, found in it (or its dependencies) once
// loaded.
struct FonctionsCarnet {
    decltype(&e_source_registry_new_sync) registre_nouveau;
    decltype(&e_source_registry_list_enabled) sources_actives;
    decltype(&e_book_client_connect_sync) connecter;
    decltype(&e_book_client_get_contacts_sync) lire_contacts;
    decltype(&e_book_query_field_exists) requete_champ;
    decltype(&e_book_query_to_string) requete_texte;
    decltype(&e_book_query_unref) requete_liberer;
    decltype(&e_contact_get_const) champ;
    decltype(&e_contact_get_attributes) attributs;
    decltype(&e_vcard_attribute_get_value) valeur_attribut;
    decltype(&e_vcard_attribute_free) liberer_attribut;
};

// The library and its functions, or the loader's text. It stays loaded: it registers object types that
// cannot be unregistered.
std::expected<FonctionsCarnet, std::string> charger_carnet(const char* nom) {
    return commun::charger_bibliotheque<FonctionsCarnet>(nom, [](FonctionsCarnet& f, commun::Liaison& l) {
        l(f.registre_nouveau, "e_source_registry_new_sync");
        l(f.sources_actives, "e_source_registry_list_enabled");
        l(f.connecter, "e_book_client_connect_sync");
        l(f.lire_contacts, "e_book_client_get_contacts_sync");
        l(f.requete_champ, "e_book_query_field_exists");
        l(f.requete_texte, "e_book_query_to_string");
        l(f.requete_liberer, "e_book_query_unref");
        l(f.champ, "e_contact_get_const");
        l(f.attributs, "e_contact_get_attributes");
        l(f.valeur_attribut, "e_vcard_attribute_get_value");
        l(f.liberer_attribut, "e_vcard_attribute_free");
    });
}

// The program's library, loaded once for every later read.
const std::expected<FonctionsCarnet, std::string>& carnet_par_defaut() {
    static const auto fonctions = charger_carnet(bibliotheque_carnet);
    return fonctions;
}

std::string texte_const(const FonctionsCarnet& f, EContact* contact, EContactField champ) {
    const auto* v = static_cast<const char*>(f.champ(contact, champ));
    return v ? v : "";
}

ContactCarnet lire_contact(const FonctionsCarnet& f, EContact* contact) {
    ContactCarnet entree;
    entree.nom =
        nom_carnet(texte_const(f, contact, E_CONTACT_GIVEN_NAME),
                   texte_const(f, contact, E_CONTACT_FAMILY_NAME), texte_const(f, contact, E_CONTACT_ORG));
    GList* attributs = f.attributs(contact, E_CONTACT_TEL);
    for (GList* a = attributs; a; a = a->next) {
        gchar* valeur = f.valeur_attribut(static_cast<EVCardAttribute*>(a->data));
        if (valeur) entree.numeros.emplace_back(valeur);
        g_free(valeur);
    }
    g_list_free_full(attributs, reinterpret_cast<GDestroyNotify>(f.liberer_attribut));
    return entree;
}

// The entries of one book that have a phone number; false when the book cannot be read.
bool lire_livre(const FonctionsCarnet& f, ESource* source, const char* requete,
                std::vector<ContactCarnet>& contacts) {
    GError* erreur = nullptr;
    EClient* client = f.connecter(source, sans_attente_connexion, nullptr, &erreur);
    if (!client) {
        g_clear_error(&erreur);
        return false;
    }
    GSList* trouves = nullptr;
    const gboolean ok =
        f.lire_contacts(reinterpret_cast<EBookClient*>(client), requete, &trouves, nullptr, &erreur);
    g_clear_error(&erreur);
    if (ok) {
        for (GSList* c = trouves; c; c = c->next) {
            auto entree = lire_contact(f, static_cast<EContact*>(c->data));
            if (!entree.numeros.empty()) contacts.push_back(std::move(entree));
        }
    }
    g_slist_free_full(trouves, g_object_unref);
    g_object_unref(client);
    return ok;
}

std::expected<AccesContacts, std::string> lire_carnet(
    const std::expected<FonctionsCarnet, std::string>& charge, ModeContacts mode) {
    // Without the client library there is no service to ask: the same refusal as with no service running.
    if (!charge) {
        journal("tarvenn_phone_lib::natif")->info("carnet d'adresses indisponible : {}", charge.error());
        return AccesContacts{"refusee", {}};
    }
    const auto& f = *charge;
    ContexteLocal local;
    GError* erreur = nullptr;
    ESourceRegistry* registre = f.registre_nouveau(nullptr, &erreur);
    g_clear_error(&erreur);
    if (!registre) return AccesContacts{"refusee", {}};
    AccesContacts acces{"accordee", {}};
    if (mode != ModeContacts::etat) {
        EBookQuery* requete = f.requete_champ(E_CONTACT_TEL);
        gchar* texte_requete = f.requete_texte(requete);
        f.requete_liberer(requete);
        GList* sources = f.sources_actives(registre, E_SOURCE_EXTENSION_ADDRESS_BOOK);
        std::size_t lus = 0;
        std::size_t livres = 0;
        for (GList* s = sources; s; s = s->next) {
            ++livres;
            if (lire_livre(f, static_cast<ESource*>(s->data), texte_requete, acces.contacts)) ++lus;
        }
        g_list_free_full(sources, g_object_unref);
        g_free(texte_requete);
        // One unreachable remote book does not hide the others; nothing readable at all is a failure.
        if (livres > 0 && lus == 0) {
            g_object_unref(registre);
            return std::unexpected(std::string(texte_contacts_illisibles));
        }
    }
    g_object_unref(registre);
    return acces;
}

}  // namespace

std::expected<AccesContacts, std::string> lire_carnet_adresses(ModeContacts mode) {
    return lire_carnet(carnet_par_defaut(), mode);
}

std::expected<AccesContacts, std::string> lire_carnet_adresses(ModeContacts mode, const char* bibliotheque) {
    return lire_carnet(charger_carnet(bibliotheque), mode);
}

}  // namespace tarvenn::natif
