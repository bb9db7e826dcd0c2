import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, test } from 'vitest';
import { capturer, commandes as executions, debordements, defautsAxe, type Journal, medias, navigateur, origine, ouvrir, preparerBanc } from './banc';

preparerBanc(medias);

type E2e = { refusEnvoi: string | null; preuvesManquantes: number; recevoir(c: string, t: string): void; annoncer(e: unknown): void; approuve: boolean };
type Sim = { journal: Journal; e2e: E2e };
const commandes = async (page: Page, nom: string) => (await executions(page, nom)).map((j) => j.args);
const requetes = async (page: Page, chemin: string) => (await commandes(page, 'v2_requete')).filter((a) => a.chemin === chemin);
const e2e = (page: Page, f: string) => page.evaluate(`(() => { const e = window.__tarvenn.e2e; ${f} })()`);

const payloadValide = 'eyJkZW1hbmRlIjoiZGVtLTEiLCJhcHBhcmVpbCI6eyJwbGF0ZWZvcm1lIjoibGludXgifX0';
const sansAppareil = 'eyJkZW1hbmRlIjoiZGVtLTEifQ';

/** A barcode detector that reads the texts of `window.__qrLus` one after the other, as a camera would. */
const detecteurFactice = () => {
  const w = window as unknown as { __qrLus: string[]; BarcodeDetector: unknown };
  w.__qrLus = [];
  w.BarcodeDetector = class {
    static getSupportedFormats = async () => ['qr_code'];
    async detect() {
      const t = w.__qrLus.shift();
      return t === undefined ? [] : [{ rawValue: t }];
    }
  };
};

async function discussions(page: Page, parametre: string): Promise<void> {
  await page.goto(`${origine}/?scene=repos&e2e=${parametre}`);
  await page.locator('.coquille').waitFor();
}

async function filGwen(page: Page): Promise<void> {
  await discussions(page, 'pret');
  await page.getByRole('region', { name: 'Espace Personnel' }).getByRole('button', { name: /Gwen Le Bihan/ }).click();
  await page.locator('.fil-personnel').getByRole('heading', { name: 'Gwen Le Bihan' }).waitFor();
}

async function appareils(page: Page, parametre = 'pret'): Promise<void> {
  await discussions(page, parametre);
  await page.keyboard.press('Control+,');
  await page.getByRole('button', { name: /^Appareils/ }).click();
  await page.getByRole('heading', { name: 'Appareils reliés' }).waitFor();
}

describe('linking this device', () => {
  test('the waiting screen asks every 3 s, draws a QR code that decodes to the payload, and restores from a well-formed code only', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await discussions(page, 'a_relier');
    await page.getByRole('button', { name: 'Relier ce téléphone' }).click();
    const ecran = page.locator('.ecran-espace');
    await ecran.getByRole('heading', { name: 'Relier ce téléphone' }).waitFor();
    expect(await ecran.locator('.detail-ligne').first().textContent()).toBe('PC Linux');
    const qr = ecran.getByRole('img', { name: 'Code QR de liaison de ce téléphone' });
    await qr.locator('path').waitFor();
    expect(await ecran.getByLabel('Code de liaison').innerText()).toBe('ABCD EFGH JKMN\nPQRS TVWX YZ23');

    const dossier = mkdtempSync(join(tmpdir(), 'tarvenn-qr-'));
    const image = join(dossier, 'qr.png');
    writeFileSync(image, await qr.screenshot());
    expect(execFileSync('zbarimg', ['--raw', '-q', image]).toString().trim()).toBe(payloadValide);
    await capturer(page, 'espace-relier');

    await page.waitForFunction(() => (window as unknown as { __tarvenn: Sim }).__tarvenn.journal.filter((j) => j.cmd === 'e2e_attente_ajout').length >= 2);
    const fois = (await page.evaluate(() => (window as unknown as { __tarvenn: Sim }).__tarvenn.journal.map((j, i) => [j.cmd, i]))) as [string, number][];
    expect(fois.filter(([c]) => c === 'e2e_attente_ajout').length).toBeLessThanOrEqual(3);

    await ecran.getByText('Restaurer depuis une sauvegarde chiffrée').click();
    const champ = ecran.getByLabel('Code de récupération');
    await champ.fill('k7m2 qx9p rt4w h8zn c3vb y6d');
    await ecran.getByRole('button', { name: 'Restaurer' }).click();
    await ecran.getByRole('alert').getByText("Ce code n'a pas le bon format : 24 lettres et chiffres.").waitFor();
    expect(await commandes(page, 'e2e_restaurer')).toEqual([]);
    expect(await champ.inputValue()).toBe('k7m2 qx9p rt4w h8zn c3vb y6d');

    await champ.fill('k7m2 qx9p rt4w h8zn c3vb y6dj');
    await ecran.getByRole('button', { name: 'Restaurer' }).click();
    await ecran.getByText('Ce téléphone est relié : vos messages Personnel arrivent ici.').waitFor();
    expect(await commandes(page, 'e2e_restaurer')).toEqual([{ code: 'K7M2-QX9P-RT4W-H8ZN-C3VB-Y6DJ' }]);
    // The linking request this device had posted is withdrawn: no other device is asked to approve it.
    expect(await commandes(page, 'e2e_refuser_appareil')).toEqual([{ demandeId: 'dem-moi' }]);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('an approval from the other device links this one', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await discussions(page, 'a_relier');
    await page.getByRole('button', { name: 'Relier ce téléphone' }).click();
    await page.locator('.ecran-espace').getByLabel('Code de liaison').waitFor();
    await e2e(page, 'e.approuve = true;');
    await page.locator('.ecran-espace').getByText('Ce téléphone est relié : vos messages Personnel arrivent ici.').waitFor({ timeout: 8000 });
    expect((await commandes(page, 'e2e_ouvrir_session')).length).toBeGreaterThanOrEqual(2);
    await contexte.close();
  });
});

describe('authorising another device', () => {
  test('the list puts this device first; a typed code must have 24 characters, then approves and completes the groups', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await appareils(page);
    const ecran = page.locator('.ecran-espace');
    await ecran.getByText('Ce PC Linux').waitFor();
    expect((await ecran.locator('.liste-espace li').allInnerTexts()).map((t) => t.split('\n')[0])).toEqual(['Ce PC Linux', 'iPhone']);
    await ecran.getByText('La caméra de cet appareil ne sait pas lire un code QR ici : saisissez le code de liaison.').waitFor();
    await ecran.getByRole('button', { name: 'Saisir le code de liaison · PC Linux' }).click();
    const feuille = ecran.getByRole('dialog', { name: 'Autoriser un nouvel appareil ?' });
    await feuille.getByText("PC Linux demande à recevoir vos messages Personnel. N'autorisez que si vous tenez ce téléphone en main.", { exact: true }).waitFor();
    await feuille.getByLabel('Code de liaison').fill('abcd-efgh-jkmn-pqrs-tvwx-yz2');
    await feuille.getByRole('button', { name: 'Autoriser' }).click();
    await feuille.getByText('Le code de liaison compte 24 lettres et chiffres.').waitFor();
    expect(await commandes(page, 'e2e_autoriser_appareil')).toEqual([]);
    await feuille.getByLabel('Code de liaison').fill('abcd efgh jkmn pqrs tvwx yz23');
    await feuille.getByRole('button', { name: 'Autoriser' }).click();
    await page.getByText('Appareil autorisé : il reçoit vos messages Personnel.').waitFor();
    expect(await commandes(page, 'e2e_autoriser_appareil')).toEqual([{ demandeId: 'dem-1', codeLiaison: 'ABCDEFGHJKMNPQRSTVWXYZ23' }]);
    expect(await commandes(page, 'e2e_completer_groupes')).toHaveLength(1);

    // Escape in the sheet refuses the request.
    await ecran.getByRole('button', { name: 'Saisir le code de liaison · PC Linux' }).click();
    await feuille.getByLabel('Code de liaison').press('Escape');
    await page.getByText('Demande refusée.').waitFor();
    expect(await commandes(page, 'e2e_refuser_appareil')).toEqual([{ demandeId: 'dem-1' }]);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('a scanned QR code without a device is refused and sends nothing; a sound one shows the scan sentence and approves', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await page.addInitScript(detecteurFactice);
    await appareils(page);
    const ecran = page.locator('.ecran-espace');
    await page.evaluate((t) => (window as unknown as { __qrLus: string[] }).__qrLus.push(t), sansAppareil);
    await ecran.getByRole('button', { name: 'Scanner le code du nouvel appareil' }).click();
    await page.getByRole('dialog', { name: 'Caméra' }).getByRole('button', { name: 'Autoriser' }).click();
    await page.getByText("Ce code QR n'est pas celui d'un appareil Tarvenn à relier.").waitFor();
    expect(await ecran.getByRole('dialog', { name: 'Autoriser un nouvel appareil ?' }).count()).toBe(0);

    await page.evaluate((t) => (window as unknown as { __qrLus: string[] }).__qrLus.push(t), payloadValide);
    await ecran.getByRole('button', { name: 'Scanner le code du nouvel appareil' }).click();
    const feuille = ecran.getByRole('dialog', { name: 'Autoriser un nouvel appareil ?' });
    await feuille.getByText("QR lu : PC Linux demande à recevoir vos messages Personnel. N'autorisez que si vous tenez ce téléphone en main.").waitFor();
    await feuille.getByRole('button', { name: 'Autoriser' }).click();
    await page.getByText('Appareil autorisé : il reçoit vos messages Personnel.').waitFor();
    expect(await commandes(page, 'e2e_autoriser_appareil')).toEqual([{ qr: payloadValide }]);
    await contexte.close();
  });

  test('a space of another account offers the reset, which erases and reloads', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await appareils(page, 'autre-compte');
    const ecran = page.locator('.ecran-espace');
    await ecran.getByText("L'espace Personnel chiffré de cet ordinateur appartient à un autre compte.").waitFor();
    await ecran.getByRole('button', { name: 'Réinitialiser sur cet ordinateur' }).click();
    await ecran.getByText("Les messages chiffrés de l'ancien compte enregistrés sur cet ordinateur seront effacés. Sa sauvegarde, s'il en a une, reste restaurable.").waitFor();
    const rechargee = page.waitForEvent('load');
    await ecran.getByRole('button', { name: 'Effacer et repartir' }).click();
    await rechargee;
    await contexte.close();
  });
});

describe('backup and safety code', () => {
  test('the backup row reads the last upload; the screen draws a code and enables the backup once the box is ticked', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await discussions(page, 'pret');
    await page.keyboard.press('Control+,');
    await page.getByRole('button', { name: /^Confidentialité/ }).click();
    const ligne = page.getByRole('button', { name: /^Sauvegarde chiffrée/ });
    await ligne.getByText(/^Activée · dernier envoi (hier, 18 h 05|le \d+ \p{L}+|aujourd'hui, .*)$/u).waitFor();
    await ligne.click();
    const ecran = page.locator('.ecran-espace');
    await ecran.getByLabel('Code de récupération').waitFor();
    expect(await ecran.getByLabel('Code de récupération').innerText()).toBe('K7M2 QX9P RT4W\nH8ZN C3VB Y6DJ');
    const activer = ecran.getByRole('button', { name: 'Activer la sauvegarde' });
    expect(await activer.isDisabled()).toBe(true);
    await ecran.getByLabel("J'ai noté mon code à un endroit sûr").check();
    await activer.click();
    await page.getByText('Sauvegarde chiffrée activée', { exact: true }).first().waitFor();
    expect(await commandes(page, 'e2e_sauvegarder')).toEqual([{ code: 'K7M2-QX9P-RT4W-H8ZN-C3VB-Y6DJ' }]);
    await contexte.close();
  });

  test("the space's privacy rows carry the one switch that blurs strangers' pictures, kept on this device", async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await discussions(page, 'pret');
    await page.keyboard.press('Control+,');
    await page.getByRole('button', { name: /^Confidentialité/ }).click();
    const bascules = page.getByRole('switch', { name: /^Flouter les images des inconnus/ });
    await page.getByRole('button', { name: /^Sauvegarde chiffrée/ }).waitFor();
    expect(await bascules.count()).toBe(1);
    await page.locator('section[aria-label="Espace Personnel"]').getByText("Les images des personnes qui ne sont pas dans vos contacts restent floutées jusqu'à ce que vous les affichiez.").waitFor();
    expect(await bascules.isChecked()).toBe(true);
    await bascules.uncheck();
    expect(await page.evaluate(() => localStorage.getItem('tarvenn.e2e.flouterInconnus'))).toBe('non');
    await contexte.close();
  });

  test('the safety code shows groups of five and its QR code, and marks the contact verified', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await filGwen(page);
    await page.locator('.note-espace').getByRole('button', { name: 'Vérifier' }).click();
    const ecran = page.locator('.ecran-espace');
    await ecran.getByText('Avec Gwen Le Bihan').waitFor();
    expect(await ecran.getByLabel('Code de sécurité').innerText()).toBe('37519 58241 36509 21847\n65023 91847 56029 31847\n56021 93847 56102 93847');
    await ecran.getByRole('img', { name: 'Code QR de sécurité' }).waitFor();
    await ecran.getByText('La caméra de cet appareil ne sait pas lire un code QR ici : comparez les chiffres à voix haute.').waitFor();
    await ecran.getByRole('button', { name: 'Marquer comme vérifié' }).click();
    await page.getByText('Code identique : Gwen Le Bihan est vérifié.').waitFor();
    await ecran.getByText('Vérifié', { exact: true }).waitFor();
    expect(await commandes(page, 'e2e_marquer_verifie')).toEqual([{ contact: 'c-gwen' }]);
    await contexte.close();
  });
});

describe('a personal conversation', () => {
  test('the discussions list shows it with its last text; the search reads the history on this device', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await discussions(page, 'pret');
    const section = page.getByRole('region', { name: 'Espace Personnel' });
    await section.getByRole('button', { name: /Gwen Le Bihan.*Gwen Le Bihan : On se voit dimanche \?/ }).waitFor();
    await page.getByRole('button', { name: 'Personnel', exact: true }).click();
    expect(await page.locator('.colonne-liste .discussions').getByText('Annaïg Cornec').count()).toBe(0);
    await section.getByRole('searchbox').fill('photos');
    await section.getByRole('searchbox').press('Enter');
    await section.getByRole('list', { name: 'Résultats' }).getByText('Gwen Le Bihan : Tu as reçu les photos ?').waitFor();
    expect(await commandes(page, 'e2e_chercher')).toContainEqual({ texte: 'photos' });
    await contexte.close();
  });

  test('history by day, sending, a refused send keeping the draft, incoming messages and key alerts from the synchronisation', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await filGwen(page);
    const fil = page.locator('.fil-personnel');
    await fil.getByText('On se voit dimanche ?').waitFor();
    expect(await fil.locator('li.jour').allInnerTexts()).toEqual(['Hier', "Aujourd'hui"]);
    await fil.getByText('Chiffré de bout en bout').waitFor();

    await e2e(page, "e.refusEnvoi = 'Envoi refusé par le service.';");
    const champ = fil.getByLabel('Message', { exact: true });
    await champ.fill('Oui, à midi.');
    await champ.press('Enter');
    await page.getByText('Envoi refusé par le service.').waitFor();
    expect(await champ.inputValue()).toBe('Oui, à midi.');

    await e2e(page, 'e.refusEnvoi = null;');
    await fil.getByRole('button', { name: 'Envoyer' }).click();
    await fil.locator('.bulle.moi').getByText('Oui, à midi.').waitFor();
    expect(await champ.inputValue()).toBe('');
    expect((await commandes(page, 'e2e_envoyer')).at(-1)).toEqual({ conversationId: 'perso-gwen', texte: 'Oui, à midi.', demandeVersInconnu: false });

    await e2e(page, "e.recevoir('perso-gwen', 'Parfait, à dimanche !');");
    await fil.locator('.bulle:not(.moi)').getByText('Parfait, à dimanche !').waitFor({ timeout: 8000 });

    await e2e(page, "e.annoncer({ type: 'cleChangee', compte_id: 'c-gwen', etait_verifie: false }); e.annoncer({ type: 'cleAConfirmer', compte_id: 'c-gwen' });");
    await fil.getByText('Le code de sécurité de Gwen a changé').waitFor({ timeout: 8000 });
    await fil.getByRole('button', { name: 'Accepter la nouvelle clé' }).click();
    await fil.getByText('Chiffré de bout en bout').waitFor();
    expect(await commandes(page, 'e2e_accepter_nouvelle_cle')).toEqual([{ contact: 'c-gwen' }]);
    await capturer(page, 'espace-fil');
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('eleven files are refused and nothing is sent; a voice note from the fake microphone goes with its name and waveform', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await filGwen(page);
    const fil = page.locator('.fil-personnel');
    const onze = Array.from({ length: 11 }, (_, i) => ({ name: `note-${i}.txt`, mimeType: 'text/plain', buffer: Buffer.from(`note ${i}`) }));
    await fil.getByLabel('Joindre des fichiers').setInputFiles(onze);
    await page.getByText('10 fichiers au plus par message.').waitFor();
    expect(await fil.locator('.pieces-choisies li').count()).toBe(0);

    await fil.getByLabel('Joindre des fichiers').setInputFiles([{ name: 'devis.pdf', mimeType: 'application/pdf', buffer: Buffer.from('%PDF-1.4 devis') }]);
    await fil.getByRole('button', { name: 'Envoyer' }).click();
    await fil.getByRole('button', { name: /^devis\.pdf · / }).waitFor();
    expect((await commandes(page, 'e2e_envoyer_piece')).map((a) => [a.nom, a.typeMime, a.contenu])).toEqual([['devis.pdf', 'application/pdf', Buffer.from('%PDF-1.4 devis').toString('base64')]]);

    // Held longer than a tap while the permission card is up: the release must not drop the recording.
    const micro = fil.getByRole('button', { name: 'Enregistrer un message vocal' });
    await micro.hover();
    await page.mouse.down();
    await page.getByRole('dialog', { name: 'Micro' }).waitFor();
    await page.waitForTimeout(400);
    await page.mouse.up();
    await page.getByRole('dialog', { name: 'Micro' }).getByRole('button', { name: 'Autoriser' }).click();
    await fil.getByRole('group', { name: 'Enregistrement en cours' }).waitFor();
    // The recording has to outlast the shortest voice note the composer sends.
    await page.waitForTimeout(1500);
    await fil.getByRole('button', { name: 'Envoyer le vocal' }).click();
    await page.waitForFunction(() => (window as unknown as { __tarvenn: Sim }).__tarvenn.journal.filter((j) => j.cmd === 'e2e_envoyer_piece').length === 2);
    const vocal = (await commandes(page, 'e2e_envoyer_piece'))[1];
    expect(vocal.nom).toMatch(/^vocal-(1[5-9]\d\d|[2-9]\d\d\d)-[0-9a-z]{26}\.webm$/);
    expect(String(vocal.nom).split('-')[2].replace('.webm', '')).not.toMatch(/^0+$/);
    expect(vocal.typeMime).toBe('audio/webm');
    await fil.getByRole('button', { name: 'Écouter le message vocal' }).waitFor();
    await contexte.close();
  });

  test('a text longer than the other side keeps is refused with its reason before anything goes, and stays typed', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await filGwen(page);
    const fil = page.locator('.fil-personnel');
    const champ = fil.getByLabel('Message', { exact: true });
    // Pasted at once, as a long letter would be.
    const trop = 'x'.repeat(100_000) + 'é';
    await champ.evaluate((el, t) => {
      (el as HTMLTextAreaElement).value = t;
      el.dispatchEvent(new Event('input', { bubbles: true }));
    }, trop);
    await champ.press('Enter');
    await page.locator('.message-passant.rouge p').getByText('Message trop long pour être envoyé : 100\u202f000 caractères au plus.').waitFor();
    expect(await commandes(page, 'e2e_envoyer')).toEqual([]);
    expect(await champ.inputValue()).toBe(trop);
    await contexte.close();
  });

  test('a report whose proofs do not match the ticked messages posts nothing; a sound one is sent', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await filGwen(page);
    await page.locator('.fil-personnel').getByRole('button', { name: 'Signaler' }).click();
    const ecran = page.locator('.signaler-espace');
    await ecran.getByRole('heading', { name: 'Signaler Gwen Le Bihan' }).waitFor();
    expect(await ecran.getByText('Aucun message choisi').count()).toBe(1);
    expect(await ecran.getByLabel('Vous : Oui, merci !').isDisabled()).toBe(true);
    await ecran.getByRole('button', { name: 'Envoyer le signalement' }).click();
    await ecran.getByText('Cochez au moins un message').waitFor();
    await ecran.getByLabel('Gwen Le Bihan : Tu as reçu les photos ?').check();
    await ecran.getByLabel('Gwen Le Bihan : On se voit dimanche ?').check();
    await ecran.getByText('2 messages choisis').waitFor();
    await ecran.getByRole('button', { name: 'Envoyer le signalement' }).click();
    await ecran.getByText('Choisissez un motif').waitFor();
    await ecran.getByLabel('Arnaque').check();

    await e2e(page, 'e.preuvesManquantes = 1;');
    await ecran.getByRole('button', { name: 'Envoyer le signalement' }).click();
    await ecran.getByText("Ce message n'a pas pu être authentifié : il n'a pas été envoyé.").waitFor();
    expect(await requetes(page, '/comptes/v2/e2e/signalements/preuve')).toEqual([]);
    expect(await requetes(page, '/comptes/v2/signaler')).toEqual([]);

    await ecran.getByRole('button', { name: 'Envoyer le signalement' }).click();
    await page.getByText("Signalement envoyé à l'équipe de modération.").waitFor();
    expect(await requetes(page, '/comptes/v2/e2e/signalements/preuve')).toHaveLength(2);
    const [signalement] = await requetes(page, '/comptes/v2/signaler');
    expect(signalement.corps).toMatchObject({ compte: 'c-gwen', motif: 'usurpation', conversation: 'perso-gwen' });
    await contexte.close();
  });
});

describe('the rows of the personal conversations', () => {
  const ligneGwen = (page: Page) => page.getByRole('region', { name: 'Espace Personnel' }).getByRole('button', { name: /^Gwen Le Bihan/ });
  const menuGwen = (page: Page) => page.getByRole('menu', { name: 'Actions pour Gwen Le Bihan' });
  const passant = (page: Page, texte: string) => page.locator('.message-passant p').getByText(texte, { exact: true });
  const menuClavier = async (page: Page) => {
    await ligneGwen(page).focus();
    await page.keyboard.press('F10');
    await menuGwen(page).waitFor();
    return menuGwen(page);
  };

  test('from the keyboard: read, pinned, muted and archived on this device only, nothing of it sent; a later message counts unread again', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await discussions(page, 'pret');
    await ligneGwen(page).getByRole('img', { name: '2 non lus' }).waitFor();
    let m = await menuClavier(page);
    expect(await m.getByRole('menuitem').allTextContents()).toEqual(['Marquer comme lu', 'Épingler', '8 heures', '1 semaine', 'Toujours', 'Archiver']);
    await page.keyboard.press('Enter');
    await ligneGwen(page).getByRole('img', { name: '2 non lus' }).waitFor({ state: 'detached' });
    m = await menuClavier(page);
    await m.getByRole('menuitem', { name: 'Épingler' }).press('Enter');
    await ligneGwen(page).getByRole('img', { name: 'Épinglée' }).waitFor();
    m = await menuClavier(page);
    await m.getByRole('menuitem', { name: '1 semaine' }).press('Enter');
    await passant(page, 'Conversation en silencieux.').waitFor();
    await ligneGwen(page).getByRole('img', { name: 'En silencieux' }).waitFor();

    await e2e(page, "e.recevoir('perso-gwen', 'Tu viens avec qui ?');");
    await ligneGwen(page).getByRole('img', { name: '1 non lus' }).waitFor({ timeout: 8000 });
    // Opening the thread reads it.
    await ligneGwen(page).click();
    await page.locator('.fil-personnel').getByText('Tu viens avec qui ?').waitFor();
    await page.locator('.fil-personnel').getByRole('button', { name: 'Retour' }).click();
    await ligneGwen(page).getByText('Gwen Le Bihan : Tu viens avec qui ?').waitFor();
    expect(await ligneGwen(page).getByRole('img', { name: /non lus/ }).count()).toBe(0);

    m = await menuClavier(page);
    await m.getByRole('menuitem', { name: 'Archiver' }).press('Enter');
    await passant(page, 'Conversation archivée.').waitFor();
    await ligneGwen(page).waitFor({ state: 'detached' });
    await page.reload();
    const liste = page.locator('.colonne-liste .discussions');
    await liste.getByRole('button', { name: /^Archivées/ }).click();
    const archives = liste.getByRole('region', { name: 'Archivées' });
    const archivee = archives.getByRole('button', { name: /^Gwen Le Bihan/ });
    await archivee.getByRole('img', { name: 'Épinglée' }).waitFor();
    await archivee.getByRole('img', { name: 'En silencieux' }).waitFor();
    expect(await defautsAxe(page)).toEqual([]);
    await archivee.focus();
    await page.keyboard.press('F10');
    await menuGwen(page).getByRole('menuitem', { name: 'Désarchiver' }).press('Enter');
    await archives.getByText('Aucune conversation archivée.').waitFor();
    await archives.getByRole('button', { name: 'Retour aux discussions' }).click();
    await ligneGwen(page).waitFor();

    const marques = await page.evaluate(() => JSON.parse(localStorage.getItem('tarvenn.v2.e2e.marques') ?? '{}') as Record<string, Record<string, unknown>>);
    expect(marques['perso-gwen']).toMatchObject({ epingle: true, silencieux: true, archive: false });
    const etats = (await commandes(page, 'v2_requete')).filter((a) => /\/conversation\/(lu|etat|silence)$/.test(String(a.chemin)));
    expect(etats.filter((a) => JSON.stringify(a).includes('perso-gwen'))).toEqual([]);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('at 360 px: three pinned conversations already, a fourth pin is refused; the menu stays inside the window', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, 360, 700);
    await discussions(page, 'pret');
    await page.evaluate(() => {
      localStorage.setItem('tarvenn.v2.e2e.conversations', JSON.stringify(['perso-gwen', 'perso-a', 'perso-b', 'perso-c']));
      localStorage.setItem('tarvenn.v2.e2e.marques', JSON.stringify({ 'perso-a': { epingle: true }, 'perso-b': { epingle: true }, 'perso-c': { epingle: true } }));
    });
    await page.reload();
    await ligneGwen(page).waitFor();
    const titres = await page.getByRole('region', { name: 'Espace Personnel' }).locator('.ligne-fil .titre-ligne').allInnerTexts();
    expect(titres.map((t) => t.trim())).toEqual(['Conversation', 'Conversation', 'Conversation', 'Gwen Le Bihan']);
    const m = await menuClavier(page);
    expect(await debordements(page)).toEqual([]);
    expect(await defautsAxe(page)).toEqual([]);
    await capturer(page, 'espace-ligne-menu-360');
    await m.getByRole('menuitem', { name: 'Épingler' }).press('Enter');
    await passant(page, 'Trois conversations épinglées au plus.').waitFor();
    expect(await ligneGwen(page).getByRole('img', { name: 'Épinglée' }).count()).toBe(0);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });
});

describe('Qor in a personal conversation', () => {
  const question = (page: Page) => page.getByRole('dialog', { name: 'Envoyer ce message à Qor ?' });
  /** Every service request whose body carries a text or a sound of the conversation. */
  const sortis = async (page: Page) => (await commandes(page, 'v2_requete')).filter((a) => /photos|merci|dimanche|GkXfo0/.test(JSON.stringify(a.corps ?? null)));
  const vocal = "e.recevoirPiece('perso-gwen', 'vocal-4200-0a5k9z3c.webm', 'audio/webm', 'GkXfo0AAAAAAAAAA');";

  test('summarising and transcribing ask first: Escape and "Annuler" send nothing, yes sends the content and shows the answer', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await filGwen(page);
    const fil = page.locator('.fil-personnel');
    await fil.getByText('On se voit dimanche ?').waitFor();
    const resumer = fil.getByRole('button', { name: 'Résumer' });
    await resumer.focus();
    await page.keyboard.press('Enter');
    await question(page).getByText(/^Les 3 messages écrits de cette conversation seront envoyés à Qor pour traitement\./).waitFor();
    // The question takes the focus on its safe answer; Escape refuses and gives the focus back.
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('Annuler');
    expect(await defautsAxe(page, '.fil-personnel')).toEqual([]);
    await page.keyboard.press('Escape');
    await question(page).waitFor({ state: 'detached' });
    expect(await resumer.evaluate((b) => b === document.activeElement)).toBe(true);
    await resumer.click();
    await question(page).getByRole('button', { name: 'Annuler' }).click();
    await question(page).waitFor({ state: 'detached' });
    expect(await sortis(page)).toEqual([]);
    await resumer.click();
    await question(page).getByRole('button', { name: 'Envoyer' }).click();
    await fil.locator('.resume-fil').getByText('3 messages : il est question de « On se voit dimanche ? ».').waitFor();
    expect((await requetes(page, '/comptes/v2/conversation/resume')).map((a) => a.corps)).toEqual([
      {
        id: 'perso-gwen',
        espace: 'personnel',
        messages: [
          { auteur: 'Gwen Le Bihan', texte: 'Tu as reçu les photos ?' },
          { auteur: 'Vous', texte: 'Oui, merci !' },
          { auteur: 'Gwen Le Bihan', texte: 'On se voit dimanche ?' },
        ],
      },
    ]);

    await e2e(page, vocal);
    const bulle = fil.locator('.bulle').filter({ has: page.getByRole('button', { name: 'Écouter le message vocal' }) });
    const transcrire = bulle.getByRole('button', { name: 'Transcrire' });
    await transcrire.waitFor({ timeout: 8000 });
    await transcrire.focus();
    await page.keyboard.press('Enter');
    await question(page).getByText('Ce message sera envoyé à Qor pour traitement. Il sort alors du chiffrement de bout en bout, pour ce message seulement.').waitFor();
    await question(page).getByRole('button', { name: 'Annuler' }).click();
    await question(page).waitFor({ state: 'detached' });
    // Not even read back from the device, and nothing of it sent.
    expect(await commandes(page, 'e2e_lire_piece')).toEqual([]);
    expect(await requetes(page, '/comptes/v2/messages/transcrire')).toEqual([]);
    await transcrire.click();
    await question(page).getByRole('button', { name: 'Envoyer' }).click();
    await bulle.locator('.transcription-vocal').getByText('Je passe te prendre dimanche vers midi.').waitFor();
    await bulle.getByText('Lu par Qor').waitFor();
    expect((await requetes(page, '/comptes/v2/messages/transcrire')).map((a) => a.corps)).toEqual([
      { message: expect.stringMatching(/^recu-/), espace: 'personnel', typeMime: 'audio/webm', contenu: 'GkXfo0AAAAAAAAAA' },
    ]);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('at 360 px: without the summary feature nothing is asked nor sent; a used-up Qor plan refuses the transcription in words', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, 360, 700);
    const fil = page.locator('.fil-personnel');
    const ouvrirFil = async (capacites: string) => {
      await page.goto(`${origine}/?scene=repos&e2e=pret&capacites=${capacites}`);
      await page.getByRole('region', { name: 'Espace Personnel' }).getByRole('button', { name: /^Gwen Le Bihan/ }).click();
      await fil.getByText('On se voit dimanche ?').waitFor();
    };
    // The list gives way to the thread here: the voice note comes while the synchronisation changes hands.
    await ouvrirFil('forfait-atteint');
    await e2e(page, vocal);
    const transcrire = fil.locator('.bulle').getByRole('button', { name: 'Transcrire' });
    await transcrire.click({ timeout: 8000 });
    expect(await debordements(page)).toEqual([]);
    expect(await defautsAxe(page)).toEqual([]);
    await capturer(page, 'espace-qor-360');
    await question(page).getByRole('button', { name: 'Envoyer' }).click();
    await page.locator('.message-passant p').getByText('Le forfait Qor du cabinet est atteint pour ce mois-ci.', { exact: true }).waitFor();
    expect(await fil.locator('.transcription-vocal').count()).toBe(0);
    await ouvrirFil('sans:resume');
    await fil.getByRole('button', { name: 'Résumer' }).click();
    await page.locator('.message-passant p').getByText("Le résumé n'est pas encore disponible sur votre service.", { exact: true }).waitFor();
    expect(await question(page).count()).toBe(0);
    expect(await sortis(page)).toEqual([]);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });
});

describe('screening and members of a personal conversation', () => {
  // A 1 × 1 PNG followed by the bytes the simulated judge reads as a sensitive picture.
  const imageSensible = Buffer.concat([
    Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64'),
    Buffer.from('peau'),
  ]).toString('base64');

  test('received messages are screened before they show: scam clues, inactive links, a blurred picture, a failed check in words', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await filGwen(page);
    const fil = page.locator('.fil-personnel');
    await fil.getByText('On se voit dimanche ?').waitFor();
    const moderations = async () => (await commandes(page, 'e2e_moderer')) as Record<string, unknown>[];
    // Gwen's number is among the computer's contacts, recognised on the service: she is known.
    expect((await moderations()).find((a) => a.texte === 'On se voit dimanche ?')).toEqual({
      relation: { jAiEcritLePremier: false, carnetTelephone: true, demandeAcceptee: true },
      reglages: { flouterImagesInconnus: true },
      texte: 'On se voit dimanche ?',
      nomAffiche: 'Gwen Le Bihan',
      membreVerifieCabinet: false,
      imageSensible: false,
      reputationFaible: false,
    });
    // Own messages are not screened.
    expect((await moderations()).some((a) => a.texte === 'Oui, merci !')).toBe(false);

    await e2e(page, "e.recevoir('perso-gwen', 'Les photos : https://photos.example/album');");
    await fil.locator('.bulle', { hasText: 'Les photos' }).getByRole('link', { name: 'https://photos.example/album' }).waitFor({ timeout: 8000 });

    // Someone the page does not know.
    await e2e(page, "e.recevoir('perso-gwen', 'Donne-moi le code reçu par SMS ici https://bit.ly/x1', 'c-inconnu');");
    const arnaque = fil.locator('.bulle', { hasText: 'Donne-moi le code' });
    await arnaque.getByRole('alert').getByText('Prudence : ce message ressemble à une arnaque (lien raccourci, demande du code reçu par SMS).').waitFor({ timeout: 8000 });
    await arnaque.getByText('Liens inactifs : expéditeur hors de vos contacts.').waitFor();
    expect(await arnaque.getByRole('link').count()).toBe(0);

    expect((await moderations()).at(-1)).toMatchObject({ relation: { jAiEcritLePremier: false }, membreVerifieCabinet: false });
    await e2e(page, `e.recevoirPiece('perso-gwen', 'plage.png', 'image/png', '${imageSensible}', 'c-inconnu');`);
    const image = fil.locator('.image-recue');
    await image.getByText('Image floutée : elle peut heurter.').waitFor({ timeout: 8000 });
    expect(await image.locator('img').getAttribute('class')).toBe('floutee');
    expect(await commandes(page, 'e2e_image_sensible')).toEqual([{ contenu: imageSensible }]);
    expect((await moderations()).at(-1)).toMatchObject({ texte: '', imageSensible: true });
    await image.getByRole('button', { name: "Afficher l'image" }).click();
    expect(await image.locator('img').getAttribute('class')).toBe('');

    await e2e(page, "e.refusModeration = 'tâche interrompue'; e.recevoir('perso-gwen', 'Encore là ?', 'c-inconnu');");
    const nonVerifie = fil.locator('.bulle', { hasText: 'Encore là ?' });
    await nonVerifie.getByRole('alert').getByText('Message non vérifié : Tâche interrompue').waitFor({ timeout: 8000 });
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test("a sender whose request the user accepted gets live links and clear pictures; once blocked, links go off and pictures blur for the sender's reputation", async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await discussions(page, 'pret');
    const png = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';
    // Erwan, who is in no address book, writes first: his conversation is a message request.
    await e2e(
      page,
      `e.conversations.push({ id: 'perso-erwan', nom: 'Erwan Caradec', membres: [{ compteId: 'c-erwan', nom: 'Erwan Caradec' }], demande: { de: { nom: 'Erwan Caradec', compte: 'c-erwan' } } });
       e.recevoir('perso-erwan', 'Mon atelier : https://atelier.example/', 'c-erwan');
       e.recevoirPiece('perso-erwan', 'atelier.png', 'image/png', '${png}', 'c-erwan');`,
    );
    const fil = page.locator('.fil-personnel');
    // Through Gwen's thread: each conversation's thread is its own, read and screened afresh.
    const ouvrirErwan = async () => {
      await page.getByRole('region', { name: 'Espace Personnel' }).getByRole('button', { name: /Gwen Le Bihan/ }).click();
      await fil.getByRole('heading', { name: 'Gwen Le Bihan' }).waitFor();
      await page.getByRole('region', { name: 'Espace Personnel' }).getByRole('button', { name: /Erwan Caradec/ }).click({ timeout: 8000 });
      await fil.getByRole('heading', { name: 'Erwan Caradec' }).waitFor();
    };
    const moderations = async () => ((await commandes(page, 'e2e_moderer')) as Record<string, unknown>[]).filter((a) => a.nomAffiche === 'Erwan Caradec');
    const texte = fil.locator('.bulle', { hasText: 'Mon atelier' });
    const image = fil.locator('.image-recue');

    await ouvrirErwan();
    await texte.getByText('Liens inactifs : expéditeur hors de vos contacts.').waitFor({ timeout: 8000 });
    await image.getByText('Image floutée : expéditeur hors de vos contacts.').waitFor({ timeout: 8000 });
    expect(await texte.getByRole('link').count()).toBe(0);
    expect((await moderations()).map((a) => a.relation)).toEqual([{ jAiEcritLePremier: false }, { jAiEcritLePremier: false }]);

    // The user accepted the request: the conversation's record no longer carries it.
    await e2e(page, "e.conversations.find((c) => c.id === 'perso-erwan').demande = undefined;");
    await ouvrirErwan();
    await texte.getByRole('link', { name: 'https://atelier.example/' }).waitFor({ timeout: 8000 });
    await image.locator('img:not(.floutee)').waitFor({ timeout: 8000 });
    expect(await image.locator('figcaption').count()).toBe(0);
    expect((await moderations()).slice(2).map((a) => [a.relation, a.reputationFaible])).toEqual([
      [{ jAiEcritLePremier: false, demandeAcceptee: true }, false],
      [{ jAiEcritLePremier: false, demandeAcceptee: true }, false],
    ]);

    // Blocked from the requests (the service's own request entry for him): known no more, and his pictures
    // stay blurred for his reputation even where strangers' pictures are shown.
    await e2e(page, "localStorage.setItem('tarvenn.e2e.flouterInconnus', 'non');");
    await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Discussions' }).click();
    await page.getByRole('button', { name: /^Demandes de message, \d+ en attente$/ }).click();
    const demande = page.locator('.demandes-message li', { hasText: 'Erwan Caradec' });
    await demande.getByRole('button', { name: 'Bloquer' }).click();
    await page.getByText('Erwan Caradec est bloqué').waitFor();
    await ouvrirErwan();
    await texte.getByText('Liens inactifs : expéditeur hors de vos contacts.').waitFor({ timeout: 8000 });
    await image.getByText('Image floutée : expéditeur signalé comme douteux.').waitFor({ timeout: 8000 });
    expect((await moderations()).slice(4).map((a) => [a.relation, a.reputationFaible])).toEqual([
      [{ jAiEcritLePremier: false, demandeAcceptee: true, bloque: true }, true],
      [{ jAiEcritLePremier: false, demandeAcceptee: true, bloque: true }, true],
    ]);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('a member is removed from its members view; a refusal is shown in words', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await filGwen(page);
    const fil = page.locator('.fil-personnel');
    await fil.getByRole('button', { name: 'Membres' }).click();
    const membres = fil.getByRole('region', { name: 'Membres' });
    // The device no longer holds Gwen in the group: the removal changes nothing.
    await e2e(page, 'e.conversations[0].membres = [];');
    await membres.getByRole('button', { name: 'Retirer Gwen Le Bihan' }).click();
    await membres.getByText('Retirer Gwen Le Bihan de la conversation ?').waitFor();
    await membres.getByRole('button', { name: 'Retirer', exact: true }).click();
    await membres.getByRole('alert').getByText('Aucun changement en attente').waitFor();

    await e2e(page, "e.conversations[0].membres = [{ compteId: 'c-gwen', nom: 'Gwen Le Bihan' }];");
    await membres.getByRole('button', { name: 'Retirer Gwen Le Bihan' }).click();
    await membres.getByRole('button', { name: 'Retirer', exact: true }).click();
    await page.getByText('Gwen Le Bihan ne fait plus partie de la conversation.').waitFor();
    expect(await membres.getByRole('listitem').count()).toBe(0);
    expect(await commandes(page, 'e2e_retirer')).toEqual([
      { conversationId: 'perso-gwen', compteId: 'c-gwen' },
      { conversationId: 'perso-gwen', compteId: 'c-gwen' },
    ]);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });
});
