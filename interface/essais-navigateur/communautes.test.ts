import type { Locator, Page } from 'playwright-core';
import { describe, expect, test } from 'vitest';
import { capturer, journal, navigateur, origine, ouvrir, preparerBanc, requetes as requetesDe } from './banc';
import { ouvrirEspacePersonnel } from './personnel';

preparerBanc();

const requetes = (page: Page, chemin: string, methode = 'POST') => requetesDe(page, chemin, methode);

async function ongletCommunautes(page: Page, parametres = '') {
  await page.goto(`${origine}/?scene=repos${parametres}`);
  await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Communautés' }).click();
  return page.locator('.onglet-communautes');
}

async function ouvrirGroupe(page: Page, nom: string) {
  const onglet = await ongletCommunautes(page);
  await onglet.getByRole('region', { name: 'Groupes' }).getByRole('button', { name: new RegExp(nom) }).click();
  const ecran = page.locator('.ecran-groupe');
  await ecran.getByRole('heading', { name: nom }).waitFor();
  return ecran;
}

async function choisirMembre(ecran: Locator, recherche: string, nom: RegExp) {
  await ecran.getByPlaceholder('Nom, @identifiant ou numéro').fill(recherche);
  await ecran.getByRole('button', { name: nom }).click();
}

describe('communities tab on the simulator', () => {
  test('my communities with their last announcement; a community joined, asked, or refused for an unfit id', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    const onglet = await ongletCommunautes(page);
    const mes = onglet.getByRole('region', { name: 'Mes communautés' });
    const reseau = mes.getByRole('button', { name: /Réseau Cornouaille/ });
    await reseau.getByText('Annonce : Réunion du réseau jeudi à 9 h').waitFor();
    await reseau.getByText('6 groupes · 48 membres').waitFor();
    await mes.getByLabel('Rechercher une communauté').fill('quimper');
    await mes.getByText('Aucune communauté pour « quimper ».').waitFor();
    await mes.getByLabel('Rechercher une communauté').fill('cornou');
    await capturer(page, 'communautes');
    await reseau.click();

    const ecran = page.locator('.ecran-groupe');
    await ecran.getByText('Communauté · 48 membres').waitFor();
    await ecran.getByRole('region', { name: 'Annonces' }).getByText('Réunion du réseau jeudi à 9 h').waitFor();
    expect(await ecran.getByRole('region', { name: 'Groupes rejoints' }).getByRole('button').allTextContents()).toEqual(['Équipe Quimper', 'Conseil']);
    const autres = ecran.getByRole('region', { name: 'Rejoindre un groupe' });
    for (const [groupe, texte] of [
      ['Sinistres', 'Demande envoyée aux admins de « Sinistres ».'],
      ['Auto', 'Vous avez rejoint « Auto ».'],
    ]) {
      await autres.getByRole('button', { name: `Rejoindre ${groupe}`, exact: true }).click();
      await ecran.getByRole('status').getByText(texte).waitFor();
    }
    await ecran.getByRole('region', { name: 'Groupes rejoints' }).getByRole('button', { name: 'Auto' }).waitFor();

    // Ids carrying "/.." or a space are refused before any request is made.
    for (const groupe of ['Covoiturage', 'Sport']) {
      await autres.getByRole('button', { name: `Rejoindre ${groupe}` }).click();
      await ecran.getByRole('alert').getByText('Le service ne répond pas.').waitFor();
    }
    const rejoindre = (await requetes(page, '/postes/v2/conversation/membres')).map((r) => (r.args.corps as { id: string }).id);
    expect(rejoindre).toEqual(['g-sinistres', 'g-auto']);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('a new group: name and photo refused with what was typed kept, then created with a member and an invitee', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    const onglet = await ongletCommunautes(page);
    await onglet.getByRole('button', { name: 'Nouveau groupe' }).click();
    const ecran = page.locator('.ecran-groupe');
    const nom = ecran.getByLabel('Nom', { exact: true });
    const photo = ecran.getByLabel('Photo');
    const creer = ecran.getByRole('button', { name: 'Créer' });
    await ecran.getByPlaceholder('Facultatif : à quoi sert ce groupe').fill('Les tournées');

    await creer.click();
    await ecran.getByText('Le nom est obligatoire').waitFor();
    const long = 'x'.repeat(81);
    await nom.fill(long);
    await creer.click();
    await ecran.getByText('Le nom fait 80 caractères au plus').waitFor();
    expect(await nom.inputValue()).toBe(long);

    const png = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');
    for (const [fichier, texte] of [
      [{ name: 'grande.jpg', mimeType: 'image/jpeg', buffer: Buffer.alloc(512 * 1024 + 1) }, "L'image dépasse 512 Ko : choisissez-en une plus légère."],
      [{ name: 'anime.gif', mimeType: 'image/gif', buffer: png }, 'Choisissez une image JPEG, PNG ou WebP.'],
      [{ name: 'abimee.png', mimeType: 'image/png', buffer: Buffer.from('pas une image') }, 'Cette image ne peut pas être lue.'],
    ] as const) {
      await photo.setInputFiles(fichier);
      await ecran.getByText(texte).waitFor();
    }
    await photo.setInputFiles({ name: 'logo.png', mimeType: 'image/png', buffer: png });
    await ecran.getByText('Cette image ne peut pas être lue.').waitFor({ state: 'detached' });

    await nom.fill('Sans photo');
    await choisirMembre(ecran, 'yann', /Yann Kerbrat/);
    await choisirMembre(ecran, '06 44 55 66 77', /Pas encore sur Tarvenn/);
    expect(await ecran.getByRole('list', { name: 'Membres choisis' }).locator('li').allTextContents()).toEqual(['Yann Kerbrat×', '06 44 55 66 77×']);
    await creer.click();
    await ecran.getByRole('status').getByText("Vous avez créé le groupe « Sans photo » ; la photo n'a pas été enregistrée.").waitFor();
    expect((await requetes(page, '/postes/v2/conversations')).map((r) => r.args.corps)).toEqual([
      { genre: 'groupe', nom: 'Sans photo', description: 'Les tournées', membres: ['c-yann'], invites: ['+33644556677'] },
    ]);
    expect((await requetes(page, '/postes/v2/conversation/photo')).map((r) => (r.args.corps as { type: string }).type)).toEqual(['image/png']);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('a group inside a community that could not be attached says so', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    const onglet = await ongletCommunautes(page);
    await onglet.getByRole('button', { name: /Réseau Cornouaille/ }).click();
    const ecran = page.locator('.ecran-groupe');
    await ecran.getByRole('button', { name: 'Nouveau groupe' }).click();
    await ecran.getByLabel('Nom', { exact: true }).fill('Hors réseau');
    await ecran.getByRole('button', { name: 'Créer' }).click();
    await ecran.getByText("Vous avez créé le groupe « Hors réseau » ; il n'a pas pu être rattaché à la communauté.").waitFor();
    expect((await requetes(page, '/postes/v2/conversations')).at(-1)?.args.corps).toMatchObject({ communauteId: 'cm-reseau' });
    await contexte.close();
  });

  test('admin rules: a member who is not an admin is refused by the service, an admin adds, links and settles', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    let ecran = await ouvrirGroupe(page, 'Conseil');
    await ecran.getByRole('checkbox', { name: /Seuls les admins envoient des messages/ }).click();
    await ecran.getByText('Seuls les admins de « Conseil » changent ces réglages.').waitFor();
    await ecran.getByRole('button', { name: 'Ajouter des membres' }).click();
    await choisirMembre(ecran, 'gwen', /Gwen Le Bihan/);
    await ecran.getByRole('button', { name: 'Ajouter', exact: true }).click();
    await ecran.getByText('Seuls les admins de « Conseil » ajoutent des membres.').waitFor();
    expect(await ecran.getByRole('list', { name: 'Membres choisis' }).locator('li').allTextContents()).toEqual(['Gwen Le Bihan×']);
    await ecran.getByRole('button', { name: 'Retour' }).click();
    await ecran.getByRole('button', { name: "Lien d'invitation" }).click();
    await ecran.getByRole('button', { name: 'Créer le lien' }).click();
    await ecran.getByText("Seuls les admins de « Conseil » créent et révoquent les liens d'invitation.").waitFor();
    await ecran.getByRole('button', { name: 'Retour' }).click();
    await ecran.getByRole('button', { name: 'Sujets' }).click();
    await ecran.getByText('Aucun sujet dans ce groupe.').waitFor();
    await ecran.getByRole('button', { name: 'Retour' }).click();
    await ecran.getByRole('button', { name: 'Quitter le groupe' }).click();
    await ecran.getByRole('status').getByText('Vous avez quitté « Conseil ».').waitFor();
    expect((await requetes(page, '/postes/v2/conversation/membres')).map((r) => r.args.corps)).toEqual([
      { id: 'g-conseil', membres: ['c-gwen'], invites: [] },
      { id: 'g-conseil', quitter: true },
    ]);

    ecran = await ouvrirGroupe(page, 'Équipe Quimper');
    await ecran.getByText('Documents · 1').waitFor();
    await ecran.getByText('Aucune photo ni vidéo dans ce groupe.').waitFor();
    await ecran.getByRole('checkbox', { name: /Entrée sur demande/ }).click();
    await ecran.getByRole('checkbox', { name: /Entrée sur demande/, checked: true }).waitFor();
    await ecran.getByRole('button', { name: 'Ajouter des membres' }).click();
    await choisirMembre(ecran, '@gwen', /Gwen Le Bihan/);
    await ecran.getByRole('button', { name: 'Ajouter', exact: true }).click();
    await ecran.getByText('1 membre ajouté à « Équipe Quimper ».').waitFor();
    await ecran.getByRole('button', { name: 'Retour' }).click();
    await ecran.getByRole('button', { name: "Lien d'invitation" }).click();
    await ecran.getByRole('button', { name: 'Créer le lien' }).click();
    await ecran.getByText('Lien créé.').waitFor();
    await ecran.getByRole('button', { name: 'Remplacer le lien' }).click();
    await ecran.getByText("Nouveau lien créé : l'ancien ne fonctionne plus.").waitFor();
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test("a group's infos open its thread", async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    const ecran = await ouvrirGroupe(page, 'Équipe Quimper');
    await ecran.getByRole('button', { name: 'Écrire', exact: true }).click();
    const fil = page.locator('.ecran-fil');
    await fil.getByRole('heading', { name: 'Équipe Quimper' }).waitFor();
    await fil.getByText('Le planning de la semaine').waitFor();
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('muting a group for a while and giving the sound back, a refusal once left; reporting a group', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    let ecran = await ouvrirGroupe(page, 'Équipe Quimper');
    const silence = ecran.getByRole('region', { name: 'Silencieux' });
    await silence.getByRole('button', { name: '8 heures' }).click();
    await ecran.getByRole('status').getByText('Conversation en silencieux.').waitFor();
    await silence.getByRole('button', { name: 'Réactiver le son' }).click();
    await ecran.getByRole('status').getByText('Le son est réactivé.').waitFor();
    await silence.getByRole('button', { name: 'Toujours' }).waitFor();
    const [huit, retour] = (await requetes(page, '/postes/v2/conversation/silence')).map((r) => r.args.corps as Record<string, unknown>);
    expect({ ...huit, jusqua: null }).toEqual({ id: 'g-equipe', espace: 'poste', actif: true, jusqua: null });
    expect(Date.parse(String(huit.jusqua)) - Date.now()).toBeGreaterThan(7 * 3600_000);
    expect(retour).toEqual({ id: 'g-equipe', espace: 'poste', actif: false, jusqua: null });

    await ecran.getByRole('button', { name: 'Signaler' }).click();
    const signaler = page.locator('.ecran-acces', { hasText: 'Signaler « Équipe Quimper »' });
    await signaler.getByRole('heading', { name: 'Signaler « Équipe Quimper »' }).waitFor();
    expect(await signaler.getByRole('checkbox').count()).toBe(0);
    await signaler.getByLabel('Autre').check();
    await signaler.getByRole('button', { name: 'Signaler' }).click();
    await signaler.getByText("Le signalement n'a pas été accepté (10 au plus par jour).").waitFor();
    await signaler.getByLabel('Indésirable').check();
    await signaler.getByRole('button', { name: 'Signaler' }).click();
    await signaler.getByText("Merci. L'équipe de modération va l'examiner.").waitFor();
    expect((await requetes(page, '/postes/v2/signaler')).at(-1)?.args.corps).toEqual({ conversation: 'g-equipe', motif: 'Indésirable', messages: [] });

    ecran = await ouvrirGroupe(page, 'Conseil');
    await ecran.getByRole('button', { name: 'Quitter le groupe' }).click();
    await ecran.getByRole('status').getByText('Vous avez quitté « Conseil ».').waitFor();
    await ecran.getByRole('region', { name: 'Silencieux' }).getByRole('button', { name: '1 semaine' }).click();
    await ecran.getByText("Vous n'êtes pas membre de ce groupe").waitFor();
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('group calls: at most 12, a group without video room, then a room opened', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    let ecran = await ouvrirGroupe(page, 'Tout le cabinet');
    await ecran.getByRole('button', { name: 'Visio de groupe' }).click();
    await ecran.getByText('Trop de participants : 12 au plus.').waitFor();
    expect(await ecran.getByRole('button', { name: 'Lancer' }).isDisabled()).toBe(true);

    ecran = await ouvrirGroupe(page, 'Permanence');
    await ecran.getByRole('button', { name: 'Visio de groupe' }).click();
    await ecran.getByRole('button', { name: 'Lancer' }).click();
    await ecran.getByText("La visio n'est pas configurée pour votre cabinet.").waitFor();
    expect((await requetes(page, '/postes/v2/conversation/appel')).map((r) => r.args.corps)).toEqual([{ id: 'g-permanence', video: true }]);

    ecran = await ouvrirGroupe(page, 'Équipe Quimper');
    await ecran.getByRole('button', { name: 'Appel de groupe' }).click();
    await ecran.getByRole('button', { name: 'Lancer' }).click();
    await ecran.getByText('Appel de groupe lancé.').waitFor();
    expect((await requetes(page, '/postes/v2/conversation/appel')).map((r) => r.args.corps)).toEqual([{ id: 'g-equipe', video: false }]);
    expect((await journal(page)).filter((j) => j.cmd === 'ouvrir_salle_visio').map((j) => j.args)).toEqual([
      { lien: 'https://visio.tarvenn.example/salle/g-equipe', appel: null, audioSeul: true, nom: 'Équipe Quimper', espace: 'poste' },
    ]);
    await contexte.close();
  });

  test('broadcast lists of the station: a new list from the firm’s book, a preview and a simulated sending', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    const onglet = await ongletCommunautes(page);
    const listes = onglet.getByRole('region', { name: 'Listes du cabinet' });
    await listes.getByRole('button', { name: /Clients auto/ }).waitFor();
    await listes.getByRole('button', { name: 'Nouvelle liste' }).click();
    const ecran = page.locator('.ecran-groupe');
    await ecran.getByText("La diffusion part du poste du cabinet : elle s'adresse aux contacts de son carnet.").waitFor();
    await ecran.getByRole('button', { name: 'Créer la liste' }).click();
    await ecran.getByText('Le nom est obligatoire').waitFor();
    await ecran.getByPlaceholder('Nom de la liste (ex. Clients auto)').fill('Relances');
    await ecran.getByLabel('Nom, société ou numéro').fill('guillou');
    await ecran.getByRole('checkbox', { name: /Loïc Guillou/ }).check();
    await ecran.getByRole('button', { name: 'Créer la liste' }).click();
    await ecran.getByRole('heading', { name: 'Relances' }).waitFor();
    expect((await requetes(page, '/postes/v2/diffusion')).map((r) => r.args.corps)).toEqual([{ nom: 'Relances', contacts: ['k1'] }]);

    await ecran.getByLabel('Message').fill('Votre attestation est prête.');
    await ecran.getByRole('button', { name: 'Aperçu' }).click();
    await ecran.getByText('1 destinataire · 0 exclu').waitFor();
    await ecran.getByRole('button', { name: 'Envoyer' }).click();
    await ecran.getByText('Message envoyé à 1 personne').waitFor();
    await ecran.getByText('Envoi simulé : les SMS du service sont en mode test, rien n’est parti.').waitFor();
    expect(await ecran.getByLabel('Message').inputValue()).toBe('Votre attestation est prête.');
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('without the features: the tab and the screens show their notice and ask nothing', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await ongletCommunautes(page, '&capacites=aucune');
    await page.getByText("Les communautés ne sont pas encore disponibles sur votre service.").waitFor();
    await page.getByText("Elles arriveront avec une prochaine mise à jour du service, sans réinstaller l'app.").waitFor();
    await page.keyboard.press('Control+k');
    const palette = page.getByRole('dialog', { name: 'Recherche et commandes' });
    await palette.getByLabel('Rechercher ou taper une commande').fill('Nouveau groupe');
    await palette.getByRole('option', { name: /Nouveau groupe/ }).click();
    await page.getByText("La messagerie de groupe n'est pas encore disponible sur votre service.").waitFor();
    const chemins = (await journal(page)).filter((j) => j.cmd === 'v2_requete').map((j) => String(j.args.chemin));
    expect(chemins.filter((c) => /conversation|diffusion/.test(c))).toEqual([]);
    await contexte.close();
  });

  test('the personal space: a group is an end-to-end group created and filled on this device', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await ouvrirEspacePersonnel(page, origine);
    await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Communautés' }).click();
    await page.locator('.onglet-communautes').getByRole('button', { name: 'Nouveau groupe' }).click();
    const ecran = page.locator('.ecran-groupe');
    await ecran.getByLabel('Nom', { exact: true }).fill('Famille');
    await choisirMembre(ecran, 'gwen', /Gwen Le Bihan/);
    await ecran.getByRole('button', { name: 'Créer' }).click();
    await ecran.getByText('Vous avez créé le groupe « Famille ».').waitFor();
    const creee = (await requetes(page, '/comptes/v2/conversations')).at(-1)?.args.corps as { chiffre: boolean };
    expect(creee.chiffre).toBe(true);
    await ecran.getByRole('button', { name: 'Ouvrir' }).click();
    await ecran.getByRole('button', { name: 'Ajouter des membres' }).click();
    await choisirMembre(ecran, 'morgane', /Morgane Le Goff/);
    await ecran.getByRole('button', { name: 'Ajouter', exact: true }).click();
    await ecran.getByText('1 membre ajouté à « Famille ».').waitFor();
    const e2e = (await journal(page)).filter((j) => j.cmd === 'e2e_creer' || j.cmd === 'e2e_ajouter');
    const id = (e2e[0]?.args as { conversationId: string }).conversationId;
    expect(id).toMatch(/^g-\d+$/);
    expect(e2e).toEqual([
      { cmd: 'e2e_creer', args: { conversationId: id, membres: ['c-gwen'] } },
      { cmd: 'e2e_ajouter', args: { conversationId: id, membres: ['c-morgane'] } },
    ]);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });
});
