import type { Page } from 'playwright-core';
import { describe, expect, test } from 'vitest';
import { capturer, navigateur, origine, ouvrir, preparerBanc, requetes } from './banc';

preparerBanc();

const message = (page: Page) => page.locator('.message-passant p');

describe('client cards and client spaces on the simulator', () => {
  test('a known client answered on the desktop: the card opens by itself beside the call, once', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=entrant-identifie`);
    await page.getByRole('dialog', { name: 'Appel entrant' }).getByRole('button', { name: 'Décrocher' }).click();
    await page.locator('.ecran-appel').waitFor();
    const fiche = page.locator('.colonne-panneau .fiche-client');
    await fiche.getByText('Fiche client').waitFor();
    await fiche.getByRole('button', { name: 'Fermer la fiche' }).click();
    await fiche.waitFor({ state: 'detached' });
    // Closed by the user, it stays closed for this call.
    await page.waitForTimeout(500);
    expect(await fiche.count()).toBe(0);
    await contexte.close();
  });

  test('the card beside a call: summary, contracts, cases, and each action with its own text', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=en-cours`);
    await page.locator('.ecran-appel').getByRole('button', { name: 'Fiche' }).click();
    const fiche = page.locator('.colonne-panneau .fiche-client');
    await fiche.getByText('Fiche client').waitFor();
    for (const t of ['Dorsaline · en direct', 'Dorsaline · client depuis 2019', 'Habitation · Auto', 'Dégât des eaux · en cours', 'Vous êtes en appel avec ce client'])
      expect(await fiche.getByText(t, { exact: true }).count(), t).toBeGreaterThan(0);
    expect(await fiche.locator('.dossiers li').count()).toBe(3);
    await fiche.getByRole('button', { name: 'Tout voir' }).click();
    expect(await fiche.locator('.dossiers li').count()).toBe(4);
    await capturer(page, 'fiche-client');
    await fiche.getByRole('button', { name: 'E-mail' }).click();
    await message(page).getByText("Pas d'adresse d'écriture servie par Dorsaline.").waitFor();
    await fiche.getByRole('button', { name: 'Dorsaline' }).click();
    await page.waitForFunction(() => (window as unknown as { __tarvenn: { journal: Journal } }).__tarvenn.journal.some((j) => j.cmd === 'ouvrir_fiche_appelant'));
    await fiche.getByRole('button', { name: 'Fermer la fiche' }).click();
    await fiche.waitFor({ state: 'detached' });
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('call notes: a note with a label is added; without the switch it stays in the field with the notice', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=en-cours`);
    await page.locator('.ecran-appel').getByRole('button', { name: 'Fiche' }).click();
    const notes = page.getByRole('region', { name: 'Notes de l’appel' });
    const champ = notes.getByLabel('Ajouter une note (elle ne pourra plus être modifiée)');
    await champ.fill('Client rappelé pour le dégât des eaux.');
    await notes.getByRole('button', { name: 'Sinistre' }).click();
    await notes.getByRole('button', { name: 'Ajouter la note' }).click();
    await message(page).getByText('Note ajoutée.').waitFor();
    await notes.getByText('Client rappelé pour le dégât des eaux.').waitFor();
    const ecrites = ((await page.evaluate(() => (window as unknown as { __tarvenn: { journal: Journal } }).__tarvenn.journal)) as Journal).filter(
      (j) => j.cmd === 'api_poste' && j.args.methode === 'POST' && j.args.chemin === '/postes/notes',
    );
    expect(ecrites.map((j) => j.args.corps)).toEqual([{ historique: 'a1', organisation: null, note: 'Client rappelé pour le dégât des eaux.', etiquettes: ['Sinistre'] }]);

    await page.evaluate(() => (window as unknown as { __tarvenn: { couperReseau(c: boolean): void } }).__tarvenn.couperReseau(true));
    await champ.fill('Deuxième note');
    await notes.getByRole('button', { name: 'Ajouter la note' }).click();
    await notes
      .getByRole('alert')
      .getByText('Le standard ne répond pas : la note n’est pas écrite. Elle reste ci-dessus ; touchez « Ajouter la note » quand le réseau revient.')
      .waitFor();
    expect(await champ.inputValue()).toBe('Deuxième note');
    await contexte.close();
  });

  test('a card that cannot be read offers "Réessayer"', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=en-cours&logiciel=injoignable`);
    await page.locator('.ecran-appel').getByRole('button', { name: 'Fiche' }).click();
    const fiche = page.locator('.fiche-client');
    await fiche.getByText('Fiche indisponible pour cet appel.').waitFor();
    await fiche.getByRole('button', { name: 'Réessayer' }).click();
    await fiche.getByText('Fiche indisponible pour cet appel.').waitFor();
    const lectures = await page.evaluate(() => (window as unknown as { __tarvenn: { journal: Journal } }).__tarvenn.journal.filter((j) => j.cmd === 'fiche').length);
    expect(lectures).toBe(2);
    await contexte.close();
  });

  test('linking a firm: a wrong code is refused unsent, the right one links, and the link is revoked', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/`);
    await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Menu' }).click();
    await page.locator('.colonne-liste').getByRole('button', { name: 'Espaces', exact: true }).click();
    await page.getByRole('button', { name: 'Client de Cabinet Lemaout' }).waitFor();
    await page.getByRole('button', { name: /Relier mon cabinet/ }).click();
    const form = page.getByRole('form', { name: 'Relier mon compte' });
    await form.getByLabel('Code du cabinet').fill('QOR-A73B-K9QU');
    await form.getByLabel('Mobile').fill('0612345678');
    await form.getByRole('button', { name: 'Relier mon compte' }).click();
    const refus = 'Ce code ne permet pas de relier votre compte. Vérifiez-le, ou demandez-en un nouveau à votre cabinet.';
    await form.getByRole('alert').getByText(refus).waitFor();
    expect(await requetes(page, '/comptes/v2/cabinets/lier')).toEqual([]);

    await form.getByLabel('Code du cabinet').fill('qor a73b k9qx');
    await form.getByRole('button', { name: 'Relier mon compte' }).click();
    await page.getByText('Assurances Le Bihan').waitFor();
    expect((await requetes(page, '/comptes/v2/cabinets/lier'))[0].args.corps).toEqual({ mobile: '0612345678', code: 'QOR-A73B-K9QX' });
    expect(await page.getByText('Relié depuis le 12 septembre 2025').count()).toBe(1);
    await capturer(page, 'relier-cabinet');
    await page.locator('.cabinets-relies li').filter({ hasText: 'Assurances Le Bihan' }).getByRole('button', { name: 'Révoquer' }).click();
    await message(page).getByText('Le lien avec Assurances Le Bihan est révoqué.').waitFor();
    await page.locator('.cabinets-relies').getByText('Assurances Le Bihan').waitFor({ state: 'detached' });
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test("a firm's space: its conversation, a message sent, a document too heavy to open here", async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/`);
    await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Menu' }).click();
    await page.locator('.colonne-liste').getByRole('button', { name: 'Espaces', exact: true }).click();
    await page.getByRole('button', { name: 'Client de Cabinet Lemaout' }).click();
    const espace = page.locator('.cabinet-client');
    await espace.getByText('Votre cabinet · Quimper').waitFor();
    await espace.getByText('Bonjour, votre attestation est prête.').waitFor();
    await expect.poll(async () => (await requetes(page, '/comptes/v2/cabinets/k1/avis/lus')).map((r) => r.args.methode)).toContain('POST');
    await espace.getByLabel('Message au cabinet').fill('Merci, je la télécharge.');
    await espace.getByRole('button', { name: 'Envoyer', exact: true }).click();
    await espace.locator('.bulle.moi').getByText('Merci, je la télécharge.').waitFor();
    await espace.getByRole('button', { name: 'Conditions générales.pdf' }).click();
    await message(page).getByText('Ce document dépasse 10 Mo : ouvrez-le depuis votre espace client en ligne.').waitFor();
    expect((await requetes(page, '/comptes/v2/cabinets/k1/messages'))[0].args.corps).toMatchObject({ texte: 'Merci, je la télécharge.' });
    await capturer(page, 'espace-client');
    await contexte.close();
  });
});
