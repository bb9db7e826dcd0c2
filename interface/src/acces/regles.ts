// The rules of the access and account screens, apart from rendering: the SMS code, the public identifier,
// invitation tokens, the service's reason texts and the profile photo's reduction (mobile numbers are
// shared: `commun/mobile.ts`).
/** The code sent by SMS: 6 digits, 12 where a long code is allowed. */
export function codeComplet(code: string, long = false): boolean {
  return new RegExp(`^\\d{${long ? 12 : 6}}$`).test(code);
}

/** The public identifier as typed: no leading "@", lower case, no accents, only [a-z0-9._], 30 at most. */
export function normaliserIdentifiant(texte: string): string {
  return texte
    .trim()
    .replace(/^@/, '')
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .toLowerCase()
    .replace(/[^a-z0-9._]/g, '')
    .slice(0, 30);
}

/** The suggestion made from the first name and the name, joined by ".". */
export function suggestionIdentifiant(prenom: string, nom: string): string {
  return normaliserIdentifiant([prenom, nom].map(normaliserIdentifiant).filter(Boolean).join('.'));
}

export type EtatIdentifiant = 'vide' | 'court' | 'format' | 'verification' | 'libre' | 'pris' | 'inconnu';

export const textesIdentifiant: Record<EtatIdentifiant, string> = {
  vide: "Choisissez un identifiant : c'est ce que voient les inconnus",
  court: '3 caractères au moins',
  format: 'Lettres minuscules, chiffres, point et tiret bas seulement',
  verification: 'Vérification…',
  libre: "Disponible · c'est ce que voient les inconnus",
  pris: "Cet identifiant n'est pas disponible",
  inconnu: 'Format valide · la disponibilité se vérifie à la création',
};

/** The state of an identifier before any availability answer. */
export function etatIdentifiant(id: string): EtatIdentifiant {
  if (!id) return 'vide';
  if (id.length < 3) return 'court';
  if (!/^[a-z0-9._]{3,30}$/.test(id)) return 'format';
  return 'inconnu';
}

/** The refusals of the SMS sign-in, read from the body's `erreur` (capitals) or `motif`. */
export const textesConnexion: Record<string, string> = {
  CODE_FAUX: "Ce code n'est pas le bon. Vérifiez le SMS et réessayez.",
  CODE_ECHU: 'Ce code a expiré ou a déjà servi. Demandez-en un nouveau.',
  NUMERO_PRIS: 'Ce numéro est déjà relié à un autre compte.',
  NOM_REQUIS: 'Indiquez votre prénom et votre nom pour créer le compte.',
};

/** The refusals of the identifier's choice. */
export const textesChoixIdentifiant: Record<string, string> = {
  TROP_TOT: "Vous avez changé d'identifiant récemment : réessayez plus tard.",
  PRIS: "Cet identifiant n'est pas disponible",
  RESERVE: 'Cet identifiant est réservé.',
  INTERDIT: "Cet identifiant n'est pas autorisé",
};

/** The refusals of the assistant's trial call, by the service's reason. */
export const textesDemo: Record<string, string> = {
  coupe: 'La démo de Qor est fermée pour le moment. Laissez-nous votre créneau : nous vous rappelons.',
  'plafond-compte': "Vous avez déjà essayé Qor deux fois aujourd'hui. Revenez demain, ou laissez-vous rappeler.",
  plafond: 'La démo a atteint sa limite du jour. Laissez-vous rappeler : un conseiller vous présente Qor.',
  echec: "L'appel de démonstration n'a pas pu partir. Réessayez dans un instant.",
  indispo: "La démo de Qor n'est pas disponible pour le moment. Laissez-vous rappeler : un conseiller vous la présente.",
};

/** The code of a refusal body: `erreur` when made of capitals, else `motif`. */
export function codeRefus(corps: unknown, code?: string): string | undefined {
  const c = corps && typeof corps === 'object' ? (corps as Record<string, unknown>) : {};
  if (typeof c.erreur === 'string' && /^[A-Z_]+$/.test(c.erreur)) return c.erreur;
  if (typeof c.motif === 'string') return c.motif;
  return code;
}

/** What joining a firm sends: a pairing code "QOR-…" is the station's pairing instead; otherwise the
 * token of a link ("/i/{jeton}" or "jeton={jeton}") or of the text, reduced to [A-Za-z0-9_-], 128 at most. */
export function lireInvitation(texte: string): { genre: 'appairage'; code: string } | { genre: 'jeton'; jeton: string } | null {
  const t = texte.trim();
  if (/^QOR-/i.test(t)) return { genre: 'appairage', code: t };
  const lien = /\/i\/([^/?#\s]+)/.exec(t) ?? /[?&#]jeton=([^&#\s]+)/.exec(t);
  let brut = lien ? lien[1] : t;
  try {
    brut = decodeURIComponent(brut);
  } catch {
    // An ill-formed escape stays as typed and is filtered below.
  }
  const jeton = brut.replace(/[^A-Za-z0-9_-]/g, '').slice(0, 128);
  return jeton ? { genre: 'jeton', jeton } : null;
}

/** The profile photo's limits and the JPEG qualities tried in turn. */
export const photoCoteMax = 512;
export const photoOctetsMax = 200 * 1024;
export const qualitesPhoto = [0.85, 0.75, 0.65, 0.5] as const;

/** The size of a side-limited image, keeping its proportions. */
export function dimensionsReduites(largeur: number, hauteur: number, max = photoCoteMax): { largeur: number; hauteur: number } {
  const r = Math.min(1, max / Math.max(largeur, hauteur, 1));
  return { largeur: Math.max(1, Math.round(largeur * r)), hauteur: Math.max(1, Math.round(hauteur * r)) };
}

/** Bytes held by a Base64 data URL. */
export function octetsDataUrl(url: string): number {
  const b64 = url.slice(url.indexOf(',') + 1);
  return Math.floor((b64.length * 3) / 4) - (b64.endsWith('==') ? 2 : b64.endsWith('=') ? 1 : 0);
}

/** Encodes at each quality in turn until the result fits; null when even the last one is too heavy. */
export function premiereQualiteQuiTient(encoder: (qualite: number) => string, max = photoOctetsMax): { url: string; qualite: number } | null {
  for (const qualite of qualitesPhoto) {
    const url = encoder(qualite);
    if (octetsDataUrl(url) <= max) return { url, qualite };
  }
  return null;
}

/** The month's bars of the assistant's minutes, each its minutes / max(included, total, 1) in percent. */
export function barresMinutes(inclus: number, repond: number, appelle: number, ecrit: number): [number, number, number] {
  const base = Math.max(inclus, repond + appelle + ecrit, 1);
  const p = (m: number) => Math.round((Math.max(0, m) / base) * 100);
  return [p(repond), p(appelle), p(ecrit)];
}
