import { afterEach, describe, expect, test } from 'vitest';
import { appelEnDoubleAppel } from '../src/contexte/appels';
import { ligneEtat } from '../src/appels/appel';
import { Simulateur } from '../src/simulateur/simulateur';
import type { AppelInstantane } from '../src/pont/types';

const appel = (id: string, phase: AppelInstantane['phase']) => ({ id, phase }) as AppelInstantane;

let sims: Simulateur[] = [];
afterEach(() => {
  sims.forEach((s) => s.arreter());
  sims = [];
});

/** A simulator whose calls are those given (id, phase, conference). */
function avecAppels(appels: [string, AppelInstantane['phase'], boolean?][]): Simulateur {
  const s = new Simulateur('repos', {});
  sims.push(s);
  (s as unknown as { etat: { appels: AppelInstantane[] } }).etat.appels = appels.map(
    ([id, phase, conference]) => ({ id, phase, conference: conference === true }) as AppelInstantane,
  );
  return s;
}

const phases = (s: Simulateur) => Object.fromEntries(((s.instantane() as { appels: AppelInstantane[] }).appels ?? []).map((a) => [a.id, a.phase]));

describe('hold and resume, one intent each', () => {
  // The page sends one command; the program (here its simulator, as the core does) holds the calls in progress
  // before a call taken back or answered, and keeps a conference together.
  test.each([
    ['reprise avec un appel en cours', [['a', 'attente'], ['b', 'en_cours']], 'attente', { id: 'a', active: false }, { a: 'en_cours', b: 'attente' }],
    ['reprise seule', [['a', 'attente'], ['c', 'sonne']], 'attente', { id: 'a', active: false }, { a: 'en_cours', c: 'sonne' }],
    ['mise en attente', [['a', 'en_cours'], ['b', 'attente']], 'attente', { id: 'a', active: true }, { a: 'attente', b: 'attente' }],
    ['conférence tenue ensemble', [['a', 'en_cours', true], ['b', 'en_cours', true]], 'attente', { id: 'a', active: true }, { a: 'attente', b: 'attente' }],
    ['conférence reprise ensemble', [['a', 'attente', true], ['b', 'attente', true], ['c', 'en_cours']], 'attente', { id: 'b', active: false }, { a: 'en_cours', b: 'en_cours', c: 'attente' }],
    ['réponse pendant un appel', [['a', 'en_cours'], ['b', 'attente'], ['c', 'sonne']], 'decrocher', { id: 'c' }, { a: 'attente', b: 'attente', c: 'sonne' }],
  ] as const)('%s', async (_, appels, commande, args, attendu) => {
    const s = avecAppels(appels.map((x) => [...x]) as [string, AppelInstantane['phase'], boolean?][]);
    await s.executer(commande, { ...args });
    expect(phases(s)).toEqual(attendu);
  });

  test('the banner offers the call ringing while another is current, never one ringing alone', () => {
    expect(appelEnDoubleAppel([appel('a', 'attente'), appel('c', 'sonne')])?.id).toBe('c');
    expect(appelEnDoubleAppel([appel('c', 'sonne')])).toBeUndefined();
    expect(appelEnDoubleAppel([appel('a', 'termine'), appel('c', 'sonne')])).toBeUndefined();
  });

  // Until the engine has confirmed a hold or resume, the call's line says it is on its way, never that it is done.
  test.each([
    ['attente', true, 'Mise en attente…'],
    ['en_cours', true, 'Reprise…'],
    ['attente', false, 'En attente'],
    ['en_cours', false, 'En appel'],
  ] as const)('%s, not yet confirmed: %s', (phase, basculeEnCours, texte) => {
    expect(ligneEtat({ id: 'a', phase, basculeEnCours } as AppelInstantane, true)).toBe(texte);
  });
});
