// The page's shortcuts on a French keyboard (AZERTY): the key labelled M types "m" from the place of the
// US ";", and the digits row types "&", "é"… unless Shift is held. The keys are sent as such a keyboard
// sends them (the character and the physical place apart), through the browser's own input.
import type { Page } from 'playwright-core';
import { describe, expect, test } from 'vitest';
import { defautsAxe, montrerTheme, navigateur, origine, ouvrir, preparerBanc } from './banc';

preparerBanc();

const modificateurs = { Alt: 1, Control: 2, Shift: 8 } as const;

/** One key pressed and released as the keyboard's layout gives it: `key` the character, `code` the place. */
async function touche(page: Page, key: string, code: string, tenues: (keyof typeof modificateurs)[] = []) {
  const cdp = await page.context().newCDPSession(page);
  const modifiers = tenues.reduce((m, t) => m | modificateurs[t], 0);
  const touches = { key, code, modifiers, windowsVirtualKeyCode: key.toUpperCase().charCodeAt(0) };
  await cdp.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', ...touches });
  await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', ...touches });
  await cdp.detach();
}

const focusDansChamp = (page: Page) => page.evaluate(() => document.activeElement?.getAttribute('aria-label') === 'Message');

async function sansDefautAxe(page: Page) {
  for (const theme of ['clair', 'sombre'] as const) {
    await montrerTheme(page, theme);
    expect(await defautsAxe(page)).toEqual([]);
  }
}

describe('shortcuts on a French keyboard', () => {
  test.each([1100, 360])('at %i px: Alt+M brings the keyboard back to the composer from the key labelled M, not from the one labelled ","', async (largeur) => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, largeur, 700);
    await page.goto(`${origine}/?scene=repos`);
    await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Discussions' }).click();
    await page.getByRole('list', { name: 'Conversations du service' }).getByRole('button', { name: /Équipe Quimper/ }).click();
    const fil = page.locator('.ecran-fil');
    await fil.getByText('Le planning de la semaine').waitFor();
    await fil.getByLabel('Message', { exact: true }).waitFor();
    const ailleurs = fil.getByRole('button', { name: 'Retour' });
    // The key labelled "," sits where the US M is: it is not Alt+M.
    await ailleurs.focus();
    await touche(page, ',', 'KeyM', ['Alt']);
    await page.waitForTimeout(150);
    expect(await focusDansChamp(page)).toBe(false);
    await touche(page, 'm', 'Semicolon', ['Alt']);
    await expect.poll(() => focusDansChamp(page)).toBe(true);
    await sansDefautAxe(page);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test.each([1100, 360])('at %i px: Ctrl with the digits row chooses a space, with or without Shift', async (largeur) => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, largeur, 700);
    await page.goto(`${origine}/?scene=messagerie&e2e=pret`);
    await page.getByRole('navigation', { name: 'Onglets' }).waitFor();
    // The personal space's reminder, in full or folded, offers the way back to the firm's.
    const rappel = page.getByRole('button', { name: 'Revenir au cabinet' });
    // Unshifted, as a French keyboard types Ctrl+2 and Ctrl+1.
    await touche(page, 'é', 'Digit2', ['Control']);
    await rappel.waitFor();
    await sansDefautAxe(page);
    await touche(page, '&', 'Digit1', ['Control']);
    await rappel.waitFor({ state: 'detached' });
    // Shifted, the same keys type the digits themselves.
    await touche(page, '2', 'Digit2', ['Control', 'Shift']);
    await rappel.waitFor();
    await sansDefautAxe(page);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });
});
