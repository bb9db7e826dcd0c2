// The call screen's keys follow their buttons: "l" hands the call to Qor only when "À Qor" can, and says
// why not otherwise; a refusal of the station is shown, as a press of the button shows it.
import type { Page } from 'playwright-core';
import { describe, expect, test } from 'vitest';
import { commandes, defautsAxe, montrerTheme, navigateur, origine, ouvrir, preparerBanc } from './banc';

preparerBanc();

type Sim = { refuserProchain(nom: string, texte: string): void; retarderProchain(nom: string, ms: number): void; executer(nom: string, args: unknown): Promise<unknown> };
const refusStation = "Qor n'est pas joignable en transfert : le cabinet ne l'a pas déclarée.";
const raison = "Qor n'est pas joignable en transfert depuis ce poste.";

async function sansDefautAxe(page: Page) {
  for (const theme of ['clair', 'sombre'] as const) {
    await montrerTheme(page, theme);
    expect(await defautsAxe(page)).toEqual([]);
  }
}

const message = (page: Page) => page.locator('.message-passant.rouge p');

describe('"l" on the call screen', () => {
  test.each([1100, 360])('at %i px: with "À Qor" disabled it sends nothing and says why; once enabled, a refusal shows its text', async (largeur) => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, largeur, 700);
    await page.goto(`${origine}/?scene=en-cours`);
    const ecran = page.locator('.ecran-appel');
    await ecran.getByText('En appel', { exact: true }).waitFor();
    const bouton = ecran.getByRole('button', { name: 'À Qor' });
    expect(await bouton.isDisabled()).toBe(true);
    await page.keyboard.press('l');
    await expect.poll(() => message(page).textContent()).toBe(raison);
    expect(await commandes(page, 'transferer_a_qor')).toEqual([]);
    expect(await ecran.count()).toBe(1);
    await sansDefautAxe(page);

    // The station knows a number for Qor: the button and its key work; the station may still refuse.
    await page.evaluate(() => (window as unknown as { __tarvenn: Sim }).__tarvenn.executer('modifier_reglages', { reglages: { numeroQor: '+33298000099' } }));
    await expect.poll(() => bouton.isDisabled()).toBe(false);
    await page.evaluate((t) => (window as unknown as { __tarvenn: Sim }).__tarvenn.refuserProchain('transferer_a_qor', t), refusStation);
    await page.locator('body').click({ position: { x: 2, y: 2 } });
    await page.keyboard.press('l');
    await expect.poll(() => message(page).textContent()).toBe(refusStation);
    expect(await message(page).isVisible()).toBe(true);
    expect((await commandes(page, 'transferer_a_qor')).map((c) => c.args)).toEqual([{ id: 'a1' }]);
    await sansDefautAxe(page);

    await page.keyboard.press('l');
    await ecran.waitFor({ state: 'detached' });
    expect(erreurs).toEqual([]);
    await contexte.close();
  });
});

describe('"h" and "Attente"', () => {
  test.each([1100, 360])('at %i px: "h" holds from the button itself; while that hold is on its way neither a press nor "h" sends another, and the button says so', async (largeur) => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, largeur, 700);
    await page.goto(`${origine}/?scene=en-cours`);
    const ecran = page.locator('.ecran-appel');
    await ecran.getByText('En appel', { exact: true }).waitFor();
    const bouton = ecran.getByRole('button', { name: 'Attente' });
    await bouton.focus();
    await page.evaluate(() => (window as unknown as { __tarvenn: Sim }).__tarvenn.retarderProchain('attente', 1500));
    await page.keyboard.press('h');
    await expect.poll(() => bouton.getAttribute('aria-busy')).toBe('true');
    expect(await bouton.getAttribute('aria-disabled')).toBe('true');
    // Pressed at once, as a user does: the driver would otherwise wait for the button to take presses again.
    await bouton.click({ force: true });
    await page.keyboard.press('h');
    await expect.poll(() => bouton.getAttribute('aria-pressed'), { timeout: 10_000 }).toBe('true');
    await expect.poll(() => bouton.getAttribute('aria-busy')).toBeNull();
    expect((await commandes(page, 'attente')).map((c) => c.args)).toEqual([{ id: 'a1', active: true }]);
    await sansDefautAxe(page);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });
});
