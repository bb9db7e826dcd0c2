// The session's address book through a real Evolution Data Server started by the private session bus, with
// contacts the test adds to the personal book; and the refusal word when no session bus answers.
#include "natif/contacts_eds.h"
#include "fakes/processus_essai.h"
#include "natif/contacts_numeros.h"

#include <gtest/gtest.h>
#include <libebook/libebook.h>

#include <cstdlib>

namespace tarvenn::natif {
namespace {

// Points the services the bus starts, and this process, at private folders.
bool isoler_session(const essai::DossierPrive& dossier) {
    const auto gdbus = essai::programme("gdbus");
    // Without a session bus there is nothing to point at the folders, and the caller must not go
    // on to the user's real address book.
    if (!gdbus || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) return false;
    // Builds the dictionary in gdbus text form, such as {'HOME': '/d/HOME', 'XDG_CONFIG_HOME':
    // '/d/XDG_CONFIG_HOME'}; a size above 1 means that an entry already follows the brace.
    std::string dictionnaire = "{";
    for (const char* nom : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        const auto chemin = dossier.chemin() / nom;
        std::filesystem::create_directories(chemin);
        ::setenv(nom, chemin.c_str(), 1);
        if (dictionnaire.size() > 1) dictionnaire += ", ";
        dictionnaire += "'" + std::string(nom) + "': '" + chemin.string() + "'";
    }
    dictionnaire += "}";
    // The bus gives this environment only to services it starts afterwards, so this must come
    // before the first call that wakes the address book.
    return essai::sortie_de({*gdbus, "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                             "/org/freedesktop/DBus", "--method",
                             "org.freedesktop.DBus.UpdateActivationEnvironment", dictionnaire})
        .has_value();
}

// Adds the cards to the built-in personal book and stops at the first failure, because GLib wants
// the error empty before it is passed to another call.
bool ajouter_contacts(const std::vector<std::string>& cartes) {
    GError* erreur = nullptr;
    ESourceRegistry* registre = e_source_registry_new_sync(nullptr, &erreur);
    if (!registre) {
        g_clear_error(&erreur);
        return false;
    }
    ESource* source = e_source_registry_ref_builtin_address_book(registre);
    EClient* client =
        source ? e_book_client_connect_sync(source, static_cast<guint32>(-1), nullptr, &erreur) : nullptr;
    bool ok = client != nullptr;
    for (const auto& carte : cartes) {
        if (!ok) break;
        EContact* contact = e_contact_new_from_vcard(carte.c_str());
        ok = e_book_client_add_contact_sync(E_BOOK_CLIENT(client), contact, E_BOOK_OPERATION_FLAG_NONE,
                                            nullptr, nullptr, &erreur);
        // The reference made from the card is released whether or not the addition worked.
        g_object_unref(contact);
    }
    g_clear_error(&erreur);
    // Either may be null after a failure, and g_object_unref does not accept null.
    if (client) g_object_unref(client);
    if (source) g_object_unref(source);
    g_object_unref(registre);
    return ok;
}

TEST(CarnetEds, LesContactsAjoutesSontLusNommesEtDedoublonnes) {
    essai::DossierPrive dossier;
    if (!essai::programme("gdbus") || !std::filesystem::exists("/usr/libexec/evolution-source-registry"))
        GTEST_SKIP() << "Evolution Data Server absent";
    // A missing program skips the test, but a failed isolation fails it, before anything is
    // written to a book.
    ASSERT_TRUE(isoler_session(dossier));
    // The first card writes one mobile number in two ways, both giving +33612345678, and a short
    // number that is left out. The second has an empty structured name and a 0262 number, which
    // becomes +262262123456. The third has no number and must disappear.
    ASSERT_TRUE(ajouter_contacts({
        "BEGIN:VCARD\nVERSION:3.0\nN:Le Goff;Anne;;;\nFN:Anne Le Goff\nTEL;TYPE=CELL:06 12 34 56 78\n"
        "TEL;TYPE=WORK:+33 (0)6 12 34 56 78\nTEL:3631\nEND:VCARD",
        "BEGIN:VCARD\nVERSION:3.0\nN:;;;;\nFN:Cabinet Kerouac\nORG:Cabinet Kerouac\nTEL:0262 12 34 "
        "56\nEND:VCARD",
        "BEGIN:VCARD\nVERSION:3.0\nN:Sans;Numero;;;\nFN:Numero Sans\nEMAIL:n@exemple.example\nEND:VCARD",
    }));

    // This mode reports the permission only: the list stays empty although the book now holds
    // three cards.
    const auto etat = lire_carnet_adresses(ModeContacts::etat);
    ASSERT_TRUE(etat) << etat.error();
    EXPECT_EQ(etat->autorisation, "accordee");
    EXPECT_TRUE(etat->contacts.empty());

    const auto acces = lire_carnet_adresses(ModeContacts::lire);
    ASSERT_TRUE(acces) << acces.error();
    EXPECT_EQ(acces->autorisation, "accordee");
    auto contacts = contacts_telephone(acces->contacts);
    // Sorted by name, so the checks do not depend on the order in which the book returns its
    // contacts.
    std::sort(contacts.begin(), contacts.end(), [](const auto& a, const auto& b) { return a.nom < b.nom; });
    ASSERT_EQ(contacts.size(), 2u);
    EXPECT_EQ(contacts[0].nom, "Anne Le Goff");
    EXPECT_EQ(contacts[0].numeros, (std::vector<std::string>{"+33612345678"}));
    EXPECT_EQ(contacts[1].nom, "Cabinet Kerouac");
    EXPECT_EQ(contacts[1].numeros, (std::vector<std::string>{"+262262123456"}));
}

}  // namespace
}  // namespace tarvenn::natif
