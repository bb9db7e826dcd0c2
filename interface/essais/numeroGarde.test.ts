// The pad's number kept across the call screen: what it opens on once the dialled call fails, connects, or the
// user has emptied it.
import { describe, expect, test } from 'vitest';
import type { Instantane } from '../src/pont/types';
import { garderNumeroCompose, noterSaisiePave, saisieGardee, suivreSaisieGardee } from '../src/appels/numeroGarde';

type Appel = { id: string; phase: string; decrocheLe?: string };

/** Snapshots handed out by hand, with whether the subscription is still on. */
function flux() {
  let rappel: ((i: Instantane) => void) | null = null;
  return {
    abonner: (r: (i: Instantane) => void) => {
      rappel = r;
      return () => void (rappel = null);
    },
    publier: (appels: Appel[]) => rappel?.({ appels } as unknown as Instantane),
    suivi: () => rappel !== null,
  };
}

describe('the number kept for a retry', () => {
  test.each([
    ['ended unanswered: kept whole', [{ id: 'a1', phase: 'termine' }], '0298000000 12'],
    ['gone from the snapshot once seen: kept', [], '0298000000 12'],
    ['connected: what was dialled leaves, the keys typed after it stay', [{ id: 'a1', phase: 'en_cours', decrocheLe: 'x' }], '12'],
    ['answered then ended before the page saw it live: taken out too', [{ id: 'a1', phase: 'termine', decrocheLe: 'x' }], '12'],
  ])('%s', (_cas, fin, attendu) => {
    const f = flux();
    const vus: string[] = [];
    const arret = suivreSaisieGardee((t) => vus.push(t));
    garderNumeroCompose('0298000000 12', '0298000000', 'a1', f.abonner);
    f.publier([{ id: 'a1', phase: 'numerotation' }]);
    expect(saisieGardee()).toBe('0298000000 12');
    f.publier(fin);
    expect(saisieGardee()).toBe(attendu);
    expect(f.suivi()).toBe(false);
    expect(vus).toEqual(attendu === '12' ? ['12'] : []);
    arret();
  });

  test('emptied by the user after a failure, the pad opens empty; edited, it opens on the edit', () => {
    const f = flux();
    garderNumeroCompose('0298000000', '0298000000', 'a1', f.abonner);
    f.publier([{ id: 'a1', phase: 'termine' }]);
    noterSaisiePave('029800');
    expect(saisieGardee()).toBe('029800');
    noterSaisiePave('');
    expect(saisieGardee()).toBe('');
  });
});
