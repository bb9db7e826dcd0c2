// The composer of service conversations on the simulator: "@" and "/" menus reached by keyboard, the
// mentions and silent send of /conversation/envoyer, the formatting bar and the formatted bubbles, drafts kept
// on the service per conversation, link previews; each with the service's refusal and without its feature.
import type { Locator, Page } from 'playwright-core';
import { describe, expect, test } from 'vitest';
import { capturer, commandes, debordements, defautsAxe, deplierOutils, journal, montrerTheme, navigateur, origine, ouvrir, ouvrirAPart, preparerBanc, requetes } from './banc';
import { pauseBrouillon } from '../src/discussions/brouillons';

preparerBanc();

const fil = (page: Page) => page.locator('.ecran-fil');
const champ = (page: Page) => fil(page).getByLabel('Message', { exact: true });

async function ouvrirConversation(page: Page, nom: string, parametres = '') {
  await page.goto(`${origine}/?scene=repos${parametres}`);
  await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Discussions' }).click();
  await page.locator('.colonne-liste .discussions').getByRole('list', { name: 'Conversations du service' }).getByRole('button', { name: new RegExp(nom) }).click();
  await fil(page).getByRole('heading', { name: nom }).waitFor();
}

const corps = async (page: Page, chemin: string) => (await requetes(page, `/postes/v2${chemin}`, 'POST')).map((r) => r.args.corps as Record<string, unknown>);

async function options(menu: Locator) {
  return menu.getByRole('option').allTextContents();
}

describe('the composer of a group conversation', () => {
  test('"@" suggests the members by keyboard, the mentions and the silent send go with the message, and the text shows formatted', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await ouvrirConversation(page, 'Équipe Quimper');
    const texte = champ(page);
    await texte.focus();
    await page.keyboard.type('Merci @');
    const menu = fil(page).getByRole('listbox', { name: 'Membres à mentionner' });
    await menu.waitFor();
    await expect.poll(() => options(menu)).toEqual(['@tousTout le monde ici', '@Yann Kerbrat', '@Morgane Le Goff']);
    const combobox = fil(page).getByRole('combobox', { name: 'Message' });
    await expect.poll(() => combobox.getAttribute('aria-expanded')).toBe('true');
    expect(await combobox.getAttribute('aria-controls')).toBe(await menu.getAttribute('id'));
    const actif = async () => page.locator(`[id="${await combobox.getAttribute('aria-activedescendant')}"]`).textContent();
    await expect.poll(() => actif()).toBe('@tousTout le monde ici');
    expect(await defautsAxe(page, '.ecran-fil')).toEqual([]);
    await capturer(page, 'composeur-mentions');
    await page.keyboard.press('ArrowDown');
    await expect.poll(() => actif()).toBe('@Yann Kerbrat');
    await expect.poll(() => menu.getByRole('option', { selected: true }).textContent()).toBe('@Yann Kerbrat');
    await page.keyboard.press('Enter');
    await menu.waitFor({ state: 'detached' });
    await expect.poll(() => texte.inputValue()).toBe('Merci @Yann Kerbrat ');
    await expect.poll(() => combobox.getAttribute('aria-expanded')).toBe('false');

    // Escape closes the menu for that word; the next word opens it again.
    await page.keyboard.type('et @');
    await menu.waitFor();
    await page.keyboard.press('Escape');
    await menu.waitFor({ state: 'detached' });
    await page.keyboard.type('to');
    expect(await menu.count()).toBe(0);
    await page.keyboard.press('Backspace');
    await page.keyboard.press('Backspace');
    await page.keyboard.press('Backspace');
    await page.keyboard.type('@to');
    await expect.poll(() => options(menu)).toEqual(['@tousTout le monde ici']);
    await page.keyboard.press('Tab');
    await page.keyboard.type(': *vite* <img src=x onerror="window.__piege=1">');
    await expect.poll(() => texte.inputValue()).toBe('Merci @Yann Kerbrat et @tous : *vite* <img src=x onerror="window.__piege=1">');

    const silencieux = fil(page).getByRole('button', { name: 'Envoi silencieux' });
    await silencieux.click();
    await expect.poll(() => silencieux.getAttribute('aria-pressed')).toBe('true');
    await texte.press('Enter');
    const bulle = fil(page).locator('.bulle.moi').last();
    await bulle.locator('strong', { hasText: 'vite' }).waitFor();
    expect(await bulle.locator('img').count()).toBe(0);
    expect(await bulle.textContent()).toContain('<img src=x onerror="window.__piege=1">');
    expect(await page.evaluate(() => (window as unknown as { __piege?: number }).__piege)).toBeUndefined();
    await expect.poll(() => silencieux.getAttribute('aria-pressed')).toBe('false');
    const [envoi] = await corps(page, '/conversation/envoyer');
    expect(envoi).toMatchObject({ id: 'g-equipe', espace: 'poste', mentions: ['c-yann', 'tous'], silencieux: true, reponseA: null });
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('"@tous" from a member who is not an admin is refused and the text stays; without the feature it is never offered', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await ouvrirConversation(page, 'Agents du réseau');
    await champ(page).focus();
    await page.keyboard.type('@tou');
    await page.keyboard.press('Enter');
    await page.keyboard.type('réunion demain');
    await page.keyboard.press('Enter');
    await page.locator('.message-passant.rouge p').getByText('Seuls les admins mentionnent tout le groupe').waitFor();
    await expect.poll(() => champ(page).inputValue()).toBe('@tous réunion demain');
    expect((await corps(page, '/conversation/envoyer')).map((c) => c.mentions)).toEqual([['tous']]);

    await ouvrirConversation(page, 'Équipe Quimper', '&capacites=sans:mentionTous');
    await champ(page).focus();
    await page.keyboard.type('@to');
    await fil(page).getByRole('status').getByText("La mention @tous n'est pas encore disponible sur votre service.").waitFor();
    expect(await fil(page).getByRole('listbox').count()).toBe(0);
    // Typed by hand, "@tous" stays plain text.
    await page.keyboard.type('us, le planning');
    await page.keyboard.press('Enter');
    await fil(page).locator('.bulle.moi').getByText('@tous, le planning').waitFor();
    expect((await corps(page, '/conversation/envoyer')).map((c) => c.mentions)).toEqual([[]]);
    await contexte.close();
  });

  test('"/" inserts a quick reply by keyboard; without the feature it says so and reads nothing', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await ouvrirConversation(page, 'Équipe Quimper');
    await champ(page).focus();
    await page.keyboard.type('/');
    const menu = fil(page).getByRole('listbox', { name: 'Réponses rapides' });
    await expect.poll(() => options(menu)).toEqual(['/rappelJe vous rappelle dans la journée.']);
    await page.keyboard.type('rap');
    await page.keyboard.press('Enter');
    await expect.poll(() => champ(page).inputValue()).toBe('Je vous rappelle dans la journée.');
    // A path or a slash inside a word opens nothing.
    await page.keyboard.type(' et/ou');
    expect(await menu.count()).toBe(0);
    expect((await requetes(page, '/postes/v2/preferences', 'GET')).length).toBe(1);

    await ouvrirConversation(page, 'Équipe Quimper', '&capacites=sans:reponsesRapides');
    await champ(page).focus();
    await page.keyboard.type('/');
    await fil(page).getByRole('status').getByText('Les réponses rapides ne sont pas encore disponibles sur votre service.').waitFor();
    await page.keyboard.press('Escape');
    await fil(page).getByRole('status').getByText('Les réponses rapides ne sont pas encore disponibles sur votre service.').waitFor({ state: 'detached' });
    expect(await requetes(page, '/postes/v2/preferences', 'GET')).toEqual([]);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('the formatting bar wraps the selection and prefixes lines, by pointer or keyboard', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await ouvrirConversation(page, 'Équipe Quimper');
    const texte = champ(page);
    await texte.fill('devis signé');
    await texte.evaluate((el: HTMLTextAreaElement) => el.setSelectionRange(0, 5));
    const barre = fil(page).getByRole('group', { name: 'Mise en forme' });
    expect(await barre.getByRole('button').allTextContents()).toEqual(['Gras', 'Italique', 'Barré', 'Code', 'Citation', 'Liste']);
    await barre.getByRole('button', { name: 'Gras' }).click();
    await expect.poll(() => texte.inputValue()).toBe('*devis* signé');
    await texte.press('Control+i');
    await expect.poll(() => texte.inputValue()).toBe('*_devis_* signé');
    await barre.getByRole('button', { name: 'Liste' }).focus();
    await page.keyboard.press('Enter');
    await expect.poll(() => texte.inputValue()).toBe('- *_devis_* signé');
    await texte.press('End');
    await texte.press('Shift+Enter');
    await page.keyboard.type('- `code 42`');
    await texte.press('Enter');
    const bulle = fil(page).locator('.bulle.moi').last();
    await bulle.locator('ul.liste-bulle li strong em', { hasText: 'devis' }).waitFor();
    expect(await bulle.locator('ul.liste-bulle li code').textContent()).toBe('code 42');
    await contexte.close();
  });
});

describe('drafts and link previews', () => {
  test('a draft goes to the service once typing pauses, stays in its own thread, comes back from the service, and a refused one says why', async () => {
    // The pause is counted on the page's own clock, moved by the test: no machine's load changes what is sent.
    const { page, erreurs, contexte } = await ouvrirAPart(navigateur);
    await page.clock.install({ time: new Date('2026-01-05T09:00:00Z') });
    await ouvrirConversation(page, 'Équipe Quimper');
    // The conversation's record (which says whether the service keeps drafts) is in before typing.
    await page.waitForFunction(() =>
      (window as unknown as { __tarvenn: { journal: { args: { chemin?: string; methode?: string } }[] } }).__tarvenn.journal.some((j) => j.args.chemin === '/postes/v2/conversation' && j.args.methode === 'GET'),
    );
    await fil(page).locator('.bulle').first().waitFor();
    await page.clock.pauseAt(new Date('2026-01-05T09:10:00Z'));
    await champ(page).fill("Brouillon pour l'équipe");
    await page.clock.runFor(pauseBrouillon - 100);
    expect(await corps(page, '/conversation/brouillon')).toEqual([]);
    await page.clock.runFor(200);
    await page.waitForFunction(() =>
      (window as unknown as { __tarvenn: { journal: { args: { chemin?: string } }[] } }).__tarvenn.journal.some((j) => j.args.chemin === '/postes/v2/conversation/brouillon'),
    );
    expect(await corps(page, '/conversation/brouillon')).toEqual([{ id: 'g-equipe', espace: 'poste', texte: "Brouillon pour l'équipe" }]);
    await page.clock.resume();

    // Another thread starts from its own (empty) draft; coming back finds this one.
    await page.locator('.colonne-liste .discussions').getByRole('button', { name: /Permanence/ }).click();
    await fil(page).getByRole('heading', { name: 'Permanence' }).waitFor();
    await page.waitForFunction(() => (document.querySelector('.ecran-fil textarea') as HTMLTextAreaElement | null)?.value === '');
    await page.locator('.colonne-liste .discussions').getByRole('button', { name: /Équipe Quimper/ }).click();
    await fil(page).getByRole('heading', { name: 'Équipe Quimper' }).waitFor();
    await page.waitForFunction(() => (document.querySelector('.ecran-fil textarea') as HTMLTextAreaElement | null)?.value === "Brouillon pour l'équipe");

    // A draft over the service's length is refused with its text; the composer keeps it.
    const long = 'x'.repeat(4001);
    await champ(page).fill(long);
    await fil(page).getByRole('status').getByText('Le brouillon est trop long').waitFor();
    expect(await champ(page).inputValue()).toBe(long);
    expect((await corps(page, '/conversation/brouillon')).map((c) => String(c.texte).length)).toEqual(["Brouillon pour l'équipe".length, 4001]);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('a draft another device left on the service fills the thread; sending drops it there', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=repos`);
    await page.getByRole('navigation', { name: 'Onglets' }).waitFor();
    type Sim = { executer(nom: string, args: unknown): Promise<{ corps: { brouillon?: unknown } }> };
    const service = (methode: string, corps: unknown) =>
      page.evaluate(
        ([m, c]) =>
          (window as unknown as { __tarvenn: Sim }).__tarvenn.executer('v2_requete', {
            espace: 'poste',
            methode: m,
            chemin: m === 'GET' ? '/postes/v2/conversation' : '/postes/v2/conversation/brouillon',
            requete: [['id', 'g-permanence']],
            corps: c,
          }),
        [methode, corps] as const,
      );
    await service('POST', { id: 'g-permanence', espace: 'poste', texte: 'Commencé sur le téléphone' });
    await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Discussions' }).click();
    await page.locator('.colonne-liste .discussions').getByRole('button', { name: /Permanence/ }).click();
    await fil(page).getByRole('heading', { name: 'Permanence' }).waitFor();
    await expect.poll(() => champ(page).inputValue()).toBe('Commencé sur le téléphone');
    await champ(page).press('End');
    await page.keyboard.type(', fini ici');
    await champ(page).press('Enter');
    await fil(page).locator('.bulle.moi').getByText('Commencé sur le téléphone, fini ici').waitFor();
    await expect.poll(() => champ(page).inputValue()).toBe('');
    expect((await service('GET', undefined)).corps.brouillon).toBeUndefined();
    await contexte.close();
  });

  test('without the feature a draft stays on the page and nothing is posted', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await ouvrirConversation(page, 'Équipe Quimper', '&capacites=sans:brouillons');
    await champ(page).fill('Seulement ici');
    await page.waitForTimeout(1800);
    await page.locator('.colonne-liste .discussions').getByRole('button', { name: /Permanence/ }).click();
    await fil(page).getByRole('heading', { name: 'Permanence' }).waitFor();
    await expect.poll(() => champ(page).inputValue()).toBe('');
    await page.locator('.colonne-liste .discussions').getByRole('button', { name: /Équipe Quimper/ }).click();
    await fil(page).getByRole('heading', { name: 'Équipe Quimper' }).waitFor();
    await expect.poll(() => champ(page).inputValue()).toBe('Seulement ici');
    expect(await corps(page, '/conversation/brouillon')).toEqual([]);
    await contexte.close();
  });

  test('a link the service previews shows its texts, never its markup, and opens in the browser; without the feature none shows', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await ouvrirConversation(page, 'Équipe Quimper');
    await champ(page).fill('Voir https://tarvenn.example/tarifs');
    await champ(page).press('Enter');
    const apercu = fil(page).getByRole('article', { name: 'Aperçu du lien : Les tarifs 2027 du cabinet' });
    await apercu.waitFor();
    expect(await apercu.textContent()).toContain('Forfaits, options et frais de dossier.');
    await apercu.getByRole('button', { name: 'Ouvrir le lien' }).click();
    await page.waitForFunction(() => (window as unknown as { __tarvenn: { journal: { cmd: string }[] } }).__tarvenn.journal.some((j) => j.cmd === 'ouvrir_url'));
    expect((await commandes(page, 'ouvrir_url'))[0].args).toEqual({ url: 'https://tarvenn.example/tarifs' });

    await champ(page).fill('https://tarvenn.example/piege');
    await champ(page).press('Enter');
    const piege = fil(page).locator('.apercu-lien').last();
    await piege.getByText('<img src=x onerror="window.__piege=1">Titre <b>piégé</b>').waitFor();
    expect(await piege.locator('img, b, script').count()).toBe(0);
    await capturer(page, 'composeur-apercu');
    expect(await page.evaluate(() => (window as unknown as { __piege?: number }).__piege)).toBeUndefined();
    // No request leaves the page for the linked address: the preview came with the message.
    expect((await commandes(page, 'v2_requete')).filter((j) => String(j.args.chemin).includes('tarvenn.example'))).toEqual([]);

    await ouvrirConversation(page, 'Équipe Quimper', '&capacites=sans:apercuLiens');
    await champ(page).fill('Voir https://tarvenn.example/tarifs');
    await champ(page).press('Enter');
    await fil(page).locator('.bulle.moi').getByText('Voir https://tarvenn.example/tarifs').waitFor();
    expect(await fil(page).locator('.apercu-lien').count()).toBe(0);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('at 360 px the composer with its bar and an open menu fits the width and passes axe in both themes', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine, 360, 700);
    await page.goto(`${origine}/?scene=repos`);
    await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Discussions' }).click();
    await page.getByRole('list', { name: 'Conversations du service' }).getByRole('button', { name: /Équipe Quimper/ }).click();
    await fil(page).getByRole('heading', { name: 'Équipe Quimper' }).waitFor();
    await deplierOutils(fil(page));
    await fil(page).getByRole('group', { name: 'Mise en forme' }).waitFor();
    await champ(page).focus();
    await page.keyboard.type('Bonjour @');
    await fil(page).getByRole('listbox', { name: 'Membres à mentionner' }).waitFor();
    expect(await debordements(page)).toEqual([]);
    expect(await defautsAxe(page)).toEqual([]);
    await capturer(page, 'composeur-360');
    await montrerTheme(page, 'sombre');
    expect(await defautsAxe(page)).toEqual([]);
    await contexte.close();
  });
});

describe('the composer of an encrypted personal thread', () => {
  test('formats, keeps its draft on the page alone and offers neither mentions nor silent send: its text never reaches a service', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=repos&e2e=pret`);
    await page.getByRole('region', { name: 'Espace Personnel' }).getByRole('button', { name: /Gwen Le Bihan/ }).click();
    const perso = page.locator('.fil-personnel');
    await perso.getByRole('heading', { name: 'Gwen Le Bihan' }).waitFor();
    const texte = perso.getByLabel('Message', { exact: true });
    const secret = 'Le code du coffre est 7391';
    await texte.fill(secret);
    await texte.evaluate((el: HTMLTextAreaElement) => el.setSelectionRange(22, 26));
    await perso.getByRole('group', { name: 'Mise en forme' }).getByRole('button', { name: 'Code' }).click();
    await expect.poll(() => texte.inputValue()).toBe('Le code du coffre est `7391`');
    // The styled word stays selected.
    expect(await texte.evaluate((el: HTMLTextAreaElement) => [el.selectionStart, el.selectionEnd])).toEqual([23, 27]);
    await texte.press('End');
    await page.keyboard.type(' @');
    expect(await perso.getByRole('listbox').count()).toBe(0);
    expect(await perso.getByRole('button', { name: 'Envoi silencieux' }).count()).toBe(0);
    await page.waitForTimeout(1800);

    // Leaving the thread and coming back finds the draft, kept on this page only.
    await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Contacts' }).click();
    await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Discussions' }).click();
    await page.getByRole('region', { name: 'Espace Personnel' }).getByRole('button', { name: /Gwen Le Bihan/ }).click();
    await perso.getByRole('heading', { name: 'Gwen Le Bihan' }).waitFor();
    await expect.poll(() => texte.inputValue()).toBe('Le code du coffre est `7391` @');
    await texte.fill('Le code du coffre est `7391`');
    await texte.press('Enter');
    await perso.locator('.bulle.moi code', { hasText: '7391' }).waitFor();
    const envoyes = (await journal(page)).filter((j) => j.cmd === 'v2_requete' || j.cmd === 'api_poste').map((j) => JSON.stringify(j.args));
    expect(envoyes.filter((c) => c.includes('7391') || c.includes('coffre'))).toEqual([]);
    expect((await journal(page)).filter((j) => String(j.args?.chemin ?? '').endsWith('/conversation/brouillon'))).toEqual([]);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });
});

describe('the composer of station and client threads', () => {
  test('a station thread takes quick replies and markup, with no mention or silent send; a client SMS has no formatting bar', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=messagerie`);
    await page.locator('.colonne-liste .discussions').getByRole('button', { name: /Morgane Le Goff/ }).click();
    await fil(page).getByRole('heading', { name: 'Morgane Le Goff' }).waitFor();
    await champ(page).focus();
    await page.keyboard.type('/rap');
    await fil(page).getByRole('listbox', { name: 'Réponses rapides' }).waitFor();
    await page.keyboard.press('Enter');
    await page.keyboard.type(' *merci*');
    await expect.poll(() => champ(page).inputValue()).toBe('Je vous rappelle dans la journée. *merci*');
    await page.keyboard.type(' @');
    expect(await fil(page).getByRole('listbox').count()).toBe(0);
    expect(await fil(page).getByRole('button', { name: 'Envoi silencieux' }).count()).toBe(0);
    await page.keyboard.press('Backspace');
    await page.keyboard.press('Enter');
    await fil(page).locator('.bulle.moi strong', { hasText: 'merci' }).waitFor();
    expect((await commandes(page, 'envoyer_message')).at(-1)?.args).toMatchObject({ texte: 'Je vous rappelle dans la journée. *merci*' });

    await page.goto(`${origine}/?scene=en-cours`);
    await page.locator('.ecran-appel').getByRole('button', { name: 'Fiche' }).click();
    await page.locator('.fiche-client').getByRole('button', { name: 'SMS' }).click();
    await champ(page).waitFor();
    expect(await fil(page).getByRole('group', { name: 'Mise en forme' }).count()).toBe(0);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });
});
