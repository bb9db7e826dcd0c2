// Every command of the program's dispatcher is reached by the page: each named with the file under src/
// that invokes it, or the reason why no page invokes it. A command added to or removed from either side
// fails here, and each named file must really invoke the command.
import { readFileSync } from 'node:fs';
import { describe, expect, test } from 'vitest';

type Usage = string | { natif: string } | { mobile: string };

// Account calls are signalled to phone hosts: this host never holds one waiting to be accepted, never emits
// `appel_compte_accepter`, and no desktop screen runs such a call or needs its key.
const appelsDuCompte: Usage = { mobile: 'phone hosts only: account calls, which this host never receives' };
const cleAppelDuCompte: Usage = { mobile: 'phone hosts only: the key of an account call, which only phone hosts run' };

/** Where the page invokes each command (a file under src/), or why it does not. */
const usages: Record<string, Usage> = {
  api_poste: 'appels/transcription.ts',
  appairer: 'reglages/sections/Dorsaline.tsx',
  appairer_poste: 'reglages/sections/Reception.tsx',
  appel_compte_a_accepter: appelsDuCompte,
  appel_compte_fini: appelsDuCompte,
  appel_compte_manque: appelsDuCompte,
  appeler: 'appels/Pave.tsx',
  attente: 'appels/geste.ts',
  autorisations_telephone: { mobile: 'phone hosts only' },
  autoriser_micro: 'reglages/Appareil.tsx',
  autoriser_visio: 'visio/Visio.tsx',
  basculer: 'coquille/clavier.ts',
  basculer_ligne_poste: 'reglages/sections/Lignes.tsx',
  biometrie_confirmer: 'coquille/Verrou.tsx',
  biometrie_etat: 'coquille/Verrou.tsx',
  changer_occupant: 'appels/OutilsPoste.tsx',
  cle_appareil_creer: 'acces/Appareils.tsx',
  cle_appareil_effacer: 'acces/Appareils.tsx',
  cle_appareil_etat: 'acces/Appareils.tsx',
  cle_appareil_signer: 'acces/Appareils.tsx',
  client_appelant: 'appels/OutilsAppel.tsx',
  code_app_definir: 'reglages/vie/CodeTarvenn.tsx',
  code_app_effacer: 'reglages/vie/CodeTarvenn.tsx',
  code_app_etat: 'coquille/Verrou.tsx',
  code_app_verifier: 'coquille/Verrou.tsx',
  conference: 'coquille/clavier.ts',
  conference_ajouter: 'appels/OutilsAppel.tsx',
  conference_annuler: 'appels/OutilsAppel.tsx',
  conserver_enregistrement: 'coquille/clavier.ts',
  contact: { natif: 'answered by the program, never invoked by the page' },
  contacts_demander: 'contacts/Contacts.tsx',
  contacts_etat: 'contacts/Contacts.tsx',
  contacts_telephone: 'contacts/Contacts.tsx',
  decrocher: 'appels/Entrant.tsx',
  demander_autorisation: 'reglages/Appareil.tsx',
  demander_notifications: 'coquille/Notifications.tsx',
  desappairer: 'reglages/sections/Dorsaline.tsx',
  deverrouiller_telephone: { mobile: 'phone hosts only' },
  dtmf: 'appels/EcranAppel.tsx',
  e2e_accepter_nouvelle_cle: 'espace/Alertes.tsx',
  e2e_ajouter: 'communautes/Groupes.tsx',
  e2e_annuler_remplacement: 'espace/Alertes.tsx',
  e2e_attente_ajout: 'espace/Relier.tsx',
  e2e_autoriser_appareil: 'espace/AppareilsRelies.tsx',
  e2e_chercher: 'discussions/ListePersonnelle.tsx',
  e2e_cle_appel: cleAppelDuCompte,
  e2e_cle_appel_synchronisee: cleAppelDuCompte,
  e2e_code_securite: 'espace/CodeSecurite.tsx',
  e2e_completer_groupes: 'espace/AppareilsRelies.tsx',
  e2e_creer: 'communautes/Groupes.tsx',
  e2e_demandes_ajout: 'espace/AppareilsRelies.tsx',
  e2e_effacer_local: 'acces/Compte.tsx',
  e2e_envoyer: 'espace/envoi.ts',
  e2e_envoyer_piece: 'espace/envoi.ts',
  e2e_historique: 'discussions/lecturePersonnelle.ts',
  e2e_image_sensible: 'discussions/filtragePersonnel.ts',
  e2e_lire_piece: 'discussions/BullePersonnelle.tsx',
  e2e_marquer_verifie: 'espace/CodeSecurite.tsx',
  e2e_moderer: 'discussions/filtragePersonnel.ts',
  e2e_nouveau_code: 'espace/Sauvegarde.tsx',
  e2e_ouvrir: { natif: 'needs the service base address, which only the program holds' },
  e2e_ouvrir_session: 'espace/etat.ts',
  e2e_preuves_signalement: 'espace/Signaler.tsx',
  e2e_refuser_appareil: 'espace/AppareilsRelies.tsx',
  e2e_restaurer: 'espace/Relier.tsx',
  e2e_retirer: 'discussions/MembresPersonnels.tsx',
  e2e_sauvegarder: 'espace/Sauvegarde.tsx',
  e2e_scanner_code: 'espace/CodeSecurite.tsx',
  e2e_synchroniser: 'espace/synchro.ts',
  e2e_synchroniser_long: 'espace/synchro.ts',
  effacer_historique: 'appels/OutilsPoste.tsx',
  enregistrer_cle_identification: 'reglages/sections/Dorsaline.tsx',
  enregistrer_compte_sip: 'reglages/sections/Sortants.tsx',
  enregistrer_compte_standard: 'reglages/sections/Reception.tsx',
  enregistrer_piece: 'discussions/Fil.tsx',
  envoyer_message: 'discussions/Fil.tsx',
  envoyer_note: 'appels/OutilsAppel.tsx',
  envoyer_piece: 'discussions/Fil.tsx',
  envoyer_vocal: 'discussions/Micro.tsx',
  etat: 'coquille/Racine.tsx',
  etat_maj: { mobile: 'phone hosts only' },
  fenetre_active: 'coquille/racineEffets.ts',
  fermer_salle_visio: 'visio/Visio.tsx',
  fiche: 'clients/FicheClient.tsx',
  fiche_appelant: 'appels/FicheAppelant.tsx',
  fiche_client: 'clients/FicheClient.tsx',
  fichiers_mis_de_cote: 'coquille/FichiersMisDeCote.tsx',
  fil_affiche: 'discussions/Fil.tsx',
  fil_conversation: 'appels/OutilsAppel.tsx',
  haut_parleur_mobile: { mobile: 'phone hosts only' },
  historique: 'appels/historique.ts',
  identifier_occupant: 'appels/OutilsPoste.tsx',
  installer_maj: { mobile: 'phone hosts only' },
  inviter: 'appels/Transferer.tsx',
  journaliser_erreur: 'pont/journal.ts',
  lien_v2_en_attente: 'pont/evenements.ts',
  lignes_poste: 'reglages/sections/Lignes.tsx',
  lire_piece: 'discussions/ActionsMessage.tsx',
  lire_vocal: 'discussions/Fil.tsx',
  manifeste_maj: 'reglages/Appareil.tsx',
  marquer_manques_vus: 'appels/OngletAppels.tsx',
  marquer_messages_lus: 'discussions/Fil.tsx',
  messagerie: 'discussions/useMessagerie.ts',
  messagerie_premier_plan: 'coquille/racineEffets.ts',
  mini_fenetre: 'coquille/racineEffets.ts',
  modifier_message: 'discussions/Fil.tsx',
  modifier_reglages: 'reglages/commun.tsx',
  muet: 'appels/EcranAppel.tsx',
  ne_pas_deranger: 'appels/OutilsPoste.tsx',
  noms_numeros: 'appels/useHistorique.ts',
  notifications_systeme: 'coquille/Notifications.tsx',
  occupants: 'appels/OutilsPoste.tsx',
  oublier_compte_sip: 'reglages/sections/Sortants.tsx',
  oublier_compte_standard: 'reglages/sections/Reception.tsx',
  oublier_fil_notifie: 'coquille/Racine.tsx',
  ouvrir_autorisation: 'reglages/Appareil.tsx',
  ouvrir_echange_appelant: 'appels/OutilsAppel.tsx',
  ouvrir_externe: 'coquille/racineEffets.ts',
  ouvrir_fiche_appelant: 'appels/Entrant.tsx',
  ouvrir_maj: 'reglages/Appareil.tsx',
  ouvrir_reglages_notifications: 'coquille/Notifications.tsx',
  ouvrir_salle_visio: 'visio/Visio.tsx',
  ouvrir_url: 'clients/FicheClient.tsx',
  parcage: 'appels/OutilsPoste.tsx',
  parquer: 'appels/OutilsAppel.tsx',
  pastille_appels: 'appels/useHistorique.ts',
  position_actuelle: 'discussions/positionService.tsx',
  position_arreter: 'discussions/partagePosition.ts',
  position_suivre: 'discussions/partagePosition.ts',
  prendre_message: 'discussions/ActionsMessage.tsx',
  push_compte: { mobile: 'phone hosts only: the push switch of the account space, without effect on this host' },
  quitter_conference: 'appels/OutilsAppel.tsx',
  raccrocher: 'appels/EcranAppel.tsx',
  rafraichir_annuaire: 'reglages/sections/Transferts.tsx',
  rafraichir_peripheriques: 'reglages/sections/Audio.tsx',
  rappeler_patient: 'discussions/ActionsMessage.tsx',
  reagir_message: 'discussions/Fil.tsx',
  rechercher_clients: 'appels/Pave.tsx',
  regler_presence: 'contacts/Recherche.tsx',
  regler_statut: 'appels/OutilsPoste.tsx',
  relire_messages: 'discussions/Fil.tsx',
  relire_presence: 'appels/OutilsPoste.tsx',
  relire_visio: { natif: 'answered by the program, never invoked by the page' },
  renvoi: 'reglages/sections/General.tsx',
  renvoi_mobile: 'reglages/Appareil.tsx',
  repondre_client: 'appels/OutilsAppel.tsx',
  reprendre_place: 'appels/OutilsPoste.tsx',
  salle_visio_ouverte: 'pont/garde.ts',
  sms_arreter: { mobile: 'phone hosts only' },
  sms_ecouter: { mobile: 'phone hosts only' },
  sms_patient: 'discussions/ActionsMessage.tsx',
  supprimer_message: 'discussions/Fil.tsx',
  tester_identification: 'reglages/sections/Dorsaline.tsx',
  transferer_a_qor: 'appels/geste.ts',
  transfert_assiste_annuler: 'appels/EcranAppel.tsx',
  transfert_assiste_debut: 'appels/Transferer.tsx',
  transfert_assiste_finir: 'appels/EcranAppel.tsx',
  transfert_avant_reponse: 'appels/Entrant.tsx',
  transfert_aveugle: 'appels/Transferer.tsx',
  v2_lire_piece: 'discussions/lectureService.tsx',
  v2_requete: 'services/requetes.ts',
  v2_session: 'acces/session.ts',
  v2_session_etat: 'coquille/racineEffets.ts',
  v2_telecharger_export: 'acces/Compte.tsx',
  version_appli: 'coquille/Racine.tsx',
  visio_appeler: 'visio/Visio.tsx',
  visio_canaux: 'visio/Visio.tsx',
  visio_client: 'visio/Visio.tsx',
  visio_entrants: 'visio/Visio.tsx',
  visio_etat: 'visio/Visio.tsx',
  visio_geste: 'visio/Visio.tsx',
};

/** Commands no screen invokes yet, each with what is missing; an entry moves to `usages` with its file when
 * its screen arrives. */
const nonEncoreAtteignables: Record<string, string> = {
};

const source = (chemin: string) => readFileSync(new URL(chemin, import.meta.url), 'utf8');

/** The names of the dispatcher's table, in its order. */
function commandesDuProgramme(): string[] {
  return [...source('../../src/commandes/table_commandes.cpp').matchAll(/\{"([a-z0-9_]+)", G::/g)].map((m) => m[1]);
}

describe('the commands reached by the page', () => {
  test('the table names each command of the dispatcher once, and no other', () => {
    const programme = commandesDuProgramme();
    expect(programme.length).toBeGreaterThan(0);
    expect(new Set(programme).size).toBe(programme.length);
    const deux = Object.keys(usages).filter((n) => n in nonEncoreAtteignables);
    expect(deux, 'listed both as reached and as not yet reachable').toEqual([]);
    const listes = [...Object.keys(usages), ...Object.keys(nonEncoreAtteignables)].sort();
    expect(listes).toEqual([...programme].sort());
    const attente = Object.entries(nonEncoreAtteignables);
    if (attente.length) console.log(`Pas encore atteignables depuis un écran (${attente.length}) :\n` + attente.map(([n, ou]) => `  ${n} — ${ou}`).join('\n'));
  });

  test('each named file invokes its command', () => {
    const absents = Object.entries(usages).flatMap(([nom, u]) => {
      if (typeof u !== 'string') return [];
      // The name as a string literal followed by the arguments or the call's end: an invocation, not a word.
      const appel = new RegExp(`'${nom}'\\s*[,)]`);
      return appel.test(source(`../src/${u}`)) ? [] : [`${nom} (${u})`];
    });
    expect(absents).toEqual([]);
  });
});
