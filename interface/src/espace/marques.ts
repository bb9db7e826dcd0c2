// The row marks of the personal conversations: pinned, muted (until when), archived, and read up to which
// moment. These conversations are end-to-end encrypted and the service keeps no state of them, so their
// marks stay on this device, in local storage beside the list of known conversations; none is ever sent.
// The thread marks its conversation read as it shows the messages; the list counts the others' messages
// after that moment as unread.
import { useEffect, useState } from 'preact/hooks';
import type { EtatFil } from '../commun/etatsFils';
import { ecrireLocal, idConversationSur, lireLocal } from './conversations';
import type { MessageLocal } from '../pont/messages';

const cleMarques = 'tarvenn.v2.e2e.marques';

export interface MarquePersonnelle extends Omit<EtatFil, 'nonLus'> {
  /** The time (ms) of the latest message read; 0 when none was. */
  luJusqua: number;
}

export const marqueVide: MarquePersonnelle = { epingle: false, silencieux: false, silenceJusqua: null, archive: false, luJusqua: 0 };

/** The marks kept on this device, by conversation; an entry that is not a valid conversation id is left out. */
export function lireMarques(): Map<string, MarquePersonnelle> {
  const v = lireLocal(cleMarques);
  const r = new Map<string, MarquePersonnelle>();
  if (!v || typeof v !== 'object' || Array.isArray(v)) return r;
  for (const [id, x] of Object.entries(v as Record<string, Record<string, unknown> | null>)) {
    if (!idConversationSur(id) || !x || typeof x !== 'object') continue;
    r.set(id, {
      epingle: x.epingle === true,
      silencieux: x.silencieux === true,
      silenceJusqua: typeof x.silenceJusqua === 'string' && x.silenceJusqua ? x.silenceJusqua : null,
      archive: x.archive === true,
      luJusqua: typeof x.luJusqua === 'number' && Number.isFinite(x.luJusqua) && x.luJusqua > 0 ? x.luJusqua : 0,
    });
  }
  return r;
}

const abonnes = new Set<() => void>();

/** Changes the marks of one conversation and tells every list that shows them. */
export function changerMarque(id: string, changement: Partial<MarquePersonnelle>): void {
  if (!idConversationSur(id)) return;
  const marques = lireMarques();
  marques.set(id, { ...(marques.get(id) ?? marqueVide), ...changement });
  ecrireLocal(cleMarques, Object.fromEntries(marques));
  for (const a of [...abonnes]) a();
}

/** Marks a conversation read up to `jusqua` (ms); an earlier moment than the one kept changes nothing. */
export function marquerLuJusqua(id: string, jusqua: number): void {
  if (jusqua > (lireMarques().get(id)?.luJusqua ?? 0)) changerMarque(id, { luJusqua: jusqua });
}

/** The marks, read again whenever one changes. */
export function useMarquesPersonnelles(): Map<string, MarquePersonnelle> {
  const [marques, setMarques] = useState(lireMarques);
  useEffect(() => {
    const a = () => setMarques(lireMarques());
    abonnes.add(a);
    return () => void abonnes.delete(a);
  }, []);
  return marques;
}

/** The others' messages of each conversation after the moment it was read up to (a message listed twice
 * counts once). */
export function nonLusPersonnels(messages: MessageLocal[], moi: string | null, marques: ReadonlyMap<string, MarquePersonnelle>): Map<string, number> {
  const vus = new Set<string>();
  const r = new Map<string, number>();
  for (const m of messages) {
    const cle = `${m.conversationId}\u0000${m.idClient}`;
    if (vus.has(cle)) continue;
    vus.add(cle);
    if ((moi && m.compteId === moi) || m.horodatage <= (marques.get(m.conversationId)?.luJusqua ?? 0)) continue;
    r.set(m.conversationId, (r.get(m.conversationId) ?? 0) + 1);
  }
  return r;
}
