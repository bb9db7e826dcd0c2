// Told politely, in the page's one polite region: a line lost (with its reason) or back, once per change and
// never for the state found at start; a message arriving in the thread shown, once, with its sender and its
// text or the start of it, the keyboard and the draft left where they were, its row counting nothing unread.
import type { Page } from 'playwright-core';
import { describe, expect, test } from 'vitest';
import { aLeClavier, commandes, navigateur, origine, ouvrir, preparerBanc } from './banc';

preparerBanc();

type Sim = {
  couperReseau(coupe: boolean): void;
  simulerMessage(fil: string, texte: string, nom?: string): string;
};
const couper = (page: Page, coupe: boolean) => page.evaluate((c) => (window as unknown as { __tarvenn: Sim }).__tarvenn.couperReseau(c), coupe);
const recevoir = (page: Page, fil: string, texte: string, nom: string) =>
  page.evaluate(([f, t, n]) => (window as unknown as { __tarvenn: Sim }).__tarvenn.simulerMessage(f, t, n), [fil, texte, nom] as const);

/** From now on, every announcement the polite region takes (each comes as a paragraph of its own), in order;
 * the function handed back reads the sentences told so far. */
async function suivrePolie(page: Page): Promise<() => Promise<string[]>> {
  await page.locator('.lecteur-ecran[aria-live="polite"]').waitFor({ state: 'attached' });
  await page.evaluate(() => {
    const region = document.querySelector('.lecteur-ecran[aria-live="polite"]')!;
    const vus: string[] = [];
    (window as unknown as { __polis: string[] }).__polis = vus;
    new MutationObserver((changements) => {
      for (const c of changements)
        for (const n of c.addedNodes) {
          const t = (n.textContent ?? '').trim();
          if (t) vus.push(t);
        }
    }).observe(region, { childList: true });
  });
  return () => page.evaluate(() => [...(window as unknown as { __polis: string[] }).__polis]);
}

describe('the line told when it changes', () => {
  test.each([1100, 360])('at %i px: lost with its reason and back, once each, nothing at start nor for a state told again', async (largeur) => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, largeur, 700);
    await page.goto(`${origine}/?scene=repos`);
    const dits = await suivrePolie(page);
    // Registered at start (the shell is drawn once the first snapshot came): nothing is told of it.
    await page.locator('.zone-message').first().waitFor({ state: 'attached' });
    expect(await dits()).toEqual([]);

    // The loss shows the offline banner in the same turn: both are told together, as one announcement (in the
    // order the page drew them).
    const perte = ['Déconnecté du standard : Le standard ne répond pas.', 'Hors ligne · vos messages partiront au retour du réseau.'];
    const lus = async () => (await dits()).map((t) => (perte.every((p) => t.includes(p)) && t.length === perte.join(' ').length ? 'perte' : t));
    await couper(page, true);
    await expect.poll(lus).toEqual(['perte']);
    // The same state published again (and the snapshots that follow) tells nothing more.
    await couper(page, true);
    await couper(page, false);
    await expect.poll(lus).toEqual(['perte', 'Connecté au standard.']);
    await couper(page, false);
    // A second loss is a new change: told again.
    await couper(page, true);
    await expect.poll(lus).toEqual(['perte', 'Connecté au standard.', 'perte']);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });
});

describe('a message arriving in the thread shown', () => {
  const long = `Le client de ce matin rappelle : ${'il voudrait avancer le rendez-vous de jeudi et demande si le dossier est prêt, '.repeat(4)}`;
  test.each([1100, 360])('at %i px: told once with its sender and its text or its start; the keyboard and the draft stay; its row counts it read', async (largeur) => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, largeur, 700);
    await page.goto(`${origine}/?scene=messagerie`);
    await page.locator('.discussions').getByRole('button', { name: /Morgane Le Goff/ }).click();
    const fil = page.locator('.ecran-fil');
    await fil.getByRole('heading', { name: 'Morgane Le Goff' }).waitFor();
    await expect.poll(async () => (await commandes(page, 'marquer_messages_lus')).length).toBe(1);
    const champ = fil.getByLabel('Message', { exact: true });
    await champ.click();
    await champ.pressSequentially('Je regarde');
    const clavier = await aLeClavier(page);
    const dits = await suivrePolie(page);

    await recevoir(page, 'direct:poste:201', 'Tu peux prendre le 15 h ?', 'Morgane Le Goff');
    await fil.getByText('Tu peux prendre le 15 h ?').waitFor();
    await expect.poll(dits).toEqual(['Message de Morgane Le Goff : Tu peux prendre le 15 h ?']);
    await expect.poll(async () => (await commandes(page, 'marquer_messages_lus')).length).toBe(2);
    // The list beside the thread (desktop): the thread shown counts nothing unread.
    const liste = page.locator('.colonne-liste .discussions');
    const rangee = (nom: RegExp) => liste.getByRole('button', { name: nom });
    if (largeur === 1100) expect(await rangee(/Morgane Le Goff/).getByLabel(/non lus/).count()).toBe(0);
    // A long one is told by its start, cut.
    await recevoir(page, 'direct:poste:201', long, 'Morgane Le Goff');
    await expect.poll(async () => (await dits()).length).toBe(2);
    const [, coupe] = await dits();
    expect(coupe.startsWith('Message de Morgane Le Goff : Le client de ce matin rappelle : il voudrait')).toBe(true);
    expect(coupe.endsWith('…')).toBe(true);
    expect(coupe.length).toBeLessThan(200);
    // A message in another thread is not this thread's to tell.
    await recevoir(page, 'secretariat:Quimper', 'Colis arrivé.', 'Accueil');
    await expect.poll(async () => (await commandes(page, 'marquer_messages_lus')).length).toBe(3);

    expect(await dits()).toHaveLength(2);
    expect(await aLeClavier(page)).toBe(clavier);
    expect(await champ.inputValue()).toBe('Je regarde');
    if (largeur === 1100) {
      // The other thread counts its message; the one shown still nothing.
      await rangee(/Secrétariat Quimper/).getByLabel('1 non lus').waitFor();
      expect(await rangee(/Morgane Le Goff/).getByLabel(/non lus/).count()).toBe(0);
    }
    expect(erreurs).toEqual([]);
    await contexte.close();
  });
});
