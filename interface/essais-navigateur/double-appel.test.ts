import type { Page } from 'playwright-core';
import { describe, expect, test } from 'vitest';
import { capturer, commandes, debordements, defautsAxe, journal, navigateur, origine, ouvrir, preparerBanc } from './banc';

preparerBanc();

const ecranAppel = (page: Page) => page.locator('.ecran-appel');
const bandeau = (page: Page) => page.getByRole('region', { name: 'Second appel' });
const surcouche = (page: Page) => page.getByRole('dialog', { name: 'Appel entrant' });

type Simulateur = { simulerEntrant(numero: string, nom: string): string };
const sonner = (page: Page, numero: string, nom: string) =>
  page.evaluate(([n, x]) => (window as unknown as { __tarvenn: Simulateur }).__tarvenn.simulerEntrant(n, x), [numero, nom] as const);

/** The text of the focused element's closest labelled region or group, and its own name. */
const focus = (page: Page) =>
  page.evaluate(() => {
    const el = document.activeElement as HTMLElement | null;
    const zone = el?.closest('[aria-label]');
    return { zone: zone?.getAttribute('aria-label') ?? null, nom: el?.textContent?.trim() ?? null, ecran: !!el?.closest('.ecran-appel') };
  });

describe('a second call ringing during a call', () => {
  test.each([
    ['desktop', 1100],
    ['narrow', 360],
  ])('the discreet banner is announced, reached by keyboard, and answering it holds the first call (%s layout)', async (_, largeur) => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, largeur, 760);
    await page.goto(`${origine}/?scene=en-cours`);
    await ecranAppel(page).getByText('Annaïg Cornec').waitFor();
    await ecranAppel(page).getByRole('button', { name: 'Muet' }).focus();

    const second = await sonner(page, '0298000000', 'Yann Kerbrat');
    await bandeau(page).getByText('Yann Kerbrat', { exact: true }).waitFor();
    // Politely, by the banner's own region; the page's urgent region keeps quiet about it.
    const annonce = bandeau(page).getByRole('status');
    // It says how to answer: F6 then Enter, as the first ring's announcement teaches.
    await annonce.getByText('Second appel de Yann Kerbrat. F6 puis Entrée pour répondre, l’appel en cours passe en attente.').waitFor();
    expect(await annonce.getAttribute('aria-live')).toBe('polite');
    expect(await page.locator('[aria-live="assertive"]').getByText('Appel entrant de Yann Kerbrat').count()).toBe(0);
    // Discreet: no overlay, and the keyboard stays where the user had it.
    expect(await surcouche(page).count()).toBe(0);
    expect(await focus(page)).toMatchObject({ nom: 'Muet', ecran: true });
    expect(await debordements(page)).toEqual([]);
    expect(await defautsAxe(page)).toEqual([]);
    await capturer(page, `double-appel-${largeur}`);

    // F6 reaches the banner's "Répondre", Enter answers.
    expect(await bandeau(page).getAttribute('aria-keyshortcuts')).toBe('F6');
    await page.keyboard.press('F6');
    expect(await focus(page)).toMatchObject({ zone: 'Second appel', nom: 'Répondre' });
    await page.keyboard.press('Enter');

    // One intent: the program holds the first call before it answers the second; the second call's screen
    // shows the first held.
    const tenu = ecranAppel(page).getByRole('group', { name: 'Appel en attente' });
    await tenu.getByText('Annaïg Cornec · en attente').waitFor();
    await ecranAppel(page).locator(':is(h1, h2).appelant').getByText('Yann Kerbrat').waitFor();
    await bandeau(page).waitFor({ state: 'detached' });
    const suite = (await journal(page)).filter((x) => ['attente', 'decrocher'].includes(x.cmd));
    expect(suite).toEqual([{ cmd: 'decrocher', args: { id: second } }]);
    // The keyboard went back to the call screen, never to the page's body.
    await page.waitForFunction(() => !!document.activeElement?.closest('.ecran-appel'));
    expect(await defautsAxe(page)).toEqual([]);

    // "Reprendre" takes the first call back, the program holding the second first.
    await tenu.getByRole('button', { name: 'Reprendre' }).click();
    await ecranAppel(page).locator(':is(h1, h2).appelant').getByText('Annaïg Cornec').waitFor();
    await ecranAppel(page).getByRole('group', { name: 'Appel en attente' }).getByText('Yann Kerbrat · en attente').waitFor();
    expect((await commandes(page, 'attente')).map((x) => x.args)).toEqual([{ id: 'a1', active: false }]);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test.each([
    ['desktop', 1100],
    ['narrow', 360],
  ])('refused from the call bar the keyboard goes back; when the current call ends the overlay takes over (%s layout)', async (_, largeur) => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, largeur, 760);
    await page.goto(`${origine}/?scene=en-cours`);
    await ecranAppel(page).getByText('Annaïg Cornec').waitFor();
    // Away from the call screen: the call bar brings it back, and carries the banner.
    await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Contacts' }).click();
    const barre = page.getByRole('region', { name: 'Appel en cours' });
    await barre.waitFor();
    const recherche = page.getByRole('searchbox').first();
    await recherche.focus();

    const premier = await sonner(page, '0298000000', 'Yann Kerbrat');
    await bandeau(page).getByText('Yann Kerbrat', { exact: true }).waitFor();
    expect(await ecranAppel(page).count()).toBe(0);
    expect(await defautsAxe(page)).toEqual([]);
    expect(await debordements(page)).toEqual([]);
    await capturer(page, `double-appel-barre-${largeur}`);
    await page.keyboard.press('F6');
    await page.keyboard.press('Shift+Tab');
    expect(await focus(page)).toMatchObject({ zone: 'Second appel', nom: 'Refuser' });
    await page.keyboard.press('Enter');
    await bandeau(page).waitFor({ state: 'detached' });
    expect((await commandes(page, 'raccrocher')).map((x) => x.args)).toEqual([{ id: premier }]);
    // The keyboard goes back to the field it came from.
    await page.waitForFunction(() => document.activeElement?.getAttribute('type') === 'search');

    // Another second call; the current call ends while it rings: the full overlay shows it.
    await sonner(page, '0299000000', 'Gwenn Riou');
    await bandeau(page).getByText('Gwenn Riou', { exact: true }).waitFor();
    await barre.getByRole('button', { name: /Annaïg Cornec/ }).click();
    await ecranAppel(page).getByRole('button', { name: 'Raccrocher' }).click();
    await surcouche(page).getByText('Gwenn Riou').waitFor();
    expect(await bandeau(page).count()).toBe(0);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test.each([
    ['desktop', 1100],
    ['narrow', 360],
  ])('a call taken during a conference holds it whole, shown as one entry that brings both back (%s layout)', async (_, largeur) => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, largeur, 760);
    await page.goto(`${origine}/?scene=transfert`);
    await ecranAppel(page).getByRole('button', { name: 'Conférence à trois' }).click();
    await page.waitForFunction(() => (window as unknown as { __tarvenn: { instantane(): { appels: { conference: boolean }[] } } }).__tarvenn.instantane().appels.every((a) => a.conference));

    const second = await sonner(page, '0298000000', 'Yann Kerbrat');
    await bandeau(page).getByRole('button', { name: 'Répondre' }).click();
    await ecranAppel(page).locator(':is(h1, h2).appelant').getByText('Yann Kerbrat').waitFor();
    const tenus = ecranAppel(page).getByRole('group', { name: 'Appel en attente' });
    await tenus.getByText('Conférence avec Annaïg Cornec et Morgane Le Goff · en attente').waitFor();
    expect(await tenus.count()).toBe(1);
    expect(await defautsAxe(page)).toEqual([]);

    await tenus.getByRole('button', { name: 'Reprendre' }).click();
    await ecranAppel(page).getByRole('group', { name: 'Appel en attente' }).getByText('Yann Kerbrat · en attente').waitFor();
    const phases = await page.evaluate(() =>
      (window as unknown as { __tarvenn: { instantane(): { appels: { id: string; phase: string }[] } } }).__tarvenn
        .instantane()
        .appels.map((a) => [a.id, a.phase]),
    );
    expect(Object.fromEntries(phases)).toEqual({ a1: 'en_cours', a2: 'en_cours', [second]: 'attente' });
    expect((await commandes(page, 'attente')).map((x) => x.args)).toEqual([{ id: 'a1', active: false }]);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });
});

describe('the second call by keyboard and in words', () => {
  test.each([1100, 1920, 360])('at %i px: a long second caller name is shown whole', async (largeur) => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, largeur, 760);
    await page.goto(`${origine}/?scene=en-cours`);
    await ecranAppel(page).getByText('Annaïg Cornec').waitFor();
    const nom = 'Marie-Christine Le Bihan-Kervella de Saint-Pol-de-Léon';
    await sonner(page, '0298000000', nom);
    const appelant = bandeau(page).locator('.appelant');
    await appelant.getByText(nom, { exact: true }).waitFor();
    // Nothing of it cut: the box holds its whole text.
    expect(await appelant.evaluate((el) => el.scrollWidth <= el.clientWidth && el.scrollHeight <= el.clientHeight)).toBe(true);
    expect(await debordements(page)).toEqual([]);
    expect(await defautsAxe(page)).toEqual([]);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test.each([1100, 360])('at %i px: when the current call ends, the second call on the full card is announced with its keys', async (largeur) => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, largeur, 760);
    await page.goto(`${origine}/?scene=en-cours`);
    await ecranAppel(page).getByText('Annaïg Cornec').waitFor();
    await sonner(page, '0299000000', 'Gwenn Riou');
    await bandeau(page).getByText('Gwenn Riou', { exact: true }).waitFor();
    await ecranAppel(page).getByRole('button', { name: 'Raccrocher' }).click();
    await surcouche(page).getByText('Gwenn Riou').waitFor();
    await expect.poll(() => page.locator('[aria-live="assertive"]').textContent()).toMatch(/^Appel entrant de Gwenn Riou\. (Entrée pour décrocher, Échap pour refuser|F6 puis Entrée pour décrocher)\.$/);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test.each([1100, 360])('at %i px: the call bar says the phase of the call it brings back, in words for any input', async (largeur) => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, largeur, 760);
    await page.goto(`${origine}/?scene=en-cours`);
    await ecranAppel(page).getByText('Annaïg Cornec').waitFor();
    await ecranAppel(page).getByRole('button', { name: 'Attente' }).click();
    await ecranAppel(page).getByText('En attente', { exact: true }).waitFor();
    await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Contacts' }).click();
    // The bar's region says the phase too.
    const retour = page.getByRole('region', { name: 'Appel en attente' }).getByRole('button', { name: /Annaïg Cornec/ });
    await expect.poll(() => retour.textContent()).toMatch(/^En attente · Annaïg Cornec/);
    expect(await retour.textContent()).not.toMatch(/cliquez|En appel/);
    expect(await debordements(page)).toEqual([]);
    expect(await defautsAxe(page)).toEqual([]);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });
});
