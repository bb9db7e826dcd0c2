import { afterEach, describe, expect, test, vi } from 'vitest';
import { scenes } from '../src/simulateur/donnees';
import { Simulateur } from '../src/simulateur/simulateur';

let sims: Simulateur[] = [];
function sim(scene = 'repos', p = {}) {
  const s = new Simulateur(scene, p);
  sims.push(s);
  return s;
}
afterEach(() => {
  sims.forEach((s) => s.arreter());
  sims = [];
  vi.useRealTimers();
});

describe('simulator', () => {
  test('its commands and scenes', () => {
    // The table's names it answers, the end-to-end ones included.
    expect(sim().commandes()).toHaveLength(157);
    expect(scenes).toHaveLength(28);
    for (const s of scenes) expect(sim(s).instantane().simule).toBe(true);
  });

  test('journal first, codes masked; unknown commands and calls fail with their texts', async () => {
    const s = sim();
    expect(await s.executer('version_appli')).toBe('simulation');
    await s.executer('code_app_definir', { code: '4827' });
    await expect(s.executer('fenetre_active', { active: true })).rejects.toBe('Commande inconnue : fenetre_active');
    await expect(s.executer('journaliser_erreur', { texte: 'x' })).rejects.toBe('Commande inconnue : journaliser_erreur');
    await expect(s.executer('decrocher', { id: 'zz' })).rejects.toBe('Appel introuvable');
    expect(s.journal).toEqual([
      { cmd: 'version_appli', args: {} },
      { cmd: 'code_app_definir', args: '[masqué]' },
      { cmd: 'fenetre_active', args: { active: true } },
      { cmd: 'journaliser_erreur', args: { texte: 'x' } },
      { cmd: 'decrocher', args: { id: 'zz' } },
    ]);
  });

  test('a subscriber hears at once, then after every command; answering takes effect after 450 ms', async () => {
    vi.useFakeTimers();
    const s = sim('entrant');
    const recus: unknown[] = [];
    s.abonner((i) => recus.push(i.appels?.[0]?.phase));
    expect(recus).toEqual(['sonne']);
    await s.executer('decrocher', { id: 'a1' });
    expect(recus.at(-1)).toBe('sonne');
    await vi.advanceTimersByTimeAsync(449);
    expect(s.instantane().appels?.[0].phase).toBe('sonne');
    await vi.advanceTimersByTimeAsync(1);
    expect(s.instantane().appels?.[0].phase).toBe('en_cours');
    expect(recus.at(-1)).toBe('en_cours');
  });

  test('registration 900 ms after an account is stored', async () => {
    vi.useFakeTimers();
    const s = sim('non-configure');
    await s.executer('enregistrer_compte_standard', { compte: { serveur: 's.example:5070', utilisateur: 'u', motDePasse: 'p' } });
    await vi.advanceTimersByTimeAsync(899);
    expect((s.instantane().standard as { etat: string }).etat).toBe('inscription');
    await vi.advanceTimersByTimeAsync(1);
    expect((s.instantane().standard as { etat: string }).etat).toBe('inscrit');
  });

  test('an open room holds the microphone, except for emergency numbers', async () => {
    const s = sim('visio');
    await expect(s.executer('appeler', { numero: '0612345678' })).rejects.toBe(
      'Une visio est ouverte et tient le micro : quittez la visio pour appeler.',
    );
    expect(typeof (await s.executer('appeler', { numero: '1 12' }))).toBe('string');
    const id = s.simulerEntrant();
    await expect(s.executer('decrocher', { id })).rejects.toBe('Une visio est ouverte et tient le micro : quittez la visio pour répondre.');
  });

  test('a cut network: the switch fails and video commands say so', async () => {
    const s = sim();
    s.couperReseau(true);
    expect(s.instantane().standard).toMatchObject({ etat: 'echec', detail: 'Le standard ne répond pas.' });
    await expect(s.executer('visio_etat')).rejects.toBe('Le standard ne répond pas : nouvel essai dans un instant.');
  });

  test('quality drifts every 2 s within its bounds', async () => {
    vi.useFakeTimers();
    const s = sim('en-cours');
    for (let i = 0; i < 50; i++) {
      await vi.advanceTimersByTimeAsync(2000);
      const a = s.instantane().appels![0] as { perte: number; gigue: number; qualite: string };
      expect(a.perte).toBeGreaterThanOrEqual(0);
      expect(Math.round(a.perte * 10) / 10).toBe(a.perte);
      expect(a.gigue).toBeGreaterThanOrEqual(1);
      expect(Number.isInteger(a.gigue)).toBe(true);
      expect(a.qualite).toBe(a.perte < 1 && a.gigue < 30 ? 'bonne' : a.perte < 3 ? 'moyenne' : 'mauvaise');
    }
  });

  test('capabilities honour capacites=aucune', async () => {
    const tout = (await sim().executer('v2_requete', { espace: 'compte', methode: 'GET', chemin: '/comptes/v2/capacites' })) as { corps: { fonctions: object } };
    expect(Object.keys(tout.corps.fonctions)).toHaveLength(63);
    const rien = (await sim('repos', { capacites: 'aucune' }).executer('v2_requete', { espace: 'compte', methode: 'GET', chemin: '/comptes/v2/capacites' })) as { corps: { fonctions: object } };
    expect(rien.corps.fonctions).toEqual({});
  });
});
