// The window of a long thread drawn a few elements a frame on its way to where it goes: each step brings in
// at most one frame's worth of elements, the elements the start and the end share stay drawn all the way
// (the view is held on them), and a target that shares nothing is reached at once.
import { expect, test } from 'vitest';
import { approcherFenetre, pasImage } from '../src/discussions/composeur';

type F = { fin: number; taille: number };
const elements = (f: F) => new Set(Array.from({ length: f.taille }, (_, i) => f.fin + i));

test.each<[string, F, F]>([
  ['earlier, the window growing', { fin: 0, taille: 60 }, { fin: 0, taille: 120 }],
  ['earlier, the window full', { fin: 0, taille: 180 }, { fin: 60, taille: 180 }],
  ['later', { fin: 120, taille: 180 }, { fin: 60, taille: 180 }],
  ['a page joined', { fin: 40, taille: 100 }, { fin: 40, taille: 160 }],
])('%s', (_, depuis, cible) => {
  const communs = [...elements(depuis)].filter((x) => elements(cible).has(x));
  let f = depuis;
  for (let image = 0; image < 100 && (f.fin !== cible.fin || f.taille !== cible.taille); image++) {
    const suivante = approcherFenetre(f, cible);
    const avant = elements(f);
    expect([...elements(suivante)].filter((x) => !avant.has(x)).length).toBeLessThanOrEqual(pasImage);
    for (const x of communs) expect(elements(suivante).has(x)).toBe(true);
    f = suivante;
  }
  expect(f).toEqual(cible);
});

test('a target that shares nothing with the window drawn is reached at once', () => {
  expect(approcherFenetre({ fin: 600, taille: 180 }, { fin: 0, taille: 60 })).toEqual({ fin: 0, taille: 60 });
});
