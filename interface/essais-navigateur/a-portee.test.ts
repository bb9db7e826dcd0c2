// What stays within reach of the keyboard and the pointer: a passing message on the narrow layout covers no
// control, the tab bar included; Escape folds the composer's tools back onto their toggle; Ctrl+D on the
// desktop puts the keyboard in the pad's number field, never on the page's body.
import type { Page } from 'playwright-core';
import { describe, expect, test } from 'vitest';
import { commandes, navigateur, origine, ouvrir, preparerBanc } from './banc';

preparerBanc();

type Sim = { refuserProchaineBascule(statut: string): void };

/** Once a passing message is up and the page has drawn it, each control it covers (named), and whether each
 * tab of the bottom bar is the element under its own middle. */
function controlesCouverts(page: Page): Promise<{ couverts: string[]; ongletsAtteints: boolean[]; texte: string }> {
  return page.evaluate(
    () =>
      new Promise((resoudre) => {
        const mesurer = () => {
          const zone = document.querySelector<HTMLElement>('.message-passant')!;
          const m = zone.getBoundingClientRect();
          const nom = (el: Element) => (el.getAttribute('aria-label') ?? el.textContent ?? '').replace(/\s+/g, ' ').trim();
          const controles = [...document.querySelectorAll('button, a[href], input, textarea, select, [role="button"]')].filter(
            (el) => !zone.contains(el) && !el.closest('.lecteur-ecran') && el.getClientRects().length > 0,
          );
          // The part of a control in sight: its box cut by every scrolling box it is in.
          const visible = (el: Element) => {
            let { left, top, right, bottom } = el.getBoundingClientRect();
            for (let p = el.parentElement; p; p = p.parentElement) {
              if (getComputedStyle(p).overflow === 'visible') continue;
              const c = p.getBoundingClientRect();
              left = Math.max(left, c.left);
              top = Math.max(top, c.top);
              right = Math.min(right, c.right);
              bottom = Math.min(bottom, c.bottom);
            }
            return { left, top, right, bottom };
          };
          const couverts = controles
            .filter((el) => {
              const r = visible(el);
              return r.right > r.left && r.bottom > r.top && r.left < m.right && r.right > m.left && r.top < m.bottom && r.bottom > m.top;
            })
            .map(nom);
          const ongletsAtteints = [...document.querySelectorAll('.barre-basse .onglet')].map((o) => {
            const r = o.getBoundingClientRect();
            return o.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2));
          });
          resoudre({ couverts, ongletsAtteints, texte: zone.textContent ?? '' });
        };
        // Two frames after it shows: the layout has followed the message's size.
        const apres = () => requestAnimationFrame(() => requestAnimationFrame(mesurer));
        if (document.querySelector('.message-passant')) apres();
        else
          new MutationObserver((_m, o) => {
            if (!document.querySelector('.message-passant')) return;
            o.disconnect();
            apres();
          }).observe(document.body, { subtree: true, childList: true, attributes: true });
      }),
  );
}

describe('a passing message on the narrow layout', () => {
  test.each([
    [360, 700],
    [360, 520],
  ])('at %i×%i px it covers no control, and the tab bar stays reachable while it is up', async (largeur, hauteur) => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, largeur, hauteur);
    await page.goto(`${origine}/?scene=en-cours`);
    const ecran = page.locator('.ecran-appel');
    await ecran.getByText('En appel', { exact: true }).waitFor();
    await page.evaluate(() => (window as unknown as { __tarvenn: Sim }).__tarvenn.refuserProchaineBascule('488 Not Acceptable Here'));
    const mesure = controlesCouverts(page);
    await ecran.getByRole('button', { name: 'Attente' }).click();
    const { couverts, ongletsAtteints, texte } = await mesure;
    expect(texte).toContain('Mise en attente refusée');
    expect(couverts).toEqual([]);
    expect(ongletsAtteints.length).toBeGreaterThan(0);
    expect(ongletsAtteints.every(Boolean)).toBe(true);
    // Once it is gone the shell takes the whole height again.
    await page.locator('.message-passant').waitFor({ state: 'detached', timeout: 15_000 });
    await expect.poll(() => page.locator('.barre-basse').evaluate((b) => Math.round(b.getBoundingClientRect().bottom))).toBe(hauteur);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });
});

describe("the composer's tools on the narrow layout", () => {
  test.each([
    ['their toggle', false],
    ['a tool', true],
  ])('Escape from %s folds them and gives the keyboard to the toggle', async (_depuis, dansOutils) => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, 360, 700);
    await page.goto(`${origine}/?scene=repos`);
    await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Discussions' }).click();
    await page.getByRole('list', { name: 'Conversations du service' }).getByRole('button', { name: /Équipe Quimper/ }).click();
    const fil = page.locator('.ecran-fil');
    await fil.getByText('Le planning de la semaine').waitFor();
    await fil.locator('textarea').fill('Brouillon gardé');
    const outils = fil.getByRole('button', { name: 'Outils du message' });
    await outils.focus();
    await page.keyboard.press('Enter');
    expect(await outils.getAttribute('aria-expanded')).toBe('true');
    if (dansOutils) {
      await page.keyboard.press('Tab');
      expect(await page.evaluate(() => document.activeElement?.closest('.outils-composeur') !== null)).toBe(true);
    }
    await page.keyboard.press('Escape');
    expect(await outils.getAttribute('aria-expanded')).toBe('false');
    expect(await fil.getByRole('button', { name: 'Sondage', exact: true }).isVisible()).toBe(false);
    expect(await outils.evaluate((el) => el === document.activeElement)).toBe(true);
    // The thread is still open, its draft kept.
    expect(await fil.locator('textarea').inputValue()).toBe('Brouillon gardé');
    expect(erreurs).toEqual([]);
    await contexte.close();
  });
});

describe('Ctrl+D on the desktop', () => {
  test.each([
    ["a thread's composer", true],
    ['nothing', false],
  ])('from %s it puts the keyboard in the pad\'s number field; digits land there once and Enter dials them', async (_depuis, depuisFil) => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, 1100, 700);
    await page.goto(`${origine}/?scene=repos`);
    await page.getByRole('navigation', { name: 'Onglets' }).waitFor();
    if (depuisFil) {
      await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Discussions' }).click();
      await page.getByRole('list', { name: 'Conversations du service' }).getByRole('button', { name: /Équipe Quimper/ }).click();
      await page.locator('.ecran-fil textarea').focus();
    }
    await page.keyboard.press('Control+d');
    const champ = page.getByRole('form', { name: 'Clavier' }).getByRole('textbox', { name: 'Numéro, poste ou nom' });
    await champ.waitFor();
    await expect.poll(() => champ.evaluate((el) => el === document.activeElement)).toBe(true);
    await page.keyboard.type('0298123456');
    expect(await champ.inputValue()).toBe('0298123456');
    await page.keyboard.press('Enter');
    await expect.poll(async () => (await commandes(page, 'appeler')).map((x) => x.args)).toEqual([{ numero: '0298123456' }]);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });
});
