// Voice messages by keyboard, in a thread and in the notes to self: Enter or Space on the microphone starts
// the recording (the permission card takes the keyboard first), the keyboard waits on "Envoyer le vocal",
// whose Enter or Space stops and sends it, and then goes back to the composer; "Annuler" gives it back to
// the microphone.
import type { Page } from 'playwright-core';
import { describe, expect, test } from 'vitest';
import { commandes, defautsAxe, medias, montrerTheme, navigateur, origine, ouvrir, preparerBanc } from './banc';

preparerBanc(medias);

/** The focused element's name as a listener hears it (its label, else its text). */
const focus = (page: Page) => page.evaluate(() => {
  const el = document.activeElement as HTMLElement | null;
  return el && el !== document.body ? (el.getAttribute('aria-label') ?? el.textContent ?? '').trim() : null;
});

async function sansDefautAxe(page: Page) {
  for (const theme of ['clair', 'sombre'] as const) {
    await montrerTheme(page, theme);
    expect(await defautsAxe(page)).toEqual([]);
  }
}

const envoyes = async (page: Page) =>
  (await commandes(page, 'v2_requete')).filter((r) => r.args.chemin === '/postes/v2/conversation/envoyer' && (r.args.corps as { televersements?: unknown[] }).televersements?.length).length;

const lieux = [
  {
    nom: 'a service thread',
    micro: 'Enregistrer un message vocal',
    champ: 'Message',
    ouvrir: async (page: Page) => {
      await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Discussions' }).click();
      await page.getByRole('list', { name: 'Conversations du service' }).getByRole('button', { name: /Équipe Quimper/ }).click();
      await page.getByText('Le planning de la semaine').waitFor();
    },
  },
  {
    nom: 'the notes to self',
    micro: 'Note vocale',
    champ: 'Note',
    ouvrir: async (page: Page) => {
      await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Appels' }).click();
      await page.getByRole('button', { name: 'Favoris', exact: true }).click();
      await page.getByRole('button', { name: /^Notes à moi-même/ }).click();
      await page.getByText('Penser au dossier Cornec.').waitFor();
    },
  },
];

describe('a voice message by keyboard', () => {
  for (const lieu of lieux)
    test.each([1100, 360])(`in ${lieu.nom} at %i px: Enter starts, Space sends, the keyboard follows`, async (largeur) => {
      const { page, erreurs, contexte } = await ouvrir(navigateur, origine, largeur, 700);
      await page.goto(`${origine}/?scene=repos`);
      await lieu.ouvrir(page);
      const micro = page.getByRole('button', { name: lieu.micro, exact: true });
      await micro.focus();
      await page.keyboard.press('Enter');
      const carte = page.getByRole('dialog', { name: 'Micro' });
      await carte.waitFor();
      await expect.poll(() => focus(page)).toBe('Autoriser');
      await sansDefautAxe(page);
      await page.keyboard.press('Enter');
      await page.getByRole('group', { name: 'Enregistrement en cours' }).waitFor();
      await expect.poll(() => focus(page)).toBe('Envoyer le vocal');
      await sansDefautAxe(page);
      // The recording has to outlast the shortest voice note the composer sends.
      await page.waitForTimeout(1500);
      await page.keyboard.press('Space');
      await expect.poll(() => envoyes(page)).toBe(1);
      await expect.poll(() => page.getByLabel(lieu.champ, { exact: true }).evaluate((el) => el === document.activeElement)).toBe(true);

      // Again, with the permission given: Space starts at once; "Annuler" stops and gives the keyboard back.
      await micro.focus();
      await page.keyboard.press('Space');
      await page.getByRole('group', { name: 'Enregistrement en cours' }).waitFor();
      await expect.poll(() => focus(page)).toBe('Envoyer le vocal');
      await page.keyboard.press('Shift+Tab');
      expect(await focus(page)).toBe('Annuler');
      await page.keyboard.press('Enter');
      await expect.poll(() => focus(page)).toBe(lieu.micro);
      await page.waitForTimeout(300);
      expect(await envoyes(page)).toBe(1);
      expect(erreurs).toEqual([]);
      await contexte.close();
    });
});
