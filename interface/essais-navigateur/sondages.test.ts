import type { Page } from 'playwright-core';
import { describe, expect, test } from 'vitest';
import { capturer, commandes, debordements, defautsAxe, deplierOutils, navigateur, origine, ouvrir, preparerBanc } from './banc';

preparerBanc();

const fil = (page: Page) => page.locator('.ecran-fil');
const passant = (page: Page, texte: string) => page.locator('.message-passant p').getByText(texte, { exact: true }).waitFor();

/** The group thread "Équipe Quimper", in a simulation with the given capabilities setting. */
async function equipe(parametres = '', largeur = 1180) {
  const o = await ouvrir(navigateur, origine, largeur, 760);
  await o.page.goto(`${origine}/?scene=repos${parametres}`);
  await o.page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Discussions' }).click();
  await o.page.getByRole('list', { name: 'Conversations du service' }).getByRole('button', { name: /Équipe Quimper/ }).click();
  await fil(o.page).getByRole('heading', { name: 'Équipe Quimper' }).waitFor();
  await fil(o.page).getByText('Le planning de la semaine').waitFor();
  return o;
}

/** The bodies posted to one service path. */
const postes = async (page: Page, chemin: string) =>
  (await commandes(page, 'v2_requete')).map((j) => j.args as { chemin: string; corps?: unknown; requete?: unknown }).filter((r) => r.chemin === `/postes/v2${chemin}`);

/** The accessible names Tab reaches, from the top of the page, in order (at most `max` steps). */
async function atteints(page: Page, max = 150): Promise<string[]> {
  await page.locator('body').focus();
  const noms: string[] = [];
  for (let i = 0; i < max; i += 1) {
    await page.keyboard.press('Tab');
    noms.push(await page.evaluate(() => {
      const el = document.activeElement as HTMLElement | null;
      return (el?.getAttribute('aria-label') || el?.innerText || '').trim();
    }));
  }
  return noms;
}

describe('polls in a service conversation', () => {
  test('votes show as shares that add up to 100; a closed poll shows its results alone; a new poll is checked, then made', async () => {
    const { page, erreurs, contexte } = await equipe();
    const ouvert = fil(page).getByRole('group', { name: 'Sondage : Réunion d’équipe : quel jour ?' });
    await ouvert.getByRole('button', { name: 'Mardi · 67 %' }).waitFor();
    await ouvert.getByRole('button', { name: 'Jeudi · 33 %' }).waitFor();
    await ouvert.getByRole('button', { name: 'Vendredi · 0 %', pressed: false }).click();
    await ouvert.getByRole('button', { name: 'Vendredi · 25 %', pressed: true }).waitFor();
    await ouvert.getByRole('button', { name: 'Mardi · 50 %' }).waitFor();
    // One choice only: another choice moves the vote, the same one takes it back.
    await ouvert.getByRole('button', { name: 'Jeudi · 25 %' }).click();
    await ouvert.getByRole('button', { name: 'Jeudi · 50 %', pressed: true }).waitFor();
    await ouvert.getByRole('button', { name: 'Jeudi · 50 %' }).click();
    await ouvert.getByRole('button', { name: 'Jeudi · 33 %', pressed: false }).waitFor();
    expect((await postes(page, '/sondage/voter')).map((r) => r.corps)).toEqual([
      { message: 'so2', choix: [2], espace: 'poste' },
      { message: 'so2', choix: [1], espace: 'poste' },
      { message: 'so2', choix: [], espace: 'poste' },
    ]);
    await ouvert.getByRole('button', { name: 'Voir les votes' }).click();
    await ouvert.getByText('Yann Kerbrat, Gwen Le Bihan').waitFor();

    const clos = fil(page).getByRole('group', { name: 'Sondage : Le pot de fin d’année ?' });
    await clos.getByText('Sondage clos').waitFor();
    await clos.getByText('Le 19 · 67 %').waitFor();
    expect(await clos.getByRole('button', { name: /Le 19/ }).count()).toBe(0);

    await fil(page).getByRole('button', { name: 'Sondage' }).click();
    const form = fil(page).getByRole('form', { name: 'Nouveau sondage' });
    await form.getByLabel('Votre question').fill('Quel traiteur ?');
    await form.getByLabel('Choix 1').fill('Le Bihan');
    await form.getByRole('button', { name: 'Créer le sondage' }).click();
    await form.getByRole('alert').getByText('Donnez au moins deux choix.').waitFor();
    await form.getByLabel('Choix 2').fill('Ty Krampouez');
    await form.getByRole('button', { name: 'Ajouter un choix' }).click();
    await form.getByLabel('Choix 3').fill('Chez Anna');
    await form.getByLabel('Plusieurs choix possibles').check();
    expect(await defautsAxe(page, '.ecran-fil')).toEqual([]);
    await form.getByRole('button', { name: 'Créer le sondage' }).click();
    await form.waitFor({ state: 'detached' });
    const nouveau = fil(page).getByRole('group', { name: 'Sondage : Quel traiteur ?' });
    await nouveau.getByText('Plusieurs choix possibles').waitFor();
    await nouveau.getByRole('button', { name: 'Le Bihan · 0 %' }).click();
    await nouveau.getByRole('button', { name: 'Le Bihan · 100 %', pressed: true }).waitFor();
    await nouveau.getByRole('button', { name: 'Chez Anna · 0 %' }).click();
    await nouveau.getByRole('button', { name: 'Chez Anna · 50 %', pressed: true }).waitFor();
    const [creation] = await postes(page, '/conversation/sondage');
    expect(creation.corps).toEqual({ id: 'g-equipe', question: 'Quel traiteur ?', options: ['Le Bihan', 'Ty Krampouez', 'Chez Anna'], plusieurs: true, espace: 'poste' });
    const votes = (await postes(page, '/sondage/voter')).slice(3).map((r) => r.corps);
    expect(votes).toEqual([
      { message: 'sm-1', choix: [0], espace: 'poste' },
      { message: 'sm-1', choix: [0, 2], espace: 'poste' },
    ]);
    await capturer(page, 'fil-sondages');
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('a refused vote tells why; without the feature the poll is not offered', async () => {
    const refus = await equipe('&capacites=lecture-seule');
    await fil(refus.page).getByRole('button', { name: 'Vendredi · 0 %' }).click();
    await passant(refus.page, 'Votre cabinet est suspendu : la messagerie du cabinet est en lecture seule.');
    await fil(refus.page).getByRole('button', { name: 'Vendredi · 0 %', pressed: false }).waitFor();
    await refus.contexte.close();

    const { page, contexte } = await equipe('&capacites=sans:sondages');
    await fil(page).getByRole('button', { name: 'Sondage' }).click();
    await passant(page, "Les sondages ne sont pas encore disponibles sur votre service.");
    expect(await fil(page).getByRole('form', { name: 'Nouveau sondage' }).count()).toBe(0);
    await fil(page).getByRole('button', { name: 'Mardi · 67 %' }).click();
    await passant(page, "Les sondages ne sont pas encore disponibles sur votre service.");
    expect(await postes(page, '/sondage/voter')).toEqual([]);
    await contexte.close();
  });
});

describe('scheduled sends', () => {
  test('a text goes for a ready moment, shows when it leaves, and is cancelled by its id; a past free date is refused', async () => {
    const { page, erreurs, contexte } = await equipe();
    const champ = fil(page).getByLabel('Message', { exact: true });
    await fil(page).getByRole('button', { name: 'Programmer' }).click();
    await passant(page, "Écrivez d'abord le message à programmer.");
    await champ.fill('Bonne réunion à tous');
    await fil(page).getByRole('button', { name: 'Programmer' }).click();
    const feuille = fil(page).getByRole('form', { name: "Moment de l'envoi" });
    await feuille.getByRole('button', { name: /^Lundi, lundi \d+ \S+ à 08:00$/ }).waitFor();
    expect(await defautsAxe(page, '.ecran-fil')).toEqual([]);
    await feuille.getByLabel('Autre moment').fill('2020-01-06T09:00');
    await feuille.getByRole('button', { name: 'Programmer' }).click();
    await feuille.getByRole('alert').getByText('Choisissez un moment à venir.').waitFor();
    await feuille.getByRole('button', { name: /^Demain matin/ }).click();
    await feuille.waitFor({ state: 'detached' });
    const programme = fil(page).locator('.bulle[data-id="programme:p-1"]');
    await programme.getByText('Bonne réunion à tous').waitFor();
    await programme.getByText('Programmé · demain à 08:00').waitFor();
    expect(await champ.inputValue()).toBe('');
    const [envoi] = await postes(page, '/programmes');
    const demain = new Date();
    demain.setDate(demain.getDate() + 1);
    demain.setHours(8, 0, 0, 0);
    expect(envoi.corps).toEqual({ fil: 'g-equipe', texte: 'Bonne réunion à tous', programmePour: demain.toISOString(), silencieux: false, espace: 'poste' });
    // A scheduled message is cancelled, not edited nor reacted to.
    expect(await programme.getByRole('button', { name: 'Modifier' }).count()).toBe(0);
    await programme.getByRole('button', { name: "Annuler l'envoi" }).click();
    await programme.waitFor({ state: 'detached' });
    expect((await postes(page, '/programmes/annuler')).map((r) => r.corps)).toEqual([{ id: 'p-1', espace: 'poste' }]);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('a refused schedule keeps the text and tells why', async () => {
    const { page, contexte } = await equipe('&capacites=lecture-seule');
    const champ = fil(page).getByLabel('Message', { exact: true });
    await champ.fill('Bonne réunion à tous');
    await fil(page).getByRole('button', { name: 'Programmer' }).click();
    await fil(page).getByRole('button', { name: /^Demain matin/ }).click();
    await passant(page, 'Votre cabinet est suspendu : la messagerie du cabinet est en lecture seule.');
    expect(await champ.inputValue()).toBe('Bonne réunion à tous');
    await contexte.close();
  });
});

describe('one-time views', () => {
  test('a received picture opens once; a sent one goes in chunks; without the feature, and in station threads, none is offered', async () => {
    const { page, erreurs, contexte } = await equipe();
    const recu = fil(page).locator('.bulle[data-id="vu1"]');
    await recu.getByRole('button', { name: 'Toucher pour ouvrir, une seule fois' }).click();
    const vue = recu.getByRole('dialog', { name: 'Vue unique' });
    await vue.getByRole('img', { name: 'Photo à vue unique' }).waitFor();
    await vue.getByRole('button', { name: 'Fermer' }).click();
    await recu.getByText('Déjà ouverte').waitFor();
    expect((await postes(page, '/messages/vue-unique/ouvrir')).map((r) => r.corps)).toEqual([{ message: 'vu1', espace: 'poste' }]);
    // The sender sees when the other opened theirs, and cannot open it.
    const envoye = fil(page).locator('.bulle[data-id="vu2"]');
    await envoye.getByText(/^Vue unique · Ouverte le \d+ \S+ à \d\d:\d\d$/).waitFor();
    expect(await envoye.getByRole('button', { name: 'Toucher pour ouvrir, une seule fois' }).count()).toBe(0);

    const png = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64');
    await fil(page).getByLabel('Choisir une photo à vue unique').setInputFiles([{ name: 'cle.png', mimeType: 'image/png', buffer: png }]);
    await fil(page).locator('.bulle.moi').getByText('Vue unique', { exact: true }).waitFor();
    const [morceau] = await postes(page, '/conversation/piece/morceau');
    expect(morceau.corps).toMatchObject({ conversation: 'g-equipe', nom: 'cle.png', debut: 0, espace: 'poste' });
    const [envoi] = await postes(page, '/conversation/vue-unique');
    expect(envoi.corps).toMatchObject({ id: 'g-equipe', televersement: 'tv-1', espace: 'poste' });
    expect(erreurs).toEqual([]);
    await contexte.close();

    const sans = await equipe('&capacites=sans:vueUnique');
    await fil(sans.page).getByRole('button', { name: 'Vue unique' }).click();
    await passant(sans.page, "La vue unique n'est pas encore disponible sur votre service.");
    await fil(sans.page).locator('.bulle[data-id="vu1"]').getByRole('button', { name: 'Toucher pour ouvrir, une seule fois' }).click();
    await passant(sans.page, "La vue unique n'est pas encore disponible sur votre service.");
    await sans.contexte.close();

    const station = await ouvrir(navigateur, origine);
    await station.page.goto(`${origine}/?scene=messagerie`);
    await station.page.locator('.colonne-liste .discussions').getByRole('button', { name: /Morgane Le Goff/ }).click();
    await fil(station.page).getByRole('button', { name: 'Vue unique' }).click();
    await passant(station.page, "La vue unique n'est pas encore disponible dans ce fil.");
    await station.contexte.close();
  });

  test('a picture opened elsewhere is refused as already seen', async () => {
    const { page, contexte } = await equipe();
    const recu = fil(page).locator('.bulle[data-id="vu1"]');
    // Opened from another device: the service refuses this one.
    await page.evaluate(() =>
      (window as unknown as { __tarvenn: { executer(n: string, a: unknown): Promise<unknown> } }).__tarvenn.executer('v2_requete', {
        espace: 'poste', methode: 'POST', chemin: '/postes/v2/messages/vue-unique/ouvrir', requete: [], corps: { message: 'vu1' },
      }),
    );
    await recu.getByRole('button', { name: 'Toucher pour ouvrir, une seule fois' }).click();
    await passant(page, "Déjà ouvert : ce contenu ne s'affichait qu'une fois.");
    await recu.getByText('Déjà ouverte').waitFor();
    await contexte.close();
  });
});

describe('message and thread actions', () => {
  test('pin, star, translate, forward, receipts, reveal, summary, media and proposals reach the service; a group invites from its own screen', async () => {
    const { page, erreurs, contexte } = await equipe();
    const recu = fil(page).locator('.bulle[data-id="ge1"]');
    await recu.hover();
    await recu.getByRole('button', { name: 'Plus' }).click();
    await recu.getByRole('button', { name: 'Épingler' }).click();
    await recu.getByText('Épinglé', { exact: true }).waitFor();
    await recu.getByRole('button', { name: 'Favori', exact: true }).click();
    await passant(page, 'Ajouté aux favoris');
    await recu.getByText('Épinglé · Favori').waitFor();
    await recu.getByRole('button', { name: 'Traduire' }).click();
    const langues = await recu.getByLabel('Langue').locator('option').allTextContents();
    expect(langues).toEqual(['anglais', 'espagnol', 'allemand', 'italien', 'portugais', 'chinois', 'arabe', 'malgache', 'français']);
    await recu.getByRole('button', { name: 'Traduire en anglais' }).click();
    await recu.getByText("The week's schedule").waitFor();
    await recu.getByRole('button', { name: 'Transférer' }).click();
    await recu.getByLabel('Vers').locator('option').first().waitFor({ state: 'attached' });
    await recu.getByRole('button', { name: 'Transférer le message' }).click();
    await passant(page, 'Message transféré.');

    const mien = fil(page).locator('.bulle[data-id="ge2"]');
    await mien.hover();
    await mien.getByRole('button', { name: 'Plus' }).click();
    await mien.getByRole('button', { name: 'Accusés de réception' }).click();
    await mien.getByRole('list', { name: 'Accusés de réception' }).getByText('Gwen Le Bihan').waitFor();

    const cache = fil(page).locator('.bulle[data-id="mv1"]');
    await cache.getByRole('button', { name: 'Révéler' }).click();
    await cache.getByText('Le code du portail est 4821.').waitFor();

    await fil(page).getByRole('button', { name: 'Résumer' }).click();
    await fil(page).getByRole('status').getByText(/messages : le planning/).waitFor();
    await fil(page).getByRole('button', { name: 'Médias' }).click();
    const medias = fil(page).getByRole('list', { name: 'Médias de la conversation' });
    await medias.getByText('Planning.pdf').waitFor();
    await medias.getByText('https://tarvenn.example/agenda').waitFor();
    const propositions = fil(page).getByRole('list', { name: 'Propositions de Qor' });
    await propositions.getByRole('button', { name: 'Accepter' }).click();
    await propositions.waitFor({ state: 'detached' });
    await fil(page).locator('.bulle.moi').getByText('Je vous envoie le planning corrigé ce soir.').waitFor();
    expect(await defautsAxe(page, '.ecran-fil')).toEqual([]);

    const corps = async (chemin: string) => (await postes(page, chemin)).map((r) => r.corps ?? r.requete);
    expect(await corps('/messages/epingler')).toEqual([{ id: 'ge1', oui: true, espace: 'poste' }]);
    expect(await corps('/messages/favori')).toEqual([{ message: 'ge1', actif: true, espace: 'poste' }]);
    expect(await corps('/messages/traduire')).toEqual([{ message: 'ge1', langue: 'anglais', espace: 'poste' }]);
    expect((await corps('/messages/transferer'))[0]).toMatchObject({ message: 'ge1', vers: [expect.any(String)], espace: 'poste' });
    expect(await corps('/messages/accuses')).toEqual([[['message', 'ge2']]]);
    expect(await corps('/messages/reveler')).toEqual([{ message: 'mv1', espace: 'poste' }]);
    expect(await corps('/conversation/resume')).toEqual([{ id: 'g-equipe', espace: 'poste' }]);
    expect(await corps('/conversation/medias')).toEqual([[['id', 'g-equipe']]]);
    expect(await corps('/propositions')).toEqual([[['conversation', 'g-equipe']]]);
    expect(await corps('/propositions/agir')).toEqual([{ id: 'pr1', action: 'accepter', espace: 'poste' }]);
    await capturer(page, 'fil-actions');
    // A group's invitation link is made on the group's own screen.
    await fil(page).getByRole('button', { name: 'Inviter' }).click();
    await page.getByRole('heading', { name: "Lien d'invitation" }).waitFor();
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('the assistant refuses once the plan is used up; without its features each action names itself', async () => {
    const forfait = await equipe('&capacites=forfait-atteint');
    await fil(forfait.page).getByRole('button', { name: 'Résumer' }).click();
    await passant(forfait.page, 'Le forfait Qor du cabinet est atteint pour ce mois-ci.');
    await forfait.contexte.close();

    const { page, contexte } = await equipe('&capacites=sans:traduction,resume,favoris');
    await fil(page).getByRole('button', { name: 'Résumer' }).click();
    await passant(page, "Le résumé n'est pas encore disponible sur votre service.");
    const recu = fil(page).locator('.bulle[data-id="ge1"]');
    await recu.hover();
    await recu.getByRole('button', { name: 'Plus' }).click();
    await recu.getByRole('button', { name: 'Traduire' }).click();
    await passant(page, "La traduction n'est pas encore disponible sur votre service.");
    await recu.getByRole('button', { name: 'Favori', exact: true }).click();
    await passant(page, 'Les favoris ne sont pas encore disponibles sur votre service.');
    expect([...(await postes(page, '/messages/traduire')), ...(await postes(page, '/conversation/resume')), ...(await postes(page, '/messages/favori'))]).toEqual([]);
    await contexte.close();
  });

  test('every new control is reached by the keyboard, and the thread does not overflow at 360 px', async () => {
    const { page, contexte } = await equipe('', 360);
    await deplierOutils(fil(page));
    const noms = await atteints(page);
    for (const nom of ['Résumer', 'Médias', 'Inviter', 'Mardi · 67 %', 'Voir les votes', 'Toucher pour ouvrir, une seule fois', 'Révéler', 'Plus', 'Sondage', 'Programmer', 'Choisir une photo à vue unique'])
      expect(noms, nom).toContain(nom);
    await fil(page).locator('.bulle[data-id="ge1"]').hover();
    await fil(page).locator('.bulle[data-id="ge1"]').getByRole('button', { name: 'Plus' }).click();
    await fil(page).locator('.bulle[data-id="ge1"]').getByRole('button', { name: 'Traduire' }).click();
    await fil(page).getByRole('button', { name: 'Sondage' }).click();
    expect(await debordements(page)).toEqual([]);
    expect(await defautsAxe(page, '.ecran-fil')).toEqual([]);
    await capturer(page, 'fil-actions-360');
    await contexte.close();
  });
});

describe('the personal space', () => {
  test('translating asks first whether the message may go to Qor; one-time views do not exist in an encrypted thread', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=repos&e2e=pret`);
    await page.getByRole('region', { name: 'Espace Personnel' }).getByRole('button', { name: /On se voit dimanche/ }).click();
    const perso = page.locator('.fil-personnel');
    const bulle = perso.locator('.bulle').filter({ hasText: 'On se voit dimanche' }).last();
    await bulle.hover();
    await bulle.getByRole('button', { name: 'Traduire' }).click();
    await bulle.getByRole('button', { name: 'Traduire en anglais' }).click();
    const question = bulle.getByRole('dialog', { name: 'Envoyer ce message à Qor ?' });
    await question.getByText(/Il sort alors du chiffrement de bout en bout, pour ce message seulement\./).waitFor();
    expect(await defautsAxe(page, '.fil-personnel')).toEqual([]);
    await question.getByRole('button', { name: 'Annuler' }).click();
    await question.waitFor({ state: 'detached' });
    const traductions = async () => (await commandes(page, 'v2_requete')).filter((j) => j.args.chemin === '/comptes/v2/messages/traduire').map((j) => j.args.corps);
    expect(await traductions()).toEqual([]);
    await bulle.getByRole('button', { name: 'Traduire en anglais' }).click();
    await question.getByRole('button', { name: 'Envoyer' }).click();
    await bulle.locator('.traduction-fil').getByText(/On se voit dimanche.* \(anglais\)$/).waitFor();
    expect(await traductions()).toEqual([{ message: expect.any(String), langue: 'anglais', texte: expect.stringContaining('On se voit dimanche') }]);

    await perso.getByRole('button', { name: 'Vue unique' }).click();
    await passant(page, "La vue unique n'existe pas encore dans un fil chiffré.");
    expect(erreurs).toEqual([]);
    await contexte.close();
  });
});
