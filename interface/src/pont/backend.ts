// The page's single backend: native inside the program, the simulator in a plain browser; both wrapped
// by the telephone guard. The simulator (its code and fictitious people) is a separate chunk loaded with
// import() only in a plain browser, so the program's page never parses or keeps it.
import type { Simulateur } from '../simulateur/simulateur';
import { estNatif } from './canal';
import { garderTelephone } from './garde';
import { backendNatif } from './natif';
import { typer, type Backend } from './types';

declare global {
  interface Window {
    __tarvenn?: Simulateur;
  }
}

export function backendSimule(sim: Simulateur): Backend {
  const rien = () => () => {};
  return {
    natif: false,
    appeler: typer((nom, args) => sim.executer(nom, args ?? {})),
    abonner: (rappel) => sim.abonner(rappel),
    surLien: rien,
    surEvenement: rien,
    surVisio: (rappel) => sim.surVisio(rappel),
    sim,
  };
}

let unique: Backend | null = null;

/** In a plain browser, loads the simulator and makes it the backend; must be awaited before the first
 *  `backend()` there. Inside the program it does nothing. */
export async function preparerBackend(): Promise<void> {
  if (unique || estNatif()) return;
  const { Simulateur } = await import('../simulateur/simulateur');
  const p = new URLSearchParams(window.location.search);
  const sim = new Simulateur(p.get('scene') ?? 'repos', {
    presence: p.get('presence'),
    capacites: p.get('capacites'),
    standard: p.get('standard'),
    logiciel: p.get('logiciel'),
    codes: p.get('codes'),
    e2e: p.get('e2e'),
    contacts: p.get('contacts'),
    position: p.get('position'),
    messagerie: p.get('messagerie'),
    disque: p.get('disque'),
  });
  window.__tarvenn = sim;
  unique = garderTelephone(backendSimule(sim));
}

export function backend(): Backend {
  if (unique) return unique;
  if (!estNatif()) throw new Error('simulateur non chargé : preparerBackend() doit précéder backend()');
  unique = garderTelephone(backendNatif());
  return unique;
}

export { estNatif, garderTelephone };
