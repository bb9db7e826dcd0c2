// The rules of the contacts tab apart from rendering: presence dots, the team's groups, the address
// book's filters and letters, and the anonymous codes that match the computer's contacts.
import { normaliserMobile } from './reglesAcces';
import { sha256Hex } from './empreinte';
import { sansAccents } from './format';

export type Point = 'dispo' | 'pause' | 'absent' | 'appel';

const tons: Record<string, Point> = {
  succes: 'dispo',
  dispo: 'dispo',
  vert: 'dispo',
  attention: 'pause',
  pause: 'pause',
  ambre: 'pause',
  neutre: 'absent',
  absent: 'absent',
  gris: 'absent',
  danger: 'appel',
  rouge: 'appel',
  appel: 'appel',
};

/** The dot of a presence tone or status; unknown tones have none. */
export function pointPresence(ton: unknown): Point | null {
  return typeof ton === 'string' ? (tons[ton] ?? null) : null;
}

export const libellesPoints: Record<Point, string> = { dispo: 'Disponible', pause: 'En pause', absent: 'Absent', appel: 'En appel' };

export interface Collegue {
  cle: string;
  nom: string;
  numero: string | null;
  groupe: string;
  point: Point | null;
  /** The status as the row reads it: the status label (else the dot's), "· sans poste" added for a
   * colleague without a station. */
  etat: string | null;
  /** The thread of a direct conversation with this person or station. */
  fil: string;
}

function etatCollegue(statut: unknown, point: Point | null, numero: string | null): string | null {
  const libelle = (statut as { libelle?: unknown } | null)?.libelle;
  const etat = typeof libelle === 'string' && libelle.trim() ? libelle.trim() : point ? libellesPoints[point] : null;
  if (!etat) return null;
  return numero ? etat : `${etat} · sans poste`;
}

/** The team from the snapshot's directory: members first, then the stations they do not already cover,
 * grouped by firm, agency or group. */
export function lireEquipe(annuaire: unknown): Collegue[] {
  const a = (annuaire ?? {}) as { membres?: unknown; destinataires?: unknown };
  const r: Collegue[] = [];
  const numeros = new Set<string>();
  for (const m of Array.isArray(a.membres) ? (a.membres as Record<string, unknown>[]) : []) {
    if (!m || typeof m.id !== 'string' || typeof m.nom !== 'string') continue;
    const numero = typeof m.numero === 'string' ? m.numero : null;
    if (numero) numeros.add(numero);
    const point = pointPresence((m.statut as { ton?: unknown } | null)?.ton) ?? (m.joignable === false ? 'absent' : 'dispo');
    r.push({ cle: `m:${m.id}`, nom: m.nom, numero, groupe: String(m.cabinet ?? m.organisation ?? 'Équipe'), point, etat: etatCollegue(m.statut, point, numero), fil: `direct:membre:${m.id}` });
  }
  for (const d of Array.isArray(a.destinataires) ? (a.destinataires as Record<string, unknown>[]) : []) {
    if (!d || typeof d.numero !== 'string' || typeof d.nom !== 'string' || numeros.has(d.numero)) continue;
    const point = pointPresence(d.statut) ?? (d.joignable === false ? 'absent' : 'dispo');
    const groupe = [d.agence, d.groupe].filter((x) => typeof x === 'string' && x).join(' · ') || 'Postes';
    r.push({ cle: `p:${d.numero}`, nom: d.nom, numero: d.numero, groupe, point, etat: etatCollegue(d.statut, point, d.numero), fil: `direct:poste:${d.numero}` });
  }
  return r;
}

export interface Secretariat {
  cle: string;
  libelle: string;
  postes: number;
  /** The names of the stations free to answer. */
  libres: string[];
}

/** The secretariats of the presence board, with how many stations ring together and which are free. */
export function lireSecretariats(presence: unknown): Secretariat[] {
  const b = (presence ?? {}) as { postes?: unknown; secretariats?: unknown };
  const postes = new Map<string, { libelle: string; point: Point | null }>();
  for (const p of Array.isArray(b.postes) ? (b.postes as Record<string, unknown>[]) : []) {
    const id = typeof p?.id === 'string' ? p.id : typeof p?.poste === 'string' ? p.poste : null;
    if (!id) continue;
    postes.set(id, { libelle: typeof p.libelle === 'string' && p.libelle ? p.libelle : `Poste ${id}`, point: pointPresence(p.ton) ?? pointPresence(p.etat) });
  }
  const r: Secretariat[] = [];
  for (const [i, s] of (Array.isArray(b.secretariats) ? (b.secretariats as Record<string, unknown>[]) : []).entries()) {
    if (!s || typeof s.libelle !== 'string' || !s.libelle) continue;
    const ids = Array.isArray(s.postes) ? s.postes.filter((x): x is string => typeof x === 'string') : [];
    const libres = ids.flatMap((id) => (postes.get(id)?.point === 'dispo' ? [postes.get(id)!.libelle] : []));
    r.push({ cle: `s:${i}:${s.libelle}`, libelle: s.libelle, postes: ids.length, libres });
  }
  return r;
}

/** "3 postes sonnent ensemble · Libre : Accueil", or "… · tous occupés". */
export function detailSecretariat(s: Secretariat): string {
  const sonnent = s.postes === 1 ? '1 poste sonne' : `${s.postes} postes sonnent ensemble`;
  return `${sonnent} · ${s.libres.length ? `Libre${s.libres.length === 1 ? '' : 's'} : ${s.libres.join(', ')}` : 'tous occupés'}`;
}

/** The line of the report that counts its joined messages. */
export function texteMessagesJoints(n: number): string {
  if (n <= 0) return 'Aucun message joint';
  return n === 1 ? "1 message, avec sa preuve d'origine" : `${n} messages, avec sa preuve d'origine`;
}

/** The proofs of the ticked messages, or null when one of them has none (the user's own message, or one
 * unknown on this device): a report joins every ticked message with its proof, or none. */
export function preuvesCompletes(messages: string[], preuves: unknown): Record<string, unknown>[] | null {
  if (!Array.isArray(preuves)) return null;
  const parMessage = new Map<string, Record<string, unknown>>();
  for (const p of preuves as Record<string, unknown>[]) if (p && typeof p.idClient === 'string') parMessage.set(p.idClient, p);
  const voulus = [...new Set(messages)];
  return voulus.every((m) => parMessage.has(m)) ? voulus.map((m) => parMessage.get(m)!) : null;
}

/** Folded groups as kept: names joined by "|". */
export function lireReplies(texte: string | null): Set<string> {
  return new Set((texte ?? '').split('|').filter(Boolean));
}

/** Where an address book entry comes from, as its line names it. */
export const origines: Record<string, string> = {
  telephone: 'Téléphone',
  carnet: 'Mon carnet',
  carnet_cabinet: 'Cabinet',
  annuaire: 'Cabinet',
  dorsaline: 'Dorsaline',
  invitation: 'Invitation',
  lien: "Lien d'invitation",
};

export interface EntreeCarnet {
  id: string;
  nom: string;
  numero: string | null;
  origine: string;
  societe: string | null;
  compte: { id: string; identifiant: string | null } | null;
}

export function lireCarnet(corps: unknown): EntreeCarnet[] {
  const c = corps as { contacts?: unknown } | unknown[] | null;
  const liste = Array.isArray(c) ? c : Array.isArray((c as { contacts?: unknown } | null)?.contacts) ? ((c as { contacts: unknown[] }).contacts) : [];
  return (liste as Record<string, unknown>[])
    .filter((e) => e && typeof e.nom === 'string' && e.nom)
    .map((e) => {
      const compte = e.compte as { id?: unknown; identifiant?: unknown } | null | undefined;
      return {
        id: typeof e.id === 'string' ? e.id : String(e.nom),
        nom: String(e.nom),
        numero: typeof e.numero === 'string' && e.numero ? e.numero : null,
        origine: typeof e.origine === 'string' ? e.origine : 'carnet',
        societe: typeof e.societe === 'string' ? e.societe : null,
        compte: compte && typeof compte.id === 'string' ? { id: compte.id, identifiant: typeof compte.identifiant === 'string' ? compte.identifiant : null } : null,
      };
    });
}

export type FiltreCarnet = 'tous' | 'app' | 'inviter';

/** The entries kept by a filter and a typed search (name, company or number), sorted by name. */
export function filtrerCarnet(entrees: EntreeCarnet[], filtre: FiltreCarnet, q: string): EntreeCarnet[] {
  const t = sansAccents(q.trim());
  const chiffres = q.replace(/\D/g, '');
  return entrees
    .filter((e) => (filtre === 'app' ? e.compte !== null : filtre === 'inviter' ? e.compte === null && e.numero !== null : true))
    .filter((e) => !t || sansAccents(`${e.nom} ${e.societe ?? ''}`).includes(t) || (chiffres.length >= 2 && (e.numero ?? '').replace(/\D/g, '').includes(chiffres)))
    .sort((a, b) => a.nom.localeCompare(b.nom, 'fr'));
}

/** The index letter of a name: its first letter without accent, else "#". */
export function lettre(nom: string): string {
  const l = sansAccents(nom.trim()).charAt(0).toUpperCase();
  return /[A-Z]/.test(l) ? l : '#';
}

export const maxHachages = 200;

/** The anonymous codes of the computer's numbers: each number in international form, SHA-256 of
 * "tel:{numero}" in lower-case hexadecimal, distinct, the first 200. */
export async function hachagesNumeros(numeros: string[]): Promise<{ hachages: string[]; parHachage: Map<string, string> }> {
  const parHachage = new Map<string, string>();
  for (const brut of numeros) {
    if (parHachage.size >= maxHachages) break;
    const numero = normaliserMobile(brut);
    if (!numero) continue;
    const h = await sha256Hex(`tel:${numero}`);
    if (!parHachage.has(h)) parHachage.set(h, numero);
  }
  return { hachages: [...parHachage.keys()], parHachage };
}

/** Every number of a `contacts_telephone` answer that allows reading, with its contact's name. */
export function numerosTelephone(reponse: unknown): { nom: string; numero: string }[] {
  const r = (reponse ?? {}) as { autorisation?: unknown; contacts?: unknown };
  if ((r.autorisation !== 'accordee' && r.autorisation !== 'limitee') || !Array.isArray(r.contacts)) return [];
  const sortie: { nom: string; numero: string }[] = [];
  for (const c of r.contacts as { nom?: unknown; numeros?: unknown }[]) {
    if (!c || typeof c.nom !== 'string' || !Array.isArray(c.numeros)) continue;
    for (const n of c.numeros) {
      const numero = typeof n === 'string' ? n : typeof (n as { numero?: unknown })?.numero === 'string' ? (n as { numero: string }).numero : null;
      if (numero) sortie.push({ nom: c.nom, numero });
    }
  }
  return sortie;
}

/** Whether a `contacts_etat` answer allows reading the computer's address book (allowed, or limited to a
 * choice of contacts). */
export function contactsPermis(r: unknown): boolean {
  const autorisation = (r as { autorisation?: unknown } | null)?.autorisation;
  return autorisation === 'accordee' || autorisation === 'limitee';
}
