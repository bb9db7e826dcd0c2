// The dial pad's rules: what may be typed, how letters spell on the keypad, how station logins read, and
// how the candidates (colleagues, stations, contacts, history, clients) match the typed text.
import type { AnnuaireInstantane } from '../pont/instantane';
import { estPoste, normaliser, numeroLisible } from '../commun/format';
import { origines } from '../commun/carnet';

export const longueurMax = 32;
const admis = /[0-9*#+ A-Za-zÀ-ÖØ-öø-ÿ]/;

/** Appends typed text, keeping only accepted characters, at most 32. */
export function ajouterSaisie(texte: string, ajout: string, lettres = true): string {
  let r = texte;
  for (const c of Array.from(ajout)) {
    if (r.length >= longueurMax) break;
    if (!admis.test(c)) continue;
    if (!lettres && !/[0-9*#+]/.test(c)) continue;
    r += c;
  }
  return r;
}

/** Pasted text keeps only digits, "*", "#" and "+". */
export function filtrerCollage(t: string): string {
  return t.replace(/[^0-9*#+]/g, '');
}

export function contientLettre(t: string): boolean {
  return /[A-Za-zÀ-ÖØ-öø-ÿ]/.test(t);
}

const touches: Record<string, string> = { '2': 'abc', '3': 'def', '4': 'ghi', '5': 'jkl', '6': 'mno', '7': 'pqrs', '8': 'tuv', '9': 'wxyz' };
const chiffreDeLettre = new Map<string, string>();
for (const [c, ls] of Object.entries(touches)) for (const l of ls) chiffreDeLettre.set(l, c);

export const lettresTouche = (t: string) => (touches[t] ?? '').toUpperCase();

/** A word spelled on the keypad ("Juridique" → "587434783"). */
export function epeler(mot: string): string {
  return Array.from(normaliser(mot))
    .map((c) => chiffreDeLettre.get(c) ?? (/\d/.test(c) ? c : ''))
    .join('');
}

const appareils = new Set(['mac', 'pc', 'ordi', 'ordinateur', 'iphone', 'android', 'tel', 'tablette', 'ipad', 'poste', 'p']);
const capitaliser = (m: string) => (m ? m[0].toUpperCase() + m.slice(1) : m);

export function ressembleIdentifiant(nom: string): boolean {
  return /^[a-z0-9._-]+$/.test(nom);
}

/** A login-like station name in readable form ("mac-annaig" → "Poste Mac d'Annaig"). */
export function nomPosteLisible(nom: string): string {
  const mots = nom.split(/[-_.]/).filter((m) => m !== '');
  if (!mots.length || mots[0] === 'p' || mots.every((m) => /\d/.test(m))) return 'Poste du cabinet';
  if (appareils.has(mots[0]) && mots.length > 1) {
    const reste = mots.slice(1).map(capitaliser).join(' ');
    const elision = /^[aeiouhàâäéèêëîïôöùûü]/i.test(reste) ? "d'" : 'de ';
    return `Poste ${capitaliser(mots[0])} ${elision}${reste}`;
  }
  return `Poste ${mots.map(capitaliser).join(' ')}`;
}

export interface Candidat {
  nom: string;
  numero: string | null;
  detail: string;
  genre: 'poste' | 'membre' | 'contact' | 'historique' | 'client' | 'agence' | 'carnet' | 'telephone';
  idHistorique?: string;
  /** The address-book entry, for writing a first message. */
  idCarnet?: string;
}

function liste(corps: unknown, cles: string[]): Record<string, unknown>[] {
  if (Array.isArray(corps)) return corps as Record<string, unknown>[];
  const o = (corps ?? {}) as Record<string, unknown>;
  for (const k of cles) if (Array.isArray(o[k])) return o[k] as Record<string, unknown>[];
  return [];
}

/** The account's address book (GET /carnet) as pad candidates. */
export function candidatsCarnet(corps: unknown): Candidat[] {
  return liste(corps, ['contacts', 'entrees', 'carnet'])
    .filter((e) => e && typeof e.nom === 'string' && e.nom)
    .map((e) => ({
      nom: String(e.nom),
      numero: typeof e.numero === 'string' && e.numero ? e.numero : null,
      detail: origines[String(e.origine)] ?? '',
      genre: 'carnet' as const,
      ...(typeof e.id === 'string' ? { idCarnet: e.id } : {}),
    }));
}

/** The computer's contacts (`contacts_telephone`) when the authorisation allows reading them: the first number. */
export function candidatsTelephone(reponse: unknown): Candidat[] {
  const r = (reponse ?? {}) as { autorisation?: unknown; contacts?: unknown };
  if (r.autorisation !== 'accordee' && r.autorisation !== 'limitee') return [];
  return liste(r.contacts, [])
    .filter((c) => c && typeof c.nom === 'string' && c.nom)
    .map((c) => {
      const premier = Array.isArray(c.numeros) ? c.numeros[0] : undefined;
      const numero = typeof premier === 'string' ? premier : typeof (premier as { numero?: unknown })?.numero === 'string' ? String((premier as { numero: string }).numero) : null;
      return { nom: String(c.nom), numero, detail: numero ? numeroLisible(numero) : '', genre: 'telephone' as const };
    });
}

export interface Resultat {
  candidat: Candidat;
  score: number;
  debut: number;
  longueur: number;
}

/** Merges candidates of the same normalised name, a station winning. */
export function fusionnerCandidats(liste: Candidat[]): Candidat[] {
  const parNom = new Map<string, Candidat>();
  for (const c of liste) {
    const cle = normaliser(c.nom);
    if (!cle) continue;
    const deja = parNom.get(cle);
    if (!deja || (c.genre === 'poste' && deja.genre !== 'poste')) parNom.set(cle, c);
  }
  return [...parNom.values()];
}

function mots(nom: string): { mot: string; debut: number }[] {
  const r: { mot: string; debut: number }[] = [];
  const re = /[^\s'’-]+/g;
  let m: RegExpExecArray | null;
  while ((m = re.exec(nom))) r.push({ mot: m[0], debut: m.index });
  return r;
}

function correspondance(c: Candidat, saisie: string): Resultat | null {
  const t = saisie.trim();
  if (contientLettre(t)) {
    const n = normaliser(c.nom);
    const q = normaliser(t);
    if (n.startsWith(q)) return { candidat: c, score: 3, debut: 0, longueur: q.length };
    const mot = mots(n).find((m) => m.mot.startsWith(q));
    if (mot) return { candidat: c, score: 2, debut: mot.debut, longueur: q.length };
    if (q.length >= 3 && n.includes(q)) return { candidat: c, score: 2, debut: n.indexOf(q), longueur: q.length };
    return null;
  }
  const chiffres = t.replace(/\s/g, '');
  if (!/^\d{2,}$/.test(chiffres)) return null;
  const ms = mots(c.nom);
  for (let i = 0; i < ms.length; i++) {
    if (epeler(ms[i].mot).startsWith(chiffres)) return { candidat: c, score: i === 0 ? 3 : 2, debut: ms[i].debut, longueur: chiffres.length };
  }
  if (c.numero && !/^sips?:/i.test(c.numero) && c.numero.replace(/\D/g, '').includes(chiffres)) return { candidat: c, score: 1, debut: -1, longueur: 0 };
  return null;
}

/** Matching candidates, by score then name in French order, 50 at most. */
export function chercher(candidats: Candidat[], saisie: string): Resultat[] {
  return candidats
    .map((c) => correspondance(c, saisie))
    .filter((r): r is Resultat => r !== null)
    .sort((a, b) => b.score - a.score || a.candidat.nom.localeCompare(b.candidat.nom, 'fr'))
    .slice(0, 50);
}

/** The candidates of the pad from the snapshot's directory, the station's contacts and the history. */
export function candidatsInstantane(
  annuaire: AnnuaireInstantane | null | undefined,
  contacts: { nom: string; numeros?: { numero: string }[] }[] | null | undefined,
  historique: { id: string; nom: string | null; numero: string | null }[],
): Candidat[] {
  const liste: Candidat[] = [];
  const membres = annuaire?.membres ?? [];
  for (const m of membres) liste.push({ nom: m.nom, numero: m.numero ?? null, detail: 'Collègue', genre: m.numero ? 'poste' : 'membre' });
  const motsMembres = new Set(membres.flatMap((m) => normaliser(m.nom).split(' ')));
  for (const d of annuaire?.destinataires ?? []) {
    if (d.genre === 'agence') {
      liste.push({ nom: d.nom, numero: d.numero, detail: numeroLisible(d.numero), genre: 'agence' });
      continue;
    }
    let nom = d.nom;
    if (ressembleIdentifiant(d.nom)) {
      if (d.nom.split(/[-_.]/).some((m) => motsMembres.has(m))) continue;
      nom = nomPosteLisible(d.nom);
    }
    liste.push({ nom, numero: d.numero, detail: 'Collègue', genre: 'poste' });
  }
  for (const c of contacts ?? []) liste.push({ nom: c.nom, numero: c.numeros?.[0]?.numero ?? null, detail: c.numeros?.[0]?.numero ? numeroLisible(c.numeros[0].numero) : '', genre: 'contact' });
  for (const h of historique)
    if (h.nom && h.numero && !estPoste(h.numero)) liste.push({ nom: h.nom, numero: h.numero, detail: numeroLisible(h.numero), genre: 'historique', idHistorique: h.id });
  return fusionnerCandidats(liste);
}

/** The field once a call placed from `compose` (the field as it was when the call was asked) has left: what
 * was typed after it, kept; the field emptied when it no longer begins with what was dialled. */
export function retirerCompose(champ: string, compose: string): string {
  return champ.startsWith(compose) ? champ.slice(compose.length).trimStart() : '';
}
