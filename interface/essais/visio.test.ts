import { describe, expect, test } from 'vitest';
import type { AppelInstantane } from '../src/pont/types';
import * as V from '../src/visio/visio';

const annuaire = { destinataires: [{ nom: 'Morgane Le Goff', numero: '201', agence: 'Quimper' }] };
const appel = (id: string, phase: AppelInstantane['phase'], numero = '+33612345678'): AppelInstantane => ({ id, phase, numero });

describe('video call texts', () => {
  test.each([
    ['refuse', 'Morgane a refusé l’appel vidéo.'],
    ['manque', 'Morgane ne répond pas.'],
    ['occupe', 'Morgane est déjà en ligne.'],
    ['indisponible', 'Morgane n’est pas joignable en vidéo pour le moment.'],
    ['annule', 'Appel vidéo annulé.'],
    ['termine', 'Appel vidéo terminé.'],
    ['sonne', null],
    ['accepte', null],
  ])('%s reads %s', (etat, texte) => expect(V.texteEtatVisio(etat, 'Morgane')).toBe(texte));
});

describe("a colleague's name", () => {
  test.each([
    ['', 'Morgane Le Goff'],
    ['201', 'Morgane Le Goff'],
    ['un collègue', 'Morgane Le Goff'],
    ['VOTRE COLLÈGUE', 'Morgane Le Goff'],
    ['Morgane', 'Morgane'],
  ])('%o from station 201 reads %s', (nom, attendu) => expect(V.nomCollegue(nom, '201', annuaire)).toBe(attendu));

  test('an unknown station keeps what was given, else its number', () => {
    expect(V.nomCollegue('un collègue', '299', annuaire)).toBe('un collègue');
    expect(V.nomCollegue('', '299', annuaire)).toBe('299');
  });

  test('the incoming list drops entries without an id', () => {
    expect(V.lireEntrants([{ appel: 'v1', de: { nom: '', poste: '201' } }, { de: { nom: 'x' } }, 'x'], annuaire)).toEqual([{ appel: 'v1', nom: 'Morgane Le Goff', poste: '201' }]);
    expect(V.lireEntrants('x', annuaire)).toEqual([]);
  });
});

describe('opening a room beside phone calls', () => {
  test.each([
    ['sonne'],
    ['numerotation'],
    ['transfert'],
    ['attente'],
  ] as const)('a call in phase %s refuses the room', (phase) =>
    expect(V.decisionSalle([appel('a1', phase)], '201')).toEqual({ genre: 'refus', texte: "Un appel téléphonique est en cours : terminez-le avant d'ouvrir la visio." }),
  );

  test("the same station's call is held without asking, any other established call is asked", () => {
    expect(V.decisionSalle([appel('a1', 'en_cours', '201'), appel('a2', 'en_cours')], '201')).toEqual({ genre: 'ouvrir', tenir: ['a1'], demander: ['a2'] });
    expect(V.decisionSalle([appel('a1', 'en_cours', 'sip:201@standard.example')], '201')).toEqual({ genre: 'ouvrir', tenir: ['a1'], demander: [] });
    expect(V.decisionSalle([appel('a1', 'termine')], null)).toEqual({ genre: 'ouvrir', tenir: [], demander: [] });
  });
});

describe('which incoming video shows', () => {
  const e = [{ appel: 'v1', nom: 'Morgane Le Goff', poste: '201' }];
  test('none while a phone call with someone else is open', () => {
    expect(V.entrantAffiche(e, [])).toEqual(e[0]);
    expect(V.entrantAffiche(e, [appel('a1', 'sonne')])).toBeNull();
    expect(V.entrantAffiche(e, [appel('a1', 'en_cours', '201')])).toEqual(e[0]);
    expect(V.entrantAffiche(e, [appel('a1', 'termine')])).toEqual(e[0]);
  });
});

describe('starting a video from a number', () => {
  test.each([
    ['201', true, { genre: 'collegue', cible: '201' }],
    ['sip:201@standard.example', true, { genre: 'collegue', cible: '201' }],
    ['06 12 34 56 78', true, { genre: 'client', numero: '06 12 34 56 78' }],
    ['0612345', true, { genre: 'refus', texte: 'Vidéo : avec un collègue ou un client joignable par lien.' }],
    ['', true, { genre: 'refus', texte: "Numéro masqué : impossible d'envoyer un lien vidéo." }],
    ['anonymous', true, { genre: 'refus', texte: "Numéro masqué : impossible d'envoyer un lien vidéo." }],
    ['201', false, { genre: 'refus', texte: "La vidéo passe par le standard du cabinet : ce poste n'y est pas relié." }],
  ])('%o (switch paired: %s)', (numero, relie, attendu) => expect(V.choixVideo(numero, relie)).toEqual(attendu));
});

describe('the pace of waits on an open room', () => {
  test.each([
    [200, false, 3000],
    [1499, false, 3000],
    [1500, false, 0],
    [25_000, false, 0],
    [200, true, 5000],
  ])('an answer after %i ms (failed: %s) waits %i ms', (duree, echec, pause) => expect(V.pauseSalle(duree, echec)).toBe(pause));
});
