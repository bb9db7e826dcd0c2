import { describe, expect, test } from 'vitest';
import { basculerAttente } from '../src/contexte/appels';
import type { AppelInstantane } from '../src/pont/types';

const appel = (id: string, phase: AppelInstantane['phase']) => ({ id, phase }) as AppelInstantane;

describe('hold and resume', () => {
  // Taking a held call back while another is in progress: that one goes on hold first, so that nobody hears
  // both conversations; holding, or taking back with nothing else in progress, is one command.
  test.each([
    ['reprise avec un appel en cours', [appel('a', 'attente'), appel('b', 'en_cours')], 'a', false, [['b', true], ['a', false]]],
    ['reprise seule', [appel('a', 'attente'), appel('c', 'sonne')], 'a', false, [['a', false]]],
    ['mise en attente', [appel('a', 'en_cours'), appel('b', 'attente')], 'a', true, [['a', true]]],
  ] as const)('%s', async (_, appels, id, tenir, attendu) => {
    const envoyes: [string, boolean][] = [];
    await basculerAttente(async (_nom, args) => void envoyes.push([args.id, args.active]), [...appels], id, tenir);
    expect(envoyes).toEqual(attendu);
  });

  test('a refused hold of the call in progress keeps the other call held', async () => {
    const envoyes: string[] = [];
    const refus = basculerAttente(
      async (_nom, args) => {
        envoyes.push(args.id);
        if (args.active) throw new Error('refusé');
      },
      [appel('a', 'attente'), appel('b', 'en_cours')],
      'a',
      false,
    );
    await expect(refus).rejects.toThrow('refusé');
    expect(envoyes).toEqual(['b']);
  });
});
