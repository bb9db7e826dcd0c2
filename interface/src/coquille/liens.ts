// Group invitation links: what the page does with a link of kind invitation, message or group.
import { requeteV2 } from '../services/requetes';
import type { Invoquer } from '../pont/types';
import { hoteWeb } from './adresses';

export type ResultatLien =
  | { genre: 'navigateur'; url: string }
  | { genre: 'discussions'; inscription: boolean }
  | { genre: 'inscription' }
  | { genre: 'message'; texte: string; fil?: string };

export const cleLienGroupe = 'tarvenn.v2.lienGroupe';

export async function traiterLien(
  invoquer: Invoquer,
  lien: unknown,
  sessionOuverte: boolean,
  session: Pick<Storage, 'setItem'>,
): Promise<ResultatLien | null> {
  const l = (lien ?? {}) as { genre?: unknown; jeton?: unknown };
  if (typeof l.jeton !== 'string' || !l.jeton) return null;
  if (l.genre === 'invitation') return { genre: 'navigateur', url: `https://${hoteWeb}/invitation?jeton=${encodeURIComponent(l.jeton)}` };
  if (l.genre === 'message') return { genre: 'discussions', inscription: !sessionOuverte };
  if (l.genre !== 'groupe') return null;
  if (!sessionOuverte) {
    session.setItem(cleLienGroupe, l.jeton);
    return { genre: 'inscription' };
  }
  const r = await requeteV2<{ statut?: string; conversationId?: string }>(invoquer, null, 'compte', 'POST', '/comptes/v2/liens/utiliser', {
    corps: { jeton: l.jeton, espace: 'ouvert' },
  });
  if (r.etat === 'ok') {
    if (r.v?.statut === 'actif') return { genre: 'message', texte: 'Vous avez rejoint le groupe.', fil: `ouvert:${r.v.conversationId ?? ''}` };
    return { genre: 'message', texte: "Demande envoyée : un administrateur du groupe doit l'accepter." };
  }
  if (r.etat === 'refus') return { genre: 'message', texte: "Ce lien d'invitation n'est plus valable." };
  return { genre: 'message', texte: 'Le service ne répond pas. Réessayez.' };
}

/** When a session opens: the group token kept during the sign-in is used once and removed. Returns what the
 * page does with it, and whether the sign-in came from such a link (the tour may then be offered). */
export async function utiliserLienGarde(
  invoquer: Invoquer,
  session: Pick<Storage, 'getItem' | 'removeItem' | 'setItem'>,
): Promise<{ resultat: ResultatLien | null; depuisLien: boolean }> {
  let jeton: string | null = null;
  try {
    jeton = session.getItem(cleLienGroupe);
    if (jeton !== null) session.removeItem(cleLienGroupe);
  } catch {
    return { resultat: null, depuisLien: false };
  }
  if (!jeton) return { resultat: null, depuisLien: false };
  return { resultat: await traiterLien(invoquer, { genre: 'groupe', jeton }, true, session), depuisLien: true };
}
