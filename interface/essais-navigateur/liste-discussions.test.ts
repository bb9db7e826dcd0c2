// The discussions list's row actions (menu by F10, the context menu and a long press), the archive, the
// space header; and inside threads: the request banner, the special parts, where writing is not allowed.
import type { Page } from 'playwright-core';
import { describe, expect, test } from 'vitest';
import { capturer, commandes, debordements, defautsAxe, navigateur, origine, ouvrir, preparerBanc, requetes } from './banc';

preparerBanc();

const liste = (page: Page) => page.locator('.colonne-liste .discussions');
const fil = (page: Page) => page.locator('.ecran-fil');
const service = (page: Page) => liste(page).getByRole('list', { name: 'Conversations du service' });
const ligne = (page: Page, nom: string) => service(page).getByRole('button', { name: new RegExp(`^(\\S+ )?${nom}`) });
const menu = (page: Page, nom: string) => page.getByRole('menu', { name: `Actions pour ${nom}` });
const passant = (page: Page, texte: string) => page.locator('.message-passant p').getByText(texte, { exact: true });
const corps = async (page: Page, chemin: string) => (await requetes(page, `/postes/v2${chemin}`, 'POST')).map((j) => j.args.corps as Record<string, unknown>);

async function discussions(page: Page, parametres = ''): Promise<void> {
  await page.goto(`${origine}/?scene=messagerie${parametres}`);
  await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: /^Discussions/ }).click();
  await ligne(page, 'Équipe Quimper').waitFor();
}

/** Opens a row's menu with F10 from the keyboard. */
async function menuClavier(page: Page, nom: string) {
  await ligne(page, nom).focus();
  await page.keyboard.press('F10');
  await menu(page, nom).waitFor();
  return menu(page, nom);
}

describe('the row actions of the discussions list', () => {
  test('from the keyboard: F10 opens the menu on its first item, arrows move, Escape gives the row back; mark read, pin, mute and unmute', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await discussions(page);
    await ligne(page, 'Équipe Quimper').getByRole('img', { name: '1 non lus' }).waitFor();
    await ligne(page, 'Équipe Quimper').getByText('Vous : Je passe le prendre demain').waitFor();
    let m = await menuClavier(page, 'Équipe Quimper');
    expect(await m.getByRole('menuitem').allTextContents()).toEqual(['Marquer comme lu', 'Épingler', '8 heures', '1 semaine', 'Toujours', 'Archiver']);
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('Marquer comme lu');
    await page.keyboard.press('ArrowDown');
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('Épingler');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowUp');
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('Archiver');
    await page.keyboard.press('Escape');
    await m.waitFor({ state: 'detached' });
    expect(await ligne(page, 'Équipe Quimper').evaluate((b) => b === document.activeElement)).toBe(true);

    m = await menuClavier(page, 'Équipe Quimper');
    await page.keyboard.press('Enter');
    await ligne(page, 'Équipe Quimper').getByRole('img', { name: '1 non lus' }).waitFor({ state: 'detached' });
    expect(await corps(page, '/conversation/lu')).toEqual([{ id: 'g-equipe', espace: 'poste' }]);

    m = await menuClavier(page, 'Équipe Quimper');
    await m.getByRole('menuitem', { name: 'Épingler' }).press('Enter');
    await ligne(page, 'Équipe Quimper').getByRole('img', { name: 'Épinglée' }).waitFor();
    expect(await corps(page, '/conversation/etat')).toEqual([{ id: 'g-equipe', epingle: true, espace: 'poste' }]);

    m = await menuClavier(page, 'Équipe Quimper');
    await m.getByRole('menuitem', { name: '8 heures' }).press('Enter');
    await passant(page, 'Conversation en silencieux.').waitFor();
    await ligne(page, 'Équipe Quimper').getByRole('img', { name: 'En silencieux' }).waitFor();
    const [silence] = await corps(page, '/conversation/silence');
    expect(silence).toMatchObject({ id: 'g-equipe', actif: true, espace: 'poste' });
    expect(Date.parse(String(silence.jusqua)) - Date.now()).toBeGreaterThan(8 * 3600_000 - 60_000);

    m = await menuClavier(page, 'Équipe Quimper');
    expect(await m.getByRole('menuitem').allTextContents()).toEqual(['Désépingler', 'Réactiver le son', 'Archiver']);
    await capturer(page, 'discussions-menu');
    await m.getByRole('menuitem', { name: 'Réactiver le son' }).press('Enter');
    await passant(page, 'Le son est réactivé.').waitFor();
    await ligne(page, 'Équipe Quimper').getByRole('img', { name: 'En silencieux' }).waitFor({ state: 'detached' });
    expect((await corps(page, '/conversation/silence'))[1]).toEqual({ id: 'g-equipe', actif: false, jusqua: null, espace: 'poste' });
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('by the context menu, a long press and a swipe: three rows pinned at most, pinned rows first; archiving moves a row under "Archivées"', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await discussions(page);
    const epingler = async (nom: string, geste: 'clic-droit' | 'appui-long' | 'glisser') => {
      if (geste === 'clic-droit') await ligne(page, nom).click({ button: 'right' });
      else {
        const b = (await ligne(page, nom).boundingBox())!;
        await page.mouse.move(b.x + b.width / 2, b.y + b.height / 2);
        await page.mouse.down();
        if (geste === 'glisser') await page.mouse.move(b.x + b.width / 2 - 80, b.y + b.height / 2 + 5, { steps: 6 });
        await menu(page, nom).waitFor();
        await page.mouse.up();
      }
      await menu(page, nom).getByRole('menuitem', { name: 'Épingler' }).click();
    };
    await epingler('Permanence', 'clic-droit');
    await ligne(page, 'Permanence').getByRole('img', { name: 'Épinglée' }).waitFor();
    // The long press and the swipe opened the menu only: no thread opened.
    await epingler('Conseil', 'appui-long');
    await ligne(page, 'Conseil').getByRole('img', { name: 'Épinglée' }).waitFor();
    await epingler('Tout le cabinet', 'glisser');
    expect(await fil(page).count()).toBe(0);
    await ligne(page, 'Tout le cabinet').getByRole('img', { name: 'Épinglée' }).waitFor();
    const noms = async () => (await service(page).locator('.titre-ligne').allTextContents()).map((t) => t.trim());
    expect((await noms()).slice(0, 3).sort()).toEqual(['Conseil', 'Permanence', 'Tout le cabinet']);

    await epingler('Équipe Quimper', 'clic-droit');
    await passant(page, 'Trois conversations épinglées au plus.').waitFor();
    expect((await corps(page, '/conversation/etat')).map((x) => x.id)).toEqual(['g-permanence', 'g-conseil', 'g-cabinet']);

    await ligne(page, 'Équipe Quimper').click({ button: 'right' });
    await menu(page, 'Équipe Quimper').getByRole('menuitem', { name: 'Archiver' }).click();
    await passant(page, 'Conversation archivée.').waitFor();
    await ligne(page, 'Équipe Quimper').waitFor({ state: 'detached' });
    expect((await corps(page, '/conversation/etat')).at(-1)).toEqual({ id: 'g-equipe', archive: true, espace: 'poste' });
    await liste(page).getByRole('button', { name: 'Archivées · 1' }).click();
    const archives = liste(page).getByRole('region', { name: 'Archivées' });
    await archives.getByRole('button', { name: /Équipe Quimper/ }).waitFor();
    expect(await liste(page).getByRole('group', { name: 'Filtres' }).count()).toBe(0);
    await archives.getByRole('button', { name: /Équipe Quimper/ }).click({ button: 'right' });
    await menu(page, 'Équipe Quimper').getByRole('menuitem', { name: 'Désarchiver' }).click();
    await archives.getByText('Aucune conversation archivée.').waitFor();
    await archives.getByRole('button', { name: 'Retour aux discussions' }).click();
    await ligne(page, 'Équipe Quimper').waitFor();
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('a station thread is marked read with marquer_messages_lus, pinned by its key, and is not muted', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await discussions(page);
    const morgane = liste(page).getByRole('button', { name: /Morgane Le Goff/ });
    await morgane.getByRole('img', { name: '1 non lus' }).waitFor();
    await morgane.focus();
    await page.keyboard.press('F10');
    const m = menu(page, 'Morgane Le Goff');
    const reserve = m.getByRole('menuitem', { name: 'Le silencieux se règle pour les groupes et les conversations' });
    expect(await reserve.getAttribute('aria-disabled')).toBe('true');
    await m.getByRole('menuitem', { name: 'Marquer comme lu' }).click();
    await morgane.getByRole('img', { name: '1 non lus' }).waitFor({ state: 'detached' });
    expect((await commandes(page, 'marquer_messages_lus')).map((j) => j.args)).toEqual([{ ids: ['m4'] }]);
    await morgane.click({ button: 'right' });
    await m.getByRole('menuitem', { name: 'Épingler' }).click();
    await morgane.getByRole('img', { name: 'Épinglée' }).waitFor();
    expect(await corps(page, '/conversation/etat')).toEqual([{ id: 'direct:poste:201', epingle: true, espace: 'poste' }]);
    expect(await corps(page, '/conversation/silence')).toEqual([]);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test.each([
    [
      'a read-only firm refuses each change',
      'lecture-seule',
      {
        'Marquer comme lu': 'Votre cabinet est suspendu : la messagerie du cabinet est en lecture seule.',
        Épingler: 'Votre cabinet est suspendu : la messagerie du cabinet est en lecture seule.',
        '1 semaine': 'Votre cabinet est suspendu : la messagerie du cabinet est en lecture seule.',
        Archiver: 'Votre cabinet est suspendu : la messagerie du cabinet est en lecture seule.',
      },
    ],
    [
      'a service without these requests names each missing action',
      'ancienne',
      {
        'Marquer comme lu': "Le marquage comme lu n'est pas encore disponible sur votre service.",
        Épingler: "L'épinglage n'est pas encore disponible sur votre service.",
        '1 semaine': "Le silencieux n'est pas encore disponible sur votre service.",
        Archiver: "L'archivage n'est pas encore disponible sur votre service.",
      },
    ],
  ])('%s, and the row stays as it was', async (_cas, messagerie, attendus) => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await discussions(page, `&messagerie=${messagerie}`);
    await ligne(page, 'Équipe Quimper').getByRole('img', { name: '1 non lus' }).waitFor();
    for (const [action, texte] of Object.entries(attendus)) {
      await ligne(page, 'Équipe Quimper').click({ button: 'right' });
      await menu(page, 'Équipe Quimper').getByRole('menuitem', { name: action, exact: true }).click();
      await page.locator('.message-passant.rouge p').getByText(texte, { exact: true }).waitFor();
    }
    expect(await ligne(page, 'Équipe Quimper').getByRole('img').evaluateAll((l) => l.map((x) => x.getAttribute('aria-label')))).toEqual(['1 non lus']);
    expect(await liste(page).getByRole('button', { name: /^Archivées/ }).count()).toBe(0);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('the list names its space and changes it; at 360 px the rows and an open menu stay inside, and axe finds nothing', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, 360, 740);
    await page.goto(`${origine}/?scene=messagerie`);
    const racine = page.locator('.discussions');
    await racine.getByText("Espace : Cabinet Lemaout.").waitFor();
    await racine.getByRole('list', { name: 'Conversations du service' }).getByRole('button', { name: /Tout le cabinet/ }).click({ button: 'right' });
    await page.getByRole('menu', { name: 'Actions pour Tout le cabinet' }).waitFor();
    await capturer(page, 'discussions-menu-360');
    expect(await debordements(page)).toEqual([]);
    expect(await defautsAxe(page)).toEqual([]);
    await page.getByRole('menu', { name: 'Actions pour Tout le cabinet' }).getByRole('menuitem', { name: 'Archiver' }).click();
    await racine.getByRole('button', { name: 'Archivées · 1' }).click();
    await racine.getByRole('button', { name: 'Retour aux discussions' }).waitFor();
    expect(await debordements(page)).toEqual([]);
    expect(await defautsAxe(page)).toEqual([]);
    await racine.getByRole('button', { name: 'Retour aux discussions' }).click();
    // A press elsewhere closes an open menu.
    await racine.getByRole('list', { name: 'Conversations du service' }).getByRole('button', { name: /Permanence/ }).click({ button: 'right' });
    await page.getByRole('menu', { name: 'Actions pour Permanence' }).waitFor();
    await racine.getByRole('heading', { name: 'Discussions' }).click();
    await page.getByRole('menu', { name: 'Actions pour Permanence' }).waitFor({ state: 'detached' });
    await page.evaluate(() => (window as unknown as { __tarvenn: { couperReseau(c: boolean): void } }).__tarvenn.couperReseau(true));
    await racine.getByRole('status').getByText('Hors ligne · vos messages partiront au retour du réseau').waitFor();
    expect(await debordements(page)).toEqual([]);
    await page.evaluate(() => (window as unknown as { __tarvenn: { couperReseau(c: boolean): void } }).__tarvenn.couperReseau(false));
    await racine.getByRole('button', { name: "Changer d'espace" }).click();
    await page.getByRole('heading', { name: 'Espaces' }).waitFor();
    expect(erreurs).toEqual([]);
    await contexte.close();
  });
});

describe('inside a thread', () => {
  test('a request from outside the contacts: banner, nothing marked read, link and file inactive, no writing; accepted, all comes alive', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=repos`);
    await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: /^Discussions/ }).click();
    await liste(page).getByRole('button', { name: 'Demandes de message, 2 en attente' }).click();
    await page.locator('.demandes-message').getByRole('button', { name: 'Erwan Caradec' }).click();
    const banniere = fil(page).getByRole('region', { name: 'Demande de message' });
    await banniere.getByText('Demande de message · pas dans vos contacts').waitFor();
    await banniere.getByText("Erwan Caradec ne sait pas que vous avez lu. Ses liens et pièces restent inactifs tant que vous n'acceptez pas.").waitFor();
    await fil(page).getByText('Liens inactifs : expéditeur hors de vos contacts.').waitFor();
    expect(await fil(page).getByRole('link').count()).toBe(0);
    expect(await fil(page).getByRole('button', { name: /Constat\.pdf/ }).count()).toBe(0);
    await fil(page).getByText('Constat.pdf · 19 o').waitFor();
    await fil(page).getByText('On ne peut pas écrire dans ce fil.').waitFor();
    expect(await fil(page).getByRole('form', { name: 'Composer un message' }).count()).toBe(0);
    expect(await fil(page).getByRole('button', { name: /^Réagir / }).count()).toBe(0);
    await capturer(page, 'fil-demande');
    expect(await defautsAxe(page)).toEqual([]);
    expect(await requetes(page, '/postes/v2/conversation/lu')).toEqual([]);

    await banniere.getByRole('button', { name: 'Accepter' }).click();
    await banniere.waitFor({ state: 'detached' });
    await fil(page).getByRole('link', { name: 'https://constat.example/erwan' }).waitFor();
    await fil(page).getByRole('button', { name: 'Constat.pdf · 19 o' }).waitFor();
    await fil(page).getByRole('form', { name: 'Composer un message' }).waitFor();
    await fil(page).getByRole('button', { name: /^Réagir / }).first().waitFor({ state: 'attached' });
    expect(await corps(page, '/conversation/etat')).toEqual([{ id: 'dm-erwan', espace: 'poste', demande: 'acceptee' }]);
    await page.waitForFunction(() => (window as unknown as { __tarvenn: { journal: { args: Record<string, unknown> }[] } }).__tarvenn.journal.some((j) => j.args.chemin === '/postes/v2/conversation/lu'));
    await fil(page).getByRole('link', { name: 'https://constat.example/erwan' }).click();
    expect((await commandes(page, 'ouvrir_url')).map((j) => j.args)).toEqual([{ url: 'https://constat.example/erwan' }]);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('refusing a request from its thread leaves it', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=repos`);
    await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: /^Discussions/ }).click();
    await liste(page).getByRole('button', { name: 'Demandes de message, 2 en attente' }).click();
    await page.locator('.demandes-message').getByRole('button', { name: 'Erwan Caradec' }).click();
    await fil(page).getByRole('region', { name: 'Demande de message' }).getByRole('button', { name: 'Refuser' }).click();
    await page.getByText('Demande de Erwan Caradec refusée.').waitFor();
    await fil(page).waitFor({ state: 'detached' });
    expect(await corps(page, '/conversation/etat')).toEqual([{ id: 'dm-erwan', espace: 'poste', demande: 'refusee' }]);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('the special parts: a system line, a contact card, a document read back, a deleted and an unreadable message; at 360 px', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, 360, 740);
    await page.goto(`${origine}/?scene=repos`);
    await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: /^Discussions/ }).click();
    await page.locator('.discussions').getByRole('list', { name: 'Conversations du service' }).getByRole('button', { name: /Permanence/ }).click();
    await fil(page).locator('.ligne-systeme').getByText('Yann Kerbrat a rejoint le groupe').waitFor();
    const carte = fil(page).getByRole('group', { name: 'Contact : Gwen Le Bihan' });
    await carte.getByText('+33687654321').waitFor();
    await fil(page).getByText('Message supprimé').waitFor();
    await fil(page).getByText('Message illisible').waitFor();
    await capturer(page, 'fil-parties-speciales-360');
    expect(await debordements(page)).toEqual([]);
    expect(await defautsAxe(page)).toEqual([]);
    const telechargement = page.waitForEvent('download');
    await fil(page).getByRole('button', { name: 'Attestation.pdf · 23 o' }).click();
    expect((await telechargement).suggestedFilename()).toBe('Attestation.pdf');
    expect((await commandes(page, 'v2_lire_piece'))[0].args).toEqual({ url: '/v2/piece/attestation-permanence', espace: 'poste' });
    await carte.getByRole('button', { name: 'Appeler' }).click();
    expect((await commandes(page, 'appeler'))[0].args).toEqual({ numero: '+33687654321' });
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('a group where only admins send reads that one cannot write in it', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=repos`);
    await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: /^Discussions/ }).click();
    await ligne(page, 'Conseil').click();
    await fil(page).getByRole('heading', { name: 'Conseil' }).waitFor();
    await fil(page).getByText('On ne peut pas écrire dans ce fil.').waitFor();
    expect(await fil(page).getByRole('form', { name: 'Composer un message' }).count()).toBe(0);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('a send the service refuses keeps the text and shows the service’s text', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=repos&messagerie=lecture-seule`);
    await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: /^Discussions/ }).click();
    await ligne(page, 'Équipe Quimper').click();
    const champ = fil(page).getByLabel('Message', { exact: true });
    await champ.fill('Réunion à 14 h');
    await champ.press('Enter');
    await page.locator('.message-passant.rouge p').getByText('Votre cabinet est suspendu : la messagerie du cabinet est en lecture seule.').first().waitFor();
    expect(await champ.inputValue()).toBe('Réunion à 14 h');
    expect(await corps(page, '/conversation/envoyer')).toMatchObject([{ id: 'g-equipe', texte: 'Réunion à 14 h' }]);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });
});
