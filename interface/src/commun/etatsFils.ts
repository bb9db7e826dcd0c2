// The state of each row of the discussions list as the service keeps it (GET /etats): unread count, pinned,
// muted (until when) and archived; the rules of the row actions: at most three pinned conversations, the
// mute durations, pinned rows first, archived rows apart.

export interface EtatFil {
  nonLus: number;
  epingle: boolean;
  /** Muted: until `silenceJusqua`, or for good when it is null. */
  silencieux: boolean;
  silenceJusqua: string | null;
  archive: boolean;
}

export const etatVide: EtatFil = { nonLus: 0, epingle: false, silencieux: false, silenceJusqua: null, archive: false };

/** The states of a GET /etats answer by row id (a conversation id, or a station thread's key); an entry
 * without an id is left out, a count that is not a whole number ≥ 0 reads 0. */
export function lireEtats(v: unknown): Map<string, EtatFil> {
  const etats = (v as { etats?: unknown } | null)?.etats;
  const r = new Map<string, EtatFil>();
  if (!Array.isArray(etats)) return r;
  for (const e of etats as Record<string, unknown>[]) {
    if (!e || typeof e.id !== 'string' || !e.id) continue;
    const n = e.nonLus;
    r.set(e.id, {
      nonLus: typeof n === 'number' && Number.isInteger(n) && n >= 0 ? n : 0,
      epingle: e.epingle === true,
      silencieux: e.silencieux === true,
      silenceJusqua: typeof e.silenceJusqua === 'string' && e.silenceJusqua ? e.silenceJusqua : null,
      archive: e.archive === true,
    });
  }
  return r;
}

/** Whether a row is muted at `maintenant`: a mute whose end has passed no longer holds. */
export function estSilencieux(e: EtatFil | undefined, maintenant: number): boolean {
  if (!e?.silencieux) return false;
  if (e.silenceJusqua === null) return true;
  const fin = Date.parse(e.silenceJusqua);
  return Number.isNaN(fin) || fin > maintenant;
}

export const maxEpingles = 3;
export const texteTropEpingles = 'Trois conversations épinglées au plus.';

/** Whether the row `id` may be pinned: at most three pinned rows, that one not counted. */
export function peutEpingler(etats: ReadonlyMap<string, Pick<EtatFil, 'epingle'>>, id: string): boolean {
  let n = 0;
  for (const [cle, e] of etats) if (e.epingle && cle !== id) n += 1;
  return n < maxEpingles;
}

export const silences = [
  { libelle: '8 heures', duree: 8 * 3600_000 },
  { libelle: '1 semaine', duree: 7 * 24 * 3600_000 },
  { libelle: 'Toujours', duree: null },
] as const;

/** The end of a mute of `duree` ms from `maintenant` (null: for good). */
export function finSilence(duree: number | null, maintenant: number): string | null {
  return duree === null ? null : new Date(maintenant + duree).toISOString();
}

export const texteSilenceReserve = 'Le silencieux se règle pour les groupes et les conversations';

/** The rows not archived, pinned first, each group in its given order; or, for the archive, only the
 * archived rows. */
export function rangerLignes<T extends { id: string }>(lignes: T[], etats: ReadonlyMap<string, Pick<EtatFil, 'epingle' | 'archive'>>, archivees = false): T[] {
  const gardees = lignes.filter((l) => (etats.get(l.id)?.archive === true) === archivees);
  return [...gardees.filter((l) => etats.get(l.id)?.epingle), ...gardees.filter((l) => !etats.get(l.id)?.epingle)];
}

/** The accessible text of an unread count. */
export function libelleNonLus(n: number): string {
  return `${n} non lus`;
}
