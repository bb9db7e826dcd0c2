// The calls screens' runner: a failed command shows its own text, else the screen's, else a generic
// sentence, as a red passing message; the screen then goes on with nothing.
import type { Coquille } from '../contexte/contexte';
import { backend } from '../pont/backend';
import { texteErreur } from '../pont/lectures';
import { invoquerLibre, type ArgumentsLibres, type ArgumentsPage, type NomCommande, type ResultatPage } from '../pont/types';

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

/** Holds the call, or takes it back (the core holds the call in progress first and keeps a conference
 * together); a refusal is shown. */
export async function attente(c: Pick<Coquille, 'message'>, id: string, tenir: boolean): Promise<void> {
  await geste(c.message, 'attente', { id, active: tenir });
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
