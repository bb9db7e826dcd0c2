import { describe, expect, test } from 'vitest';
import { gainSonnerie, notesSonnerie } from '../src/reglages/audio';
import {
  choixRappel,
  etatAbsence,
  lignesPlages,
  suiteRefusCode,
  texteDate,
  texteHeure,
  texteJours,
  valeurNePasDeranger,
  verifierAbsence,
} from '../src/reglages/preferences';
import { absenceParDefaut, lirePreferences, plagesParDefaut } from '../src/commun/preferences';
import { ajouterDestinataire, bornes, codeRelaisSaisi, etatStandard, lignePoste, nombreBorne, raccourciDepuisTouche, texteRaccourci } from '../src/reglages/reglages';

describe('settings logic', () => {
  test('the station state and status row', () => {
    const i = (standard: unknown) => ({ standard }) as never;
    expect(etatStandard(i(null))).toBe('non relié');
    expect(etatStandard(i({ configure: true, etat: 'inscrit' }))).toBe('connecté');
    expect(etatStandard(i({ configure: true, etat: 'inscription' }))).toBe('connexion…');
    expect(etatStandard(i({ configure: true, etat: 'echec' }))).toBe('déconnecté du standard');
    expect(lignePoste(i({ configure: false }))).toEqual({ nom: 'Ce poste', detail: 'Pas encore relié au standard d’un cabinet' });
    expect(lignePoste(i({ configure: true, etat: 'echec', fiche: { libelle: 'Poste 204', cabinet: 'Cabinet Lemaout' } }))).toEqual({ nom: 'Poste 204', detail: 'déconnecté du standard · Cabinet Lemaout' });
  });

  test('bounded values: only whole numbers within the bounds and on the step are sent', () => {
    const cas: [keyof typeof bornes, string, number | null][] = [
      ['volumeSonnerie', '0', 0],
      ['volumeSonnerie', '100', 100],
      ['volumeSonnerie', '105', null],
      ['volumeSonnerie', '-5', null],
      ['volumeSonnerie', '33', null],
      ['volumeSonnerie', '50.0', null],
      ['volumeSonnerie', '', null],
      ['gainMicro', '-12', -12],
      ['gainMicro', '+12', 12],
      ['gainMicro', '13', null],
      ['keepalive', '600', 600],
      ['keepalive', '601', null],
    ];
    for (const [cle, saisie, attendu] of cas) expect(nombreBorne(saisie, bornes[cle]), `${cle} ${saisie}`).toBe(attendu);
  });

  test('relay code, shortcuts and the transfer directory', () => {
    expect(codeRelaisSaisi('k7qm3xhd')).toBe('K7QM-3XHD');
    expect(codeRelaisSaisi('k7q')).toBe('K7Q');
    expect(codeRelaisSaisi('k7-qm 3x.hd99')).toBe('K7QM-3XHD');
    expect(texteRaccourci('Ctrl+Shift+D')).toBe('Ctrl+Maj+D');
    expect(texteRaccourci('')).toBe('Aucun');
    const touche = (key: string, m: Partial<Record<'ctrlKey' | 'altKey' | 'shiftKey' | 'metaKey', boolean>>) => ({ key, ctrlKey: false, altKey: false, shiftKey: false, metaKey: false, ...m });
    expect(raccourciDepuisTouche(touche('u', { ctrlKey: true, shiftKey: true }))).toBe('Ctrl+Shift+U');
    expect(raccourciDepuisTouche(touche('Control', { ctrlKey: true }))).toBeNull();
    expect(raccourciDepuisTouche(touche('U', { shiftKey: true }))).toBeNull();
    const liste = [{ nom: 'A', numero: '0262 00 00 10', genre: 'agence', agence: 'Sud' }];
    expect(ajouterDestinataire(liste, [{ numero: '201' }], { nom: 'B', numero: '0262.00.00.10', genre: 'conseiller' })).toBe('Ce poste ou ce numéro est déjà dans l’annuaire.');
    expect(ajouterDestinataire(liste, [{ numero: '201' }], { nom: 'B', numero: '201', genre: 'conseiller' })).toBe('Ce poste ou ce numéro est déjà dans l’annuaire.');
    // The list is written whole: the existing entries keep every member they had.
    expect(ajouterDestinataire(liste, [], { nom: ' B ', numero: '12', genre: 'conseiller' })).toEqual([...liste, { nom: 'B', numero: '12', genre: 'conseiller' }]);
  });

  test('preferences: malformed ranges are dropped, defaults fill what is missing', () => {
    const p = lirePreferences({
      preferences: {
        nePasDeranger: {
          actif: true,
          plages: [
            { jours: [3, 1, 1], de: '22:00', a: '06:00' },
            { jours: [], de: '12:00', a: '13:00' },
            { jours: [0, 2], de: '12:00', a: '13:00' },
            { jours: [2], de: '24:00', a: '13:00' },
            { jours: [2], de: '9:00', a: '13:00' },
            { jours: [2.5], de: '09:00', a: '13:00' },
            'rien',
          ],
          fuseau: 'Europe/Paris',
        },
        confidentialite: { masquerVu: 'oui' },
        etiquettes: [{ id: 'e', nom: 'Sinistre' }, { nom: 'sans id' }],
      },
    });
    expect(p.nePasDeranger).toEqual({ actif: true, plages: [{ jours: [1, 3], de: '22:00', a: '06:00' }], fuseau: 'Europe/Paris', laisserPasser: { equipe: true, appelsRepetes: true } });
    expect(p.confidentialite).toEqual({ masquerVu: false, masquerEnLigne: false });
    expect(p.etiquettes).toEqual([{ id: 'e', nom: 'Sinistre', couleur: 'gris' }]);
    expect(p.absence).toBeNull();
    expect(lirePreferences(null).reponsesRapides).toEqual([]);
  });

  test('time, day and range texts', () => {
    expect([texteHeure('07:00'), texteHeure('13:30'), texteHeure('00:05')]).toEqual(['7 h', '13 h 30', '0 h 05']);
    const jours: [number[], string][] = [
      [[1, 2, 3, 4, 5, 6, 7], 'Tous les jours'],
      [[3], 'Mercredi'],
      [[1, 2, 3, 4, 5], 'Lundi au vendredi'],
      [[1, 2], 'Lun., Mar.'],
      [[1, 3, 5], 'Lun., Mer., Ven.'],
    ];
    for (const [j, t] of jours) expect(texteJours(j)).toBe(t);
    expect(lignesPlages(plagesParDefaut)).toEqual([
      { titre: 'Soirs de semaine', detail: 'Lundi au vendredi', heures: '20 h – 7 h' },
      { titre: 'Week-end', detail: 'Samedi après-midi et dimanche', heures: 'Sam. 13 h 30 – lun. 7 h' },
    ]);
    expect(lignesPlages([{ jours: [6], de: '22:00', a: '06:00' }])).toEqual([{ titre: 'Samedi', detail: "Jusqu'au lendemain", heures: '22 h – 6 h' }]);
    expect(lignesPlages([{ jours: [6], de: '12:00', a: '13:30' }])[0].detail).toBe('Dans la journée');
    expect(valeurNePasDeranger(null)).toBe('Désactivé');
    expect(texteDate(new Date(2031, 4, 1, 9, 30), { jour: true, heure: true })).toBe('Jeu. 1er mai, 9 h 30');
    expect(texteDate(new Date(2031, 1, 12))).toBe('12 févr.');
  });

  test('away message: state and checks', () => {
    const maintenant = Date.parse('2031-05-10T12:00:00Z');
    const a = (x: Partial<ReturnType<typeof absenceParDefaut>>) => ({ ...absenceParDefaut(), actif: true, ...x });
    expect(etatAbsence(null, maintenant)).toBe('Désactivé');
    expect(etatAbsence(a({ fin: '2031-05-10T11:00:00Z' }), maintenant)).toBe('Terminé');
    expect(etatAbsence(a({ debut: '2031-05-09T11:00:00Z' }), maintenant)).toBe('Activé');
    expect(etatAbsence(a({ debut: '2031-05-11T11:00:00Z' }), maintenant)).toMatch(/^Dès le 11 mai, /);
    expect(verifierAbsence(a({ texte: '  ' }))).toBe('Écrivez la réponse envoyée.');
    expect(verifierAbsence(a({ texte: 'é'.repeat(1000) }))).toBeNull();
    expect(verifierAbsence(a({ texte: 'é'.repeat(1001) }))).toBe('La réponse fait 1 000 caractères au plus.');
    expect(verifierAbsence(a({ debut: '2031-05-11T11:00:00Z', fin: '2031-05-11T11:00:00Z' }))).toBe('La fin doit suivre le début.');
  });

  test('lock code refusals: text and next step by reason', () => {
    const cas: [string, string, string | null][] = [
      ['FAIBLE', 'Code trop simple, choisissez-en un autre', 'nouveau'],
      ['SESSION_REQUISE', "Connectez-vous d'abord avec votre numéro, puis choisissez votre code.", 'nouveau'],
      ['ANCIEN_REQUIS', "Saisissez d'abord votre code actuel.", 'actuel'],
      ['erreur : ANCIEN_FAUX', "Le code actuel n'est pas le bon.", 'actuel'],
      ['BLOQUE', "Trop d'erreurs : patientez avant de réessayer.", null],
      ['VERROUILLE', 'Code bloqué : reconnectez-vous avec le code reçu par SMS', null],
      ['Le coffre est fermé.', "Le code n'a pas pu être réglé.", 'nouveau'],
    ];
    for (const [erreur, texte, etape] of cas) expect(suiteRefusCode(erreur), erreur).toEqual({ texte, etape });
  });

  test('reminder choices around 13:00 and next Monday', () => {
    const libelles = (d: Date) => choixRappel(d).map((c) => c.libelle);
    expect(libelles(new Date(2031, 4, 7, 12, 59))).toEqual(['Dans 1 heure', 'Cet après-midi', 'Lundi matin']);
    expect(libelles(new Date(2031, 4, 7, 13, 0))).toEqual(['Dans 1 heure', 'Demain matin', 'Lundi matin']);
    // On a Sunday afternoon, tomorrow morning is Monday morning: offered once.
    expect(libelles(new Date(2031, 4, 11, 15, 0))).toEqual(['Dans 1 heure', 'Demain matin']);
    expect(choixRappel(new Date(2031, 4, 7, 13, 0))[2].date).toEqual(new Date(2031, 4, 12, 8, 0));
  });

  test('ring patterns and gain follow the program’s tables', () => {
    expect(notesSonnerie('douce')).toEqual([
      [523.25, 0],
      [659.25, 0.4],
      [783.99, 0.8],
    ]);
    const classique = notesSonnerie('classique');
    expect(classique).toHaveLength(16);
    expect(classique[9]).toEqual([480, 1.08]);
    expect(notesSonnerie('Douce')).toEqual(notesSonnerie('carillon'));
    expect(gainSonnerie(100)).toBeCloseTo(0.32);
    expect(gainSonnerie(50)).toBeCloseTo(Math.pow(0.5, 1.6) * 0.32);
    expect(gainSonnerie(255)).toBeCloseTo(0.32);
  });
});
