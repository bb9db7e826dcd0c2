import { createHash } from 'node:crypto';
import { describe, expect, test } from 'vitest';
import { filtrerCarnet, lettre, lireEquipe } from '../src/contacts/regles';
import { hachagesNumeros, lireCarnet, numerosTelephone } from '../src/commun/carnet';
import { pointPresence } from '../src/commun/presence';

describe("the computer's contacts", () => {
  test('250 distinct numbers send only the first 200 codes, each SHA-256 of "tel:{international number}"', async () => {
    const numeros = Array.from({ length: 250 }, (_, i) => `06 ${String(10_000_000 + i).padStart(8, '0')}`);
    const { hachages, parHachage } = await hachagesNumeros(['06 12 34 56 78', '+33 6 12 34 56 78', ...numeros]);
    expect(hachages).toHaveLength(200);
    expect(new Set(hachages).size).toBe(200);
    expect(hachages[0]).toBe(createHash('sha256').update('tel:+33612345678').digest('hex'));
    expect(parHachage.get(hachages[1])).toBe('+33610000000');
    expect(parHachage.get(hachages[199])).toBe('+33610000198');
  });

  test('only a readable authorisation gives numbers, each number of a contact', () => {
    const contacts = [{ nom: 'Gwen', numeros: ['+33687654321', { numero: '0692 12 34 56' }] }];
    expect(numerosTelephone({ autorisation: 'limitee', contacts })).toEqual([
      { nom: 'Gwen', numero: '+33687654321' },
      { nom: 'Gwen', numero: '0692 12 34 56' },
    ]);
    expect(numerosTelephone({ autorisation: 'refusee', contacts })).toEqual([]);
  });
});

describe('team and address book', () => {
  test.each([
    ['succes', 'dispo'],
    ['vert', 'dispo'],
    ['ambre', 'pause'],
    ['attention', 'pause'],
    ['neutre', 'absent'],
    ['gris', 'absent'],
    ['danger', 'appel'],
    ['rouge', 'appel'],
    ['bleu', null],
  ])('tone %s is the dot %s', (ton, point) => {
    expect(pointPresence(ton)).toBe(point);
  });

  test('members come first; a station a member already holds is not repeated', () => {
    const equipe = lireEquipe({
      membres: [{ id: 'm1', nom: 'Morgane', numero: '201', cabinet: 'Cabinet Lemaout', joignable: true }],
      destinataires: [
        { nom: 'Morgane', numero: '201', agence: 'Quimper', joignable: true, statut: null },
        { nom: 'Accueil', numero: '200', agence: 'Quimper', groupe: null, joignable: true, statut: null },
        { nom: 'Yann', numero: '202', agence: 'Quimper', groupe: 'Conseil', joignable: false, statut: 'absent' },
      ],
    });
    expect(equipe.map((c) => [c.cle, c.groupe, c.point, c.fil])).toEqual([
      ['m:m1', 'Cabinet Lemaout', 'dispo', 'direct:membre:m1'],
      ['p:200', 'Quimper', 'dispo', 'direct:poste:200'],
      ['p:202', 'Quimper · Conseil', 'absent', 'direct:poste:202'],
    ]);
  });

  test('each row reads its status: the status label, else the dot, with "sans poste" for a colleague without a station', () => {
    const equipe = lireEquipe({
      membres: [
        { id: 'm1', nom: 'Morgane', numero: '201', statut: { libelle: 'En rendez-vous', ton: 'attention' } },
        { id: 'm2', nom: 'Gwen', numero: null, statut: { libelle: 'Télétravail', ton: 'succes' } },
        { id: 'm3', nom: 'Yann', numero: null, joignable: false, statut: null },
      ],
      destinataires: [{ nom: 'Accueil', numero: '200', joignable: true, statut: 'rouge' }],
    });
    expect(equipe.map((c) => [c.nom, c.etat])).toEqual([
      ['Morgane', 'En rendez-vous'],
      ['Gwen', 'Télétravail · sans poste'],
      ['Yann', 'Absent · sans poste'],
      ['Accueil', 'En appel'],
    ]);
  });

  test('filters, search and letters', () => {
    const carnet = lireCarnet({
      contacts: [
        { id: 'k1', nom: 'Loïc Guillou', numero: '+33698765432', origine: 'carnet', compte: null },
        { id: 'k2', nom: 'Élodie Pennec', numero: '+33611223344', origine: 'telephone', compte: { id: 'c9', identifiant: 'elodie' } },
        { id: 'k3', nom: 'Bureau Vannes', numero: null, origine: 'annuaire', societe: 'Kerlann', compte: null },
      ],
    });
    const noms = (f: 'tous' | 'app' | 'inviter', q = '') => filtrerCarnet(carnet, f, q).map((e) => e.nom);
    expect(noms('tous')).toEqual(['Bureau Vannes', 'Élodie Pennec', 'Loïc Guillou']);
    expect(noms('app')).toEqual(['Élodie Pennec']);
    expect(noms('inviter')).toEqual(['Loïc Guillou']);
    expect(noms('tous', 'elodie')).toEqual(['Élodie Pennec']);
    expect(noms('tous', 'kerlann')).toEqual(['Bureau Vannes']);
    expect(noms('tous', '98 76')).toEqual(['Loïc Guillou']);
    expect(['Élodie', 'loïc', '+33', ' '].map(lettre)).toEqual(['E', 'L', '#', '#']);
  });
});
