// The cards other screens embed: registered as pieces by the shell, and the week a put-off spaces card stays hidden.
import { beforeAll, describe, expect, test } from 'vitest';
import { carteEspacesVisible } from '../src/coquille/cartes';
import { piece } from '../src/contexte/registre';

describe('the embedded pieces', () => {
  beforeAll(async () => {
    await import('../src/coquille/ecrans');
  }, 60_000);
  test('the shell registers the spaces card and the card of a station without a firm', () => {
    expect(piece('carteEspaces')).toBeTypeOf('function');
    expect(piece('carteSansCabinet')).toBeTypeOf('function');
  });

  const heure = 3600 * 1000;
  test.each([
    ['never put off', null, true],
    ['put off an hour ago', String(1_000_000_000_000 - heure), false],
    ['put off 167 h ago', String(1_000_000_000_000 - 167 * heure), false],
    ['put off 168 h ago', String(1_000_000_000_000 - 168 * heure), true],
    ['an unreadable time', 'hier', true],
    ['a time to come', String(1_000_000_000_000 + heure), true],
  ])('spaces card %s', (_cas, stocke, attendu) => {
    expect(carteEspacesVisible(1_000_000_000_000, stocke)).toBe(attendu);
  });
});
