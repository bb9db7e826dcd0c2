// Subscriptions that live outside the backend: the system notification permission, and the page events
// `lien_v2` and `position_v2` (native events in the program, "tarvenn:{name}" window events in a browser).
import { abonnementDiffere } from './abonnement';
import { ecouterNatif, estNatif } from './canal';
import type { Desabonner, Invoquer } from './types';

export function surNotificationsSysteme(rappel: (etat: unknown) => void): Desabonner {
  return abonnementDiffere(Promise.resolve().then(() => ecouterNatif('notifications_systeme', (d) => rappel(d ?? null))));
}

export function surEvenementPage(nom: 'lien_v2' | 'position_v2', rappel: (donnees: unknown) => void, cible: EventTarget = window): Desabonner {
  if (estNatif()) return abonnementDiffere(Promise.resolve().then(() => ecouterNatif(nom, rappel)));
  const f = (e: Event) => rappel((e as CustomEvent).detail);
  cible.addEventListener(`tarvenn:${nom}`, f);
  return () => cible.removeEventListener(`tarvenn:${nom}`, f);
}

/** Group links: the kept link is read once at subscription; every event is delivered and clears it. */
export function surLienV2(
  invoquer: Invoquer,
  rappel: (lien: unknown) => void,
  ecouter: (nom: 'lien_v2', f: (d: unknown) => void) => Desabonner = (nom, f) => surEvenementPage(nom, f),
): Desabonner {
  let actif = true;
  invoquer('lien_v2_en_attente', {}).then(
    (l) => {
      if (actif && l) rappel(l);
    },
    () => {},
  );
  const arret = ecouter('lien_v2', (d) => {
    invoquer('lien_v2_en_attente', {}).catch(() => {});
    rappel(d);
  });
  return () => {
    actif = false;
    arret();
  };
}
