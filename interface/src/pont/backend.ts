// The page's single backend: native inside the program, else the simulated one the page's start installs
// (`installerBackend`); both wrapped by the telephone guard. This folder never names the simulator: the
// page's start loads it, as a separate chunk, only in a plain browser.
import { estNatif } from './canal';
import { garderTelephone } from './garde';
import { backendNatif } from './natif';
import { typer, type Backend, type Desabonner, type Instantane, type NotificationVisio } from './types';

/** What the page asks of a simulated native side. */
export interface MoteurSimule {
  executer(nom: string, args: Record<string, unknown>): Promise<unknown>;
  abonner(rappel: (instantane: Instantane) => void): Desabonner;
  surVisio(rappel: (n: NotificationVisio) => void): Desabonner;
  /** The program's single-fact events the simulated side tells (`message`). */
  surEvenement?(nom: string, rappel: (donnees: unknown) => void): Desabonner;
}

export function backendSimule(sim: MoteurSimule): Backend {
  const rien = () => () => {};
  return {
    natif: false,
    appeler: typer((nom, args) => sim.executer(nom, args ?? {})),
    abonner: (rappel) => sim.abonner(rappel),
    surLien: rien,
    surEvenement: (nom, rappel) => sim.surEvenement?.(nom, rappel) ?? (() => {}),
    surVisio: (rappel) => sim.surVisio(rappel),
    sim,
  };
}

let unique: Backend | null = null;

/** Whether `backend()` has its backend already. */
export function backendPret(): boolean {
  return unique !== null;
}

/** Makes `sim` the backend, guarded; in a plain browser, before the first `backend()`. */
export function installerBackend(sim: MoteurSimule): void {
  unique = garderTelephone(backendSimule(sim));
}

export function backend(): Backend {
  if (unique) return unique;
  if (!estNatif()) throw new Error('simulateur non chargé : preparerBackend() doit précéder backend()');
  unique = garderTelephone(backendNatif());
  return unique;
}

export { estNatif, garderTelephone };
