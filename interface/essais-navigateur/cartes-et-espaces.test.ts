import type { Page } from 'playwright-core';
import { describe, expect, test } from 'vitest';
import { commandes, type Journal, navigateur, origine, ouvrir, preparerBanc, requetes } from './banc';
import { ouvrirEspacePersonnel } from './personnel';

preparerBanc();

const commande = async (page: Page, cmd: string) => (await commandes(page, cmd)).map((j) => j.args);

async function chercherClient(page: Page, q: string, parametres = '') {
  await page.goto(`${origine}/?scene=repos${parametres}`);
  await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Contacts' }).click();
  const clients = page.locator('.onglet-contacts').getByRole('region', { name: 'Clients' });
  const champ = clients.getByLabel('Chercher un client ou un patient dans le logiciel du cabinet');
  await champ.fill(q);
  await champ.press('Enter');
  return clients;
}

describe('cards, client spaces and firms on the simulator', () => {
  test('"Mes cabinets" in the personal space: the linked firms, none, or a reading that fails', async () => {
    for (const [preparer, attendu] of [
      [null, 'Cabinet Lemaout'],
      ['delier', 'Aucun cabinet relié.'],
      ['echec', 'Vos cabinets ne se chargent pas pour le moment.'],
    ] as const) {
      const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
      await ouvrirEspacePersonnel(page, origine);
      await page.evaluate(async (p) => {
        const sim = (window as unknown as { __tarvenn: { executer: (n: string, a: Record<string, unknown>) => Promise<unknown> } }).__tarvenn;
        if (p === 'delier') await sim.executer('v2_requete', { espace: 'compte', methode: 'POST', chemin: '/comptes/v2/cabinets/k1/delier', requete: [], corps: {} });
        if (p === 'echec') {
          const executer = sim.executer.bind(sim);
          sim.executer = (n, a) => (n === 'v2_requete' && a.chemin === '/comptes/v2/cabinets' ? Promise.reject('Le service ne répond pas.') : executer(n, a));
        }
      }, preparer);
      await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Contacts' }).click();
      await page.getByRole('region', { name: 'Mes cabinets' }).getByText(attendu).waitFor();
      expect(erreurs).toEqual([]);
      await contexte.close();
    }
  });

  test('a card opened from the client search: identity, numbers, actions, and what a poorer card lacks', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    let clients = await chercherClient(page, 'cornec');
    await clients.getByRole('button', { name: /Annaïg Cornec/ }).click();
    const fiche = page.locator('.fiche-logiciel');
    await fiche.getByRole('heading', { name: 'Mme Annaïg Cornec' }).waitFor();
    await fiche.getByText('Client depuis 1 mars 2019').waitFor();
    await fiche.getByText('Mobile · +33612345678').waitFor();
    await fiche.getByText('Aucun rendez-vous.').waitFor();
    await fiche.getByRole('button', { name: 'Ouvrir dans Dorsaline' }).click();
    // The service has the caller-card route: the card and its cases are read by the client's keys.
    const cle = [
      ['source', 'Dorsaline'],
      ['cabinet', 'Cabinet Lemaout'],
      ['id', 'client-c1'],
    ];
    expect((await requetes(page, '/postes/v2/fiche-appelant')).map((r) => r.args.requete)).toEqual([cle]);
    expect(await requetes(page, '/postes/v2/clients/fiche')).toEqual([]);
    const dossiers = fiche.locator('ul.dossiers li');
    await dossiers.first().waitFor();
    expect(await dossiers.allTextContents()).toEqual(['Sinistre dégât des eaux · En cours', 'Auto · Signé', 'Habitation · Signé']);
    await fiche.getByRole('button', { name: 'Tout voir' }).click();
    expect(await dossiers.count()).toBe(4);
    expect((await requetes(page, '/postes/v2/dossiers')).map((r) => [r.args.methode, r.args.requete])).toEqual([['GET', cle]]);
    await fiche.getByRole('button', { name: 'SMS' }).click();
    const sms = page.locator('.ecran-acces', { hasText: 'SMS à Annaïg Cornec' });
    await sms.getByPlaceholder('Bonjour, …').fill('Bonjour, votre avenant est prêt.');
    await sms.getByRole('button', { name: 'Envoyer' }).click();
    await sms.getByRole('status').getByText('SMS envoyé').waitFor();
    expect((await requetes(page, '/postes/v2/clients/sms')).map((r) => r.args.corps)).toEqual([
      { source: 'Dorsaline', cabinet: 'Cabinet Lemaout', id: 'client-c1', numero: '+33612345678', texte: 'Bonjour, votre avenant est prêt.' },
    ]);
    await sms.getByRole('button', { name: 'Retour' }).click();
    await fiche.getByRole('button', { name: 'Appeler' }).click();
    await page.waitForFunction(() => (window as unknown as { __tarvenn: { journal: Journal } }).__tarvenn.journal.some((j) => j.cmd === 'appeler'));
    expect(await commande(page, 'ouvrir_url')).toEqual([{ url: 'https://relais.dorsaline.example/clients/c1' }]);
    expect(await commande(page, 'appeler')).toEqual([{ numero: '+33612345678' }]);

    clients = await chercherClient(page, 'erwan');
    await clients.getByRole('button', { name: /Erwan Cornec/ }).click();
    await fiche.getByRole('heading', { name: 'Erwan Cornec' }).waitFor();
    // His cases come back cut: said in words, with a new try.
    await fiche.getByRole('alert').getByText('Les dossiers de ce client ne se lisent pas.').waitFor();
    const lues = (await requetes(page, '/postes/v2/dossiers')).length;
    await fiche.getByRole('button', { name: 'Réessayer' }).click();
    await page.waitForFunction(
      (n) => (window as unknown as { __tarvenn: { journal: Journal } }).__tarvenn.journal.filter((j) => j.cmd === 'v2_requete' && (j.args as { chemin?: string }).chemin === '/postes/v2/dossiers').length === n + 1,
      lues,
    );
    await fiche.getByRole('alert').getByText('Les dossiers de ce client ne se lisent pas.').waitFor();
    await fiche.getByText('Client', { exact: true }).waitFor();
    for (const [bouton, texte] of [
      ['Appeler', 'Aucun numéro appelable sur cette fiche.'],
      ['Ouvrir dans Dorsaline', "Le lien de la fiche n'est pas servi."],
    ]) {
      await fiche.getByRole('button', { name: bouton }).click();
      await fiche.getByRole('alert').getByText(texte).waitFor();
    }
    await fiche.getByRole('button', { name: 'SMS' }).click();
    const smsErwan = page.locator('.ecran-acces', { hasText: 'SMS à Erwan Cornec' });
    await smsErwan.getByLabel('Texte du SMS à Erwan Cornec').fill('Bonjour');
    await smsErwan.getByRole('button', { name: 'Envoyer' }).click();
    await smsErwan.getByText('Aucun mobile sur cette fiche.').waitFor();
    expect(await smsErwan.getByLabel('Texte du SMS à Erwan Cornec').inputValue()).toBe('Bonjour');
    expect(await commande(page, 'appeler')).toEqual([]);
    expect(await requetes(page, '/postes/v2/clients/sms')).toEqual([]);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('without the caller-card route the card is read from the client search; a software that keeps no cases shows none', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    const clients = await chercherClient(page, 'katell', '&capacites=sans:ficheAppelant');
    await clients.getByRole('button', { name: /Katell Riou/ }).click();
    const fiche = page.locator('.fiche-logiciel');
    await fiche.getByText('Aucun rendez-vous lu dans Doctolib.').waitFor();
    await page.waitForFunction(() => (window as unknown as { __tarvenn: { journal: Journal } }).__tarvenn.journal.some((j) => (j.args as { chemin?: string }).chemin === '/postes/v2/dossiers'));
    expect((await requetes(page, '/postes/v2/clients/fiche')).length).toBe(1);
    expect(await requetes(page, '/postes/v2/fiche-appelant')).toEqual([]);
    expect(await fiche.getByText('Derniers dossiers').count()).toBe(0);
    expect(await fiche.getByRole('alert').count()).toBe(0);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test.each([
    ['', 'riou', 'Maël Riou', "Cette fiche n'est pas accessible depuis votre cabinet."],
    ['', 'riou', 'Katell Riou', "Le SMS à ce client n'est pas possible ici : le service de votre cabinet doit être mis à jour."],
    ['&capacites=sans:smsClient', 'cornec', 'Annaïg Cornec', "Le SMS au client n'est pas encore disponible pour votre cabinet."],
  ])('a text message from a card (%s %s, %s) is refused in words and the text stays', async (parametres, q, nom, refus) => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    const clients = await chercherClient(page, q, parametres);
    await clients.getByRole('button', { name: new RegExp(nom) }).click();
    await page.locator('.fiche-logiciel').getByRole('button', { name: 'SMS' }).click();
    const sms = page.locator('.ecran-acces', { hasText: `SMS à ${nom}` });
    const champ = sms.getByLabel(`Texte du SMS à ${nom}`);
    await champ.fill('Bonjour, votre dossier est prêt.');
    await sms.getByRole('button', { name: 'Envoyer' }).click();
    await sms.getByRole('alert').getByText(refus).waitFor();
    expect(await champ.inputValue()).toBe('Bonjour, votre dossier est prêt.');
    expect((await requetes(page, '/postes/v2/clients/sms')).length).toBe(parametres ? 0 : 1);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test("a firm's requests in the client space: a document sent for one, a paper signed here, one signed online", async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/`);
    await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Menu' }).click();
    await page.locator('.colonne-liste').getByRole('button', { name: 'Espaces', exact: true }).click();
    await page.getByRole('button', { name: 'Client de Cabinet Lemaout' }).click();
    const demandes = page.getByRole('region', { name: 'Demandes du cabinet' });
    const ligne = (t: string) => demandes.locator('li', { hasText: t });
    await ligne('Avenant auto').getByRole('button', { name: 'Signer' }).click();
    await page.waitForFunction(() => (window as unknown as { __tarvenn: { journal: Journal } }).__tarvenn.journal.some((j) => j.cmd === 'ouvrir_url'));
    expect(await commande(page, 'ouvrir_url')).toEqual([{ url: 'https://espace.tarvenn.example/signer/sg1' }]);
    await ligne('Mandat de prélèvement').getByRole('button', { name: 'Signer' }).click();
    await demandes.getByText('Cette signature se fait depuis votre espace client en ligne.').waitFor();
    const choix = page.waitForEvent('filechooser');
    await ligne('Justificatif de domicile').getByRole('button', { name: 'Envoyer le document' }).click();
    await (await choix).setFiles({ name: 'facture.pdf', mimeType: 'application/pdf', buffer: Buffer.from('%PDF-1.4') });
    await ligne('Justificatif de domicile').getByText('Fait').waitFor();
    expect((await requetes(page, '/comptes/v2/cabinets/k1/depots')).map((r) => (r.args.corps as { demande?: string }).demande)).toEqual(['dm1']);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('"Mon entreprise" lists the business entries the service serves, and says when it serves none', async () => {
    for (const [parametres, present] of [
      ['', true],
      ['&capacites=aucune', false],
    ] as const) {
      const { page, contexte } = await ouvrir(navigateur, origine);
      await page.goto(`${origine}/?scene=repos${parametres}`);
      await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Menu' }).click();
      await page.locator('.colonne-liste').getByRole('button', { name: 'Espaces', exact: true }).click();
      await page.getByRole('button', { name: 'Mon entreprise' }).click();
      const ecran = page.locator('.espaces', { hasText: 'Qor répond quand vous ne pouvez pas' });
      if (present) {
        expect(await ecran.locator('.titre-ligne').allTextContents()).toEqual(['La démo de Qor', 'Activer pour mon entreprise', 'Suivi de votre demande', 'Minutes Qor']);
        await ecran.getByRole('button', { name: /Minutes Qor/ }).click();
        await page.getByRole('meter', { name: 'Qor répond' }).waitFor();
      } else await ecran.getByText("L'offre pour les entreprises n'est pas encore disponible sur votre service.").waitFor();
      await contexte.close();
    }
  });
});
