// The rules of the communities tab: reading the service's conversations, checking a group's name and
// photo before anything is sent, and the texts that count members and recipients.
import { identifiantSur } from '../services/requetes';

export type Genre = 'groupe' | 'communaute' | 'annonces';

export interface Membre {
  participant: string;
  nom: string;
  admin: boolean;
}

export interface Conversation {
  id: string;
  genre: Genre;
  nom: string;
  description: string;
  communauteId: string | null;
  membres: Membre[];
  nbMembres: number;
  nbGroupes: number;
  annonce: string | null;
  ajoutParAdmins: boolean;
  infosParAdmins: boolean;
  envoiParAdmins: boolean;
  surDemande: boolean;
}

export interface GroupeCommunaute {
  id: string;
  nom: string;
  rejoint: boolean;
  surDemande: boolean;
}

export const nomMax = 80;
export const photoMax = 512 * 1024;
export const appelMax = 12;
const typesPhoto = ['image/jpeg', 'image/png', 'image/webp'];


const texte = (v: unknown): string => (typeof v === 'string' ? v : '');
const nombre = (v: unknown, d: number): number => (typeof v === 'number' && Number.isFinite(v) ? v : d);

function lireMembres(v: unknown): Membre[] {
  if (!Array.isArray(v)) return [];
  const r: Membre[] = [];
  for (const m of v as Record<string, unknown>[]) {
    if (!m || typeof m.participant !== 'string') continue;
    r.push({ participant: m.participant, nom: texte(m.nom) || m.participant, admin: m.role === 'admin' });
  }
  return r;
}

/** One conversation of the service; null when it has no id or name. An id unfit for a request is kept
 * for display: the requests refuse it before sending. */
export function lireConversation(v: unknown): Conversation | null {
  const c = v && typeof v === 'object' ? (v as Record<string, unknown>) : null;
  if (!c || typeof c.id !== 'string' || !c.id || typeof c.nom !== 'string') return null;
  const genre: Genre = c.genre === 'communaute' || c.genre === 'annonces' ? c.genre : 'groupe';
  const membres = lireMembres(c.membres);
  const annonce = c.derniereAnnonce && typeof c.derniereAnnonce === 'object' ? texte((c.derniereAnnonce as { texte?: unknown }).texte) : texte(c.derniereAnnonce);
  return {
    id: c.id,
    genre,
    nom: c.nom,
    description: texte(c.description),
    communauteId: identifiantSur(c.communauteId) ? c.communauteId : null,
    membres,
    nbMembres: nombre(c.nbMembres, membres.length),
    nbGroupes: nombre(c.nbGroupes, 0),
    annonce: annonce || null,
    ajoutParAdmins: c.ajoutParAdmins === true,
    infosParAdmins: c.infosParAdmins === true,
    envoiParAdmins: c.envoiParAdmins === true,
    surDemande: c.entree === 'demande',
  };
}

export function lireConversations(corps: unknown): Conversation[] {
  const liste = Array.isArray(corps) ? corps : (corps as { conversations?: unknown } | null)?.conversations;
  // A pending message request is not a conversation yet: it shows only among the requests.
  return Array.isArray(liste) ? liste.filter((x) => !enDemande(x)).map(lireConversation).filter((x): x is Conversation => x !== null) : [];
}

/** A conversation listed by the service that still waits for the user's answer to its request. */
export function enDemande(x: unknown): boolean {
  const d = x && typeof x === 'object' ? (x as { demande?: unknown }).demande : null;
  return !!d && typeof d === 'object';
}

export function lireGroupesCommunaute(v: unknown): GroupeCommunaute[] {
  if (!Array.isArray(v)) return [];
  return (v as Record<string, unknown>[])
    .filter((g) => g && typeof g.id === 'string' && g.id && typeof g.nom === 'string')
    .map((g) => ({ id: g.id as string, nom: g.nom as string, rejoint: g.rejoint === true, surDemande: g.entree === 'demande' }));
}

/** The refusal of a name, or null when it may be sent (1 to 80 characters once trimmed). */
export function refusNom(nom: string): string | null {
  const t = nom.trim();
  if (!t) return 'Le nom est obligatoire';
  if (Array.from(t).length > nomMax) return 'Le nom fait 80 caractères au plus';
  return null;
}

/** The refusal of a chosen photo by its type and size, or null. */
export function refusPhoto(type: string, taille: number): string | null {
  if (!typesPhoto.includes(type)) return 'Choisissez une image JPEG, PNG ou WebP.';
  if (taille > photoMax) return "L'image dépasse 512 Ko : choisissez-en une plus légère.";
  return null;
}

export function texteAjoutes(n: number, nom: string): string {
  return `${n} ${n === 1 ? 'membre ajouté' : 'membres ajoutés'} à « ${nom} ».`;
}

export function texteMembres(n: number): string {
  return `${n} membre${n === 1 ? '' : 's'}`;
}

export function texteEnvoi(envoyes: number, exclus: number): string {
  const base = `Message envoyé à ${envoyes} personne${envoyes === 1 ? '' : 's'}`;
  return exclus > 0 ? `${base} · ${exclus} exclue${exclus === 1 ? '' : 's'} (sans mobile ou sans accord)` : base;
}
