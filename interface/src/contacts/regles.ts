// The rules of the contacts tab apart from rendering: the team's groups, the secretariats, the report's
// joined messages, and the address book's filters and letters (the address book's entries and the presence
// dots are shared: `commun/carnet.ts`, `commun/presence.ts`).
import type { EntreeCarnet } from '../commun/carnet';
import { sansAccents } from '../commun/format';
import { libellesPoints, pointPresence, type Point } from '../commun/presence';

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
