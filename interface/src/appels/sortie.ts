// The loudspeaker switch: between the first output named like a loudspeaker and the other output (the
// default one, else any other); null when there is no such pair.
import type { ArgumentsDe, Instantane } from '../pont/types';

interface Sortie {
  id: string;
  nom: string;
  parDefaut?: boolean;
}

const motifHautParleur = /haut-parleur|speaker|enceinte/i;

export function sorties(i: Instantane | null): { liste: Sortie[]; hp?: Sortie; autre?: Sortie; actuelle: string | null } {
  const liste = i?.peripheriques?.hautParleurs ?? [];
  const hp = liste.find((s) => motifHautParleur.test(s.nom));
  const autre = liste.find((s) => s !== hp && s.parDefaut) ?? liste.find((s) => s !== hp);
  const actuelle = i?.reglages?.peripheriques?.hautParleur ?? null;
  return { liste, hp, autre, actuelle };
}

/** The settings change that switches the output, or null when it cannot switch. */
export function basculeSortie(i: Instantane | null): ArgumentsDe<'modifier_reglages'> | null {
  const { hp, autre, actuelle } = sorties(i);
  if (!hp || !autre) return null;
  return { reglages: { peripheriques: { hautParleur: actuelle === hp.id ? autre.id : hp.id } } };
}

export function surHautParleur(i: Instantane | null): boolean {
  const { hp, actuelle } = sorties(i);
  return !!hp && actuelle === hp.id;
}

/** What the passing message says when it cannot switch. */
export function texteSortieImpossible(i: Instantane | null): string {
  const { liste, hp, actuelle } = sorties(i);
  if (!hp) {
    if (!liste.length) return 'Aucun haut-parleur détecté';
    const courante = liste.find((s) => s.id === actuelle);
    return `Sortie : ${courante?.nom ?? 'par défaut'}`;
  }
  return `Sortie : ${hp.nom}`;
}
