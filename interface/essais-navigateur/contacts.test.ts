import { createHash } from 'node:crypto';
import type { Page } from 'playwright-core';
import { describe, expect, test } from 'vitest';
import { capturer, type Journal, journal, navigateur, origine, ouvrir, preparerBanc, requetes } from './banc';

preparerBanc();


async function ongletContacts(page: Page, parametres = '') {
  await page.goto(`${origine}/?scene=repos${parametres}`);
  await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Contacts' }).click();
  return page.locator('.onglet-contacts');
}

describe('contacts tab on the simulator', () => {
  test('the team: presence, the online filter and folded groups kept, a colleague’s actions', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    const onglet = await ongletContacts(page);
    const equipe = onglet.getByRole('region', { name: 'Équipe' });
    await equipe.getByRole('button', { name: /Yann Kerbrat/ }).waitFor();
    await equipe.getByLabel('En ligne seulement').check();
    await equipe.getByRole('button', { name: /Yann Kerbrat/ }).waitFor({ state: 'detached' });
    await equipe.getByRole('button', { name: 'Quimper · Conseil' }).click();
    await equipe.getByRole('button', { name: /Morgane Le Goff/ }).waitFor({ state: 'detached' });
    expect(await page.evaluate(() => [localStorage.getItem('tarvenn.v2.equipe.enLigne'), localStorage.getItem('tarvenn.v2.equipe.replies')])).toEqual(['1', 'Quimper · Conseil']);
    await page.reload();
    await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Contacts' }).click();
    await equipe.getByRole('button', { name: 'Quimper · Conseil', expanded: false }).click();
    await equipe.getByRole('button', { name: /Morgane Le Goff/ }).click();
    const actions = equipe.getByRole('group', { name: 'Actions pour Morgane Le Goff' });
    await actions.getByRole('button', { name: 'Écrire à Morgane Le Goff' }).waitFor();
    await actions.getByRole('button', { name: 'Vidéo avec Morgane Le Goff' }).waitFor();
    await actions.getByRole('button', { name: 'Appeler' }).click();
    await page.waitForFunction(() => (window as unknown as { __tarvenn: { journal: Journal } }).__tarvenn.journal.some((j) => j.cmd === 'appeler'));
    expect((await journal(page)).filter((j) => j.cmd === 'appeler').map((j) => j.args)).toEqual([{ numero: '201' }]);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test("the address book with the computer's contacts matched by their code; filters and letters", async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    const onglet = await ongletContacts(page);
    const carnet = onglet.getByRole('region', { name: 'Carnet' });
    await carnet.getByText('Téléphone · Sur Tarvenn').waitFor();
    expect((await requetes(page, '/postes/v2/reconnaitre')).map((r) => r.args.corps)).toEqual([
      { hachages: [createHash('sha256').update('tel:+33687654321').digest('hex')] },
    ]);
    const noms = async () => (await carnet.locator('.entree-carnet .titre-ligne').allTextContents()).sort();
    expect(await noms()).toEqual(['Anne Riou', 'Gwen Le Bihan', 'Loïc Guillou']);
    await carnet.getByRole('button', { name: "Sur l'app" }).click();
    expect(await noms()).toEqual(['Anne Riou', 'Gwen Le Bihan']);
    await carnet.getByRole('button', { name: 'À inviter' }).click();
    expect(await noms()).toEqual(['Loïc Guillou']);
    await carnet.getByRole('button', { name: 'Tous' }).click();
    await carnet.getByLabel('Rechercher dans le carnet').fill('loic');
    expect(await noms()).toEqual(['Loïc Guillou']);
    await carnet.getByLabel('Rechercher dans le carnet').fill('');
    expect(await carnet.getByRole('navigation', { name: 'Index des lettres' }).getByRole('button').evaluateAll((b) => b.map((x) => x.getAttribute('aria-label')))).toEqual([
      'Aller à A',
      'Aller à G',
      'Aller à L',
    ]);
    await contexte.close();
  });

  test("the computer's contacts not yet allowed: only the authorisation is read, the book once allowed", async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    const onglet = await ongletContacts(page, '&contacts=a_demander');
    const carnet = onglet.getByRole('region', { name: 'Carnet' });
    const carte = carnet.getByRole('region', { name: 'Retrouvez vos contacts dans Tarvenn' });
    await carte.waitFor();
    const commandes = async () => (await journal(page)).map((j) => j.cmd).filter((n) => n.startsWith('contacts_'));
    expect(await commandes()).toEqual(['contacts_etat']);
    await carte.getByRole('button', { name: 'Autoriser' }).click();
    await carnet.getByText('Téléphone · Sur Tarvenn').waitFor();
    expect(await commandes()).toEqual(['contacts_etat', 'contacts_demander', 'contacts_etat', 'contacts_telephone']);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('client search: the service refuses one character, results are grouped by software and firm', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    const onglet = await ongletContacts(page);
    const clients = onglet.getByRole('region', { name: 'Clients' });
    const champ = clients.getByLabel('Chercher un client ou un patient dans le logiciel du cabinet');
    await champ.fill('A');
    await champ.press('Enter');
    await clients.getByText("Cette recherche n'est pas valable : tapez entre 2 et 60 caractères.").waitFor();
    expect(await champ.inputValue()).toBe('A');
    await champ.fill('cornec');
    await champ.press('Enter');
    await clients.getByText('Dorsaline · Cabinet Lemaout · en direct').waitFor();
    await clients.getByText('Doctolib ne répond pas, réessayez').waitFor();
    expect(await clients.locator('.titre-ligne').allTextContents()).toEqual(['Annaïg Cornec', 'Erwan Cornec']);
    await champ.fill('zzz');
    await champ.press('Enter');
    await clients.getByText('Aucun client ni patient pour « zzz ».').waitFor();
    expect((await requetes(page, '/postes/v2/clients/recherche')).map((r) => r.args.requete)).toEqual([[['q', 'A']], [['q', 'cornec']], [['q', 'zzz']]]);
    await contexte.close();
  });

  test('without the service: the address book and the client search say so', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    const onglet = await ongletContacts(page, '&capacites=aucune');
    await onglet.getByText("Le carnet n'est pas encore disponible sur votre service.").waitFor();
    const champ = onglet.getByLabel('Chercher un client ou un patient dans le logiciel du cabinet');
    await champ.fill('cornec');
    await champ.press('Enter');
    await onglet.getByText("La recherche des clients n'est pas encore disponible sur votre service.").waitFor();
    expect(await requetes(page, '/postes/v2/clients/recherche')).toEqual([]);
    await contexte.close();
  });

  test('a new contact and an invitation: refusals keep the fields, the landline notice, the success texts', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    const onglet = await ongletContacts(page);
    await onglet.getByRole('button', { name: 'Nouveau contact' }).click();
    const ecran = page.locator('.ecran-acces');
    await ecran.getByLabel('Prénom').fill('Sans');
    await ecran.getByLabel('Nom', { exact: true }).fill('Dorsaline');
    await ecran.getByLabel('Numéro').fill('12');
    await ecran.getByRole('button', { name: 'Créer' }).click();
    await ecran.getByText('Ce numéro est illisible.').waitFor();
    await ecran.getByLabel('Numéro').fill('06 98 76 54 32');
    await ecran.getByRole('button', { name: 'Créer' }).click();
    await ecran.getByText('Ce numéro était déjà dans le carnet.').waitFor();
    expect(await ecran.getByLabel('Prénom').inputValue()).toBe('Sans');
    await ecran.getByLabel('Numéro').fill('06 11 22 33 99');
    await ecran.getByRole('button', { name: 'Créer' }).click();
    await ecran.getByText("Le contact est enregistré ; la fiche Dorsaline n'a pas pu être créée (Dorsaline ne répond pas).").waitFor();
    expect((await requetes(page, '/postes/v2/carnet')).filter((r) => r.args.methode === 'POST').at(-1)?.args.corps).toEqual({
      prenom: 'Sans',
      nom: 'Dorsaline',
      numero: '+33611223399',
      partage: false,
    });

    await page.getByRole('button', { name: 'Retour' }).click();
    // Back at the tab's root, its tip floats over the foot of the list until put away.
    await page.getByRole('note').getByRole('button', { name: 'Compris' }).click();
    await onglet.getByRole('button', { name: 'Inviter Loïc Guillou' }).click();
    expect(await ecran.getByLabel('Nom', { exact: true }).inputValue()).toBe('Loïc Guillou');
    await ecran.getByLabel('Numéro').fill('02 98 00 00 00');
    await ecran.getByText("Ce numéro n'est pas un mobile : l'invitation part par SMS.").waitFor();
    await ecran.getByLabel('Numéro').fill('06 00 00 00 00');
    await ecran.getByRole('button', { name: "Envoyer l'invitation" }).click();
    await ecran.getByText("L'invitation n'a pas pu partir pour l'instant. Réessayez dans un moment.").waitFor();
    await ecran.getByLabel('Numéro').fill('06 98 76 54 32');
    await ecran.getByRole('button', { name: "Envoyer l'invitation" }).click();
    await ecran.getByText('Invitation envoyée').waitFor();
    await contexte.close();
  });

  test('the palette: people, a typed number, presence and transfer commands, each with its outcome', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=repos`);
    await page.getByRole('navigation', { name: 'Onglets' }).waitFor();
    await page.keyboard.press('Control+k');
    const palette = page.getByRole('dialog', { name: 'Recherche et commandes' });
    const champ = palette.getByLabel('Rechercher ou taper une commande');
    await champ.fill('yann');
    await palette.getByRole('option', { name: /^Yann Kerbrat Poste 202/ }).waitFor();
    await palette.getByRole('option', { name: /^Transférer l'appel à Yann Kerbrat/ }).click();
    await palette.getByText('Aucun appel en cours à transférer.').waitFor();
    await champ.fill('en pause');
    await champ.press('Enter');
    await page.waitForFunction(() => (window as unknown as { __tarvenn: { journal: Journal } }).__tarvenn.journal.some((j) => j.cmd === 'regler_presence'));
    await champ.fill('06 12 34 56 78');
    await palette.getByText("Un numéro tapé ici s'appelle directement").waitFor();
    await champ.press('Enter');
    await page.locator('.ecran-appel').waitFor();
    const j = await journal(page);
    expect(j.filter((x) => x.cmd === 'regler_presence').map((x) => x.args)).toEqual([{ etat: 'pause' }]);
    expect(j.filter((x) => x.cmd === 'appeler').map((x) => x.args)).toEqual([{ numero: '+33612345678' }]);
    expect(j.filter((x) => x.cmd === 'transfert_aveugle')).toEqual([]);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('a profile: favourite written as the whole list, blocking, reporting', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    const onglet = await ongletContacts(page);
    await onglet.getByRole('button', { name: 'Profil de Gwen Le Bihan' }).click();
    const ecran = page.locator('.ecran-acces');
    await ecran.getByText('@gwen.lebihan').waitFor();
    await ecran.getByText('pas dans vos contacts').waitFor();
    await ecran.getByRole('button', { name: 'Ajouter aux favoris' }).click();
    await page.getByText('Ajouté aux favoris').waitFor();
    await ecran.getByRole('button', { name: 'Retirer des favoris' }).click();
    await page.getByText('Retiré des favoris').waitFor();
    expect((await journal(page)).filter((x) => x.cmd === 'modifier_reglages').map((x) => x.args)).toEqual([
      { reglages: { favoris: [{ nom: 'Gwen Le Bihan', numero: '+33687654321' }] } },
      { reglages: { favoris: [] } },
    ]);
    await ecran.getByRole('button', { name: 'Bloquer' }).click();
    await page.getByText('Gwen Le Bihan est bloqué').waitFor();
    expect((await requetes(page, '/comptes/v2/bloquer')).map((r) => r.args.corps)).toEqual([{ compte: 'c-gwen', bloquer: true }]);

    await ecran.getByRole('button', { name: 'Signaler' }).click();
    const signaler = page.locator('.ecran-acces');
    await signaler.getByRole('heading', { name: 'Signaler Gwen Le Bihan' }).waitFor();
    await signaler.getByRole('button', { name: 'Signaler' }).click();
    await signaler.getByText('Choisissez une raison.').waitFor();
    await signaler.getByLabel('Autre').check();
    await signaler.getByRole('button', { name: 'Signaler' }).click();
    await signaler.getByText("Le signalement n'a pas été accepté (10 au plus par jour).").waitFor();
    await signaler.getByLabel('Arnaque').check();
    await signaler.getByRole('button', { name: 'Signaler' }).click();
    await signaler.getByText('Signalement envoyé').waitFor();
    await signaler.getByText("Gwen Le Bihan est bloqué et ne sait pas que vous l'avez signalé.").waitFor();
    expect((await requetes(page, '/comptes/v2/signaler')).at(-1)?.args.corps).toEqual({ compte: 'c-gwen', motif: 'Arnaque', bloquer: true, messages: [] });
    await contexte.close();
  });

  test('writing from the pad to an address-book entry: an account gets its first message, a person not on the app is invited', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=bureau-equipe`);
    await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Appels' }).click();
    const champ = page.locator('input[name="numero"]');
    await champ.fill('anne');
    await page.getByRole('button', { name: 'Écrire à Anne Riou' }).click();
    const ecran = page.locator('.premier-message');
    await ecran.getByRole('heading', { name: 'Écrire à Anne Riou' }).waitFor();
    const message = ecran.getByLabel('Message à Anne Riou');
    await message.fill('Bonjour Anne, le dossier est prêt.');
    await page.evaluate(() => (window as unknown as { __tarvenn: { couperReseau: (c: boolean) => void } }).__tarvenn.couperReseau(true));
    await ecran.getByRole('button', { name: 'Envoyer' }).click();
    await ecran.getByText("La conversation n'a pas pu être créée.").waitFor();
    expect(await message.inputValue()).toBe('Bonjour Anne, le dossier est prêt.');
    await page.evaluate(() => (window as unknown as { __tarvenn: { couperReseau: (c: boolean) => void } }).__tarvenn.couperReseau(false));
    await ecran.getByRole('button', { name: 'Envoyer' }).click();
    await ecran.getByRole('status').getByText('Message envoyé à Anne Riou.').waitFor();
    // The discussions list reads GET /conversations too: only the creations count here.
    expect((await requetes(page, '/postes/v2/conversations')).filter((r) => r.args.methode === 'POST').map((r) => r.args.corps)).toEqual([
      { genre: 'direct', membres: ['c:c-anne'], espace: 'poste' },
      { genre: 'direct', membres: ['c:c-anne'], espace: 'poste' },
    ]);
    expect((await requetes(page, '/postes/v2/conversation/envoyer')).map((r) => r.args.corps)).toEqual([
      expect.objectContaining({ id: expect.stringMatching(/^d-/), espace: 'poste', texte: 'Bonjour Anne, le dossier est prêt.' }),
    ]);

    await page.getByRole('button', { name: 'Retour' }).click();
    await champ.fill('loi');
    await page.getByRole('button', { name: 'Écrire à Loïc Guillou' }).click();
    await ecran.getByText("Loïc Guillou n'est pas encore sur Tarvenn.").waitFor();
    await ecran.getByRole('button', { name: 'Inviter Loïc Guillou' }).click();
    expect(await page.locator('.ecran-acces').getByLabel('Nom', { exact: true }).inputValue()).toBe('Loïc Guillou');
    expect(await page.getByText('Cet écran arrive avec la prochaine mise à jour.').count()).toBe(0);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('at 360 px the tab does not overflow sideways', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine, 360, 720);
    await page.goto(`${origine}/?scene=repos`);
    await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Contacts' }).click();
    await page.locator('.onglet-contacts').getByText('Téléphone · Sur Tarvenn').waitFor();
    await capturer(page, 'contacts-360');
    expect(await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth)).toBeLessThanOrEqual(0);
    await contexte.close();
  });
});

describe('secretariats in the team', () => {
  test('each secretariat says how many stations ring together and who is free, or that all are busy', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    const onglet = await ongletContacts(page);
    const liste = onglet.getByRole('region', { name: 'Équipe' }).getByRole('list', { name: 'Secrétariats' });
    await liste.getByText('Secrétariat Quimper').waitFor();
    expect(await liste.locator('li').allTextContents()).toEqual([
      'Secrétariat Quimper 3 postes sonnent ensemble · Libre : Accueil',
      'Ligne sinistres 2 postes sonnent ensemble · tous occupés',
    ]);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });
});
