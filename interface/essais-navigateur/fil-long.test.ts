// A long personal conversation: a key typed draws the composer alone whatever the thread holds, the history
// comes in pages from the latest, and the list keeps only a window of messages in the document, in order,
// with "Messages précédents", the view held in place and "Derniers messages".
import type { Page } from 'playwright-core';
import { describe, expect, test } from 'vitest';
import { commandes, navigateur, origine, ouvrir, preparerBanc } from './banc';
import { ouvrirGwen } from './personnel';

preparerBanc();

const rendus = (page: Page) => page.evaluate(() => (window as unknown as { __tarvenn: { rendus: number } }).__tarvenn.rendus);

/** The components a key typed in the composer draws. */
async function rendusParTouche(page: Page): Promise<number> {
  const champ = page.locator('.fil-personnel').getByLabel('Message', { exact: true });
  await champ.focus();
  const r: number[] = [];
  for (const touche of ['a', 'b', 'c', 'd', 'e']) {
    const avant = await rendus(page);
    await page.keyboard.type(touche);
    await page.waitForFunction((n) => (window as unknown as { __tarvenn: { rendus: number } }).__tarvenn.rendus > n, avant);
    // Let anything the key set off settle before counting.
    await page.evaluate(() => new Promise((f) => requestAnimationFrame(() => setTimeout(f, 50))));
    r.push((await rendus(page)) - avant);
  }
  // The least: a key typed while the synchronisation or a snapshot answers draws that work too, and on a
  // loaded machine most keys may meet some; what the key itself draws is in every count.
  return Math.min(...r);
}

/** Waits until the bubbles in the document stay the same for a while. */
async function stable(page: Page) {
  let avant = '';
  for (let i = 0; i < 50; i++) {
    const ids = (await idsBulles(page)).join(',');
    if (ids === avant) return;
    avant = ids;
    await page.waitForTimeout(300);
  }
}

/** The ids of the bubbles in the document, in document order. */
const idsBulles = (page: Page) => page.locator('.fil-personnel .bulle').evaluateAll((l) => l.map((x) => x.getAttribute('data-id') ?? ''));

describe('a long personal conversation', () => {
  test('a key typed draws as much in a thread of 3 messages as in one of 2,000', async () => {
    const court = await ouvrir(navigateur, origine);
    await ouvrirGwen(court.page, 3, origine);
    const parToucheCourt = await rendusParTouche(court.page);
    await court.contexte.close();

    const long = await ouvrir(navigateur, origine);
    await ouvrirGwen(long.page, 2000, origine);
    const parToucheLong = await rendusParTouche(long.page);
    expect(parToucheLong).toEqual(parToucheCourt);
    // The composer and what it holds, never the bubbles.
    expect(parToucheLong).toBeLessThan(30);
    expect(long.erreurs).toEqual([]);
  });

  test('a snapshot pushed while the thread is open leaves its bubbles as they are', async () => {
    const { page, erreurs } = await ouvrir(navigateur, origine);
    await ouvrirGwen(page, 2000, origine);
    await stable(page);
    await page.waitForTimeout(500);
    const avant = await rendus(page);
    // An incoming call: the program pushes a new snapshot, and the call's card comes up.
    await page.evaluate(() => (window as unknown as { __tarvenn: { simulerEntrant(n: string, nom: string): string } }).__tarvenn.simulerEntrant('0298000000', 'Yann Kerbrat'));
    await page.getByText('Yann Kerbrat').first().waitFor();
    await page.evaluate(() => new Promise((f) => requestAnimationFrame(() => setTimeout(f, 50))));
    const n = (await rendus(page)) - avant;
    // The card and the shell draw about 600 components; the sixty bubbles shown drawn again would be 2,300 more.
    expect(n).toBeLessThan(1500);
    expect(erreurs).toEqual([]);
  });

  test('scrolling within the window brings nothing in, and a long scroll up and back comes back to the same message', async () => {
    const { page, erreurs } = await ouvrir(navigateur, origine);
    await ouvrirGwen(page, 2000, origine);
    await stable(page);
    /** Scrolls the list `distance` px, at most 240 a step, two frames apart, as a wheel would; gives the distance
     * it really went (the list stops at its top while a page is read) and the message in view with where it is. */
    const defiler = (distance: number) =>
      page.evaluate(async (distance) => {
        const ul = document.querySelector('.fil-personnel .fil-messages') as HTMLElement;
        const image = () => new Promise((f) => requestAnimationFrame(f));
        let fait = 0;
        for (let i = 0; i < 400 && Math.abs(distance - fait) >= 1; i++) {
          const avant = ul.scrollTop;
          ul.scrollTop += Math.sign(distance) * Math.min(240, Math.abs(distance - fait));
          fait += ul.scrollTop - avant;
          await image();
          await image();
        }
        const haut = ul.getBoundingClientRect().top;
        const b = Array.from(ul.querySelectorAll('.bulle')).find((x) => x.getBoundingClientRect().bottom > haut) as HTMLElement;
        return { fait, id: b.dataset.id ?? '', haut: b.getBoundingClientRect().top };
      }, distance);
    const lectures = async () => (await commandes(page, 'e2e_historique')).filter((j) => j.args.avant !== undefined).length;
    // 960 px up from the end, far from the window's first message: the document stays as it is.
    const avant = await idsBulles(page);
    const ici = await defiler(-960);
    await stable(page);
    expect(await idsBulles(page)).toEqual(avant);
    expect(await lectures()).toBe(0);
    // Far up (earlier pages read, the window moved and cut at its end) and back down as far, scrolled step by
    // step as a wheel would: the same message comes back to the same place.
    const monte = await defiler(-19200);
    expect(await lectures()).toBeGreaterThanOrEqual(1);
    await stable(page);
    const retour = await defiler(-monte.fait);
    expect(retour.id).toBe(ici.id);
    expect(Math.abs(retour.haut - ici.haut)).toBeLessThan(2);
    const ids = await idsBulles(page);
    expect([...ids].sort()).toEqual(ids);
    expect(ids.length).toBeLessThanOrEqual(180);
    expect(erreurs).toEqual([]);
  });

  test('the history comes in pages; the list keeps a window in order, the view held, and goes back to the end', async () => {
    const { page, erreurs } = await ouvrir(navigateur, origine);
    const fil = await ouvrirGwen(page, 2000, origine);
    // The latest page first.
    expect((await commandes(page, 'e2e_historique')).filter((j) => j.args.conversationId === 'perso-gwen' && j.args.limite !== undefined && j.args.depuisLeDebut === undefined).at(-1)?.args).toEqual({
      conversationId: 'perso-gwen',
      limite: 100,
    });
    let ids = await idsBulles(page);
    expect(ids.length).toBeLessThanOrEqual(180);
    expect(ids.at(-1)).toBe('m1999');
    expect([...ids].sort()).toEqual(ids);

    // "Messages précédents" from the keyboard: the earlier messages come in before the ones in view, which
    // stay where they were; focus stays on the button and the next key reaches the earliest one shown.
    const liste = fil.getByRole('list', { name: 'Messages avec Gwen Le Bihan' });
    const precedents = fil.getByRole('button', { name: 'Messages précédents' });
    for (let tour = 0; tour < 8; tour++) {
      // Scrolling up to the button is the user's own scroll, which brings earlier messages in by itself (from
      // the window, or from a page read). Every other turn the button is pressed from the keyboard once that
      // has settled; the others it is pressed right after the scroll, before the list has seen it. The
      // messages in view stay where they were in both.
      let premier: string;
      let avant: number;
      const haut = () => page.locator(`.fil-personnel .bulle[data-id="${premier}"]`).evaluate((el) => el.getBoundingClientRect().top);
      if (tour % 2 === 0) {
        await precedents.scrollIntoViewIfNeeded();
        await stable(page);
        premier = (await idsBulles(page))[0];
        avant = await haut();
        // The messages that came in above the view pushed the button out of it: focus leaves the view as it is.
        await precedents.evaluate((b: HTMLElement) => b.focus({ preventScroll: true }));
        await page.keyboard.press('Enter');
      } else {
        ({ premier, avant } = await page.evaluate(() => {
          const ul = document.querySelector('.fil-personnel .fil-messages') as HTMLElement;
          ul.scrollTop = 0;
          const b = Array.from(ul.querySelectorAll('.bulle')).find((x) => x.getBoundingClientRect().bottom > ul.getBoundingClientRect().top) as HTMLElement;
          (ul.querySelector('.fil-plus button') as HTMLButtonElement).click();
          return { premier: b.dataset.id ?? '', avant: b.getBoundingClientRect().top };
        }));
      }
      await page.waitForFunction((p) => document.querySelector('.fil-personnel .bulle')?.getAttribute('data-id') !== p, premier);
      await stable(page);
      expect(Math.abs((await haut()) - avant), `tour ${tour}`).toBeLessThan(2);
      ids = await idsBulles(page);
      expect([...ids].sort()).toEqual(ids);
      expect(ids.length).toBeLessThanOrEqual(180);
    }
    // Pages before the first one read, each ending before the earliest message read so far.
    const pages = (await commandes(page, 'e2e_historique')).filter((j) => j.args.avant !== undefined);
    expect(pages.length).toBeGreaterThanOrEqual(2);
    expect(pages.map((j) => j.args)).toEqual(pages.map((_, k) => ({ conversationId: 'perso-gwen', limite: 100, avant: `m${1900 - 100 * k}` })));
    // The window left the latest messages out of the document: "Derniers messages" brings them back.
    expect(ids).not.toContain('m1999');
    await precedents.focus();
    await page.keyboard.press('Tab');
    expect(await page.evaluate(() => document.activeElement?.closest('.bulle')?.getAttribute('data-id'))).toBe(ids[0]);
    await fil.getByRole('button', { name: 'Derniers messages' }).click();
    await fil.getByText('Message numéro 1999', { exact: true }).waitFor();
    ids = await idsBulles(page);
    expect(ids.at(-1)).toBe('m1999');
    expect(ids.length).toBeLessThanOrEqual(180);
    expect(erreurs).toEqual([]);
  });
});
