// What the composer suggests while a word is typed: the word being typed after "@" (a member to mention)
// or "/" (a quick reply), the members and replies that match it, the text once a suggestion is taken, and
// the mentions a text carries when it is sent.
import { sansAccents } from '../commun/format';

export interface Jeton {
  declencheur: '@' | '/';
  /** What follows the trigger, up to the caret. */
  requete: string;
  /** Where the trigger stands; the word runs to the caret. */
  debut: number;
}

/** The word being typed at the caret when it starts with "@" or "/" at the start of the text or after a
 * space (so neither an address "a@b.fr" nor a path "et/ou" opens a menu); null otherwise. */
export function jetonEnCours(texte: string, curseur: number): Jeton | null {
  const avant = texte.slice(0, curseur);
  const m = /(^|\s)([@/])([^\s@/]*)$/u.exec(avant);
  if (!m) return null;
  return { declencheur: m[2] as '@' | '/', requete: m[3], debut: avant.length - m[3].length - 1 };
}

export interface Membre {
  id: string;
  nom: string;
}

/** The mention of the whole conversation, offered with the feature `mentionTous`. */
export const tous: Membre = { id: 'tous', nom: 'tous' };

const normal = sansAccents;

/** The members whose name, or one word of it, begins with the query (accents and case aside), "@tous" first
 * when allowed and matching; at most `max`. */
export function membresProposes(membres: Membre[], requete: string, avecTous: boolean, max = 8): Membre[] {
  const q = normal(requete);
  const va = (nom: string) => !q || normal(nom).split(/\s+/u).some((mot) => mot.startsWith(q)) || normal(nom).startsWith(q);
  const vus = new Set<string>();
  const r: Membre[] = avecTous && va(tous.nom) ? [tous] : [];
  for (const x of membres) {
    if (vus.has(x.id) || x.id === tous.id || !va(x.nom)) continue;
    vus.add(x.id);
    r.push(x);
  }
  return r.slice(0, max);
}

/** The text with the word [debut, curseur) replaced; the caret lands after the insertion. */
export function remplacer(texte: string, debut: number, curseur: number, par: string): { texte: string; curseur: number } {
  return { texte: texte.slice(0, debut) + par + texte.slice(curseur), curseur: debut + par.length };
}

const lettre = /[\p{L}\p{N}_]/u;

/** The ids a text mentions: each "@" at the start or after a non-letter, followed by the longest known name
 * (case aside) that ends before a non-letter. Names chosen from the menu come first in `connus`, so two
 * members of the same name resolve to the one picked. "@tous" counts only when allowed. Each id once, in
 * the order of the text. */
export function mentionsDuTexte(texte: string, connus: Membre[], avecTous: boolean): string[] {
  const candidats = avecTous ? [...connus, tous] : connus.filter((x) => x.id !== tous.id);
  const r: string[] = [];
  for (let i = texte.indexOf('@'); i >= 0; i = texte.indexOf('@', i + 1)) {
    if (i > 0 && lettre.test(texte[i - 1])) continue;
    const suite = texte.slice(i + 1).toLocaleLowerCase('fr');
    let choisi: Membre | null = null;
    for (const x of candidats) {
      const n = x.nom.toLocaleLowerCase('fr');
      if (!n || !suite.startsWith(n) || lettre.test(suite[n.length] ?? '')) continue;
      if (!choisi || n.length > choisi.nom.length) choisi = x;
    }
    if (choisi && !r.includes(choisi.id)) r.push(choisi.id);
  }
  return r;
}

export interface ReponseRapide {
  raccourci: string;
  texte: string;
}

/** The quick replies for a query: those whose shortcut begins with it first, then those whose shortcut or
 * text holds it (accents and case aside); all of them for an empty query; at most `max`. */
export function reponsesProposees(reponses: ReponseRapide[], requete: string, max = 8): ReponseRapide[] {
  const q = normal(requete);
  const debut = reponses.filter((r) => normal(r.raccourci).startsWith(q));
  const dedans = reponses.filter((r) => !debut.includes(r) && (normal(r.raccourci).includes(q) || normal(r.texte).includes(q)));
  return [...debut, ...dedans].slice(0, max);
}

/** The members to suggest from a conversation's `membres` [{`participant` or `compteId`, `nom`, `moi`}]:
 * the user (`moi` true) and entries without an id or a name left out. */
export function membresDe(v: unknown): Membre[] {
  return (Array.isArray(v) ? v : []).flatMap((x) => {
    if (!x || typeof x !== 'object' || (x as { moi?: unknown }).moi === true) return [];
    const o = x as Record<string, unknown>;
    const id = typeof o.participant === 'string' ? o.participant : typeof o.compteId === 'string' ? o.compteId : null;
    const nom = typeof o.nom === 'string' ? o.nom.trim() : '';
    return id && nom ? [{ id, nom }] : [];
  });
}
