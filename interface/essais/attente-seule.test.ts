import { describe, expect, test } from 'vitest';
import { appelEnDoubleAppel, basculerAttente, repondreEnDoubleAppel } from '../src/contexte/appels';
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

  // A second call answered from its banner: the calls in progress held first, then the answer; an answer called
  // off (the user stays in the video room) takes them back; a refused hold answers nothing.
  test.each([
    ['réponse', 'fait', [['attente', 'a', true], ['decrocher', 'c']], true],
    ['réponse annulée', 'annulee', [['attente', 'a', true], ['decrocher', 'c'], ['attente', 'a', false]], false],
  ] as const)('%s', async (_, reponse, attendu, fait) => {
    const envoyes: unknown[][] = [];
    const r = await repondreEnDoubleAppel(
      async (nom, args) => {
        envoyes.push(nom === 'attente' ? [nom, args.id, args.active] : [nom, args.id]);
        return nom === 'decrocher' ? reponse : null;
      },
      [appel('a', 'en_cours'), appel('b', 'attente'), appel('c', 'sonne')],
      'c',
    );
    expect(envoyes).toEqual(attendu);
    expect(r).toBe(fait);
  });

  test('a refused hold answers nothing', async () => {
    const envoyes: string[] = [];
    const r = repondreEnDoubleAppel(
      async (nom) => {
        envoyes.push(nom);
        if (nom === 'attente') throw new Error('refusé');
      },
      [appel('a', 'en_cours'), appel('c', 'sonne')],
      'c',
    );
    await expect(r).rejects.toThrow('refusé');
    expect(envoyes).toEqual(['attente']);
  });

  test('the banner offers the call ringing while another is current, never one ringing alone', () => {
    expect(appelEnDoubleAppel([appel('a', 'attente'), appel('c', 'sonne')])?.id).toBe('c');
    expect(appelEnDoubleAppel([appel('c', 'sonne')])).toBeUndefined();
    expect(appelEnDoubleAppel([appel('a', 'termine'), appel('c', 'sonne')])).toBeUndefined();
  });
});
