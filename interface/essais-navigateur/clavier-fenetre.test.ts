// The window by keyboard: the desktop pad keeps its number and its Enter when a call starts ringing, Enter
// and Space press the focused button of a call screen, and no key typed once the pad was asked for is lost
// while its screen loads.
import type { Page } from 'playwright-core';
import { describe, expect, test } from 'vitest';
import { commandes, defautsAxe, montrerTheme, navigateur, origine, ouvrir, preparerBanc } from './banc';

preparerBanc();

type Sim = { simulerEntrant(numero: string, nom: string): string };
const sim = (page: Page, numero: string, nom: string) => page.evaluate(([n, x]) => (window as unknown as { __tarvenn: Sim }).__tarvenn.simulerEntrant(n, x), [numero, nom]);
const entrant = (page: Page) => page.getByRole('dialog', { name: 'Appel entrant' });
const numeroPave = (page: Page) => page.getByRole('form', { name: 'Clavier' }).getByRole('textbox', { name: 'Numéro, poste ou nom' });
const focusDans = (page: Page, selecteur: string) => page.evaluate((s) => !!document.querySelector(s)?.contains(document.activeElement), selecteur);

describe('the desktop pad when a call starts ringing', () => {
  test.each([
    ['light', 'clair' as const],
    ['dark', 'sombre' as const],
  ])('(%s) keeps every digit and its Enter dials; the ring is announced and F6 reaches the card', async (_nom, theme) => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, 1100, 700);
    await page.goto(`${origine}/?scene=repos`);
    await page.getByRole('navigation', { name: 'Onglets' }).waitFor();
    await montrerTheme(page, theme);
    await page.keyboard.press('Control+d');
    await numeroPave(page).waitFor();
    await page.keyboard.type('029812');
    await expect.poll(() => numeroPave(page).inputValue()).toBe('029812');
    await sim(page, '+33611223344', 'Soizic Tanguy');
    await entrant(page).getByText('Soizic Tanguy').waitFor();
    expect(await page.locator('[aria-live="assertive"]').textContent()).toBe('Appel entrant de Soizic Tanguy. F6 puis Entrée pour décrocher.');
    await page.waitForTimeout(200);
    expect(await focusDans(page, '.surcouche-entrant')).toBe(false);
    expect(await defautsAxe(page)).toEqual([]);
    await page.keyboard.type('3456');
    expect(await numeroPave(page).inputValue()).toBe('0298123456');

    // F6 takes the keyboard to the card and back is one click on the pad: the pad's number is unchanged.
    await page.keyboard.press('F6');
    expect(await focusDans(page, '.surcouche-entrant')).toBe(true);
    await page.locator('.colonne-centre .numero-groupe').click();
    expect(await focusDans(page, '.surcouche-entrant')).toBe(false);

    await page.keyboard.press('Enter');
    await expect.poll(async () => (await commandes(page, 'appeler')).map((x) => x.args)).toEqual([{ numero: '0298123456' }]);
    await page.waitForTimeout(300);
    expect(await commandes(page, 'decrocher')).toEqual([]);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('with the keyboard on the card (F6), Enter answers once and the pad keeps its number', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, 1100, 700);
    await page.goto(`${origine}/?scene=repos`);
    await page.getByRole('navigation', { name: 'Onglets' }).waitFor();
    await page.keyboard.press('Control+d');
    await numeroPave(page).waitFor();
    await page.keyboard.type('0298');
    const id = await sim(page, '+33611223344', 'Soizic Tanguy');
    await entrant(page).getByText('Soizic Tanguy').waitFor();
    await page.keyboard.press('F6');
    expect(await focusDans(page, '.surcouche-entrant')).toBe(true);
    expect(await defautsAxe(page)).toEqual([]);
    await page.keyboard.press('Enter');
    await expect.poll(async () => (await commandes(page, 'decrocher')).map((x) => x.args)).toEqual([{ id }]);
    await page.waitForTimeout(300);
    expect((await commandes(page, 'decrocher')).length).toBe(1);
    expect(await commandes(page, 'appeler')).toEqual([]);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });
});

describe('Enter and Space press the focused button of a call', () => {
  // The call through the switch (scene en-cours) and a call on the outside SIP account, at both widths.
  const cas = [
    [1100, 'en-cours'],
    [360, 'en-cours'],
    [1100, 'compte-sip'],
    [360, 'compte-sip'],
  ] as const;

  async function enAppel(page: Page, scene: string, largeur: number): Promise<string> {
    await page.goto(`${origine}/?scene=${scene}`);
    if (scene === 'en-cours') {
      await page.locator('.ecran-appel').getByText('En appel', { exact: true }).waitFor();
      return 'a1';
    }
    await page.getByRole('navigation', { name: 'Onglets' }).waitFor();
    const id = await sim(page, '+33611223344', 'Soizic Tanguy');
    await entrant(page).getByRole('button', { name: largeur > 520 ? 'Décrocher' : 'Répondre' }).click();
    await page.locator('.ecran-appel').getByText('En appel', { exact: true }).waitFor();
    return id;
  }

  test.each(cas)('at %i px (%s): "Muet", "Attente" and "Raccrocher" by Enter, "Muet" by Space; a letter on a button is no shortcut', async (largeur, scene) => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, largeur, 700);
    const id = await enAppel(page, scene, largeur);
    const ecran = page.locator('.ecran-appel');
    expect(await defautsAxe(page)).toEqual([]);
    const muet = ecran.getByRole('button', { name: 'Muet' });
    await muet.focus();
    await page.keyboard.press('Enter');
    await expect.poll(async () => (await commandes(page, 'muet')).map((x) => x.args)).toEqual([{ id, actif: true }]);
    await muet.and(page.locator('[aria-pressed="true"]')).waitFor();
    await muet.focus();
    await page.keyboard.press(' ');
    await expect.poll(async () => (await commandes(page, 'muet')).map((x) => x.args)).toEqual([
      { id, actif: true },
      { id, actif: false },
    ]);
    // "h" with the focus on a button holds nothing: the call's keys wait for no control to have the focus.
    await page.keyboard.press('h');
    await page.waitForTimeout(200);
    expect(await commandes(page, 'attente')).toEqual([]);
    await ecran.getByRole('button', { name: 'Attente' }).focus();
    await page.keyboard.press('Enter');
    await expect.poll(async () => (await commandes(page, 'attente')).map((x) => x.args)).toEqual([{ id, active: true }]);
    await ecran.getByRole('button', { name: 'Raccrocher' }).focus();
    await page.keyboard.press('Enter');
    await expect.poll(async () => (await commandes(page, 'raccrocher')).map((x) => x.args)).toEqual([{ id }]);
    await ecran.waitFor({ state: 'detached' });
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test.each([1100, 360])('at %i px a call is transferred by keyboard alone', async (largeur) => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, largeur, 700);
    await enAppel(page, 'en-cours', largeur);
    await page.locator('.ecran-appel').getByRole('button', { name: 'Transférer' }).focus();
    await page.keyboard.press('Enter');
    const champ = page.getByRole('searchbox', { name: 'Collègue, poste ou numéro' });
    await champ.waitFor();
    expect(await defautsAxe(page)).toEqual([]);
    const collegue = page.locator('.ligne.collegue:not(.terne)').first();
    await collegue.focus();
    await page.keyboard.press('Enter');
    await page.locator('.ligne.collegue[aria-pressed="true"]').waitFor();
    const numero = await page.locator('.ligne.collegue[aria-pressed="true"] .detail-ligne').textContent();
    await page.locator('.rangee').getByRole('button', { name: 'Transférer', exact: true }).focus();
    await page.keyboard.press('Enter');
    await expect.poll(async () => (await commandes(page, 'transfert_aveugle')).length).toBe(1);
    const [t] = await commandes(page, 'transfert_aveugle');
    expect(numero).toContain(`Poste ${String(t.args.cible)}`);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });
});

describe('the desktop pad on its first opening', () => {
  test.each([
    ['Control+d', 0],
    ['Control+d', 400],
    ['the tab', 400],
  ])('asked for by %s, its screen loading %i ms longer: every digit typed at once lands in order, Enter dials', async (voie, retard) => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, 1100, 700);
    await page.goto(`${origine}/?scene=repos`);
    await page.getByRole('navigation', { name: 'Onglets' }).waitFor();
    // Every script asked for from now on (the screens loaded at first use, however they are split) comes late.
    await page.route(/\.js(\?|$)/, async (route) => {
      await new Promise((r) => setTimeout(r, retard));
      await route.continue();
    });
    if (voie === 'Control+d') await page.keyboard.press('Control+d');
    else await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Appels' }).click();
    await page.keyboard.type('0298123456');
    await page.keyboard.press('Enter');
    await expect.poll(async () => (await commandes(page, 'appeler')).map((x) => x.args), { timeout: 15_000 }).toEqual([{ numero: '0298123456' }]);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('keys kept for a pad the user left before it came are dropped', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, 1100, 700);
    await page.goto(`${origine}/?scene=repos`);
    const barre = page.getByRole('navigation', { name: 'Onglets' });
    await barre.waitFor();
    let lacher: () => void = () => {};
    const attente = new Promise<void>((r) => (lacher = r));
    await page.route(/\.js(\?|$)/, async (route) => {
      await attente;
      await route.continue();
    });
    await page.keyboard.press('Control+d');
    await page.keyboard.type('0298');
    await barre.getByRole('button', { name: 'Discussions' }).click();
    lacher();
    await page.keyboard.press('Control+d');
    await numeroPave(page).waitFor();
    await page.waitForTimeout(200);
    expect(await numeroPave(page).inputValue()).toBe('');
    expect(erreurs).toEqual([]);
    await contexte.close();
  });
});

describe('a team thread by keyboard', () => {
  test.each([1100, 360])('at %i px opening it with Enter puts the keyboard in the composer; Alt+M brings it back from any bubble', async (largeur) => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, largeur, 700);
    await page.goto(`${origine}/?scene=repos`);
    await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Discussions' }).click();
    const ligne = page.getByRole('list', { name: 'Conversations du service' }).getByRole('button', { name: /Équipe Quimper/ });
    await ligne.focus();
    await page.keyboard.press('Enter');
    const champ = page.locator('.ecran-fil').getByRole('combobox', { name: 'Message', exact: true });
    await expect.poll(() => champ.evaluate((el) => el === document.activeElement)).toBe(true);
    expect(await champ.getAttribute('aria-keyshortcuts')).toBe('Alt+M');
    await page.keyboard.type('Bonjour');
    expect(await champ.inputValue()).toBe('Bonjour');
    expect(await defautsAxe(page)).toEqual([]);

    // From a control of the first bubble, one key goes back to the field, what was typed kept.
    const premier = page.locator('.fil-messages button').first();
    await premier.focus();
    expect(await champ.evaluate((el) => el === document.activeElement)).toBe(false);
    await page.keyboard.press('Alt+m');
    expect(await champ.evaluate((el) => el === document.activeElement)).toBe(true);
    expect(await champ.inputValue()).toBe('Bonjour');
    expect(erreurs).toEqual([]);
    await contexte.close();
  });
});
