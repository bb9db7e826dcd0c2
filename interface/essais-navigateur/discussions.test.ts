import type { Locator, Page } from 'playwright-core';
import { describe, expect, test } from 'vitest';
import { capturer, commandes, type Journal, medias, navigateur, origine, ouvrir, preparerBanc, suivreTextes } from './banc';

preparerBanc(medias);

type Sim = { journal: Journal; couperReseau(c: boolean): void };
const liste = (page: Page) => page.locator('.colonne-liste .discussions');
const fil = (page: Page) => page.locator('.ecran-fil');

describe('station threads on the simulator', () => {
  test('the list shows each thread with its unread count; opening one marks it read, folds the calls and sends', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=messagerie`);
    const ligne = liste(page).getByRole('button', { name: /Morgane Le Goff/ });
    await ligne.getByLabel('1 non lus').waitFor();
    expect(await ligne.textContent()).toContain('Vous : Oui, dans cinq minutes.');
    expect(await liste(page).getByRole('button', { name: /Secrétariat Quimper/ }).count()).toBe(1);
    await capturer(page, 'discussions');
    await ligne.click();
    await fil(page).getByRole('heading', { name: 'Morgane Le Goff' }).waitFor();
    const pli = fil(page).getByRole('button', { name: '3 appels · 2 manqués' });
    await pli.waitFor();
    expect(await fil(page).getByText('Hier', { exact: true }).count()).toBe(1);
    expect(await fil(page).getByText("Aujourd'hui", { exact: true }).count()).toBe(1);
    await page.waitForFunction(() =>
      (window as unknown as { __tarvenn: Sim }).__tarvenn.journal.some((j) => j.cmd === 'marquer_messages_lus'),
    );
    expect((await commandes(page, 'marquer_messages_lus'))[0].args).toEqual({ ids: ['m4'] });
    await pli.click();
    expect(await fil(page).getByText('Appel manqué').count()).toBe(2);

    await fil(page).getByLabel('Message', { exact: true }).fill('Je le rappelle tout de suite.');
    await fil(page).getByLabel('Message', { exact: true }).press('Enter');
    await fil(page).locator('.bulle.moi').getByText('Je le rappelle tout de suite.').waitFor();
    expect(await fil(page).getByLabel('Message', { exact: true }).inputValue()).toBe('');
    const [envoi] = await commandes(page, 'envoyer_message');
    expect(envoi.args).toMatchObject({ destinataire: { type: 'poste', id: '201' }, texte: 'Je le rappelle tout de suite.', organisation: null });
    expect(envoi.args.idClient).toMatch(/^[0-9a-f]{24}$/);
    await capturer(page, 'fil-poste');
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('a failed send leaves the text in the composer and shows the returned text', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=messagerie`);
    await liste(page).getByRole('button', { name: /Secrétariat Quimper/ }).click();
    await page.evaluate(() => (window as unknown as { __tarvenn: Sim }).__tarvenn.couperReseau(true));
    const champ = fil(page).getByLabel('Message', { exact: true });
    await champ.fill('Merci pour le courrier');
    await fil(page).getByRole('button', { name: 'Envoyer' }).click();
    await page.locator('.message-passant.rouge p').getByText('Le standard ne répond pas.').waitFor();
    expect(await champ.inputValue()).toBe('Merci pour le courrier');
    expect((await commandes(page, 'envoyer_message'))[0].args.destinataire).toEqual({ type: 'secretariat', etablissement: 'Quimper' });
    await contexte.close();
  });

  test('eleven files are refused; a file goes with envoyer_piece; reactions, editing and deleting reach the station', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=messagerie`);
    await liste(page).getByRole('button', { name: /Morgane Le Goff/ }).click();
    const joindre = fil(page).getByLabel('Joindre des fichiers');
    await joindre.setInputFiles(Array.from({ length: 11 }, (_, i) => ({ name: `piece-${i}.pdf`, mimeType: 'application/pdf', buffer: Buffer.from('%PDF-1.4') })));
    await page.locator('.message-passant.rouge p').getByText('10 fichiers au plus par message.').waitFor();
    expect(await fil(page).locator('.pieces-choisies li').count()).toBe(0);

    await joindre.setInputFiles([{ name: 'devis.pdf', mimeType: 'application/pdf', buffer: Buffer.from('%PDF-1.4 devis') }]);
    await fil(page).getByText('devis.pdf · 14 o').waitFor();
    await fil(page).getByRole('button', { name: 'Envoyer' }).click();
    await fil(page).locator('.bulle.moi').getByRole('button', { name: /devis\.pdf/ }).waitFor();
    expect((await commandes(page, 'envoyer_piece'))[0].args).toMatchObject({ destinataire: { type: 'poste', id: '201' }, fichier: Buffer.from('%PDF-1.4 devis').toString('base64'), nom: 'devis.pdf' });

    const mienne = fil(page).locator('.bulle[data-id="m5"]');
    await mienne.hover();
    await mienne.getByRole('button', { name: 'Réagir ❤️' }).click();
    await mienne.getByRole('button', { name: '❤️ 1' }).waitFor();
    await mienne.hover();
    await mienne.getByRole('button', { name: 'Modifier' }).click();
    await fil(page).getByLabel('Message', { exact: true }).fill('Oui, dans dix minutes.');
    await fil(page).getByRole('button', { name: 'Envoyer' }).click();
    await mienne.getByText('Oui, dans dix minutes.').waitFor();
    await mienne.hover();
    await mienne.getByRole('button', { name: 'Supprimer pour tous' }).click();
    await mienne.getByText('Message supprimé').waitFor();
    expect((await commandes(page, 'reagir_message'))[0].args).toEqual({ id: 'm5', emoji: '❤️', ajouter: true });
    expect((await commandes(page, 'modifier_message'))[0].args).toEqual({ id: 'm5', texte: 'Oui, dans dix minutes.' });
    expect((await commandes(page, 'supprimer_message'))[0].args).toEqual({ id: 'm5' });
    await contexte.close();
  });

  test('a client thread without a mobile refuses to send', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=en-cours`);
    await page.locator('.ecran-appel').getByRole('button', { name: 'Fiche' }).click();
    await page.locator('.fiche-client').getByRole('button', { name: 'SMS' }).click();
    const champ = fil(page).getByLabel('Message', { exact: true });
    await champ.fill('Votre attestation est prête.');
    await fil(page).getByRole('button', { name: 'Envoyer' }).click();
    await page.locator('.message-passant.rouge p').getByText('Aucun numéro mobile connu pour ce client.').waitFor();
    expect(await champ.inputValue()).toBe('Votre attestation est prête.');
    expect((await commandes(page, 'v2_requete')).filter((j) => j.args.chemin === '/postes/v2/sms-client')).toEqual([]);
    await contexte.close();
  });
});

describe('service conversation threads on the simulator', () => {
  test('a group thread opens its attachment with v2_lire_piece and sends a 2,000,000-byte file in four chunks', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=repos`);
    await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Discussions' }).click();
    await liste(page).getByRole('list', { name: 'Conversations du service' }).getByRole('button', { name: /Équipe Quimper/ }).click();
    await fil(page).getByRole('heading', { name: 'Équipe Quimper' }).waitFor();
    await fil(page).getByText('Le planning de la semaine').waitFor();
    const telechargement = page.waitForEvent('download');
    await fil(page).getByRole('button', { name: 'Planning.pdf · 20 o' }).click();
    expect((await telechargement).suggestedFilename()).toBe('Planning.pdf');
    expect((await commandes(page, 'v2_lire_piece'))[0].args).toEqual({ url: '/v2/piece/planning-equipe', espace: 'poste' });

    const octets = Buffer.alloc(2_000_000, 7);
    await fil(page).getByLabel('Joindre des fichiers').setInputFiles([{ name: 'releve.pdf', mimeType: 'application/pdf', buffer: octets }]);
    await fil(page).getByLabel('Message', { exact: true }).fill('Le relevé complet');
    await fil(page).getByRole('button', { name: 'Envoyer' }).click();
    const piece = fil(page).locator('.bulle.moi').getByRole('button', { name: 'releve.pdf · 1,9 Mo' });
    await piece.waitFor();
    expect(await fil(page).getByLabel('Message', { exact: true }).inputValue()).toBe('');

    const requetes = (await commandes(page, 'v2_requete')).map((j) => j.args as { chemin: string; corps?: Record<string, unknown> });
    const morceaux = requetes.filter((r) => r.chemin === '/postes/v2/conversation/piece/morceau').map((r) => r.corps!);
    expect(morceaux.map((m) => String(m.contenu).length)).toEqual([699050, 699051, 699051, 569516]);
    expect(morceaux.map(({ contenu: _, ...reste }) => reste)).toEqual([
      { conversation: 'g-equipe', nom: 'releve.pdf', taille: 2_000_000, debut: 0, espace: 'poste' },
      { conversation: 'g-equipe', televersement: 'tv-1', debut: 699050, espace: 'poste' },
      { conversation: 'g-equipe', televersement: 'tv-1', debut: 1398101, espace: 'poste' },
      { conversation: 'g-equipe', televersement: 'tv-1', debut: 2097152, espace: 'poste' },
    ]);
    const [envoi] = requetes.filter((r) => r.chemin === '/postes/v2/conversation/envoyer');
    expect(envoi.corps).toMatchObject({ id: 'g-equipe', espace: 'poste', texte: 'Le relevé complet', televersements: ['tv-1'] });

    // The file read back is the one sent, whole.
    const retour = page.waitForEvent('download');
    await piece.click();
    const fichier = await (await retour).createReadStream();
    const lus: Buffer[] = [];
    for await (const morceau of fichier) lus.push(morceau as Buffer);
    expect(Buffer.concat(lus).equals(octets)).toBe(true);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('a direct thread with an account is made on the first message; a failed creation keeps the draft', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=repos`);
    await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Contacts' }).click();
    await page.locator('.onglet-contacts').getByRole('button', { name: 'Profil de Gwen Le Bihan' }).click();
    await page.locator('.ecran-acces').getByRole('button', { name: 'Écrire', exact: true }).click();
    await fil(page).getByRole('heading', { name: 'Gwen Le Bihan' }).waitFor();
    const champ = fil(page).getByLabel('Message', { exact: true });
    // A conversation still to make grants texts, files, voice and position, not polls nor scheduled sends.
    await fil(page).getByLabel('Joindre des fichiers').waitFor({ state: 'attached' });
    expect(await fil(page).getByRole('button', { name: 'Sondage', exact: true }).count()).toBe(0);
    expect(await fil(page).getByRole('button', { name: 'Programmer', exact: true }).count()).toBe(0);
    await champ.fill('Bonjour Gwen');
    await page.evaluate(() => (window as unknown as { __tarvenn: Sim }).__tarvenn.couperReseau(true));
    await champ.press('Enter');
    await page.locator('.message-passant.rouge p').getByText("La conversation n'a pas pu être créée.").waitFor();
    expect(await champ.inputValue()).toBe('Bonjour Gwen');

    await page.evaluate(() => (window as unknown as { __tarvenn: Sim }).__tarvenn.couperReseau(false));
    await champ.press('Enter');
    await fil(page).locator('.bulle.moi').getByText('Bonjour Gwen').waitFor();
    expect(await fil(page).getByRole('heading').textContent()).toBe('Gwen Le Bihan');
    const requetes = (await commandes(page, 'v2_requete')).map((j) => j.args as { chemin: string; methode: string; corps?: Record<string, unknown> });
    expect(requetes.filter((r) => r.chemin === '/postes/v2/conversations' && r.methode === 'POST').map((r) => r.corps)).toEqual([
      { genre: 'direct', membres: ['c:c-gwen'], espace: 'poste' },
      { genre: 'direct', membres: ['c:c-gwen'], espace: 'poste' },
    ]);
    expect(requetes.filter((r) => r.chemin === '/postes/v2/conversation/envoyer').map((r) => r.corps)).toMatchObject([{ id: 'd-1', texte: 'Bonjour Gwen' }]);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('a group thread marks its unread message read once, and reacts, edits and deletes through the service', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=repos`);
    await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Discussions' }).click();
    const ligne = liste(page).getByRole('list', { name: 'Conversations du service' }).getByRole('button', { name: /Équipe Quimper/ });
    await ligne.getByLabel('1 non lus').waitFor();
    await ligne.click();
    const recu = fil(page).locator('.bulle[data-id="ge1"]');
    const mien = fil(page).locator('.bulle[data-id="ge2"]');
    await mien.getByText('Je passe le prendre demain').waitFor();
    const postes = async (chemin: string) =>
      (await commandes(page, 'v2_requete')).map((j) => j.args as { chemin: string; corps?: unknown }).filter((r) => r.chemin === `/postes/v2${chemin}`).map((r) => r.corps);
    await page.waitForFunction(() => (window as unknown as { __tarvenn: Sim }).__tarvenn.journal.some((j) => j.args.chemin === '/postes/v2/conversation/lu'));
    // The list beside the thread reads its counts again once the thread marked the conversation read.
    await ligne.getByLabel('1 non lus').waitFor({ state: 'detached' });
    expect(await ligne.isVisible()).toBe(true);

    await recu.hover();
    await recu.getByRole('button', { name: 'Réagir ❤️' }).click();
    await recu.getByRole('button', { name: '❤️ 1' }).waitFor();
    await recu.getByRole('button', { name: '👍 1' }).click();
    await recu.getByRole('button', { name: '👍 2', pressed: true }).waitFor();
    expect(await recu.getByRole('button', { name: 'Modifier' }).count()).toBe(0);
    expect(await recu.getByRole('button', { name: 'Supprimer pour tous' }).count()).toBe(0);

    const champ = fil(page).getByLabel('Message', { exact: true });
    await mien.hover();
    await mien.getByRole('button', { name: 'Modifier' }).click();
    expect(await champ.inputValue()).toBe('Je passe le prendre demain');
    // An edit changes the text alone: no file, position or voice note can be added to it.
    const composeur = fil(page).getByRole('form', { name: 'Composer un message' });
    for (const nom of ['Joindre des fichiers', 'Enregistrer un message vocal', 'Position'])
      expect(await composeur.getByLabel(nom, { exact: true }).or(composeur.getByRole('button', { name: nom, exact: true })).count(), nom).toBe(0);
    await champ.fill('Je passe demain matin');
    // A refused edit keeps the text in the composer and shows the returned text.
    await page.evaluate(() => (window as unknown as { __tarvenn: Sim }).__tarvenn.couperReseau(true));
    await champ.press('Enter');
    await page.locator('.message-passant.rouge p').getByText('Le service ne répond pas.').waitFor();
    expect(await champ.inputValue()).toBe('Je passe demain matin');
    await page.evaluate(() => (window as unknown as { __tarvenn: Sim }).__tarvenn.couperReseau(false));
    await champ.press('Enter');
    await mien.getByText('Je passe demain matin').waitFor();
    await mien.getByText(/· modifié/).waitFor();
    expect(await champ.inputValue()).toBe('');
    await composeur.getByLabel('Joindre des fichiers').waitFor({ state: 'attached' });

    await mien.hover();
    await mien.getByRole('button', { name: 'Supprimer pour tous' }).click();
    await mien.getByText('Message supprimé').waitFor();
    // By keyboard: the message goes, the keyboard stays in the thread.
    await recu.getByRole('button', { name: 'Supprimer pour moi' }).focus();
    await page.keyboard.press('Enter');
    await recu.waitFor({ state: 'detached' });
    await expect.poll(() => page.evaluate(() => !!document.activeElement?.closest('.ecran-fil'))).toBe(true);

    expect(await postes('/messages/reagir')).toEqual([
      { id: 'ge1', emoji: '❤️', ajouter: true, espace: 'poste' },
      { id: 'ge1', emoji: '👍', ajouter: true, espace: 'poste' },
    ]);
    expect(await postes('/messages/modifier')).toEqual([
      { id: 'ge2', texte: 'Je passe demain matin', espace: 'poste' },
      { id: 'ge2', texte: 'Je passe demain matin', espace: 'poste' },
    ]);
    expect(await postes('/messages/supprimer')).toEqual([
      { id: 'ge2', espace: 'poste' },
      { id: 'ge1', pourMoi: true, espace: 'poste' },
    ]);
    // Read once, however often the thread was read again after.
    expect(await postes('/conversation/lu')).toEqual([{ id: 'g-equipe', espace: 'poste' }]);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('a voice note from the fake microphone goes in chunks as a file named with its duration and waveform, and plays back', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=repos`);
    await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Discussions' }).click();
    await liste(page).getByRole('list', { name: 'Conversations du service' }).getByRole('button', { name: /Équipe Quimper/ }).click();
    await fil(page).getByText('Le planning de la semaine').waitFor();
    await fil(page).getByRole('button', { name: 'Enregistrer un message vocal' }).click();
    await page.getByRole('dialog', { name: 'Micro' }).getByRole('button', { name: 'Autoriser' }).click();
    await fil(page).getByRole('group', { name: 'Enregistrement en cours' }).waitFor();
    // The recording has to outlast the shortest voice note the composer sends.
    await page.waitForTimeout(1500);
    await fil(page).getByRole('button', { name: 'Envoyer le vocal' }).click();
    const vocal = fil(page).locator('.bulle.moi .vocal');
    await vocal.waitFor();

    const requetes = (await commandes(page, 'v2_requete')).map((j) => j.args as { chemin: string; corps?: Record<string, unknown> });
    const [premier] = requetes.filter((r) => r.chemin === '/postes/v2/conversation/piece/morceau').map((r) => r.corps!);
    expect(premier.nom).toMatch(/^vocal-(1[5-9]\d\d|[2-9]\d\d\d)-[0-9a-z]{26}\.webm$/);
    expect(String(premier.nom).split('-')[2].replace('.webm', '')).not.toMatch(/^0+$/);
    expect(premier).toMatchObject({ conversation: 'g-equipe', debut: 0, espace: 'poste' });
    const envoi = requetes.filter((r) => r.chemin === '/postes/v2/conversation/envoyer').map((r) => r.corps!);
    expect(envoi).toMatchObject([{ id: 'g-equipe', texte: '', televersements: ['tv-1'] }]);
    expect(await vocal.locator('.onde-vocal span').count()).toBe(26);

    // The note lasts about 1.5 s: its "Mettre en pause" may come and go between two looks of a loaded machine.
    const lecture = await suivreTextes(vocal.locator('button.rond'));
    await vocal.getByRole('button', { name: 'Écouter le message vocal' }).click();
    await page.waitForFunction(() => (window as unknown as { __tarvenn: Sim }).__tarvenn.journal.some((j) => j.cmd === 'v2_lire_piece'));
    expect((await commandes(page, 'v2_lire_piece'))[0].args).toEqual({ url: '/v2/piece/tv-1-g-equipe', espace: 'poste' });
    await lecture('Mettre en pause');
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('a position goes once or live in a group thread: each fix moves the live one, and stopping ends it on the device and the service', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=repos`);
    await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Discussions' }).click();
    await liste(page).getByRole('list', { name: 'Conversations du service' }).getByRole('button', { name: /Équipe Quimper/ }).click();
    await fil(page).getByText('Le planning de la semaine').waitFor();
    const postes = async (chemin: string) =>
      (await commandes(page, 'v2_requete')).map((j) => j.args as { chemin: string; corps?: unknown }).filter((r) => r.chemin === `/postes/v2${chemin}`).map((r) => r.corps);
    const choix = fil(page).getByRole('group', { name: 'Partager ma position' });

    await fil(page).getByRole('button', { name: 'Position', exact: true }).click();
    await choix.getByRole('button', { name: 'Position actuelle' }).click();
    const unique = fil(page).locator('.bulle.moi .position-fil').first();
    await unique.getByRole('img', { name: 'Position 47.99600, -4.10200' }).waitFor();
    await unique.getByText('© OpenStreetMap').waitFor();
    expect(await unique.getByRole('img').getAttribute('src')).toBe('https://tile.openstreetmap.org/15/16010/11391.png');
    expect(await postes('/conversation/position')).toEqual([{ id: 'g-equipe', espace: 'poste', lat: 47.996, lon: -4.102, precision: 12 }]);

    await fil(page).getByRole('button', { name: 'Position', exact: true }).click();
    await choix.getByRole('button', { name: 'En direct · 1 h' }).click();
    const direct = fil(page).locator('.bulle.moi .position-fil').nth(1);
    await direct.getByText(/^En direct · jusqu'à \d\d:\d\d$/).waitFor();
    expect((await commandes(page, 'position_suivre')).map((j) => j.args)).toEqual([{ duree: '1h' }]);
    // The device's first fix came before its answer: the live message is made once, with the end it gave.
    const [, creation] = (await postes('/conversation/position')) as Record<string, unknown>[];
    expect(creation).toMatchObject({ id: 'g-equipe', espace: 'poste', lat: 47.996, lon: -4.102 });
    expect(Date.parse(String(creation.jusqua)) - Date.now()).toBeGreaterThan(3_500_000);

    await page.evaluate(() =>
      window.dispatchEvent(new CustomEvent('tarvenn:position_v2', { detail: { etat: 'position', position: { lat: 48.01, lon: -4.2, precision: 8 }, jusqua: '' } })),
    );
    await direct.getByRole('img', { name: 'Position 48.01000, -4.20000' }).waitFor();
    expect(await postes('/position/maj')).toEqual([{ message: 'pos-2', espace: 'poste', lat: 48.01, lon: -4.2, precision: 8 }]);

    // Leaving the thread does not stop the sharing: the next fix still moves it, "Arrêter" is there on return.
    await fil(page).getByRole('button', { name: 'Retour' }).click();
    await fil(page).waitFor({ state: 'detached' });
    await page.evaluate(() =>
      window.dispatchEvent(new CustomEvent('tarvenn:position_v2', { detail: { etat: 'position', position: { lat: 48.02, lon: -4.3, precision: 8 }, jusqua: '' } })),
    );
    await page.waitForFunction(() => (window as unknown as { __tarvenn: Sim }).__tarvenn.journal.filter((j) => j.cmd === 'v2_requete' && j.args.chemin === '/postes/v2/position/maj').length === 2);
    expect(await commandes(page, 'position_arreter')).toHaveLength(0);
    await liste(page).getByRole('list', { name: 'Conversations du service' }).getByRole('button', { name: /Équipe Quimper/ }).click();
    await direct.getByRole('img', { name: 'Position 48.02000, -4.30000' }).waitFor();

    await direct.getByRole('button', { name: 'Arrêter' }).click();
    await direct.getByText('Partage terminé').waitFor();
    expect(await direct.getByRole('button', { name: 'Arrêter' }).count()).toBe(0);
    expect(await commandes(page, 'position_arreter')).toHaveLength(1);
    expect(await postes('/position/arreter')).toEqual([{ message: 'pos-2', espace: 'poste' }]);
    // The single position never offered to stop.
    expect(await unique.getByRole('button', { name: 'Arrêter' }).count()).toBe(0);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test.each([
    ['position=refusee', 'Position actuelle', "La position n'est pas autorisée pour Tarvenn."],
    ['position=refusee', 'En direct · 15 min', "La position n'est pas autorisée pour Tarvenn."],
    ['capacites=sans:position', 'Position actuelle', "Le partage de position n'est pas encore disponible sur votre service."],
    ['capacites=sans:position', 'En direct · 8 h', "Le partage de position n'est pas encore disponible sur votre service."],
  ])('with %s, "%s" reads its refusal and posts nothing', async (parametre, bouton, attendu) => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=repos&${parametre}`);
    await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Discussions' }).click();
    await liste(page).getByRole('list', { name: 'Conversations du service' }).getByRole('button', { name: /Équipe Quimper/ }).click();
    await fil(page).getByText('Le planning de la semaine').waitFor();
    await fil(page).getByRole('button', { name: 'Position', exact: true }).click();
    await fil(page).getByRole('group', { name: 'Partager ma position' }).getByRole('button', { name: bouton }).click();
    await page.locator('.message-passant.rouge p').getByText(attendu).waitFor();
    const requetes = (await commandes(page, 'v2_requete')).map((j) => String(j.args.chemin));
    expect(requetes.filter((c) => /\/position/.test(c))).toEqual([]);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });
});

describe('message requests on the simulator', () => {
  test('the list names the waiting requests; refusing one says so, accepting an invitation opens its thread, then none wait', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=repos`);
    await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Discussions' }).click();
    await liste(page).getByRole('button', { name: 'Demandes de message, 2 en attente' }).click();
    const ecran = page.locator('.demandes-message');
    await ecran.getByText('Ces personnes ne sont pas dans vos contacts').waitFor();
    const lignes = ecran.getByRole('list', { name: 'Demandes en attente' }).getByRole('listitem');
    await lignes.nth(1).getByText('Vous invite dans « Commerçants du port »').waitFor();
    // What the sender wrote shows before answering, its link as plain text.
    await lignes.nth(0).getByText('Bonjour, voici le constat : https://constat.example/erwan', { exact: true }).waitFor();
    expect(await lignes.nth(0).getByRole('link').count()).toBe(0);
    // The requests are not conversations yet: the list of the service's conversations leaves them out.
    expect(await liste(page).getByRole('list', { name: 'Conversations du service' }).getByRole('button', { name: /Erwan|Commerçants/ }).count()).toBe(0);

    await lignes.filter({ hasText: 'Erwan Caradec' }).getByRole('button', { name: 'Refuser' }).click();
    await page.getByText('Demande de Erwan Caradec refusée.').waitFor();
    await lignes.filter({ hasText: 'Erwan Caradec' }).waitFor({ state: 'detached' });
    await lignes.filter({ hasText: 'Soazig Nédélec' }).getByRole('button', { name: 'Accepter' }).click();
    await fil(page).getByRole('heading', { name: 'Commerçants du port' }).waitFor();
    const etats = (await commandes(page, 'v2_requete')).filter((j) => j.args.chemin === '/postes/v2/conversation/etat').map((j) => j.args.corps);
    expect(etats).toEqual([
      { id: 'dm-erwan', espace: 'poste', demande: 'refusee' },
      { id: 'g-voisins', espace: 'poste', demande: 'acceptee' },
    ]);

    await fil(page).getByRole('button', { name: 'Retour' }).click();
    await ecran.getByText('Aucune demande en attente').waitFor();
    await ecran.getByText('Les messages de personnes que vous ne connaissez pas encore arrivent ici.').waitFor();
    expect(erreurs).toEqual([]);
    await contexte.close();
  });
});

describe("a message's actions", () => {
  /** How much of an element shows: its opacity times its ancestors'. */
  const opacite = (l: Locator) =>
    l.evaluate((el) => {
      let o = 1;
      for (let e: Element | null = el; e; e = e.parentElement) o *= Number(getComputedStyle(e).opacity);
      return o;
    });
  test.each([
    ['a group thread of the service', '', ['Plus', 'Réagir 👍', 'Supprimer pour moi']],
    ['a personal thread', '&e2e=pret', ['Traduire']],
  ])('in %s they show on hover and keyboard focus only, in the reading order; one\'s own messages get no "Traduire"', async (_fil, parametres, actions) => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=repos${parametres}`);
    await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Discussions' }).click();
    const personnel = parametres !== '';
    if (personnel) await page.getByRole('region', { name: 'Espace Personnel' }).getByRole('button', { name: /On se voit dimanche/ }).click();
    else await liste(page).getByRole('list', { name: 'Conversations du service' }).getByRole('button', { name: /Équipe Quimper/ }).click();
    const ecran = page.locator(personnel ? '.fil-personnel' : '.ecran-fil');
    const recu = ecran.locator('.bulle:not(.moi)').filter({ hasText: personnel ? 'On se voit dimanche' : /./ }).last();
    const mien = ecran.locator('.bulle.moi').last();
    await recu.waitFor();
    await mien.waitFor();
    await page.mouse.move(1, 1);
    await page.locator('body').evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    for (const nom of actions) {
      const bouton = recu.getByRole('button', { name: nom, exact: true });
      // At rest: out of sight, yet in the page's order for the keyboard and a screen reader.
      expect([nom, await opacite(bouton)]).toEqual([nom, 0]);
      expect(await bouton.evaluate((el) => (el as HTMLButtonElement).tabIndex)).toBe(0);
    }
    await recu.hover();
    for (const nom of actions) expect([nom, await opacite(recu.getByRole('button', { name: nom, exact: true }))]).toEqual([nom, 1]);
    await page.mouse.move(1, 1);
    await recu.getByRole('button', { name: actions[0], exact: true }).focus();
    expect(await opacite(recu.getByRole('button', { name: actions[actions.length - 1], exact: true }))).toBe(1);
    // An open menu keeps its group in sight once the pointer and the focus have left the bubble.
    const menu = recu.getByRole('button', { name: actions[0], exact: true });
    await menu.click();
    await expect.poll(() => menu.getAttribute('aria-expanded')).toBe('true');
    await page.mouse.move(1, 1);
    await page.locator('body').evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    expect(await opacite(menu)).toBe(1);
    await menu.click();
    await page.mouse.move(1, 1);
    await page.locator('body').evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    expect(await opacite(menu)).toBe(0);

    // Translation is offered on the others' messages alone.
    const traduire = async (bulle: Locator) => {
      await bulle.hover();
      if (!personnel) await bulle.hover();
      if (!personnel) await bulle.getByRole('button', { name: 'Plus', exact: true }).click();
      return bulle.getByRole('button', { name: 'Traduire', exact: true }).count();
    };
    expect(await traduire(recu)).toBe(1);
    expect(await traduire(mien)).toBe(0);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });
});

describe('a service thread opens', () => {
  test.each([1100, 360])('at %i px at its latest message, as a chat does', async (largeur) => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, largeur, 700);
    await page.goto(`${origine}/?scene=repos`);
    await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Discussions' }).click();
    await page.getByRole('list', { name: 'Conversations du service' }).getByRole('button', { name: /Équipe Quimper/ }).click();
    const dernier = fil(page).locator('.bulle').last();
    await dernier.waitFor();
    // The list is scrolled to its end once what the thread reads after its messages came in (a loaded
    // machine may take a while), and the latest message shows whole.
    const reste = () =>
      fil(page)
        .locator('.bulle')
        .first()
        .evaluate((el) => {
          let e: HTMLElement | null = el.parentElement;
          while (e && !(e.scrollHeight > e.clientHeight + 2 && getComputedStyle(e).overflowY !== 'visible')) e = e.parentElement;
          return e ? e.scrollHeight - e.clientHeight - e.scrollTop : 0;
        });
    await expect.poll(reste, { timeout: 10_000 }).toBeLessThanOrEqual(2);
    await page.waitForTimeout(500);
    expect(await reste()).toBeLessThanOrEqual(2);
    const boite = (await dernier.boundingBox())!;
    const champ = (await fil(page).getByLabel('Message', { exact: true }).boundingBox())!;
    expect(boite.y + boite.height).toBeLessThanOrEqual(champ.y);
    expect(boite.y).toBeGreaterThanOrEqual(0);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });
});
