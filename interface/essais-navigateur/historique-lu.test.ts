// The call history as a screen reader says it: each row's name gives which way the call went and when,
// beside the number and the duration it shows (a missed call and a voicemail already say which way).
import { describe, expect, test } from 'vitest';
import { defautsAxe, montrerTheme, navigateur, origine, ouvrir, preparerBanc } from './banc';

preparerBanc();

// The simulated calls are an hour or two old (yesterday, run soon after midnight), and one a day old.
const aujourdhui = '(hier )?à \\d\\d:\\d\\d';

describe('the call history by name', () => {
  test.each([1100, 360])('at %i px: each row says which way and when', async (largeur) => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, largeur, 700);
    await page.goto(`${origine}/?scene=repos`);
    await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Appels' }).click();
    const lignes = page.locator('.lignes-appels');
    await lignes.getByRole('button', { name: /^Plomberie Tanguy/ }).waitFor();
    // The names as the browser's accessibility tree gives them, one per row's main button.
    const arbre = await lignes.ariaSnapshot();
    const noms = [...arbre.matchAll(/- button "([^"]+)"/g)].map((m) => m[1]).filter((n) => !n.startsWith('Rappeler'));
    const attendus = [
      new RegExp(`^0[0-9 ]+ (Message vocal|Vocal) · 0:42 · transcrit · ${aujourdhui}$`),
      new RegExp(`^Annaïg Cornec .*3 min.*· appel reçu, ${aujourdhui}$`),
      new RegExp(`^[0-9 ]+ Manqué.* · ${aujourdhui}$`),
      new RegExp(`^Morgane Le Goff Poste 201.* · appel émis, ${aujourdhui}$`),
      /^Plomberie Tanguy .* · appel émis, hier à \d\d:\d\d$/,
    ];
    expect(noms).toHaveLength(attendus.length);
    noms.forEach((n, i) => expect(n).toMatch(attendus[i]));
    for (const theme of ['clair', 'sombre'] as const) {
      await montrerTheme(page, theme);
      expect(await defautsAxe(page)).toEqual([]);
    }
    expect(erreurs).toEqual([]);
    await contexte.close();
  });
});
