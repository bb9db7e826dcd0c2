// Seen flags (one-time tips, offers and permission cards), kept per owner in local storage under a salted
// hash; the two older key forms are read once and moved.
import { sha256Hex } from '../commun/empreinte';

export const prefixeDrapeaux = 'tarvenn.v2.ouverture.';
export const cleSel = 'tarvenn.v2.sel-ouverture';

export interface Stockage {
  getItem(k: string): string | null;
  setItem(k: string, v: string): void;
  removeItem(k: string): void;
  readonly length: number;
  key(i: number): string | null;
}

export function lireOuCreerSel(s: Stockage): string {
  const sel = s.getItem(cleSel);
  if (sel && /^[0-9a-f]{32}$/.test(sel)) return sel;
  const octets = crypto.getRandomValues(new Uint8Array(16));
  const nouveau = Array.from(octets, (o) => o.toString(16).padStart(2, '0')).join('');
  s.setItem(cleSel, nouveau);
  return nouveau;
}

export async function cleDrapeau(sel: string, proprietaire: string, plateforme: string, drapeau: string): Promise<string> {
  const h = (await sha256Hex(`${sel}:${proprietaire}`)).slice(0, 32);
  return `${prefixeDrapeaux}${h}.${plateforme}.${drapeau}`;
}

export async function clesAnciennes(proprietaire: string, plateforme: string, drapeau: string): Promise<string[]> {
  const h16 = (await sha256Hex(proprietaire)).slice(0, 16);
  return [
    `${prefixeDrapeaux}${h16}.${plateforme}.${drapeau}`,
    `${prefixeDrapeaux}${encodeURIComponent(proprietaire)}.${plateforme}.${drapeau}`,
  ];
}

const vusDansLaPage = new Set<string>();

/** Whether a flag was seen; no owner, or a storage failure, reads as seen. */
export async function drapeauVu(s: Stockage, proprietaire: string | null, plateforme: string, drapeau: string): Promise<boolean> {
  if (!proprietaire) return true;
  try {
    const cle = await cleDrapeau(lireOuCreerSel(s), proprietaire, plateforme, drapeau);
    if (vusDansLaPage.has(cle)) return true;
    if (s.getItem(cle) === '1') return true;
    for (const ancienne of await clesAnciennes(proprietaire, plateforme, drapeau)) {
      if (s.getItem(ancienne) === '1') {
        s.setItem(cle, '1');
        s.removeItem(ancienne);
        return true;
      }
    }
    return false;
  } catch {
    return true;
  }
}

export async function marquerDrapeau(s: Stockage, proprietaire: string | null, plateforme: string, drapeau: string): Promise<void> {
  if (!proprietaire) return;
  let cle: string;
  try {
    cle = await cleDrapeau(lireOuCreerSel(s), proprietaire, plateforme, drapeau);
  } catch {
    return;
  }
  vusDansLaPage.add(cle);
  try {
    s.setItem(cle, '1');
  } catch {
    // Kept seen for this page.
  }
}

/** Erasing the account's local data: every flag and the salt. */
export function effacerDrapeaux(s: Stockage): void {
  const cles: string[] = [];
  for (let i = 0; i < s.length; i++) {
    const k = s.key(i);
    if (k && k.startsWith(prefixeDrapeaux)) cles.push(k);
  }
  for (const k of cles) s.removeItem(k);
  s.removeItem(cleSel);
}
