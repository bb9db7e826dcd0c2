import type { Page } from 'playwright-core';
import { describe, expect, test } from 'vitest';
import { commandes, type Journal, navigateur, origine, ouvrir, preparerBanc } from './banc';

preparerBanc();

type Sim = { journal: Journal; refuserProchain(nom: string, texte: string): void };
const refuser = (page: Page, nom: string, texte: string) =>
  page.evaluate(([n, t]) => (window as unknown as { __tarvenn: Sim }).__tarvenn.refuserProchain(n, t), [nom, texte] as const);
const passant = (page: Page, texte: string, rouge = false) => page.locator(`.message-passant${rouge ? '.rouge' : ''} p`, { hasText: texte }).first().waitFor();
const ecranAppel = (page: Page) => page.locator('.ecran-appel');
const feuille = (page: Page, nom: string) => page.getByRole('group', { name: nom });

async function ouvrirAppelEnCours(page: Page, scene: string) {
  await page.goto(`${origine}/?scene=${scene}`);
  const surcouche = page.getByRole('dialog', { name: 'Appel entrant' });
  if (scene !== 'en-cours') {
    await surcouche.getByRole('button', { name: 'Décrocher' }).click();
    await ecranAppel(page).getByText('En appel', { exact: true }).waitFor();
  } else {
    await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Appels' }).click();
    await page.getByRole('button', { name: /En cours/ }).click();
  }
  await ecranAppel(page).waitFor();
}

async function optionsAppels(page: Page) {
  await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Appels' }).click();
  await page.getByRole('button', { name: "Plus d'options" }).click();
  return page.getByRole('dialog', { name: 'Appels' });
}

describe('the station commands reached from the calls screens', () => {
  test('a call is parked on the switch, listed with the parked calls and taken back', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await ouvrirAppelEnCours(page, 'en-cours');
    await ecranAppel(page).getByRole('button', { name: 'Parquer' }).click();
    await feuille(page, "Parquer l'appel").getByRole('button', { name: 'Parquer' }).click();
    await passant(page, 'Appel parqué : Place 1.');
    expect((await commandes(page, 'parquer'))[0].args).toEqual({ id: 'a1', place: null });
    await ecranAppel(page).waitFor({ state: 'detached' });

    await (await optionsAppels(page)).getByRole('button', { name: 'Appels parqués' }).click();
    const places = feuille(page, 'Appels parqués');
    await places.getByText('Place 1 · Annaïg Cornec').waitFor();
    await places.getByRole('button', { name: 'Reprendre' }).click();
    await ecranAppel(page).waitFor();
    expect((await commandes(page, 'reprendre_place'))[0].args).toEqual({ place: 1, etablissement: 'quimper', nom: 'Annaïg Cornec' });
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('each refused call tool shows the refusal in words', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await ouvrirAppelEnCours(page, 'en-cours');
    const cas: { bouton: string; feuille: string; remplir?: [string, string]; action: string; texte: string }[] = [
      { bouton: 'Participant', feuille: 'Ajouter un participant', remplir: ['Numéro ou poste', 'Madame X'], action: 'Ajouter', texte: 'Participant inconnu.' },
      { bouton: 'Participant', feuille: 'Ajouter un participant', action: "Annuler l'ajout", texte: 'Aucun participant ne sonne.' },
      { bouton: 'Note', feuille: "Note de l'appel", action: 'Envoyer la note', texte: 'La note est vide.' },
    ];
    for (const k of cas) {
      await ecranAppel(page).getByRole('button', { name: k.bouton, exact: true }).click();
      const f = feuille(page, k.feuille);
      if (k.remplir) await f.getByLabel(k.remplir[0]).fill(k.remplir[1]);
      await f.getByRole('button', { name: k.action }).click();
      await passant(page, k.texte, true);
      await f.getByRole('button', { name: 'Fermer' }).click();
    }
    // A refusal of the switch for parking is read in its context.
    await refuser(page, 'parquer', 'Appel inconnu.');
    await ecranAppel(page).getByRole('button', { name: 'Parquer' }).click();
    await feuille(page, "Parquer l'appel").getByRole('button', { name: 'Parquer' }).click();
    await passant(page, 'Appel inconnu.', true);
    await contexte.close();
  });

  test('the switch conference rings a participant, the note reaches Dorsaline', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await ouvrirAppelEnCours(page, 'en-cours');
    await ecranAppel(page).getByRole('button', { name: 'Participant', exact: true }).click();
    const conf = feuille(page, 'Ajouter un participant');
    await conf.getByLabel('Numéro ou poste').fill('201');
    await conf.getByRole('button', { name: 'Ajouter' }).click();
    await conf.getByText('Le participant sonne.').waitFor();
    await conf.getByRole('button', { name: "Annuler l'ajout" }).click();
    await passant(page, 'Ajout du participant annulé.');
    expect((await commandes(page, 'conference_ajouter'))[0].args).toEqual({ id: 'a1', cible: '201' });
    await conf.getByRole('button', { name: 'Fermer' }).click();

    await ecranAppel(page).getByRole('button', { name: 'Note', exact: true }).click();
    const note = feuille(page, "Note de l'appel");
    expect(await note.getByLabel("Note de l'appel").getAttribute('maxlength')).toBe('10000');
    await note.getByLabel("Note de l'appel").fill('Rappeler demain pour le devis.');
    await note.getByRole('button', { name: 'Envoyer la note' }).click();
    await passant(page, 'Note envoyée à Dorsaline.');
    expect((await commandes(page, 'envoyer_note'))[0].args).toEqual({ id: 'a1', texte: 'Rappeler demain pour le devis.' });
    await contexte.close();
  });

  test("the identified caller's exchange opens, in Dorsaline too, and the client gets a reply", async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await ouvrirAppelEnCours(page, 'entrant-identifie');
    await ecranAppel(page).getByRole('button', { name: 'Échanges' }).click();
    const f = feuille(page, 'Échanges du client');
    await f.getByRole('button', { name: 'Rappel pour le devis' }).click();
    await f.getByText('Bonjour, où en est mon devis ?').waitFor();
    await f.getByRole('button', { name: 'Ouvrir dans Dorsaline' }).click();
    expect((await commandes(page, 'client_appelant'))[0].args).toEqual({ id: 'a1' });
    expect((await commandes(page, 'fil_conversation'))[0].args).toEqual({ id: 'a1', entree: 'e1' });
    await page.waitForFunction(() => (window as unknown as { __tarvenn: Sim }).__tarvenn.journal.some((j) => j.cmd === 'ouvrir_echange_appelant'));

    await f.getByRole('button', { name: 'Répondre au client' }).click();
    const reponse = f.getByLabel('Réponse au client', { exact: true }).last();
    expect(await reponse.inputValue()).toBe('Bonjour, nous vous rappelons dès que possible.');
    await reponse.fill('Bonjour {nom}');
    await f.getByRole('button', { name: 'Envoyer par SMS' }).click();
    await passant(page, 'Complétez les champs entre accolades avant d’envoyer.', true);
    await reponse.fill('Bonjour, votre devis part ce soir.');
    await f.getByRole('button', { name: 'Envoyer par SMS' }).click();
    await passant(page, 'Réponse envoyée au client.');
    expect((await commandes(page, 'repondre_client')).map((j) => j.args)).toEqual([
      { id: 'a1' },
      { id: 'a1', corps: { canal: 'sms', texte: 'Bonjour {nom}' } },
      { id: 'a1', corps: { canal: 'sms', texte: 'Bonjour, votre devis part ce soir.' } },
    ]);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('the options: do-not-disturb for 30 minutes, the status menu, clearing the history', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=bureau-equipe&presence=differee`);
    let options = await optionsAppels(page);
    await options.getByRole('button', { name: 'Ne pas déranger (30 min)' }).click();
    expect((await commandes(page, 'ne_pas_deranger'))[0].args).toEqual({ actif: true, minutes: 30 });
    options = await optionsAppels(page);
    await options.getByRole('button', { name: 'Reprendre les appels' }).click();
    expect((await commandes(page, 'ne_pas_deranger'))[1].args).toEqual({ actif: false });

    // The status menu reads the presence again on opening, until the board names this station.
    await (await optionsAppels(page)).getByRole('button', { name: 'Mon statut' }).click();
    const statut = feuille(page, 'Mon statut');
    await statut.getByRole('button', { name: 'Disponible' }).waitFor();
    await page.waitForFunction(() => (window as unknown as { __tarvenn: Sim }).__tarvenn.journal.some((j) => j.cmd === 'relire_presence'));
    await statut.getByLabel('Note').fill('Retour à 14 h');
    await statut.getByRole('button', { name: 'En rendez-vous' }).click();
    await passant(page, 'Statut : En rendez-vous.');
    expect((await commandes(page, 'regler_statut'))[0].args).toEqual({ statut: 'en_rdv', note: 'Retour à 14 h', jusqua: null });
    await refuser(page, 'regler_statut', 'Le standard ne répond pas : nouvel essai dans un instant.');
    await statut.getByRole('button', { name: 'Absent' }).click();
    await passant(page, 'Le standard ne répond pas : nouvel essai dans un instant.', true);
    await statut.getByRole('button', { name: 'Fermer' }).click();

    options = await optionsAppels(page);
    await options.getByRole('button', { name: "Effacer l'historique" }).click();
    await refuser(page, 'effacer_historique', "L'historique n'a pas pu être effacé.");
    await options.getByRole('button', { name: 'Effacer', exact: true }).click();
    await passant(page, "L'historique n'a pas pu être effacé.", true);
    await options.getByRole('button', { name: "Effacer l'historique" }).click();
    await options.getByRole('button', { name: 'Effacer', exact: true }).click();
    await passant(page, 'Historique effacé.');
    expect(await commandes(page, 'effacer_historique')).toHaveLength(2);
    await contexte.close();
  });

  test('on a full disk the missed calls seen and the pause stay in force, and the write shows its refusal', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=bureau-equipe&disque=plein`);
    // Shown and focused: the missed calls are marked seen on opening, and stay so although the history was not saved.
    await passant(page, 'enregistrement de historique.kzv impossible : plus de place sur le disque', true);
    expect(await page.getByRole('navigation', { name: 'Onglets' }).getByLabel('du nouveau').count()).toBe(0);

    const options = await optionsAppels(page);
    await options.getByRole('button', { name: 'Ne pas déranger (30 min)' }).click();
    await passant(page, 'enregistrement de reglages.json impossible : plus de place sur le disque', true);
    await options.getByRole('button', { name: 'Reprendre les appels' }).waitFor();
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('on a shared station the keypad shows the refusal, signs the member in and hands over', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=poste-partage`);
    await (await optionsAppels(page)).getByRole('button', { name: 'Poste partagé' }).click();
    const clavier = feuille(page, 'Poste partagé');
    await clavier.getByLabel('Votre nom').selectOption({ label: 'Morgane Le Goff' });
    await clavier.getByLabel('Code').fill('0000');
    await clavier.getByRole('button', { name: "M'identifier" }).click();
    await clavier.getByRole('alert').getByText('Code incorrect, encore 2 essais.').waitFor();
    expect(await clavier.getByLabel('Code').inputValue()).toBe('');
    await clavier.getByLabel('Code').fill('1234');
    await clavier.getByRole('button', { name: "M'identifier" }).click();
    await passant(page, 'Bonjour Morgane Le Goff.');
    expect((await commandes(page, 'identifier_occupant')).map((j) => j.args)).toEqual([
      { membre: 'mb1', code: '0000' },
      { membre: 'mb1', code: '1234' },
    ]);

    await (await optionsAppels(page)).getByRole('button', { name: 'Poste partagé' }).click();
    await clavier.getByText('Occupé par Morgane Le Goff').waitFor();
    await clavier.getByRole('button', { name: "Changer d'occupant" }).click();
    await clavier.getByRole('button', { name: "M'identifier" }).waitFor();
    expect(await commandes(page, 'changer_occupant')).toHaveLength(1);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });
});

describe('the station commands reached from a thread and the settings', () => {
  test("a client's call passed on: taken in charge, called back, answered by text; a picture shows", async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=messagerie`);
    await page.locator('.colonne-liste .discussions').getByRole('button', { name: /Secrétariat Quimper/ }).click();
    const fil = page.locator('.ecran-fil');
    const bulle = fil.locator('.bulle[data-id="m7"]');
    await bulle.getByRole('button', { name: "Je m'en occupe" }).click();
    await passant(page, 'Vous vous en occupez.');
    await bulle.getByRole('button', { name: "Je m'en occupe" }).waitFor({ state: 'detached' });

    await bulle.getByRole('button', { name: 'SMS au patient' }).click();
    await bulle.getByLabel('SMS au patient').fill('Nous vous rappelons à 15 h.');
    await refuser(page, 'sms_patient', 'Le SMS n’est pas parti.');
    await bulle.getByRole('button', { name: 'Envoyer le SMS' }).click();
    await passant(page, 'Le SMS n’est pas parti.', true);
    expect(await bulle.getByLabel('SMS au patient').inputValue()).toBe('Nous vous rappelons à 15 h.');
    await bulle.getByRole('button', { name: 'Envoyer le SMS' }).click();
    await passant(page, 'SMS envoyé.');

    // An attached picture shows on demand; a refused download says why.
    const courrier = fil.locator('.bulle[data-id="m6"]');
    await refuser(page, 'lire_piece', 'Pièce jointe introuvable.');
    await courrier.getByRole('button', { name: 'Voir courrier.png' }).click();
    await passant(page, 'Pièce jointe introuvable.', true);
    await courrier.getByRole('button', { name: 'Voir courrier.png' }).click();
    await courrier.getByRole('img', { name: 'courrier.png' }).waitFor();
    expect((await commandes(page, 'lire_piece'))[1].args).toEqual({ id: 'm6', piece: 'p1' });

    await fil.getByRole('button', { name: 'Actualiser' }).click();
    await bulle.getByRole('button', { name: 'Rappeler le patient' }).click();
    await page.locator('.ecran-appel').waitFor();
    expect((await commandes(page, 'rappeler_patient'))[0].args).toEqual({ id: 'm7' });
    expect(await commandes(page, 'relire_messages')).toHaveLength(1);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('settings: "Mon mobile" refuses a landline, the microphone is asked for', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=repos`);
    await page.locator('.coquille').waitFor();
    await page.keyboard.press('Control+,');
    await page.getByRole('button', { name: /^Poste et standard/ }).click();
    await page.getByRole('button', { name: 'Général', exact: true }).click();
    const mobile = page.getByRole('region', { name: 'Mon mobile' });
    await mobile.getByLabel('Numéro de mobile').fill('02 98 00 00 00');
    await mobile.getByLabel('Numéro de mobile').press('Enter');
    await mobile.getByText("Ce n'est pas un numéro de mobile (06…, 07… ou +…).").waitFor();
    await mobile.getByLabel('Numéro de mobile').fill('06 12 34 56 78');
    await mobile.getByRole('switch', { name: 'Renvoyer vers mon mobile sans réponse' }).click();
    await mobile.getByText('Renvoi vers votre mobile activé.').waitFor();
    expect((await commandes(page, 'renvoi_mobile')).map((j) => j.args)).toEqual([
      { mobile: '02 98 00 00 00', actif: false },
      { mobile: '06 12 34 56 78', actif: true },
    ]);

    await page.getByRole('button', { name: 'Retour' }).click();
    await page.getByRole('button', { name: 'Audio', exact: true }).click();
    const micro = page.getByRole('region', { name: 'Accès au micro' });
    await micro.getByText('Accès au micro : non autorisé.').waitFor();
    await micro.getByRole('button', { name: 'Autoriser le micro' }).click();
    await micro.getByText('Accès au micro : autorisé.').waitFor();
    await refuser(page, 'ouvrir_autorisation', 'Les réglages du micro ne s’ouvrent pas.');
    await micro.getByRole('button', { name: 'Ouvrir les réglages du micro' }).click();
    await micro.getByText('Les réglages du micro ne s’ouvrent pas.').waitFor();
    expect((await commandes(page, 'autoriser_micro'))[0].args).toEqual({ demander: false });
    expect((await commandes(page, 'demander_autorisation'))[0].args).toEqual({ genre: 'micro' });
    expect((await commandes(page, 'ouvrir_autorisation'))[0].args).toEqual({ quoi: 'micro' });
    expect(erreurs).toEqual([]);
    await contexte.close();
  });
});
