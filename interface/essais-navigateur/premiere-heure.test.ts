// A new user's first hour in the window: the calls tab's header, the tips at the narrow width, one place for
// each call control, who an incoming caller is, the pull-up card of the narrow call screen, and the other
// firms' calls in live listening.
import type { Locator, Page } from 'playwright-core';
import { describe, expect, test } from 'vitest';
import { capturer, commandes, debordements, defautsAxe, navigateur, origine, ouvrir, preparerBanc } from './banc';

preparerBanc();

type Sim = { executer(nom: string, args?: Record<string, unknown>): Promise<unknown> };
const onglets = (page: Page) => page.getByRole('navigation', { name: 'Onglets' });

async function cadre(l: Locator): Promise<{ haut: number; bas: number }> {
  const r = (await l.boundingBox())!;
  return { haut: r.y, bas: r.y + r.height };
}

describe('the calls tab', () => {
  test.each([1180, 360])('at %i px its header holds no second "Menu" button', async (largeur) => {
    const { page, contexte } = await ouvrir(navigateur, origine, largeur, 700);
    await page.goto(`${origine}/?scene=repos`);
    await onglets(page).getByRole('button', { name: /^Appels/ }).click();
    const entete = page.locator('.onglet-appels .entete');
    await entete.getByRole('heading', { name: 'Appels' }).waitFor();
    expect(await entete.getByRole('button').allTextContents()).toEqual(['']);
    expect(await entete.getByRole('button').getAttribute('aria-label')).toBe("Plus d'options");
    expect(await page.getByRole('button', { name: 'Menu', exact: true }).count()).toBe(1);
    await contexte.close();
  });
});

describe('tips at the narrow width', () => {
  test('the calls tip sits above the dock: it covers neither the list nor the dock, and "Compris" closes it', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine, 360, 700);
    await page.goto(`${origine}/?scene=repos`);
    await onglets(page).getByRole('button', { name: /^Appels/ }).click();
    const astuce = page.getByRole('note');
    // The pad is in that dock at this width: the tip says so, not "beside Favoris".
    await astuce.getByText('Le clavier est en bas, dans la barre des actions rapides.').waitFor();
    expect(await page.getByText('Le clavier est ici, à côté de Favoris.').count()).toBe(0);
    const dock = page.getByRole('toolbar', { name: 'Actions rapides' });
    const [bulle, liste, barre] = await Promise.all([cadre(astuce), cadre(page.locator('.coquille.mobile .plein')), cadre(dock)]);
    expect(bulle.haut).toBeGreaterThanOrEqual(liste.bas - 0.5);
    expect(bulle.bas).toBeLessThanOrEqual(barre.haut + 0.5);
    expect(await debordements(page)).toEqual([]);
    expect(await defautsAxe(page)).toEqual([]);
    await capturer(page, 'astuce-360');
    await astuce.getByRole('button', { name: 'Compris' }).click();
    await astuce.waitFor({ state: 'detached' });
    await contexte.close();
  });
});

describe('one place for each call control', () => {
  test.each([
    [1180, 'Muet'],
    [360, 'Couper le micro'],
  ])('at %i px, away from the call screen, mute and hang-up are shown once', async (largeur, muet) => {
    const { page, contexte } = await ouvrir(navigateur, origine, largeur, 700);
    await page.goto(`${origine}/?scene=en-cours`);
    await page.locator('.ecran-appel').waitFor();
    await onglets(page).getByRole('button', { name: /^Contacts/ }).click();
    await page.locator('.ecran-appel').waitFor({ state: 'detached' });
    await page.getByRole('region', { name: 'Appel en cours' }).waitFor();
    const noms = async () => (await page.getByRole('button').evaluateAll((b) => b.map((x) => x.textContent?.trim() ?? ''))).filter((t) => /^(Muet|Couper le micro|Réactiver le micro|Raccrocher)$/.test(t));
    expect((await noms()).sort()).toEqual([muet, 'Raccrocher'].sort());
    await page.getByRole('button', { name: muet, exact: true }).click();
    await page.waitForFunction(() => (window as unknown as { __tarvenn: { journal: { cmd: string }[] } }).__tarvenn.journal.some((j) => j.cmd === 'muet'));
    expect(await debordements(page)).toEqual([]);
    await contexte.close();
  });
});

describe('who an incoming caller is', () => {
  test("a number the switch's card knows is not told unknown", async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=entrant`);
    const surcouche = page.getByRole('dialog', { name: 'Appel entrant' });
    await surcouche.getByRole('region', { name: 'Fiche de l’appelant' }).getByText('Rendez-vous à venir').waitFor();
    expect(await surcouche.getByText('Numéro inconnu de Dorsaline').count()).toBe(0);
    expect(await defautsAxe(page, '.surcouche-entrant')).toEqual([]);
    await contexte.close();
  });
});

describe('the pull-up card of the narrow call screen', () => {
  test('with "Ouvrir la fiche à la sonnerie" on, a known client\'s card is up as the call starts; it folds and opens the card', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, 360, 700);
    await page.goto(`${origine}/?scene=entrant-identifie`);
    const surcouche = page.getByRole('dialog', { name: 'Appel entrant' });
    await surcouche.waitFor();
    await page.evaluate(() => (window as unknown as { __tarvenn: Sim }).__tarvenn.executer('modifier_reglages', { reglages: { ouvrirFicheAutomatiquement: true } }));
    await surcouche.getByRole('button', { name: 'Répondre' }).click();
    const tiroir = page.getByRole('region', { name: 'Fiche client' });
    await tiroir.getByText('Dorsaline · client depuis 2019').waitFor();
    expect(await tiroir.getByRole('button', { name: 'Replier la fiche' }).getAttribute('aria-expanded')).toBe('true');
    // The card's "Ouvrir" shows whole above the tab bar, as it opens and when unfolded again.
    const auDessusDesOnglets = async () => {
      await page.waitForTimeout(300);
      const bouton = (await tiroir.getByRole('button', { name: 'Ouvrir', exact: true }).boundingBox())!;
      const onglets = (await page.getByRole('navigation', { name: 'Onglets' }).boundingBox())!;
      return bouton.y + bouton.height <= onglets.y;
    };
    expect(await auDessusDesOnglets()).toBe(true);
    expect(await debordements(page)).toEqual([]);
    expect(await defautsAxe(page)).toEqual([]);
    await capturer(page, 'tiroir-fiche-360');
    await tiroir.getByRole('button', { name: 'Replier la fiche' }).click();
    await tiroir.getByText('Dorsaline · client depuis 2019').waitFor({ state: 'detached' });
    await tiroir.getByRole('button', { name: 'Tirer la fiche vers le haut' }).click();
    expect(await auDessusDesOnglets()).toBe(true);
    await tiroir.getByRole('button', { name: 'Ouvrir', exact: true }).click();
    await page.locator('.fiche-client').getByText('Fiche client').first().waitFor();
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('with the setting off it waits folded; the generic card of the switch opens in its software', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine, 360, 700);
    await page.goto(`${origine}/?scene=en-cours`);
    const tiroir = page.getByRole('region', { name: 'Fiche' });
    const poignee = tiroir.getByRole('button', { name: 'Tirer la fiche vers le haut' });
    await poignee.waitFor();
    expect(await poignee.getAttribute('aria-expanded')).toBe('false');
    await poignee.click();
    await tiroir.getByRole('button', { name: 'Ouvrir dans Dorsaline' }).click();
    await page.waitForFunction(() => (window as unknown as { __tarvenn: { journal: { cmd: string }[] } }).__tarvenn.journal.some((j) => j.cmd === 'ouvrir_url'));
    expect((await commandes(page, 'ouvrir_url')).map((j) => j.args)).toEqual([{ url: 'https://relais.dorsaline.example/clients/c1' }]);
    expect(await debordements(page)).toEqual([]);
    expect(await defautsAxe(page)).toEqual([]);
    await contexte.close();
  });
});

describe('live listening across firms', () => {
  test.each([1180, 360])("at %i px another firm's adviser in a call is listed outside the team", async (largeur) => {
    const { page, contexte } = await ouvrir(navigateur, origine, largeur, 760);
    await page.goto(`${origine}/?scene=standard-021`);
    await onglets(page).getByRole('button', { name: 'Menu' }).click();
    await page.getByRole('button', { name: /Écoute en direct/ }).click();
    const liste = page.getByRole('region', { name: 'En direct' });
    const autre = liste.locator('li').filter({ hasText: 'Gaëlle Morvan' });
    await autre.getByText('Autre cabinet : hors de votre équipe').waitFor();
    await autre.getByText('En appel', { exact: true }).waitFor();
    expect(await autre.getByRole('button').count()).toBe(0);
    await liste.getByText('3 appels').waitFor();
    expect(await debordements(page)).toEqual([]);
    expect(await defautsAxe(page)).toEqual([]);
    await contexte.close();
  });
});
