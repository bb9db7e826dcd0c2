// What the pull-up card of the narrow call screen holds: the client card of the practice-management link (its
// source line and summary, opened with "Ouvrir"), else the generic cards the switch gives for the caller
// ("Fiche" or "Fiches", one button per software), else a card to look up by the number.
import type { AppelInstantane } from '../pont/types';
import type { FicheStandard } from './FicheAppelant';
import { resumeEtroit } from './resumeClient';

export type ContenuTiroir =
  | { genre: 'client'; titre: 'Fiche client'; lignes: string[] }
  | { genre: 'generiques'; titre: 'Fiche' | 'Fiches'; fiches: FicheStandard['fiches'] }
  | { genre: 'recherche'; titre: 'Fiche client' };

export function contenuTiroir(a: AppelInstantane, fiche: FicheStandard | null): ContenuTiroir {
  if (a.client) return { genre: 'client', titre: 'Fiche client', lignes: resumeEtroit(a.client) };
  const fiches = fiche?.fiches ?? [];
  if (fiches.length) return { genre: 'generiques', titre: fiches.length > 1 ? 'Fiches' : 'Fiche', fiches };
  return { genre: 'recherche', titre: 'Fiche client' };
}

/** The setting "Ouvrir la fiche à la sonnerie": the card opens by itself beside the call. */
export function ficheAutomatique(reglages: unknown): boolean {
  return (reglages as { ouvrirFicheAutomatiquement?: unknown } | null | undefined)?.ouvrirFicheAutomatiquement === true;
}
