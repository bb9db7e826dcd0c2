// The light markup of message texts, the one the formatting bar writes and the bubbles read: *gras*,
// _italique_, ~barré~ and `code` inside a line, "> " before a quoted line and "- " before a list item.
// Reading never drops a character: a marker that opens nothing stays plain text, so writing back what was
// read gives the text again. Texts are shown from this tree as elements, never as HTML.

export type StyleLigne = 'gras' | 'italique' | 'barre' | 'code';
export type StyleBloc = 'citation' | 'liste';
export type Style = StyleLigne | StyleBloc;

export type Noeud = string | { style: 'gras' | 'italique' | 'barre'; enfants: Noeud[] } | { style: 'code'; texte: string };

export interface Bloc {
  genre: 'paragraphe' | StyleBloc;
  /** One entry per line, read inline. */
  lignes: Noeud[][];
}

export const marqueurs: Record<StyleLigne, string> = { gras: '*', italique: '_', barre: '~', code: '`' };
const styleDe: Record<string, StyleLigne> = { '*': 'gras', _: 'italique', '~': 'barre', '`': 'code' };
export const prefixes: Record<StyleBloc, string> = { citation: '> ', liste: '- ' };

const espace = /\s/u;
/** What may stand just before an opening marker or just after a closing one. */
const bordOuvrant = /[\s([{"'«\-–—*_~`]/u;
const bordFermant = /[\s)\]}"'».,;:!?\-–—*_~`]/u;

/** The position of the marker closing the one opened at `i`, or -1. */
function fermeture(ligne: string, i: number): number {
  const m = ligne[i];
  for (let j = i + 2; j < ligne.length; j++) {
    if (ligne[j] !== m) continue;
    if (espace.test(ligne[j - 1])) continue;
    if (j + 1 === ligne.length || bordFermant.test(ligne[j + 1])) return j;
  }
  return -1;
}

/** One line read inline. */
export function lireLigne(ligne: string): Noeud[] {
  const r: Noeud[] = [];
  let brut = '';
  let i = 0;
  while (i < ligne.length) {
    const c = ligne[i];
    const style = styleDe[c];
    const ouvre = style && (i === 0 || bordOuvrant.test(ligne[i - 1])) && i + 1 < ligne.length && !espace.test(ligne[i + 1]);
    const j = ouvre ? fermeture(ligne, i) : -1;
    if (j < 0) {
      brut += c;
      i += 1;
      continue;
    }
    if (brut) r.push(brut);
    brut = '';
    const dedans = ligne.slice(i + 1, j);
    r.push(style === 'code' ? { style: 'code', texte: dedans } : { style, enfants: lireLigne(dedans) });
    i = j + 1;
  }
  if (brut) r.push(brut);
  return r;
}

function blocDe(ligne: string): Bloc['genre'] {
  if (ligne.startsWith(prefixes.citation)) return 'citation';
  if (ligne.startsWith(prefixes.liste)) return 'liste';
  return 'paragraphe';
}

/** A text read as blocks of consecutive lines of the same kind. */
export function lireTexte(texte: string): Bloc[] {
  const blocs: Bloc[] = [];
  for (const ligne of texte.split('\n')) {
    const genre = blocDe(ligne);
    const contenu = genre === 'paragraphe' ? ligne : ligne.slice(prefixes[genre].length);
    const dernier = blocs[blocs.length - 1];
    if (dernier?.genre === genre) dernier.lignes.push(lireLigne(contenu));
    else blocs.push({ genre, lignes: [lireLigne(contenu)] });
  }
  return blocs;
}

export function ecrireLigne(noeuds: Noeud[]): string {
  return noeuds
    .map((n) => (typeof n === 'string' ? n : n.style === 'code' ? `\`${n.texte}\`` : `${marqueurs[n.style]}${ecrireLigne(n.enfants)}${marqueurs[n.style]}`))
    .join('');
}

/** The text of blocks: what `lireTexte` read, written back. */
export function ecrireTexte(blocs: Bloc[]): string {
  return blocs
    .flatMap((b) => b.lignes.map((l) => (b.genre === 'paragraphe' ? '' : prefixes[b.genre]) + ecrireLigne(l)))
    .join('\n');
}

/** The text without its markup, for one-line previews. */
export function texteBrut(texte: string): string {
  const plat = (n: Noeud[]): string => n.map((x) => (typeof x === 'string' ? x : x.style === 'code' ? x.texte : plat(x.enfants))).join('');
  return lireTexte(texte)
    .flatMap((b) => b.lignes.map(plat))
    .join('\n');
}

export interface Edition {
  texte: string;
  debut: number;
  fin: number;
}

/** A style put on the selection [debut, fin) of the text, or taken off when it is already there; the
 * selection follows the text it covered. Inline styles wrap each selected line (an empty selection gets a
 * pair of markers with the caret between); block styles prefix every line the selection touches, which stay selected. */
export function appliquer(e: Edition, style: Style): Edition {
  const { texte } = e;
  const debut = Math.max(0, Math.min(e.debut, e.fin, texte.length));
  const fin = Math.min(texte.length, Math.max(e.debut, e.fin));
  if (style === 'citation' || style === 'liste') {
    const d = debut === 0 ? 0 : texte.lastIndexOf('\n', debut - 1) + 1;
    const f0 = texte.indexOf('\n', fin > debut && texte[fin - 1] === '\n' ? fin - 1 : fin);
    const f = f0 < 0 ? texte.length : f0;
    const lignes = texte.slice(d, f).split('\n');
    const p = prefixes[style];
    const retirer = lignes.every((l) => l.startsWith(p));
    const nouvelles = lignes.map((l) => (retirer ? l.slice(p.length) : l.startsWith(p) ? l : p + l));
    const bloc = nouvelles.join('\n');
    return { texte: texte.slice(0, d) + bloc + texte.slice(f), debut: d, fin: d + bloc.length };
  }
  const m = marqueurs[style];
  // Already wrapped: the markers just outside the selection go.
  if (debut >= 1 && texte[debut - 1] === m && texte[fin] === m && fin > debut) {
    return { texte: texte.slice(0, debut - 1) + texte.slice(debut, fin) + texte.slice(fin + 1), debut: debut - 1, fin: fin - 1 };
  }
  if (debut === fin) return { texte: texte.slice(0, debut) + m + m + texte.slice(fin), debut: debut + 1, fin: debut + 1 };
  // Each line wrapped on its own, its surrounding spaces left outside the markers.
  const choisi = texte
    .slice(debut, fin)
    .split('\n')
    .map((l) => {
      const a = /^\s*/u.exec(l)![0];
      const z = /\s*$/u.exec(l.slice(a.length))![0];
      const coeur = l.slice(a.length, l.length - z.length);
      return coeur ? a + m + coeur + m + z : l;
    })
    .join('\n');
  const t = texte.slice(0, debut) + choisi + texte.slice(fin);
  const simple = !choisi.includes('\n') && choisi.startsWith(m) && choisi.endsWith(m);
  return simple ? { texte: t, debut: debut + 1, fin: debut + choisi.length - 1 } : { texte: t, debut, fin: debut + choisi.length };
}
