// What the type check refuses in the seams where a name is a string: a settings key the native record does
// not have (written or read), and a screen name no deferred module registers. Never run: the page's type
// check reads it (tsconfig.json includes this folder), and each `@ts-expect-error` that finds no error is
// itself an error, so these seams going back to plain strings fail the check. Each refusal stands beside the
// same line spelt right, which must pass.
import type { Coquille } from '../../src/contexte/contexte';
import type { enregistrerEcran } from '../../src/contexte/registre';
import type { useModifier } from '../../src/reglages/commun';
import type { ArgumentsDe, Instantane } from '../../src/pont/types';

declare const c: Coquille;
declare const i: Instantane;
declare const modifier: ReturnType<typeof useModifier>['modifier'];
declare const enregistrer: typeof enregistrerEcran;

export const reglagesEcrits: ArgumentsDe<'modifier_reglages'>[] = [
  { reglages: { miniToujoursDessus: false } },
  // @ts-expect-error a key the settings record does not have
  { reglages: { miniToujoursDesus: false } },
  { reglages: { raccourcis: { muet: 'Ctrl+Shift+U' } } },
  // @ts-expect-error a key of a record inside the settings record
  { reglages: { raccourcis: { mute: 'Ctrl+Shift+U' } } },
  { reglages: { volumeSonnerie: 45 } },
  // @ts-expect-error a value of the wrong type
  { reglages: { volumeSonnerie: '45' } },
  { reglages: { theme: 'sombre' } },
  // @ts-expect-error a word the reader does not read
  { reglages: { theme: 'noir' } },
];

export function ecrans(): void {
  modifier({ notifications: true });
  // @ts-expect-error the settings screens' writer takes the record's keys only
  modifier({ notificatons: true });
  c.ouvrir('reglages');
  // @ts-expect-error a screen name no module registers
  c.ouvrir('reglage');
  enregistrer('posteEtStandard', () => ({ cle: 'x', rendu: () => null }));
  // @ts-expect-error the registry takes the known names only
  enregistrer('posteEtStandart', () => ({ cle: 'x', rendu: () => null }));
  void c.executer('modifier_reglages', { reglages: {} });
  // @ts-expect-error a command name the native table does not have
  void c.executer('modifier_reglage', { reglages: {} });
}

export const reglagesLus = [
  i.reglages?.miniToujoursDessus,
  // @ts-expect-error a key the settings record does not have, read from the snapshot
  i.reglages?.miniToujoursDesus,
  i.reglages?.raccourcis?.muet,
  // @ts-expect-error a key of a record inside it
  i.reglages?.raccourcis?.mute,
];
