// The screening of received personal messages as the thread shows it: the verdict of `e2e_moderer` read
// from its JSON, the words of its clues and of a blurred image's reason, the setting that blurs strangers'
// pictures, and the links of a text (made active only when the verdict allows it).

import type { MessageAffiche } from './regles';
import { objetOuVide as objet } from '../pont/lectures';

export interface Verdict {
  connu: boolean;
  liensActifs: boolean;
  image: { floutee: boolean; motif: 'reputation' | 'sensible' | 'inconnu' | null };
  arnaque: { probable: boolean; indices: string[] };
}

/** What is assumed while the command cannot answer: a stranger, links off, picture blurred. */
export const verdictPrudent: Verdict = { connu: false, liensActifs: false, image: { floutee: true, motif: 'inconnu' }, arnaque: { probable: false, indices: [] } };

/** Reads an answer of `e2e_moderer`; a member missing or mistyped counts on the prudent side. */
export function lireVerdict(v: unknown): Verdict {
  const o = objet(v);
  const image = objet(o.image);
  const arnaque = objet(o.arnaque);
  const motif = image.motif === 'reputation' || image.motif === 'sensible' || image.motif === 'inconnu' ? image.motif : null;
  return {
    connu: o.connu === true,
    liensActifs: o.liensActifs === true,
    image: { floutee: image.etat !== 'nette', motif: image.etat === 'nette' ? null : (motif ?? 'inconnu') },
    arnaque: { probable: arnaque.arnaqueProbable === true, indices: Array.isArray(arnaque.indices) ? arnaque.indices.filter((x): x is string => typeof x === 'string') : [] },
  };
}

const motsIndices: Record<string, string> = {
  lienRaccourci: 'lien raccourci',
  domaineRecent: 'site créé récemment',
  lienSignale: 'lien déjà signalé',
  demandeArgent: "demande d'argent",
  demandeCodeSms: 'demande du code reçu par SMS',
  demandeRib: 'demande de coordonnées bancaires',
  usurpationBanque: 'se présente comme une banque',
  usurpationCabinet: 'se présente comme un cabinet',
};

/** The warning above a message that looks like a scam, with its clues in words. */
export function texteArnaque(indices: string[]): string {
  const mots = indices.map((i) => motsIndices[i]).filter(Boolean);
  return `Prudence : ce message ressemble à une arnaque${mots.length ? ` (${mots.join(', ')})` : ''}.`;
}

/** Why a picture stays blurred. */
export function texteFlou(motif: Verdict['image']['motif']): string {
  if (motif === 'sensible') return 'Image floutée : elle peut heurter.';
  if (motif === 'reputation') return 'Image floutée : expéditeur signalé comme douteux.';
  return 'Image floutée : expéditeur hors de vos contacts.';
}

export const texteLiensInactifs = 'Liens inactifs : expéditeur hors de vos contacts.';

const cleFlouterInconnus = 'tarvenn.e2e.flouterInconnus';

/** The blur setting of strangers' pictures, true unless the device stored "non". */
export function flouterInconnus(): boolean {
  try {
    return localStorage.getItem(cleFlouterInconnus) !== 'non';
  } catch {
    return true;
  }
}

/** Stores the blur setting on this device (a refused storage keeps the setting for this page only). */
export function changerFlouterInconnus(actif: boolean): void {
  try {
    localStorage.setItem(cleFlouterInconnus, actif ? 'oui' : 'non');
  } catch {
    // Nothing to keep it in.
  }
}

/** A text cut into plain parts and links (http or https, up to the next white space). */
export function partiesTexte(texte: string): { lien: boolean; t: string }[] {
  const r: { lien: boolean; t: string }[] = [];
  let dernier = 0;
  for (const m of texte.matchAll(/https?:\/\/[^\s<>"]+/gi)) {
    if (m.index > dernier) r.push({ lien: false, t: texte.slice(dernier, m.index) });
    r.push({ lien: true, t: m[0] });
    dernier = m.index + m[0].length;
  }
  if (dernier < texte.length) r.push({ lien: false, t: texte.slice(dernier) });
  return r;
}

/** The last-message line of a list row or a search result, shown without screening (screening every row
 * would ask the service about each link): a plain line, so links never open from it, and a file or a
 * picture by its name only, never read; a voice note reads "Message vocal". */
export function apercuPrudent(m: MessageAffiche): string {
  if (m.vocal) return 'Message vocal';
  if (m.piece) return m.piece.nom;
  return (m.texte ?? '').replace(/\s+/g, ' ').trim();
}
