// A computer without a sound server lists no microphone and no loudspeaker: the window says so at once. A call
// answered there is refused by the core, which tells why in its passing message; the card connects while the
// answer is on its way, then rings again, to be answered once the sound is back.
import type { Page } from 'playwright-core';
import { describe, expect, test } from 'vitest';
import { aLeClavier, commandes, defautsAxe, montrerTheme, navigateur, origine, ouvrir, preparerBanc, suivreTextes } from './banc';
import { texteSansSon } from '../src/coquille/bandeaux';

preparerBanc();

type Sim = {
  simulerEntrant(numero: string, nom: string): string;
  refuserReponsesSansSonApres(ms: number): void;
  retarderProchain(nom: string, ms: number): void;
};

const refusDuCoeur =
  "Impossible de répondre à Soizic Tanguy : le serveur de son de l'ordinateur ne répond pas, ni micro ni haut-parleur. L'appel sonne encore : répondez quand le son sera revenu.";

async function sansDefautAxe(page: Page) {
  for (const theme of ['clair', 'sombre'] as const) {
    await montrerTheme(page, theme);
    expect(await defautsAxe(page)).toEqual([]);
  }
}

/** From now on, every text added as a block of its own into a live region (what a reader is told), in order. */
async function suivreAnnonces(page: Page): Promise<() => Promise<string[]>> {
  await page.evaluate(() => {
    const w = window as unknown as { __annoncesVues: string[] };
    w.__annoncesVues = [];
    new MutationObserver((changements) => {
      for (const c of changements)
        for (const n of c.addedNodes)
          if (n instanceof HTMLElement && (c.target as Element).hasAttribute?.('aria-live')) w.__annoncesVues.push(n.textContent ?? '');
    }).observe(document.body, { childList: true, subtree: true });
  });
  return () => page.evaluate(() => (window as unknown as { __annoncesVues: string[] }).__annoncesVues);
}

describe('no sound on the computer', () => {
  test('the window says so, without an axe fault', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, 1100, 700);
    await page.goto(`${origine}/?scene=repos&son=absent`);
    await page.getByRole('navigation', { name: 'Onglets' }).waitFor();
    await page.getByRole('status').filter({ hasText: texteSansSon }).waitFor();
    await sansDefautAxe(page);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  // `vu`: the page is sent the snapshot where the answer is asked before the refusal; without it, the refusal
  // comes before the command answers and the page never sees the answer asked.
  test.each([
    { largeur: 1100, chemin: 'clic', vu: true },
    { largeur: 1100, chemin: 'clic', vu: false },
    { largeur: 1100, chemin: 'Entrée', vu: false },
    { largeur: 360, chemin: 'clic', vu: true },
    { largeur: 360, chemin: 'clic', vu: false },
    { largeur: 360, chemin: 'Entrée', vu: true },
  ])('at $largeur px, answered by $chemin (answer asked seen: $vu): the core tells why once, the card rings again with the keyboard, Escape refuses', async ({ largeur, chemin, vu }) => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, largeur, 700);
    await page.goto(`${origine}/?scene=repos&son=absent`);
    await page.getByRole('status').filter({ hasText: texteSansSon }).waitFor();
    await page.evaluate((v) => {
      const sim = (window as unknown as { __tarvenn: Sim }).__tarvenn;
      // Seen: the refusal comes well after the command answered. Unseen: the command takes a while, and the
      // refusal is in the first snapshot after it.
      sim.refuserReponsesSansSonApres(v ? 1200 : 0);
      if (!v) sim.retarderProchain('decrocher', 800);
    }, vu);
    const annonces = await suivreAnnonces(page);
    const id = await page.evaluate(() => (window as unknown as { __tarvenn: Sim }).__tarvenn.simulerEntrant('+33611223344', 'Soizic Tanguy'));
    const carte = page.getByRole('dialog', { name: 'Appel entrant' });
    await carte.getByText('Soizic Tanguy').waitFor();
    const carteVue = await suivreTextes(carte);
    const decrocher = carte.getByRole('button', { name: largeur > 520 ? 'Décrocher' : 'Répondre' });
    if (chemin === 'clic') await decrocher.click();
    else {
      await expect.poll(() => aLeClavier(page)).toBe('dialog:Appel entrant');
      await page.keyboard.press('Enter');
    }
    await expect.poll(async () => (await commandes(page, 'decrocher')).map((x) => x.args)).toEqual([{ id }]);
    // On its way, the answer shows as the card connecting, said from the card's polite region: from the press
    // when answered on the card's button, from the snapshot otherwise (unseen by Enter, nothing shows it).
    const connexionMontree = chemin === 'clic' || vu;
    if (connexionMontree) await carteVue('Connexion');
    // Refused: the core's message is the one text of it, told once.
    await page.getByRole('status').filter({ hasText: refusDuCoeur }).waitFor();
    // The card rings again: nothing says it connects, the answer is there to press again, and the keyboard
    // is on the card.
    await expect.poll(() => decrocher.isEnabled()).toBe(true);
    expect(await carte.getByText('Connexion').count()).toBe(0);
    expect(await carte.getByRole('button', { name: 'Refuser' }).count()).toBe(1);
    await expect.poll(() => aLeClavier(page)).toBe('dialog:Appel entrant');
    expect((await annonces()).filter((t) => t.includes('micro') || t.includes('Connexion'))).toEqual(connexionMontree ? ['Connexion', refusDuCoeur] : [refusDuCoeur]);
    expect(await page.locator('.ecran-appel').getByText('En appel', { exact: true }).count()).toBe(0);
    await sansDefautAxe(page);
    await page.keyboard.press('Escape');
    await expect.poll(async () => (await commandes(page, 'raccrocher')).map((x) => x.args)).toEqual([{ id }]);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });
});
