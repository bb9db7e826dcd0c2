// Requests to the maker's account and phone services through `v2_requete`, the mapping of every answer to
// one of four states with its French text, and the capabilities record that gates features.
import { texteErreur } from '../pont/lectures';
import type { ArgumentsDe, Invoquer } from '../pont/types';
import { nomsFonctions, type NomFonction } from './fonctions';
import { objetOuNul as objet } from '../pont/lectures';

export type ReponseV2<T = unknown> =
  | { etat: 'ok'; v: T }
  | { etat: 'indisponible' }
  | { etat: 'injoignable'; message: string; statut: number; code?: string }
  | { etat: 'refus'; statut: number; message: string; code?: string; corps?: unknown };

export interface Capacites {
  version: string | null;
  niveau: 'compte' | 'cabinet' | null;
  cabinet: Record<string, unknown> | null;
  forfaitQor: Record<string, unknown> | null;
  fonctions: Set<NomFonction>;
  cabinets?: unknown[];
  /** Set when the service gave no answer (no reply, or a server failure): its features are then unknown,
   * not absent. */
  injoignable?: true;
}

export function capacitesVides(): Capacites {
  return { version: null, niveau: null, cabinet: null, forfaitQor: null, fonctions: new Set() };
}

const textesMotifs: Record<string, string> = {
  LECTURE_SEULE: 'Votre cabinet est suspendu : la messagerie du cabinet est en lecture seule.',
  FORFAIT_EPUISE: 'Le forfait Qor du cabinet est atteint pour ce mois-ci.',
  SANS_CABINET: "Réservé aux membres d'un cabinet.",
  DEJA_VU: "Déjà ouvert : ce contenu ne s'affichait qu'une fois.",
  INTERDIT: "Cet identifiant n'est pas autorisé",
  RECHERCHE: "Cette recherche n'est pas valable : tapez entre 2 et 60 caractères.",
  TROP: 'Trop de recherches : réessayez dans une minute.',
  COMPTE_SUSPENDU: 'Votre compte est suspendu : la recherche des clients est fermée.',
  INDISPONIBLE: "La recherche des clients n'est pas disponible pour le moment. Réessayez dans un instant.",
  SESSION_NON_FRAICHE:
    "Pour activer la connexion par empreinte, confirmez d'abord votre numéro par SMS : l'activation se fait dans les 15 minutes qui suivent.",
};

const textesStatuts: Record<number, string> = {
  401: 'Votre session a expiré. Reconnectez-vous.',
  403: "Vous n'avez pas le droit de faire cela.",
  404: 'Introuvable.',
  409: "Quelqu'un a modifié cet élément entre-temps. Rechargez.",
  429: 'Trop de demandes. Réessayez dans quelques minutes.',
};

const codeBrut = /^[A-Z_]+$/;

function majusculeInitiale(t: string): string {
  const [p, ...r] = Array.from(t);
  return p ? p.toLocaleUpperCase('fr') + r.join('') : t;
}

/** Maps one service answer {statut, corps}; `fonction` tells whether the request named a feature. */
export function lireReponseV2<T>(statut: number, corps: unknown, fonction?: string): ReponseV2<T> {
  if (statut >= 200 && statut <= 299) return { etat: 'ok', v: corps as T };
  if (statut === 404 && !fonction) return { etat: 'indisponible' };
  const c = objet(corps);
  const texte = (k: string) => (c && typeof c[k] === 'string' ? (c[k] as string) : undefined);
  const motif = texte('motif');
  if (statut >= 500) {
    const message = motif === 'INDISPONIBLE' ? textesMotifs.INDISPONIBLE : 'Le service ne répond pas. Réessayez dans un instant.';
    return motif !== undefined ? { etat: 'injoignable', message, statut, code: motif } : { etat: 'injoignable', message, statut };
  }
  const erreur = texte('erreur');
  const code = motif ?? texte('code') ?? (erreur !== undefined && codeBrut.test(erreur) ? erreur : undefined);
  let message: string;
  const delai = c ? c['reessayerDans'] : undefined;
  if (motif === 'TROP' && typeof delai === 'number' && delai > 0) {
    const n = Math.ceil(delai);
    message = `Trop de recherches : réessayez dans ${n} seconde${n === 1 ? '' : 's'}.`;
  } else if (motif !== undefined && motif in textesMotifs) {
    message = textesMotifs[motif];
  } else if (motif === undefined && code === 'INTERDIT') {
    message = textesMotifs.INTERDIT;
  } else {
    const libre = [texte('message'), erreur].find((t) => t !== undefined && t !== '' && t !== 'inconnu' && !codeBrut.test(t));
    message = libre !== undefined ? majusculeInitiale(libre) : (textesStatuts[statut] ?? "La demande n'a pas abouti.");
  }
  const r: ReponseV2<T> = { etat: 'refus', statut, message };
  if (code !== undefined) r.code = code;
  if (corps !== undefined) r.corps = corps;
  return r;
}

/** What a screen shows for a request that did not go through: the service's text, or, when the service
 * lacks the feature, the notice naming the action ("{fonction} n'est pas encore disponible sur votre
 * service."). */
export function texteEchec(r: Exclude<ReponseV2<unknown>, { etat: 'ok' }>, fonction: string): string {
  return r.etat === 'indisponible' ? `${fonction} n'est pas encore disponible sur votre service.` : r.message;
}

const cheminAdmis = /^\/(postes\/v2|comptes\/v2|api\/v1\/app)(\/[A-Za-z0-9_/-]+)$/;

export interface OptionsRequete {
  requete?: [string, string][];
  corps?: unknown;
  fonction?: NomFonction;
}

/** Sends one request; never throws. */
export async function requeteV2<T = unknown>(
  invoquer: Invoquer,
  capacites: Capacites | null,
  espace: 'poste' | 'compte',
  methode: string,
  chemin: string,
  options: OptionsRequete = {},
): Promise<ReponseV2<T>> {
  if (options.fonction && capacites && !capacites.injoignable && !capacites.fonctions.has(options.fonction)) return { etat: 'indisponible' };
  if (!cheminAdmis.test(chemin) || chemin.includes('..'))
    return { etat: 'injoignable', message: 'Le service ne répond pas.', statut: 0 };
  const args: ArgumentsDe<'v2_requete'> = {
    espace,
    methode,
    chemin,
    requete: (options.requete ?? []).filter(([, v]) => v !== ''),
  };
  if (methode.toUpperCase() !== 'GET') args.corps = options.corps ?? {};
  try {
    const r = await invoquer('v2_requete', args);
    return lireReponseV2<T>(Number(r?.statut), r?.corps, options.fonction);
  } catch (e) {
    return { etat: 'injoignable', message: texteErreur(e) || 'Le service ne répond pas.', statut: 0 };
  }
}

/** The capabilities record read from a service answer; a feature counts only when exactly true. */
export function lireCapacites(statut: number, corps: unknown): Capacites {
  const c = objet(corps);
  if (!(statut >= 200) || statut >= 500) return { ...capacitesVides(), injoignable: true };
  if (statut !== 200 || !c) return capacitesVides();
  const f = objet(c.fonctions) ?? {};
  const fonctions = new Set<NomFonction>(nomsFonctions.filter((n) => f[n] === true));
  const niveau = c.niveau === 'compte' || c.niveau === 'cabinet' ? c.niveau : null;
  const r: Capacites = {
    version: typeof c.version === 'string' ? c.version : null,
    niveau,
    cabinet: objet(c.cabinet),
    forfaitQor: objet(c.forfaitQor),
    fonctions,
  };
  if (Array.isArray(c.cabinets)) r.cabinets = c.cabinets;
  return r;
}

/** Reads the capabilities of a transport: GET /postes/v2/capacites or /comptes/v2/capacites. */
export async function lireCapacitesService(invoquer: Invoquer, transport: 'poste' | 'compte'): Promise<Capacites> {
  const chemin = transport === 'poste' ? '/postes/v2/capacites' : '/comptes/v2/capacites';
  try {
    const r = await invoquer('v2_requete', { espace: transport, methode: 'GET', chemin, requete: [] });
    return lireCapacites(Number(r?.statut), r?.corps);
  } catch {
    return { ...capacitesVides(), injoignable: true };
  }
}

/** When the next capabilities reading is due: 600 s with a version, 30 s without. */
export function delaiCapacites(c: Capacites): number {
  return c.version ? 600_000 : 30_000;
}

/** Identifiers spliced into service paths hold only these characters. */
export function identifiantSur(id: unknown): id is string {
  return typeof id === 'string' && /^[A-Za-z0-9_-]+$/.test(id);
}
