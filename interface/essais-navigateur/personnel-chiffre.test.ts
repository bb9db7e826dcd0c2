import type { Locator, Page } from 'playwright-core';
import { describe, expect, test } from 'vitest';
import { commandes, debordements, journal, navigateur, origine, ouvrir, preparerBanc } from './banc';
import { ouvrirEspacePersonnel } from './personnel';

preparerBanc();

const e2e = (page: Page, f: string) => page.evaluate(`(() => { const e = window.__tarvenn.e2e; ${f} })()`);

/** Every body the page handed to the services (account and phone API), as JSON texts. */
async function corpsServices(page: Page): Promise<string[]> {
  return (await journal(page)).filter((j) => j.cmd === 'v2_requete' || j.cmd === 'api_poste').map((j) => JSON.stringify(j.args));
}

/** Types `texte` in the open encrypted thread and sends it; waits for its bubble. */
async function ecrireChiffre(page: Page, texte: string): Promise<Locator> {
  const fil = page.locator('.fil-personnel');
  await fil.waitFor();
  const champ = fil.getByLabel('Message', { exact: true });
  await champ.fill(texte);
  await champ.press('Enter');
  await fil.locator('.bulle.moi').getByText(texte).waitFor();
  return fil;
}

describe('the personal space never sends a clear text', () => {
  test('groups, a new message, the list and its search all open the encrypted thread; no typed text reaches a service', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await ouvrirEspacePersonnel(page, origine);
    const secrets: string[] = [];

    // A group made in the personal space: "Ouvrir", then "Écrire".
    await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Communautés' }).click();
    await page.locator('.onglet-communautes').getByRole('button', { name: 'Nouveau groupe' }).click();
    const ecran = page.locator('.ecran-groupe');
    await ecran.getByLabel('Nom', { exact: true }).fill('Famille');
    await ecran.getByPlaceholder('Nom, @identifiant ou numéro').fill('gwen');
    await ecran.getByRole('button', { name: /Gwen Le Bihan/ }).click();
    await ecran.getByRole('button', { name: 'Créer' }).click();
    await ecran.getByRole('button', { name: 'Ouvrir' }).click();
    await ecran.getByRole('button', { name: 'Écrire' }).click();
    const groupe = (await commandes(page, 'e2e_creer')).at(-1)?.args.conversationId;
    secrets.push('Rendez-vous chez Mamm-gozh à midi');
    let fil = await ecrireChiffre(page, secrets.at(-1)!);
    await fil.locator('.entete h1 svg').waitFor();
    // The group's members as the account service names them.
    await fil.getByRole('button', { name: 'Membres' }).click();
    await fil.getByRole('region', { name: 'Membres' }).getByText('Gwen Le Bihan').waitFor();
    expect((await commandes(page, 'e2e_envoyer')).at(-1)?.args).toEqual({ conversationId: groupe, texte: secrets.at(-1), demandeVersInconnu: false });

    // "Nouveau message" finds an account on the service: its first text makes the conversation.
    await page.keyboard.press('Control+n');
    const palette = page.getByRole('dialog', { name: 'Nouveau message' });
    await palette.getByRole('combobox').fill('yann');
    await palette.getByRole('option', { name: /Yann Kerbrat · @yann\.kerbrat/ }).click();
    secrets.push('Le code du portail est 4821');
    fil = await ecrireChiffre(page, secrets.at(-1)!);
    const creee = (await commandes(page, 'e2e_creer')).at(-1)?.args as { conversationId: string; membres: string[] };
    expect(creee.membres).toEqual(['c-yann']);
    expect(creee.conversationId).not.toBe(groupe);
    expect((await commandes(page, 'e2e_envoyer')).at(-1)?.args).toMatchObject({ conversationId: creee.conversationId, texte: secrets.at(-1) });
    // Written to again, the same person gets the same conversation.
    await page.keyboard.press('Control+n');
    await palette.getByRole('combobox').fill('yann');
    await palette.getByRole('option', { name: /Yann Kerbrat · @yann\.kerbrat/ }).click();
    secrets.push('Et le wifi : kerbrat2026');
    await ecrireChiffre(page, secrets.at(-1)!);
    expect((await commandes(page, 'e2e_envoyer')).at(-1)?.args).toMatchObject({ conversationId: creee.conversationId });
    expect((await commandes(page, 'e2e_creer')).length).toBe(2);

    // The list of the discussions tab, and a result of its search.
    await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Discussions' }).click();
    const liste = page.getByRole('region', { name: 'Espace Personnel' });
    await liste.getByRole('button', { name: /Gwen Le Bihan.*Gwen Le Bihan : On se voit dimanche/ }).click();
    secrets.push('Mon numéro de carte finit par 0042');
    await ecrireChiffre(page, secrets.at(-1)!);
    await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Discussions' }).click();
    await liste.getByRole('searchbox').fill('photos');
    await liste.getByRole('searchbox').press('Enter');
    await liste.getByRole('list', { name: 'Résultats' }).getByRole('button').first().click();
    secrets.push('Les photos sont dans le coffre');
    await ecrireChiffre(page, secrets.at(-1)!);
    expect((await commandes(page, 'e2e_envoyer')).at(-1)?.args).toMatchObject({ conversationId: 'perso-gwen', texte: secrets.at(-1) });

    const corps = await corpsServices(page);
    expect(corps.length).toBeGreaterThan(0);
    for (const s of secrets) expect(corps.filter((x) => x.includes(s))).toEqual([]);
    expect((await journal(page)).some((j) => ['envoyer_message', 'envoyer_piece'].includes(j.cmd))).toBe(false);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('a text typed to a new contact before the conversation could be made waits for it, and goes when the thread opens again', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await ouvrirEspacePersonnel(page, origine);
    await e2e(page, "e.refusEnvoi = 'Service injoignable. Réessayez dans un instant.';");
    await page.keyboard.press('Control+n');
    const palette = page.getByRole('dialog', { name: 'Nouveau message' });
    await palette.getByRole('combobox').fill('anne');
    await palette.getByRole('option', { name: /Anne Riou · @anne\.riou/ }).click();
    const fil = page.locator('.fil-personnel');
    const champ = fil.getByLabel('Message', { exact: true });
    await champ.fill('Bonne fête Anne');
    await champ.press('Enter');
    await fil.locator('.bulle.en-attente').getByText('Bonne fête Anne').waitFor();
    expect(await champ.inputValue()).toBe('');
    const cles = await page.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith('tarvenn.v2.e2e.attente.')));
    expect(cles).toHaveLength(1);

    await e2e(page, 'e.refusEnvoi = null;');
    await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Discussions' }).click();
    await page.keyboard.press('Control+n');
    await palette.getByRole('combobox').fill('anne');
    await palette.getByRole('option', { name: /Anne Riou · @anne\.riou/ }).click();
    await fil.locator('.bulle.moi:not(.en-attente)').getByText('Bonne fête Anne').waitFor();
    expect(await page.evaluate((k) => localStorage.getItem(k), cles[0])).toBeNull();
    expect((await commandes(page, 'e2e_envoyer')).at(-1)?.args).toMatchObject({ texte: 'Bonne fête Anne' });
    await contexte.close();
  });
});

describe('the personal list', () => {
  test('lists a conversation holding only a file and one just joined, without a text in either', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=repos&e2e=pret`);
    const liste = page.getByRole('region', { name: 'Espace Personnel' });
    await liste.getByRole('button', { name: /On se voit dimanche/ }).waitFor();
    await e2e(page, "e.recevoirPiece('perso-photos', 'plage.pdf', 'application/pdf', 'JVBERi0x'); e.annoncer({ type: 'rejoint', conversation_id: 'perso-voisins' });");
    await liste.getByRole('button', { name: /plage\.pdf/ }).waitFor({ timeout: 8000 });
    await liste.getByRole('button', { name: /Aucun message pour l'instant/ }).waitFor();
    expect(await liste.locator('.ligne-fil').count()).toBe(3);
    await contexte.close();
  });

  test('at 360 px the list and a new conversation fit the width', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine, 360, 720);
    await ouvrirEspacePersonnel(page, origine);
    await page.keyboard.press('Control+n');
    const palette = page.getByRole('dialog', { name: 'Nouveau message' });
    await palette.getByRole('combobox').fill('yann');
    await palette.getByRole('option', { name: /Yann Kerbrat · @yann\.kerbrat/ }).waitFor();
    expect(await debordements(page)).toEqual([]);
    await palette.getByRole('option', { name: /Yann Kerbrat · @yann\.kerbrat/ }).click();
    await page.locator('.fil-personnel').waitFor();
    expect(await debordements(page)).toEqual([]);
    await contexte.close();
  });
});
