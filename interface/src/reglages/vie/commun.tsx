// What the privacy side of the settings shares: the passing texts' tones, the device's own settings kept
// in this page's storage, the words for the lock's methods, and the screen shown while preferences load.
import { cleReglagesAppareil, type ReglagesAppareil } from '../../contexte/verrou';
import { Entete, type Retour } from '../commun';

export const rouge = (texte: string): Retour => ({ texte, ton: 'rouge' });
export const neutre = (texte: string): Retour => ({ texte, ton: 'neutre' });

export function lireStockage(cle: string): string | null {
  try {
    return localStorage.getItem(cle);
  } catch {
    return null;
  }
}
function ecrireStockage(cle: string, v: string): void {
  try {
    localStorage.setItem(cle, v);
  } catch {
    // Storage refused: the setting lasts for this page only.
  }
}

export function ecrireReglagesAppareil(r: ReglagesAppareil): void {
  ecrireStockage(cleReglagesAppareil, JSON.stringify(r));
}

export const methode = 'code Tarvenn à 4 chiffres';
export const nomBiometrie = 'mot de passe de session';

/** The screen `titre` while its preferences load: called as a function, not drawn as a component, so that it
 * is the same tree as the loaded screen's start (a `div.reglages` and its `Entete`) and the heading that took
 * the keyboard when the screen opened stays when the screen fills in. */
export function enChargement(titre: string) {
  return (
    <div class="reglages" aria-busy="true">
      <Entete titre={titre} />
    </div>
  );
}
