import { describe, expect, test, vi } from 'vitest';
import { FileAutorisations } from '../src/contexte/autorisations';
import type { Stockage } from '../src/contexte/drapeaux';

function memoire(): Stockage {
  const m = new Map<string, string>();
  return {
    getItem: (k) => m.get(k) ?? null,
    setItem: (k, v) => void m.set(k, v),
    removeItem: (k) => void m.delete(k),
    get length() {
      return m.size;
    },
    key: (i) => [...m.keys()][i] ?? null,
  };
}

describe('permission cards', () => {
  test('granted runs at once; otherwise a card, then "Autoriser" runs it and the next time needs no card', async () => {
    const s = memoire();
    const f = new FileAutorisations(() => s, 'linux');
    const requete = vi.fn();
    expect(await f.demander('micro', true, requete)).toBe('fait');
    expect(requete).toHaveBeenCalledTimes(1);

    const attente = f.demander('micro', false, requete);
    await vi.waitFor(() => expect(f.visible()?.genre).toBe('micro'));
    f.visible()!.autoriser();
    expect(await attente).toBe('fait');
    expect(requete).toHaveBeenCalledTimes(2);
    expect(await f.demander('micro', false, requete)).toBe('fait');
    expect(f.visible()).toBeNull();
  });

  test('"Pas maintenant" drops it; during a call only cards asked during a call show; the lock refuses', async () => {
    const f = new FileAutorisations(() => memoire(), 'linux');
    const avant = f.demander('contacts', false, () => {});
    await vi.waitFor(() => expect(f.visible()?.genre).toBe('contacts'));
    f.definirAppel(true);
    expect(f.visible()).toBeNull();
    const pendant = f.demander('micro', false, () => {});
    await vi.waitFor(() => expect(f.visible()?.genre).toBe('micro'));
    f.visible()!.refuser();
    expect(await pendant).toBe('refuse');
    f.verrouiller();
    expect(await avant).toBe('refuse');
    expect(await f.demander('camera', false, () => {})).toBe('refuse');
  });
});
