// Subscriptions whose registration completes later: stopping before it completes still stops them,
// so a late event never reaches a screen that is gone.
import type { Desabonner } from './types';

export function abonnementDiffere(enregistrement: Promise<Desabonner>): Desabonner {
  let arret: Desabonner | null = null;
  let arrete = false;
  enregistrement.then(
    (f) => {
      if (arrete) f();
      else arret = f;
    },
    () => {
      // The event service is unavailable: the screen lives without this event.
    },
  );
  return () => {
    if (arrete) return;
    arrete = true;
    if (arret) arret();
  };
}
