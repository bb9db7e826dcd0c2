// What a screen reader is told of the calls after the ring, from one snapshot to the next: answered,
// muted and unmuted, held and resumed, ended, refused or missed. A call the page first sees already past
// its ring (a page reloaded during a call) is announced by nothing. A hold or a resume is told twice: once
// as asked, as the screen shows it on its way ("Mise en attente…", "Reprise…"), and once done, as the
// engine confirms it. While the engine has not answered (`basculeEnCours`) the call keeps the phase last
// confirmed, so a refused hold is told done by nothing (the program's own message says the refusal), and
// nothing is "repris" that was not held.
import type { AnnuaireInstantane } from '../pont/instantane';
import type { AppelInstantane } from '../pont/types';
import { nomAffiche } from './appel';

export interface EtatAnnonce {
  phase: string;
  /** The phase as the engine last confirmed it (the requested one once no request is pending). */
  confirmee: string;
  /** A hold or resume waits for the engine's answer. */
  enVol: boolean;
  muet: boolean;
  nom: string;
}

export type EtatsAnnonces = Map<string, EtatAnnonce>;

/** The phase as the wire has it: while a hold or a resume waits for the engine's answer, the one before. */
function phaseConfirmee(a: AppelInstantane, phase: string, avant: EtatAnnonce | undefined): string {
  if (a.basculeEnCours !== true) return phase;
  if (avant) return avant.confirmee;
  // First seen with a request pending: the wire is still where the request starts from.
  return phase === 'attente' ? 'en_cours' : phase === 'en_cours' ? 'attente' : phase;
}

/** The sentences that tell how the calls changed since `avant`, and the state to compare the next
 * snapshot with. `refuses` holds the calls the page asked to end while they rang. */
export function annoncesAppels(
  avant: EtatsAnnonces,
  appels: AppelInstantane[],
  annuaire: AnnuaireInstantane | null | undefined,
  refuses: ReadonlySet<string>,
): { textes: string[]; etats: EtatsAnnonces } {
  const textes: string[] = [];
  const etats: EtatsAnnonces = new Map();
  for (const a of appels) {
    const nom = nomAffiche(a, annuaire);
    const muet = a.muet === true;
    const phase = String(a.phase);
    const p = avant.get(a.id);
    if (phase === 'termine') {
      if (p) textes.push(fin(p, a.id, refuses));
      continue;
    }
    const confirmee = phaseConfirmee(a, phase, p);
    const enVol = a.basculeEnCours === true;
    etats.set(a.id, { phase, confirmee, muet, nom, enVol });
    if (!p) continue;
    const demandee = enVol && (!p.enVol || p.phase !== phase) ? texteDemande(phase, nom) : null;
    if (demandee) textes.push(demandee);
    if (phase === 'en_cours' && (p.phase === 'sonne' || p.phase === 'numerotation')) textes.push(`En ligne avec ${nom}.`);
    else if (confirmee === 'attente' && p.confirmee !== 'attente') textes.push(`Appel avec ${nom} en attente.`);
    else if (confirmee === 'en_cours' && p.confirmee === 'attente') textes.push(`Appel avec ${nom} repris.`);
    if (muet !== p.muet && phase !== 'sonne') textes.push(muet ? 'Micro coupé.' : 'Micro rétabli.');
  }
  for (const [id, p] of avant) if (!etats.has(id) && !appels.some((a) => a.id === id && a.phase === 'termine')) textes.push(fin(p, id, refuses));
  return { textes, etats };
}

/** A hold or a resume as asked, as the call's status line shows it while the engine has not answered. */
function texteDemande(phase: string, nom: string): string | null {
  if (phase === 'attente') return `Mise en attente de l'appel avec ${nom}…`;
  if (phase === 'en_cours') return `Reprise de l'appel avec ${nom}…`;
  return null;
}

function fin(p: EtatAnnonce, id: string, refuses: ReadonlySet<string>): string {
  if (p.phase === 'sonne') return refuses.has(id) ? `Appel de ${p.nom} refusé.` : `Appel de ${p.nom} manqué.`;
  return `Appel avec ${p.nom} terminé.`;
}
