// Reading the session's address books through Evolution Data Server on a main context of the worker's own,
// so that nothing waits on the program's main loop.
#include "natif/contacts_eds.h"

#include "natif/contacts_numeros.h"

#include <libebook/libebook.h>

#include <memory>

namespace tarvenn::natif {
namespace {

constexpr guint32 attente_connexion_s = 10;

struct ContexteLocal {
    GMainContext* contexte = g_main_context_new();
    ContexteLocal() { g_main_context_push_thread_default(contexte); }
    ~ContexteLocal() {
        g_main_context_pop_thread_default(contexte);
        g_main_context_unref(contexte);
    }
};

std::string texte_const(EContact* contact, EContactField champ) {
    const auto* v = static_cast<const char*>(e_contact_get_const(contact, champ));
    return v ? v : "";
}

ContactCarnet lire_contact(EContact* contact) {
    ContactCarnet entree;
    entree.nom = nom_carnet(texte_const(contact, E_CONTACT_GIVEN_NAME),
                            texte_const(contact, E_CONTACT_FAMILY_NAME), texte_const(contact, E_CONTACT_ORG));
    GList* attributs = e_contact_get_attributes(contact, E_CONTACT_TEL);
    for (GList* a = attributs; a; a = a->next) {
        gchar* valeur = e_vcard_attribute_get_value(static_cast<EVCardAttribute*>(a->data));
        if (valeur) entree.numeros.emplace_back(valeur);
        g_free(valeur);
    }
    g_list_free_full(attributs, reinterpret_cast<GDestroyNotify>(e_vcard_attribute_free));
    return entree;
}

// The entries of one book that have a phone number; false when the book cannot be read.
bool lire_livre(ESource* source, const char* requete, std::vector<ContactCarnet>& contacts) {
    GError* erreur = nullptr;
    EClient* client = e_book_client_connect_sync(source, attente_connexion_s, nullptr, &erreur);
    if (!client) {
        g_clear_error(&erreur);
        return false;
    }
    GSList* trouves = nullptr;
    const gboolean ok =
        e_book_client_get_contacts_sync(E_BOOK_CLIENT(client), requete, &trouves, nullptr, &erreur);
    g_clear_error(&erreur);
    if (ok) {
        for (GSList* c = trouves; c; c = c->next) {
            auto entree = lire_contact(E_CONTACT(c->data));
            if (!entree.numeros.empty()) contacts.push_back(std::move(entree));
        }
    }
    g_slist_free_full(trouves, g_object_unref);
    g_object_unref(client);
    return ok;
}

}  // namespace

std::expected<AccesContacts, std::string> lire_carnet_adresses(ModeContacts mode) {
    ContexteLocal local;
    GError* erreur = nullptr;
    ESourceRegistry* registre = e_source_registry_new_sync(nullptr, &erreur);
    g_clear_error(&erreur);
    if (!registre) return AccesContacts{"refusee", {}};
    AccesContacts acces{"accordee", {}};
    if (mode != ModeContacts::etat) {
        EBookQuery* requete = e_book_query_field_exists(E_CONTACT_TEL);
        gchar* texte_requete = e_book_query_to_string(requete);
        e_book_query_unref(requete);
        GList* sources = e_source_registry_list_enabled(registre, E_SOURCE_EXTENSION_ADDRESS_BOOK);
        std::size_t lus = 0;
        std::size_t livres = 0;
        for (GList* s = sources; s; s = s->next) {
            ++livres;
            if (lire_livre(E_SOURCE(s->data), texte_requete, acces.contacts)) ++lus;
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

}  // namespace tarvenn::natif
