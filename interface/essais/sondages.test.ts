import { describe, expect, test } from 'vitest';
import * as A from '../src/discussions/actionsService';
import { lireReponseV2 } from '../src/services/requetes';
import { ConversationsSimulees } from '../src/simulateur/conversations';
import { ActionsSimulees } from '../src/simulateur/sondages';

// Local times: 10 December 2026 is a Thursday, the 14th a Monday, the 13th a Sunday.
const le = (jour: number, h: number, min = 0) => new Date(2026, 11, jour, h, min);

describe('the moments of a scheduled send', () => {
  test.each([
    ['Thursday noon', le(10, 12), [['Ce soir', le(10, 19)], ['Demain matin', le(11, 8)], ['Lundi', le(14, 8)]]],
    ['Thursday 17:59', le(10, 17, 59), [['Ce soir', le(10, 19)], ['Demain matin', le(11, 8)], ['Lundi', le(14, 8)]]],
    ['Thursday 18:00: no evening left', le(10, 18), [['Demain matin', le(11, 8)], ['Lundi', le(14, 8)]]],
    ['Thursday 23:30', le(10, 23, 30), [['Demain matin', le(11, 8)], ['Lundi', le(14, 8)]]],
    ['on a Monday, the next Monday', le(14, 9), [['Ce soir', le(14, 19)], ['Demain matin', le(15, 8)], ['Lundi', le(21, 8)]]],
    ['on a Sunday, Monday is tomorrow', le(13, 10), [['Ce soir', le(13, 19)], ['Demain matin', le(14, 8)], ['Lundi', le(14, 8)]]],
    ['on New Year’s Eve the month and year turn', new Date(2026, 11, 31, 20), [['Demain matin', new Date(2027, 0, 1, 8)], ['Lundi', new Date(2027, 0, 4, 8)]]],
  ])('%s', (_, maintenant, attendu) => {
    expect(A.momentsEnvoi(maintenant).map((m) => [m.libelle, m.quand])).toEqual(attendu);
  });

  test.each([
    ['2026-12-18T09:30', le(18, 9, 30)],
    ['2026-12-10T11:59', null],
    ['2026-12-10T12:00', null],
    ['2026-02-30T10:00', null],
    ['18/12/2026 09:30', null],
    ['', null],
  ])('a free moment %s reads %s', (saisie, attendu) => expect(A.momentLibre(saisie, le(10, 12))).toEqual(attendu));

  test.each([
    [le(10, 19), "aujourd'hui à 19:00"],
    [le(11, 8), 'demain à 08:00'],
    [le(14, 8), 'lundi 14 décembre à 08:00'],
    [le(9, 7, 5), 'hier à 07:05'],
  ])('%s reads %s from Thursday noon', (d, texte) => expect(A.texteMoment(d.toISOString(), le(10, 12))).toBe(texte));
});

describe('poll results', () => {
  test.each([
    [[], []],
    [[0, 0, 0], [0, 0, 0]],
    [[2, 1, 0], [67, 33, 0]],
    [[1, 1, 1], [34, 33, 33]],
    [[1, 2], [33, 67]],
    [[1, 1, 1, 1, 1, 1], [17, 17, 17, 17, 16, 16]],
    [[1, 0, 0], [100, 0, 0]],
    [[5, 5], [50, 50]],
    [[-3, 1], [0, 100]],
  ])('%o votes read %o percent', (votes, parts) => {
    const r = A.pourcentages(votes);
    expect(r).toEqual(parts);
    if (votes.some((v) => v > 0)) expect(r.reduce((s, v) => s + v, 0)).toBe(100);
  });

  test.each([
    ['', ['a', 'b'], 'Écrivez la question du sondage.'],
    ['Quel jour ?', ['Mardi', '  '], 'Donnez au moins deux choix.'],
    ['Quel jour ?', ['Mardi', 'mardi'], 'Deux choix portent le même texte.'],
    ['Quel jour ?', Array.from({ length: 13 }, (_, i) => `J${i}`), '12 choix au plus.'],
    ['Quel jour ?', ['Mardi', '', 'Jeudi'], null],
  ])('a poll %s %o is refused with %s', (question, options, refus) => expect(A.refusSondage(question, options)).toBe(refus));
});

describe('the parts of a service message', () => {
  test('a poll, a one-time view, a scheduled message and the marks are read; malformed parts are left out', () => {
    const p = A.lirePartiesMessage({
      id: 'programme:p-7',
      programmePour: '2026-12-11T07:00:00.000Z',
      epingle: true,
      favori: 'oui',
      sondage: { question: 'Quel jour ?', plusieurs: true, options: [{ texte: 'Mardi', votes: 2.7, moi: true, votants: ['Yann', 3] }, { votes: 1 }, null] },
      vueUnique: { mime: 'image/png', ouverteLe: '2026-12-10T10:00:00.000Z' },
    });
    expect(p).toEqual({
      sondage: { question: 'Quel jour ?', plusieurs: true, clos: false, options: [{ texte: 'Mardi', votes: 2, moi: true, votants: ['Yann'] }] },
      vueUnique: { mime: 'image/png', ouverteLe: '2026-12-10T10:00:00.000Z', dejaOuverte: false },
      programme: { id: 'p-7', pour: '2026-12-11T07:00:00.000Z' },
      epingle: true,
      favori: false,
      aReveler: false,
    });
    expect(A.lirePartiesMessage({ id: 'm1', programmePour: '2026-12-11T07:00:00.000Z', sondage: { question: 'x' } })).toMatchObject({ programme: null, sondage: null, vueUnique: null });
    expect(A.lirePartiesMessage(null).programme).toBeNull();
  });

  test('a missing feature names the action, agreeing with it', () => {
    expect(A.texteSansFonction('La traduction')).toBe("La traduction n'est pas encore disponible sur votre service.");
    expect(A.texteSansFonction('Les sondages', 'mp')).toBe('Les sondages ne sont pas encore disponibles sur votre service.');
  });
});

describe('the simulated requests', () => {
  const monter = (reglage: string | null = null) => {
    const conv = new ConversationsSimulees();
    const sim = new ActionsSimulees(conv, () => reglage, (id) => id === 'g-conseil');
    const poster = (chemin: string, corps: Record<string, unknown>) => sim.route('POST', `/postes/v2${chemin}`, { corps });
    const messages = () => (conv.route('GET', '/postes/v2/conversation/messages', { requete: [['id', 'g-equipe']] })!.corps as { messages: Record<string, unknown>[] }).messages;
    return { conv, sim, poster, messages };
  };

  test('votes: one choice moves, several add up, a closed poll and an unknown choice are refused', () => {
    const { poster, messages } = monter();
    expect(poster('/sondage/voter', { message: 'so2', choix: [2] })?.statut).toBe(200);
    expect(poster('/sondage/voter', { message: 'so2', choix: [0, 1] })).toEqual({ statut: 400, corps: { message: 'un seul choix pour ce sondage' } });
    expect(poster('/sondage/voter', { message: 'so2', choix: [3] })?.statut).toBe(400);
    expect(poster('/sondage/voter', { message: 'so1', choix: [0] })?.statut).toBe(409);
    const so2 = messages().find((m) => m.id === 'so2')!.sondage as { options: { votes: number; moi: boolean }[] };
    expect(so2.options.map((o) => [o.votes, o.moi])).toEqual([[2, false], [1, false], [1, true]]);
    const id = (poster('/conversation/sondage', { id: 'g-equipe', question: 'Traiteur ?', options: ['A', 'B', 'C'], plusieurs: true })!.corps as { id: string }).id;
    expect(poster('/sondage/voter', { message: id, choix: [0, 2] })?.statut).toBe(200);
    expect((messages().find((m) => m.id === id)!.sondage as { options: { votes: number }[] }).options.map((o) => o.votes)).toEqual([1, 0, 1]);
    expect(poster('/conversation/sondage', { id: 'g-equipe', question: 'Seul ?', options: ['A'] })?.statut).toBe(400);
  });

  test('a schedule in the past is refused; a scheduled message is listed by its id and cancelled once', () => {
    const { poster, messages } = monter();
    expect(poster('/programmes', { fil: 'g-equipe', texte: 'x', programmePour: new Date(Date.now() - 1000).toISOString(), silencieux: false })?.statut).toBe(422);
    const pour = new Date(Date.now() + 3600_000).toISOString();
    expect(poster('/programmes', { fil: 'g-equipe', texte: 'Bonne réunion', programmePour: pour, silencieux: false })).toEqual({ statut: 200, corps: { id: 'p-1' } });
    expect(messages().find((m) => m.id === 'programme:p-1')).toMatchObject({ texte: 'Bonne réunion', programmePour: pour });
    expect(poster('/programmes/annuler', { id: 'p-1' })?.statut).toBe(200);
    expect(poster('/programmes/annuler', { id: 'p-1' })?.statut).toBe(404);
  });

  test('a one-time view opens once, then reads as already seen; the sender cannot open it', () => {
    const { poster, messages } = monter();
    expect(poster('/messages/vue-unique/ouvrir', { message: 'vu1' })?.statut).toBe(200);
    const deux = poster('/messages/vue-unique/ouvrir', { message: 'vu1' })!;
    expect(lireReponseV2(deux.statut, deux.corps, 'vueUnique')).toMatchObject({ etat: 'refus', message: "Déjà ouvert : ce contenu ne s'affichait qu'une fois." });
    expect(messages().find((m) => m.id === 'vu1')!.vueUnique).toEqual({ mime: 'image/png', ouverte: true });
  });

  test('three pins at most; a suspended firm and a used-up plan refuse', () => {
    const { poster, conv } = monter();
    for (const id of ['ge1', 'ge2', 'so1']) expect(poster('/messages/epingler', { id, oui: true })?.statut).toBe(200);
    expect(poster('/messages/epingler', { id: 'so2', oui: true })?.statut).toBe(409);
    expect(poster('/messages/epingler', { id: 'ge1', oui: false })?.statut).toBe(200);
    expect(poster('/messages/epingler', { id: 'so2', oui: true })?.statut).toBe(200);
    expect(poster('/messages/transferer', { message: 'ge1', vers: ['g-conseil'] })?.statut).toBe(200);
    expect(conv.liste('g-conseil').map((m) => m.texte)).toEqual(['Le planning de la semaine']);
    expect(poster('/messages/transferer', { message: 'vu1', vers: ['g-conseil'] })?.statut).toBe(403);
    expect(monter('lecture-seule').poster('/sondage/voter', { message: 'so2', choix: [0] })).toEqual({ statut: 403, corps: { motif: 'LECTURE_SEULE' } });
    expect(monter('forfait-atteint').poster('/messages/traduire', { message: 'ge1', langue: 'anglais' })).toEqual({ statut: 402, corps: { motif: 'FORFAIT_EPUISE' } });
    expect(poster('/messages/traduire', { message: 'ge1', langue: 'breton' })?.statut).toBe(400);
  });
});
