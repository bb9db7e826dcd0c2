// Position sharing in a service conversation: the map tile a position message shows, the words of the
// device's refusals, and the reading of a `position_v2` event (a fix, a failed fix, or the end).

export interface PositionFil {
  lat: number;
  lon: number;
  /** The end of a live sharing (RFC 3339), null for a single position. */
  jusqua: string | null;
  /** A live sharing that was stopped or ran out. */
  fini: boolean;
}

export type Fixe = { lat: number; lon: number; precision: number };

export const durees = [
  { duree: '15min', libelle: '15 min' },
  { duree: '1h', libelle: '1 h' },
  { duree: '8h', libelle: '8 h' },
] as const;

const zoom = 15;

/** The OpenStreetMap tile holding the point, at street level. */
export function tuileCarte(lat: number, lon: number): string {
  const n = 2 ** zoom;
  const x = Math.min(n - 1, Math.max(0, Math.floor(((lon + 180) / 360) * n)));
  const r = (Math.max(-85.0511, Math.min(85.0511, lat)) * Math.PI) / 180;
  const y = Math.min(n - 1, Math.max(0, Math.floor(((1 - Math.log(Math.tan(r) + 1 / Math.cos(r)) / Math.PI) / 2) * n)));
  return `https://tile.openstreetmap.org/${zoom}/${x}/${y}.png`;
}

/** The device's refusal in the thread's words: refused access, no fix found, or no position at all. */
export function textePositionRefusee(erreur: unknown): string {
  const t = typeof erreur === 'string' ? erreur : erreur instanceof Error ? erreur.message : '';
  if (/n'est pas autorisée/.test(t)) return "La position n'est pas autorisée pour Tarvenn.";
  if (t === "Position introuvable pour l'instant.") return t;
  return 'Cet appareil ne donne pas sa position.';
}

function nombre(v: unknown): number | null {
  return typeof v === 'number' && Number.isFinite(v) ? v : null;
}

/** A fix as the device gives it; null when a coordinate is missing or out of range. */
export function lireFixe(v: unknown): Fixe | null {
  const o = v && typeof v === 'object' ? (v as Record<string, unknown>) : null;
  const lat = nombre(o?.lat);
  const lon = nombre(o?.lon);
  if (lat === null || lon === null || Math.abs(lat) > 90 || Math.abs(lon) > 180) return null;
  return { lat, lon, precision: nombre(o?.precision) ?? 0 };
}

/** A position carried by a service message. */
export function lirePositionFil(v: unknown): PositionFil | null {
  const f = lireFixe(v);
  if (!f) return null;
  const o = v as Record<string, unknown>;
  return { lat: f.lat, lon: f.lon, jusqua: typeof o.jusqua === 'string' ? o.jusqua : null, fini: o.fini === true };
}

export type EvenementPosition = { etat: 'position'; fixe: Fixe } | { etat: 'erreur'; texte: string } | { etat: 'fin' } | null;

/** A `position_v2` event of the device's sharing. */
export function lireEvenementPosition(v: unknown): EvenementPosition {
  const o = v && typeof v === 'object' ? (v as Record<string, unknown>) : null;
  if (o?.etat === 'fin') return { etat: 'fin' };
  if (o?.etat === 'erreur') return { etat: 'erreur', texte: textePositionRefusee(o.texte) };
  if (o?.etat === 'position') {
    const fixe = lireFixe(o.position);
    return fixe ? { etat: 'position', fixe } : null;
  }
  return null;
}
