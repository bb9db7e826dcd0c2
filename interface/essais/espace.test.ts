import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import * as R from '../src/espace/regles';
import { apercuPrudent, lireVerdict, partiesTexte } from '../src/espace/filtrage';
import { BoucleSynchro, delaiEchec } from '../src/espace/synchro';
import { coupes, morceaux, tailleDecodee } from '../src/discussions/televersement';
import { envoyerFichier, envoyerTexte, preparerConversation } from '../src/espace/envoi';
import { E2eSimule } from '../src/simulateur/e2e';
import { conversationDirecte, conversationsConnues, membresConversation, retenirConversations, retenirDirecte } from '../src/espace/conversations';
import { accordConversation, decisionsSur, faitsDuFil, faitsInconnus, membresCabinet, relationExpediteur, retenirDecision } from '../src/espace/relation';
import { filPersonnel } from '../src/discussions/fils';
import { lignes } from '../src/discussions/ListePersonnelle';
import { changerMarque, lireMarques, marquerLuJusqua, nonLusPersonnels } from '../src/espace/marques';
import { peutEpingler, rangerLignes } from '../src/commun/etatsFils';
import { textesAResumer, texteEnvoiResume } from '../src/discussions/QorPersonnel';
import { texteEnvoiQor } from '../src/espace/commun';

describe('codes of the personal space', () => {
  test.each([
    ['k7m2 qx9p rt4w h8zn c3vb y6dj', 'K7M2-QX9P-RT4W-H8ZN-C3VB-Y6DJ'],
    ['K7M2-QX9P-RT4W-H8ZN-C3VB-Y6DJ', 'K7M2-QX9P-RT4W-H8ZN-C3VB-Y6DJ'],
    [' k7m2qx9prt4wh8znc3vby6dj ', 'K7M2-QX9P-RT4W-H8ZN-C3VB-Y6DJ'],
    ['K7M2-QX9P-RT4W-H8ZN-C3VB-Y6D', null],
    ['K7M2-QX9P-RT4W-H8ZN-C3VB-Y6DJA', null],
    ['K7M2-QX9P-RT4W-H8ZN-C3VB-Y6D!', null],
  ])('%s → %s', (tape, envoye) => {
    const n = R.codeValide(tape);
    expect(n === null ? null : R.codeEnGroupes(n)).toBe(envoye);
  });

  test('shown as two lines of three groups, safety codes as four groups of five a line', () => {
    expect(R.lignesCode('ABCD-EFGH-JKMN-PQRS-TVWX-YZ23')).toEqual(['ABCD EFGH JKMN', 'PQRS TVWX YZ23']);
    expect(R.lignesCodeSecurite('375195824136509218476502391847560293184756021938475610293847')).toEqual([
      '37519 58241 36509 21847',
      '65023 91847 56029 31847',
      '56021 93847 56102 93847',
    ]);
  });

  test.each([
    ['eyJkZW1hbmRlIjoiZGVtLTEiLCJhcHBhcmVpbCI6eyJwbGF0ZWZvcm1lIjoibGludXgifX0', { demande: 'dem-1', appareil: { plateforme: 'linux' } }],
    ['eyJkZW1hbmRlIjoiZGVtLTEifQ', null],
    ['eyJkZW1hbmRlIjoiZGVtLTEiLCJhcHBhcmVpbCI6InBjIn0', null],
    ['bm90IGpzb24', null],
    ['https://exemple.fr/?x=1', null],
    ['', null],
  ])('the QR %s of a device to link reads %o', (qr, attendu) => expect(R.lireQrAjout(qr)).toEqual(attendu));

  test('device names', () => {
    expect(R.ceAppareil(R.nomPlateforme('linux')!)).toBe('Ce PC Linux');
    expect(R.ceAppareil(R.nomPlateforme('ios')!)).toBe('Cet iPhone');
    expect(R.nomPlateforme('amiga')).toBeNull();
  });
});

describe('key alerts', () => {
  test('fed by snake_case events; a second alert for a contact keeps either flag true', () => {
    let a = R.appliquerEvenements(R.alertesVides(), [
      { type: 'cleChangee', compte_id: 'c-gwen', etait_verifie: true },
      { type: 'message', message: {} },
      { type: 'bloquee', conversation_id: 'perso-1' },
    ]);
    a = R.appliquerEvenements(a, [
      { type: 'cleChangee', compte_id: 'c-gwen', etait_verifie: false },
      { type: 'cleAConfirmer', compte_id: 'c-gwen' },
      { type: 'cleAConfirmer', compteId: 'camelCase-ignoré' },
      { type: 'remplacementEnAttente', compte_id: 'c-moi' },
      { type: 'bloquee', conversation_id: 'perso-1' },
    ]);
    expect(a).toEqual({ cles: [{ compteId: 'c-gwen', etaitVerifie: true, aConfirmer: true }], remplacementMoi: true, bloquees: ['perso-1'] });
    expect(R.retirerAlerte(a, 'c-gwen').cles).toEqual([]);
  });
});

describe('messages and files of the space', () => {
  test('a voice-note file shows its length and one bar per base-36 digit; other files their name', () => {
    const piece = (nom?: string) => ({ conversationId: 'c', idClient: 'i', compteId: 'c-gwen', appareilId: 'a', genre: 'piece', contenu: JSON.stringify({ nom, typeMime: 'audio/webm', taille: 10 }), horodatage: 0 });
    const v = R.messageAffiche(piece('vocal-4200-0hz.webm'), 'c-moi', { 'c-gwen': 'Gwen' });
    expect(v).toMatchObject({ id: 'i', fil: 'groupe:c', auteur: 'Gwen', moi: false, vocal: { dureeMs: 4200, barres: [0, 17 / 35, 1] } });
    expect(R.messageAffiche(piece('vocal-4200-0hz.wav'), 'c-moi').vocal).toBeNull();
    expect(R.messageAffiche(piece('vocal-1234567890-0.webm'), 'c-moi').vocal).toBeNull();
    expect(R.messageAffiche(piece(undefined), 'c-gwen')).toMatchObject({ auteur: 'Vous', moi: true, piece: { nom: 'Fichier' } });
  });

  test('a voice note is named from its length and its levels scaled to the loudest', () => {
    const niveaux = Array.from({ length: 52 }, (_, i) => (i < 26 ? 0 : 0.5));
    expect(R.fichierVocal(3210.4, niveaux, 'audio/webm;codecs=opus')).toEqual({ nom: `vocal-3210-${'0'.repeat(13)}${'z'.repeat(13)}.webm`, typeMime: 'audio/webm' });
    expect(R.fichierVocal(1000, [], 'audio/ogg').nom).toBe(`vocal-1000-${'0'.repeat(26)}.ogg`);
    expect(R.fichierVocal(1000, [1], 'audio/x-wav')).toEqual({ nom: `vocal-1000-${'z'.repeat(26)}.webm`, typeMime: 'audio/webm' });
  });

  test.each([
    ['devis.PDF', undefined, 'application/pdf'],
    ['photo.jpeg', undefined, 'image/jpeg'],
    ['lettre.docx', undefined, 'application/vnd.openxmlformats-officedocument.wordprocessingml.document'],
    ['archive.7z', undefined, 'application/octet-stream'],
    ['x.bin', 'image/png', 'image/png'],
  ])('%s (%s) is sent as %s', (nom, donne, type) => expect(R.typeFichier(nom, donne)).toBe(type));

  const texteRefuse = 'Message trop long pour être envoyé : 100\u202f000 caractères au plus.';
  const nomRefuse = 'Nom de fichier trop long pour être envoyé : 255 caractères au plus.';
  test.each<[string, string, string[], string | null]>([
    ['a text at its bound', 'x'.repeat(100_000), [], null],
    ['a text of 100,000 letters outside the basic plane', '𝔸'.repeat(100_000), [], null],
    ['a text one character over', 'é'.repeat(100_001), [], texteRefuse],
    ['a text of five million characters', 'x'.repeat(5_000_000), [], texteRefuse],
    ['a file named at its bound', '', ['n'.repeat(251) + '.txt', '😀'.repeat(251) + '.txt'], null],
    ['a file named one character over', 'bonjour', ['devis.pdf', 'n'.repeat(252) + '.txt'], nomRefuse],
  ])('%s: %#', (_, texte, noms, refus) => expect(R.refusEnvoiPersonnel(texte, noms)).toBe(refus));

  test('a 2,000,000-byte file goes in four pieces cut at the documented positions', () => {
    const b64 = Buffer.alloc(2_000_000, 7).toString('base64');
    expect(b64).toHaveLength(2_666_668);
    expect(coupes(b64.length)).toEqual([699050, 1398101, 2097152]);
    expect(morceaux(b64).map((m) => m.length)).toEqual([699050, 699051, 699051, 569516]);
    expect(tailleDecodee(b64)).toBe(2_000_000);
  });

  test('the last backup reads today, yesterday or the date', () => {
    const maintenant = new Date(2026, 11, 14, 15, 0).getTime();
    expect(R.quandSauvegarde(new Date(2026, 11, 14, 9, 0).toISOString(), maintenant)).toBe("aujourd'hui, 9 h");
    expect(R.quandSauvegarde(new Date(2026, 11, 14, 9, 5).toISOString(), maintenant)).toBe("aujourd'hui, 9 h 05");
    expect(R.quandSauvegarde(new Date(2026, 11, 13, 18, 0).toISOString(), maintenant)).toBe('hier, 18 h 00');
    expect(R.quandSauvegarde(new Date(2026, 2, 3, 18, 0).toISOString(), maintenant)).toBe('le 3 mars');
  });
});

/** A local storage of the calling describe block's own, empty before each of its tests. */
function stockageLocal(): Map<string, string> {
  const stock = new Map<string, string>();
  beforeEach(() => {
    stock.clear();
    vi.stubGlobal('localStorage', {
      getItem: (k: string) => stock.get(k) ?? null,
      setItem: (k: string, v: string) => void stock.set(k, v),
      removeItem: (k: string) => void stock.delete(k),
    });
  });
  afterEach(() => vi.unstubAllGlobals());
  return stock;
}

describe('pending texts', () => {
  const stock = stockageLocal();

  test('kept per conversation under its key until sent', () => {
    const t = R.ajouterAttente('perso-1', 'Coucou', 1_700_000_000_000);
    expect(t.idClient).toBe(`attente-${(1_700_000_000_000).toString(36)}`);
    expect(JSON.parse(stock.get('tarvenn.v2.e2e.attente.perso-1')!)).toEqual([{ idClient: t.idClient, texte: 'Coucou', le: 1_700_000_000_000 }]);
    R.retirerAttente('perso-1', t.idClient);
    expect(stock.has('tarvenn.v2.e2e.attente.perso-1')).toBe(false);
    stock.set('tarvenn.v2.e2e.attente.perso-2', '{pas du json');
    expect(R.lireAttente('perso-2')).toEqual([]);
  });
});

describe('the synchronisation loop', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date(2026, 11, 14, 12, 0));
  });
  afterEach(() => vi.useRealTimers());

  function boucle(reponse: (nom: string, n: number) => unknown, options: { longue?: boolean; visible?: () => boolean } = {}) {
    const appels: { nom: string; t: number }[] = [];
    const lots: unknown[][] = [];
    const b = new BoucleSynchro({
      executer: (async (nom: string) => {
        appels.push({ nom, t: Date.now() });
        const r = reponse(nom, appels.length);
        if (r instanceof Error) throw r.message;
        return r;
      }) as never,
      longue: () => options.longue ?? true,
      visible: options.visible ?? (() => true),
    });
    const fin = b.ecouter((e) => lots.push(e));
    return { b, appels, lots, fin };
  }

  test('the 51st start within a minute waits for the oldest start to leave the window, plus 50 ms', async () => {
    const { appels, fin } = boucle(() => ({ nouveaux: [], etat: 'ok', reessayerDans: null }));
    await vi.advanceTimersByTimeAsync(0);
    expect(appels).toHaveLength(50);
    await vi.advanceTimersByTimeAsync(60_049);
    expect(appels).toHaveLength(50);
    await vi.advanceTimersByTimeAsync(1);
    expect(appels.length).toBeGreaterThan(50);
    expect(appels[50].t - appels[0].t).toBe(60_050);
    fin();
  });

  test('a replaced device stops the loop; it starts again 30 s later', async () => {
    const { b, appels, fin } = boucle((_, n) => (n === 1 ? { nouveaux: [{ type: 'x' }], etat: 'remplacee', reessayerDans: null } : new Promise(() => {})));
    await vi.advanceTimersByTimeAsync(0);
    expect(appels).toHaveLength(1);
    expect(b.actif).toBe(false);
    b.visibiliteChangee();
    await vi.advanceTimersByTimeAsync(29_999);
    expect(appels).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(appels).toHaveLength(2);
    fin();
  });

  test('a limited device waits what the service asks, at least 1 s, 5 s when it says nothing', async () => {
    const etats = [{ etat: 'limite', reessayerDans: 0 }, { etat: 'limite', reessayerDans: null }, { etat: 'limite', reessayerDans: 12 }];
    const { appels, fin } = boucle((_, n) => (n <= 3 ? { nouveaux: [], ...etats[n - 1] } : new Promise(() => {})));
    await vi.advanceTimersByTimeAsync(30_000);
    expect(appels.map((a) => a.t - appels[0].t)).toEqual([0, 1000, 6000, 18_000]);
    fin();
  });

  test('short passes start 1.5 s apart and 300 ms after the previous end; failures back off up to 30 s', async () => {
    expect([1, 2, 3, 4, 5, 6, 7].map(delaiEchec)).toEqual([1000, 2000, 4000, 8000, 16000, 30000, 30000]);
    const { appels, lots, fin } = boucle((_, n) => (n <= 2 ? [{ type: 'rejoint', conversation_id: `c${n}` }] : new Error('service injoignable')), { longue: false });
    await vi.advanceTimersByTimeAsync(100_000);
    const t = appels.map((a) => a.t - appels[0].t);
    expect(t.slice(0, 9)).toEqual([0, 1500, 3000, 4000, 6000, 10_000, 18_000, 34_000, 64_000]);
    expect(appels.every((a) => a.nom === 'e2e_synchroniser')).toBe(true);
    expect(lots).toEqual([[{ type: 'rejoint', conversation_id: 'c1' }], [{ type: 'rejoint', conversation_id: 'c2' }]]);
    fin();
  });

  test('a batch answered after the last screen left and another came goes to the screen listening now', async () => {
    const reponses: ((v: unknown) => void)[] = [];
    const { b, lots, fin } = boucle(() => new Promise((r) => reponses.push(r)));
    await vi.advanceTimersByTimeAsync(0);
    // The list leaves as the thread comes: the first long poll is still out.
    fin();
    const recus: unknown[][] = [];
    const finFil = b.ecouter((e) => recus.push(e));
    await vi.advanceTimersByTimeAsync(0);
    expect(reponses).toHaveLength(2);
    reponses[0]({ nouveaux: [{ type: 'message', id: 'm1' }], etat: 'ok', reessayerDans: null });
    await vi.advanceTimersByTimeAsync(0);
    expect(recus).toEqual([[{ type: 'message', id: 'm1' }]]);
    expect(lots).toEqual([]);
    // The stopped loop asked nothing more: one long poll out, the new loop's.
    expect(reponses).toHaveLength(2);
    finFil();
  });

  test('a hidden page waits 60 s before trying; becoming visible cuts the wait', async () => {
    let visible = false;
    const { b, appels, fin } = boucle(() => new Promise(() => {}), { visible: () => visible });
    await vi.advanceTimersByTimeAsync(59_999);
    expect(appels).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(appels).toHaveLength(1);
    fin();

    const autre = boucle(() => new Error('x'), { visible: () => visible });
    await vi.advanceTimersByTimeAsync(20_000);
    expect(autre.appels).toHaveLength(0);
    visible = true;
    autre.b.visibiliteChangee();
    await vi.advanceTimersByTimeAsync(0);
    expect(autre.appels).toHaveLength(1);
    autre.fin();
    await vi.advanceTimersByTimeAsync(100_000);
    expect(autre.appels).toHaveLength(1);
    void b;
  });
});

describe('sending into a personal conversation', () => {
  const stock = stockageLocal();

  function espace() {
    const e2e = new E2eSimule('pret');
    const journal: { cmd: string; args: Record<string, unknown> }[] = [];
    const executer = (async (cmd: string, args: Record<string, unknown> = {}) => {
      journal.push({ cmd, args });
      return e2e.executer(cmd, args);
    }) as never;
    return { e2e, journal, executer };
  }

  test('a conversation unknown on this device is created once with its members and the text sent again', async () => {
    const { e2e, journal, executer } = espace();
    await envoyerTexte(executer, 'perso-neuve', ['c-gwen'], 'Bonjour');
    expect(journal.map((j) => j.cmd)).toEqual(['e2e_envoyer', 'e2e_creer', 'e2e_envoyer']);
    expect(journal[1].args).toEqual({ conversationId: 'perso-neuve', membres: ['c-gwen'] });
    expect(e2e.messages.at(-1)).toMatchObject({ conversationId: 'perso-neuve', contenu: 'Bonjour' });
  });

  test.each([
    ['', ['c-gwen'], null, 'Conversation introuvable.'],
    ['perso-neuve', null, null, 'Conversation inconnue sur cet appareil'],
    ['perso-gwen', null, 'Envoi refusé.', 'Envoi refusé.'],
    ['perso-gwen', null, '', "Le message chiffré n'est pas parti."],
  ])('conversation %o, members %o, refusal %o: %s', async (conversation, membres, refus, texte) => {
    const { e2e, executer } = espace();
    e2e.refusEnvoi = refus;
    await expect(envoyerTexte(executer, conversation, membres, 'x')).rejects.toBe(texte);
  });

  test('a file falls back to its own text', async () => {
    const { e2e, executer } = espace();
    e2e.refusEnvoi = '';
    await expect(envoyerFichier(executer, 'perso-gwen', null, 'a.pdf', 'application/pdf', 'AA==')).rejects.toBe("La pièce chiffrée n'est pas partie.");
  });

  test('opening a new conversation creates it when adding fails, then sends the waiting texts in order until one fails', async () => {
    const { e2e, journal, executer } = espace();
    R.ajouterAttente('perso-neuve', 'un', 1000);
    R.ajouterAttente('perso-neuve', 'deux', 2000);
    R.ajouterAttente('perso-neuve', 'trois', 3000);
    let envois = 0;
    const avecPanne = (async (cmd: string, args: Record<string, unknown>) => {
      if (cmd === 'e2e_envoyer' && ++envois === 3) throw 'service injoignable';
      return (executer as (c: string, a: unknown) => Promise<unknown>)(cmd, args);
    }) as never;
    await preparerConversation(avecPanne, 'perso-neuve', ['c-gwen']);
    expect(journal.map((j) => j.cmd)).toEqual(['e2e_ajouter', 'e2e_creer', 'e2e_envoyer', 'e2e_envoyer']);
    expect(e2e.messages.filter((m) => m.conversationId === 'perso-neuve').map((m) => m.contenu)).toEqual(['un', 'deux']);
    expect(R.lireAttente('perso-neuve').map((t) => t.texte)).toEqual(['trois']);
  });

  test('a conversation opened with its members and left without a word is not made on this device', async () => {
    const { e2e, journal, executer } = espace();
    await preparerConversation(executer, 'perso-vide', ['c-yann']);
    expect(journal.map((j) => j.cmd)).toEqual(['e2e_ajouter']);
    expect(e2e.conversations.some((c) => c.id === 'perso-vide')).toBe(false);
  });
});

describe('conversations known on this device', () => {
  const stock = stockageLocal();

  test('a thread key of the personal space opens the encrypted conversation; the direct one with a person is kept', () => {
    expect(filPersonnel('groupe:g-1', false, ['c-gwen'])).toBeNull();
    expect(filPersonnel('direct:poste:201', true, null)).toBeNull();
    expect(filPersonnel('groupe:g-1', true, ['c-gwen', 4])).toEqual({ conversation: 'g-1', membres: ['c-gwen'] });
    expect(filPersonnel('groupe:g sport', true, undefined)).toEqual({ conversation: 'g sport', membres: null });
    const direct = filPersonnel('compte:c-yann', true, null)!;
    expect(direct.conversation).toMatch(/^perso-[0-9a-f]{32}$/);
    expect(direct.membres).toEqual(['c-yann']);
    expect(filPersonnel('compte:c-yann', true, null)!.conversation).toBe(direct.conversation);
    expect(filPersonnel('compte:c-anne', true, null)!.conversation).not.toBe(direct.conversation);
    // A conversation met with one person only becomes that person's direct one, unless one is known.
    retenirDirecte('c-gwen', 'perso-gwen');
    retenirDirecte('c-gwen', 'perso-autre');
    retenirDirecte('c-yann', 'perso-autre');
    expect(conversationDirecte('c-gwen')).toBe('perso-gwen');
    expect(conversationDirecte('c-yann')).toBe(direct.conversation);
  });

  test('members read by account id or as the account service names a group member', () => {
    expect(membresConversation({ membres: [{ compteId: 'c-gwen', nom: 'Gwen' }, { participant: 'c-yann', nom: '' }, { nom: 'sans id' }, null] })).toEqual([
      { compteId: 'c-gwen', nom: 'Gwen' },
      { compteId: 'c-yann', nom: null },
    ]);
    expect(membresConversation(null)).toEqual([]);
  });

  test('kept once each, unsafe ids left out; the list puts the latest message first and the empty ones last', () => {
    retenirConversations(['perso-a', 'perso-b', 'perso-a', 'x/..']);
    retenirConversations(['perso-c', 'perso-b']);
    expect(conversationsConnues()).toEqual(['perso-a', 'perso-b', 'perso-c']);
    stock.set('tarvenn.v2.e2e.conversations', '{');
    expect(conversationsConnues()).toEqual([]);
    const m = (conversationId: string, horodatage: number, genre = 'texte') => ({ conversationId, idClient: `${conversationId}-${horodatage}`, compteId: 'c-gwen', appareilId: 'a', genre, contenu: genre === 'piece' ? '{"nom":"plage.pdf"}' : 'Salut', horodatage });
    const l = lignes(['perso-a', 'perso-b', 'perso-c', 'perso-d'], [m('perso-a', 5), m('perso-b', 9, 'piece'), m('perso-a', 7)], 'c-moi');
    expect(l.map((x) => [x.conversation, x.dernier?.id ?? null])).toEqual([
      ['perso-b', 'perso-b-9'],
      ['perso-a', 'perso-a-7'],
      ['perso-d', null],
      ['perso-c', null],
    ]);
  });
});

describe('row marks of the personal conversations, kept on this device', () => {
  const stock = stockageLocal();

  test('kept by conversation, read back typed; a bad id or a bad entry is left out; read marks only move on', () => {
    changerMarque('perso-a', { epingle: true });
    changerMarque('perso-a', { silencieux: true, silenceJusqua: '2026-12-15T12:00:00.000Z' });
    changerMarque('x/..', { archive: true });
    marquerLuJusqua('perso-b', 500);
    marquerLuJusqua('perso-b', 300);
    expect(Object.fromEntries(lireMarques())).toEqual({
      'perso-a': { epingle: true, silencieux: true, silenceJusqua: '2026-12-15T12:00:00.000Z', archive: false, luJusqua: 0 },
      'perso-b': { epingle: false, silencieux: false, silenceJusqua: null, archive: false, luJusqua: 500 },
    });
    stock.set('tarvenn.v2.e2e.marques', JSON.stringify({ 'perso-c': { epingle: 'oui', luJusqua: -4, archive: true }, 'a b': { epingle: true }, 'perso-d': null }));
    expect(Object.fromEntries(lireMarques())).toEqual({ 'perso-c': { epingle: false, silencieux: false, silenceJusqua: null, archive: true, luJusqua: 0 } });
    stock.set('tarvenn.v2.e2e.marques', '[');
    expect(lireMarques().size).toBe(0);
  });

  test("unread: the others' messages after the read mark, each once; pins count with the other lists' for the limit of three", () => {
    const m = (conversationId: string, idClient: string, compteId: string, horodatage: number) => ({ conversationId, idClient, compteId, appareilId: 'a', genre: 'texte', contenu: 'Salut', horodatage });
    marquerLuJusqua('perso-a', 20);
    const messages = [m('perso-a', '1', 'c-gwen', 10), m('perso-a', '2', 'c-gwen', 30), m('perso-a', '2', 'c-gwen', 30), m('perso-a', '3', 'c-moi', 40), m('perso-b', '4', 'c-yann', 5)];
    expect(Object.fromEntries(nonLusPersonnels(messages, 'c-moi', lireMarques()))).toEqual({ 'perso-a': 1, 'perso-b': 1 });
    changerMarque('perso-a', { epingle: true });
    changerMarque('perso-b', { archive: true });
    const epingles = new Map([['g-1', { epingle: true }], ['g-2', { epingle: true }], ...lireMarques()]);
    expect(peutEpingler(epingles, 'perso-c')).toBe(false);
    expect(peutEpingler(epingles, 'perso-a')).toBe(true);
    const rangs = [{ id: 'perso-c' }, { id: 'perso-b' }, { id: 'perso-a' }];
    expect(rangerLignes(rangs, lireMarques()).map((x) => x.id)).toEqual(['perso-a', 'perso-c']);
    expect(rangerLignes(rangs, lireMarques(), true).map((x) => x.id)).toEqual(['perso-b']);
  });
});

describe('what a summary of a personal thread sends to Qor', () => {
  test('the written messages shown with their author, not the waiting ones nor files; the question counts them', () => {
    const m = (id: string, texte: string | null, auteur = 'Gwen Le Bihan', enAttente = false) => ({ id, fil: 'groupe:perso-a', auteur, moi: auteur === 'Vous', compteId: '', date: '', texte, piece: null, vocal: null, enAttente });
    expect(textesAResumer([m('1', 'On se voit dimanche ?'), m('2', null), m('3', 'Oui', 'Vous'), m('4', 'Pas encore parti', 'Vous', true)])).toEqual([
      { auteur: 'Gwen Le Bihan', texte: 'On se voit dimanche ?' },
      { auteur: 'Vous', texte: 'Oui' },
    ]);
    expect(texteEnvoiResume(1)).toBe(texteEnvoiQor);
    expect(texteEnvoiResume(3)).toMatch(/^Les 3 messages écrits de cette conversation seront envoyés à Qor/);
  });
});

describe('what screening knows of a sender', () => {
  const k = { carnet: new Set(['c-loic']), telephone: new Set(['c-gwen']), cabinet: membresCabinet({ membres: [{ id: 'c-morgane', nom: 'Morgane' }, { nom: 'sans id' }] }) };
  test.each([
    ['c-gwen', { jAiEcritLePremier: true }, { relation: { jAiEcritLePremier: true, carnetTelephone: true }, membreVerifieCabinet: false, reputationFaible: false }],
    ['c-loic', {}, { relation: { jAiEcritLePremier: false, carnetTarvenn: true }, membreVerifieCabinet: false, reputationFaible: false }],
    ['c-morgane', {}, { relation: { jAiEcritLePremier: false, carnetCabinet: true, collegueDeMonCabinet: true }, membreVerifieCabinet: true, reputationFaible: false }],
    ['c-inconnu', {}, { relation: { jAiEcritLePremier: false }, membreVerifieCabinet: false, reputationFaible: false }],
    ['c-inconnu', { demandeAcceptee: true }, { relation: { jAiEcritLePremier: false, demandeAcceptee: true }, membreVerifieCabinet: false, reputationFaible: false }],
    ['c-inconnu', { groupeCommunAccepte: true }, { relation: { jAiEcritLePremier: false, groupeCommunAccepte: true }, membreVerifieCabinet: false, reputationFaible: false }],
    // A blocked or reported sender keeps its positive relations (the verdict weighs them) and has a low reputation.
    ['c-gwen', { bloque: true }, { relation: { jAiEcritLePremier: false, carnetTelephone: true, bloque: true }, membreVerifieCabinet: false, reputationFaible: true }],
    ['c-inconnu', { demandeAcceptee: true, signale: true }, { relation: { jAiEcritLePremier: false, demandeAcceptee: true, signale: true }, membreVerifieCabinet: false, reputationFaible: true }],
  ])('%s %o', (compte, faits, attendu) => {
    expect(relationExpediteur(compte, k, { ...faitsInconnus, ...faits })).toEqual(attendu);
  });

  test.each([
    // A direct conversation out of the requests, a group out of the invitations.
    [{ id: 'x', genre: 'direct' }, true, { directeAcceptee: true, groupeAccepte: false }],
    [{ id: 'x', nom: 'Gwen' }, true, { directeAcceptee: true, groupeAccepte: false }],
    [{ id: 'x', genre: 'groupe' }, true, { directeAcceptee: false, groupeAccepte: true }],
    // Still waiting for the user's answer.
    [{ id: 'x', genre: 'direct', demande: { de: { nom: 'Erwan', compte: 'c-erwan' } } }, true, { directeAcceptee: false, groupeAccepte: false }],
    [{ id: 'x', genre: 'groupe', demande: { de: { nom: 'Soazig', compte: 'c-soazig' }, groupe: 'Port' } }, true, { directeAcceptee: false, groupeAccepte: false }],
    // No record, or a service without message requests: nothing was accepted.
    [null, true, { directeAcceptee: false, groupeAccepte: false }],
    [{ id: 'x', genre: 'groupe' }, false, { directeAcceptee: false, groupeAccepte: false }],
  ])('conversation %o, requests %s', (conversation, demandes, attendu) => {
    expect(accordConversation(conversation, demandes)).toMatchObject(attendu);
  });

  test("an answered request is the first writer's; an accepted group is shared with its members only", () => {
    const libre = { bloque: false, signale: false, demandeAcceptee: false };
    const directe = accordConversation({ id: 'x', genre: 'direct' }, true);
    const erwan = { moi: false, compteId: 'c-erwan' };
    expect(faitsDuFil(directe, 'c-erwan', erwan, libre)).toEqual({ ...faitsInconnus, demandeAcceptee: true });
    // Someone else writing in that conversation did not ask anything of the user.
    expect(faitsDuFil(directe, 'c-autre', erwan, libre)).toEqual(faitsInconnus);
    // The user wrote first: no request was ever answered.
    expect(faitsDuFil(directe, 'c-erwan', { moi: true, compteId: 'c-moi' }, { bloque: true, signale: false, demandeAcceptee: false })).toEqual({ ...faitsInconnus, jAiEcritLePremier: true, bloque: true });
    const groupe = accordConversation({ id: 'g', genre: 'groupe', membres: [{ compteId: 'c-soazig', nom: 'Soazig' }, { participant: 'c-anne' }] }, true);
    expect(faitsDuFil(groupe, 'c-anne', erwan, libre)).toEqual({ ...faitsInconnus, groupeCommunAccepte: true });
    expect(faitsDuFil(groupe, 'c-erwan', erwan, libre)).toEqual(faitsInconnus);
    // A sender whose request the user accepted on this page, while the record still waits to say so.
    const enAttente = accordConversation({ id: 'x', genre: 'direct', demande: { de: { nom: 'Erwan' } } }, true);
    expect(faitsDuFil(enAttente, 'c-erwan', erwan, { ...libre, demandeAcceptee: true })).toEqual({ ...faitsInconnus, demandeAcceptee: true });
  });

  test("blocked and reported, from the account's profile, then from what the user decided on this page", async () => {
    const profils: Record<string, unknown> = { 'c-bloque': { nom: 'B', bloque: true }, 'c-signale': { nom: 'S', signale: true }, 'c-libre': { nom: 'L', bloque: false } };
    const demandes: unknown[] = [];
    const c = {
      capacites: null,
      executerSilencieux: async (nom: string, a: { chemin: string; requete: [string, string][] }) => {
        demandes.push([nom, a.chemin, a.requete]);
        const p = profils[a.requete[0][1]];
        return p ? { statut: 200, corps: p } : { statut: 500, corps: {} };
      },
    } as unknown as Parameters<typeof decisionsSur>[0];
    expect(await decisionsSur(c, 'c-bloque')).toEqual({ bloque: true, signale: false, demandeAcceptee: false });
    expect(await decisionsSur(c, 'c-signale')).toEqual({ bloque: false, signale: true, demandeAcceptee: false });
    expect(await decisionsSur(c, 'c-libre')).toEqual({ bloque: false, signale: false, demandeAcceptee: false });
    expect(await decisionsSur(c, 'c-muet')).toEqual({ bloque: false, signale: false, demandeAcceptee: false });
    expect(demandes[0]).toEqual(['v2_requete', '/comptes/v2/profil', [['compte', 'c-bloque']]]);
    // An identifier that cannot go into a request is not asked about.
    expect(await decisionsSur(c, '../x')).toEqual({ bloque: false, signale: false, demandeAcceptee: false });
    expect(demandes).toHaveLength(4);
    retenirDecision('c-libre', { signale: true, bloque: true });
    retenirDecision('c-bloque', { bloque: false });
    expect(await decisionsSur(c, 'c-libre')).toEqual({ bloque: true, signale: true, demandeAcceptee: false });
    expect(await decisionsSur(c, 'c-bloque')).toEqual({ bloque: false, signale: false, demandeAcceptee: false });
    // A request accepted here makes its sender one the user accepted, whatever the profile says.
    retenirDecision('c-signale', { demandeAcceptee: true });
    expect(await decisionsSur(c, 'c-signale')).toEqual({ bloque: false, signale: true, demandeAcceptee: true });
  });
});

describe('the space reading', () => {
  test('read once per page; a failed reading is forgotten so that the next screen tries again', async () => {
    const { lireEspace, oublierEspace } = await import('../src/espace/etat');
    let ouvertures = 0;
    let panne = true;
    const executer = (async (cmd: string) => {
      if (cmd === 'v2_session_etat') return { ouverte: true, compteId: 'c-moi' };
      ouvertures += 1;
      if (panne) throw 'service injoignable';
      return { etat: 'pret', appareilId: 'app_1' };
    }) as never;
    expect(await lireEspace(executer)).toEqual({ genre: 'erreur', message: 'Service injoignable' });
    panne = false;
    expect(await lireEspace(executer)).toEqual({ genre: 'pret', compteId: 'c-moi', appareilId: 'app_1' });
    await lireEspace(executer);
    expect(ouvertures).toBe(2);
    oublierEspace();
    await lireEspace(executer);
    expect(ouvertures).toBe(3);
  });

  test('without the account session the space is not opened', async () => {
    const { lireEspace, oublierEspace } = await import('../src/espace/etat');
    oublierEspace();
    const appels: string[] = [];
    const executer = (async (cmd: string) => {
      appels.push(cmd);
      return { ouverte: false, compteId: null };
    }) as never;
    expect(await lireEspace(executer)).toEqual({ genre: 'erreur', message: "Connectez-vous d'abord avec votre numéro." });
    expect(appels).toEqual(['v2_session_etat']);
  });
});

describe('QR codes drawn by the page', () => {
  test('at error-correction level M, and refused when the text does not fit a symbol', async () => {
    const { modulesQr } = await import('../src/espace/Qr');
    const m = modulesQr('eyJkZW1hbmRlIjoiZGVtLTEiLCJhcHBhcmVpbCI6eyJwbGF0ZWZvcm1lIjoibGludXgifX0')!;
    // The format information beside the top-left finder: 15 bits, masked, whose first two name the level.
    const positions = [0, 1, 2, 3, 4, 5, 7, 8].map((c) => [8, c]).concat([7, 5, 4, 3, 2, 1, 0].map((l) => [l, 8]));
    const bits = positions.reduce((v, [l, c]) => (v << 1) | (m[l][c] ? 1 : 0), 0) ^ 0b101010000010010;
    expect(bits >> 13).toBe(0b00);
    expect(modulesQr('x'.repeat(3000))).toBeNull();
  });
});

describe('screening verdict as the thread reads it', () => {
  test.each([
    ['a known sender', { connu: true, liensActifs: true, image: { etat: 'nette' }, arnaque: { arnaqueProbable: false, indices: [] } }, { floutee: false, motif: null }, true],
    ['a sensitive picture', { connu: false, liensActifs: false, image: { etat: 'floutee', motif: 'sensible' }, arnaque: {} }, { floutee: true, motif: 'sensible' }, false],
    ['a missing image member stays blurred', { connu: true, liensActifs: true }, { floutee: true, motif: 'inconnu' }, true],
    ['links only when exactly true', { liensActifs: 'oui', image: { etat: 'nette' } }, { floutee: false, motif: null }, false],
    ['an answer that is not an object', null, { floutee: true, motif: 'inconnu' }, false],
  ])('%s', (_, reponse, image, liens) => {
    const v = lireVerdict(reponse);
    expect(v.image).toEqual(image);
    expect(v.liensActifs).toBe(liens);
  });

  test('a text is cut into plain parts and links', () => {
    expect(partiesTexte('voir https://a.example/x?y=1 puis http://b.example')).toEqual([
      { lien: false, t: 'voir ' },
      { lien: true, t: 'https://a.example/x?y=1' },
      { lien: false, t: ' puis ' },
      { lien: true, t: 'http://b.example' },
    ]);
    expect(partiesTexte('rien')).toEqual([{ lien: false, t: 'rien' }]);
  });

  test('the unscreened preview of a list row is one plain line; files and voice notes by name, never read', () => {
    const recu = (genre: string, contenu: string) => R.messageAffiche({ conversationId: 'c', idClient: 'i', compteId: 'c-gwen', appareilId: 'a', genre, contenu, horodatage: 0 }, 'c-moi');
    const piece = (nom: string, typeMime: string) => recu('piece', JSON.stringify({ nom, typeMime, taille: 10 }));
    expect(
      [recu('texte', 'Voir\nhttps://a.example/x  vite'), piece('vocal-4200-0hz.webm', 'audio/webm'), piece('photo.jpg', 'image/jpeg')].map(apercuPrudent),
    ).toEqual(['Voir https://a.example/x vite', 'Message vocal', 'photo.jpg']);
  });
});
