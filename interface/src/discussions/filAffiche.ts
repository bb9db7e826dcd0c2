// The station thread the page shows. Its messages are read as they come, so the discussions list, which
// stays beside the thread on a desktop, counts none of them unread; and one arriving there is told politely
// (the thread's own list shows it, and the focus and the draft stay where they are).
import { useEffect, useState } from 'preact/hooks';
import { annoncer } from '../commun/annonces';
import { texteBrut } from './miseEnForme';
import { texteMessage, type MessageFil } from './fils';

let affiche: string | null = null;
const rappels = new Set<() => void>();

/** The thread `cle` is shown until the function handed back is called. */
export function montrerFil(cle: string): () => void {
  affiche = cle;
  for (const r of [...rappels]) r();
  return () => {
    if (affiche !== cle) return;
    affiche = null;
    for (const r of [...rappels]) r();
  };
}

/** The key of the thread shown, or null. */
export function useFilAffiche(): string | null {
  const [, redessiner] = useState(0);
  useEffect(() => {
    const r = () => redessiner((n) => n + 1);
    rappels.add(r);
    return () => void rappels.delete(r);
  }, []);
  return affiche;
}

/** How much of a message's text is told: a longer one is told by its start. */
export const longueurDite = 140;

/** "Message de {auteur} : {texte}", the text without its markup, cut after `longueurDite` characters. */
export function texteArrivee(m: MessageFil): string {
  const plat = texteBrut(texteMessage(m)).replace(/\s+/g, ' ').trim();
  const dit = plat.length > longueurDite ? `${plat.slice(0, longueurDite).trimEnd()}…` : plat;
  return `Message de ${m.auteur.nom || 'un collègue'} : ${dit}`;
}

/** Tells the messages of others that arrived since the thread's last reading (`vus`: the ids already shown,
 * null before the first reading, which is told nothing); gives back the ids now shown. */
export function direArrivees(vus: ReadonlySet<string> | null, messages: MessageFil[]): Set<string> {
  if (vus) for (const m of messages) if (!vus.has(m.id) && !m.auteur.moi && !m.supprime) annoncer(texteArrivee(m));
  return new Set(messages.map((m) => m.id));
}
