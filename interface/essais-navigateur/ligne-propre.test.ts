// The welcome's door to an outside SIP line: it promises that an account of another operator is enough, and
// leads by keyboard to the form that saves one, whose way back returns to the welcome; once saved, the line
// makes the station a phone and the welcome gives way.
import type { Page } from 'playwright-core';
import { describe, expect, test } from 'vitest';
import { commandes, debordements, defautsAxe, montrerTheme, navigateur, origine, ouvrir, preparerBanc } from './banc';

preparerBanc();

const nomActif = (page: Page) => page.evaluate(() => (document.activeElement?.textContent ?? '').trim());

async function sansDefautAxe(page: Page) {
  for (const theme of ['clair', 'sombre'] as const) {
    await montrerTheme(page, theme);
    expect(await defautsAxe(page)).toEqual([]);
  }
}

describe('the welcome leads to an outside line', () => {
  test.each([
    [1100, 700],
    [360, 640],
  ])('at %i×%i px: by keyboard from the welcome to the saved SIP account', async (largeur, hauteur) => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, largeur, hauteur);
    await page.goto(`${origine}/?scene=non-configure`);
    const accueil = page.getByRole('dialog', { name: 'Tarvenn Phone' });
    await accueil.getByRole('button', { name: 'Suivant' }).waitFor();
    await accueil.getByRole('button', { name: 'Suivant' }).click();
    await accueil.getByRole('button', { name: 'Passer' }).click();
    const porte = accueil.getByRole('button', { name: 'Utiliser mon compte SIP' });
    await porte.waitFor();
    expect(await porte.getAttribute('aria-describedby').then((id) => page.locator(`#${id}`).textContent())).toBe(
      'Sans cabinet, un compte SIP d’un autre opérateur suffit pour appeler et être appelé.',
    );
    expect(await debordements(page)).toEqual([]);
    expect(await porte.boundingBox().then((b) => b!.y + b!.height)).toBeLessThanOrEqual(hauteur);
    await sansDefautAxe(page);

    // Tab goes round the welcome's controls: the door is among them.
    for (let i = 0; i < 8 && (await nomActif(page)) !== 'Utiliser mon compte SIP'; i++) await page.keyboard.press('Tab');
    expect(await nomActif(page)).toBe('Utiliser mon compte SIP');
    await page.keyboard.press('Enter');
    const formulaire = page.getByRole('form', { name: 'Compte d’émission d’un autre opérateur' });
    await formulaire.waitFor();
    expect(await accueil.count()).toBe(0);
    await sansDefautAxe(page);

    // Its way back returns to the welcome's doors.
    await page.getByRole('button', { name: 'Retour' }).click();
    await porte.waitFor();

    await porte.focus();
    await page.keyboard.press('Enter');
    await formulaire.getByLabel('Utilisateur SIP').fill('gwenola');
    await formulaire.getByLabel('Domaine SIP').fill('sip.example');
    await formulaire.getByLabel('Mot de passe SIP').fill('secret-de-test');
    await formulaire.getByLabel('Mot de passe SIP').press('Enter');
    await formulaire.getByText('Compte enregistré dans le trousseau de session.', { exact: true }).waitFor();
    expect((await commandes(page, 'enregistrer_compte_sip')).map((c) => (c.args.compte as { utilisateur: string; domaine: string }).domaine)).toEqual(['sip.example']);
    await page.getByRole('button', { name: 'Retour' }).click();
    await page.getByRole('navigation', { name: 'Onglets' }).waitFor();
    expect(await accueil.count()).toBe(0);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });
});
