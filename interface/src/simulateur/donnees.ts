// The simulator's fictitious demonstration data and the starting state of each scene.
import type { Issue, LigneLocale, LigneStandard } from '../pont/historique';
import type { AppelInstantane, Instantane } from '../pont/types';

export const scenes = [
  'repos',
  'entrant',
  'entrant-identifie',
  'entrant-agence',
  'appel-chiffre',
  'entrant-patient',
  'entrant-numero-partage',
  'en-cours-numero-partage',
  'en-cours',
  'transfert',
  'non-configure',
  'client-a',
  'sans-dorsaline',
  'visio-entrant',
  'visio',
  'maquette',
  'standard-postes',
  'standard-021',
  'sortants-indisponibles',
  'sortants-fermes',
  'poste-declare',
  'messagerie',
  'entrant-poste-partage',
  'poste-partage',
  'appairage',
  'mini',
  'bureau-equipe',
  'compte-sip',
] as const;

export type Scene = (typeof scenes)[number];

export interface ParametresSimulation {
  presence?: string | null;
  /** "aucune": the service answers without features; "injoignable": it gives no answer; "sans:a,b"; "forfait-atteint";
   * "lecture-seule": the conversations' richer changes are refused as for a suspended firm. */
  capacites?: string | null;
  standard?: string | null;
  logiciel?: string | null;
  codes?: string | null;
  /** The personal space's starting state (see `E2eSimule`); given, it also opens the account session. */
  e2e?: string | null;
  /** "a_demander": the computer's address book is not yet allowed. */
  contacts?: string | null;
  /** "refusee": the device's position is not allowed. */
  position?: string | null;
  /** The conversations' list requests: "lecture-seule" refuses each change, "ancienne" has none of them. */
  messagerie?: string | null;
  /** "plein": the program's files cannot be written; the pause and the missed calls seen are in force all the
   * same, and their commands answer the write's text. */
  disque?: string | null;
  /** "absent": no sound server, so no device at all; an answered call never gets connected. */
  son?: string | null;
}

/**
 * The moment the sample history and messages are dated from. Their "today" lines go back two and a half
 * hours: in the first hours after midnight they would fall on the day before, and the sample day would
 * change with the hour it is opened. Until 03:00 they are dated from 03:00 of the day instead.
 */
export function referenceEchantillons(maintenant: number): number {
  const debutJournee = new Date(maintenant);
  debutJournee.setHours(3, 0, 0, 0);
  return Math.max(maintenant, debutJournee.getTime());
}

export function maintenantRfc3339(ms: number): string {
  return new Date(ms).toISOString();
}

/** A call as the program shows it, every field filled; `champs` overrides. */
export function appel(id: string, champs: Partial<AppelInstantane>, maintenant: number): AppelInstantane {
  return {
    id,
    phase: 'sonne',
    sens: 'entrant',
    numero: '+33612345678',
    nom: null,
    debut: maintenantRfc3339(maintenant),
    decrocheLe: null,
    decrocherDemande: false,
    muet: false,
    enregistre: false,
    enregistrementProposable: false,
    conference: false,
    lieA: null,
    viaStandard: true,
    attenteDistante: false,
    basculeEnCours: false,
    organisation: null,
    agenceAppelee: null,
    transferePar: null,
    transfertVers: null,
    identification: null,
    sourceNom: null,
    logicielNom: null,
    client: null,
    appelService: null,
    qualite: null,
    perte: 0.2,
    gigue: 4,
    ...champs,
  };
}

export function instantaneInitial(scene: Scene, p: ParametresSimulation, maintenant: number): Instantane {
  const configure = scene !== 'non-configure' && scene !== 'appairage' && scene !== 'compte-sip';
  const injoignable = p.standard === 'injoignable';
  const cabinet = scene === 'standard-021' ? 'Cabinet Lemaout · Agence Sud · Agence Nord' : 'Cabinet Lemaout';
  const i: Instantane = {
    version: '0.2.12',
    simule: true,
    appels: [],
    manquesNonVus: 2,
    revisionHistorique: 1,
    ne_pas_deranger: false,
    reglages: {
      theme: 'systeme',
      grandTexte: false,
      indicatif: '33',
      favoris: [],
      peripheriques: { micro: null, hautParleur: null, sonnerie: null },
      volumeSonnerie: 80,
      miseAJourAuto: false,
      notifications: true,
      doubleAppel: true,
      raccourcis: { decrocher: 'Ctrl+Alt+D', raccrocher: 'Ctrl+Alt+H', muet: 'Ctrl+Alt+M', composer: 'Ctrl+Alt+K', transferer: 'Ctrl+Alt+T' },
      annuaireTransfert: [],
      demarrerAvecWindows: false,
      miniToujoursDessus: false,
      ouvrirFicheAutomatiquement: false,
      enregistrement: 'jamais',
      supprimerApresEnvoi: false,
      renvoi: '',
      gainMicro: 0,
      sonnerieMotif: 'carillon',
      heuresCalmes: { actif: false, debut: '20:00', fin: '07:00' },
      identificationAppelant: true,
      adresseIdentification: 'https://dorsaline.example',
      ligneSortante: null,
      reseau: { stun: '', turn: '', turnUtilisateur: '', ice: false, keepalive: 0 },
    },
    // An outside SIP account alone (no switch, no account session): a working phone all the same.
    inscription: scene === 'compte-sip' ? { etat: 'inscrit', detail: null, identite: 'gwenola@sip.example' } : { etat: 'non_configure', detail: null },
    compteSip: scene === 'compte-sip' ? { configure: true, identite: 'gwenola@sip.example', serveur: 'sip.example' } : { configure: false },
    standard: configure
      ? {
          configure: true,
          etat: injoignable ? 'demarrage' : 'inscrit',
          detail: null,
          identite: '204@standard.tarvenn.example',
          fiche: {
            libelle: 'Poste 204',
            cabinet,
            cabinets: scene === 'standard-021' ? ['Cabinet Lemaout', 'Agence Sud', 'Agence Nord'] : ['Cabinet Lemaout'],
            agences: ['Quimper'],
            nomTransfert: 'Accueil',
          },
        }
      : { configure: false, etat: 'non_configure', detail: null, identite: null, fiche: null },
    annuaire: {
      destinataires: [
        { nom: 'Accueil', numero: '200', genre: 'poste', groupe: null, agence: 'Quimper', organisation: null, joignable: true, transfertsSeulement: false, statut: null },
        { nom: 'Morgane Le Goff', numero: '201', genre: 'conseiller', groupe: 'Conseil', agence: 'Quimper', organisation: null, joignable: true, transfertsSeulement: false, statut: null },
        { nom: 'Yann Kerbrat', numero: '202', genre: 'conseiller', groupe: 'Conseil', agence: 'Quimper', organisation: null, joignable: false, transfertsSeulement: false, statut: 'absent' },
      ],
      membres: scene === 'bureau-equipe'
        ? [
            { id: 'm1', nom: 'Morgane Le Goff', cabinet: 'Cabinet Lemaout', organisation: null, numero: '201', joignable: true, photo: null },
            { id: 'm2', nom: 'Yann Kerbrat', cabinet: 'Cabinet Lemaout', organisation: null, numero: '202', joignable: true, photo: null },
            { id: 'm3', nom: 'Soizic Tanguy', cabinet: 'Cabinet Lemaout', organisation: null, numero: '203', joignable: false, photo: null },
          ]
        : [],
      dorsaline: scene !== 'sans-dorsaline' && scene !== 'compte-sip',
      qor: null,
      enregistrementCabinet: null,
    },
    dorsaline: scene === 'sans-dorsaline' || scene === 'compte-sip'
      ? { appaire: false, enLigne: false, fileEnAttente: 0, televersementsEnAttente: 0, cleIdentification: false, cabinet: null, poste: null, collaborateur: null, domaine: null, actif: false, enregistrementAccepte: false }
      : { appaire: true, enLigne: p.logiciel !== 'injoignable', fileEnAttente: 0, televersementsEnAttente: 0, cleIdentification: true, cabinet: 'Cabinet Lemaout', poste: '204', collaborateur: 'Morgane Le Goff', domaine: 'relais.dorsaline.example', actif: true, enregistrementAccepte: true },
    peripheriques:
      p.son === 'absent'
        ? { micros: [], hautParleurs: [], manquants: [] }
        : {
            micros: [{ id: 'micro-integre', nom: 'Micro intégré', parDefaut: true }],
            hautParleurs: [
              { id: 'sortie-casque', nom: 'Casque', parDefaut: true },
              { id: 'sortie-hp', nom: 'Haut-parleur', parDefaut: false },
            ],
            manquants: [],
          },
    poste: {
      messagerie: { revision: 1, disponible: configure, nonLus: scene === 'messagerie' ? 3 : 0 },
      filAOuvrir: null,
      filNotifie: null,
      occupant: {
        partage: scene === 'poste-partage' || scene === 'entrant-poste-partage',
        personne: scene === 'poste-partage' || scene === 'entrant-poste-partage' ? null : 'Morgane Le Goff',
        poste: '204',
        fin: null,
      },
      sortie: {
        actifs: scene !== 'sortants-fermes',
        lignes: [{ etablissement: 'Quimper', agence: 'Quimper', disponible: scene !== 'sortants-indisponibles' }],
      },
      contacts: [{ nom: 'Plomberie Tanguy', numeros: [{ numero: '+33298000000' }] }],
      ligneSortante: null,
      declare: scene === 'poste-declare',
    },
  };

  const appels: AppelInstantane[] = [];
  switch (scene) {
    case 'entrant':
    case 'visio-entrant':
      appels.push(appel('a1', {}, maintenant));
      break;
    case 'entrant-identifie':
      appels.push(appel('a1', { nom: 'Annaïg Cornec', identification: 'trouve', sourceNom: 'dorsaline', logicielNom: 'Dorsaline', client: {
            id: 'c1',
            nom: 'Cornec',
            prenom: 'Annaïg',
            agence: 'Quimper',
            url: null,
            depuis: '2019-03-01',
            contrats: [{ type: { libelle: 'Habitation' } }, { type: { libelle: 'Auto' } }, { type: { libelle: 'Habitation' } }],
            dernierContrat: { libelle: 'Auto', statut: 'en vigueur' },
            derniereActivite: 'Devis habitation envoyé',
            sujets: [{ libelle: 'Dégât des eaux', etat: 'en cours' }],
            historique: [{ id: 'e1', canal: 'APPEL', resume: 'Rappel pour le devis', url: 'https://cabinet-lemaout.dorsaline.example/echanges/e1' }],
          } }, maintenant));
      break;
    case 'entrant-agence':
      appels.push(appel('a1', { agenceAppelee: 'Agence Sud' }, maintenant));
      break;
    case 'appel-chiffre':
      appels.push(appel('a1', { nom: 'Morgane Le Goff', viaStandard: false }, maintenant));
      break;
    case 'entrant-patient':
      appels.push(appel('a1', { nom: 'Patient', appelService: 'patient' }, maintenant));
      break;
    case 'entrant-numero-partage':
      appels.push(appel('a1', { organisation: 'Agence Nord' }, maintenant));
      break;
    case 'en-cours-numero-partage':
      appels.push(appel('a1', { phase: 'en_cours', organisation: 'Agence Nord', decrocheLe: maintenantRfc3339(maintenant) }, maintenant));
      break;
    case 'en-cours':
    case 'visio':
      appels.push(appel('a1', { phase: 'en_cours', nom: 'Annaïg Cornec', decrocheLe: maintenantRfc3339(maintenant), qualite: 'bonne' }, maintenant));
      break;
    case 'transfert':
      appels.push(appel('a1', { phase: 'attente', nom: 'Annaïg Cornec', lieA: 'a2', decrocheLe: maintenantRfc3339(maintenant) }, maintenant));
      appels.push(appel('a2', { phase: 'en_cours', sens: 'sortant', numero: '201', nom: 'Morgane Le Goff', lieA: 'a1', decrocheLe: maintenantRfc3339(maintenant) }, maintenant));
      break;
    case 'entrant-poste-partage':
      appels.push(appel('a1', {}, maintenant));
      break;
    default:
      break;
  }
  i.appels = appels;
  return i;
}

/** A line of the program's own history as the simulator keeps it: every field filled. */
export type LigneHistoriqueSimulee = LigneLocale & { dureeSecondes: number; issue: Issue; manque: boolean; vu: boolean; enregistrement: string; note: boolean };

/** The program's own history (newest first), as `historique` answers it. */
export function historiqueInitial(maintenant: number): LigneHistoriqueSimulee[] {
  const ligne = (id: string, c: Partial<LigneHistoriqueSimulee>): LigneHistoriqueSimulee => ({
    id, sens: 'entrant', numero: '+33612345678', nom: null, debut: maintenantRfc3339(maintenant), dureeSecondes: 0, issue: 'NON_REPONDU',
    manque: false, vu: true, enregistrement: 'aucun', note: false, ...c,
  });
  return [
    ligne('h1', { nom: 'Annaïg Cornec', debut: maintenantRfc3339(maintenant - 3_600_000), dureeSecondes: 184, issue: 'ABOUTI' }),
    ligne('h2', { numero: '+262692123456', debut: maintenantRfc3339(maintenant - 7_200_000), manque: true, vu: false }),
    ligne('h3', { sens: 'sortant', numero: '0298000000', nom: 'Plomberie Tanguy', debut: maintenantRfc3339(maintenant - 86_400_000), dureeSecondes: 62, issue: 'ABOUTI' }),
  ];
}

/** A line of the switch's history as the simulator keeps it. */
export type LigneStandardSimulee = LigneStandard & {
  dureeSecondes: number;
  issue: string;
  vu: boolean;
  interne: boolean;
  posteCorrespondant: string | null;
  masque: boolean;
  organisation: string | null;
};

/** The switch's history: the same calls seen by the switch, a voicemail, and an internal call. */
export function historiqueStandardInitial(maintenant: number): LigneStandardSimulee[] {
  const ligne = (id: string, c: Partial<LigneStandardSimulee>): LigneStandardSimulee => ({
    id, sens: 'entrant', numero: '+33612345678', nom: null, debut: maintenantRfc3339(maintenant), dureeSecondes: 0, issue: 'repondu',
    vu: true, interne: false, posteCorrespondant: null, masque: false, organisation: null, ...c,
  });
  return [
    ligne('s0', { numero: '+33299112233', nom: null, debut: maintenantRfc3339(maintenant - 1_200_000), issue: 'manque', vu: false, vocal: { id: 'vm1', duree: 42, transcription: 'Bonjour, rappelez-moi pour le devis.', messagerie: null } }),
    ligne('s1', { nom: 'Annaïg Cornec', debut: maintenantRfc3339(maintenant - 3_600_000), dureeSecondes: 184 }),
    ligne('s2', { numero: '+262692123456', debut: maintenantRfc3339(maintenant - 7_200_000), issue: 'manque', vu: false }),
    ligne('s3', { sens: 'sortant', numero: '201', nom: 'Morgane Le Goff', debut: maintenantRfc3339(maintenant - 9_000_000), dureeSecondes: 35, issue: 'emis', interne: true, posteCorrespondant: '201' }),
    ligne('s4', { sens: 'sortant', numero: '0298000000', nom: 'Plomberie Tanguy', debut: maintenantRfc3339(maintenant - 86_400_000), dureeSecondes: 62, issue: 'emis' }),
  ];
}

export interface MessageSimule {
  id: string;
  fil: string;
  texte: string | null;
  auteur: { nom: string; moi: boolean };
  date: string;
  lu: boolean;
  dureeMs?: number;
  reactions?: { emoji: string; nombre: number; moi: boolean }[];
  supprime?: boolean;
  modifie?: boolean;
  pieces?: { id: string; nom: string; mime: string; taille: number }[];
  /** A call event, or a client's call passed on (whether a text and a call back are possible). */
  appel?: { manque: boolean; ref?: string; titre?: string; sms?: Record<string, unknown>; rappel?: Record<string, unknown> };
  lusPar?: string[];
  /** What the message asks of the station, and who took it. */
  action?: { type: string; prise: Record<string, unknown> | null; parMoi: boolean };
}

/** The station messages: an earlier exchange with the demonstration caller's number; in the messaging
 * scene also a colleague's thread with a run of calls and an unread message, and the secretariat. */
export function messagesInitiaux(maintenant: number, scene: Scene = 'repos'): MessageSimule[] {
  const hier = maintenant - 86_400_000;
  const morgane = { nom: 'Morgane Le Goff', moi: false };
  const moi = { nom: 'Poste 204', moi: true };
  const premier: MessageSimule = { id: 'm0', fil: 'tel:+33612345678', texte: 'Je vous envoie le devis signé.', auteur: { nom: 'Annaïg Cornec', moi: false }, date: maintenantRfc3339(hier), lu: true };
  if (scene !== 'messagerie') return [premier];
  return [
    premier,
    { id: 'm1', fil: 'direct:poste:201', texte: null, auteur: morgane, date: maintenantRfc3339(hier + 60_000), lu: true, appel: { manque: true } },
    { id: 'm2', fil: 'direct:poste:201', texte: null, auteur: morgane, date: maintenantRfc3339(hier + 120_000), lu: true, appel: { manque: false } },
    { id: 'm3', fil: 'direct:poste:201', texte: null, auteur: morgane, date: maintenantRfc3339(hier + 180_000), lu: true, appel: { manque: true } },
    { id: 'm4', fil: 'direct:poste:201', texte: 'Tu peux rappeler Mme Cornec ?', auteur: morgane, date: maintenantRfc3339(maintenant - 600_000), lu: false },
    { id: 'm5', fil: 'direct:poste:201', texte: 'Oui, dans cinq minutes.', auteur: moi, date: maintenantRfc3339(maintenant - 300_000), lu: true, lusPar: ['201'], reactions: [{ emoji: '👍', nombre: 1, moi: false }] },
    { id: 'm6', fil: 'secretariat:Quimper', texte: 'Le courrier est arrivé.', auteur: { nom: 'Accueil', moi: false }, date: maintenantRfc3339(maintenant - 3_600_000), lu: true, pieces: [{ id: 'p1', nom: 'courrier.png', mime: 'image/png', taille: 68 }] },
    {
      id: 'm7',
      fil: 'secretariat:Quimper',
      texte: 'Mme Cornec a appelé : elle souhaite être rappelée.',
      auteur: { nom: 'Accueil', moi: false },
      date: maintenantRfc3339(maintenant - 1_800_000),
      lu: true,
      action: { type: 'rappel', prise: null, parMoi: false },
      appel: { manque: false, ref: 't1', titre: 'Appel de Mme Cornec', sms: { disponible: true }, rappel: { cible: 'rappel-c1', disponible: true, numeroAffiche: '06 12 •• •• 78' } },
    },
  ];
}
