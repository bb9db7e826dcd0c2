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

/** A hold or resume asked from this page: the phase it starts from, and when the program answered it (null
 * until then). */
interface BasculeDemandee {
  depart: string;
  reponduLe: number | null;
}

/** The calls whose hold or resume was asked from this page, until the snapshots read show it. */
const basculesDemandees = new Map<string, BasculeDemandee>();
const suiviBascules = new Set<() => void>();
/** How long a request answered by the program is still told on its way while the snapshots read show the call
 * where it started: the snapshot that shows the request may reach the page after the answer, and a refusal
 * the engine gave at once shows the call where it started too. */
const attenteInstantane = 1500;

function noterBascule(id: string, demande: BasculeDemandee | null): void {
  if (demande) basculesDemandees.set(id, demande);
  else basculesDemandees.delete(id);
  for (const f of Array.from(suiviBascules)) f();
}

/** Whether a hold or resume of the call is on its way: sent to the engine and not confirmed (the core's
 * `basculeEnCours`), or asked from this page and not yet shown by the snapshot `a` was read from (a snapshot
 * from before the request still shows the call where it started). */
export function basculeEnVol(a: Pick<AppelInstantane, 'id' | 'phase' | 'basculeEnCours'>): boolean {
  if (a.basculeEnCours === true) return true;
  const d = basculesDemandees.get(a.id);
  if (!d) return false;
  return d.reponduLe === null || (a.phase === d.depart && Date.now() - d.reponduLe < attenteInstantane);
}

/** `basculeEnVol`, drawn again when a hold or resume asked from this page leaves or comes back. */
export function useBasculeEnVol(a: Pick<AppelInstantane, 'id' | 'phase' | 'basculeEnCours'>): boolean {
  const [, redessiner] = useState(0);
  useEffect(() => {
    const f = () => redessiner((n) => n + 1);
    suiviBascules.add(f);
    return () => void suiviBascules.delete(f);
  }, []);
  return basculeEnVol(a);
}

/** Whether the call is on hold on the wire: while a hold or a resume waits for the engine's answer, the call
 * is still where the request started from. */
export function enAttenteSurLeFil(a: Pick<AppelInstantane, 'phase' | 'basculeEnCours'>): boolean {
  return a.basculeEnCours === true ? a.phase === 'en_cours' : a.phase === 'attente';
}

/** Holds the call, or takes it back (the core holds the call in progress first and keeps a conference
 * together); a refusal is shown. One at a time for a call: while one asked from this page is on its way,
 * another does nothing. */
export async function attente(c: Pick<Coquille, 'message'>, id: string, tenir: boolean): Promise<void> {
  if (basculesDemandees.get(id)?.reponduLe === null) return;
  const demande: BasculeDemandee = { depart: tenir ? 'en_cours' : 'attente', reponduLe: null };
  noterBascule(id, demande);
  const r = await geste(c.message, 'attente', { id, active: tenir });
  if (!r.ok) return noterBascule(id, null);
  noterBascule(id, { ...demande, reponduLe: Date.now() });
  const repondue = basculesDemandees.get(id);
  setTimeout(() => basculesDemandees.get(id) === repondue && noterBascule(id, null), attenteInstantane);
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
