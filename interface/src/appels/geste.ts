// The calls screens' runner: a failed command shows its own text, else the screen's, else a generic
// sentence, as a red passing message; the screen then goes on with nothing.
import type { Coquille } from '../contexte/contexte';
import { backend } from '../pont/backend';
import { texteErreur } from '../pont/lectures';
import { useEffect, useState } from 'preact/hooks';
import { invoquerLibre, type AppelInstantane, type ArgumentsLibres, type ArgumentsPage, type NomCommande, type ResultatPage } from '../pont/types';

export const texteGesteRate = "Le geste n'a pas abouti.";

export async function geste<N extends NomCommande>(
  message: (texte: string, ton?: 'neutre' | 'rouge') => void,
  nom: N,
  args: ArgumentsPage<N>,
  texte?: string,
): Promise<{ ok: true; v: ResultatPage<N> } | { ok: false }> {
  try {
    return { ok: true, v: await invoquerLibre(backend().appeler, nom, args as ArgumentsLibres) };
  } catch (e) {
    message(texteErreur(e) || texte || texteGesteRate, 'rouge');
    return { ok: false };
  }
}

/** The calls whose hold or resume, asked from this page, has not come back yet. */
const basculesDemandees = new Set<string>();
const suiviBascules = new Set<() => void>();

function noterBascule(id: string, demandee: boolean): void {
  if (demandee) basculesDemandees.add(id);
  else basculesDemandees.delete(id);
  for (const f of Array.from(suiviBascules)) f();
}

/** Whether a hold or resume of the call is on its way: asked from this page and not answered yet, or sent to
 * the engine and not confirmed (the core's `basculeEnCours`). */
export function basculeEnVol(a: Pick<AppelInstantane, 'id' | 'basculeEnCours'>): boolean {
  return basculesDemandees.has(a.id) || a.basculeEnCours === true;
}

/** `basculeEnVol`, drawn again when a hold or resume asked from this page leaves or comes back. */
export function useBasculeEnVol(a: Pick<AppelInstantane, 'id' | 'basculeEnCours'>): boolean {
  const [, redessiner] = useState(0);
  useEffect(() => {
    const f = () => redessiner((n) => n + 1);
    suiviBascules.add(f);
    return () => void suiviBascules.delete(f);
  }, []);
  return basculeEnVol(a);
}

/** Holds the call, or takes it back (the core holds the call in progress first and keeps a conference
 * together); a refusal is shown. One at a time for a call: while one asked from this page is on its way,
 * another does nothing. */
export async function attente(c: Pick<Coquille, 'message'>, id: string, tenir: boolean): Promise<void> {
  if (basculesDemandees.has(id)) return;
  noterBascule(id, true);
  try {
    await geste(c.message, 'attente', { id, active: tenir });
  } finally {
    noterBascule(id, false);
  }
}

export function qorJoignable(c: Pick<Coquille, 'instantane'>): boolean {
  const qor = c.instantane.annuaire?.qor;
  const numeroQor = c.instantane.reglages?.numeroQor;
  return !!qor || (typeof numeroQor === 'string' && numeroQor !== '');
}

export const texteQorInjoignable = "Qor n'est pas joignable en transfert depuis ce poste.";

/** Transfers the call to Qor, or says why it cannot. */
export function versQor(c: Pick<Coquille, 'instantane' | 'message'>, id: string): void {
  if (!qorJoignable(c)) {
    c.message(texteQorInjoignable, 'rouge');
    return;
  }
  geste(c.message, 'transferer_a_qor', { id });
}
