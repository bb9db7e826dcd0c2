// The page's backend at start. Inside the program the bridge is native and there is nothing to load. In a
// plain browser the simulator (its code and fictitious people) stands in for the program: a separate chunk
// loaded with import() here only, so the program's page never parses or keeps it.
import { backendPret, installerBackend } from './pont/backend';
import { estNatif } from './pont/canal';
import type { Simulateur } from './simulateur/simulateur';

declare global {
  interface Window {
    __tarvenn?: Simulateur;
  }
}

/** In a plain browser, loads the simulator and makes it the backend; must be awaited before the first
 *  `backend()` there. Inside the program it does nothing. */
export async function preparerBackend(): Promise<void> {
  if (backendPret() || estNatif()) return;
  const { Simulateur } = await import('./simulateur/simulateur');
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
    son: p.get('son'),
  });
  window.__tarvenn = sim;
  installerBackend(sim);
}
