import { readFileSync } from 'node:fs';
import { describe, expect, test } from 'vitest';
import { ecartsInstantane, lireInstantane } from '../src/pont/instantane';
import { scenes } from '../src/simulateur/donnees';
import { Simulateur } from '../src/simulateur/simulateur';

// The program's own text for a fixed state, kept beside its C++ test (which fails when the program's text changes).
const texteProgramme = readFileSync(new URL('../../tests/coeur/etat_fixe.json', import.meta.url), 'utf8');

describe('the snapshot reader', () => {
  test("reads the program's fixed state with no departure from the page's shape", () => {
    const i = lireInstantane(JSON.parse(texteProgramme));
    expect(ecartsInstantane(i)).toEqual([]);
    expect([i.appels?.[0].phase, i.appels?.[0].nom, i.manquesNonVus, i.standard?.configure, i.poste?.messagerie.nonLus, i.poste?.occupant?.partage]).toEqual([
      'sonne',
      'Dupont "D"',
      1,
      false,
      0,
      false,
    ]);
  });

  test('every scene of the simulator has the shape the page reads', () => {
    for (const scene of scenes) {
      const sim = new Simulateur(scene, {});
      expect([scene, ecartsInstantane(sim.instantane())]).toEqual([scene, []]);
      sim.arreter();
    }
  });

  test.each([
    [{ appels: [{ id: 'a', phase: 'perdu' }] }, ['appels[0].phase : une valeur parmi sonne, numerotation, en_cours, attente, transfert, termine attendue']],
    [{ appels: [{ phase: 'sonne' }] }, ['appels[0].id : absent']],
    [{ standard: { configure: 'oui', etat: 'inscrit', detail: null, identite: null, fiche: null } }, ['standard.configure : booleen attendu']],
    [{ standard: null, poste: { filAOuvrir: null, messagerie: { revision: 1, disponible: true }, occupant: null, contacts: {}, sortie: null } }, ['poste.messagerie.nonLus : absent', 'poste.contacts : liste attendue']],
    [{ annuaire: { destinataires: [{ nom: 'Accueil', numero: 200 }] } }, ['annuaire.destinataires[0].numero : texte attendu']],
    [{ reglages: [] }, ['reglages : objet attendu']],
  ])('a departure is named by its path: %j', (brut, attendu) => expect(ecartsInstantane(brut)).toEqual(attendu));
});
