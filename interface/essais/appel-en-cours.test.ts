import { describe, expect, test } from 'vitest';
import { attenteEchec, bouclerTranscription, fusionnerSegments, lireEnCours, type EtatTranscription } from '../src/appels/transcription';
import { appelsAutresCabinets, texteRefusSupervision } from '../src/appels/Supervision';
import { basculeSortie, texteSortieImpossible } from '../src/appels/sortie';
import type { AppelInstantane, Instantane } from '../src/pont/types';
import { detailEntrant, nomAffiche } from '../src/appels/appel';
import { ficheRenseignee, lireFicheStandard } from '../src/appels/FicheAppelant';
import { contenuTiroir, ficheAutomatique } from '../src/appels/tiroirFiche';
import { cleFilAppel, nomBoutonDiscussion, nouveauxMessages } from '../src/appels/discussion';
import { filsVocauxNonLus } from '../src/appels/historique';
import { resumeBureau, resumeEtroit } from '../src/appels/resumeClient';
import { annoncesAppels, type EtatsAnnonces } from '../src/appels/annonces';

describe('live transcription', () => {
  test('segments merge by number, sorted, the last 200', () => {
    const s = (seq: number, texte = `t${seq}`) => ({ seq, qui: 'appelant', texte });
    expect(fusionnerSegments([s(2), s(1)], [s(2, 'neuf'), s(3)]).map((x) => x.texte)).toEqual(['t1', 'neuf', 't3']);
    expect(fusionnerSegments([], Array.from({ length: 230 }, (_, i) => s(i)))[0].seq).toBe(30);
    expect([1, 2, 3, 4, 5].map(attenteEchec)).toEqual([2000, 4000, 8000, 15000, 15000]);
  });

  test.each([
    ['Je regarde', { qui: null, texte: 'Je regarde' }],
    [{ qui: 'poste', texte: 'Je regarde' }, { qui: 'poste', texte: 'Je regarde' }],
    [{ qui: '', texte: 'Je regarde' }, { qui: null, texte: 'Je regarde' }],
    [{ qui: 'appelant', texte: '' }, null],
    ['', null],
    [undefined, null],
    [42, null],
  ])('the words in progress %o read %o', (v, attendu) => expect(lireEnCours(v)).toEqual(attendu));

  test('a 404 clears the transcription, starts again at cursor 0 and waits 4 s; failures back off', async () => {
    const reponses: unknown[] = [
      { statut: 200, corps: { appel: 'a1', segments: [{ seq: 1, qui: 'appelant', texte: 'Bonjour' }], curseur: 1 } },
      { statut: 404, corps: {} },
      'Le standard ne répond pas.',
      { statut: 200, corps: { appel: 'a2', segments: [{ seq: 1, qui: 'poste', texte: 'Oui' }], curseur: 1 } },
    ];
    const curseurs: string[] = [];
    const attentes: number[] = [];
    const etats: EtatTranscription[] = [];
    let arret = () => {};
    await new Promise<void>((fin) => {
      const invoquer = async (_n: string, a: Record<string, unknown> = {}) => {
        curseurs.push((a.requete as string[][])[0][1]);
        const r = reponses.shift();
        if (r === undefined) {
          arret();
          fin();
          return new Promise(() => {});
        }
        if (typeof r === 'string') throw r;
        return r;
      };
      arret = bouclerTranscription(invoquer as never, (e) => etats.push(e), async (ms) => void attentes.push(ms));
    });
    expect(curseurs).toEqual(['0', '1', '0', '0', '1']);
    expect(attentes).toEqual([4000, 2000]);
    expect(etats.map((e) => e.segments.map((s) => s.texte))).toEqual([['Bonjour'], [], ['Oui']]);
  });
});

describe('supervision refusals', () => {
  test.each([
    [{ etat: 'refus', statut: 409, message: 'x', corps: { motif: 'session_ouverte' } }, 'Vous écoutez déjà un appel.'],
    [{ etat: 'refus', statut: 480, message: 'x', corps: {} }, "Votre téléphone n'a pas décroché : l'écoute n'a pas commencé."],
    [{ etat: 'refus', statut: 404, message: 'Introuvable.', corps: {} }, "Cet appel n'est plus en cours."],
    [{ etat: 'indisponible' }, "L'écoute en direct n'est pas encore disponible sur votre service."],
  ] as const)('%o reads %s', (r, texte) => expect(texteRefusSupervision(r as never)).toBe(texte));
});

describe('the loudspeaker', () => {
  const i = (hautParleurs: unknown[], actuel: string | null = null): Instantane => ({ peripheriques: { hautParleurs }, reglages: { peripheriques: { hautParleur: actuel } } });
  test('switches between the loudspeaker and the default output; says why when it cannot', () => {
    const deux = [
      { id: 'casque', nom: 'Casque', parDefaut: true },
      { id: 'hp', nom: 'Speaker (USB)', parDefaut: false },
    ];
    expect(basculeSortie(i(deux))).toEqual({ reglages: { peripheriques: { hautParleur: 'hp' } } });
    expect(basculeSortie(i(deux, 'hp'))).toEqual({ reglages: { peripheriques: { hautParleur: 'casque' } } });
    expect(basculeSortie(i([deux[0]]))).toBeNull();
    expect(texteSortieImpossible(i([deux[0]], 'casque'))).toBe('Sortie : Casque');
    expect(texteSortieImpossible(i([deux[0]]))).toBe('Sortie : par défaut');
    expect(texteSortieImpossible(i([]))).toBe('Aucun haut-parleur détecté');
  });
});

describe('the thread of a call', () => {
  const appel = (champs: Record<string, unknown>) => ({ id: 'a1', phase: 'en_cours' as const, ...champs });
  test.each([
    [{ numero: '204' }, 'direct:poste:204'],
    [{ numero: 'sip:205@standard.example' }, 'direct:poste:205'],
    [{ numero: '+33612345678', client: { id: 'c1' } }, 'client:c1'],
    [{ numero: '+33612345678' }, 'tel:+33612345678'],
    [{ numero: '1234567' }, 'tel:1234567'],
    [{ numero: '+1234567890123456' }, null],
    [{}, null],
  ])('%j has the thread %s', (champs, cle) => {
    expect(cleFilAppel(appel(champs))).toBe(cle);
  });

  test('only new messages from someone else in that thread count; the button says how many', () => {
    const m = (id: string, fil: string, moi = false) => ({ id, fil, texte: id, moi, vocal: false, nonLu: true });
    const messages = [m('m0', 'tel:1'), m('m1', 'tel:1'), m('m2', 'tel:1', true), m('m3', 'tel:2')];
    expect(nouveauxMessages(messages, 'tel:1', new Set(['m0'])).map((x) => x.id)).toEqual(['m1']);
    expect(nouveauxMessages(messages, null, new Set())).toEqual([]);
    expect([0, 1, 3].map(nomBoutonDiscussion)).toEqual(['Discussion', 'Discussion, 1 message non lu', 'Discussion, 3 messages non lus']);
  });

  test('threads with an unread voice message from someone else, each counted once', () => {
    const m = (fil: string, vocal: boolean, nonLu: boolean, moi = false) => ({ id: `${fil}${vocal}${nonLu}${moi}`, fil, texte: '', moi, vocal, nonLu });
    expect(filsVocauxNonLus([m('a', true, true), m('a', true, true), m('b', true, false), m('c', false, true), m('d', true, true, true), m('e', true, true)])).toBe(2);
  });
});

describe('the caller summary on the incoming cards', () => {
  test('narrow: source with the first year, distinct contracts, last case; desktop: last contract, activity, exchanges', () => {
    const client = {
      depuis: '2019-03-01',
      contrats: [{ type: { libelle: 'Habitation' } }, 'Auto', { type: { libelle: 'Habitation' } }],
      sujets: [{ libelle: 'Dégât des eaux', etat: 'en cours' }],
      dernierContrat: { libelle: 'Auto', statut: 'en vigueur' },
      derniereActivite: 'Devis envoyé',
      historique: [{ canal: 'WHATSAPP', resume: 'Photo du sinistre' }, { canal: 'FAX' }],
    };
    expect(resumeEtroit(client)).toEqual(['Dorsaline · client depuis 2019', 'Habitation · Auto', 'Dégât des eaux · en cours']);
    expect(resumeEtroit({})).toEqual(['Dorsaline']);
    expect(resumeBureau(client)).toEqual({ dernierContrat: 'Auto · en vigueur', derniereActivite: 'Devis envoyé', echanges: ['WhatsApp · Photo du sinistre', 'autre'] });
  });
});

describe('who the incoming caller is', () => {
  const appel = (x: Partial<AppelInstantane>): AppelInstantane => ({ id: 'a1', phase: 'sonne', numero: '+33612345678', nom: null, identification: null, ...x }) as AppelInstantane;
  test.each([
    ['no number', appel({ numero: null }), false, false, 'L’appelant masque son numéro'],
    ['unknown to the practice software, nothing else known', appel({ identification: 'inconnu' }), false, false, 'Numéro inconnu de Dorsaline'],
    ['not answered yet while the link is paired', appel({}), true, false, 'Numéro inconnu de Dorsaline'],
    ["unknown to the software but the switch's card names appointments", appel({ identification: 'inconnu' }), true, true, ''],
    ['not answered yet, the card known', appel({}), true, true, ''],
    ['a client card came with the call', appel({ identification: 'inconnu', client: { id: 'c1', prenom: 'Annaïg', nom: 'Cornec' } }), true, false, '06 12 34 56 78'],
    ['named: the number under the name', appel({ nom: 'Annaïg Cornec', identification: 'trouve' }), true, false, '06 12 34 56 78'],
  ])('%s', (_cas, a, appaire, connu, attendu) => {
    expect(detailEntrant(a, nomAffiche(a, null), appaire, connu)).toBe(attendu);
  });

  test("a card that names anything counts as known; an empty one does not", () => {
    const vide = lireFicheStandard({});
    expect(ficheRenseignee(vide)).toBe(false);
    expect(ficheRenseignee(lireFicheStandard({ rendezVous: [{ libelle: 'Signature', quand: '2026-12-18T09:30:00+01:00' }] }))).toBe(true);
    expect(ficheRenseignee(lireFicheStandard({ fiches: [{ logiciel: 'Dorsaline', lien: 'https://x.example/c1' }] }))).toBe(true);
  });
});

describe('the pull-up card of the narrow call screen', () => {
  const appel = (x: Partial<AppelInstantane>): AppelInstantane => ({ id: 'a1', phase: 'en_cours', numero: '+33612345678', ...x }) as AppelInstantane;
  const fiche = (n: number) => lireFicheStandard({ fiches: Array.from({ length: n }, (_, i) => ({ logiciel: `Logiciel ${i + 1}`, lien: `https://x.example/${i}` })) });
  test('a client card first, then the generic cards by their number, else a card to look up', () => {
    expect(contenuTiroir(appel({ client: { depuis: '2019-03-01' } }), fiche(2))).toEqual({ genre: 'client', titre: 'Fiche client', lignes: ['Dorsaline · client depuis 2019'] });
    expect(contenuTiroir(appel({}), fiche(1))).toMatchObject({ genre: 'generiques', titre: 'Fiche' });
    expect(contenuTiroir(appel({}), fiche(2))).toMatchObject({ genre: 'generiques', titre: 'Fiches' });
    expect(contenuTiroir(appel({}), null)).toEqual({ genre: 'recherche', titre: 'Fiche client' });
  });

  test('it opens by itself only when the setting is exactly on', () => {
    expect([{ ouvrirFicheAutomatiquement: true }, { ouvrirFicheAutomatiquement: false }, { ouvrirFicheAutomatiquement: 'oui' }, {}, null].map(ficheAutomatique)).toEqual([true, false, false, false, false]);
  });
});

describe('live listening across firms', () => {
  const equipe = [{ poste: '201', depuisMs: 0, ecoutable: true }];
  const presence = {
    organisation: 'Cabinet Lemaout',
    organisations: ['Cabinet Lemaout', 'Agence Sud'],
    moi: { id: '204' },
    postes: [
      { id: '201', libelle: 'Morgane Le Goff', ton: 'danger' },
      { id: '204', libelle: 'Moi', etat: 'en_appel' },
      { id: '200', libelle: 'Accueil', ton: 'succes' },
      { id: '205', libelle: 'Erwan Cornec', etat: 'en_appel' },
      { id: '310', libelle: 'Gaëlle Morvan', statut: { ton: 'rouge' } },
      { id: '311', libelle: '', etat: 'en_appel' },
    ],
  };
  const annuaire = [
    { numero: '205', organisation: null },
    { numero: '311', organisation: 'Agence Sud' },
  ];
  test('stations in a call outside the team are listed; the team, this station, free stations and the own firm are not', () => {
    expect(appelsAutresCabinets(presence, equipe, annuaire, false)).toEqual([
      { poste: '310', nom: 'Gaëlle Morvan' },
      { poste: '311', nom: 'Poste 311' },
    ]);
  });
  test('with one firm nothing is listed', () => {
    expect(appelsAutresCabinets({ ...presence, organisations: ['Cabinet Lemaout'] }, equipe, annuaire, false)).toEqual([]);
    expect(appelsAutresCabinets({ ...presence, organisations: undefined }, equipe, annuaire, true)).toHaveLength(2);
  });
});

describe('what the calls announce, snapshot after snapshot', () => {
  type Pas = Partial<AppelInstantane> | null;
  /** The sentences told at each snapshot of one call's steps (null: the call is gone). */
  function dits(pas: Pas[]): string[][] {
    let etats: EtatsAnnonces = new Map();
    return pas.map((p) => {
      const appels = p ? [{ id: 'a1', nom: 'Annaïg Cornec', phase: 'en_cours', ...p } as AppelInstantane] : [];
      const r = annoncesAppels(etats, appels, null, new Set());
      etats = r.etats;
      return r.textes;
    });
  }
  const enLigne = { phase: 'en_cours' } as const;
  const tenir = { phase: 'attente', basculeEnCours: true } as const;
  const tenu = { phase: 'attente' } as const;
  const reprendre = { phase: 'en_cours', basculeEnCours: true } as const;

  const tenirDit = "Mise en attente de l'appel avec Annaïg Cornec…";
  const reprendreDit = "Reprise de l'appel avec Annaïg Cornec…";

  test.each([
    ['a hold is told as asked, then once the engine confirms it', [enLigne, tenir, tenu], [[], [tenirDit], ['Appel avec Annaïg Cornec en attente.']]],
    ['a resume is told as asked, then once the engine confirms it', [tenu, reprendre, enLigne], [[], [reprendreDit], ['Appel avec Annaïg Cornec repris.']]],
    ['a request still on its way over several snapshots is told once', [enLigne, tenir, tenir, { ...tenir, muet: true }, { ...tenu, muet: true }], [[], [tenirDit], [], ['Micro coupé.'], ['Appel avec Annaïg Cornec en attente.']]],
    ['a hold then a resume asked before the engine answered: each told as asked', [enLigne, tenir, reprendre, enLigne], [[], [tenirDit], [reprendreDit], []]],
    ['a refused hold tells its request only: the call never left the line', [enLigne, tenir, enLigne], [[], [tenirDit], []]],
    ['a refused resume tells its request only: the call never left hold', [tenu, reprendre, tenu], [[], [reprendreDit], []]],
    ['seen first while its hold is pending, the call is held once confirmed', [tenir, tenu], [[], ['Appel avec Annaïg Cornec en attente.']]],
    ['answered, muted, ended', [{ phase: 'sonne' }, enLigne, { ...enLigne, muet: true }, null], [[], ['En ligne avec Annaïg Cornec.'], ['Micro coupé.'], ['Appel avec Annaïg Cornec terminé.']]],
  ] as [string, Pas[], string[][]][])('%s', (_, pas, attendus) => expect(dits(pas)).toEqual(attendus));
});
