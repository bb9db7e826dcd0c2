// The page's errors go to the program's journal; when that fails, to the console.
import { invoquerDirect } from './pont/canal';

export function journaliser(texte: string): void {
  invoquerDirect('journaliser_erreur', { texte }).catch(() => console.error(texte));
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
