// Which call the shell's keys and overlays act on.
import type { AppelInstantane } from '../pont/types';

/** The current call: the one in progress, else dialling, else in transfer, else on hold. */
export function appelCourant(appels: AppelInstantane[]): AppelInstantane | undefined {
  for (const phase of ['en_cours', 'numerotation', 'transfert', 'attente'] as const) {
    const a = appels.find((x) => x.phase === phase);
    if (a) return a;
  }
  return undefined;
}

/**
 * Holds a call, or takes it back alone: the calls in progress go on hold first, so that the person taken back
 * never hears another conversation (as answering a second call does).
 */
export async function basculerAttente(
  executer: (nom: 'attente', args: { id: string; active: boolean }) => Promise<unknown>,
  appels: AppelInstantane[],
  id: string,
  tenir: boolean,
): Promise<void> {
  if (!tenir) await tenirLesAutres(executer, appels, id);
  await executer('attente', { id, active: tenir });
}

/** Puts on hold every call in progress but `id`; the ids held, in order. */
async function tenirLesAutres(
  executer: (nom: 'attente', args: { id: string; active: boolean }) => Promise<unknown>,
  appels: AppelInstantane[],
  id: string,
): Promise<string[]> {
  const tenus: string[] = [];
  for (const autre of appels)
    if (autre.id !== id && autre.phase === 'en_cours') {
      await executer('attente', { id: autre.id, active: true });
      tenus.push(autre.id);
    }
  return tenus;
}

/** The call ringing while another call is current (call waiting): the one the discreet banner offers. */
export function appelEnDoubleAppel(appels: AppelInstantane[]): AppelInstantane | undefined {
  return appelCourant(appels) ? appels.find((a) => a.phase === 'sonne') : undefined;
}

type ExecuterReponse = (nom: 'attente' | 'decrocher', args: { id: string; active?: boolean }) => Promise<unknown>;

/**
 * Answers a call that rings while others are in progress: those go on hold first, as taking a held call back
 * does, so that the caller never hears another conversation. When the answer is called off (the user stays in
 * the video room), the calls held for it are taken back.
 */
export async function repondreEnDoubleAppel(executer: ExecuterReponse, appels: AppelInstantane[], id: string): Promise<boolean> {
  const tenus = await tenirLesAutres(executer, appels, id);
  const r = await executer('decrocher', { id });
  if (r !== 'annulee') return true;
  for (const t of tenus) await executer('attente', { id: t, active: false });
  return false;
}
