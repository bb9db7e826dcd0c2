// The special part a message may carry besides its text, voice note, files and position, as the service
// sends it: a contact card `carte` {nom, numero?, compte?}, a document `document` {nom, mime?, taille?,
// url?} (read back by its address like a file), a system line `systeme` (its text), a poll `sondage` and a
// one-time view `vueUnique` (both kept as sent: their screens read them, see PartieSpeciale.tsx).

import { objetOuNul as objet } from '../pont/lectures';

export type PartieSpeciale =
  | { genre: 'carte'; nom: string; numero: string | null; compte: string | null }
  | { genre: 'document'; nom: string; mime: string; taille: number; url: string | null }
  | { genre: 'systeme'; texte: string }
  | { genre: 'sondage'; brut: Record<string, unknown> }
  | { genre: 'vueUnique'; brut: Record<string, unknown> };

export type GenrePartie = PartieSpeciale['genre'];

const texte = (v: unknown): string | null => (typeof v === 'string' && v.trim() ? v : null);

/** The special part of one message as sent; null when it has none, or only an unusable one (a card or a
 * document without a name, an empty system line). The first usable part counts. */
export function lirePartieSpeciale(m: Record<string, unknown>): PartieSpeciale | null {
  const systeme = texte(m.systeme);
  if (systeme) return { genre: 'systeme', texte: systeme };
  const carte = objet(m.carte);
  if (carte && texte(carte.nom)) return { genre: 'carte', nom: carte.nom as string, numero: texte(carte.numero), compte: texte(carte.compte) };
  const doc = objet(m.document);
  if (doc && texte(doc.nom)) {
    const taille = Number(doc.taille);
    return { genre: 'document', nom: doc.nom as string, mime: texte(doc.mime) ?? '', taille: Number.isFinite(taille) && taille >= 0 ? taille : 0, url: texte(doc.url) };
  }
  const sondage = objet(m.sondage);
  if (sondage) return { genre: 'sondage', brut: sondage };
  const vue = objet(m.vueUnique);
  if (vue) return { genre: 'vueUnique', brut: vue };
  return null;
}

/** What a message with only this part reads as in a list row. */
export function apercuPartie(p: PartieSpeciale): string {
  switch (p.genre) {
    case 'systeme':
      return p.texte;
    case 'carte':
    case 'document':
      return p.nom;
    case 'sondage':
      return texte(p.brut.question) ?? 'Sondage';
    case 'vueUnique':
      return 'Vue unique';
  }
}
