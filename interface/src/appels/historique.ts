// The call history as the calls tab shows it: the switch's lines matched with the program's own history,
// the display lines, their grouping, the "to deal with" count, and the reading and seen requests.
import { corpsLu, estSucces } from '../pont/lectures';
import type { Invoquer } from '../pont/types';
import type { AnnuaireInstantane } from '../pont/instantane';
import type { Issue, LigneLocale, LigneStandard } from '../pont/historique';
import { dureeHistorique, dureeVocal, estPoste, etiquetteHeure, momentDit, genreNumero, memeJour, neufDerniers, normaliser, numeroLisible, numeroPoste } from '../commun/format';

export interface LigneHisto {
  id: string;
  sens: 'entrant' | 'sortant';
  numero: string | null;
  nom: string | null;
  debut: string;
  dureeSecondes: number;
  issue: Issue;
  manque: boolean;
  vu: boolean;
  video: boolean;
  enregistrement?: string;
  note?: boolean;
  agenceAppelee?: string;
  organisation?: string;
  appelService?: string;
  fiche?: string;
  refuseEnLigne: boolean;
  distante: LigneStandard | null;
  cabinet: string | null;
}

const ecoute = /^(Écoute|Souffle|Intervention) de /;

export function estEcoute(nom: string | null | undefined): boolean {
  return !!nom && ecoute.test(nom);
}

function issueStandard(issue: string | undefined): Issue {
  if (issue === 'repondu' || issue === 'emis' || issue === 'ailleurs') return 'ABOUTI';
  if (issue === 'refuse') return 'OCCUPE';
  return 'NON_REPONDU';
}

function cleNumero(l: { interne?: boolean; posteCorrespondant?: string | null; numero: string | null }): string {
  if (l.interne && l.posteCorrespondant) return `poste:${l.posteCorrespondant}`;
  return l.numero ? neufDerniers(l.numero) : '';
}

/** Same direction, less than 20 s apart, and the same station or the same last 9 digits. */
export function correspondent(s: LigneStandard, l: LigneLocale): boolean {
  if (s.sens !== l.sens) return false;
  if (Math.abs(Date.parse(s.debut) - Date.parse(l.debut)) >= 20_000) return false;
  if (s.interne && s.posteCorrespondant) return !!l.numero && numeroPoste(l.numero) === s.posteCorrespondant;
  const a = cleNumero(s);
  return a !== '' && a === cleNumero({ numero: l.numero });
}

export function depuisLocale(l: LigneLocale): LigneHisto {
  return {
    id: l.id,
    sens: l.sens,
    numero: l.numero,
    nom: l.nom,
    debut: l.debut,
    dureeSecondes: l.dureeSecondes ?? 0,
    issue: l.issue ?? 'NON_REPONDU',
    manque: l.manque === true,
    vu: l.vu !== false,
    video: l.video === true,
    enregistrement: l.enregistrement,
    note: l.note,
    agenceAppelee: l.agenceAppelee,
    organisation: l.organisation,
    appelService: l.appelService,
    fiche: l.fiche,
    refuseEnLigne: false,
    distante: null,
    cabinet: null,
  };
}

export function depuisStandard(s: LigneStandard, locales: LigneLocale[], cabinet: string | null): LigneHisto {
  const l = locales.find((x) => correspondent(s, x));
  const numero = s.masque ? null : s.interne && s.posteCorrespondant ? s.posteCorrespondant : s.numero;
  return {
    id: s.id,
    sens: s.sens,
    numero,
    nom: s.nom || (s.interne || s.masque ? null : (l?.nom ?? null)),
    debut: s.debut,
    dureeSecondes: s.dureeSecondes ?? 0,
    issue: issueStandard(s.issue),
    manque: s.issue === 'manque',
    vu: s.vu === true,
    video: s.video === true,
    enregistrement: l?.enregistrement,
    note: l?.note,
    agenceAppelee: l?.agenceAppelee,
    organisation: l?.organisation,
    appelService: l?.appelService,
    fiche: l?.fiche,
    refuseEnLigne: s.sens === 'entrant' && s.issue === 'refuse' && l?.issue === 'OCCUPE',
    distante: s,
    cabinet,
  };
}

/** Lines of listening sessions leave; account calls of the own history join; newest first, stable. */
export function assembler(standard: LigneHisto[], locales: LigneLocale[]): LigneHisto[] {
  const toutes = [...standard, ...locales.filter((l) => l.id.startsWith('compte-')).map(depuisLocale)].filter((l) => !estEcoute(l.nom));
  return toutes
    .map((l, i) => ({ l, i, t: Date.parse(l.debut) }))
    .sort((a, b) => b.t - a.t || a.i - b.i)
    .map((x) => x.l);
}

/** Names: the directory wins; else the line's; else the names found for the number. */
export function nommer(lignes: LigneHisto[], annuaire: AnnuaireInstantane | null | undefined, noms: Record<string, { nom?: string | null }>): LigneHisto[] {
  const parNumero = new Map<string, string>();
  for (const m of annuaire?.membres ?? []) if (m.numero) parNumero.set(m.numero, m.nom);
  for (const d of annuaire?.destinataires ?? []) parNumero.set(d.numero, d.nom);
  return lignes.map((l) => {
    const numero = l.numero ? (estPoste(l.numero) ? numeroPoste(l.numero) : l.numero) : null;
    const annuaireNom = numero ? parNumero.get(numero) : undefined;
    if (annuaireNom) return { ...l, nom: annuaireNom };
    if (l.nom) return l;
    const interne = l.distante?.interne === true || l.distante?.masque === true;
    if (!interne && l.numero && noms[l.numero]?.nom) return { ...l, nom: noms[l.numero].nom ?? null };
    return l;
  });
}

/** The numbers to ask `noms_numeros` about: external, unmasked, unnamed; sorted and distinct. */
export function numerosANommer(lignes: LigneHisto[]): string[] {
  const s = new Set<string>();
  for (const l of lignes) if (l.numero && !l.nom && !l.distante?.interne && !l.distante?.masque && !estPoste(l.numero)) s.add(l.numero);
  return [...s].sort();
}

export type Icone = 'Camera' | 'Manque' | 'Messagerie' | 'Sortant' | 'Entrant';

export interface LigneAffichee {
  id: string;
  titre: string;
  inconnu: boolean;
  heure: string;
  /** What the row's name adds to its text for a listener: which way the call went (a missed call or a
   * voicemail already says it), and when. */
  dit: string;
  icone: Icone;
  detail: string;
  badge: number;
  numero: string | null;
  vocal: LigneStandard['vocal'] | null;
  debut: string;
  video: boolean;
  source: LigneHisto;
}

export function lieu(l: LigneHisto, bureau: boolean): string | null {
  if (l.numero && estPoste(l.numero)) return `Poste ${numeroPoste(l.numero)}`;
  if (l.distante?.interne && !l.numero) return 'Poste du cabinet';
  if (l.fiche) return 'Client Dorsaline';
  if (!l.numero) return null;
  const g = genreNumero(l.numero);
  if (g && bureau && l.manque && g.startsWith('La Réunion, ')) return g.slice('La Réunion, '.length);
  return g;
}

export function ligneAffichee(l: LigneHisto, bureau: boolean, maintenant: Date): LigneAffichee {
  const vocal = l.distante?.vocal ?? null;
  const details: (string | null)[] = [];
  let icone: Icone;
  let sens: string | null = null;
  if (l.video) {
    icone = 'Camera';
    details.push(l.manque ? 'Visio manquée' : 'Visio');
    if (!l.manque) sens = l.sens === 'sortant' ? 'visio émise' : 'visio reçue';
    if (l.dureeSecondes > 0) details.push(dureeHistorique(l.dureeSecondes));
  } else if (l.manque && !vocal) {
    icone = 'Manque';
    details.push('Manqué', lieu(l, bureau));
  } else if (vocal) {
    icone = 'Messagerie';
    details.push(bureau ? 'Vocal' : 'Message vocal', dureeVocal(vocal.duree ?? 0));
    if (vocal.transcription) details.push('transcrit');
  } else {
    icone = l.sens === 'sortant' ? 'Sortant' : 'Entrant';
    sens = l.sens === 'sortant' ? 'appel émis' : 'appel reçu';
    details.push(lieu(l, bureau));
    if (l.dureeSecondes > 0) details.push(dureeHistorique(l.dureeSecondes));
  }
  const titre = l.nom || (l.numero ? (estPoste(l.numero) ? `Poste ${numeroPoste(l.numero)}` : numeroLisible(l.numero)) : 'Numéro masqué');
  return {
    id: l.id,
    titre,
    inconnu: !l.nom,
    heure: etiquetteHeure(new Date(l.debut), maintenant),
    dit: [sens, momentDit(new Date(l.debut), maintenant)].filter(Boolean).join(', '),
    icone,
    detail: details.filter((d): d is string => !!d).join(' · '),
    badge: vocal && !l.vu ? 1 : 0,
    numero: l.numero,
    vocal,
    debut: l.debut,
    video: l.video,
    source: l,
  };
}

export interface Groupe {
  titre: string;
  lignes: LigneAffichee[];
}

function personne(l: LigneAffichee): string {
  return l.inconnu ? `n:${l.numero ? neufDerniers(l.numero) : ''}` : `p:${normaliser(l.titre)}`;
}

/** Consecutive lines of one person, one icon and one day; voicemail lines stay alone. */
export function grouper(lignes: LigneAffichee[]): Groupe[] {
  const groupes: Groupe[] = [];
  for (const l of lignes) {
    const dernier = groupes[groupes.length - 1];
    const tete = dernier?.lignes[0];
    const ensemble =
      tete &&
      !l.vocal &&
      !tete.vocal &&
      personne(l) === personne(tete) &&
      l.icone === tete.icone &&
      l.source.manque === tete.source.manque &&
      memeJour(new Date(l.debut), new Date(tete.debut));
    if (ensemble) dernier.lignes.push(l);
    else groupes.push({ titre: l.titre, lignes: [l] });
  }
  return groupes.map((g) => (g.lignes.length > 1 ? { ...g, titre: `${g.titre} (${g.lignes.length})` } : g));
}

/** Today's missed calls to deal with, one per number, unless a later call with that number was answered. */
export function manquesATraiter(lignes: LigneHisto[], maintenant: Date): LigneHisto[] {
  const minuit = new Date(maintenant.getFullYear(), maintenant.getMonth(), maintenant.getDate()).getTime();
  const vus = new Set<string>();
  const retenus: LigneHisto[] = [];
  const tries = [...lignes].sort((a, b) => Date.parse(b.debut) - Date.parse(a.debut));
  for (const l of tries) {
    if (!l.numero) continue;
    const cle = neufDerniers(l.numero);
    const repondu = l.issue === 'ABOUTI' || l.dureeSecondes > 0;
    if (repondu) {
      vus.add(cle);
      continue;
    }
    if (!l.manque || l.distante?.vocal || Date.parse(l.debut) < minuit || vus.has(cle)) continue;
    vus.add(cle);
    retenus.push(l);
  }
  return retenus;
}

export interface LotStandard {
  cabinet: string | null;
  lignes: LigneStandard[];
  suite: string | null;
  aVoir: number;
}

export interface Historique {
  depuisStandard: boolean;
  lots: LotStandard[];
  locales: LigneLocale[];
  lignes: LigneHisto[];
  aVoir: number;
}

/** The firms to ask: the station's firms when there are several, else one request without firm. */
export function cabinetsDemandes(cabinets: unknown): (string | null)[] {
  return Array.isArray(cabinets) && cabinets.length > 1 ? cabinets.filter((c): c is string => typeof c === 'string') : [null];
}

async function lirePage(invoquer: Invoquer, cabinet: string | null, avant: string | null): Promise<LotStandard> {
  const requete: [string, string][] = [['limite', '50']];
  if (avant) requete.push(['avant', avant]);
  if (cabinet) requete.push(['organisation', cabinet]);
  const r = await invoquer('api_poste', {
    methode: 'GET',
    chemin: '/postes/historique',
    requete,
  });
  if (!r || !estSucces(r)) throw new Error('historique');
  const corps = corpsLu<{ appels: LigneStandard[]; suite: string | null; aVoir: number }>(r);
  return { cabinet, lignes: Array.isArray(corps?.appels) ? corps.appels : [], suite: corps?.suite ?? null, aVoir: Number(corps?.aVoir ?? 0) || 0 };
}

async function lireLocales(invoquer: Invoquer, avant: LigneLocale[]): Promise<LigneLocale[]> {
  try {
    const l = await invoquer('historique', {});
    return Array.isArray(l) ? l : avant;
  } catch {
    return avant;
  }
}

function construire(lots: LotStandard[] | null, locales: LigneLocale[], manquesNonVus: number): Historique {
  if (!lots) return { depuisStandard: false, lots: [], locales, lignes: locales.map(depuisLocale).filter((l) => !estEcoute(l.nom)), aVoir: manquesNonVus };
  const standard = lots.flatMap((lot) => lot.lignes.map((s) => depuisStandard(s, locales, lot.cabinet)));
  return { depuisStandard: true, lots, locales, lignes: assembler(standard, locales), aVoir: lots.reduce((n, l) => n + l.aVoir, 0) };
}

/** The first page of every firm's switch history with the program's lines; those lines alone when a firm does not answer. */
async function avecPremieresPages(invoquer: Invoquer, cabinets: unknown, locales: LigneLocale[], manquesNonVus: number): Promise<Historique> {
  try {
    const lots = await Promise.all(cabinetsDemandes(cabinets).map((c) => lirePage(invoquer, c, null)));
    return construire(lots, locales, manquesNonVus);
  } catch {
    return construire(null, locales, manquesNonVus);
  }
}

/** One round of reading: every firm must answer, else the program's own history. */
export async function lireHistorique(
  invoquer: Invoquer,
  apparie: boolean,
  cabinets: unknown,
  manquesNonVus: number,
  avant: LigneLocale[] = [],
): Promise<Historique> {
  const locales = await lireLocales(invoquer, avant);
  if (!apparie) return construire(null, locales, manquesNonVus);
  return avecPremieresPages(invoquer, cabinets, locales, manquesNonVus);
}

/** What a new snapshot asks to read again: the program's own lines, the switch's first pages, or both. */
export interface Besoin {
  locales: boolean;
  standard: boolean;
}

/** The snapshot's members the history follows. */
export interface Reperes {
  apparie: boolean;
  cabinets: string;
  appels: number;
  revision: unknown;
}

/**
 * A new pairing or set of firms reads everything; a new revision is a change of the program's own lines
 * only; a call leaving the snapshot may have added a line on the switch. A call that starts changes neither
 * list, so it reads nothing.
 */
export function aRelire(avant: Reperes | null, apres: Reperes): Besoin {
  if (!avant || avant.apparie !== apres.apparie || avant.cabinets !== apres.cabinets) return { locales: true, standard: true };
  return { locales: avant.revision !== apres.revision, standard: apres.apparie && apres.appels < avant.appels };
}

/**
 * The program's own lines are read again only while a screen shows them: each reading is the whole list (up
 * to 2,000 lines), and a day of calls placed from another screen would otherwise read it once per call. A
 * change met while no screen shows them is read when the first one comes; the first reading and a reset
 * (new pairing or firms) are never put off.
 */
export class LecteursLocales {
  private lecteurs = 0;
  private enAttente = false;

  /** What to read now of `besoin`; `dejaLu`: a reading has been shown already. */
  filtrer(besoin: Besoin, remise: boolean, dejaLu: boolean): Besoin {
    if (besoin.locales && !remise && dejaLu && this.lecteurs === 0) {
      this.enAttente = true;
      return { ...besoin, locales: false };
    }
    if (besoin.locales) this.enAttente = false;
    return besoin;
  }

  /** A screen that shows the lines comes; `relire` is called when a change waits. Returns its departure. */
  venir(relire: () => void): () => void {
    this.lecteurs += 1;
    if (this.enAttente) {
      this.enAttente = false;
      relire();
    }
    let parti = false;
    return () => {
      if (parti) return;
      parti = true;
      this.lecteurs -= 1;
    };
  }
}

/**
 * Reads only what changed and assembles it with the rest of the last reading. A switch that did not answer
 * last time is asked again only when its own lines may have changed.
 */
export async function relireHistorique(
  invoquer: Invoquer,
  avant: Historique | null,
  besoin: Besoin,
  apparie: boolean,
  cabinets: unknown,
  manquesNonVus: number,
): Promise<Historique> {
  if (!avant || (besoin.locales && besoin.standard)) return lireHistorique(invoquer, apparie, cabinets, manquesNonVus, avant?.locales ?? []);
  const locales = besoin.locales ? await lireLocales(invoquer, avant.locales) : avant.locales;
  if (!apparie) return construire(null, locales, manquesNonVus);
  if (!besoin.standard) return construire(avant.depuisStandard ? avant.lots : null, locales, manquesNonVus);
  return avecPremieresPages(invoquer, cabinets, locales, manquesNonVus);
}

/**
 * One reading at a time: what is asked while one runs is gathered and read once after it; a reset (new
 * pairing or firms) drops the running reading's result.
 */
export class Relecture {
  private besoin: Besoin = { locales: false, standard: false };
  private enCours = false;
  private generation = 0;
  private fini = false;

  constructor(
    private readonly lire: (avant: Historique | null, besoin: Besoin) => Promise<Historique>,
    private readonly dernier: () => Historique | null,
    private readonly rendre: (h: Historique) => void,
  ) {}

  demander(b: Besoin, remise = false): void {
    if (remise) this.generation += 1;
    this.besoin = { locales: this.besoin.locales || b.locales, standard: this.besoin.standard || b.standard };
    if (!this.enCours) void this.boucler();
  }

  arreter(): void {
    this.fini = true;
  }

  private async boucler(): Promise<void> {
    this.enCours = true;
    try {
      while (!this.fini && (this.besoin.locales || this.besoin.standard)) {
        const b = this.besoin;
        const generation = this.generation;
        this.besoin = { locales: false, standard: false };
        const h = await this.lire(this.dernier(), b);
        if (this.fini) return;
        if (generation === this.generation) this.rendre(h);
      }
    } finally {
      this.enCours = false;
    }
  }
}

/** The next page of every firm that has a cursor. */
export async function lireSuite(invoquer: Invoquer, h: Historique, manquesNonVus: number): Promise<Historique> {
  if (!h.depuisStandard) return h;
  try {
    const lots = await Promise.all(
      h.lots.map(async (lot) => {
        if (!lot.suite) return lot;
        const p = await lirePage(invoquer, lot.cabinet, lot.suite);
        return { ...p, lignes: [...lot.lignes, ...p.lignes] };
      }),
    );
    return construire(lots, h.locales, manquesNonVus);
  } catch {
    return h;
  }
}

/** Marks the switch's unseen lines seen, firm by firm (at most 200 ids per request). */
export async function marquerVus(invoquer: Invoquer, h: Historique): Promise<Historique> {
  if (!h.depuisStandard) return h;
  const lots = await Promise.all(
    h.lots.map(async (lot) => {
      const ids = lot.lignes.filter((l) => !l.vu).map((l) => l.id).slice(0, 200);
      if (!ids.length) return lot.aVoir > 0 ? { ...lot, aVoir: 0 } : lot;
      const corps: Record<string, unknown> = { ids };
      if (lot.cabinet) corps.organisation = lot.cabinet;
      try {
        const r = await invoquer('api_poste', { methode: 'POST', chemin: '/postes/historique/vus', corps });
        if (!r || !estSucces(r)) return lot;
        const faits = new Set(ids);
        return { ...lot, aVoir: 0, lignes: lot.lignes.map((l) => (faits.has(l.id) ? { ...l, vu: true } : l)) };
      } catch {
        return lot;
      }
    }),
  );
  return construire(lots, h.locales, 0);
}

/** The station threads holding an unread voice message from someone else. */
export function filsVocauxNonLus(messages: { fil: string; moi: boolean; vocal: boolean; nonLu: boolean }[]): number {
  return new Set(messages.filter((m) => m.vocal && m.nonLu && !m.moi).map((m) => m.fil)).size;
}
