import { describe, expect, test } from 'vitest';
import * as F from '../src/discussions/fils';
import { ConversationsSimulees } from '../src/simulateur/conversations';

const midi = new Date(2026, 11, 10, 12, 0).getTime(); // a Thursday
const le = (jour: number, h = 9) => new Date(2026, 11, jour, h, 0).toISOString();
const msg = (id: string, champs: Record<string, unknown> = {}) => ({ id, fil: 'direct:poste:201', texte: id, auteur: { libelle: 'Morgane', moi: false }, envoyeLe: le(10), ...champs });

describe('reading station messages', () => {
  test('messages without id or thread are left out; the author reads from the signature, label or name', () => {
    const l = F.lireMessagesFil([msg('a'), { fil: 'x' }, { id: 'b' }, null, msg('c', { auteur: { libelle: 'Accueil', signature: 'Léa', moi: false } }), { id: 'd', fil: 'f', auteur: { nom: 'Annaïg' }, date: le(9) }]);
    expect(l.map((m) => [m.id, m.auteur.nom, m.date])).toEqual([
      ['a', 'Morgane', le(10)],
      ['c', 'Léa', le(10)],
      ['d', 'Annaïg', le(9)],
    ]);
  });

  test.each([
    [{ supprime: true, texte: 'x' }, 'Message supprimé'],
    [{ illisible: true }, 'Message illisible'],
    [{ texte: null }, 'Message illisible'],
    [{ texte: null, vocal: { dureeMs: 3000 } }, 'Message vocal'],
    [{ texte: null, appel: { manque: true } }, 'Appel manqué'],
    [{ texte: 'Bonjour' }, 'Bonjour'],
  ])('%o shows %s', (champs, texte) => expect(F.texteMessage(F.lireMessagesFil([msg('m', champs)])[0])).toBe(texte));
});

describe('the list of threads', () => {
  test('one row per thread, most recent first, with its last message and unread count', () => {
    const messages = F.lireMessagesFil([
      msg('a', { envoyeLe: le(9), lu: false }),
      msg('b', { envoyeLe: le(10), lu: false }),
      msg('c', { fil: 'secretariat:Quimper', auteur: { libelle: 'Accueil', moi: false }, envoyeLe: le(8), lu: true }),
      msg('d', { fil: 'tel:+33612345678', auteur: { libelle: 'Poste 204', moi: true }, envoyeLe: le(10, 11), texte: 'Rappel fait' }),
    ]);
    const annuaire = { destinataires: [{ nom: 'Morgane Le Goff', numero: '201' }] };
    expect(F.lignesFils(messages, annuaire)).toEqual([
      { cle: 'tel:+33612345678', nom: '+33612345678', apercu: 'Vous : Rappel fait', date: le(10, 11), nonLus: 0 },
      { cle: 'direct:poste:201', nom: 'Morgane Le Goff', apercu: 'Morgane : b', date: le(10), nonLus: 2 },
      { cle: 'secretariat:Quimper', nom: 'Secrétariat Quimper', apercu: 'Accueil : c', date: le(8), nonLus: 0 },
    ]);
  });

  test.each([
    [0, '0'],
    [99, '99'],
    [100, '99+'],
  ])('%i unread read %s', (n, t) => expect(F.texteNonLus(n)).toBe(t));
});

describe('grouping a thread', () => {
  test.each([
    [le(10, 8), "Aujourd'hui"],
    [le(9, 23), 'Hier'],
    [le(8), 'mardi 8 décembre'],
    ['pas une date', ''],
  ])('%s is under %s', (iso, libelle) => expect(F.libelleJour(iso, midi)).toBe(libelle));

  test('three or more consecutive call events fold; two do not; a day line breaks a run', () => {
    const appel = (id: string, jour: number, h: number, manque: boolean) => msg(id, { texte: null, appel: { manque }, envoyeLe: le(jour, h) });
    const l = F.lireMessagesFil([
      appel('a1', 9, 8, true),
      appel('a2', 9, 9, false),
      appel('a3', 9, 10, true),
      msg('t', { envoyeLe: le(9, 11) }),
      appel('b1', 9, 12, true),
      appel('b2', 9, 13, false),
      appel('c1', 10, 8, false),
    ]);
    const el = F.elementsFil(l, midi);
    expect(el.map((e) => (e.genre === 'jour' ? e.libelle : e.genre === 'message' ? e.m.id : e.messages.map((m) => m.id).join('+')))).toEqual([
      'Hier',
      'a1+a2+a3',
      't',
      'b1',
      'b2',
      "Aujourd'hui",
      'c1',
    ]);
    const pli = el[1];
    expect(pli.genre === 'appels' && F.libelleAppels(pli.messages)).toBe('3 appels · 2 manqués');
  });

  test.each([
    [[false, false, false], '3 appels'],
    [[true, false, false, false], '4 appels · 1 manqué'],
    [[true, true, true], '3 appels · 3 manqués'],
  ])('calls missed %o read %s', (manques, texte) =>
    expect(F.libelleAppels(F.lireMessagesFil(manques.map((m, i) => msg(`a${i}`, { appel: { manque: m } }))))).toBe(texte),
  );
});

describe('recipients of thread keys', () => {
  test.each([
    ['direct:poste:201', { type: 'poste', id: '201' }],
    ['direct:membre:m-7', { type: 'membre', id: 'm-7' }],
    ['secretariat:Quimper', { type: 'secretariat', etablissement: 'Quimper' }],
    ['appel:h12', { type: 'fil', cle: 'appel:h12' }],
    ['tel:+33612345678', { type: 'fil', cle: 'tel:+33612345678' }],
    ['client:c1', null],
    ['groupe:g1', null],
    ['tel:', null],
  ])('%s goes to %o', (cle, attendu) => expect(F.destinataireFil(cle)).toEqual(attendu));
});

describe('attachment limits', () => {
  const mo = 1024 * 1024;
  const f = (nom: string, taille: number) => ({ nom, taille });
  test.each([
    [[f('a.pdf', 1000)], null],
    [Array.from({ length: 10 }, (_, i) => f(`${i}.pdf`, 1000)), null],
    [Array.from({ length: 11 }, (_, i) => f(`${i}.pdf`, 1000)), '10 fichiers au plus par message.'],
    [[f('vide.txt', 0)], '« vide.txt » est vide.'],
    [[f('gros.mp4', 20 * mo + 1)], '« gros.mp4 » est trop lourd (20 Mo au plus par fichier).'],
    [[f('a.mp4', 20 * mo), f('b.mp4', 20 * mo)], null],
    [[f('a.mp4', 20 * mo), f('b.mp4', 20 * mo), f('c.txt', 1)], '40 Mo au plus par message : envoyez le reste dans un second message.'],
  ])('%#: %s', (fichiers, refus) => expect(F.refusPieces(fichiers)).toBe(refus));

  test.each([
    ['photo.jpg', 'image/jpeg', true],
    ['note.m4a', 'audio/mp4', true],
    ['contrat.pdf', 'application/pdf', true],
    ['film.mov', 'video/quicktime', true],
    ['film.webm', 'video/webm', false],
    ['devis.DOCX', '', true],
    ['carte.vcf', 'text/vcard', true],
    ['outil.exe', 'application/x-msdownload', false],
  ])('%s (%s) accepted: %s', (nom, mime, oui) => expect(F.typeAccepte(nom, mime)).toBe(oui));

  test.each([
    [0, '0 o'],
    [1023, '1023 o'],
    [1024, '1 Ko'],
    [1_048_575, '1024 Ko'],
    [1_048_576, '1 Mo'],
    [1_572_864, '1,5 Mo'],
    [20 * 1_048_576, '20 Mo'],
  ])('%i bytes read %s', (n, t) => expect(F.tailleLisible(n)).toBe(t));
});

describe('voice messages', () => {
  test.each([
    [1, 1.5],
    [1.5, 2],
    [2, 1],
    [3, 1],
  ])('speed %s is followed by %s', (v, suivante) => expect(F.vitesseSuivante(v)).toBe(suivante));

  test.each([
    ['1.5', 1.5],
    ['2', 2],
    ['0.5', 1],
    [null, 1],
    ['abc', 1],
  ])('stored speed %o reads %s', (texte, v) => expect(F.lireVitesse(texte)).toBe(v));

  test('the speed reads with a comma', () => expect(F.texteVitesse(1.5)).toBe('×1,5'));

  test('the waveform has 26 whole levels from 0 to 100, each the loudest of its slice', () => {
    const niveaux = Array.from({ length: 52 }, (_, i) => (i % 2 ? 0.5 : 0.1));
    const ondes = F.ondesVocal(niveaux);
    expect(ondes).toHaveLength(26);
    expect(ondes.every((x) => x === 50)).toBe(true);
    expect(F.ondesVocal([2, -1, 0.333])).toEqual([...Array(9).fill(100), ...Array(9).fill(0), ...Array(8).fill(33)]);
    expect(F.ondesVocal([])).toEqual(Array(26).fill(0));
  });
});

describe('the simulated service conversation answers message actions as the service would', () => {
  const poster = (s: ConversationsSimulees, chemin: string, corps: Record<string, unknown>) => s.route('POST', `/postes/v2${chemin}`, { corps });
  const messages = (s: ConversationsSimulees) =>
    F.lireMessagesFil((s.route('GET', '/postes/v2/conversation/messages', { requete: [['id', 'g-equipe']] })!.corps as { messages: object[] }).messages.map((m) => ({ fil: 'groupe:g-equipe', ...m })));

  test.each<[string, string, Record<string, unknown>, number]>([
    ['a reaction of one emoji', '/messages/reagir', { id: 'ge1', emoji: '❤️', ajouter: true }, 200],
    ['a reaction that is a word', '/messages/reagir', { id: 'ge1', emoji: 'bravo', ajouter: true }, 400],
    ['a reaction to an unknown message', '/messages/reagir', { id: 'zz', emoji: '👍', ajouter: true }, 404],
    ['an edit of an own message', '/messages/modifier', { id: 'ge2', texte: 'Je passe demain matin' }, 200],
    ["an edit of another's message", '/messages/modifier', { id: 'ge1', texte: 'x' }, 403],
    ['an empty edit', '/messages/modifier', { id: 'ge2', texte: '  ' }, 400],
    ["deleting another's message for all", '/messages/supprimer', { id: 'ge1' }, 403],
    ["deleting another's message for oneself", '/messages/supprimer', { id: 'ge1', pourMoi: true }, 200],
    ['marking an unknown conversation read', '/conversation/lu', { id: 'zz' }, 404],
  ])('%s', (_, chemin, corps, statut) => {
    expect(poster(new ConversationsSimulees(), chemin, corps)?.statut).toBe(statut);
  });

  test('the thread read back shows each accepted action; a deleted message refuses the next ones', () => {
    const s = new ConversationsSimulees();
    expect(messages(s).map((m) => [m.id, m.lu, m.reactions])).toEqual([
      ['ge1', false, [{ emoji: '👍', nombre: 1, moi: false }]],
      ['ge2', true, []],
    ]);
    poster(s, '/conversation/lu', { id: 'g-equipe' });
    poster(s, '/messages/reagir', { id: 'ge1', emoji: '👍', ajouter: true });
    poster(s, '/messages/modifier', { id: 'ge2', texte: 'Je passe demain matin' });
    expect(messages(s).map((m) => [m.lu, m.reactions, m.texte, m.modifie])).toEqual([
      [true, [{ emoji: '👍', nombre: 2, moi: true }], 'Le planning de la semaine', false],
      [true, [], 'Je passe demain matin', true],
    ]);
    expect(poster(s, '/messages/supprimer', { id: 'ge2' })?.statut).toBe(200);
    expect(F.texteMessage(messages(s)[1])).toBe('Message supprimé');
    expect(messages(s)[1].peut).toEqual({ modifier: false, supprimer: false });
    expect(poster(s, '/messages/modifier', { id: 'ge2', texte: 'encore' })?.statut).toBe(409);
    poster(s, '/messages/supprimer', { id: 'ge1', pourMoi: true });
    expect(messages(s).map((m) => m.id)).toEqual(['ge2']);
  });
});
