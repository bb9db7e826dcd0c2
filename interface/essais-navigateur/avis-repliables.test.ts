// The notices of the personal space fold once read: the reminder of the firm's space and the end-to-end note
// of a thread show in full until the user moved on from them, then as one line that says they are there and
// unfolds them. At 360 px the thread then keeps room for its messages.
import type { Page } from 'playwright-core';
import { describe, expect, test } from 'vitest';
import { defautsAxe, montrerTheme, navigateur, origine, ouvrir, preparerBanc } from './banc';
import { ouvrirGwen } from './personnel';

preparerBanc();

const rappel = "Vous êtes dans votre espace Personnel. Les appels et « À traiter » sont dans l'espace du cabinet.";
const note = "Les messages et les appels de cette conversation sont chiffrés de bout en bout. Personne d'autre, pas même Tarvenn, ne peut les lire ni les écouter.";

/** The heights of the reminder, the thread's notes and its list of messages. */
const hauteurs = (page: Page) =>
  page.evaluate(() => {
    const h = (s: string) => Math.round(document.querySelector(s)?.getBoundingClientRect().height ?? 0);
    return { rappel: h('.banniere'), notes: h('.fil-personnel .alertes-espace'), messages: h('.fil-personnel .fil-messages') };
  });

async function sansDefautAxe(page: Page): Promise<void> {
  for (const theme of ['clair', 'sombre'] as const) {
    await montrerTheme(page, theme);
    expect(await defautsAxe(page)).toEqual([]);
  }
}

describe('the notices of the personal space fold once read', () => {
  test('at 360×640: in full until the user moves on, then one line each that unfolds; the thread keeps room for its messages, after a reload too', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, 360, 640);
    const fil = await ouvrirGwen(page, 20, origine);
    const bandeau = page.locator('.banniere');
    // The reminder was shown in full on the list; the thread is another screen.
    const espace = bandeau.getByRole('button', { name: 'Espace Personnel' });
    await espace.waitFor();
    expect(await espace.getAttribute('aria-expanded')).toBe('false');
    expect(await page.getByRole('status').getByText(rappel).count()).toBe(0);
    // The first thread shows the end-to-end note in full, and lets it be folded at once.
    await fil.getByText(note).waitFor();
    expect(await fil.getByRole('button', { name: 'Chiffré de bout en bout' }).getAttribute('aria-expanded')).toBe('true');

    await fil.getByRole('button', { name: 'Retour' }).click();
    await page.getByRole('region', { name: 'Espace Personnel' }).getByRole('button', { name: /Gwen Le Bihan/ }).first().click();
    await fil.getByText('Message numéro 19', { exact: true }).waitFor();
    const chiffre = fil.getByRole('button', { name: 'Chiffré de bout en bout' });
    await expect.poll(() => chiffre.getAttribute('aria-expanded')).toBe('false');
    expect(await fil.getByText(note).count()).toBe(0);
    await fil.locator('.note-espace').getByRole('button', { name: 'Vérifier' }).waitFor();
    const replies = await hauteurs(page);
    expect(replies.rappel).toBeLessThanOrEqual(40);
    expect(replies.notes).toBeLessThanOrEqual(40);
    // Room for two bubbles and more, where the notices in full left one.
    expect(replies.messages).toBeGreaterThanOrEqual(260);
    await sansDefautAxe(page);

    // Each line unfolds its notice.
    await chiffre.click();
    await fil.getByText(note).waitFor();
    expect(await chiffre.getAttribute('aria-expanded')).toBe('true');
    await espace.click();
    await page.getByRole('status').getByText(rappel).waitFor();
    expect(await bandeau.getByRole('button', { name: 'Replier' }).getAttribute('aria-expanded')).toBe('true');
    await sansDefautAxe(page);

    // Read is kept: the page loaded again shows both folded at once.
    await page.goto(`${origine}/?scene=repos&e2e=pret`);
    await page.getByRole('navigation', { name: 'Onglets' }).waitFor();
    await page.keyboard.press('Control+2');
    await espace.waitFor();
    await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Discussions' }).click();
    await page.getByRole('region', { name: 'Espace Personnel' }).getByRole('button', { name: /Gwen Le Bihan/ }).first().click();
    await fil.getByRole('heading', { name: 'Gwen Le Bihan' }).waitFor();
    await chiffre.waitFor();
    expect(await chiffre.getAttribute('aria-expanded')).toBe('false');
    expect(await page.getByRole('status').getByText(rappel).count()).toBe(0);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });
});
