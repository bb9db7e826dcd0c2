// A thread keeps the screen for its messages: a bubble is as tall as what it shows (its actions come over its
// edge, never as an empty band inside it), and on the narrow layout the composer's tools fold behind one
// button. The actions stay reachable by keyboard, shown where they can be read; axe finds nothing.
import type { Page } from 'playwright-core';
import { describe, expect, test } from 'vitest';
import { defautsAxe, navigateur, origine, ouvrir, preparerBanc } from './banc';

preparerBanc();

const fil = (page: Page) => page.locator('.ecran-fil');

/** Pixels between the bubble's lower edge and the lowest of the parts it shows at rest inside it. */
const bandeVide = (page: Page, selecteur: string) =>
  page.locator(selecteur).evaluate((b) => {
    const parties = [...b.children].filter((e) => getComputedStyle(e).position !== 'absolute' && getComputedStyle(e).opacity !== '0');
    return b.getBoundingClientRect().bottom - Math.max(...parties.map((e) => e.getBoundingClientRect().bottom));
  });

describe('the room a thread keeps for its messages', () => {
  test.each([
    [360, 700],
    [1100, 760],
  ])('at %i×%i px', async (largeur, hauteur) => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, largeur, hauteur);
    await page.goto(`${origine}/?scene=repos`);
    await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Discussions' }).click();
    await page.getByRole('list', { name: 'Conversations du service' }).getByRole('button', { name: /Équipe Quimper/ }).click();
    await fil(page).getByText('Le planning de la semaine').waitFor();

    // A one-line message ends with its time: only the bubble's padding lies under it, for every bubble.
    const derniere = '.ecran-fil .bulle.moi:last-of-type';
    expect(await bandeVide(page, derniere)).toBeLessThanOrEqual(8);
    const bulles = await fil(page).locator('.bulle').count();
    for (let i = 0; i < bulles; i++) expect(await bandeVide(page, `.ecran-fil .bulle >> nth=${i}`), `bulle ${i}`).toBeLessThanOrEqual(8);

    // By keyboard the actions come, readable and on top where they are.
    const reagir = page.locator(derniere).getByRole('button', { name: 'Réagir 👍' });
    await reagir.focus();
    await expect.poll(() => reagir.evaluate((el) => getComputedStyle(el.parentElement!).opacity)).toBe('1');
    expect(
      await reagir.evaluate((el) => {
        const r = el.getBoundingClientRect();
        const liste = el.closest('.fil-messages')!.getBoundingClientRect();
        const dessus = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        return r.top >= liste.top && r.bottom <= liste.bottom && !!dessus && el.contains(dessus);
      }),
    ).toBe(true);
    expect(await defautsAxe(page)).toEqual([]);

    const outils = fil(page).getByRole('button', { name: 'Outils du message' });
    const sondage = fil(page).getByRole('button', { name: 'Sondage', exact: true });
    const messages = await fil(page).locator('.fil-messages').boundingBox();
    if (largeur < 520) {
      // The thread keeps most of the screen; the tools wait behind one button, which the keyboard opens.
      expect(messages!.height).toBeGreaterThan(hauteur / 2);
      expect(await sondage.isVisible()).toBe(false);
      expect(await outils.getAttribute('aria-expanded')).toBe('false');
      await outils.focus();
      await page.keyboard.press('Enter');
      expect(await outils.getAttribute('aria-expanded')).toBe('true');
      await sondage.waitFor();
      await page.keyboard.press('Tab');
      expect(await page.evaluate(() => document.activeElement?.closest('.outils-composeur') !== null)).toBe(true);
      expect(await defautsAxe(page)).toEqual([]);
    } else {
      // Wide, every tool shows at once and there is no folding button.
      expect(await sondage.isVisible()).toBe(true);
      expect(await outils.isVisible()).toBe(false);
    }
    expect(erreurs).toEqual([]);
    await contexte.close();
  });
});
