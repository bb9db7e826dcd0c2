// The account session as the access screens keep it: stored by the program (`v2_session`), with the
// name, identifier and verified mobile kept in the page's storage; and the local erasing of the account.
import { effacerDrapeaux } from '../contexte/drapeaux';
import type { AppelInstantane, Invoquer } from '../pont/types';

function stockage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

/** Keeps one local value; an empty one is removed. */
export function garder(cle: string, valeur: string | null | undefined): void {
  const s = stockage();
  if (!s) return;
  try {
    const v = (valeur ?? '').trim();
    if (v) s.setItem(cle, v);
    else s.removeItem(cle);
  } catch {
    // The value holds for this page only.
  }
}

export function lire(cle: string): string | null {
  try {
    return stockage()?.getItem(cle) ?? null;
  } catch {
    return null;
  }
}

/** Signing in with another account than the one this device holds wipes that account's data when a lock code
 * is set, and its calls end with it (the program hangs them up first): while a call is open, the sign-in
 * says so before anything is sent. */
export const texteConnexionPendantAppel =
  "Un appel est en cours : se connecter avec un autre compte que celui de cet appareil y met fin lorsqu'un code de verrouillage est défini (les données de l'appareil sont alors effacées).";

/** What the sign-in tells while calls are open; none when every call is over. */
export function avisConnexionPendantAppel(appels: readonly AppelInstantane[] | undefined): string | null {
  return (appels ?? []).some((a) => a.phase !== 'termine') ? texteConnexionPendantAppel : null;
}

let connecteDansLaPage = false;

/** Whether an account signed in through this page: the first-sign-in cards follow only then. */
export function connexionDansLaPage(): boolean {
  return connecteDansLaPage;
}

/** Stores a new session and what the page keeps of the account, then tells the page (which forgets the
 * capabilities and reads the session again). */
export async function ouvrirSession(
  invoquer: Invoquer,
  r: { jeton: string; compte: string; nom?: string | null; identifiant?: string | null; mobile: string },
): Promise<void> {
  await invoquer('v2_session', { jeton: r.jeton, compteId: r.compte });
  if (r.nom !== undefined) garder('tarvenn.v2.nomCompte', r.nom);
  if (r.identifiant !== undefined) garder('tarvenn.v2.identifiant', r.identifiant?.replace(/^@/, ''));
  if (/^\+\d{8,15}$/.test(r.mobile)) garder('tarvenn.v2.mobileVerifie', r.mobile);
  connecteDansLaPage = true;
  window.dispatchEvent(new Event('tarvenn:session-v2'));
}

/** After the account is deleted: its local name, identifier, number, photo and seen flags go, the
 * end-to-end local state is wiped and the session cleared. */
export async function effacerCompteLocal(invoquer: Invoquer, effacerChiffrement: () => Promise<unknown>): Promise<void> {
  for (const cle of ['tarvenn.v2.nomCompte', 'tarvenn.v2.identifiant', 'tarvenn.v2.mobileVerifie', 'tarvenn.v2.photoProfil', 'tarvenn.v2.identifiantPlusTard'])
    garder(cle, null);
  const s = stockage();
  if (s) {
    try {
      effacerDrapeaux(s);
    } catch {
      // Unreadable storage holds no flag to erase.
    }
  }
  await effacerChiffrement().catch(() => {});
  await invoquer('v2_session', {}).catch(() => {});
  window.dispatchEvent(new Event('tarvenn:session-v2'));
}
