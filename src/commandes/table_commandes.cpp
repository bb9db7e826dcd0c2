// The table of the interface's commands: each name with its kind, the states it is handed and its JSON
// arguments in decoding order.
#include "commandes/table_commandes.h"

#include <unordered_map>

namespace tarvenn::commandes {
namespace {

using G = GenreCommande;
using A = TypeArgument;
using E = EtatsCommande;
using R = TypeResultat;
using P = PresenceChamp;
// The third value of an argument entry says whether the argument may be left out, so the polarity
// is "optional", not "required": true is the lenient case. In the row appairer_poste, {"code",
// A::texte, req} passes false and {"nom", A::texte, opt} passes true. Both names are plain bools,
// so swapping the two values would still compile and would reverse the rule for the whole table.
constexpr bool req = false;
// This constant belongs to arguments only. A field of an answer states its presence through P
// instead, which has more than two cases: P::toujours, P::ou_nul and P::parfois.
constexpr bool opt = true;

// The shapes of answers, as each command's body writes them.
SpecResultat de(R type) {
    // The designated initialiser sets the type alone, and the other members keep their defaults:
    // no field list and no record name. It suits answers that need no more than a type, such as
    // de(R::texte) for appeler or de(R::nul) for attente. A row that ends after its arguments,
    // such as appairer, does not go through here; its result keeps the default of the row type,
    // which is not the same as writing de(R::nul).
    return {.type = type};
}
// Describes an answer that is one object whose fields are spelled out in the row itself. It fits a
// shape written beside its command; a shape that several commands answer with is better placed in
// construire_enregistrements and named through enregistrement, so that it is changed in one place.
SpecResultat objet(std::vector<ChampResultat> champs) {
    // The list arrives by value, so this function owns it and can move it into the result. The
    // braces written in a row have already cost one copy of the fields into the vector, and the
    // move avoids a second one.
    return {.type = R::objet, .champs = std::move(champs)};
}
// Marks the whole answer as possibly null, whatever shape it wraps. This is separate from
// P::ou_nul, which concerns a single field. The row fil_conversation uses both: its answer may be
// null, and when it is an object, its "url" may still be null while "messages" is declared without
// that mark.
SpecResultat ou_nul(SpecResultat r) {
    // The parameter is a copy private to this call, so setting the flag cannot alter a
    // specification held elsewhere. The type and the fields chosen by the inner helper are left as
    // they are.
    r.ou_nul = true;
    // Returning a by-value parameter moves it, so the field list is handed on without being
    // copied.
    return r;
}
// The list counterpart of objet: the fields describe one element and the answer is a sequence of
// such elements. With fichiers_mis_de_cote, each element has "fichier" and "copie", while "laisse"
// carries P::parfois.
SpecResultat objets(std::vector<ChampResultat> champs) {
    // The type is the one difference from objet. A row that calls the wrong one of the two still
    // compiles, since both take the same field list, so the choice has to be compared with what
    // the command's body writes.
    return {.type = R::objets, .champs = std::move(champs)};
}
// Refers to a shape of construire_enregistrements by its name instead of listing fields. The name
// is plain text that nothing checks here: a misspelt one compiles and matches no entry. Pass a
// string literal, as the table does, because a literal lives for the whole program and a view of
// it held in a row stays valid.
SpecResultat enregistrement(std::string_view nom) {
    // The field list stays empty on purpose: the fields have to be looked up under the name in
    // enregistrements_resultats(). Code that reads a specification must therefore look at the
    // record name before concluding that an object has no fields.
    return {.type = R::objet, .enregistrement = nom};
}
// The same reference by name, for an answer that is a list of records. The rows lignes_poste and
// basculer_ligne_poste both use it with "LignePoste", so a change to that record changes the
// declared answer of both commands.
SpecResultat enregistrements(std::string_view nom) {
    // As with enregistrement, the fields are left empty and the name stands for the shape of one
    // element, not of the list.
    return {.type = R::objets, .enregistrement = nom};
}

// clang-format off
std::vector<EnregistrementResultat> construire_enregistrements() {
    // Each entry pairs a record name with its fields, and a field may itself point to another
    // record through its fourth value. Thus "contacts" of ContactsTelephone is a list whose
    // elements follow ContactTelephone. The values are positional, which is why P::toujours is
    // written out there: the record name can only come after the presence. References are by text,
    // so an entry may name one placed further down, as this one does. Renaming a record means
    // changing the fields and the rows that cite it too, such as occupants for PosteOccupe,
    // Occupant and MembreOccupant.
    return {
        // A request to a service handed on: its HTTP status and its JSON body as the service wrote it.
        {"ReponseRequete", {{"statut", R::nombre}, {"corps", R::libre}}},
        // The computer's address book: the authorisation word and the entries read (none unless it is granted).
        {"ContactsTelephone", {{"autorisation", R::texte}, {"contacts", R::objets, P::toujours, "ContactTelephone"}}},
        {"ContactTelephone", {{"nom", R::texte}, {"numeros", R::textes}, {"empreintes", R::textes}}},
        {"LignePoste", {{"etablissement", R::texte}, {"agence", R::texte}, {"cabinet", R::texte}, {"active", R::booleen}}},
        {"PosteOccupe", {{"id", R::texte}, {"libelle", R::texte}}},
        {"Occupant", {{"id", R::texte}, {"nom", R::texte}, {"depuis", R::texte, P::ou_nul}, {"expireLe", R::texte, P::ou_nul}}},
        {"MembreOccupant", {{"id", R::texte}, {"nom", R::texte}, {"libelleRole", R::texte, P::ou_nul}, {"codeRegle", R::booleen}}},
    };
}
// clang-format on

// clang-format off
std::vector<LigneCommande> construire_table() {
    // The columns are positional: name, kind, states, arguments, then the result if one is given.
    // The kind must agree with the way the body is registered, since Repartiteur refuses a body of
    // another kind and start-up then fails. Do not infer the kind or the states from the name:
    // e2e_nouveau_code is G::async, e2e_image_sensible is G::e2e with E::aucun, and
    // e2e_ouvrir_session takes E::c_e. Names must be unique, because trouver_commande finds the
    // first of two equal rows. The rows follow name order; lookup does not depend on it, but
    // commandes_sans_corps reports in this order.
    return {
        {"api_poste", G::async, E::c, {{"methode", A::texte, req}, {"chemin", A::texte, req}, {"requete", A::paires, opt}, {"corps", A::quelconque, opt}}, enregistrement("ReponseRequete")},
        {"appairer", G::async, E::c, {{"domaine", A::texte, req}, {"code", A::texte, req}}},
        {"appairer_poste", G::async, E::c, {{"code", A::texte, req}, {"nom", A::texte, opt}}},
        {"appel_compte_a_accepter", G::sync, E::aucun, {}},
        {"appel_compte_fini", G::sync, E::aucun, {{"appel", A::texte, req}, {"repondu", A::booleen, opt}}},
        {"appel_compte_manque", G::async, E::c, {{"appel", A::texte, req}, {"nom", A::texte, opt}, {"video", A::booleen, opt}, {"depuis", A::texte, opt}}},
        {"appeler", G::sync, E::c, {{"numero", A::texte, req}, {"ligne", A::texte, opt}}, de(R::texte)},
        {"attente", G::sync, E::c, {{"id", A::texte, req}, {"active", A::booleen, req}}, de(R::nul)},
        {"autorisations_telephone", G::async, E::aucun, {}, de(R::nul)},
        {"autoriser_micro", G::async, E::aucun, {{"demander", A::booleen, opt}}},
        {"autoriser_visio", G::async, E::aucun, {{"demander", A::booleen, opt}}},
        {"basculer", G::sync, E::c, {{"id", A::texte, req}}, de(R::nul)},
        {"basculer_ligne_poste", G::async, E::c, {{"etablissement", A::texte, req}, {"active", A::booleen, req}}, enregistrements("LignePoste")},
        {"biometrie_confirmer", G::async, E::aucun, {{"raison", A::texte, req}}, objet({{"ok", R::booleen}, {"raison", R::texte, P::parfois}})},
        {"biometrie_etat", G::async, E::aucun, {}, objet({{"disponible", R::booleen}, {"type", R::texte}, {"verrouillage", R::booleen}})},
        {"changer_occupant", G::async, E::c, {}, de(R::nul)},
        {"cle_appareil_creer", G::async, E::aucun, {}, objet({{"cleId", R::texte}, {"clePublique", R::texte}, {"protection", R::texte}})},
        {"cle_appareil_effacer", G::async, E::aucun, {}, de(R::nul)},
        {"cle_appareil_etat", G::async, E::aucun, {}, objet({{"cleId", R::texte, P::ou_nul}, {"clePublique", R::texte, P::ou_nul}})},
        {"cle_appareil_signer", G::async, E::aucun, {{"defi", A::texte, req}, {"raison", A::texte, opt}}, objet({{"signature", R::texte}, {"signatureP1363", R::texte}, {"cleId", R::texte}})},
        {"client_appelant", G::async, E::c, {{"id", A::texte, opt}, {"historique", A::texte, opt}, {"organisation", A::texte, opt}}, enregistrement("ReponseRequete")},
        {"code_app_definir", G::async, E::c, {{"code", A::texte, req}, {"ancien", A::texte, opt}}, de(R::nul)},
        {"code_app_effacer", G::async, E::c, {{"ancien", A::texte, opt}}},
        {"code_app_etat", G::sync, E::c, {}, objet({{"defini", R::booleen}, {"bloqueJusqua", R::nombre, P::ou_nul}, {"verrouille", R::booleen}})},
        {"code_app_verifier", G::async, E::c, {{"code", A::texte, req}}, objet({{"ok", R::booleen}, {"bloqueJusqua", R::nombre, P::ou_nul}, {"essaisRestants", R::nombre, P::ou_nul}, {"verrouille", R::booleen}})},
        {"conference", G::sync, E::c, {{"id", A::texte, req}}, de(R::nul)},
        {"conference_ajouter", G::async, E::c, {{"id", A::texte, req}, {"cible", A::texte, req}}, enregistrement("ReponseRequete")},
        {"conference_annuler", G::async, E::c, {}, enregistrement("ReponseRequete")},
        {"conserver_enregistrement", G::sync, E::c, {{"id", A::texte, req}}, de(R::nul)},
        {"contact", G::async, E::c, {{"numero", A::texte, req}}},
        {"contacts_demander", G::async, E::aucun, {}, enregistrement("ContactsTelephone")},
        {"contacts_etat", G::async, E::aucun, {}, enregistrement("ContactsTelephone")},
        {"contacts_telephone", G::async, E::aucun, {}, enregistrement("ContactsTelephone")},
        {"decrocher", G::sync, E::c, {{"id", A::texte, req}}, de(R::nul)},
        {"demander_autorisation", G::async, E::aucun, {{"genre", A::texte, req}}},
        {"demander_notifications", G::sync, E::aucun, {}},
        {"desappairer", G::async, E::c, {}},
        {"deverrouiller_telephone", G::sync, E::aucun, {}},
        {"dtmf", G::sync, E::c, {{"id", A::texte, req}, {"touches", A::texte, req}}, de(R::nul)},
        {"e2e_accepter_nouvelle_cle", G::e2e, E::e, {{"contact", A::texte, req}}},
        {"e2e_ajouter", G::e2e, E::e, {{"conversationId", A::texte, req}, {"membres", A::textes, req}}},
        {"e2e_annuler_remplacement", G::e2e, E::e, {}},
        {"e2e_attente_ajout", G::e2e, E::e, {}},
        {"e2e_autoriser_appareil", G::e2e, E::e, {{"qr", A::texte, opt}, {"demandeId", A::texte, opt}, {"codeLiaison", A::texte, opt}}},
        {"e2e_chercher", G::e2e, E::e, {{"texte", A::texte, req}}},
        {"e2e_cle_appel", G::e2e, E::e, {{"conversationId", A::texte, req}, {"appelId", A::texte, req}}},
        {"e2e_cle_appel_synchronisee", G::e2e, E::e, {{"conversationId", A::texte, req}, {"appelId", A::texte, req}, {"epoque", A::u64, opt}}},
        {"e2e_code_securite", G::e2e, E::e, {{"contact", A::texte, req}}, objet({{"code", R::texte}, {"qr", R::texte}, {"verifie", R::booleen}, {"alerteChangement", R::booleen}})},
        {"e2e_completer_groupes", G::e2e, E::e, {}},
        {"e2e_creer", G::e2e, E::e, {{"conversationId", A::texte, req}, {"membres", A::textes, req}}},
        {"e2e_demandes_ajout", G::e2e, E::e, {}},
        {"e2e_effacer_local", G::e2e, E::e, {}},
        {"e2e_envoyer", G::e2e, E::e, {{"conversationId", A::texte, req}, {"texte", A::texte, req}, {"demandeVersInconnu", A::booleen, req}}},
        {"e2e_envoyer_piece", G::e2e, E::e, {{"conversationId", A::texte, req}, {"nom", A::texte, req}, {"typeMime", A::texte, req}, {"contenu", A::texte, req}, {"demandeVersInconnu", A::booleen, req}}},
        {"e2e_historique", G::e2e, E::e, {{"conversationId", A::texte, req}, {"limite", A::u32, opt}, {"avant", A::texte, opt}, {"depuisLeDebut", A::booleen, opt}}},
        {"e2e_image_sensible", G::e2e, E::aucun, {{"contenu", A::texte, req}}, de(R::booleen)},
        {"e2e_lire_piece", G::e2e, E::e, {{"descripteur", A::objet, req, "DescripteurPiece"}}, de(R::texte)},
        {"e2e_marquer_verifie", G::e2e, E::e, {{"contact", A::texte, req}}},
        {"e2e_moderer", G::e2e, E::e, {{"relation", A::objet, req}, {"reglages", A::objet, req}, {"texte", A::texte, req}, {"nomAffiche", A::texte, req}, {"membreVerifieCabinet", A::booleen, req}, {"imageSensible", A::booleen, req}, {"reputationFaible", A::booleen, req}}},
        {"e2e_nouveau_code", G::async, E::aucun, {}, de(R::texte)},
        {"e2e_ouvrir", G::e2e, E::e, {{"base", A::texte, req}, {"jeton", A::texte, req}, {"compteId", A::texte, req}}},
        {"e2e_ouvrir_session", G::e2e, E::c_e, {}, objet({{"etat", R::texte}, {"appareilId", R::texte}})},
        {"e2e_preuves_signalement", G::e2e, E::e, {{"conversationId", A::texte, req}, {"messages", A::textes, req}}},
        {"e2e_refuser_appareil", G::e2e, E::e, {{"demandeId", A::texte, req}}},
        {"e2e_restaurer", G::e2e, E::e, {{"code", A::texte, req}}},
        {"e2e_retirer", G::e2e, E::e, {{"conversationId", A::texte, req}, {"compteId", A::texte, req}}},
        {"e2e_sauvegarder", G::e2e, E::e, {{"code", A::texte, req}}},
        {"e2e_scanner_code", G::e2e, E::e, {{"contact", A::texte, req}, {"qr", A::texte, req}}},
        {"e2e_synchroniser", G::e2e, E::e, {}},
        {"e2e_synchroniser_long", G::e2e, E::e, {{"attendre", A::octet, opt}}, objet({{"nouveaux", R::libre}, {"etat", R::texte}, {"reessayerDans", R::nombre, P::ou_nul}})},
        {"effacer_historique", G::async, E::c, {}, de(R::nul)},
        {"enregistrer_cle_identification", G::async, E::c, {{"cle", A::texte, req}}},
        {"enregistrer_compte_sip", G::async, E::c, {{"compte", A::objet, req, "CompteSip"}}},
        {"enregistrer_compte_standard", G::async, E::c, {{"compte", A::objet, req, "CompteStandard"}}},
        {"enregistrer_piece", G::async, E::c, {{"id", A::texte, req}, {"piece", A::texte, req}}, de(R::texte)},
        {"envoyer_message", G::async, E::c, {{"destinataire", A::quelconque, req}, {"texte", A::texte, req}, {"idClient", A::texte, req}, {"organisation", A::texte, opt}, {"reponseA", A::texte, opt}}},
        {"envoyer_note", G::async, E::c, {{"id", A::texte, req}, {"texte", A::texte, req}}},
        {"envoyer_piece", G::async, E::c, {{"destinataire", A::quelconque, req}, {"fichier", A::texte, req}, {"nom", A::texte, req}, {"texte", A::texte, opt}, {"idClient", A::texte, req}, {"organisation", A::texte, opt}, {"reponseA", A::texte, opt}}},
        {"envoyer_vocal", G::async, E::c, {{"destinataire", A::quelconque, req}, {"audio", A::texte, req}, {"dureeMs", A::u64, req}, {"ondes", A::octets, req}, {"idClient", A::texte, req}, {"organisation", A::texte, opt}, {"reponseA", A::texte, opt}}},
        {"etat", G::sync, E::c, {}},
        {"etat_maj", G::async, E::aucun, {}},
        {"fenetre_active", G::sync, E::c, {{"active", A::booleen, req}}},
        {"fermer_salle_visio", G::async, E::c, {}},
        {"fiche", G::async, E::c, {{"numero", A::texte, req}}},
        {"fiche_appelant", G::async, E::c, {{"id", A::texte, opt}, {"historique", A::texte, opt}, {"organisation", A::texte, opt}}, enregistrement("ReponseRequete")},
        {"fiche_client", G::async, E::c, {{"clientId", A::texte, req}, {"numero", A::texte, opt}}},
        {"fichiers_mis_de_cote", G::sync, E::aucun, {}, objets({{"fichier", R::texte}, {"copie", R::texte}, {"laisse", R::texte, P::parfois}})},
        {"fil_affiche", G::sync, E::c, {{"fil", A::texte, opt}}, de(R::nul)},
        {"fil_conversation", G::async, E::c, {{"id", A::texte, req}, {"entree", A::texte, req}}, ou_nul(objet({{"messages", R::libre}, {"url", R::texte, P::ou_nul}}))},
        {"haut_parleur_mobile", G::async, E::aucun, {{"actif", A::booleen, req}}},
        {"historique", G::sync, E::c, {}},
        {"identifier_occupant", G::async, E::c, {{"membre", A::texte, req}, {"code", A::texte, req}}, de(R::texte)},
        {"installer_maj", G::async, E::aucun, {{"url", A::texte, req}}},
        {"inviter", G::sync, E::c, {{"id", A::texte, req}, {"cible", A::texte, req}}, de(R::nul)},
        {"journaliser_erreur", G::async, E::c, {{"texte", A::texte, req}}},
        {"lien_v2_en_attente", G::sync, E::aucun, {}},
        {"lignes_poste", G::async, E::c, {}, enregistrements("LignePoste")},
        {"lire_piece", G::async, E::c, {{"id", A::texte, req}, {"piece", A::texte, req}}, objet({{"donnees", R::texte}, {"mime", R::texte}, {"nom", R::texte}})},
        {"lire_vocal", G::async, E::c, {{"id", A::texte, req}}, objet({{"audio", R::texte}, {"mime", R::texte}})},
        {"manifeste_maj", G::async, E::aucun, {}},
        {"marquer_manques_vus", G::async, E::c, {}, de(R::nul)},
        {"marquer_messages_lus", G::async, E::c, {{"ids", A::textes, req}}},
        {"messagerie", G::sync, E::c, {}, objet({{"disponible", R::booleen}, {"messages", R::libre}, {"presence", R::libre}, {"nonLus", R::nombre}, {"erreur", R::texte, P::ou_nul}, {"revision", R::nombre}})},
        {"messagerie_premier_plan", G::sync, E::c, {{"visible", A::booleen, req}}, de(R::nul)},
        {"mini_fenetre", G::sync, E::c, {{"active", A::booleen, req}}},
        {"modifier_message", G::async, E::c, {{"id", A::texte, req}, {"texte", A::texte, req}}},
        {"modifier_reglages", G::async, E::c, {{"reglages", A::quelconque, req, "CorrectifReglages"}}},
        {"muet", G::sync, E::c, {{"id", A::texte, req}, {"actif", A::booleen, req}}, de(R::nul)},
        {"ne_pas_deranger", G::async, E::c, {{"actif", A::booleen, req}, {"minutes", A::u32, opt}}},
        {"noms_numeros", G::sync, E::c, {{"numeros", A::textes, req}}},
        {"notifications_systeme", G::async, E::aucun, {}},
        {"occupants", G::async, E::c, {}, objet({{"organisation", R::texte, P::ou_nul}, {"poste", R::objet, P::ou_nul, "PosteOccupe"}, {"partage", R::booleen}, {"inactiviteMinutes", R::nombre, P::ou_nul}, {"occupant", R::objet, P::ou_nul, "Occupant"}, {"membres", R::objets, P::toujours, "MembreOccupant"}})},
        {"oublier_compte_sip", G::async, E::c, {}},
        {"oublier_compte_standard", G::async, E::c, {}},
        {"oublier_fil_notifie", G::sync, E::c, {}, de(R::nul)},
        {"ouvrir_autorisation", G::async, E::aucun, {{"quoi", A::texte, req}}},
        {"ouvrir_echange_appelant", G::sync, E::c, {{"id", A::texte, req}, {"entree", A::texte, req}}},
        {"ouvrir_externe", G::sync, E::aucun, {{"url", A::texte, req}}},
        {"ouvrir_fiche_appelant", G::sync, E::c, {{"id", A::texte, req}}},
        {"ouvrir_maj", G::sync, E::aucun, {{"url", A::texte, req}}},
        {"ouvrir_reglages_notifications", G::sync, E::aucun, {}},
        {"ouvrir_salle_visio", G::sync, E::c, {{"lien", A::texte, req}, {"appel", A::texte, opt}, {"audioSeul", A::booleen, opt}, {"natif", A::booleen, opt}, {"accesUrl", A::texte, opt}, {"accesJeton", A::texte, opt}, {"nom", A::texte, opt}, {"actions", A::textes, opt}, {"tenir", A::textes, opt}}},
        {"ouvrir_url", G::sync, E::c, {{"url", A::texte, req}}},
        {"parcage", G::async, E::c, {}, enregistrement("ReponseRequete")},
        {"parquer", G::async, E::c, {{"id", A::texte, req}, {"place", A::octet, opt}}, enregistrement("ReponseRequete")},
        {"pastille_appels", G::sync, E::aucun, {{"nombre", A::u32, req}}},
        {"position_actuelle", G::async, E::aucun, {}},
        {"position_arreter", G::sync, E::aucun, {}},
        {"position_suivre", G::async, E::aucun, {{"duree", A::texte, req}}, objet({{"jusqua", R::texte}})},
        {"prendre_message", G::async, E::c, {{"id", A::texte, req}}, de(R::texte)},
        {"push_compte", G::sync, E::c, {{"actif", A::booleen, req}}},
        {"quitter_conference", G::sync, E::c, {{"id", A::texte, req}}, de(R::nul)},
        {"raccrocher", G::sync, E::c, {{"id", A::texte, req}}, de(R::nul)},
        {"rafraichir_annuaire", G::async, E::c, {}},
        {"rafraichir_peripheriques", G::sync, E::c, {}},
        {"rappeler_patient", G::sync, E::c, {{"id", A::texte, req}}, de(R::texte)},
        {"reagir_message", G::async, E::c, {{"id", A::texte, req}, {"emoji", A::texte, req}, {"ajouter", A::booleen, req}}},
        {"rechercher_clients", G::async, E::c, {{"q", A::texte, req}}},
        {"regler_presence", G::async, E::c, {{"etat", A::texte, req}}},
        {"regler_statut", G::async, E::c, {{"statut", A::texte, req}, {"note", A::texte, opt}, {"jusqua", A::texte, opt}}, de(R::nul)},
        {"relire_messages", G::sync, E::c, {}, de(R::nul)},
        {"relire_presence", G::async, E::c, {}, de(R::nul)},
        {"relire_visio", G::sync, E::c, {}},
        {"renvoi", G::async, E::c, {{"numero", A::texte, req}}},
        {"renvoi_mobile", G::async, E::c, {{"mobile", A::texte, req}, {"actif", A::booleen, req}}},
        {"repondre_client", G::async, E::c, {{"id", A::texte, opt}, {"historique", A::texte, opt}, {"organisation", A::texte, opt}, {"corps", A::quelconque, opt}}, enregistrement("ReponseRequete")},
        {"reprendre_place", G::sync, E::c, {{"place", A::octet, req}, {"etablissement", A::texte, opt}, {"nom", A::texte, opt}}, de(R::nul)},
        {"salle_visio_ouverte", G::sync, E::c, {}, de(R::booleen)},
        {"sms_arreter", G::async, E::aucun, {}, de(R::nul)},
        {"sms_ecouter", G::async, E::aucun, {}, de(R::nul)},
        {"sms_patient", G::async, E::c, {{"id", A::texte, req}, {"texte", A::texte, req}}, de(R::texte)},
        {"supprimer_message", G::async, E::c, {{"id", A::texte, req}}},
        {"tester_identification", G::async, E::c, {{"numero", A::texte, req}}},
        {"transferer_a_qor", G::sync, E::c, {{"id", A::texte, req}}, de(R::nul)},
        {"transfert_assiste_annuler", G::sync, E::c, {{"id", A::texte, req}}, de(R::nul)},
        {"transfert_assiste_debut", G::sync, E::c, {{"id", A::texte, req}, {"cible", A::texte, req}, {"note", A::texte, opt}}, de(R::texte)},
        {"transfert_assiste_finir", G::async, E::c, {{"id", A::texte, req}}},
        {"transfert_avant_reponse", G::sync, E::c, {{"id", A::texte, req}, {"cible", A::texte, req}}, de(R::nul)},
        {"transfert_aveugle", G::async, E::c, {{"id", A::texte, req}, {"cible", A::texte, req}, {"note", A::texte, opt}}},
        {"v2_lire_piece", G::async, E::c, {{"url", A::texte, req}, {"espace", A::texte, opt}}, objet({{"donnees", R::texte}, {"mime", R::texte}})},
        {"v2_requete", G::async, E::c, {{"espace", A::texte, req}, {"methode", A::texte, req}, {"chemin", A::texte, req}, {"requete", A::paires, opt}, {"corps", A::quelconque, opt}}, enregistrement("ReponseRequete")},
        {"v2_session", G::async, E::c, {{"jeton", A::texte, opt}, {"compteId", A::texte, opt}}, objet({{"ouverte", R::booleen}, {"compteId", R::texte, P::ou_nul}})},
        {"v2_session_etat", G::sync, E::c, {}, objet({{"ouverte", R::booleen}, {"compteId", R::texte, P::ou_nul}})},
        {"v2_telecharger_export", G::async, E::c, {{"chemin", A::texte, req}}, objet({{"nom", R::texte}, {"emplacement", R::texte}})},
        {"version_appli", G::sync, E::aucun, {}, de(R::texte)},
        {"visio_appeler", G::async, E::c, {{"cible", A::texte, req}, {"organisation", A::texte, opt}}},
        {"visio_canaux", G::async, E::c, {{"numero", A::texte, req}, {"organisation", A::texte, opt}}, objet({{"fiche", R::booleen}, {"sms", R::booleen}, {"email", R::booleen}, {"raison", R::texte, P::ou_nul}})},
        {"visio_client", G::async, E::c, {{"numero", A::texte, req}, {"canal", A::texte, req}, {"organisation", A::texte, opt}}, objet({{"lienMembre", R::texte}, {"lienInvite", R::texte, P::ou_nul}, {"issue", R::texte}, {"message", R::texte}})},
        {"visio_entrants", G::sync, E::c, {}},
        {"visio_etat", G::async, E::c, {{"id", A::texte, req}, {"attendre", A::octet, opt}, {"etat", A::texte, opt}}},
        {"visio_geste", G::async, E::c, {{"id", A::texte, req}, {"geste", A::texte, req}}},
    };
}
// clang-format on

}  // namespace

// Gives access to the one table of the program. It is const and is never rebuilt, so the address
// of a row stays the same from the first call until static objects are destroyed at exit.
// trouver_commande relies on this when it hands out pointers to rows.
const std::vector<LigneCommande>& table_commandes() {
    // A local static is built on the first call, and the language makes concurrent first callers
    // wait until it is complete. Being local, it is also ready for code that runs during the
    // initialisation of other globals, which a variable at namespace scope would not guarantee. If
    // the construction throws, nothing is kept and the next call tries again.
    static const std::vector<LigneCommande> table = construire_table();
    // The caller receives a reference and should bind it as one. A copy of the vector would hold
    // the same rows at other addresses, which would not compare equal to the pointers from
    // trouver_commande.
    return table;
}

// Gives the shapes to which the record names in the table refer. There is no index as there is for
// commands: a caller that has a name, whether from a result or from the fourth value of a field,
// has to search the list for it.
const std::vector<EnregistrementResultat>& enregistrements_resultats() {
    // Built once on first use, like the table, but independently of it: the two are linked by
    // names alone, so neither has to exist before the other and they may be asked for in either
    // order.
    static const std::vector<EnregistrementResultat> enregistrements = construire_enregistrements();
    // The same object is returned at each call, so references to its entries may be kept while the
    // program runs.
    return enregistrements;
}

// Finds the row of a command by its exact, complete name: "etat" and "etat_maj" are two different
// rows, and a difference of case is enough to miss. The result is null for a name outside the
// table, so the caller must test it before reading the row. The pointer belongs to the table and
// must not be deleted; it may be kept without copying the row.
const LigneCommande* trouver_commande(std::string_view nom) {
    // The lambda is called on the spot so that the index can be filled in a loop and still be
    // const. Its body calls table_commandes(), so the table is complete before the index is, and
    // static objects are destroyed in reverse order: the index goes first and never holds pointers
    // to rows that are gone.
    static const auto index = [] {
        // The index holds no rows, only views of their names and their addresses. Both stay good
        // because the table is const and does not grow; adding rows at run time could reallocate
        // the vector and leave all of them dangling.
        std::unordered_map<std::string_view, const LigneCommande*> i;
        // The reference matters: with a plain "auto", &ligne would be the address of the loop's
        // own variable, gone after each turn, instead of that of the row. emplace does not replace
        // an existing key, so if two rows had the same name the first would stay and the second
        // would be silently unreachable by name.
        for (const auto& ligne : table_commandes())
            i.emplace(ligne.nom, &ligne);
        // From here on the index is only read, which is why several threads may look up commands
        // at the same time without a lock.
        return i;
    }();
    // The keys are views, so the search hashes the caller's characters directly and builds no
    // temporary std::string. The name needs to live only for the duration of the call, since
    // nothing keeps it.
    auto it = index.find(nom);
    // The end iterator must be ruled out before it is dereferenced. On a match, the pointer stored
    // in the index is returned as it is, so two calls with the same name give the same address.
    return it == index.end() ? nullptr : it->second;
}

}  // namespace tarvenn::commandes
