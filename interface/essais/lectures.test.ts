import { describe, expect, test } from 'vitest';
import {
  codeVerrou,
  lireEchecService,
  reponseService,
  texteErreur,
  texteErreurChiffrement,
  texteErreurMessagerie,
  texteReponseStandard,
  type ContexteStandard,
} from '../src/pont/lectures';

describe('reading failures', () => {
  test('plain: the text or the message, unchanged', () => {
    expect(texteErreur("Le numéro n'est pas valable.")).toBe("Le numéro n'est pas valable.");
    expect(texteErreur(new Error('La visio continue'))).toBe('La visio continue');
  });

  test.each([
    ['Le standard ne répond pas (délai)', 'Le standard ne répond pas. Réessayez dans un instant.'],
    ['TypeError: Failed to fetch', 'Le standard ne répond pas. Réessayez dans un instant.'],
    ['NetworkError when attempting', 'Le standard ne répond pas. Réessayez dans un instant.'],
    ['la connexion coupée en route', 'Le standard ne répond pas. Réessayez dans un instant.'],
    ['Message trop long.', 'Message trop long.'],
  ])('messaging %s', (e, attendu) => expect(texteErreurMessagerie(e)).toBe(attendu));

  test.each([
    ['Commande inconnue : contacts_etat', 'indisponible'],
    ['COMMAND x NOT FOUND', 'indisponible'],
    ["La localisation n'est pas disponible", 'indisponible'],
    ['Refusé par l’utilisateur', 'refus'],
  ])('device service %s', (e, etat) => expect(lireEchecService(e).etat).toBe(etat));

  test('device service without any text', async () => {
    expect(lireEchecService(undefined)).toEqual({ etat: 'refus', message: "Le téléphone n'a pas répondu." });
    expect(await reponseService(Promise.resolve(3))).toEqual({ etat: 'ok', v: 3 });
  });

  test.each([
    ['', "L'opération n'a pas abouti. Réessayez."],
    ['CLE_ABSENTE', "L'opération n'a pas abouti. Réessayez."],
    ['Command e2e_x not found', "Cette fonction arrive avec la prochaine version de l'application."],
    ['introuvable : la commande', "Cette fonction arrive avec la prochaine version de l'application."],
    ['commande introuvable', 'Commande introuvable'],
    ['Introuvable, commande e2e', "Cette fonction arrive avec la prochaine version de l'application."],
    ['command  x not here', "Cette fonction arrive avec la prochaine version de l'application."],
    ['élément refusé', 'Élément refusé'],
  ])('end-to-end %j', (e, attendu) => expect(texteErreurChiffrement(e)).toBe(attendu));

  test.each([
    ['code FAIBLE puis BLOQUE', 'FAIBLE'],
    ['BLOQUE', 'BLOQUE'],
    ['ANCIEN_FAUX', 'ANCIEN_FAUX'],
    ['VERROUILLE', 'VERROUILLE'],
    ['autre chose', 'AUTRE'],
  ])('lock code %s', (e, attendu) => expect(codeVerrou(e)).toBe(attendu));
});

describe('phone-API replies', () => {
  const cas: [number, unknown, ContexteStandard, string][] = [
    [429, { reessayerDans: 1.2 }, 'recents', 'Trop de demandes : réessayez dans 2 secondes.'],
    [429, { reessayerDans: 1 }, 'fiche', 'Trop de demandes : réessayez dans 1 seconde.'],
    [429, {}, 'note', 'Trop de demandes : réessayez dans une minute.'],
    [401, { motif: 'occupant_x' }, 'fiche', 'Votre session sur ce poste est terminée : identifiez-vous de nouveau.'],
    [401, { motif: 'autre' }, 'fiche', 'Le standard ne reconnaît plus ce poste : refaites l’appairage avec un nouveau code.'],
    [409, { motif: 'mode_reduit' }, 'note', 'Le cabinet est en mode réduit : les notes sont suspendues pour l’instant.'],
    [409, { motif: 'variable', erreur: 'Champ {nom}' }, 'sms', 'Champ {nom}'],
    [413, null, 'sms', 'Texte trop long pour le standard.'],
    [503, { erreur: 'Plus de ligne' }, 'conference', 'Plus de ligne'],
    [503, { erreur: 'x' }, 'conference', 'Aucune ligne disponible pour joindre ce participant pour l’instant.'],
    [503, { erreur: 'Élan' }, 'parquer', 'Élan'],
    [403, {}, 'parquer', 'Cet appel ne peut pas être parqué ici (appel d’urgence, ou agence que ce poste ne sert pas).'],
    [404, { erreur: 'cible inconnue' }, 'conference', 'Participant inconnu.'],
    [404, {}, 'annuler', 'Aucun participant ne sonne.'],
    [409, { erreur: 'place prise' }, 'parquer', 'Cette place est déjà prise (ou toutes le sont).'],
    [409, { erreur: 'pas décroché' }, 'conference', 'Le participant n’a pas répondu (ou est occupé).'],
    [409, { code: 486 }, 'conference', 'Le participant n’a pas répondu (ou est occupé).'],
    [400, {}, 'conference', 'Ce participant ne peut pas être ajouté (utilisez le transfert).'],
    [503, {}, 'fiche', 'Le standard démarre : réessayez dans un instant.'],
    [404, { erreur: 'organisation inconnue' }, 'fiche', 'Cabinet inconnu de ce poste.'],
    [404, {}, 'places', 'Places indisponibles.'],
    [418, { erreur: '«x»' }, 'recents', '«x»'],
    [418, { erreur: 'oups' }, 'recents', 'Oups'],
    [418, {}, 'recents', 'Le standard a refusé la demande (418).'],
    [400, { erreur: 'minuscule' }, 'fiche', 'Demande refusée par le standard.'],
  ];
  test.each(cas)('%i %j in %s', (statut, corps, contexte, attendu) =>
    expect(texteReponseStandard({ statut, corps }, contexte)).toBe(attendu),
  );
});
