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

/** The call ringing while another call is current (call waiting): the one the discreet banner offers. */
export function appelEnDoubleAppel(appels: AppelInstantane[]): AppelInstantane | undefined {
  return appelCourant(appels) ? appels.find((a) => a.phase === 'sonne') : undefined;
}
