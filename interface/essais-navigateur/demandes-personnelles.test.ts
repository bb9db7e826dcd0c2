// A sender whose message request the user accepted is one the user knows: accepted from the list of requests
// or from the banner of the personal thread, the sender's links work and pictures show.
import type { Page } from 'playwright-core';
import { describe, expect, test } from 'vitest';
import { commandes as executions, defautsAxe, medias, navigateur, origine, ouvrir, preparerBanc } from './banc';
import { ouvrirEspacePersonnel } from './personnel';

preparerBanc(medias);

const commandes = async (page: Page, nom: string) => (await executions(page, nom)).map((j) => j.args as Record<string, unknown>);
const e2e = (page: Page, f: string) => page.evaluate(`(() => { const e = window.__tarvenn.e2e; ${f} })()`);
const png = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';

/** Erwan, in no address book, writes first in the personal space: a link and a picture, his conversation a
 * request still waiting. */
async function demandeErwan(page: Page): Promise<void> {
  await page.goto(`${origine}/?scene=repos&e2e=pret`);
  await page.locator('.coquille').waitFor();
  await e2e(
    page,
    `e.conversations.push({ id: 'perso-erwan', nom: 'Erwan Caradec', membres: [{ compteId: 'c-erwan', nom: 'Erwan Caradec' }], demande: { de: { nom: 'Erwan Caradec', compte: 'c-erwan' } } });
     e.recevoir('perso-erwan', 'Mon atelier : https://atelier.example/', 'c-erwan');
     e.recevoirPiece('perso-erwan', 'atelier.png', 'image/png', '${png}', 'c-erwan');`,
  );
}

async function ouvrirErwan(page: Page): Promise<void> {
  const espace = page.getByRole('region', { name: 'Espace Personnel' });
  await espace.getByRole('button', { name: /Gwen Le Bihan/ }).click();
  await page.locator('.fil-personnel').getByRole('heading', { name: 'Gwen Le Bihan' }).waitFor();
  await espace.getByRole('button', { name: /Erwan Caradec/ }).click({ timeout: 8000 });
  await page.locator('.fil-personnel').getByRole('heading', { name: 'Erwan Caradec' }).waitFor();
}

const moderationsErwan = async (page: Page) => (await commandes(page, 'e2e_moderer')).filter((a) => a.nomAffiche === 'Erwan Caradec').map((a) => a.relation);

async function ouvertsEtNets(page: Page): Promise<void> {
  const fil = page.locator('.fil-personnel');
  await fil.locator('.bulle', { hasText: 'Mon atelier' }).getByRole('link', { name: 'https://atelier.example/' }).waitFor({ timeout: 8000 });
  await fil.locator('.image-recue img:not(.floutee)').waitFor({ timeout: 8000 });
  expect(await fil.getByText('Image floutée : expéditeur hors de vos contacts.').count()).toBe(0);
}

describe('an accepted message request lifts the screening of its sender', () => {
  test('accepted in "Demandes de message": his personal thread shows his links and pictures', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await demandeErwan(page);
    await ouvrirErwan(page);
    const fil = page.locator('.fil-personnel');
    await fil.getByText('Liens inactifs : expéditeur hors de vos contacts.').waitFor({ timeout: 8000 });
    await fil.getByText('Image floutée : expéditeur hors de vos contacts.').waitFor({ timeout: 8000 });

    await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Discussions' }).click();
    await page.getByRole('button', { name: /^Demandes de message, \d+ en attente$/ }).click();
    await page.locator('.demandes-message li', { hasText: 'Erwan Caradec' }).getByRole('button', { name: 'Accepter' }).click();
    await expect.poll(async () => (await commandes(page, 'v2_requete')).filter((a) => String(a.chemin).endsWith('/conversation/etat')).map((a) => (a.corps as { demande: string }).demande)).toEqual(['acceptee']);
    await page.waitForTimeout(300);
    await ouvrirErwan(page);
    await ouvertsEtNets(page);
    expect((await moderationsErwan(page)).slice(2)).toEqual([
      { jAiEcritLePremier: false, demandeAcceptee: true },
      { jAiEcritLePremier: false, demandeAcceptee: true },
    ]);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('his personal thread, still a request, has its banner: "Accepter" there opens his links and pictures at once', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await demandeErwan(page);
    await ouvrirErwan(page);
    const fil = page.locator('.fil-personnel');
    const banniere = fil.getByRole('region', { name: 'Demande de message' });
    await banniere.getByText('Demande de message · pas dans vos contacts').waitFor();
    await banniere.getByText("Erwan Caradec ne sait pas que vous avez lu. Ses liens et pièces restent inactifs tant que vous n'acceptez pas.").waitFor();
    await fil.getByText('Image floutée : expéditeur hors de vos contacts.').waitFor({ timeout: 8000 });
    expect(await defautsAxe(page)).toEqual([]);
    // By keyboard: the banner goes, the keyboard stays in the thread.
    await banniere.getByRole('button', { name: 'Accepter' }).focus();
    await page.keyboard.press('Enter');
    await banniere.waitFor({ state: 'detached' });
    await expect.poll(() => page.evaluate(() => !!document.activeElement?.closest('.fil-personnel'))).toBe(true);
    expect((await commandes(page, 'v2_requete')).filter((a) => a.chemin === '/comptes/v2/conversation/etat').map((a) => a.corps)).toEqual([{ id: 'perso-erwan', espace: 'personnel', demande: 'acceptee' }]);
    await ouvertsEtNets(page);
    expect(await defautsAxe(page)).toEqual([]);
    // Read again, the conversation is an ordinary one: no banner.
    await ouvrirErwan(page);
    await ouvertsEtNets(page);
    expect(await fil.getByRole('region', { name: 'Demande de message' }).count()).toBe(0);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('"Refuser" in the banner leaves the thread and says so', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await demandeErwan(page);
    await ouvrirErwan(page);
    await page.locator('.fil-personnel').getByRole('region', { name: 'Demande de message' }).getByRole('button', { name: 'Refuser' }).click();
    await page.getByText('Demande de Erwan Caradec refusée.').waitFor();
    expect(await page.locator('.fil-personnel').getByRole('heading', { name: 'Erwan Caradec' }).count()).toBe(0);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });
});

describe('the requests the service lists, answered from the personal space', () => {
  test('an accepted one opens on the message it showed, and the count of those waiting follows at once', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await ouvrirEspacePersonnel(page, origine, '&e2e=pret');
    await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Discussions' }).click();
    await page.getByRole('button', { name: 'Demandes de message, 2 en attente' }).click();
    const demande = page.locator('.demandes-message li', { hasText: 'Erwan Caradec' });
    await demande.getByText('Bonjour, voici le constat : https://constat.example/erwan').waitFor();
    await demande.getByRole('button', { name: 'Accepter' }).click();
    const fil = page.locator('.ecran-fil', { has: page.getByRole('heading', { name: 'Erwan Caradec' }) });
    await fil.getByText(/Bonjour, voici le constat/).first().waitFor({ timeout: 8000 });
    await page.getByRole('button', { name: 'Demandes de message, 1 en attente' }).waitFor({ timeout: 8000 });
    expect(await page.getByRole('button', { name: 'Demandes de message, 2 en attente' }).count()).toBe(0);
    expect(await defautsAxe(page)).toEqual([]);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });
});
