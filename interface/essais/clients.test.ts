import { describe, expect, test } from 'vitest';
import { lireFiche, normaliserCodeCabinet, resumeFiche, libelleCanal } from '../src/clients/fiche';
import { lireCabinets } from '../src/clients/Espaces';
import { cartesGeneriques } from '../src/clients/FicheClient';
import { cheminFicheLogiciel, lireDossiersClient, texteDossiersIllisibles } from '../src/clients/FicheLogiciel';
import { capacitesVides, requeteV2 } from '../src/services/requetes';
import { lireNotes } from '../src/clients/NotesAppel';

describe('client card summary', () => {
  test.each([
    [{ disponible: true, client: { id: 'c1', depuis: '2019-03-01' } }, 'Dorsaline · client depuis 2019'],
    [{ disponible: true, client: { id: 'c1' } }, 'Dorsaline'],
    [{ disponible: true, client: { id: 'c1', depuis: 'bientôt' } }, 'Dorsaline'],
  ])('%o reads its source as %s', (fiche, source) => expect(resumeFiche(lireFiche(fiche)).source).toBe(source));

  test('contracts are distinct labels joined; the last case prefers a claim, then a case, then a subject', () => {
    const f = lireFiche({
      disponible: true,
      contrats: [{ type: { libelle: 'Habitation' } }, { type: { libelle: 'Auto' } }, { type: { libelle: 'Habitation' } }, 42],
      sinistres: [{ nature: 'Dégât des eaux', statut: 'en cours' }],
      dossiers: [{ produit: 'Auto', statut: 'clos' }],
    });
    expect(resumeFiche(f)).toEqual({ source: 'Dorsaline', contrats: 'Habitation · Auto', dernierDossier: 'Dégât des eaux · en cours' });
    expect(resumeFiche(lireFiche({ dossiers: [{ produit: 'Auto', statut: 'clos' }] })).dernierDossier).toBe('Auto · clos');
    expect(resumeFiche(lireFiche({ client: { id: 'x', sujets: [{ libelle: 'Résiliation', etat: 'à traiter' }] } })).dernierDossier).toBe('Résiliation · à traiter');
    expect(resumeFiche(lireFiche({})).dernierDossier).toBeNull();
  });

  test('a card that is not an object reads as unavailable; the name falls back to the client record', () => {
    for (const v of [null, 'x', 3, []]) expect(lireFiche(v)).toMatchObject({ disponible: false, nom: null, contrats: [] });
    expect(lireFiche({ client: { id: 'c', prenom: 'Annaïg', nom: 'Cornec' } }).nom).toBe('Annaïg Cornec');
    // The relay's exchanges may carry `objet` instead of `resume`.
    expect(lireFiche({ echanges: [{ canal: 'EMAIL', objet: 'Devis' }] }).echanges).toEqual([{ canal: 'E-mail', resume: 'Devis', date: null }]);
  });

  test.each([
    ['APPEL', 'Appel'],
    ['WHATSAPP', 'WhatsApp'],
    ['SMS', 'SMS'],
    ['MESSAGE', 'Message'],
    ['EMAIL', 'E-mail'],
    ['FAX', 'autre'],
    [null, 'autre'],
  ])('channel %s reads %s', (canal, libelle) => expect(libelleCanal(canal)).toBe(libelle));

  test('generic cards come only from a call in generic mode', () => {
    const cartes = [{ logiciel: 'Doctolib', lien: 'https://x.example/p', Patient: 'Mme Le Bihan', rdv: 3 }, { lien: 'sans logiciel' }];
    expect(cartesGeneriques({ appelService: 'generique', cartes })).toEqual([{ logiciel: 'Doctolib', lien: 'https://x.example/p', champs: [['Patient', 'Mme Le Bihan']] }]);
    expect(cartesGeneriques({ appelService: 'ancien', cartes })).toEqual([]);
  });
});

describe('firm codes of client spaces', () => {
  test.each([
    ['qor-a73b-k9qx', 'QOR-A73B-K9QX'],
    [' QOR A73B K9QX ', 'QOR-A73B-K9QX'],
    ['a73bk9qx', 'A73BK9QX'],
    // I and L read as 1, O as 0 in the body, never in the prefix.
    ['OIL-A73B-K9QO', 'OIL-A73B-K9Q0'],
    ['A7IBK9QL', 'A71BK9Q1'],
    ['A73BK9QU', null],
    ['A73BK9Q', null],
    ['QOR-A73B-K9QXZ', null],
    ['QÖR-A73B-K9QX', null],
    ['', null],
    ['A'.repeat(70), null],
  ])('%s normalises to %s', (code, attendu) => expect(normaliserCodeCabinet(code)).toBe(attendu));
});

describe('linked firms', () => {
  test('entries with an unsafe id or no name are left out', () => {
    const corps = {
      cabinets: [
        { id: 'k1', cabinet: 'Cabinet Lemaout', ville: 'Quimper', relieLe: '2025-09-12T09:00:00Z' },
        { id: '../k2', cabinet: 'Piège' },
        { id: 'k3', cabinet: '' },
        { id: 'k4 x', cabinet: 'Espace' },
      ],
    };
    expect(lireCabinets(corps).map((k) => k.id)).toEqual(['k1']);
    expect(lireCabinets([{ id: 'k5', cabinet: 'Direct' }])[0]).toMatchObject({ id: 'k5', ville: '', telephone: null });
  });
});

describe('call notes', () => {
  test('notes read from a list or a `notes` member; entries without text are skipped', () => {
    expect(lireNotes({ notes: [{ id: 'n1', texte: 'Rappelé', auteur: 'Morgane' }, { id: 'n2' }, { note: 'Devis envoyé' }, 'x'] })).toEqual([
      { id: 'n1', texte: 'Rappelé', auteur: 'Morgane' },
      { id: '2', texte: 'Devis envoyé', auteur: '' },
    ]);
    expect(lireNotes([{ texte: 'Seule' }])).toEqual([{ id: '0', texte: 'Seule', auteur: '' }]);
    expect(lireNotes({ notes: 'aucune' })).toEqual([]);
  });
});

describe("a client's cases and the card's route", () => {
  const cle = { source: 'Dorsaline', cabinet: 'Cabinet Lemaout', id: 'client-c1' };
  // The answer v2_requete gives, or the text it fails with (a service that closed the connection).
  const lire = async (reponse: { statut: number; corps: unknown } | string) => {
    const envoyes: unknown[] = [];
    const invoquer = (async (_nom: string, a: unknown) => {
      envoyes.push(a);
      if (typeof reponse === 'string') throw reponse;
      return reponse;
    }) as Parameters<typeof requeteV2>[0];
    const lecture = await lireDossiersClient((m, chemin, o) => requeteV2(invoquer, capacitesVides(), 'poste', m, `/postes/v2${chemin}`, o), cle);
    return { lecture, envoyes };
  };

  test('GET /dossiers by the client keys; each case as product and state', async () => {
    const { lecture, envoyes } = await lire({ statut: 200, corps: { dossiers: [{ produit: 'Auto', statut: 'Signé', date: null, numero: 'C-1' }, { produit: 'Habitation' }, { statut: 'sans produit' }, 'x'] } });
    expect(lecture).toEqual({ etat: 'lus', dossiers: ['Auto · Signé', 'Habitation'] });
    expect(envoyes).toEqual([
      {
        espace: 'poste',
        methode: 'GET',
        chemin: '/postes/v2/dossiers',
        requete: [
          ['source', 'Dorsaline'],
          ['cabinet', 'Cabinet Lemaout'],
          ['id', 'client-c1'],
        ],
      },
    ]);
  });

  test.each([
    ['a 200 whose body is not a list of cases', { statut: 200, corps: { dossiers: 'tronque' } }, { etat: 'echec', message: texteDossiersIllisibles }],
    ['a 200 with no body', { statut: 200, corps: null }, { etat: 'echec', message: texteDossiersIllisibles }],
    ['a service that closed the connection', 'Le service ne répond pas. Vérifiez la connexion.', { etat: 'echec', message: 'Le service ne répond pas. Vérifiez la connexion.' }],
    ['a server failure', { statut: 503, corps: {} }, { etat: 'echec', message: 'Le service ne répond pas. Réessayez dans un instant.' }],
    ['a refusal', { statut: 403, corps: {} }, { etat: 'echec', message: "Vous n'avez pas le droit de faire cela." }],
    ['a service without the route', { statut: 404, corps: {} }, { etat: 'absents' }],
  ] as const)('%s', async (_cas, reponse, attendu) => {
    expect((await lire(reponse)).lecture).toEqual(attendu);
  });

  test('the caller-card route when the service names it, else the client search card', () => {
    const avec = capacitesVides();
    avec.fonctions.add('ficheAppelant');
    expect(cheminFicheLogiciel(avec)).toEqual({ chemin: '/fiche-appelant', fonction: 'ficheAppelant' });
    expect(cheminFicheLogiciel(capacitesVides())).toEqual({ chemin: '/clients/fiche' });
    expect(cheminFicheLogiciel(null)).toEqual({ chemin: '/clients/fiche' });
  });
});
