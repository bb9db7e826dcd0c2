// The page's single backend: native inside the program, the simulator in a plain browser; both wrapped
// by the telephone guard.
import { Simulateur } from '../simulateur/simulateur';
import { estNatif } from './canal';
import { garderTelephone } from './garde';
import { backendNatif } from './natif';
import type { Backend } from './types';

declare global {
  interface Window {
    __tarvenn?: Simulateur;
  }
}

export function backendSimule(sim: Simulateur): Backend {
  const rien = () => () => {};
  return {
    natif: false,
    appeler: (nom, args) => sim.executer(nom, args ?? {}),
    abonner: (rappel) => sim.abonner(rappel),
    surLien: rien,
    surEvenement: rien,
    surVisio: (rappel) => sim.surVisio(rappel),
    sim,
  };
}

let unique: Backend | null = null;

export function backend(): Backend {
  if (unique) return unique;
  if (estNatif()) {
    unique = garderTelephone(backendNatif());
  } else {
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
    });
    window.__tarvenn = sim;
    unique = garderTelephone(backendSimule(sim));
  }
  return unique;
}

export { estNatif, garderTelephone };
