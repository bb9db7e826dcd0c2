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
  if (!tenir)
    for (const autre of appels)
      if (autre.id !== id && autre.phase === 'en_cours') await executer('attente', { id: autre.id, active: true });
  await executer('attente', { id, active: tenir });
}
