/*
 * Reads the settings record from JSON by tables rather than by hand-written parsing. Each
 * enumeration has a table of words and each record a table of keys tied to member pointers; the
 * lire_json overload of a type passes its table to lire_mot or lire_enregistrement. The two
 * functions at the end start a whole read from the default record, one from text and one from a
 * value already parsed. The tables are fixed for the life of the program, so the only state a read
 * changes is the record it fills.
 */
#include "reglages/lecture_reglages.h"

#include <nlohmann/json.hpp>

namespace tarvenn {

using commun::AuVide;
using commun::champ;
using commun::champ_defaut;
using commun::ContexteLecture;
using commun::EnregistrementJson;
using commun::Json;
using commun::lire_enregistrement;
using commun::lire_mot;
using commun::MotJson;
using commun::ResultatLecture;
using commun::SiAbsent;
using commun::TypeJson;

// The TypeJson argument carries no data here: it is unnamed and only selects the overload, since
// C++ cannot overload on return type alone. The same tag selects among the record tables below.
std::span<const MotJson<Theme>> mots_json(TypeJson<Theme>) {
    // The array must be static because the returned span only points at it; a plain local array
    // would be gone once the function returns. The words are the ones reglages.json holds, so
    // changing one stops files already written from matching it.
    static constexpr MotJson<Theme> mots[] = {
        {"systeme", Theme::systeme}, {"clair", Theme::clair}, {"sombre", Theme::sombre}};
    return mots;
}

// Takes its words from the table above, so a new enumerator becomes readable by adding its word
// there, with no change here.
ResultatLecture lire_json(const Json& v, Theme& t, const ContexteLecture& c) {
    return lire_mot(v, t, c, mots_json(TypeJson<Theme>{}));
}

std::span<const MotJson<ChoixEnregistrement>> mots_json(TypeJson<ChoixEnregistrement>) {
    // The pairing is by explicit value, not by position: "jamais" gives
    // ChoixEnregistrement::jamais wherever it stands in the list, so reordering the enumeration
    // does not change what a stored file means.
    static constexpr MotJson<ChoixEnregistrement> mots[] = {{"toujours", ChoixEnregistrement::toujours},
                                                            {"jamais", ChoixEnregistrement::jamais},
                                                            {"demande", ChoixEnregistrement::demande}};
    return mots;
}

ResultatLecture lire_json(const Json& v, ChoixEnregistrement& e, const ContexteLecture& c) {
    return lire_mot(v, e, c, mots_json(TypeJson<ChoixEnregistrement>{}));
}

// These words are the values of the "genre" key in a transfer directory entry.
std::span<const MotJson<GenreDestinataire>> mots_json(TypeJson<GenreDestinataire>) {
    static constexpr MotJson<GenreDestinataire> mots[] = {{"conseiller", GenreDestinataire::conseiller},
                                                          {"agence", GenreDestinataire::agence},
                                                          {"poste", GenreDestinataire::poste},
                                                          {"contact", GenreDestinataire::contact}};
    return mots;
}

ResultatLecture lire_json(const Json& v, GenreDestinataire& g, const ContexteLecture& c) {
    return lire_mot(v, g, c, mots_json(TypeJson<GenreDestinataire>{}));
}

const EnregistrementJson<Raccourcis>& enregistrement_json(TypeJson<Raccourcis>) {
    // Built once, on the first call, which C++ makes safe between threads, and then returned by
    // reference. Only transferer is declared with a default: a raccourcis object without that key
    // still gets "Ctrl+Alt+T", while the other four keys have no such declaration.
    static const EnregistrementJson<Raccourcis> e{
        "struct Raccourcis",
        {champ("decrocher", &Raccourcis::decrocher), champ("raccrocher", &Raccourcis::raccrocher),
         champ("muet", &Raccourcis::muet), champ("composer", &Raccourcis::composer),
         champ_defaut("transferer", &Raccourcis::transferer)}};
    return e;
}

ResultatLecture lire_json(const Json& v, Raccourcis& r, const ContexteLecture& c) {
    return lire_enregistrement(v, r, c, enregistrement_json(TypeJson<Raccourcis>{}));
}

const EnregistrementJson<ChoixPeripheriques>& enregistrement_json(TypeJson<ChoixPeripheriques>) {
    // The keys are camelCase and the members snake_case, so the two are tied by hand:
    // "hautParleur" fills haut_parleur.
    static const EnregistrementJson<ChoixPeripheriques> e{
        "struct ChoixPeripheriques",
        {champ("micro", &ChoixPeripheriques::micro), champ("hautParleur", &ChoixPeripheriques::haut_parleur),
         champ("sonnerie", &ChoixPeripheriques::sonnerie)}};
    return e;
}

ResultatLecture lire_json(const Json& v, ChoixPeripheriques& p, const ContexteLecture& c) {
    return lire_enregistrement(v, p, c, enregistrement_json(TypeJson<ChoixPeripheriques>{}));
}

const EnregistrementJson<Favori>& enregistrement_json(TypeJson<Favori>) {
    static const EnregistrementJson<Favori> e{"struct Favori",
                                              {champ("nom", &Favori::nom), champ("numero", &Favori::numero)}};
    return e;
}

ResultatLecture lire_json(const Json& v, Favori& f, const ContexteLecture& c) {
    return lire_enregistrement(v, f, c, enregistrement_json(TypeJson<Favori>{}));
}

const EnregistrementJson<Reseau>& enregistrement_json(TypeJson<Reseau>) {
    // Every field has a default, so an empty object gives empty texts, ice false and keepalive 0.
    // The password alone is marked AuVide::omis; as its default is also the empty text, a record
    // without that key reads back to the same value.
    static const EnregistrementJson<Reseau> e{
        "struct Reseau",
        {champ_defaut("stun", &Reseau::stun), champ_defaut("turn", &Reseau::turn),
         champ_defaut("turnUtilisateur", &Reseau::turn_utilisateur),
         champ_defaut("turnMotDePasse", &Reseau::turn_mot_de_passe, AuVide::omis),
         champ_defaut("ice", &Reseau::ice), champ_defaut("keepalive", &Reseau::keepalive)}};
    return e;
}

ResultatLecture lire_json(const Json& v, Reseau& r, const ContexteLecture& c) {
    return lire_enregistrement(v, r, c, enregistrement_json(TypeJson<Reseau>{}));
}

const EnregistrementJson<StatutDestinataire>& enregistrement_json(TypeJson<StatutDestinataire>) {
    // libelle and ton fall back to empty texts when their keys are missing; the three fields
    // declared with champ are optional members, which can hold no value at all.
    static const EnregistrementJson<StatutDestinataire> e{
        "struct StatutDestinataire",
        {champ_defaut("libelle", &StatutDestinataire::libelle), champ_defaut("ton", &StatutDestinataire::ton),
         champ("note", &StatutDestinataire::note), champ("jusqua", &StatutDestinataire::jusqua),
         champ("avertissement", &StatutDestinataire::avertissement)}};
    return e;
}

ResultatLecture lire_json(const Json& v, StatutDestinataire& s, const ContexteLecture& c) {
    return lire_enregistrement(v, s, c, enregistrement_json(TypeJson<StatutDestinataire>{}));
}

const EnregistrementJson<Destinataire>& enregistrement_json(TypeJson<Destinataire>) {
    // An entry without "genre" becomes a conseiller, the member's default, and one without
    // "transfertsSeulement" gets false. In champ the missing-key choice comes before the
    // empty-value one, whereas champ_defaut takes the empty-value choice directly, hence the
    // different argument lists.
    static const EnregistrementJson<Destinataire> e{
        "struct Destinataire",
        {champ("nom", &Destinataire::nom), champ("numero", &Destinataire::numero),
         champ_defaut("genre", &Destinataire::genre),
         champ("agence", &Destinataire::agence, SiAbsent::erreur, AuVide::omis),
         champ("groupe", &Destinataire::groupe, SiAbsent::erreur, AuVide::omis),
         champ("organisation", &Destinataire::organisation, SiAbsent::erreur, AuVide::omis),
         champ_defaut("transfertsSeulement", &Destinataire::transferts_seulement, AuVide::omis),
         champ("joignable", &Destinataire::joignable, SiAbsent::erreur, AuVide::omis),
         champ("statut", &Destinataire::statut, SiAbsent::erreur, AuVide::omis)}};
    return e;
}

ResultatLecture lire_json(const Json& v, Destinataire& d, const ContexteLecture& c) {
    return lire_enregistrement(v, d, c, enregistrement_json(TypeJson<Destinataire>{}));
}

const EnregistrementJson<HeuresCalmes>& enregistrement_json(TypeJson<HeuresCalmes>) {
    // Each time falls back on its own: {"actif": true} turns quiet hours on from 20:00 to 07:00,
    // and adding only "debut": "22:00" keeps the 07:00 end.
    static const EnregistrementJson<HeuresCalmes> e{
        "struct HeuresCalmes",
        {champ_defaut("actif", &HeuresCalmes::actif), champ_defaut("debut", &HeuresCalmes::debut),
         champ_defaut("fin", &HeuresCalmes::fin)}};
    return e;
}

ResultatLecture lire_json(const Json& v, HeuresCalmes& h, const ContexteLecture& c) {
    return lire_enregistrement(v, h, c, enregistrement_json(TypeJson<HeuresCalmes>{}));
}

// Every member keeps the default record's value when its key is missing.
const EnregistrementJson<Reglages>& enregistrement_json(TypeJson<Reglages>) {
    // A new member of Reglages needs its line here, at the same place as in the struct, or its key
    // is never tied to it. For example {"theme": "sombre", "volumeSonnerie": 30} changes those two
    // members and leaves the rest as reglages_par_defaut gives them, such as indicatif "+262".
    static const EnregistrementJson<Reglages> e{
        "struct Reglages",
        {champ_defaut("theme", &Reglages::theme),
         champ_defaut("enregistrement", &Reglages::enregistrement),
         champ_defaut("supprimerApresEnvoi", &Reglages::supprimer_apres_envoi),
         champ_defaut("numeroQor", &Reglages::numero_qor),
         champ_defaut("ouvrirFicheAutomatiquement", &Reglages::ouvrir_fiche_automatiquement),
         champ_defaut("notifications", &Reglages::notifications),
         champ_defaut("demarrerAvecWindows", &Reglages::demarrer_avec_windows),
         champ_defaut("demarrageAutoImpose", &Reglages::demarrage_auto_impose),
         champ_defaut("miniToujoursDessus", &Reglages::mini_toujours_dessus),
         champ_defaut("raccourcis", &Reglages::raccourcis),
         champ_defaut("peripheriques", &Reglages::peripheriques),
         champ_defaut("indicatif", &Reglages::indicatif),
         champ_defaut("favoris", &Reglages::favoris),
         champ_defaut("miseAJourAuto", &Reglages::mise_a_jour_auto),
         champ_defaut("reseau", &Reglages::reseau),
         champ_defaut("renvoi", &Reglages::renvoi),
         champ_defaut("nePasDeranger", &Reglages::ne_pas_deranger),
         champ_defaut("nePasDerangerJusqua", &Reglages::ne_pas_deranger_jusqua),
         champ_defaut("mobileRenvoi", &Reglages::mobile_renvoi),
         champ_defaut("renvoiMobileSiSansReponse", &Reglages::renvoi_mobile_si_sans_reponse),
         champ_defaut("volumeSonnerie", &Reglages::volume_sonnerie),
         champ_defaut("gainMicro", &Reglages::gain_micro),
         champ_defaut("annuaireTransfert", &Reglages::annuaire_transfert),
         champ_defaut("identificationAppelant", &Reglages::identification_appelant),
         champ_defaut("adresseIdentification", &Reglages::adresse_identification),
         champ_defaut("ligneSortante", &Reglages::ligne_sortante),
         champ_defaut("presence", &Reglages::presence),
         champ_defaut("presenceNote", &Reglages::presence_note),
         champ_defaut("presenceJusqua", &Reglages::presence_jusqua),
         champ_defaut("sonnerieMotif", &Reglages::sonnerie_motif),
         champ_defaut("heuresCalmes", &Reglages::heures_calmes),
         champ_defaut("grandTexte", &Reglages::grand_texte),
         champ_defaut("doubleAppel", &Reglages::double_appel)}};
    return e;
}

ResultatLecture lire_json(const Json& v, Reglages& r, const ContexteLecture& c) {
    return lire_enregistrement(v, r, c, enregistrement_json(TypeJson<Reglages>{}));
}

// The default record passed in supplies the values of missing keys. Duplicate keys are refused
// here because only the text still shows them; accepting them would leave one of two conflicting
// settings to win silently.
std::expected<Reglages, std::string> lire_reglages_fichier(std::string_view texte) {
    return commun::lire_texte_json<Reglages>(texte, reglages_par_defaut(), commun::DoublonsJson::refuses);
}

// Starts from the same defaults as the file reader, so a partial value resets the members it
// leaves out to their defaults instead of keeping the settings in use. A caller that changes one
// setting must therefore pass the complete record.
std::expected<Reglages, std::string> lire_reglages_valeur(Json valeur) {
    // Moving the parameter into a local avoids a second copy of the tree and ties its life to this
    // call: it is destroyed on return, after the record has been built from it.
    const Json consommee = std::move(valeur);
    return commun::lire_valeur_json<Reglages>(consommee, reglages_par_defaut());
}

}  // namespace tarvenn
