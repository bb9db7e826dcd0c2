// The rules behind the richer parts of a service conversation: the moments a message may be scheduled for,
// the share of each poll option in whole percents, the parts a message may carry (poll, one-time view,
// scheduled send, pin and star marks), the languages of a translation, and how a missing feature reads.
import { texteNonDisponible, type Accord } from '../contexte/PorteFonction';
import type { Capacites } from '../services/requetes';
import type { NomFonction } from '../services/fonctions';
import { objetOuNul as objet } from '../pont/lectures';

/** Whether the service offers a feature to this thread; passes while the capabilities are not known. */
export function fonctionOfferte(capacites: Capacites | null, fonction: NomFonction): boolean {
  return !capacites || !!capacites.injoignable || capacites.fonctions.has(fonction);
}

/** "{fonction} n'est pas encore disponible sur votre service.", agreeing with the action's name. */
export function texteSansFonction(action: string, accord: Accord = 'fs'): string {
  return texteNonDisponible(action, accord)[0];
}

export const languesTraduction = ['anglais', 'espagnol', 'allemand', 'italien', 'portugais', 'chinois', 'arabe', 'malgache', 'français'] as const;

export interface MomentEnvoi {
  libelle: string;
  quand: Date;
}

const heureSoir = 19;
const heureMatin = 8;

function a(jour: Date, heures: number, decalageJours = 0): Date {
  return new Date(jour.getFullYear(), jour.getMonth(), jour.getDate() + decalageJours, heures, 0, 0, 0);
}

/** The ready moments of a scheduled send, in local time: "Ce soir" at 19:00 while it is more than an hour
 * away (so not from 18:00 on), "Demain matin" at 08:00, "Lundi" at 08:00 on the next Monday (a week on,
 * when today is a Monday). */
export function momentsEnvoi(maintenant: Date): MomentEnvoi[] {
  const r: MomentEnvoi[] = [];
  const soir = a(maintenant, heureSoir);
  if (soir.getTime() - maintenant.getTime() > 3600_000) r.push({ libelle: 'Ce soir', quand: soir });
  r.push({ libelle: 'Demain matin', quand: a(maintenant, heureMatin, 1) });
  const jusquaLundi = ((8 - maintenant.getDay()) % 7) || 7;
  r.push({ libelle: 'Lundi', quand: a(maintenant, heureMatin, jusquaLundi) });
  return r;
}

/** A free moment typed in a date-time field ("2026-12-18T09:30"), in local time; null when unreadable or
 * not in the future. */
export function momentLibre(saisie: string, maintenant: Date): Date | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})$/.exec(saisie);
  if (!m) return null;
  const d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]), Number(m[4]), Number(m[5]));
  if (d.getMonth() !== Number(m[2]) - 1 || d.getDate() !== Number(m[3])) return null;
  return d.getTime() > maintenant.getTime() ? d : null;
}

const jours = ['dimanche', 'lundi', 'mardi', 'mercredi', 'jeudi', 'vendredi', 'samedi'];
const mois = ['janvier', 'février', 'mars', 'avril', 'mai', 'juin', 'juillet', 'août', 'septembre', 'octobre', 'novembre', 'décembre'];

/** "aujourd'hui à 19:00", "demain à 08:00", "hier à 08:00", else "lundi 21 décembre à 08:00", in local time. */
export function texteMoment(iso: string, maintenant: Date): string {
  const t = Date.parse(iso);
  if (Number.isNaN(t)) return '';
  const d = new Date(t);
  const ecart = Math.round((a(d, 0).getTime() - a(maintenant, 0).getTime()) / 86_400_000);
  const h = `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
  const jour = ecart === 0 ? "aujourd'hui" : ecart === 1 ? 'demain' : ecart === -1 ? 'hier' : `${jours[d.getDay()]} ${d.getDate()} ${mois[d.getMonth()]}`;
  return `${jour} à ${h}`;
}

/** Each option's share of the votes in whole percents, by largest remainder so that they add up to 100
 * (ties go to the earlier option); all 0 without votes. */
export function pourcentages(votes: number[]): number[] {
  const total = votes.reduce((s, v) => s + Math.max(0, v), 0);
  if (!total) return votes.map(() => 0);
  const exacts = votes.map((v) => (Math.max(0, v) * 100) / total);
  const r = exacts.map(Math.floor);
  const reste = 100 - r.reduce((s, v) => s + v, 0);
  const ordre = exacts.map((x, i) => ({ i, f: x - Math.floor(x) })).sort((p, q) => q.f - p.f || p.i - q.i);
  for (let k = 0; k < reste; k += 1) r[ordre[k].i] += 1;
  return r;
}

export const optionsSondageMax = 12;

/** What stops a poll from being made, or null: a question and two to twelve distinct options. */
export function refusSondage(question: string, options: string[]): string | null {
  if (!question.trim()) return 'Écrivez la question du sondage.';
  const remplies = options.map((o) => o.trim()).filter(Boolean);
  if (remplies.length < 2) return 'Donnez au moins deux choix.';
  if (remplies.length > optionsSondageMax) return `${optionsSondageMax} choix au plus.`;
  if (new Set(remplies.map((o) => o.toLocaleLowerCase('fr'))).size !== remplies.length) return 'Deux choix portent le même texte.';
  return null;
}

export interface Sondage {
  question: string;
  plusieurs: boolean;
  clos: boolean;
  options: { texte: string; votes: number; moi: boolean; votants: string[] }[];
}

export interface VueUnique {
  mime: string;
  /** When the other person opened it (the sender's view). */
  ouverteLe: string | null;
  /** Whether the user already opened it (the recipient's view). */
  dejaOuverte: boolean;
}

/** The parts of a service message that the plain message record does not read. */
export interface PartiesMessage {
  sondage: Sondage | null;
  vueUnique: VueUnique | null;
  /** A scheduled message: its own id (without "programme:") and when it leaves. */
  programme: { id: string; pour: string } | null;
  epingle: boolean;
  favori: boolean;
  /** A message hidden until the user asks to see it. */
  aReveler: boolean;
}

const textes = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);

/** Reads the poll, one-time view, schedule and marks of one message as the service lists it. */
export function lirePartiesMessage(brut: unknown): PartiesMessage {
  const m = objet(brut) ?? {};
  const s = objet(m.sondage);
  const v = objet(m.vueUnique);
  const id = typeof m.id === 'string' ? m.id : '';
  const programme = id.startsWith('programme:') && typeof m.programmePour === 'string' ? { id: id.slice('programme:'.length), pour: m.programmePour } : null;
  return {
    sondage:
      s && typeof s.question === 'string' && Array.isArray(s.options)
        ? {
            question: s.question,
            plusieurs: s.plusieurs === true,
            clos: s.clos === true,
            options: s.options.map(objet).filter((o): o is Record<string, unknown> => !!o && typeof o.texte === 'string').map((o) => ({
              texte: o.texte as string,
              votes: Math.max(0, Math.floor(Number(o.votes) || 0)),
              moi: o.moi === true,
              votants: textes(o.votants),
            })),
          }
        : null,
    vueUnique: v ? { mime: typeof v.mime === 'string' ? v.mime : '', ouverteLe: typeof v.ouverteLe === 'string' ? v.ouverteLe : null, dejaOuverte: v.ouverte === true } : null,
    programme,
    epingle: m.epingle === true,
    favori: m.favori === true,
    aReveler: m.aReveler === true,
  };
}

/** "15 décembre à 14:02", in local time. */
export function texteDate(iso: string): string {
  const t = Date.parse(iso);
  if (Number.isNaN(t)) return '';
  const d = new Date(t);
  return `${d.getDate()} ${mois[d.getMonth()]} à ${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
}

/** The value of a date-time field for a moment, in local time ("2026-12-18T09:30"). */
export function valeurChampMoment(d: Date): string {
  const p = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}T${p(d.getHours())}:${p(d.getMinutes())}`;
}
