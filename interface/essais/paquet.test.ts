import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { expect, test } from 'vitest';

const src = resolve(dirname(fileURLToPath(import.meta.url)), '../src');

// The modules the page's entry pulls in statically (type-only imports and import() left out): what the
// program's page parses and keeps at start.
function graphe(depart: string): Set<string> {
  const vus = new Set<string>();
  const aVoir = [depart];
  while (aVoir.length > 0) {
    const fichier = aVoir.pop()!;
    if (vus.has(fichier)) continue;
    vus.add(fichier);
    const texte = readFileSync(fichier, 'utf8');
    for (const m of texte.matchAll(/^\s*(?:import|export)\s+(?!type\b)[^;'"]*?from\s+'(\.[^']+)'|^\s*import\s+'(\.[^']+)'/gm)) {
      const base = resolve(dirname(fichier), m[1] ?? m[2]);
      const trouve = [base, `${base}.ts`, `${base}.tsx`, join(base, 'index.ts')].find(
        (c) => existsSync(c) && /\.tsx?$/.test(c),
      );
      if (trouve) aVoir.push(trouve);
    }
  }
  return vus;
}

const auDepart = () => [...graphe(join(src, 'main.tsx'))].map((f) => f.slice(src.length + 1));

test('the page loads the simulator and the design bench only on demand, never from its entry', () => {
  const charges = auDepart();
  expect(charges).toContain('coquille/Racine.tsx');
  expect(charges.filter((f) => f.startsWith('simulateur/') || f.startsWith('banc/'))).toEqual([]);
});

// The page at rest parses the shell, the first tab's list and the overlays; the other tabs and every screen
// opened by name come at their first use.
test('the screens not shown at start stay out of the entry', () => {
  const charges = auDepart();
  expect(charges).toEqual(expect.arrayContaining(['coquille/ecrans.tsx', 'discussions/Discussions.tsx', 'appels/Entrant.tsx']));
  const ecrans = ['ecrans.tsx', 'EcranAppel.tsx', 'Fil.tsx', 'OngletAppels.tsx', 'Contacts.tsx', 'Communautes.tsx', 'Index.tsx'];
  expect(charges.filter((f) => f !== 'coquille/ecrans.tsx' && ecrans.includes(f.split('/').pop()!))).toEqual([]);
});

// The shell imports the screens and the screens import the context: an import from a screen module back into
// the shell's folder would close the loop the two folders keep apart.
test('no module outside the shell imports from the shell, the entry and the design bench aside', () => {
  const dossiers = readdirSync(src, { withFileTypes: true }).filter((d) => d.isDirectory() && !['coquille', 'banc'].includes(d.name));
  const remontees = dossiers.flatMap((d) =>
    readdirSync(join(src, d.name), { recursive: true, encoding: 'utf8' })
      .filter((f) => /\.tsx?$/.test(f))
      .flatMap((f) => {
        const texte = readFileSync(join(src, d.name, f), 'utf8');
        return [...texte.matchAll(/(?:from\s+|import\s*\(?\s*)'((?:\.\.\/)+coquille\/[^']+)'/g)].map((m) => `${d.name}/${f} → ${m[1]}`);
      }),
  );
  expect(dossiers.map((d) => d.name)).toEqual(expect.arrayContaining(['contexte', 'discussions', 'reglages']));
  expect(remontees).toEqual([]);
});

// The page's folders are layered: each imports only folders below it, type-only and dynamic imports counted,
// as the layer picture of the tree (`scripts/couches`) reads them. A loop names its folders, and each import
// that closes it its file:line.
test('no folder of the page imports a folder that imports it back, directly or through others', () => {
  const image = execFileSync(resolve(src, '../../scripts/couches'), { encoding: 'utf8' });
  const page = image.slice(image.indexOf('== page (interface/src/) =='));
  const bloc = (titre: string) => {
    const lignes = page.split('\n');
    const debut = lignes.findIndex((l) => l.startsWith(titre));
    expect(debut).toBeGreaterThan(0);
    const fin = lignes.findIndex((l, i) => i > debut && !l.startsWith('  '));
    return lignes.slice(debut + 1, fin).map((l) => l.trim());
  };
  expect({ noeuds: bloc('knots ('), remontees: bloc('imports that climb back (') }).toEqual({ noeuds: [], remontees: [] });
});
