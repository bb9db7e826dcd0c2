// The page's keyboard map for calls: answer, refuse, hang up, mute, hold, switch, conference, hand over,
// keep the recording, finish a transfer.
import type { AppelInstantane, Instantane, Invoquer } from '../pont/types';
import { appelCourant } from '../contexte/appels';
import { basculeSortie } from '../appels/sortie';
import { attente, basculeEnVol, qorJoignable, texteQorInjoignable } from '../appels/geste';
import { saisieTexte, toucheDeControle, touchesPrises } from '../contexte/focus';

interface Acces {
  instantane: Instantane | null;
  verrouille?: boolean;
  executer: Invoquer;
  /** The page's passing message, for a key whose button is disabled: it says why, as the screen lists it. */
  message: (texte: string, ton?: 'neutre' | 'rouge') => void;
}

export function installerClavier(acces: () => Acces): () => void {
  const surTouche = (e: KeyboardEvent) => {
    const { instantane, executer, verrouille, message } = acces();
    const appels: AppelInstantane[] = instantane?.appels ?? [];
    const courant = appelCourant(appels);
    const tape = saisieTexte(e.target);
    const ignorer = () => {};
    if (!courant) {
      const entrant = appels.find((a) => a.phase === 'sonne');
      if (!entrant || tape || e.defaultPrevented) return;
      // Enter on a button is that button's (the card's own "Refuser" must not answer); outside the card, a
      // screen that takes the page's keys (the pad with a number typed) keeps its Enter. Escape refuses only
      // from the card: elsewhere it closes what it closes.
      const surCarte = !!(e.target as Element | null)?.closest?.('.surcouche-entrant');
      if (e.key === 'Enter' && !toucheDeControle(e.target) && (surCarte || !touchesPrises())) executer('decrocher', { id: entrant.id }).catch(ignorer);
      else if (e.key === 'Escape' && surCarte) executer('raccrocher', { id: entrant.id }).catch(ignorer);
      else return;
      e.preventDefault();
      return;
    }
    // Under the lock only Enter and Escape on a ringing call work.
    if (verrouille) return;
    if ((e.ctrlKey || e.metaKey) && e.key === 'Enter') {
      if ((e.target as HTMLElement | null)?.id === 'note-appel') return;
      executer('raccrocher', { id: courant.id }).catch(ignorer);
      e.preventDefault();
      return;
    }
    if (tape || e.ctrlKey || e.metaKey || e.altKey) return;
    // A focused control keeps its own keys (Enter and Space press a button): the call's keys act when no
    // control has the keyboard, and from a control that names the key as its own ("Attente", "h").
    const annoncees = (e.target as Element | null)?.getAttribute?.('aria-keyshortcuts')?.split(/\s+/) ?? [];
    if (toucheDeControle(e.target) && !annoncees.includes(e.key)) return;
    const lie = typeof courant.lieA === 'string' ? courant.lieA : null;
    switch (e.key) {
      case 'm':
        executer('muet', { id: courant.id, actif: !courant.muet }).catch(ignorer);
        break;
      case 'h':
        if (lie) executer('basculer', { id: lie }).catch(ignorer);
        // Taken back, the call's others go on hold first: the core keeps that rule. One at a time, as the button.
        else if (!basculeEnVol(courant)) void attente({ message }, courant.id, courant.phase !== 'attente');
        break;
      case 'p': {
        const bascule = basculeSortie(instantane);
        if (!bascule) return;
        executer('modifier_reglages', bascule).catch(ignorer);
        break;
      }
      case 'c':
        if (lie) executer('conference', { id: courant.id }).catch(ignorer);
        break;
      case 'l':
        // As "À Qor": disabled while the station has no number for Qor, the key says why and sends nothing.
        if (!instantane || !qorJoignable({ instantane })) message(texteQorInjoignable, 'rouge');
        else executer('transferer_a_qor', { id: courant.id }).catch(ignorer);
        break;
      case 'r':
        if (courant.enregistrementProposable) executer('conserver_enregistrement', { id: courant.id }).catch(ignorer);
        break;
      case 'Enter':
        if (lie && !courant.conference) executer('transfert_assiste_finir', { id: courant.id }).catch(ignorer);
        break;
      default:
        return;
    }
    e.preventDefault();
  };
  window.addEventListener('keydown', surTouche);
  return () => window.removeEventListener('keydown', surTouche);
}
