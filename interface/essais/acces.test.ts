import { describe, expect, test } from 'vitest';
import { barresMinutes, etatIdentifiant, lireInvitation, normaliserIdentifiant, premiereQualiteQuiTient, suggestionIdentifiant } from '../src/acces/regles';
import { grouperNumero, mobileAccepte, normaliserMobile } from '../src/commun/mobile';
import { avisConnexionPendantAppel, texteConnexionPendantAppel } from '../src/acces/session';
import type { AppelInstantane, PhaseAppel } from '../src/pont/types';

describe('mobile numbers', () => {
  test.each([
    ['0692 12 34 56', '+33', '+262692123456'],
    ['06 12 34 56 78', '+33', '+33612345678'],
    ['0639 01 02 03', '+33', '+262639010203'],
    ['0690.11.22.33', '+33', '+590690112233'],
    ['(0696) 11-22-33', '+33', '+596696112233'],
    ['0694/11/22/33', '+33', '+594694112233'],
    ['612345678', '+33', '+33612345678'],
    ['0033 6 12 34 56 78', '+33', '+33612345678'],
    ['+262 639 01 02 03', '+33', '+262639010203'],
    ['0470 12 34 56', '+32', '+32470123456'],
    ['06 12 34', '+33', null],
    ['+0612345678', '+33', null],
    ['06 12 34 56 7a', '+33', null],
  ])('%s with %s gives %s', (texte, indicatif, attendu) => {
    expect(normaliserMobile(texte, indicatif)).toBe(attendu);
  });

  test.each([
    ['+33612345678', true],
    ['+33712345678', true],
    ['+33123456789', false],
    ['+262639010203', true],
    ['+262262010203', false],
    ['+590691112233', true],
    ['+590590112233', false],
    ['+594694112233', true],
    ['+32470123456', true],
  ])('%s may receive the code: %s', (numero, accepte) => {
    expect(mobileAccepte(numero)).toBe(accepte);
  });

  test('numbers are shown grouped', () => {
    expect(grouperNumero('+262692123456')).toBe('0692 12 34 56');
    expect(grouperNumero('+33612345678')).toBe('06 12 34 56 78');
    expect(grouperNumero('+32470123456')).toBe('+32470123456');
  });
});

describe('public identifier', () => {
  test.each([
    ['@Étoile.Filante!', 'etoile.filante'],
    ['  Anaïs_Le-Goff ', 'anais_legoff'],
    ['@'.padEnd(40, 'x'), 'x'.repeat(30)],
  ])('%s becomes %s', (texte, attendu) => {
    expect(normaliserIdentifiant(texte)).toBe(attendu);
  });

  test('suggestion and states', () => {
    expect(suggestionIdentifiant('Gwénola', 'Le Bihan')).toBe('gwenola.lebihan');
    expect([etatIdentifiant(''), etatIdentifiant('ab'), etatIdentifiant('a-b'), etatIdentifiant('abc')]).toEqual(['vide', 'court', 'format', 'inconnu']);
  });
});

describe('invitation tokens', () => {
  test.each([
    ['https://tarvenn.example/i/Ab_9-x?utm=1', { genre: 'jeton', jeton: 'Ab_9-x' }],
    ['https://tarvenn.example/rejoindre?jeton=k3y-7&x=1', { genre: 'jeton', jeton: 'k3y-7' }],
    ['  ab cd/../ef ', { genre: 'jeton', jeton: 'abcdef' }],
    ['x'.repeat(200), { genre: 'jeton', jeton: 'x'.repeat(128) }],
    ['QOR-ABCD-1234', { genre: 'appairage', code: 'QOR-ABCD-1234' }],
    [' !! ', null],
  ])('%s', (texte, attendu) => {
    expect(lireInvitation(texte)).toEqual(attendu);
  });
});

describe('profile photo and minutes', () => {
  const url = (octets: number) => `data:image/jpeg;base64,${'A'.repeat(Math.ceil((octets * 4) / 3))}`;

  test('qualities are tried in turn until the photo fits', () => {
    const essais: number[] = [];
    const tailles: Record<number, number> = { 0.85: 400_000, 0.75: 260_000, 0.65: 190_000, 0.5: 100_000 };
    const r = premiereQualiteQuiTient((q) => (essais.push(q), url(tailles[q])));
    expect(essais).toEqual([0.85, 0.75, 0.65]);
    expect(r?.qualite).toBe(0.65);
    expect(premiereQualiteQuiTient(() => url(300_000))).toBeNull();
  });

  test('each bar is its minutes over the larger of the included and the total', () => {
    expect(barresMinutes(100, 50, 25, 5)).toEqual([50, 25, 5]);
    expect(barresMinutes(100, 100, 60, 40)).toEqual([50, 30, 20]);
    expect(barresMinutes(0, 0, 0, 0)).toEqual([0, 0, 0]);
  });
});

describe('sign-in during a call', () => {
  const appels = (...phases: PhaseAppel[]) => phases.map((phase, i) => ({ id: `a${i}`, phase }) as AppelInstantane);
  test.each([
    ['no call', undefined, null],
    ['only ended calls', appels('termine', 'termine'), null],
    ['a call ringing', appels('sonne'), texteConnexionPendantAppel],
    ['a live call beside an ended one', appels('termine', 'en_cours'), texteConnexionPendantAppel],
    ['a held call', appels('attente'), texteConnexionPendantAppel],
    ['a call dialling', appels('numerotation'), texteConnexionPendantAppel],
  ])('%s', (_, liste, attendu) => {
    expect(avisConnexionPendantAppel(liste)).toBe(attendu);
  });
});
