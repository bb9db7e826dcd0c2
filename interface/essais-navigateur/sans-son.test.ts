// A computer without a sound server lists no microphone and no loudspeaker: the window says so at once, and a
// call answered there, which never connects, says why on its card rather than "Connexion" alone.
import type { Locator, Page } from 'playwright-core';
import { describe, expect, test } from 'vitest';
import { commandes, defautsAxe, montrerTheme, navigateur, origine, ouvrir, preparerBanc } from './banc';
import { texteSansSon } from '../src/coquille/bandeaux';
import { texteConnexionBloquee } from '../src/appels/appel';

preparerBanc();

type Sim = { simulerEntrant(numero: string, nom: string): string };

async function sansDefautAxe(page: Page) {
  for (const theme of ['clair', 'sombre'] as const) {
    await montrerTheme(page, theme);
    expect(await defautsAxe(page)).toEqual([]);
  }
}

/** The card says why the answered call does not connect, in its polite live region. */
async function raisonDite(carte: Locator) {
  const raison = carte.locator('[aria-live="polite"]').getByText(texteConnexionBloquee, { exact: true });
  await raison.waitFor();
  expect(await raison.isVisible()).toBe(true);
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
    await raisonDite(carte);
    expect(await page.getByRole('status').filter({ hasText: texteSansSon }).isVisible()).toBe(true);
    await sansDefautAxe(page);
    // The keyboard the answer button had is on the card's reason, from where Escape refuses the call.
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe(texteConnexionBloquee);
    await page.keyboard.press('Escape');
    await expect.poll(async () => (await commandes(page, 'raccrocher')).length).toBe(1);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test.each([1100, 360])('at %i px: a ringing call answered with Enter says why it does not connect, as a click does', async (largeur) => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, largeur, 700);
    await page.goto(`${origine}/?scene=repos&son=absent`);
    await page.getByRole('status').filter({ hasText: texteSansSon }).waitFor();
    const id = await page.evaluate(() => (window as unknown as { __tarvenn: Sim }).__tarvenn.simulerEntrant('+33611223344', 'Soizic Tanguy'));
    const carte = page.getByRole('dialog', { name: 'Appel entrant' });
    await carte.getByText('Soizic Tanguy').waitFor();
    await expect.poll(() => page.evaluate(() => !!document.activeElement?.closest('[role="dialog"]'))).toBe(true);
    await page.keyboard.press('Enter');
    await expect.poll(async () => (await commandes(page, 'decrocher')).map((x) => x.args)).toEqual([{ id }]);
    await raisonDite(carte);
    // The card's refusal now hangs up the call it answered.
    await carte.getByRole('button', { name: 'Raccrocher' }).waitFor();
    await sansDefautAxe(page);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });
});
