import { describe, expect, test, vi } from 'vitest';
import { nomsFonctions } from '../src/services/fonctions';
import { capacitesVides, delaiCapacites, lireCapacites, lireReponseV2, requeteV2 } from '../src/services/requetes';

describe('service answers', () => {
  test.each([
    [200, { a: 1 }, undefined, { etat: 'ok', v: { a: 1 } }],
    [204, null, 'carnet', { etat: 'ok', v: null }],
    [404, {}, undefined, { etat: 'indisponible' }],
    [404, {}, 'carnet', { etat: 'refus', statut: 404, message: 'Introuvable.', corps: {} }],
    [500, {}, undefined, { etat: 'injoignable', statut: 500, message: 'Le service ne répond pas. Réessayez dans un instant.' }],
    [
      503,
      { motif: 'INDISPONIBLE' },
      undefined,
      { etat: 'injoignable', statut: 503, code: 'INDISPONIBLE', message: "La recherche des clients n'est pas disponible pour le moment. Réessayez dans un instant." },
    ],
    [429, { motif: 'TROP', reessayerDans: 1 }, undefined, { etat: 'refus', statut: 429, code: 'TROP', message: 'Trop de recherches : réessayez dans 1 seconde.' }],
    [429, { motif: 'TROP', reessayerDans: 2.2 }, undefined, { etat: 'refus', statut: 429, code: 'TROP', message: 'Trop de recherches : réessayez dans 3 secondes.' }],
    [429, { motif: 'TROP' }, undefined, { etat: 'refus', statut: 429, code: 'TROP', message: 'Trop de recherches : réessayez dans une minute.' }],
    [403, { code: 'INTERDIT' }, undefined, { etat: 'refus', statut: 403, code: 'INTERDIT', message: "Cet identifiant n'est pas autorisé" }],
    [403, { erreur: 'SANS_DROIT' }, undefined, { etat: 'refus', statut: 403, code: 'SANS_DROIT', message: "Vous n'avez pas le droit de faire cela." }],
    [409, { message: 'inconnu' }, undefined, { etat: 'refus', statut: 409, message: "Quelqu'un a modifié cet élément entre-temps. Rechargez." }],
    [400, { message: 'nom trop court' }, undefined, { etat: 'refus', statut: 400, message: 'Nom trop court' }],
    [401, {}, undefined, { etat: 'refus', statut: 401, message: 'Votre session a expiré. Reconnectez-vous.' }],
    [418, {}, undefined, { etat: 'refus', statut: 418, message: "La demande n'a pas abouti." }],
  ])('%i %j (feature %s)', (statut, corps, fonction, attendu) => {
    const r = lireReponseV2(statut, corps, fonction);
    if (r.etat === 'refus') delete r.corps;
    const a = { ...attendu } as Record<string, unknown>;
    delete a.corps;
    expect(r).toEqual(a);
  });

  test.each([
    ['LECTURE_SEULE', 'Votre cabinet est suspendu : la messagerie du cabinet est en lecture seule.'],
    ['FORFAIT_EPUISE', 'Le forfait Qor du cabinet est atteint pour ce mois-ci.'],
    ['SANS_CABINET', "Réservé aux membres d'un cabinet."],
    ['DEJA_VU', "Déjà ouvert : ce contenu ne s'affichait qu'une fois."],
    ['RECHERCHE', "Cette recherche n'est pas valable : tapez entre 2 et 60 caractères."],
    ['COMPTE_SUSPENDU', 'Votre compte est suspendu : la recherche des clients est fermée.'],
  ])('reason %s', (motif, texte) => {
    expect(lireReponseV2(403, { motif, message: 'ignoré' })).toMatchObject({ etat: 'refus', code: motif, message: texte });
  });
});

describe('requests', () => {
  const repondant = (statut: number, corps: unknown) => {
    const appels: unknown[] = [];
    const f = vi.fn(async (_nom: string, args: unknown) => {
      appels.push(args);
      return { statut, corps };
    });
    return { f: f as never, appels };
  };

  test('a request carries the pass-through arguments; GET has no body, others {} by default', async () => {
    const { f, appels } = repondant(200, { ok: 1 });
    await requeteV2(f, null, 'compte', 'GET', '/comptes/v2/profil', { requete: [['a', '1'], ['b', '']] });
    await requeteV2(f, null, 'poste', 'POST', '/postes/v2/notes');
    expect(appels).toEqual([
      { espace: 'compte', methode: 'GET', chemin: '/comptes/v2/profil', requete: [['a', '1']] },
      { espace: 'poste', methode: 'POST', chemin: '/postes/v2/notes', requete: [], corps: {} },
    ]);
  });

  test.each(['/comptes/v2/../secret', '/comptes/v2/a b', '/ailleurs/v2/x', '/comptes/v2', '/comptes/v2/x?y=1', '/api/v1/app/x.json'])(
    'a path like %j is refused unsent',
    async (chemin) => {
      const { f, appels } = repondant(200, {});
      expect(await requeteV2(f, null, 'compte', 'GET', chemin)).toEqual({ etat: 'injoignable', message: 'Le service ne répond pas.', statut: 0 });
      expect(appels).toEqual([]);
    },
  );

  test('a missing feature answers unavailable without sending; a failure to send reads as unreachable', async () => {
    const { f, appels } = repondant(200, {});
    expect(await requeteV2(f, capacitesVides(), 'compte', 'GET', '/comptes/v2/carnet', { fonction: 'carnet' })).toEqual({ etat: 'indisponible' });
    expect(appels).toEqual([]);
    const echec = (async () => {
      throw 'Session absente';
    }) as never;
    expect(await requeteV2(echec, null, 'compte', 'GET', '/comptes/v2/carnet')).toMatchObject({ etat: 'injoignable', message: 'Session absente' });
  });

  test('capabilities: only the known names, only when exactly true; a failure gives the empty record', () => {
    const c = lireCapacites(200, { version: 'v1', niveau: 'compte', fonctions: { carnet: true, groupes: 'true', inconnue: true, e2e: 1 } });
    expect([...c.fonctions]).toEqual(['carnet']);
    expect(c.niveau).toBe('compte');
    expect(delaiCapacites(c)).toBe(600_000);
    const vide = lireCapacites(404, { fonctions: { carnet: true } });
    expect(vide).toEqual(capacitesVides());
    expect(delaiCapacites(vide)).toBe(30_000);
    // A service that does not answer leaves its features unknown, not absent: a request naming one is sent
    // and comes back unreachable, never "not yet available".
    for (const statut of [500, 503, 0, Number.NaN]) expect(lireCapacites(statut, { fonctions: { carnet: true } })).toEqual({ ...capacitesVides(), injoignable: true });
  });

  test('with the service unreachable a request naming a feature is still sent', async () => {
    const { f, appels } = repondant(200, { ok: 1 });
    const injoignable = lireCapacites(0, undefined);
    expect(await requeteV2(f, injoignable, 'compte', 'POST', '/api/v1/app/rejoindre', { fonction: 'rejoindre', corps: { jeton: 'x' } })).toEqual({ etat: 'ok', v: { ok: 1 } });
    expect(appels).toHaveLength(1);
    expect(nomsFonctions).toHaveLength(63);
  });
});
