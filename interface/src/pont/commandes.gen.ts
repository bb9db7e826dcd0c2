// Generated from the native command table and the settings reader by outils/commandes_ts: do not edit.
// The build writes it into its own folder and type-checks the page against that copy; the test
// interface_commandes_ts fails while this copy differs (cmake --build <dossier> --target carte_commandes
// copies it here).

/** Each command's JSON arguments, as the native side decodes them. */
export interface ArgumentsCommandes {
  api_poste: { methode: string; chemin: string; requete?: ReadonlyArray<readonly [string, string]> | null; corps?: unknown };
  appairer: { domaine: string; code: string };
  appairer_poste: { code: string; nom?: string | null };
  appel_compte_a_accepter: Record<string, never>;
  appel_compte_fini: { appel: string; repondu?: boolean | null };
  appel_compte_manque: { appel: string; nom?: string | null; video?: boolean | null; depuis?: string | null };
  appeler: { numero: string; ligne?: string | null };
  attente: { id: string; active: boolean };
  autorisations_telephone: Record<string, never>;
  autoriser_micro: { demander?: boolean | null };
  autoriser_visio: { demander?: boolean | null };
  basculer: { id: string };
  basculer_ligne_poste: { etablissement: string; active: boolean };
  biometrie_confirmer: { raison: string };
  biometrie_etat: Record<string, never>;
  changer_occupant: Record<string, never>;
  cle_appareil_creer: Record<string, never>;
  cle_appareil_effacer: Record<string, never>;
  cle_appareil_etat: Record<string, never>;
  cle_appareil_signer: { defi: string; raison?: string | null };
  client_appelant: { id?: string | null; historique?: string | null; organisation?: string | null };
  code_app_definir: { code: string; ancien?: string | null };
  code_app_effacer: { ancien?: string | null };
  code_app_etat: Record<string, never>;
  code_app_verifier: { code: string };
  conference: { id: string };
  conference_ajouter: { id: string; cible: string };
  conference_annuler: Record<string, never>;
  conserver_enregistrement: { id: string };
  contact: { numero: string };
  contacts_demander: Record<string, never>;
  contacts_etat: Record<string, never>;
  contacts_telephone: Record<string, never>;
  decrocher: { id: string };
  demander_autorisation: { genre: string };
  demander_notifications: Record<string, never>;
  desappairer: Record<string, never>;
  deverrouiller_telephone: Record<string, never>;
  dtmf: { id: string; touches: string };
  e2e_accepter_nouvelle_cle: { contact: string };
  e2e_ajouter: { conversationId: string; membres: readonly string[] };
  e2e_annuler_remplacement: Record<string, never>;
  e2e_attente_ajout: Record<string, never>;
  e2e_autoriser_appareil: { qr?: string | null; demandeId?: string | null; codeLiaison?: string | null };
  e2e_chercher: { texte: string };
  e2e_cle_appel: { conversationId: string; appelId: string };
  e2e_cle_appel_synchronisee: { conversationId: string; appelId: string; epoque?: number | null };
  e2e_code_securite: { contact: string };
  e2e_completer_groupes: Record<string, never>;
  e2e_creer: { conversationId: string; membres: readonly string[] };
  e2e_demandes_ajout: Record<string, never>;
  e2e_effacer_local: Record<string, never>;
  e2e_envoyer: { conversationId: string; texte: string; demandeVersInconnu: boolean };
  e2e_envoyer_piece: { conversationId: string; nom: string; typeMime: string; contenu: string; demandeVersInconnu: boolean };
  e2e_historique: { conversationId: string; limite?: number | null; avant?: string | null; depuisLeDebut?: boolean | null };
  e2e_image_sensible: { contenu: string };
  e2e_lire_piece: { descripteur: object /* DescripteurPiece */ };
  e2e_marquer_verifie: { contact: string };
  e2e_moderer: { relation: object; reglages: object; texte: string; nomAffiche: string; membreVerifieCabinet: boolean; imageSensible: boolean; reputationFaible: boolean };
  e2e_nouveau_code: Record<string, never>;
  e2e_ouvrir: { base: string; jeton: string; compteId: string };
  e2e_ouvrir_session: Record<string, never>;
  e2e_preuves_signalement: { conversationId: string; messages: readonly string[] };
  e2e_refuser_appareil: { demandeId: string };
  e2e_restaurer: { code: string };
  e2e_retirer: { conversationId: string; compteId: string };
  e2e_sauvegarder: { code: string };
  e2e_scanner_code: { contact: string; qr: string };
  e2e_synchroniser: Record<string, never>;
  e2e_synchroniser_long: { attendre?: number | null };
  effacer_historique: Record<string, never>;
  enregistrer_cle_identification: { cle: string };
  enregistrer_compte_sip: { compte: object /* CompteSip */ };
  enregistrer_compte_standard: { compte: object /* CompteStandard */ };
  enregistrer_piece: { id: string; piece: string };
  envoyer_message: { destinataire: unknown; texte: string; idClient: string; organisation?: string | null; reponseA?: string | null };
  envoyer_note: { id: string; texte: string };
  envoyer_piece: { destinataire: unknown; fichier: string; nom: string; texte?: string | null; idClient: string; organisation?: string | null; reponseA?: string | null };
  envoyer_vocal: { destinataire: unknown; audio: string; dureeMs: number; ondes: readonly number[]; idClient: string; organisation?: string | null; reponseA?: string | null };
  etat: Record<string, never>;
  etat_maj: Record<string, never>;
  fenetre_active: { active: boolean };
  fermer_salle_visio: Record<string, never>;
  fiche: { numero: string };
  fiche_appelant: { id?: string | null; historique?: string | null; organisation?: string | null };
  fiche_client: { clientId: string; numero?: string | null };
  fichiers_mis_de_cote: Record<string, never>;
  fil_affiche: { fil?: string | null };
  fil_conversation: { id: string; entree: string };
  haut_parleur_mobile: { actif: boolean };
  historique: Record<string, never>;
  identifier_occupant: { membre: string; code: string };
  installer_maj: { url: string };
  inviter: { id: string; cible: string };
  journaliser_erreur: { texte: string };
  lien_v2_en_attente: Record<string, never>;
  lignes_poste: Record<string, never>;
  lire_piece: { id: string; piece: string };
  lire_vocal: { id: string };
  manifeste_maj: Record<string, never>;
  marquer_manques_vus: Record<string, never>;
  marquer_messages_lus: { ids: readonly string[] };
  messagerie: Record<string, never>;
  messagerie_premier_plan: { visible: boolean };
  mini_fenetre: { active: boolean };
  modifier_message: { id: string; texte: string };
  modifier_reglages: { reglages: CorrectifReglages };
  muet: { id: string; actif: boolean };
  ne_pas_deranger: { actif: boolean; minutes?: number | null };
  noms_numeros: { numeros: readonly string[] };
  notifications_systeme: Record<string, never>;
  occupants: Record<string, never>;
  oublier_compte_sip: Record<string, never>;
  oublier_compte_standard: Record<string, never>;
  oublier_fil_notifie: Record<string, never>;
  ouvrir_autorisation: { quoi: string };
  ouvrir_echange_appelant: { id: string; entree: string };
  ouvrir_externe: { url: string };
  ouvrir_fiche_appelant: { id: string };
  ouvrir_maj: { url: string };
  ouvrir_reglages_notifications: Record<string, never>;
  ouvrir_salle_visio: { lien: string; appel?: string | null; audioSeul?: boolean | null; natif?: boolean | null; accesUrl?: string | null; accesJeton?: string | null; nom?: string | null; actions?: readonly string[] | null; tenir?: readonly string[] | null };
  ouvrir_url: { url: string };
  parcage: Record<string, never>;
  parquer: { id: string; place?: number | null };
  pastille_appels: { nombre: number };
  position_actuelle: Record<string, never>;
  position_arreter: Record<string, never>;
  position_suivre: { duree: string };
  prendre_message: { id: string };
  push_compte: { actif: boolean };
  quitter_conference: { id: string };
  raccrocher: { id: string };
  rafraichir_annuaire: Record<string, never>;
  rafraichir_peripheriques: Record<string, never>;
  rappeler_patient: { id: string };
  reagir_message: { id: string; emoji: string; ajouter: boolean };
  rechercher_clients: { q: string };
  regler_presence: { etat: string };
  regler_statut: { statut: string; note?: string | null; jusqua?: string | null };
  relire_messages: Record<string, never>;
  relire_presence: Record<string, never>;
  relire_visio: Record<string, never>;
  renvoi: { numero: string };
  renvoi_mobile: { mobile: string; actif: boolean };
  repondre_client: { id?: string | null; historique?: string | null; organisation?: string | null; corps?: unknown };
  reprendre_place: { place: number; etablissement?: string | null; nom?: string | null };
  salle_visio_ouverte: Record<string, never>;
  sms_arreter: Record<string, never>;
  sms_ecouter: Record<string, never>;
  sms_patient: { id: string; texte: string };
  supprimer_message: { id: string };
  tester_identification: { numero: string };
  transferer_a_qor: { id: string };
  transfert_assiste_annuler: { id: string };
  transfert_assiste_debut: { id: string; cible: string; note?: string | null };
  transfert_assiste_finir: { id: string };
  transfert_avant_reponse: { id: string; cible: string };
  transfert_aveugle: { id: string; cible: string; note?: string | null };
  v2_lire_piece: { url: string; espace?: string | null };
  v2_requete: { espace: string; methode: string; chemin: string; requete?: ReadonlyArray<readonly [string, string]> | null; corps?: unknown };
  v2_session: { jeton?: string | null; compteId?: string | null };
  v2_session_etat: Record<string, never>;
  v2_telecharger_export: { chemin: string };
  version_appli: Record<string, never>;
  visio_appeler: { cible: string; organisation?: string | null };
  visio_canaux: { numero: string; organisation?: string | null };
  visio_client: { numero: string; canal: string; organisation?: string | null };
  visio_entrants: Record<string, never>;
  visio_etat: { id: string; attendre?: number | null; etat?: string | null };
  visio_geste: { id: string; geste: string };
}

/** Each command's kind: run on the main thread, an asynchronous task, or blocking work. */
export interface GenresCommandes {
  api_poste: 'async';
  appairer: 'async';
  appairer_poste: 'async';
  appel_compte_a_accepter: 'sync';
  appel_compte_fini: 'sync';
  appel_compte_manque: 'async';
  appeler: 'sync';
  attente: 'sync';
  autorisations_telephone: 'async';
  autoriser_micro: 'async';
  autoriser_visio: 'async';
  basculer: 'sync';
  basculer_ligne_poste: 'async';
  biometrie_confirmer: 'async';
  biometrie_etat: 'async';
  changer_occupant: 'async';
  cle_appareil_creer: 'async';
  cle_appareil_effacer: 'async';
  cle_appareil_etat: 'async';
  cle_appareil_signer: 'async';
  client_appelant: 'async';
  code_app_definir: 'async';
  code_app_effacer: 'async';
  code_app_etat: 'sync';
  code_app_verifier: 'async';
  conference: 'sync';
  conference_ajouter: 'async';
  conference_annuler: 'async';
  conserver_enregistrement: 'sync';
  contact: 'async';
  contacts_demander: 'async';
  contacts_etat: 'async';
  contacts_telephone: 'async';
  decrocher: 'sync';
  demander_autorisation: 'async';
  demander_notifications: 'sync';
  desappairer: 'async';
  deverrouiller_telephone: 'sync';
  dtmf: 'sync';
  e2e_accepter_nouvelle_cle: 'e2e';
  e2e_ajouter: 'e2e';
  e2e_annuler_remplacement: 'e2e';
  e2e_attente_ajout: 'e2e';
  e2e_autoriser_appareil: 'e2e';
  e2e_chercher: 'e2e';
  e2e_cle_appel: 'e2e';
  e2e_cle_appel_synchronisee: 'e2e';
  e2e_code_securite: 'e2e';
  e2e_completer_groupes: 'e2e';
  e2e_creer: 'e2e';
  e2e_demandes_ajout: 'e2e';
  e2e_effacer_local: 'e2e';
  e2e_envoyer: 'e2e';
  e2e_envoyer_piece: 'e2e';
  e2e_historique: 'e2e';
  e2e_image_sensible: 'e2e';
  e2e_lire_piece: 'e2e';
  e2e_marquer_verifie: 'e2e';
  e2e_moderer: 'e2e';
  e2e_nouveau_code: 'async';
  e2e_ouvrir: 'e2e';
  e2e_ouvrir_session: 'e2e';
  e2e_preuves_signalement: 'e2e';
  e2e_refuser_appareil: 'e2e';
  e2e_restaurer: 'e2e';
  e2e_retirer: 'e2e';
  e2e_sauvegarder: 'e2e';
  e2e_scanner_code: 'e2e';
  e2e_synchroniser: 'e2e';
  e2e_synchroniser_long: 'e2e';
  effacer_historique: 'async';
  enregistrer_cle_identification: 'async';
  enregistrer_compte_sip: 'async';
  enregistrer_compte_standard: 'async';
  enregistrer_piece: 'async';
  envoyer_message: 'async';
  envoyer_note: 'async';
  envoyer_piece: 'async';
  envoyer_vocal: 'async';
  etat: 'sync';
  etat_maj: 'async';
  fenetre_active: 'sync';
  fermer_salle_visio: 'async';
  fiche: 'async';
  fiche_appelant: 'async';
  fiche_client: 'async';
  fichiers_mis_de_cote: 'sync';
  fil_affiche: 'sync';
  fil_conversation: 'async';
  haut_parleur_mobile: 'async';
  historique: 'sync';
  identifier_occupant: 'async';
  installer_maj: 'async';
  inviter: 'sync';
  journaliser_erreur: 'async';
  lien_v2_en_attente: 'sync';
  lignes_poste: 'async';
  lire_piece: 'async';
  lire_vocal: 'async';
  manifeste_maj: 'async';
  marquer_manques_vus: 'async';
  marquer_messages_lus: 'async';
  messagerie: 'sync';
  messagerie_premier_plan: 'sync';
  mini_fenetre: 'sync';
  modifier_message: 'async';
  modifier_reglages: 'async';
  muet: 'sync';
  ne_pas_deranger: 'async';
  noms_numeros: 'sync';
  notifications_systeme: 'async';
  occupants: 'async';
  oublier_compte_sip: 'async';
  oublier_compte_standard: 'async';
  oublier_fil_notifie: 'sync';
  ouvrir_autorisation: 'async';
  ouvrir_echange_appelant: 'sync';
  ouvrir_externe: 'sync';
  ouvrir_fiche_appelant: 'sync';
  ouvrir_maj: 'sync';
  ouvrir_reglages_notifications: 'sync';
  ouvrir_salle_visio: 'sync';
  ouvrir_url: 'sync';
  parcage: 'async';
  parquer: 'async';
  pastille_appels: 'sync';
  position_actuelle: 'async';
  position_arreter: 'sync';
  position_suivre: 'async';
  prendre_message: 'async';
  push_compte: 'sync';
  quitter_conference: 'sync';
  raccrocher: 'sync';
  rafraichir_annuaire: 'async';
  rafraichir_peripheriques: 'sync';
  rappeler_patient: 'sync';
  reagir_message: 'async';
  rechercher_clients: 'async';
  regler_presence: 'async';
  regler_statut: 'async';
  relire_messages: 'sync';
  relire_presence: 'async';
  relire_visio: 'sync';
  renvoi: 'async';
  renvoi_mobile: 'async';
  repondre_client: 'async';
  reprendre_place: 'sync';
  salle_visio_ouverte: 'sync';
  sms_arreter: 'async';
  sms_ecouter: 'async';
  sms_patient: 'async';
  supprimer_message: 'async';
  tester_identification: 'async';
  transferer_a_qor: 'sync';
  transfert_assiste_annuler: 'sync';
  transfert_assiste_debut: 'sync';
  transfert_assiste_finir: 'async';
  transfert_avant_reponse: 'sync';
  transfert_aveugle: 'async';
  v2_lire_piece: 'async';
  v2_requete: 'async';
  v2_session: 'async';
  v2_session_etat: 'sync';
  v2_telecharger_export: 'async';
  version_appli: 'sync';
  visio_appeler: 'async';
  visio_canaux: 'async';
  visio_client: 'async';
  visio_entrants: 'sync';
  visio_etat: 'async';
  visio_geste: 'async';
}

export interface ReponseRequete { statut: number; corps: unknown }

export interface ContactsTelephone { autorisation: string; contacts: ContactTelephone[] }

export interface ContactTelephone { nom: string; numeros: string[]; empreintes: string[] }

export interface LignePoste { etablissement: string; agence: string; cabinet: string; active: boolean }

export interface PosteOccupe { id: string; libelle: string }

export interface Occupant { id: string; nom: string; depuis: string | null; expireLe: string | null }

export interface MembreOccupant { id: string; nom: string; libelleRole: string | null; codeRegle: boolean }

/** The settings record (reglages.json, and the snapshot's `reglages`) as the native reader reads it, with its
 * records: a member not given keeps its value. */
export interface Reglages {
  theme?: 'systeme' | 'clair' | 'sombre';
  enregistrement?: 'toujours' | 'jamais' | 'demande';
  supprimerApresEnvoi?: boolean;
  numeroQor?: string;
  ouvrirFicheAutomatiquement?: boolean;
  notifications?: boolean;
  demarrerAvecWindows?: boolean;
  demarrageAutoImpose?: boolean;
  miniToujoursDessus?: boolean;
  raccourcis?: Raccourcis;
  peripheriques?: ChoixPeripheriques;
  indicatif?: string;
  favoris?: ReadonlyArray<Favori>;
  miseAJourAuto?: boolean;
  reseau?: Reseau;
  renvoi?: string;
  nePasDeranger?: boolean;
  nePasDerangerJusqua?: string | null;
  mobileRenvoi?: string;
  renvoiMobileSiSansReponse?: boolean;
  volumeSonnerie?: number;
  gainMicro?: number;
  annuaireTransfert?: ReadonlyArray<Destinataire>;
  identificationAppelant?: boolean;
  adresseIdentification?: string;
  ligneSortante?: string | null;
  presence?: string;
  presenceNote?: string | null;
  presenceJusqua?: string | null;
  sonnerieMotif?: string;
  heuresCalmes?: HeuresCalmes;
  grandTexte?: boolean;
  doubleAppel?: boolean;
}

export interface Raccourcis {
  decrocher: string;
  raccrocher: string;
  muet: string;
  composer: string;
  transferer?: string;
}

export interface ChoixPeripheriques {
  micro?: string | null;
  hautParleur?: string | null;
  sonnerie?: string | null;
}

export interface Favori {
  nom: string;
  numero: string;
}

export interface Reseau {
  stun?: string;
  turn?: string;
  turnUtilisateur?: string;
  turnMotDePasse?: string;
  ice?: boolean;
  keepalive?: number;
}

export interface Destinataire {
  nom: string;
  numero: string;
  genre?: 'conseiller' | 'agence' | 'poste' | 'contact';
  agence?: string | null;
  groupe?: string | null;
  organisation?: string | null;
  transfertsSeulement?: boolean;
  joignable?: boolean | null;
  statut?: StatutDestinataire | null;
}

export interface HeuresCalmes {
  actif?: boolean;
  debut?: string;
  fin?: string;
}

export interface StatutDestinataire {
  libelle?: string;
  ton?: string;
  note?: string | null;
  jusqua?: string | null;
  avertissement?: string | null;
}

/** What `modifier_reglages` takes: the members given replace the record's; a record given is merged member
 * by member, a list replaces the whole list. */
export type Correctif<T> = {
  [K in keyof T]?: NonNullable<T[K]> extends ReadonlyArray<unknown>
    ? T[K]
    : NonNullable<T[K]> extends object
      ? Correctif<NonNullable<T[K]>> | Extract<T[K], null>
      : T[K];
};
export type CorrectifReglages = Correctif<Reglages>;

/** What a personal message may carry, in characters: the receiver keeps no more, so the sender sends
 * no more (e2e_envoyer, e2e_envoyer_piece). */
export interface BornesMessagePersonnel {
  texteCaracteres: 100000;
  nomFichierCaracteres: 255;
}

/** Each command's answer, as the native side writes it; unknown where the table does not describe it. */
export interface ResultatsCommandes {
  api_poste: ReponseRequete;
  appairer: unknown;
  appairer_poste: unknown;
  appel_compte_a_accepter: unknown;
  appel_compte_fini: unknown;
  appel_compte_manque: unknown;
  appeler: string;
  attente: null;
  autorisations_telephone: null;
  autoriser_micro: unknown;
  autoriser_visio: unknown;
  basculer: null;
  basculer_ligne_poste: LignePoste[];
  biometrie_confirmer: { ok: boolean; raison?: string };
  biometrie_etat: { disponible: boolean; type: string; verrouillage: boolean };
  changer_occupant: null;
  cle_appareil_creer: { cleId: string; clePublique: string; protection: string };
  cle_appareil_effacer: null;
  cle_appareil_etat: { cleId: string | null; clePublique: string | null };
  cle_appareil_signer: { signature: string; signatureP1363: string; cleId: string };
  client_appelant: ReponseRequete;
  code_app_definir: null;
  code_app_effacer: unknown;
  code_app_etat: { defini: boolean; bloqueJusqua: number | null; verrouille: boolean };
  code_app_verifier: { ok: boolean; bloqueJusqua: number | null; essaisRestants: number | null; verrouille: boolean };
  conference: null;
  conference_ajouter: ReponseRequete;
  conference_annuler: ReponseRequete;
  conserver_enregistrement: null;
  contact: unknown;
  contacts_demander: ContactsTelephone;
  contacts_etat: ContactsTelephone;
  contacts_telephone: ContactsTelephone;
  decrocher: null;
  demander_autorisation: unknown;
  demander_notifications: unknown;
  desappairer: unknown;
  deverrouiller_telephone: unknown;
  dtmf: null;
  e2e_accepter_nouvelle_cle: unknown;
  e2e_ajouter: unknown;
  e2e_annuler_remplacement: unknown;
  e2e_attente_ajout: unknown;
  e2e_autoriser_appareil: unknown;
  e2e_chercher: unknown;
  e2e_cle_appel: unknown;
  e2e_cle_appel_synchronisee: unknown;
  e2e_code_securite: { code: string; qr: string; verifie: boolean; alerteChangement: boolean };
  e2e_completer_groupes: unknown;
  e2e_creer: unknown;
  e2e_demandes_ajout: unknown;
  e2e_effacer_local: unknown;
  e2e_envoyer: unknown;
  e2e_envoyer_piece: unknown;
  e2e_historique: unknown;
  e2e_image_sensible: boolean;
  e2e_lire_piece: string;
  e2e_marquer_verifie: unknown;
  e2e_moderer: unknown;
  e2e_nouveau_code: string;
  e2e_ouvrir: unknown;
  e2e_ouvrir_session: { etat: string; appareilId: string };
  e2e_preuves_signalement: unknown;
  e2e_refuser_appareil: unknown;
  e2e_restaurer: unknown;
  e2e_retirer: unknown;
  e2e_sauvegarder: unknown;
  e2e_scanner_code: unknown;
  e2e_synchroniser: unknown;
  e2e_synchroniser_long: { nouveaux: unknown; etat: string; reessayerDans: number | null };
  effacer_historique: null;
  enregistrer_cle_identification: unknown;
  enregistrer_compte_sip: unknown;
  enregistrer_compte_standard: unknown;
  enregistrer_piece: string;
  envoyer_message: unknown;
  envoyer_note: unknown;
  envoyer_piece: unknown;
  envoyer_vocal: unknown;
  etat: unknown;
  etat_maj: unknown;
  fenetre_active: unknown;
  fermer_salle_visio: unknown;
  fiche: unknown;
  fiche_appelant: ReponseRequete;
  fiche_client: unknown;
  fichiers_mis_de_cote: Array<{ fichier: string; copie: string; laisse?: string }>;
  fil_affiche: null;
  fil_conversation: { messages: unknown; url: string | null } | null;
  haut_parleur_mobile: unknown;
  historique: unknown;
  identifier_occupant: string;
  installer_maj: unknown;
  inviter: null;
  journaliser_erreur: unknown;
  lien_v2_en_attente: unknown;
  lignes_poste: LignePoste[];
  lire_piece: { donnees: string; mime: string; nom: string };
  lire_vocal: { audio: string; mime: string };
  manifeste_maj: unknown;
  marquer_manques_vus: null;
  marquer_messages_lus: unknown;
  messagerie: { disponible: boolean; messages: unknown; presence: unknown; nonLus: number; erreur: string | null; revision: number };
  messagerie_premier_plan: null;
  mini_fenetre: unknown;
  modifier_message: unknown;
  modifier_reglages: unknown;
  muet: null;
  ne_pas_deranger: unknown;
  noms_numeros: unknown;
  notifications_systeme: unknown;
  occupants: { organisation: string | null; poste: PosteOccupe | null; partage: boolean; inactiviteMinutes: number | null; occupant: Occupant | null; membres: MembreOccupant[] };
  oublier_compte_sip: unknown;
  oublier_compte_standard: unknown;
  oublier_fil_notifie: null;
  ouvrir_autorisation: unknown;
  ouvrir_echange_appelant: unknown;
  ouvrir_externe: unknown;
  ouvrir_fiche_appelant: unknown;
  ouvrir_maj: unknown;
  ouvrir_reglages_notifications: unknown;
  ouvrir_salle_visio: unknown;
  ouvrir_url: unknown;
  parcage: ReponseRequete;
  parquer: ReponseRequete;
  pastille_appels: unknown;
  position_actuelle: unknown;
  position_arreter: unknown;
  position_suivre: { jusqua: string };
  prendre_message: string;
  push_compte: unknown;
  quitter_conference: null;
  raccrocher: null;
  rafraichir_annuaire: unknown;
  rafraichir_peripheriques: unknown;
  rappeler_patient: string;
  reagir_message: unknown;
  rechercher_clients: unknown;
  regler_presence: unknown;
  regler_statut: null;
  relire_messages: null;
  relire_presence: null;
  relire_visio: unknown;
  renvoi: unknown;
  renvoi_mobile: unknown;
  repondre_client: ReponseRequete;
  reprendre_place: null;
  salle_visio_ouverte: boolean;
  sms_arreter: null;
  sms_ecouter: null;
  sms_patient: string;
  supprimer_message: unknown;
  tester_identification: unknown;
  transferer_a_qor: null;
  transfert_assiste_annuler: null;
  transfert_assiste_debut: string;
  transfert_assiste_finir: unknown;
  transfert_avant_reponse: null;
  transfert_aveugle: unknown;
  v2_lire_piece: { donnees: string; mime: string };
  v2_requete: ReponseRequete;
  v2_session: { ouverte: boolean; compteId: string | null };
  v2_session_etat: { ouverte: boolean; compteId: string | null };
  v2_telecharger_export: { nom: string; emplacement: string };
  version_appli: string;
  visio_appeler: unknown;
  visio_canaux: { fiche: boolean; sms: boolean; email: boolean; raison: string | null };
  visio_client: { lienMembre: string; lienInvite: string | null; issue: string; message: string };
  visio_entrants: unknown;
  visio_etat: unknown;
  visio_geste: unknown;
}

export type NomCommande = keyof ArgumentsCommandes;
export type ArgumentsDe<N extends NomCommande> = ArgumentsCommandes[N];
export type ResultatDe<N extends NomCommande> = ResultatsCommandes[N];
