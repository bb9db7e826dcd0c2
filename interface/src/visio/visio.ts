// The rules of the video screens: the texts of a video call's states, the colleague's name of an
// incoming call, what opening a room does to the phone calls, which video is shown, and the pacing of
// the waits on the switch.
import { estPoste, numeroPoste } from '../commun/format';
import type { AppelInstantane } from '../pont/types';

export type EtatVisio = 'sonne' | 'accepte' | 'refuse' | 'manque' | 'occupe' | 'indisponible' | 'annule' | 'termine';

export interface AppelVisio {
  appel: string;
  etat: EtatVisio | string;
  lien: string | null;
}

export interface VisioEntrante {
  appel: string;
  nom: string;
  poste: string | null;
}

/** How long an outgoing video call may ring before the page cancels it, and how long an incoming list
 * is kept (the switch's 30 s plus a margin). */
export const sonnerieSortanteMs = 40_000;
export const listeEntranteMs = 35_000;
export const reessaiEtatMs = 2_000;
export const affichageFinMs = 2_600;

export const texteAppelTelephonique = 'Un appel téléphonique est en cours : terminez-le avant d\'ouvrir la visio.';
export const texteNonRelie = "La vidéo passe par le standard du cabinet : ce poste n'y est pas relié.";
export const texteVideoImpossible = 'Vidéo : avec un collègue ou un client joignable par lien.';
export const texteMasque = "Numéro masqué : impossible d'envoyer un lien vidéo.";

/** The sentence of a finished (or refused) video call; null for a state that has none. */
export function texteEtatVisio(etat: string, nom: string): string | null {
  switch (etat) {
    case 'refuse':
      return `${nom} a refusé l’appel vidéo.`;
    case 'manque':
      return `${nom} ne répond pas.`;
    case 'occupe':
      return `${nom} est déjà en ligne.`;
    case 'indisponible':
      return `${nom} n’est pas joignable en vidéo pour le moment.`;
    case 'annule':
      return 'Appel vidéo annulé.';
    case 'termine':
      return 'Appel vidéo terminé.';
    default:
      return null;
  }
}

/** Reads a video call record; null when it has no id. */
export function lireAppelVisio(v: unknown): AppelVisio | null {
  if (!v || typeof v !== 'object') return null;
  const o = v as Record<string, unknown>;
  if (typeof o.appel !== 'string' || !o.appel) return null;
  return { appel: o.appel, etat: typeof o.etat === 'string' ? o.etat : '', lien: typeof o.lien === 'string' && o.lien ? o.lien : null };
}

interface EntreeAnnuaire {
  nom?: unknown;
  numero?: unknown;
  agence?: unknown;
}

function entreeAnnuaire(annuaire: unknown, poste: string | null): EntreeAnnuaire | null {
  if (!poste) return null;
  const d = (annuaire as { destinataires?: unknown } | null)?.destinataires;
  return (Array.isArray(d) ? (d as EntreeAnnuaire[]) : []).find((x) => x && x.numero === poste) ?? null;
}

/** The colleague's name: the directory's when the given one is empty, is the station number, or is
 * "un collègue" / "votre collègue" in any case. */
export function nomCollegue(nom: string, poste: string | null, annuaire: unknown): string {
  const n = nom.trim();
  const generique = !n || n === poste || /^(un|votre) collègue$/i.test(n);
  if (!generique) return n;
  const e = entreeAnnuaire(annuaire, poste);
  return typeof e?.nom === 'string' && e.nom ? e.nom : n || poste || '';
}

/** The agency of a colleague's station, when the directory names one. */
export function agenceCollegue(poste: string | null, annuaire: unknown): string | null {
  const a = entreeAnnuaire(annuaire, poste)?.agence;
  return typeof a === 'string' && a ? a : null;
}

/** Reads the incoming list of `visio_entrants` (command or event). */
export function lireEntrants(v: unknown, annuaire: unknown): VisioEntrante[] {
  if (!Array.isArray(v)) return [];
  const r: VisioEntrante[] = [];
  for (const x of v as Record<string, unknown>[]) {
    if (!x || typeof x.appel !== 'string' || !x.appel) continue;
    const de = (x.de && typeof x.de === 'object' ? x.de : {}) as { nom?: unknown; poste?: unknown };
    const poste = typeof de.poste === 'string' && de.poste ? de.poste : null;
    r.push({ appel: x.appel, poste, nom: nomCollegue(typeof de.nom === 'string' ? de.nom : '', poste, annuaire) });
  }
  return r;
}

function posteAppel(a: AppelInstantane): string | null {
  const n = typeof a.numero === 'string' ? a.numero : '';
  return n && estPoste(n) ? numeroPoste(n) : null;
}

/** The incoming video call to show: the first, while no phone call is open or while the open calls are
 * all with the caller's own station. */
export function entrantAffiche(entrants: VisioEntrante[], appels: AppelInstantane[]): VisioEntrante | null {
  const ouverts = appels.filter((a) => a.phase !== 'termine');
  const premier = entrants[0] ?? null;
  if (!premier) return null;
  if (!ouverts.length) return premier;
  return premier.poste && ouverts.every((a) => posteAppel(a) === premier.poste) ? premier : null;
}

export type DecisionSalle = { genre: 'refus'; texte: string } | { genre: 'ouvrir'; tenir: string[]; demander: string[] };

/** What opening a room does to the phone calls: any call not established refuses; the call with the
 * room's station is held without asking; the other established calls are held once the user agrees. */
export function decisionSalle(appels: AppelInstantane[], poste: string | null): DecisionSalle {
  const ouverts = appels.filter((a) => a.phase !== 'termine');
  if (ouverts.some((a) => a.phase !== 'en_cours')) return { genre: 'refus', texte: texteAppelTelephonique };
  const tenir: string[] = [];
  const demander: string[] = [];
  for (const a of ouverts) (poste && posteAppel(a) === poste ? tenir : demander).push(a.id);
  return { genre: 'ouvrir', tenir, demander };
}

export type ChoixVideo = { genre: 'collegue'; cible: string } | { genre: 'client'; numero: string } | { genre: 'refus'; texte: string };

/** Starting a video from a number: a station calls the colleague, 8 digits or more send a client a link. */
export function choixVideo(numero: string, standardRelie: boolean): ChoixVideo {
  if (!standardRelie) return { genre: 'refus', texte: texteNonRelie };
  const n = numero.trim();
  if (!n || /anonym|masqu|^unknown$/i.test(n)) return { genre: 'refus', texte: texteMasque };
  if (estPoste(n)) return { genre: 'collegue', cible: numeroPoste(n) };
  if (n.replace(/\D/g, '').length >= 8) return { genre: 'client', numero: n };
  return { genre: 'refus', texte: texteVideoImpossible };
}

/** The pause before the next wait on an open room: 5 s after a failure, 3 s when the switch answered
 * within 1.5 s, none otherwise. */
export function pauseSalle(dureeMs: number, echec: boolean): number {
  if (echec) return 5_000;
  return dureeMs < 1_500 ? 3_000 : 0;
}
