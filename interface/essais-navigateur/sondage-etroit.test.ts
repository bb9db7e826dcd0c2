// The new poll's form in a short window: it fits between the thread's header and its composer, scrolls its
// fields, and keeps "Annuler" and "Créer le sondage" in sight; by keyboard every field and both buttons are
// reached and shown.
import type { Page } from 'playwright-core';
import { describe, expect, test } from 'vitest';
import { defautsAxe, deplierOutils, montrerTheme, navigateur, origine, ouvrir, preparerBanc } from './banc';

preparerBanc();

/** Whether the element lies wholly inside the window, and is the one shown at its centre (nothing over it). */
const enVue = (page: Page, selecteur: string, nom: string) =>
  page.evaluate(
    ([s, n]) => {
      const el = [...document.querySelectorAll<HTMLElement>(s)].find((x) => (x.textContent ?? '').trim() === n);
      if (!el) return false;
      const r = el.getBoundingClientRect();
      if (r.top < 0 || r.bottom > window.innerHeight || r.left < 0 || r.right > window.innerWidth) return false;
      const dessus = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      return !!dessus && el.contains(dessus);
    },
    [selecteur, nom] as const,
  );

describe('the new poll in a short window', () => {
  test.each([
    [360, 640],
    [360, 700],
    [1100, 700],
  ])('at %i×%i px: the form fits, scrolls its choices and keeps its buttons in reach', async (largeur, hauteur) => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, largeur, hauteur);
    await page.goto(`${origine}/?scene=repos`);
    await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Discussions' }).click();
    await page.getByRole('list', { name: 'Conversations du service' }).getByRole('button', { name: /Équipe Quimper/ }).click();
    const fil = page.locator('.ecran-fil');
    await fil.getByText('Le planning de la semaine').waitFor();
    await deplierOutils(fil);
    await fil.getByRole('button', { name: 'Sondage' }).click();
    const form = fil.getByRole('form', { name: 'Nouveau sondage' });
    await form.getByLabel('Votre question').fill('Quel traiteur ?');
    // Six choices: longer than any short window.
    for (let i = 3; i <= 6; i++) await form.getByRole('button', { name: 'Ajouter un choix' }).click();
    await form.getByLabel('Choix 6').waitFor();
    const boite = await form.boundingBox();
    expect(boite!.y + boite!.height).toBeLessThanOrEqual(hauteur);
    expect(await page.evaluate(() => document.documentElement.scrollHeight - document.documentElement.clientHeight)).toBeLessThanOrEqual(0);
    for (const n of ['Annuler', 'Créer le sondage']) expect(await enVue(page, '.feuille-fil button', n), n).toBe(true);
    for (const theme of ['clair', 'sombre'] as const) {
      await montrerTheme(page, theme);
      expect(await defautsAxe(page)).toEqual([]);
    }

    // By keyboard, each choice in turn comes into sight, and the buttons stay there.
    await form.getByLabel('Votre question').focus();
    for (let i = 1; i <= 6; i++) {
      await page.keyboard.press('Tab');
      const champ = form.getByLabel(`Choix ${i}`);
      expect(await champ.evaluate((el) => el === document.activeElement)).toBe(true);
      expect(await champ.evaluate((el) => { const r = el.getBoundingClientRect(); const f = el.closest('form')!.getBoundingClientRect(); return r.top >= f.top - 0.5 && r.bottom <= f.bottom + 0.5; })).toBe(true);
    }
    for (const n of ['Annuler', 'Créer le sondage']) expect(await enVue(page, '.feuille-fil button', n), n).toBe(true);
    await form.getByLabel('Choix 1').fill('Le Bihan');
    await form.getByLabel('Choix 2').fill('Ty Krampouez');
    await form.getByRole('button', { name: 'Créer le sondage' }).click();
    await form.waitFor({ state: 'detached' });
    await fil.getByRole('group', { name: 'Sondage : Quel traiteur ?' }).waitFor();
    expect(erreurs).toEqual([]);
    await contexte.close();
  });
});
