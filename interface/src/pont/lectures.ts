// Reading rules: how a failed command or a service reply becomes the French text shown on screen.
// Every screen goes through one of these; none invents its own wording.
import type { ReponseRequete } from '@carte-commandes';

/** The text of a failure: a plain string as the native side sends it, or an error object's message. */
export function texteErreur(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  if (e && typeof e === 'object' && typeof (e as { message?: unknown }).message === 'string')
    return (e as { message: string }).message;
  return e === undefined || e === null ? '' : String(e);
}

/** A JSON object in an answer, or null for anything else (arrays included). */
export function objetOuNul(v: unknown): Record<string, unknown> | null {
  return v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : null;
}

/** The same, with an empty object standing for anything else. */
export function objetOuVide(v: unknown): Record<string, unknown> {
  return objetOuNul(v) ?? {};
}

const marqueursReseau = [
  'Le standard ne répond pas',
  'Le standard démarre',
  'connexion coupée en route',
  'a pris trop de temps',
  'Trop de demandes au standard',
  'Failed to fetch',
  'NetworkError',
];

/** Station messaging: network-like failures read as one sentence; others are shown as they are. */
export function texteErreurMessagerie(e: unknown): string {
  const t = texteErreur(e);
  if (marqueursReseau.some((m) => t.includes(m))) return 'Le standard ne répond pas. Réessayez dans un instant.';
  return t;
}

export type ReponseService<T = unknown> =
  | { etat: 'ok'; v: T }
  | { etat: 'indisponible'; message: string }
  | { etat: 'refus'; message: string };

const marqueursIndisponible = [
  "n'est pas disponible",
  'absent sur cette plateforme',
  'commande inconnue',
  'not found',
  'unknown command',
];

/** Device services (biometrics, device key, contacts, position): a failure is either absent or refused. */
export function lireEchecService(e: unknown): ReponseService<never> {
  const message = texteErreur(e) || 'Le téléphone n\'a pas répondu.';
  const bas = message.toLowerCase();
  if (marqueursIndisponible.some((m) => bas.includes(m))) return { etat: 'indisponible', message };
  return { etat: 'refus', message };
}

export async function reponseService<T>(promesse: Promise<T>): Promise<ReponseService<T>> {
  try {
    return { etat: 'ok', v: await promesse };
  } catch (e) {
    return lireEchecService(e);
  }
}

function majusculeInitiale(t: string): string {
  if (!t) return t;
  const [premier, ...reste] = Array.from(t);
  return premier.toLocaleUpperCase('fr') + reste.join('');
}

/** End-to-end operations. */
export function texteErreurChiffrement(e: unknown): string {
  const t = texteErreur(e);
  if (t === '' || /^[A-Z_]+$/.test(t)) return "L'opération n'a pas abouti. Réessayez.";
  const bas = t.toLowerCase();
  const commandeAbsente =
    bas.includes('not found') ||
    bas.includes('unknown command') ||
    (bas.includes('introuvable') && bas.indexOf('commande', bas.indexOf('introuvable')) >= 0) ||
    (bas.includes('command ') && bas.indexOf(' not', bas.indexOf('command ')) >= 0);
  if (commandeAbsente) return "Cette fonction arrive avec la prochaine version de l'application.";
  return majusculeInitiale(t);
}

export type CodeVerrou = 'FAIBLE' | 'SESSION_REQUISE' | 'ANCIEN_REQUIS' | 'ANCIEN_FAUX' | 'BLOQUE' | 'VERROUILLE' | 'AUTRE';

/** Lock-code failures: the first known code found in the text. */
export function codeVerrou(e: unknown): CodeVerrou {
  const t = texteErreur(e);
  for (const c of ['FAIBLE', 'SESSION_REQUISE', 'ANCIEN_REQUIS', 'ANCIEN_FAUX', 'BLOQUE', 'VERROUILLE'] as const)
    if (t.includes(c)) return c;
  return 'AUTRE';
}

export type ContexteStandard =
  | 'fiche'
  | 'recents'
  | 'note'
  | 'recherche'
  | 'modeles'
  | 'sms'
  | 'places'
  | 'conference'
  | 'annuler'
  | 'parquer';

/** The answer of a request handed to the switch or a service (`api_poste`, `v2_requete` …). */
export type ReponseStandard = ReponseRequete;

/** The body of a request's answer as a screen reads it. The switch or the service writes it and the table
 *  of the commands leaves it unknown: here, and only here, the screen's reading `T` is laid over it; each
 *  field is still checked where it is used. Null for a body that is not an object. */
export function corpsLu<T extends object>(r: ReponseStandard): Partial<T> | null {
  return objetOuNul(r.corps) as Partial<T> | null;
}

export function estSucces(r: ReponseStandard): boolean {
  return r.statut >= 200 && r.statut <= 299;
}

const textes404: Record<ContexteStandard, string> = {
  fiche: 'Fiche indisponible pour cet appel.',
  recents: 'Récents indisponibles.',
  note: 'Cet appel n’est plus visible : la note n’est pas écrite.',
  recherche: 'Recherche indisponible.',
  modeles: 'Ce message ne propose pas de modèles.',
  sms: 'Ce message ne permet plus d’écrire au patient.',
  places: 'Places indisponibles.',
  conference: 'Participant inconnu.',
  annuler: 'Aucun participant ne sonne.',
  parquer: 'Aucun appel en cours sur le standard.',
};

function commenceParMajuscule(t: string): boolean {
  return /^[A-ZÀ-Ý]/.test(t);
}

/** A phone-API reply that is not a success, read in its screen's context. */
export function texteReponseStandard(r: ReponseStandard, contexte: ContexteStandard): string {
  const corps = r.corps && typeof r.corps === 'object' && !Array.isArray(r.corps) ? (r.corps as Record<string, unknown>) : null;
  const texte = (cle: string) => (corps && typeof corps[cle] === 'string' && corps[cle] !== '' ? (corps[cle] as string) : '');
  const erreur = texte('erreur');
  const motif = texte('motif');
  const s = r.statut;

  if (s === 409 && motif === 'mode_reduit')
    return erreur || 'Le cabinet est en mode réduit : les notes sont suspendues pour l’instant.';
  if (s === 409 && motif === 'sante_sans_hds')
    return erreur || 'Données des patients non disponibles : hébergement de santé pas encore en service.';
  if (s === 409 && motif === 'variable') return erreur || 'Complétez les champs entre accolades avant d’envoyer.';
  if (s === 401) {
    if (motif.startsWith('occupant_')) return 'Votre session sur ce poste est terminée : identifiez-vous de nouveau.';
    return 'Le standard ne reconnaît plus ce poste : refaites l’appairage avec un nouveau code.';
  }
  if (s === 429) {
    const delai = corps ? corps['reessayerDans'] : undefined;
    if (typeof delai === 'number' && delai > 0) {
      const n = Math.ceil(delai);
      return `Trop de demandes : réessayez dans ${n} seconde${n > 1 ? 's' : ''}.`;
    }
    return 'Trop de demandes : réessayez dans une minute.';
  }
  if (s === 413) return 'Texte trop long pour le standard.';
  if (contexte === 'conference' || contexte === 'annuler' || contexte === 'parquer') {
    if (s === 503)
      return commenceParMajuscule(erreur)
        ? erreur
        : 'Aucune ligne disponible pour joindre ce participant pour l’instant.';
    if (s === 403)
      return contexte === 'parquer'
        ? 'Cet appel ne peut pas être parqué ici (appel d’urgence, ou agence que ce poste ne sert pas).'
        : 'Ce participant ne peut pas être ajouté à cet appel (autre cabinet, numéro surtaxé ou appels sortants fermés).';
    if (s === 404) {
      if (contexte === 'annuler') return 'Aucun participant ne sonne.';
      return erreur.includes('cible') ? 'Participant inconnu.' : 'Aucun appel en cours sur le standard.';
    }
    if (s === 409) {
      if (contexte === 'parquer') {
        if (erreur.includes('place')) return 'Cette place est déjà prise (ou toutes le sont).';
        if (erreur.includes('conférence')) return 'Un appel en conférence ne se parque pas.';
        if (erreur.includes('transfert')) return 'Un appel en cours de transfert ne se parque pas.';
        return 'Cet appel ne se parque pas pour l’instant.';
      }
      if (erreur.includes('déjà en conférence')) return 'Cet appel est déjà en conférence.';
      if (erreur.includes('transfert')) return 'Un transfert est en cours : pas de conférence.';
      if (erreur.includes('décroché') || (corps !== null && 'code' in corps))
        return 'Le participant n’a pas répondu (ou est occupé).';
      if (erreur.includes('annul')) return 'Ajout du participant annulé.';
      return 'Conférence impossible pour l’instant.';
    }
    if (s === 400)
      return contexte === 'conference'
        ? 'Ce participant ne peut pas être ajouté (utilisez le transfert).'
        : 'Demande refusée par le standard.';
  } else {
    if (s === 503) return 'Le standard démarre : réessayez dans un instant.';
    if (s === 404) return erreur.includes('organisation') ? 'Cabinet inconnu de ce poste.' : textes404[contexte];
  }
  if (commenceParMajuscule(erreur) || erreur.startsWith('«')) return erreur;
  if (s === 400) return 'Demande refusée par le standard.';
  if (erreur) return majusculeInitiale(erreur);
  return `Le standard a refusé la demande (${s}).`;
}
