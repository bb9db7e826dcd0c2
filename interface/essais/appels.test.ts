import { describe, expect, test } from 'vitest';
import { dureeAppel, dureeHistorique, etiquetteHeure, finirPhrase, genreNumero, grouperNumero } from '../src/commun/format';
import { annonceDoubleAppel } from '../src/appels/DoubleAppel';
import {
  cabinetsDemandes,
  depuisLocale,
  depuisStandard,
  grouper,
  LecteursLocales,
  ligneAffichee,
  lireHistorique,
  manquesATraiter,
  marquerVus,
  nommer,
  aRelire,
  Relecture,
  relireHistorique,
  type Historique,
  type LigneHisto,
  type Reperes,
} from '../src/appels/historique';
import type { LigneLocale, LigneStandard } from '../src/pont/historique';
import { ajouterSaisie, retirerCompose, candidatsCarnet, candidatsInstantane, candidatsTelephone, chercher, epeler, filtrerCollage, nomPosteLisible } from '../src/appels/pave';
import { nomAffiche, sousLigne } from '../src/appels/appel';
import { reecrireEcoutes } from '../src/appels/ecoute';
import type { AppelInstantane } from '../src/pont/types';

const midi = new Date(2026, 11, 12, 12, 0, 0);
const il = (minutes: number) => new Date(midi.getTime() - minutes * 60_000).toISOString();

function locale(c: Partial<LigneLocale>): LigneLocale {
  return { id: 'l', sens: 'entrant', numero: '+33612345678', nom: null, debut: il(10), dureeSecondes: 0, issue: 'NON_REPONDU', manque: true, vu: false, ...c };
}
function histo(c: Partial<LigneLocale>): LigneHisto {
  return depuisLocale(locale(c));
}

describe('formats', () => {
  test.each([
    ['0269123456', '0269 12 34 56'],
    ['0692123456', '0692 12 34 56'],
    ['0298000000', '02 98 00 00 00'],
    ['204', '204'],
    ['+33612345678', '+33612345678'],
    ['06*1', '06*1'],
  ])('%s on the pad reads %s', (saisi, affiche) => expect(grouperNumero(saisi)).toBe(affiche));

  test.each([
    ['+262692123456', 'La Réunion, mobile'],
    ['0262123456', 'La Réunion, fixe'],
    ['0639123456', 'Mayotte, mobile'],
    ['+33712345678', 'France, mobile'],
    ['0298000000', 'France, fixe'],
    ['0812345678', null],
  ])('%s is %s', (n, g) => expect(genreNumero(n)).toBe(g));

  test('durations and time labels', () => {
    expect([42, 90, 3599, 3600 + 5 * 60].map(dureeHistorique)).toEqual(['42 s', '2 min', '60 min', '1 h 05']);
    expect(dureeAppel(65_000)).toBe('01:05');
    expect(dureeAppel(3_725_000)).toBe('1:02:05');
    expect(etiquetteHeure(new Date(2026, 11, 12, 9, 5), midi)).toBe('09:05');
    expect(etiquetteHeure(new Date(2026, 11, 11, 23, 0), midi)).toBe('Hier');
    expect(etiquetteHeure(new Date(2026, 1, 3, 8, 0), midi)).toBe('3 févr.');
  });
});

describe('a caller named in a sentence', () => {
  // A name shortened with an ellipsis, or ending with its own punctuation, ends the sentence once.
  test.each([
    ['Yann Kerbrat', 'Second appel de Yann Kerbrat. F6'],
    ['Cabinet Le Goff conseil…', 'Second appel de Cabinet Le Goff conseil… F6'],
    ['Agence Sud.', 'Second appel de Agence Sud. F6'],
    ['Qui est-ce ?', 'Second appel de Qui est-ce ? F6'],
  ])('%s', (nom, debut) => {
    expect(annonceDoubleAppel(nom).startsWith(debut)).toBe(true);
  });
  test('a sentence ends once', () => {
    expect(['Appel entrant de 0298', 'Appel entrant de Yann…', 'Fin !', 'fin  '].map(finirPhrase)).toEqual(['Appel entrant de 0298.', 'Appel entrant de Yann…', 'Fin !', 'fin.']);
  });
});

describe('history lines', () => {
  const standard = (c: Partial<LigneStandard>): LigneStandard => ({ id: 's1', sens: 'entrant', numero: '0612345678', nom: null, debut: il(10), issue: 'manque', ...c });

  test('a switch line takes the matching own line (same direction, < 20 s, last 9 digits)', () => {
    const proche = locale({ id: 'x', debut: new Date(Date.parse(il(10)) + 19_000).toISOString(), nom: 'Annaïg Cornec', fiche: 'https://dorsaline.example/c/1' });
    const loin = locale({ id: 'y', debut: new Date(Date.parse(il(10)) + 20_000).toISOString(), nom: 'Loin' });
    expect(depuisStandard(standard({}), [proche], null)).toMatchObject({ nom: 'Annaïg Cornec', fiche: proche.fiche, manque: true, issue: 'NON_REPONDU' });
    expect(depuisStandard(standard({}), [loin], null).nom).toBeNull();
    expect(depuisStandard(standard({ sens: 'sortant' }), [proche], null).nom).toBeNull();
    expect(depuisStandard(standard({ issue: 'emis' }), [], null).issue).toBe('ABOUTI');
    expect(depuisStandard(standard({ issue: 'refuse' }), [locale({ issue: 'OCCUPE', debut: il(10) })], null)).toMatchObject({ issue: 'OCCUPE', refuseEnLigne: true });
  });

  test('display lines: missed, voicemail, video and plain; the place label drops "La Réunion, " on desktop', () => {
    const manque = histo({ numero: '+262692123456' });
    expect(ligneAffichee(manque, true, midi)).toMatchObject({ icone: 'Manque', detail: 'Manqué · mobile', titre: '0692 12 34 56', inconnu: true });
    expect(ligneAffichee(manque, false, midi).detail).toBe('Manqué · La Réunion, mobile');
    const vocal = depuisStandard(standard({ vocal: { id: 'v', duree: 75, transcription: 'Bonjour' } }), [], null);
    expect(ligneAffichee(vocal, true, midi)).toMatchObject({ icone: 'Messagerie', detail: 'Vocal · 1:15 · transcrit', badge: 1 });
    expect(ligneAffichee(vocal, false, midi).detail).toBe('Message vocal · 1:15 · transcrit');
    const video = histo({ video: true, manque: false, dureeSecondes: 130, issue: 'ABOUTI' });
    expect(ligneAffichee(video, true, midi).detail).toBe('Visio · 2 min');
    const sortant = histo({ sens: 'sortant', numero: '204', manque: false, dureeSecondes: 42, issue: 'ABOUTI', nom: 'Accueil' });
    expect(ligneAffichee(sortant, true, midi)).toMatchObject({ icone: 'Sortant', detail: 'Poste 204 · 42 s' });
    expect(ligneAffichee(histo({ numero: null }), true, midi).titre).toBe('Numéro masqué');
  });

  test('the directory names a line before anything else', () => {
    const l = nommer([histo({ numero: '201', nom: 'poste-201' }), histo({ numero: '0298000000' })], { destinataires: [{ nom: 'Morgane Le Goff', numero: '201' }] }, { '0298000000': { nom: 'Plomberie Tanguy' } });
    expect(l.map((x) => x.nom)).toEqual(['Morgane Le Goff', 'Plomberie Tanguy']);
  });

  test('grouping: same person, icon and day; voicemail lines never grouped', () => {
    const a = ligneAffichee(histo({ id: 'a', nom: 'Yann Kerbrat', debut: il(5) }), true, midi);
    const b = ligneAffichee(histo({ id: 'b', nom: 'yann  kerbrat', debut: il(6) }), true, midi);
    const c = ligneAffichee(histo({ id: 'c', nom: 'Yann Kerbrat', debut: il(7), manque: false, issue: 'ABOUTI' }), true, midi);
    const v1 = ligneAffichee(depuisStandard(standard({ id: 'v1', vocal: { id: '1' } }), [], null), true, midi);
    const v2 = ligneAffichee(depuisStandard(standard({ id: 'v2', vocal: { id: '2' } }), [], null), true, midi);
    expect(grouper([a, b, c, v1, v2]).map((g) => [g.titre, g.lignes.length])).toEqual([
      ['Yann Kerbrat (2)', 2],
      ['Yann Kerbrat', 1],
      ['06 12 34 56 78', 1],
      ['06 12 34 56 78', 1],
    ]);
  });

  test('"Maintenant": one per number today; none when a later call was answered', () => {
    const lignes = [
      histo({ id: '1', numero: '0612345678', debut: il(1) }),
      histo({ id: '2', numero: '+33612345678', debut: il(30) }),
      histo({ id: '3', numero: '0298000000', debut: il(40), manque: false, issue: 'ABOUTI', dureeSecondes: 10 }),
      histo({ id: '4', numero: '0298000000', debut: il(50) }),
      histo({ id: '5', numero: '0299000000', debut: il(60 * 13) }),
    ];
    expect(manquesATraiter(lignes, midi).map((l) => l.id)).toEqual(['1']);
  });
});

type Appel = { cmd: string; args: Record<string, unknown> };
function faux(reponses: (cmd: string, args: Record<string, unknown>) => unknown) {
  const journal: Appel[] = [];
  const invoquer = async <T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> => {
    journal.push({ cmd, args });
    const r = reponses(cmd, args);
    if (r instanceof Error) throw r.message;
    return r as T;
  };
  return { journal, invoquer: invoquer as never };
}

describe('reading the history', () => {
  const page = (c: string | null) => ({ statut: 200, corps: { appels: [{ id: `s-${c}`, sens: 'entrant', numero: '0612345678', nom: null, debut: il(3), issue: 'manque' }], suite: null, aVoir: 1 } });

  test('one firm: one request without organisation', async () => {
    const f = faux((cmd) => (cmd === 'historique' ? [] : page(null)));
    const h = await lireHistorique(f.invoquer, true, ['Cabinet Lemaout'], 5);
    expect(f.journal.filter((j) => j.cmd === 'api_poste').map((j) => j.args.requete)).toEqual([[['limite', '50']]]);
    expect(h).toMatchObject({ depuisStandard: true, aVoir: 1 });
    expect(cabinetsDemandes(undefined)).toEqual([null]);
  });

  test('three firms: three requests; one failure falls back to the own history and its count', async () => {
    const f = faux((cmd, a) => {
      if (cmd === 'historique') return [locale({ id: 'propre' })];
      const org = (a.requete as [string, string][]).find(([k]) => k === 'organisation')?.[1] ?? null;
      return org === 'Agence Nord' ? { statut: 503, corps: {} } : page(org);
    });
    const h = await lireHistorique(f.invoquer, true, ['Cabinet Lemaout', 'Agence Sud', 'Agence Nord'], 4);
    expect(f.journal.filter((j) => j.cmd === 'api_poste')).toHaveLength(3);
    expect(h).toMatchObject({ depuisStandard: false, aVoir: 4 });
    expect(h.lignes.map((l) => l.id)).toEqual(['propre']);
  });

  test('marking seen: the unseen ids per firm, at most 200; a firm with nothing unseen just drops its count', async () => {
    const appels = Array.from({ length: 230 }, (_, i) => ({ id: `s${i}`, sens: 'entrant', numero: '0612345678', nom: null, debut: il(i), issue: 'manque' }));
    const f = faux((cmd, a) => {
      if (cmd === 'historique') return [];
      if (a.methode === 'POST') return { statut: 200, corps: {} };
      const org = (a.requete as [string, string][]).find(([k]) => k === 'organisation')?.[1];
      return { statut: 200, corps: { appels: org === 'A' ? appels : [], suite: null, aVoir: org === 'A' ? 230 : 3 } };
    });
    const h = await marquerVus(f.invoquer, await lireHistorique(f.invoquer, true, ['A', 'B'], 0));
    const posts = f.journal.filter((j) => j.args.methode === 'POST');
    expect(posts).toHaveLength(1);
    expect(posts[0].args.corps).toMatchObject({ organisation: 'A' });
    expect((posts[0].args.corps as { ids: string[] }).ids).toHaveLength(200);
    expect(h.aVoir).toBe(0);
  });
});

describe('reading the history again', () => {
  const page = { statut: 200, corps: { appels: [{ id: 's1', sens: 'sortant', numero: '0612345678', nom: null, debut: il(3), issue: 'emis' }], suite: null, aVoir: 0 } };

  // One call placed, established, ended and gone, as the snapshots show it; `lectures` counts each list's reads.
  async function unAppel(apparie: boolean, standardRepond: boolean) {
    const f = faux((cmd) => (cmd === 'historique' ? [locale({ id: 'propre' })] : standardRepond ? page : { statut: 404, corps: {} }));
    let h: Historique | null = null;
    const rendus: Historique[] = [];
    const r = new Relecture(
      (avant, besoin) => relireHistorique(f.invoquer, avant, besoin, apparie, null, 0),
      () => h,
      (n) => {
        h = n;
        rendus.push(n);
      },
    );
    const instantanes: [number, number][] = [[0, 7], [1, 7], [1, 7], [1, 8], [0, 8], [0, 9]];
    let avant: Reperes | null = null;
    const lectures: { locales: number; standard: number }[] = [];
    for (const [appels, revision] of instantanes) {
      const apres = { apparie, cabinets: 'null', appels, revision };
      r.demander(aRelire(avant, apres));
      avant = apres;
      await new Promise((ok) => setTimeout(ok, 0));
      lectures.push({ locales: f.journal.filter((j) => j.cmd === 'historique').length, standard: f.journal.filter((j) => j.cmd === 'api_poste').length });
    }
    return { lectures, rendus };
  }

  test.each([
    // paired, switch answers: [own lines read, switch read] after each snapshot
    [true, true, [[1, 1], [1, 1], [1, 1], [2, 1], [2, 2], [3, 2]]],
    [true, false, [[1, 1], [1, 1], [1, 1], [2, 1], [2, 2], [3, 2]]],
    [false, false, [[1, 0], [1, 0], [1, 0], [2, 0], [2, 0], [3, 0]]],
  ])('paired %s, switch answering %s: a call starting reads nothing, each change reads its own list once', async (apparie, repond, attendu) => {
    const { lectures, rendus } = await unAppel(apparie, repond);
    expect(lectures.map((l) => [l.locales, l.standard])).toEqual(attendu);
    const dernier = rendus[rendus.length - 1];
    expect(dernier.depuisStandard).toBe(apparie && repond);
    expect(dernier.lignes.map((l) => l.id)).toEqual(apparie && repond ? ['s1'] : ['propre']);
  });

  test('the own lines are read again only while a screen shows them; the first reading and a reset are never put off', async () => {
    const f = faux((cmd) => (cmd === 'historique' ? [locale({ id: 'propre' })] : page));
    let h: Historique | null = null;
    const r = new Relecture(
      (avant, besoin) => relireHistorique(f.invoquer, avant, besoin, true, null, 0),
      () => h,
      (n) => (h = n),
    );
    const lecteurs = new LecteursLocales();
    const relire = () => r.demander({ locales: true, standard: false });
    let avant: Reperes | null = null;
    const attendre = () => new Promise((ok) => setTimeout(ok, 0));
    const lus = () => [f.journal.filter((j) => j.cmd === 'historique').length, f.journal.filter((j) => j.cmd === 'api_poste').length];
    const instantane = async (appels: number, revision: number, cabinets = 'null') => {
      const apres = { apparie: true, cabinets, appels, revision };
      const remise = !!avant && avant.cabinets !== cabinets;
      const b = lecteurs.filtrer(aRelire(avant, apres), remise, h !== null);
      if (b.locales || b.standard) r.demander(b, remise);
      avant = apres;
      await attendre();
      return lus();
    };
    expect(await instantane(0, 1)).toEqual([1, 1]);
    // Two calls end while no screen shows the lines: only the switch's list is read as each leaves.
    expect(await instantane(1, 1)).toEqual([1, 1]);
    expect(await instantane(1, 2)).toEqual([1, 1]);
    expect(await instantane(0, 2)).toEqual([1, 2]);
    expect(await instantane(0, 3)).toEqual([1, 2]);
    // The calls tab comes: one reading of what waited; while it stays, each change is read.
    const partir = lecteurs.venir(relire);
    await attendre();
    expect(lus()).toEqual([2, 2]);
    const partirPave = lecteurs.venir(relire);
    await attendre();
    expect(lus()).toEqual([2, 2]);
    expect(await instantane(0, 4)).toEqual([3, 2]);
    partir();
    partir();
    expect(await instantane(0, 5)).toEqual([4, 2]);
    partirPave();
    expect(await instantane(0, 6)).toEqual([4, 2]);
    // A reset reads both lists at once, and leaves nothing waiting.
    expect(await instantane(0, 6, '["A","B"]')).toEqual([5, 3]);
    lecteurs.venir(relire)();
    await attendre();
    expect(lus()).toEqual([5, 3]);
    r.arreter();
  });

  test('changes asked while a reading runs are read once after it; a reset drops the running result', async () => {
    let debloquer: (() => void)[] = [];
    const lus: string[] = [];
    const rendus: string[] = [];
    let n = 0;
    const r = new Relecture(
      async (_avant, besoin) => {
        const id = `lecture${++n}:${besoin.locales ? 'l' : ''}${besoin.standard ? 's' : ''}`;
        lus.push(id);
        await new Promise<void>((ok) => debloquer.push(ok));
        return { depuisStandard: false, lots: [], locales: [], lignes: [], aVoir: 0, id } as unknown as Historique;
      },
      () => null,
      (h) => rendus.push((h as unknown as { id: string }).id),
    );
    const attendre = () => new Promise((ok) => setTimeout(ok, 0));
    r.demander({ locales: true, standard: true });
    r.demander({ locales: true, standard: false });
    r.demander({ locales: false, standard: true });
    await attendre();
    expect(lus).toEqual(['lecture1:ls']);
    debloquer.shift()!();
    await attendre();
    expect(lus).toEqual(['lecture1:ls', 'lecture2:ls']);
    r.demander({ locales: true, standard: true }, true);
    debloquer.shift()!();
    await attendre();
    debloquer.shift()!();
    await attendre();
    expect(lus).toEqual(['lecture1:ls', 'lecture2:ls', 'lecture3:ls']);
    expect(rendus).toEqual(['lecture1:ls', 'lecture3:ls']);
    r.arreter();
    debloquer = [];
  });
});

describe('the dial pad', () => {
  test('typing keeps the accepted characters, 32 at most; pasting keeps 0-9 * # +', () => {
    expect(ajouterSaisie('', '06 12;ab%+*#')).toBe('06 12ab+*#');
    expect(ajouterSaisie('0'.repeat(32), '1')).toHaveLength(32);
    expect(ajouterSaisie('06', 'ab1', false)).toBe('061');
    expect(filtrerCollage('+33 (0)6-12.34*#x')).toBe('+330612*#'.replace('12*#', '1234*#'));
  });

  test.each([
    ['nothing typed since', '0298123456', '0298123456', ''],
    ['keys typed while the call was being set up stay', '0298123456 12', '0298123456', '12'],
    ['the field changed under the call: emptied', '0611', '0298123456', ''],
  ])('once the call is placed: %s', (_cas, champ, compose, reste) => {
    expect(retirerCompose(champ, compose)).toBe(reste);
  });

  test('"Juridique" spells 587434783; «58» finds it, «85» does not', () => {
    expect(epeler('Juridique')).toBe('587434783');
    const c = [{ nom: 'Juridique', numero: null, detail: '', genre: 'contact' as const }];
    expect(chercher(c, '58')).toHaveLength(1);
    expect(chercher(c, '85')).toHaveLength(0);
  });

  test('scores: name start 3, word start 2, number 1; French order', () => {
    const c = [
      { nom: 'Élodie Marc', numero: '0298000000', detail: '', genre: 'contact' as const },
      { nom: 'Marc Tanguy', numero: null, detail: '', genre: 'contact' as const },
      { nom: 'Accueil', numero: '0612627000', detail: '', genre: 'poste' as const },
    ];
    expect(chercher(c, 'marc').map((r) => [r.candidat.nom, r.score])).toEqual([
      ['Marc Tanguy', 3],
      ['Élodie Marc', 2],
    ]);
    expect(chercher(c, '627').map((r) => [r.candidat.nom, r.score])).toEqual([
      ['Marc Tanguy', 3],
      ['Élodie Marc', 2],
      ['Accueil', 1],
    ]);
    expect(chercher(c, 'odi')).toHaveLength(1);
    expect(chercher(c, 'od')).toHaveLength(0);
  });

  test.each([
    ['mac-annaig', "Poste Mac d'Annaig"],
    ['pc_yann', 'Poste Pc de Yann'],
    ['ipad.helene', "Poste Ipad d'Helene"],
    ['p-204', 'Poste du cabinet'],
    ['204', 'Poste du cabinet'],
    ['accueil', 'Poste Accueil'],
  ])('the station login %s reads %s', (nom, lu) => expect(nomPosteLisible(nom)).toBe(lu));

  test('a login-like station is left out when a member bears one of its words', () => {
    const c = candidatsInstantane(
      { destinataires: [{ nom: 'mac-morgane', numero: '205' }, { nom: 'pc-accueil', numero: '206' }], membres: [{ nom: 'Morgane Le Goff', numero: '201' }] },
      [],
      [],
    );
    expect(c.map((x) => x.nom)).toEqual(['Morgane Le Goff', "Poste Pc d'Accueil"]);
  });

  test('the address book and the computer contacts join the candidates; the computer contacts only when allowed', () => {
    expect(candidatsCarnet({ contacts: [{ id: 'k1', origine: 'carnet', nom: 'Loïc Guillou', numero: '+33698765432' }, { nom: '' }] })).toEqual([
      { nom: 'Loïc Guillou', numero: '+33698765432', detail: 'Mon carnet', genre: 'carnet', idCarnet: 'k1' },
    ]);
    const contacts = [{ nom: 'Gwen Le Bihan', numeros: ['+33687654321', '+33200000000'] }, { nom: 'Sans numéro', numeros: [] }];
    expect(candidatsTelephone({ autorisation: 'limitee', contacts }).map((x) => [x.nom, x.numero])).toEqual([
      ['Gwen Le Bihan', '+33687654321'],
      ['Sans numéro', null],
    ]);
    expect(candidatsTelephone({ autorisation: 'refusee', contacts })).toEqual([]);
    expect(chercher(candidatsTelephone({ autorisation: 'accordee', contacts }), '43')[0]?.candidat.nom).toBe('Gwen Le Bihan');
  });
});

describe('call names', () => {
  const appel = (c: Partial<AppelInstantane>): AppelInstantane => ({ id: 'a1', phase: 'en_cours', ...c });
  const annuaire = { membres: [{ nom: 'Morgane Le Goff', numero: '201' }, { nom: 'Yann Kerbrat', numero: '202' }] };
  test.each([
    [{ numero: '201', nom: 'poste-201' }, 'Morgane Le Goff', 'poste-201 · Collègue'],
    [{ numero: '205', nom: '205' }, 'Poste 205', 'Poste 205 · Collègue'],
    [{ numero: '0612345678', nom: 'Yann' }, 'Yann Kerbrat', '06 12 34 56 78 · France, mobile'],
    [{ numero: '0612345678', nom: null, client: { prenom: 'Annaïg', nom: 'Cornec' } }, 'Annaïg Cornec', '06 12 34 56 78 · Client Dorsaline'],
    [{ numero: '+262692123456', nom: null }, '0692 12 34 56', 'La Réunion, mobile'],
    [{ numero: undefined, nom: null }, 'Numéro masqué', ''],
  ])('%o reads %s / %s', (c, nom, sous) => {
    expect(nomAffiche(appel(c as Partial<AppelInstantane>), annuaire)).toBe(nom);
    expect(sousLigne(appel(c as Partial<AppelInstantane>), annuaire)).toBe(sous);
  });
});

describe('listening sessions', () => {
  test.each([
    ['Souffle de 204', 'en_cours', undefined, 'Vous écoutez 204 · Souffle'],
    ['Écoute de 204', 'en_cours', undefined, 'Vous écoutez 204'],
    ['Écoute de 204', 'sonne', undefined, 'Écoute de 204'],
    ['Écoute de 204', 'en_cours', 'Intervention', 'Vous écoutez 204 · Intervention'],
  ] as const)('%s (%s, mode %s) reads %s', (nom, phase, mode, lu) => {
    const modes = new Map(mode ? [['a1', mode]] : []);
    const i = reecrireEcoutes({ appels: [{ id: 'a1', phase, nom }] }, modes as never);
    expect(i.appels?.[0]).toMatchObject({ nom: lu, ecoute: true, posteEcoute: '204' });
  });
});
