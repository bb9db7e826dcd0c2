import { afterEach, describe, expect, test, vi } from 'vitest';
import { abonnementDiffere } from '../src/pont/abonnement';
import { surLienV2 } from '../src/pont/evenements';
import { definirConfirmateur, estUrgence, garderTelephone, refusVisio, reprendreApresVisio } from '../src/pont/garde';
import { argumentsSalleVisio, notificationVisio } from '../src/pont/natif';
import type { Backend } from '../src/pont/types';

// A backend that records what reaches it; a room is open unless told otherwise.
function backendEssai(options: { salle?: boolean; fermetureLente?: boolean; numeros?: Record<string, string> } = {}) {
  const appels: { nom: string; args: unknown }[] = [];
  const b: Backend = {
    natif: true,
    appeler: (async (nom: string, args?: Record<string, unknown>) => {
      appels.push({ nom, args });
      if (nom === 'salle_visio_ouverte') return options.salle ?? true;
      if (nom === 'fermer_salle_visio' && options.fermetureLente) return new Promise(() => {});
      if (nom === 'etat') return { appels: Object.entries(options.numeros ?? {}).map(([id, numero]) => ({ id, numero, phase: 'attente' })) };
      return null;
    }) as Backend['appeler'],
    abonner: () => () => {},
    surLien: () => () => {},
    surEvenement: () => () => {},
    surVisio: () => () => {},
  };
  return { b: garderTelephone(b), brut: b.appeler, appels, noms: () => appels.map((a) => a.nom) };
}

afterEach(() => {
  definirConfirmateur(null);
  vi.useRealTimers();
});

describe('telephone guard', () => {
  test.each([
    ['1 12', true],
    ['(15)', true],
    ['116.117', true],
    ['3-9/19', false],
    ['0612345678', false],
    [undefined, false],
  ])('emergency %j', (n, attendu) => expect(estUrgence(n)).toBe(attendu));

  test('an emergency number closes the room without asking, waiting at most 1.5 s', async () => {
    vi.useFakeTimers();
    const demande = vi.fn(async () => false);
    definirConfirmateur(demande);
    const { b, noms } = backendEssai({ fermetureLente: true });
    const p = b.appeler('appeler', { numero: '1 12' });
    await vi.advanceTimersByTimeAsync(1499);
    expect(noms()).toEqual(['fermer_salle_visio']);
    await vi.advanceTimersByTimeAsync(1);
    await p;
    expect(noms()).toEqual(['fermer_salle_visio', 'appeler']);
    expect(demande).not.toHaveBeenCalled();
  });

  test('an ordinary number asks; a refusal fails with the text and invokes nothing more', async () => {
    const demande = vi.fn(async () => false);
    definirConfirmateur(demande);
    const { b, noms } = backendEssai();
    await expect(b.appeler('appeler', { numero: '0612345678' })).rejects.toThrow(refusVisio);
    expect(demande).toHaveBeenCalledWith('Quitter la visio pour appeler ?', 'Quitter la visio');
    expect(noms()).toEqual(['salle_visio_ouverte']);
  });

  test('consent closes the room, then calls', async () => {
    definirConfirmateur(async () => true);
    const { b, noms } = backendEssai();
    await b.appeler('appeler', { numero: '0612345678' });
    expect(noms()).toEqual(['salle_visio_ouverte', 'fermer_salle_visio', 'appeler']);
  });

  test('answering with no confirmer leaves the call ringing', async () => {
    const { b, noms } = backendEssai();
    expect(await b.appeler('decrocher', { id: 'a1' })).toBe('annulee');
    expect(noms()).toEqual(['salle_visio_ouverte']);
    const sansSalle = backendEssai({ salle: false });
    expect(await sansSalle.b.appeler('decrocher', { id: 'a1' })).toBe('fait');
    expect(sansSalle.noms()).toEqual(['salle_visio_ouverte', 'decrocher']);
  });

  test('putting on hold is never guarded; resuming asks', async () => {
    const demande = vi.fn(async () => false);
    definirConfirmateur(demande);
    const { b, noms } = backendEssai({ numeros: { a1: '0612345678' } });
    await b.appeler('attente', { id: 'a1', active: true });
    expect(noms()).toEqual(['attente']);
    expect(await b.appeler('attente', { id: 'a1', active: false })).toBeUndefined();
    expect(demande).toHaveBeenCalledWith("Quitter la visio pour reprendre l'appel ?", 'Quitter la visio');
    expect(noms()).not.toContain('fermer_salle_visio');
  });

  test('placing commands: refusal fails only for reprendre_place and rappeler_patient', async () => {
    definirConfirmateur(async () => false);
    const { b } = backendEssai({ numeros: { a1: '0612345678' } });
    await expect(b.appeler('rappeler_patient', { id: 'a1' })).rejects.toThrow(refusVisio);
    await expect(b.appeler('reprendre_place', { id: 'a1' })).rejects.toThrow(refusVisio);
    expect(await b.appeler('inviter', { id: 'a1', cible: '0612345678' })).toBeUndefined();
    const urgence = backendEssai({ numeros: { a2: '112' } });
    await urgence.b.appeler('rappeler_patient', { id: 'a2' });
    expect(urgence.noms()).toContain('rappeler_patient');
  });

  test('other commands pass straight through', async () => {
    const { b, noms } = backendEssai();
    await b.appeler('muet', { id: 'a1', actif: true });
    expect(noms()).toEqual(['muet']);
  });

  test('resuming after the room', async () => {
    const { brut, appels } = backendEssai();
    expect(await reprendreApresVisio(brut, 'a1', { confirmateur: async () => true })).toBe('fait');
    expect(appels.map((a) => a.nom)).toEqual(['salle_visio_ouverte', 'fermer_salle_visio', 'attente']);
    expect(appels.at(-1)).toEqual({ nom: 'attente', args: { id: 'a1', active: false } });
    expect(await reprendreApresVisio(brut, 'a1')).toBe('annulee');
  });
});

describe('native backend details', () => {
  test('the video room arguments as this host sends them', () => {
    expect(argumentsSalleVisio({ lien: 'l', appel: 'v1', espace: 'poste' })).toEqual({
      lien: 'l',
      appel: 'v1',
      natif: false,
      accesUrl: null,
      accesJeton: null,
      actions: [],
    });
  });

  test.each([
    ['visio_entrants', [{ id: 'v' }], { genre: 'entrants', entrants: [{ id: 'v' }] }],
    ['visio_entrants', 'x', { genre: 'entrants', entrants: [] }],
    ['visio_fermee', '', { genre: 'fermee', appel: null }],
    ['visio_action', { action: 'a_qor', appel: 'v' }, { genre: 'action', action: 'a_qor', appel: 'v' }],
    ['visio_action', { action: 'danser', appel: 'v' }, null],
    ['visio_accepter', '', null],
    ['visio_accepter', 'v', { genre: 'accepter', appel: 'v' }],
  ])('video notification %s %j', (nom, d, attendu) => expect(notificationVisio(nom, d)).toEqual(attendu));

  test('stopping before the registration completes: nothing arrives afterwards', async () => {
    let terminer!: (f: () => void) => void;
    const arretEffectif = vi.fn();
    const arret = abonnementDiffere(new Promise((r) => (terminer = r)));
    arret();
    terminer(arretEffectif);
    await Promise.resolve();
    await Promise.resolve();
    expect(arretEffectif).toHaveBeenCalledTimes(1);
  });

  test('group links: the kept link once at subscription, then every event clears it', async () => {
    const appels: string[] = [];
    let emettre!: (d: unknown) => void;
    const invoquer = (async (nom: string) => {
      appels.push(nom);
      return appels.length === 1 ? { genre: 'groupe', jeton: 'g1' } : { genre: 'autre', jeton: 'x' };
    }) as never;
    const recus: unknown[] = [];
    surLienV2(invoquer, (l) => recus.push(l), (_n, f) => {
      emettre = f;
      return () => {};
    });
    await Promise.resolve();
    await Promise.resolve();
    emettre({ genre: 'message', jeton: 'm1' });
    await Promise.resolve();
    expect(recus).toEqual([{ genre: 'groupe', jeton: 'g1' }, { genre: 'message', jeton: 'm1' }]);
    expect(appels).toEqual(['lien_v2_en_attente', 'lien_v2_en_attente']);
  });
});
