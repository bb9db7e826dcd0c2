// The settings screens' rules that do not depend on the page: the station's state texts, the bounds of the
// values the screens may send, the pairing codes as typed, the transfer directory and the shortcut names.
import type { Destinataire, Instantane } from '../pont/types';
import { objetOuNul as objet } from '../pont/lectures';

type Objet = Record<string, unknown>;

const texte = (v: unknown): string | null => (typeof v === 'string' && v !== '' ? v : null);

/** The sections of "Poste et standard", in their order, with their screen titles. */
export const sections = [
  { id: 'reception', nom: 'Réception des appels', titre: 'Réception des appels' },
  { id: 'sortants', nom: 'Appels sortants', titre: 'Appels sortants' },
  { id: 'dorsaline', nom: 'Dorsaline', titre: 'Dorsaline' },
  { id: 'audio', nom: 'Audio', titre: 'Audio et appels' },
  { id: 'enregistrement', nom: 'Enregistrement', titre: 'Enregistrement' },
  { id: 'transferts', nom: 'Transferts', titre: 'Transferts' },
  { id: 'diagnostic', nom: 'Diagnostic', titre: 'Diagnostic' },
  { id: 'general', nom: 'Général', titre: 'Notifications et général' },
] as const;
export type IdSection = (typeof sections)[number]['id'];

export function estSection(v: unknown): v is IdSection {
  return sections.some((s) => s.id === v);
}

/** The switch's state as the index subtitle reads it. */
export function etatStandard(i: Instantane | null): 'connecté' | 'connexion…' | 'déconnecté du standard' | 'non relié' {
  const s = objet(i?.standard);
  if (!s || s.configure !== true) return 'non relié';
  if (s.etat === 'inscrit') return 'connecté';
  if (s.etat === 'demarrage' || s.etat === 'inscription') return 'connexion…';
  return 'déconnecté du standard';
}

export function standardConfigure(i: Instantane | null): boolean {
  return objet(i?.standard)?.configure === true;
}

export function fiche(i: Instantane | null): Objet | null {
  return objet(objet(i?.standard)?.fiche);
}

/** "{nom du poste} · {état}" under "Poste et standard" in the index. */
export function sousTitrePoste(i: Instantane | null): string {
  return `${texte(fiche(i)?.libelle) ?? 'Ce poste'} · ${etatStandard(i)}`;
}

/** The status row at the top of "Poste et standard". */
export function lignePoste(i: Instantane | null): { nom: string; detail: string; raison?: string } {
  const f = fiche(i);
  const nom = texte(f?.libelle) ?? 'Ce poste';
  if (!standardConfigure(i)) return { nom, detail: 'Pas encore relié au standard d’un cabinet' };
  const r = { nom, detail: [etatStandard(i), texte(f?.cabinet)].filter(Boolean).join(' · ') };
  // The engine's reason while the switch is not registered.
  const raison = etatStandard(i) === 'connecté' ? undefined : texte(objet(i?.standard)?.detail)?.trim();
  return raison ? { ...r, raison } : r;
}

/** Whether the practice-management link applies to this station (its row and section are shown). */
export function dorsalineApplicable(i: Instantane | null): boolean {
  const d = objet(i?.dorsaline);
  const annuaire = objet(i?.annuaire);
  return d?.appaire === true || d?.cleIdentification === true || annuaire?.dorsaline === true;
}

/** The station's pairing code as typed: upper-cased, nothing else changed (the native side reads it). */
export function codeStandardSaisi(v: string): string {
  return v.toUpperCase();
}

/** The 8-character relay code, shown as "XXXX-XXXX"; only letters and digits are kept. */
export function codeRelaisSaisi(v: string): string {
  const brut = v
    .toUpperCase()
    .replace(/[^A-Z0-9]/g, '')
    .slice(0, 8);
  return brut.length > 4 ? `${brut.slice(0, 4)}-${brut.slice(4)}` : brut;
}

export function codeRelaisComplet(v: string): boolean {
  return /^[A-Z0-9]{4}-[A-Z0-9]{4}$/.test(v);
}

/** The values the screens may send, each with its bounds: anything else stays unsent. */
export const bornes = {
  volumeSonnerie: { min: 0, max: 100, pas: 5 },
  gainMicro: { min: -12, max: 12, pas: 1 },
  keepalive: { min: 0, max: 600, pas: 1 },
} as const;

/** A typed number within its bounds and on its step, else null. */
export function nombreBorne(saisie: string, b: { min: number; max: number; pas: number }): number | null {
  const t = saisie.trim();
  if (!/^[+-]?\d+$/.test(t)) return null;
  const n = Number(t);
  if (n < b.min || n > b.max || (n - b.min) % b.pas !== 0) return null;
  return n;
}

/** Digits only, spaces and dots dropped: how two directory numbers are compared. */
export function numeroCompare(n: string): string {
  return n.replace(/[\s.\-()]/g, '');
}

/** One recipient of the transfer directory, as the settings record keeps it. */
export type EntreeAnnuaire = Destinataire;

export function annuaireTransfert(i: Instantane | null): EntreeAnnuaire[] {
  const a: unknown = i?.reglages?.annuaireTransfert;
  return Array.isArray(a) ? (a.filter((e) => objet(e) && typeof (e as Objet).nom === 'string' && typeof (e as Objet).numero === 'string') as EntreeAnnuaire[]) : [];
}

export const texteDejaDansAnnuaire = 'Ce poste ou ce numéro est déjà dans l’annuaire.';

/** The whole list with one more recipient, or the refusal text when the station or number is already
 * there (in this station's list or in the firm's directory). */
export function ajouterDestinataire(
  liste: EntreeAnnuaire[],
  cabinet: { numero?: unknown }[],
  nouveau: { nom: string; numero: string; genre: 'conseiller' | 'agence' },
): EntreeAnnuaire[] | string {
  const n = numeroCompare(nouveau.numero);
  if (!n || !nouveau.nom.trim()) return 'Indiquez un nom et un poste ou un numéro.';
  const present = [...liste, ...cabinet].some((e) => typeof e.numero === 'string' && numeroCompare(e.numero) === n);
  if (present) return texteDejaDansAnnuaire;
  return [...liste, { nom: nouveau.nom.trim(), numero: nouveau.numero.trim(), genre: nouveau.genre }];
}

/** The five global shortcuts, in their order. */
export const actionsRaccourcis = [
  { cle: 'decrocher', nom: 'Décrocher', defaut: 'Ctrl+Alt+D' },
  { cle: 'raccrocher', nom: 'Raccrocher', defaut: 'Ctrl+Alt+H' },
  { cle: 'muet', nom: 'Muet', defaut: 'Ctrl+Alt+M' },
  { cle: 'composer', nom: 'Composer (fenêtre au premier plan)', defaut: 'Ctrl+Alt+K' },
  { cle: 'transferer', nom: 'Transférer l’appel en cours', defaut: 'Ctrl+Alt+T' },
] as const;

/** A stored shortcut with this desktop's key names ("Ctrl+Maj+D"); empty reads "Aucun". */
export function texteRaccourci(stocke: string): string {
  if (!stocke.trim()) return 'Aucun';
  const noms: Record<string, string> = { shift: 'Maj', control: 'Ctrl', ctrl: 'Ctrl', alt: 'Alt', super: 'Super', meta: 'Super', cmd: 'Super' };
  return stocke
    .split('+')
    .map((p) => noms[p.toLowerCase()] ?? p)
    .join('+');
}

/** The stored form of a key press ("Ctrl+Alt+D"), or null while only modifiers are held or without one. */
export function raccourciDepuisTouche(e: { key: string; ctrlKey: boolean; altKey: boolean; shiftKey: boolean; metaKey: boolean }): string | null {
  if (['Control', 'Alt', 'Shift', 'Meta', 'AltGraph', 'Dead'].includes(e.key)) return null;
  const mods = [e.ctrlKey && 'Ctrl', e.altKey && 'Alt', e.shiftKey && 'Shift', e.metaKey && 'Super'].filter(Boolean) as string[];
  if (!mods.length || (mods.length === 1 && mods[0] === 'Shift')) return null;
  const touche = e.key.length === 1 ? e.key.toUpperCase() : e.key;
  return [...mods, touche].join('+');
}
