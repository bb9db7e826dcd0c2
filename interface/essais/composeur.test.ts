// The composer's pure rules: the markup read and written back, the formatting bar's edits, the word that
// opens a suggestions menu, the members and quick replies suggested, the mentions a text carries, the
// previews taken from the service, and what each kind of thread offers.
import { describe, expect, test } from 'vitest';
import { lireApercu } from '../src/discussions/apercuLiens';
import { outilsComposeur } from '../src/discussions/capacitesFil';
import * as M from '../src/discussions/miseEnForme';
import * as S from '../src/discussions/suggestions';
import { capacitesVides, type Capacites } from '../src/services/requetes';
import type { NomFonction } from '../src/services/fonctions';

describe('markup', () => {
  test.each<[string, M.Bloc[]]>([
    ['*gras* et _penché_', [{ genre: 'paragraphe', lignes: [[{ style: 'gras', enfants: ['gras'] }, ' et ', { style: 'italique', enfants: ['penché'] }]] }]],
    ['~non~ `a*b*c`', [{ genre: 'paragraphe', lignes: [[{ style: 'barre', enfants: ['non'] }, ' ', { style: 'code', texte: 'a*b*c' }]] }]],
    ['*_les deux_*', [{ genre: 'paragraphe', lignes: [[{ style: 'gras', enfants: [{ style: 'italique', enfants: ['les deux'] }] }]] }]],
    // Markers that open nothing stay text: inside words, before a space, alone, or unclosed on their line.
    ['nom_de_fichier.txt', [{ genre: 'paragraphe', lignes: [['nom_de_fichier.txt']] }]],
    ['2 * 3 * 4', [{ genre: 'paragraphe', lignes: [['2 * 3 * 4']] }]],
    ['**', [{ genre: 'paragraphe', lignes: [['**']] }]],
    ['*début\nfin*', [{ genre: 'paragraphe', lignes: [['*début'], ['fin*']] }]],
    ['(*vu*).', [{ genre: 'paragraphe', lignes: [['(', { style: 'gras', enfants: ['vu'] }, ').']] }]],
    [
      '> cité\n> encore\n- un\n- *deux*\nfin',
      [
        { genre: 'citation', lignes: [['cité'], ['encore']] },
        { genre: 'liste', lignes: [['un'], [{ style: 'gras', enfants: ['deux'] }]] },
        { genre: 'paragraphe', lignes: [['fin']] },
      ],
    ],
    ['>pas une citation', [{ genre: 'paragraphe', lignes: [['>pas une citation']] }]],
    ['<b>x</b> & "y"', [{ genre: 'paragraphe', lignes: [['<b>x</b> & "y"']] }]],
  ])('%j reads as its blocks and writes back unchanged', (texte, blocs) => {
    expect(M.lireTexte(texte)).toEqual(blocs);
    expect(M.ecrireTexte(M.lireTexte(texte))).toBe(texte);
  });

  test('any text is written back unchanged, markers or not', () => {
    const morceaux = ['*', '_', '~', '`', ' ', '\n', '> ', '- ', 'a', 'é', '(', '.', '**'];
    let graine = 7;
    for (let n = 0; n < 2000; n++) {
      let t = '';
      for (let i = 0; i < 12; i++) t += morceaux[(graine = (graine * 1103515245 + 12345) % 2 ** 31) % morceaux.length];
      expect(M.ecrireTexte(M.lireTexte(t))).toBe(t);
    }
  });

  test.each<[M.Edition, M.Style, M.Edition]>([
    [{ texte: 'Bonjour Anne', debut: 8, fin: 12 }, 'gras', { texte: 'Bonjour *Anne*', debut: 9, fin: 13 }],
    [{ texte: 'Bonjour *Anne*', debut: 9, fin: 13 }, 'gras', { texte: 'Bonjour Anne', debut: 8, fin: 12 }],
    [{ texte: 'ab', debut: 1, fin: 1 }, 'code', { texte: 'a``b', debut: 2, fin: 2 }],
    [{ texte: ' mot ', debut: 0, fin: 5 }, 'barre', { texte: ' ~mot~ ', debut: 0, fin: 7 }],
    [{ texte: 'un\ndeux', debut: 0, fin: 7 }, 'italique', { texte: '_un_\n_deux_', debut: 0, fin: 11 }],
    [{ texte: 'avant\nun\ndeux', debut: 7, fin: 10 }, 'liste', { texte: 'avant\n- un\n- deux', debut: 6, fin: 17 }],
    [{ texte: 'avant\n- un\n- deux', debut: 6, fin: 17 }, 'liste', { texte: 'avant\nun\ndeux', debut: 6, fin: 13 }],
    [{ texte: '\nligne', debut: 0, fin: 0 }, 'citation', { texte: '> \nligne', debut: 0, fin: 2 }],
  ])('%j with %s gives %j', (avant, style, apres) => {
    expect(M.appliquer(avant, style)).toEqual(apres);
  });

  test.each(['gras', 'italique', 'barre', 'code'] as const)('a word set %s reads back as that style over the same word', (style) => {
    const e = M.appliquer({ texte: 'voici le devis signé', debut: 9, fin: 14 }, style);
    const [ligne] = M.lireTexte(e.texte)[0].lignes;
    expect(ligne[1]).toEqual(style === 'code' ? { style, texte: 'devis' } : { style, enfants: ['devis'] });
    expect(M.texteBrut(e.texte)).toBe('voici le devis signé');
  });
});

describe('suggestions', () => {
  test.each<[string, number, S.Jeton | null]>([
    ['@', 1, { declencheur: '@', requete: '', debut: 0 }],
    ['Merci @yan', 10, { declencheur: '@', requete: 'yan', debut: 6 }],
    ['Merci @yan et', 13, null],
    ['Merci @yan et', 10, { declencheur: '@', requete: 'yan', debut: 6 }],
    ['/rap', 4, { declencheur: '/', requete: 'rap', debut: 0 }],
    ['ligne\n/ra', 9, { declencheur: '/', requete: 'ra', debut: 6 }],
    ['anne@riou.fr', 12, null],
    ['et/ou', 5, null],
    ['https://x.fr/a', 14, null],
  ])('%j with the caret at %i opens %j', (texte, curseur, jeton) => {
    expect(S.jetonEnCours(texte, curseur)).toEqual(jeton);
  });

  const membres = [
    { id: 'c-yann', nom: 'Yann Kerbrat' },
    { id: 'c-morgane', nom: 'Morgane Le Goff' },
    { id: 'c-eloise', nom: 'Éloïse Tanguy' },
  ];
  test.each<[string, boolean, string[]]>([
    ['', true, ['tous', 'c-yann', 'c-morgane', 'c-eloise']],
    ['', false, ['c-yann', 'c-morgane', 'c-eloise']],
    ['ker', true, ['c-yann']],
    ['LE', false, ['c-morgane']],
    ['elo', false, ['c-eloise']],
    ['to', true, ['tous']],
    ['to', false, []],
    ['x', true, []],
  ])('members for %j (@tous allowed: %s)', (q, avecTous, ids) => {
    expect(S.membresProposes(membres, q, avecTous).map((m) => m.id)).toEqual(ids);
  });

  test.each<[string, boolean, string[]]>([
    ['@Yann Kerbrat tu peux voir ?', false, ['c-yann']],
    ['Merci @yann kerbrat, @Morgane Le Goff et @Yann Kerbrat', false, ['c-yann', 'c-morgane']],
    ['@Yann Kerbrats', false, []],
    ['yann@Yann Kerbrat', false, []],
    ['@tous réunion', true, ['tous']],
    ['@tous réunion', false, []],
    ['(@Éloïse Tanguy)', false, ['c-eloise']],
    ['@Morgane', false, []],
  ])('%j mentions %j (@tous allowed: %s)', (texte, avecTous, ids) => {
    expect(S.mentionsDuTexte(texte, membres, avecTous)).toEqual(ids);
  });

  test('the longest name wins, and a member picked from the menu wins over a namesake', () => {
    const connus = [{ id: 'a', nom: 'Anne' }, { id: 'ar', nom: 'Anne Riou' }, { id: 'a2', nom: 'Anne' }];
    expect(S.mentionsDuTexte('@Anne Riou puis @Anne', connus, false)).toEqual(['ar', 'a']);
    expect(S.mentionsDuTexte('@Anne', [{ id: 'a2', nom: 'Anne' }, ...connus], false)).toEqual(['a2']);
  });

  test('members read from a conversation leave out the user and entries without id or name', () => {
    expect(
      S.membresDe([{ participant: 'moi', nom: 'Vous', moi: true }, { participant: 'c-yann', nom: 'Yann Kerbrat' }, { compteId: 'c-anne', nom: ' Anne ' }, { participant: 'c-x', nom: '' }, { nom: 'Sans id' }, null]),
    ).toEqual([
      { id: 'c-yann', nom: 'Yann Kerbrat' },
      { id: 'c-anne', nom: 'Anne' },
    ]);
    expect(S.membresDe(undefined)).toEqual([]);
  });

  const reponses = [
    { raccourci: 'rappel', texte: 'Je vous rappelle dans la journée.' },
    { raccourci: 'adresse', texte: "L'agence est au 3 rue de Brest." },
    { raccourci: 'rdv', texte: 'Votre rendez-vous est confirmé.' },
  ];
  test.each<[string, string[]]>([
    ['', ['rappel', 'adresse', 'rdv']],
    ['r', ['rappel', 'rdv', 'adresse']],
    ['RAP', ['rappel']],
    ['journee', ['rappel']],
    ['brest', ['adresse']],
    ['zz', []],
  ])('quick replies for %j', (q, raccourcis) => {
    expect(S.reponsesProposees(reponses, q).map((r) => r.raccourci)).toEqual(raccourcis);
  });

  test('taking a suggestion replaces the word up to the caret and puts the caret after it', () => {
    expect(S.remplacer('Merci @yan, à demain', 6, 10, '@Yann Kerbrat ')).toEqual({ texte: 'Merci @Yann Kerbrat , à demain', curseur: 20 });
  });
});

describe('link previews and thread tools', () => {
  test.each<[unknown, ReturnType<typeof lireApercu>]>([
    [{ url: 'https://tarvenn.example/tarifs', titre: ' Les  tarifs ', description: 'Forfaits', site: 'Tarvenn' }, { url: 'https://tarvenn.example/tarifs', titre: 'Les tarifs', description: 'Forfaits', site: 'Tarvenn' }],
    [{ url: 'http://exemple.fr', titre: 'Titre' }, { url: 'http://exemple.fr/', titre: 'Titre', description: null, site: 'exemple.fr' }],
    [{ url: 'javascript:alert(1)', titre: 'Piège' }, null],
    [{ url: 'file:///etc/passwd', titre: 'Piège' }, null],
    [{ url: 'pas une adresse', titre: 'x' }, null],
    [{ url: 'https://exemple.fr', titre: '  ' }, null],
    [null, null],
    [['https://exemple.fr'], null],
  ])('%j reads as %j', (v, apercu) => {
    expect(lireApercu(v)).toEqual(apercu);
  });

  test('a long title is cut with an ellipsis', () => {
    expect(lireApercu({ url: 'https://exemple.fr', titre: 'é'.repeat(200) })?.titre).toBe(`${'é'.repeat(119)}…`);
  });

  const avec = (...f: NomFonction[]): Capacites => ({ ...capacitesVides(), fonctions: new Set(f) });
  test.each<[Parameters<typeof outilsComposeur>[0], Capacites | null, Partial<ReturnType<typeof outilsComposeur>>]>([
    [{ genre: 'service', mentions: true, silencieux: true }, avec('mentionTous', 'brouillons', 'apercuLiens'), { mentions: true, mentionTous: true, silencieux: true, brouillonsService: true, apercuLiens: true, miseEnForme: true }],
    [{ genre: 'service', mentions: true, silencieux: true }, avec(), { mentions: true, mentionTous: false, silencieux: true, brouillonsService: false, apercuLiens: false }],
    [{ genre: 'service', mentions: false, silencieux: true }, avec('mentionTous', 'brouillons'), { mentions: false, mentionTous: false, silencieux: true, brouillonsService: true }],
    [{ genre: 'service', mentions: false, silencieux: false }, avec('brouillons'), { mentions: false, silencieux: false, brouillonsService: true }],
    [{ genre: 'service', mentions: true, silencieux: true }, null, { mentionTous: false, brouillonsService: false, apercuLiens: false }],
    [{ genre: 'personnel' }, avec('mentionTous', 'brouillons', 'apercuLiens'), { mentions: false, silencieux: false, brouillonsService: false, apercuLiens: false, reponsesRapides: true, miseEnForme: true }],
    [{ genre: 'poste' }, avec('brouillons'), { mentions: false, silencieux: false, brouillonsService: false, miseEnForme: true }],
    [{ genre: 'client' }, avec('brouillons'), { miseEnForme: false, reponsesRapides: true, brouillonsService: false }],
  ])('%j with %j offers %j', (source, capacites, attendu) => {
    expect(outilsComposeur(source, capacites)).toMatchObject(attendu);
  });
});
