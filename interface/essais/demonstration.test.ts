import { afterEach, describe, expect, test } from 'vitest';
import { invoquerDirect } from '../src/pont/canal';

const global = globalThis as unknown as { window?: Record<string, unknown> };

afterEach(() => {
  delete global.window;
});

describe('direct invocations outside the program', () => {
  test('end-to-end commands and the owner confirmation reach the demonstration stand-in, with its journal', async () => {
    global.window = {};
    await expect(invoquerDirect('biometrie_confirmer', { raison: 'Déverrouiller Tarvenn' })).resolves.toEqual({ ok: true });
    await invoquerDirect('e2e_envoyer', { conversationId: 'demo-famille', texte: 'Bien reçu' });
    const fil = await invoquerDirect<{ texte: string }[]>('e2e_historique', { conversationId: 'demo-famille' });
    expect(fil.map((m) => m.texte)).toEqual(['On se voit dimanche ?', 'Oui, à midi.', 'Bien reçu']);
    await expect(invoquerDirect('e2e_inexistante', {})).rejects.toBe('Commande inconnue : e2e_inexistante');
    const demo = (global.window as { __tarvennDemo: { journal: { cmd: string }[] } }).__tarvennDemo;
    expect(demo.journal.map((j) => j.cmd)).toEqual(['biometrie_confirmer', 'e2e_envoyer', 'e2e_historique', 'e2e_inexistante']);
  });

  test('personal groups: created once with their members, filled only when known on this device', async () => {
    global.window = {};
    await expect(invoquerDirect('e2e_creer', { conversationId: 'g-1', membres: ['c-gwen'] })).resolves.toEqual([]);
    await expect(invoquerDirect('e2e_creer', { conversationId: 'g-1', membres: [] })).rejects.toMatch(/^MLS : /);
    await expect(invoquerDirect('e2e_ajouter', { conversationId: 'g-2', membres: ['c-yann'] })).rejects.toBe('conversation inconnue sur cet appareil');
    await expect(invoquerDirect('e2e_ajouter', { conversationId: 'g-1', membres: 'c-yann' })).rejects.toBeTypeOf('string');
    await expect(invoquerDirect('e2e_ajouter', { conversationId: 'g-1', membres: ['c-yann', 'c-gwen'] })).resolves.toEqual([]);
    const demo = (global.window as { __tarvennDemo: { groupes: Map<string, string[]> } }).__tarvennDemo;
    expect([...demo.groupes]).toEqual([['g-1', ['c-gwen', 'c-yann']]]);
  });

  test('report proofs: one per received message named, none for the user’s own', async () => {
    global.window = {};
    const preuves = await invoquerDirect<{ idClient: string }[]>('e2e_preuves_signalement', { conversationId: 'demo-famille', messages: ['m1', 'm2', 'inconnu'] });
    expect(preuves.map((p) => p.idClient)).toEqual(['m1']);
  });

  test('other direct commands fail as unknown', async () => {
    global.window = {};
    await expect(invoquerDirect('notifications_systeme', {})).rejects.toBe('Commande inconnue : notifications_systeme');
    expect((global.window as Record<string, unknown>).__tarvennDemo).toBeUndefined();
  });
});
