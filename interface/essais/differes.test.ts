import { expect, test } from 'vitest';
import { modulesDifferes } from '../src/coquille/differes';
import { chargerPour, differerEcrans, ecransCharges, fabrique, piece, racineOnglet } from '../src/contexte/registre';

// Each deferred module, loaded alone, registers exactly the names the shell's table gives it, and every
// name a screen module registers is in the table: a name missing there could never be opened. It transforms
// every screen module: the bound is for a machine loaded by other builds.
test("the shell's table names what each module registers", async () => {
  const sources = import.meta.glob('../src/*/ecrans.tsx', { query: '?raw', import: 'default', eager: true }) as Record<string, string>;
  const inscrits = (texte: string, fonction: string) => [...texte.matchAll(new RegExp(`${fonction}\\(\\s*'([^']+)'`, 'g'))].map((m) => m[1]).sort();
  const attendus = Object.entries(sources)
    .filter(([chemin]) => !chemin.includes('/coquille/'))
    .map(([, t]) => ({ ecrans: inscrits(t, 'enregistrerEcran'), racines: inscrits(t, 'enregistrerRacine'), pieces: inscrits(t, 'enregistrerPiece') }));
  const declares = modulesDifferes.map((m) => ({
    ecrans: [...(m.ecrans ?? [])].sort(),
    racines: [...(m.racines ?? [])].sort(),
    pieces: [...(m.pieces ?? [])].sort(),
  }));
  const cle = (x: { ecrans: string[] }) => x.ecrans.join(',');
  expect(declares.sort((a, b) => cle(a).localeCompare(cle(b)))).toEqual(attendus.sort((a, b) => cle(a).localeCompare(cle(b))));

  differerEcrans(modulesDifferes);
  for (const m of modulesDifferes) {
    const premier = m.ecrans?.[0] ?? m.racines?.[0] ?? m.pieces?.[0] ?? '';
    const genre = m.ecrans?.length ? 'ecrans' : m.racines?.length ? 'racines' : 'pieces';
    expect(await chargerPour(genre, premier)).toBe(true);
    for (const nom of m.ecrans ?? []) expect(fabrique(nom), nom).toBeDefined();
    for (const nom of m.pieces ?? []) expect(piece(nom), nom).toBeDefined();
    for (const nom of m.racines ?? []) expect(racineOnglet(nom), nom).toBeDefined();
  }
  expect(ecransCharges()).toBe(true);
}, 180_000);
