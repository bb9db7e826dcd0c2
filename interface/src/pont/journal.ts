// The page's errors go to the program's journal; when that fails, to the console.
import { invoquerDirect } from './canal';

/**
 * What one entry may carry to the native side. The journal keeps at most 4000 characters of a text once its
 * control characters are dropped: this bound leaves room for those and keeps a huge text (a dumped state, a
 * runaway loop's message) from being copied, encoded and parsed whole before it is cut there.
 */
export const longueurMaxEntree = 16_384;

/** The text cut to `longueurMaxEntree` UTF-16 units, never inside a surrogate pair. */
export function borner(texte: string): string {
  if (texte.length <= longueurMaxEntree) return texte;
  const fin = texte.charCodeAt(longueurMaxEntree - 1);
  return texte.slice(0, fin >= 0xd800 && fin <= 0xdbff ? longueurMaxEntree - 1 : longueurMaxEntree);
}

export function journaliser(texte: string): void {
  const borne = borner(texte);
  invoquerDirect('journaliser_erreur', { texte: borne }).catch(() => console.error(borne));
}

export function installerJournal(): void {
  window.addEventListener('error', (e) => {
    journaliser(`erreur : ${e.message} @ ${e.filename}:${e.lineno}`);
  });
  window.addEventListener('unhandledrejection', (e) => {
    const r = e.reason as { message?: string; stack?: string } | string;
    const message = typeof r === 'string' ? r : (r?.message ?? String(r));
    const pile = typeof r === 'string' ? '' : (r?.stack ?? '');
    journaliser(`promesse rejetée : ${message} ${pile}`);
  });
}
