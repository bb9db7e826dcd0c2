// A computer without a sound server lists no microphone and no loudspeaker: the window says so at once, and a
// call answered there, which never connects, says why on its card rather than "Connexion" alone.
import type { Page } from 'playwright-core';
import { describe, expect, test } from 'vitest';
import { defautsAxe, montrerTheme, navigateur, origine, ouvrir, preparerBanc } from './banc';
import { texteSansSon } from '../src/coquille/bandeaux';

preparerBanc();

type Sim = { simulerEntrant(numero: string, nom: string): string };

async function sansDefautAxe(page: Page) {
  for (const theme of ['clair', 'sombre'] as const) {
    await montrerTheme(page, theme);
    expect(await defautsAxe(page)).toEqual([]);
  }
}

describe('no sound on the computer', () => {
  test.each([1100, 360])('at %i px: the window says so, and an answered call says why it does not connect', async (largeur) => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, largeur, 700);
    await page.goto(`${origine}/?scene=repos&son=absent`);
    await page.getByRole('navigation', { name: 'Onglets' }).waitFor();
    await page.getByRole('status').filter({ hasText: texteSansSon }).waitFor();
    await sansDefautAxe(page);
    await page.evaluate(() => (window as unknown as { __tarvenn: Sim }).__tarvenn.simulerEntrant('+33611223344', 'Soizic Tanguy'));
    const carte = page.getByRole('dialog', { name: 'Appel entrant' });
    await carte.getByText('Soizic Tanguy').waitFor();
    await carte.getByRole('button', { name: largeur > 520 ? 'Décrocher' : 'Répondre' }).click();
    await page.waitForTimeout(1200);
    // Still not connected: the reason is in sight and in a live region.
    expect(await page.locator('.ecran-appel').getByText('En appel', { exact: true }).count()).toBe(0);
    if (largeur > 520) await carte.getByText('Connexion bloquée : ni micro ni haut-parleur sur cet ordinateur').waitFor();
    expect(await page.getByRole('status').filter({ hasText: texteSansSon }).isVisible()).toBe(true);
    await sansDefautAxe(page);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });
});
