import { describe, expect, test } from 'vitest';
import { aucuneCapacite, capacitesFil, nomsCapacites, type SourceFil } from '../src/discussions/capacites';
import * as E from '../src/commun/etatsFils';
import { apercuLigne, lireMessagesFil, texteMessage, texteNonLus } from '../src/discussions/fils';
import { lireDemandeFil } from '../src/discussions/demandeFil';
import { lirePartieSpeciale } from '../src/discussions/partiesSpeciales';
import { texteEchec } from '../src/services/requetes';
import { EtatsFilsSimules } from '../src/simulateur/etatsFils';

const etat = (x: Partial<E.EtatFil>): E.EtatFil => ({ ...E.etatVide, ...x });

describe('the rows’ states', () => {
  test('GET /etats is read loosely: ids required, flags only when exactly true, a bad count reads 0', () => {
    const etats = E.lireEtats({
      etats: [
        { id: 'g1', nonLus: 4, epingle: true, silencieux: true, silenceJusqua: '2026-12-15T08:00:00Z', archive: false },
        { id: 'direct:poste:201', nonLus: -1, epingle: 'oui', archive: true },
        { nonLus: 3 },
        { id: '', nonLus: 1 },
        { id: 'g2', nonLus: 1.5, silencieux: true, silenceJusqua: '' },
      ],
    });
    expect([...etats.keys()]).toEqual(['g1', 'direct:poste:201', 'g2']);
    expect(etats.get('g1')).toEqual({ nonLus: 4, epingle: true, silencieux: true, silenceJusqua: '2026-12-15T08:00:00Z', archive: false });
    expect(etats.get('direct:poste:201')).toEqual(etat({ archive: true }));
    expect(etats.get('g2')).toEqual(etat({ silencieux: true }));
    expect(E.lireEtats({ etats: 'non' }).size).toBe(0);
    expect(E.lireEtats(null).size).toBe(0);
  });

  test.each([
    [0, true],
    [1, true],
    [2, true],
    [3, false],
    [4, false],
  ])('with %i other rows pinned, one more may be pinned: %s', (n, attendu) => {
    const etats = new Map(Array.from({ length: n }, (_, i) => [`g${i}`, etat({ epingle: true })] as const));
    etats.set('autre', etat({ archive: true }));
    expect(E.peutEpingler(etats, 'nouvelle')).toBe(attendu);
  });

  test('a row already pinned does not count against itself: unpinning or pinning again the third is allowed', () => {
    const etats = new Map([['a', etat({ epingle: true })], ['b', etat({ epingle: true })], ['c', etat({ epingle: true })]]);
    expect(E.peutEpingler(etats, 'c')).toBe(true);
    expect(E.peutEpingler(etats, 'd')).toBe(false);
  });

  test.each([
    ['not muted', etat({}), false],
    ['muted for good', etat({ silencieux: true }), true],
    ['muted until later', etat({ silencieux: true, silenceJusqua: '2026-12-15T10:00:00Z' }), true],
    ['a mute that ended', etat({ silencieux: true, silenceJusqua: '2026-12-15T08:59:59Z' }), false],
    ['an end that does not read', etat({ silencieux: true, silenceJusqua: 'demain' }), true],
  ])('%s', (_cas, e, attendu) => expect(E.estSilencieux(e, Date.parse('2026-12-15T09:00:00Z'))).toBe(attendu));

  test('the mute durations end 8 hours and a week later; "Toujours" has no end', () => {
    const t = Date.parse('2026-12-15T09:00:00Z');
    expect(E.silences.map((s) => [s.libelle, E.finSilence(s.duree, t)])).toEqual([
      ['8 heures', '2026-12-15T17:00:00.000Z'],
      ['1 semaine', '2026-12-22T09:00:00.000Z'],
      ['Toujours', null],
    ]);
  });

  test('pinned rows come first in their order; archived ones only in the archive', () => {
    const lignes = ['a', 'b', 'c', 'd', 'e'].map((id) => ({ id }));
    const etats = new Map([['c', etat({ epingle: true })], ['e', etat({ epingle: true })], ['b', etat({ archive: true })], ['d', etat({ archive: true, epingle: true })]]);
    expect(E.rangerLignes(lignes, etats).map((l) => l.id)).toEqual(['c', 'e', 'a']);
    expect(E.rangerLignes(lignes, etats, true).map((l) => l.id)).toEqual(['d', 'b']);
  });

  test.each([
    [1, '1', '1 non lus'],
    [99, '99', '99 non lus'],
    [100, '99+', '100 non lus'],
    [1234, '99+', '1234 non lus'],
  ])('%i unread: badge %s, read aloud "%s"', (n, badge, libelle) => {
    expect(texteNonLus(n)).toBe(badge);
    expect(E.libelleNonLus(n)).toBe(libelle);
  });
});

describe('a row’s preview', () => {
  test.each([
    ['Vous', '*Bonjour* _toi_', 'Vous : Bonjour toi'],
    ['Yann Kerbrat', '> cité\n- un\n- deux', 'Yann Kerbrat : cité un deux'],
    [null, '`a*b*c`', 'a*b*c'],
    ['', 'Message supprimé', 'Message supprimé'],
  ])('%s with %j reads %j, without markup on one line', (auteur, texte, attendu) => {
    expect(apercuLigne(auteur, texte)).toBe(attendu);
  });
});

describe('the capabilities of a thread', () => {
  const tout = Object.fromEntries(nomsCapacites.map((n) => [n, true]));
  const vraies = (s: SourceFil) => nomsCapacites.filter((n) => capacitesFil(s)[n]);
  test.each<[string, SourceFil, string[]]>([
    ['a station thread with a recipient', { genre: 'poste', cle: 'direct:poste:201' }, ['ecrire', 'pieces', 'vocal']],
    ['a station thread without one (sending refuses it)', { genre: 'poste', cle: 'notes' }, ['ecrire']],
    ['a client thread', { genre: 'client' }, ['ecrire', 'client']],
    ['a personal thread not yet linked', { genre: 'personnel', pret: false }, []],
    ['a personal thread', { genre: 'personnel', pret: true }, ['ecrire', 'pieces', 'vocal']],
    ['a service conversation not read yet', { genre: 'service', conversation: null }, []],
    ['a service conversation granting nothing', { genre: 'service', conversation: { id: 'g', peut: {} } }, []],
    ['a service conversation granting everything', { genre: 'service', conversation: { peut: tout } }, [...nomsCapacites]],
    ['grants are exactly true', { genre: 'service', conversation: { peut: { ecrire: true, sondage: 'oui', position: 1, mentions: true } } }, ['ecrire', 'mentions']],
    ['nothing goes where one cannot write', { genre: 'service', conversation: { peut: { ...tout, ecrire: false } } }, []],
    ['a pending message request', { genre: 'service', conversation: { peut: tout }, demande: true }, []],
    ['a direct conversation made on the first message', { genre: 'service', conversation: null, nouvelle: true }, ['ecrire', 'pieces', 'vocal', 'position']],
  ])('%s', (_cas, source, attendu) => expect(vraies(source)).toEqual(attendu));

  test('every flag starts false', () => expect(Object.values(aucuneCapacite()).every((v) => v === false)).toBe(true));
});

describe('texts of the thread', () => {
  test.each([
    [{ etat: 'indisponible' } as const, "L'archivage n'est pas encore disponible sur votre service."],
    [{ etat: 'refus', statut: 403, message: 'Votre cabinet est suspendu : la messagerie du cabinet est en lecture seule.' } as const, 'Votre cabinet est suspendu : la messagerie du cabinet est en lecture seule.'],
    [{ etat: 'injoignable', statut: 0, message: 'Le service ne répond pas.' } as const, 'Le service ne répond pas.'],
  ])('a failed action reads the service’s text or the feature notice with its name', (r, attendu) => expect(texteEchec(r, "L'archivage")).toBe(attendu));

  test('a pending request names its sender, else the conversation, else a generic sender', () => {
    expect(lireDemandeFil({ nom: 'Erwan', demande: { de: { nom: 'Erwan Caradec' } } })).toEqual({ nom: 'Erwan Caradec', compte: null });
    expect(lireDemandeFil({ nom: 'Erwan', demande: { de: { nom: 'Erwan Caradec', compte: 'c-erwan' } } })).toEqual({ nom: 'Erwan Caradec', compte: 'c-erwan' });
    expect(lireDemandeFil({ nom: 'Port', demande: {} })).toEqual({ nom: 'Port', compte: null });
    expect(lireDemandeFil({ demande: {} })).toEqual({ nom: 'Cette personne', compte: null });
    expect(lireDemandeFil({ nom: 'Port', demande: null })).toBeNull();
    expect(lireDemandeFil(null)).toBeNull();
  });

  test.each([
    [{ systeme: 'Yann a rejoint le groupe', carte: { nom: 'x' } }, { genre: 'systeme', texte: 'Yann a rejoint le groupe' }, 'Yann a rejoint le groupe'],
    [{ carte: { nom: 'Gwen', numero: '+33687654321' } }, { genre: 'carte', nom: 'Gwen', numero: '+33687654321', compte: null }, 'Gwen'],
    [{ document: { nom: 'Attestation.pdf', taille: 20, url: '/v2/piece/a' } }, { genre: 'document', nom: 'Attestation.pdf', mime: '', taille: 20, url: '/v2/piece/a' }, 'Attestation.pdf'],
    [{ document: { nom: 'x', taille: -3 } }, { genre: 'document', nom: 'x', mime: '', taille: 0, url: null }, 'x'],
    [{ sondage: { question: 'Pizza ?' } }, { genre: 'sondage', brut: { question: 'Pizza ?' } }, 'Pizza ?'],
    [{ vueUnique: {} }, { genre: 'vueUnique', brut: {} }, 'Vue unique'],
    [{ carte: { numero: '1' }, systeme: '  ' }, null, 'Message illisible'],
  ])('special part %j', (brut, partie, apercu) => {
    expect(lirePartieSpeciale(brut)).toEqual(partie);
    const [m] = lireMessagesFil([{ id: 'm', fil: 'groupe:g', ...brut }]);
    expect(texteMessage(m)).toBe(apercu);
  });

  test('a deleted or unreadable message keeps no special part', () => {
    const [supprime, illisible] = lireMessagesFil([
      { id: 'a', fil: 'f', supprime: true, carte: { nom: 'Gwen' } },
      { id: 'b', fil: 'f', illisible: true, document: { nom: 'x.pdf' } },
    ]);
    expect([supprime.speciale, texteMessage(supprime), illisible.speciale, texteMessage(illisible)]).toEqual([null, 'Message supprimé', null, 'Message illisible']);
  });
});

describe('the simulated states of the rows', () => {
  const sources = (silences: { id: string; jusqua: string | null }[] = []) => ({
    nonLus: () => ({ statut: 200, corps: { etats: [{ id: 'g-equipe', nonLus: 1 }] } }),
    silences: () => silences,
    liste: () => ({ statut: 200, corps: { conversations: [{ id: 'g-equipe', nom: 'Équipe' }] } }),
    dernier: (id: string) => (id === 'g-equipe' ? { auteur: 'Vous', texte: 'Bonjour', le: '2026-12-15T09:00:00Z' } : null),
  });
  const poster = (s: EtatsFilsSimules, chemin: string, corps: Record<string, unknown>) => s.route('POST', `/postes/v2${chemin}`, { corps }, sources());

  test('a fourth pin is refused by the service too; GET /etats joins pins, archives, mutes and unread counts', () => {
    const s = new EtatsFilsSimules(null);
    for (const id of ['a', 'b', 'direct:poste:201']) expect(poster(s, '/conversation/etat', { id, epingle: true })?.statut).toBe(200);
    expect(poster(s, '/conversation/etat', { id: 'd', epingle: true })).toEqual({ statut: 409, corps: { message: 'trois conversations épinglées au plus' } });
    expect(poster(s, '/conversation/etat', { id: 'a', epingle: true })?.statut).toBe(200);
    expect(poster(s, '/conversation/etat', { id: 'g-equipe', archive: true })?.statut).toBe(200);
    expect(poster(s, '/conversation/etat', { id: 'x' })?.statut).toBe(400);
    // A message request's answer is not the list's: it goes on to the requests.
    expect(poster(s, '/conversation/etat', { id: 'dm', demande: 'acceptee' })).toBeNull();
    const r = s.route('GET', '/comptes/v2/etats', {}, sources([{ id: 'g-conseil', jusqua: null }]));
    expect((r?.corps as { etats: unknown[] }).etats).toEqual([
      { id: 'g-equipe', nonLus: 1, epingle: false, archive: true, silencieux: false, silenceJusqua: null },
      { id: 'a', nonLus: 0, epingle: true, archive: false, silencieux: false, silenceJusqua: null },
      { id: 'b', nonLus: 0, epingle: true, archive: false, silencieux: false, silenceJusqua: null },
      { id: 'direct:poste:201', nonLus: 0, epingle: true, archive: false, silencieux: false, silenceJusqua: null },
      { id: 'g-conseil', nonLus: 0, epingle: false, archive: false, silencieux: true, silenceJusqua: null },
    ]);
    expect(s.route('GET', '/postes/v2/conversations', {}, sources())?.corps).toEqual({ conversations: [{ id: 'g-equipe', nom: 'Équipe', dernier: { auteur: 'Vous', texte: 'Bonjour', le: '2026-12-15T09:00:00Z' } }] });
  });

  test.each([
    ['lecture-seule', '/conversation/etat', { id: 'a', epingle: true }, { statut: 403, corps: { motif: 'LECTURE_SEULE' } }],
    ['lecture-seule', '/conversation/silence', { id: 'a', actif: true }, { statut: 403, corps: { motif: 'LECTURE_SEULE' } }],
    ['lecture-seule', '/conversation/envoyer', { id: 'a', texte: 'x' }, { statut: 403, corps: { motif: 'LECTURE_SEULE' } }],
    ['lecture-seule', '/conversation/etat', { id: 'a', demande: 'refusee' }, null],
    ['ancienne', '/conversation/etat', { id: 'a', archive: true }, { statut: 404, corps: {} }],
    ['ancienne', '/conversation/lu', { id: 'a' }, { statut: 404, corps: {} }],
    ['ancienne', '/conversation/envoyer', { id: 'a', texte: 'x' }, null],
  ])('messagerie=%s: POST %s %j answers %j', (messagerie, chemin, corps, attendu) => expect(poster(new EtatsFilsSimules(messagerie), chemin, corps)).toEqual(attendu));
});
