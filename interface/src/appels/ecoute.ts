// Listening sessions of a manager in the snapshot: a call named "Écoute de {poste}", "Souffle de {poste}"
// or "Intervention de {poste}" is shown as what it is, with the mode the switch reports once answered.
import type { AppelInstantane, Instantane } from '../pont/types';

const motif = /^(Écoute|Souffle|Intervention) de (.+)$/;
export type ModeEcoute = 'Écoute' | 'Souffle' | 'Intervention';

export const modesSupervision: Record<string, ModeEcoute> = { ecouter: 'Écoute', souffler: 'Souffle', intervenir: 'Intervention' };

export function lireEcoute(nom: unknown): { mode: ModeEcoute; poste: string } | null {
  if (typeof nom !== 'string') return null;
  const m = motif.exec(nom);
  return m ? { mode: m[1] as ModeEcoute, poste: m[2] } : null;
}

/** The display name of a listening session. */
export function nomEcoute(mode: ModeEcoute, poste: string, sonne: boolean): string {
  if (sonne) return `${mode} de ${poste}`;
  return mode === 'Écoute' ? `Vous écoutez ${poste}` : `Vous écoutez ${poste} · ${mode}`;
}

/** The snapshot with every listening session rewritten (name, `ecoute`, `posteEcoute`). */
export function reecrireEcoutes(i: Instantane, modes: ReadonlyMap<string, ModeEcoute>): Instantane {
  if (!Array.isArray(i.appels) || !i.appels.some((a) => lireEcoute(a.nom))) return i;
  return {
    ...i,
    appels: i.appels.map((a): AppelInstantane => {
      const e = lireEcoute(a.nom);
      if (!e) return a;
      const mode = modes.get(a.id) ?? e.mode;
      return { ...a, nom: nomEcoute(mode, e.poste, a.phase === 'sonne'), ecoute: true, posteEcoute: e.poste, modeEcoute: mode };
    }),
  };
}
