// The texts and checks of the settings screens over the preferences record: time and day texts, the
// away message's checks and state, the lock-code steps by refusal reason, and the reminder choices.
import { plagesParDefaut, type Absence, type NePasDeranger, type Plage } from '../commun/preferences';

/** «H:MM» reads "{h} h" at the full hour, else "{h} h {mm}". */
export function texteHeure(hhmm: string): string {
  const [h, m] = hhmm.split(':');
  const heure = String(Number(h));
  return m === '00' ? `${heure} h` : `${heure} h ${m}`;
}

const nomsJours = ['lundi', 'mardi', 'mercredi', 'jeudi', 'vendredi', 'samedi', 'dimanche'];
export const joursCourts = ['Lun.', 'Mar.', 'Mer.', 'Jeu.', 'Ven.', 'Sam.', 'Dim.'];
const mois = ['janv.', 'févr.', 'mars', 'avr.', 'mai', 'juin', 'juil.', 'août', 'sept.', 'oct.', 'nov.', 'déc.'];
const capitale = (t: string) => t.charAt(0).toUpperCase() + t.slice(1);

/** A set of days: "Tous les jours", one day's name, "{Premier} au {dernier}" for 3 or more in a row, else
 * the short names. */
export function texteJours(jours: number[]): string {
  if (jours.length === 7) return 'Tous les jours';
  if (jours.length === 1) return capitale(nomsJours[jours[0] - 1]);
  const suite = jours.every((j, i) => i === 0 || j === jours[i - 1] + 1);
  if (jours.length >= 3 && suite) return `${capitale(nomsJours[jours[0] - 1])} au ${nomsJours[jours[jours.length - 1] - 1]}`;
  return jours.map((j) => joursCourts[j - 1]).join(', ');
}

const memesPlages = (x: Plage[], y: Plage[]) => JSON.stringify(x) === JSON.stringify(y);

export interface LignePlage {
  titre: string;
  detail: string;
  heures: string;
}

/** The ranges as rows: the default set reads as two rows, other ranges one row each. */
export function lignesPlages(plages: Plage[]): LignePlage[] {
  if (memesPlages(plages, plagesParDefaut))
    return [
      { titre: 'Soirs de semaine', detail: 'Lundi au vendredi', heures: '20 h – 7 h' },
      { titre: 'Week-end', detail: 'Samedi après-midi et dimanche', heures: 'Sam. 13 h 30 – lun. 7 h' },
    ];
  return plages.map((p) => ({
    titre: texteJours(p.jours),
    detail: p.a < p.de ? "Jusqu'au lendemain" : 'Dans la journée',
    heures: `${texteHeure(p.de)} – ${texteHeure(p.a)}`,
  }));
}

/** A date "{jour} {mois abrégé}" ("1er" for the first), optionally with its weekday and time. */
export function texteDate(d: Date, options: { jour?: boolean; heure?: boolean } = {}): string {
  const j = d.getDate();
  let t = `${j === 1 ? '1er' : j} ${mois[d.getMonth()]}`;
  if (options.jour) t = `${joursCourts[(d.getDay() + 6) % 7]} ${t}`;
  if (options.heure) t += `, ${texteHeure(`${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`)}`;
  return t;
}

/** The away message's state: "Terminé" (end passed), "Dès le {date}" (start ahead), "Activé" or "Désactivé". */
export function etatAbsence(a: Absence | null, maintenant: number): string {
  if (!a?.actif) return 'Désactivé';
  const fin = a.fin ? Date.parse(a.fin) : NaN;
  const debut = a.debut ? Date.parse(a.debut) : NaN;
  if (a.mode === 'toujours' && !Number.isNaN(fin) && fin <= maintenant) return 'Terminé';
  if (!Number.isNaN(debut) && debut > maintenant) return `Dès le ${texteDate(new Date(debut), { heure: true })}`;
  return 'Activé';
}

/** The checks before an away message is written; null when it may go. */
export function verifierAbsence(a: Absence): string | null {
  if (!a.texte.trim()) return 'Écrivez la réponse envoyée.';
  if (Array.from(a.texte).length > 1000) return 'La réponse fait 1 000 caractères au plus.';
  if (a.debut && a.fin && !(Date.parse(a.fin) > Date.parse(a.debut))) return 'La fin doit suivre le début.';
  if (!a.debut && a.fin && !(Date.parse(a.fin) > Date.now())) return 'La fin doit suivre le début.';
  return null;
}

/** The index value of "Ne pas déranger": "Désactivé" or the first range. */
export function valeurNePasDeranger(n: NePasDeranger | null): string {
  if (!n?.actif || !n.plages.length) return 'Désactivé';
  const l = lignesPlages(n.plages)[0];
  return `${l.detail === 'Lundi au vendredi' ? l.detail : l.titre} · ${l.heures}`;
}

export type EtapeCode = 'actuel' | 'nouveau' | 'confirmation';

/** What a refused `code_app_definir` shows and which step follows, by the reason word in its text. */
export function suiteRefusCode(erreur: string): { texte: string; etape: EtapeCode | null } {
  const raisons: [string, string, EtapeCode | null][] = [
    ['ANCIEN_REQUIS', "Saisissez d'abord votre code actuel.", 'actuel'],
    ['ANCIEN_FAUX', "Le code actuel n'est pas le bon.", 'actuel'],
    ['SESSION_REQUISE', "Connectez-vous d'abord avec votre numéro, puis choisissez votre code.", 'nouveau'],
    ['FAIBLE', 'Code trop simple, choisissez-en un autre', 'nouveau'],
    ['BLOQUE', "Trop d'erreurs : patientez avant de réessayer.", null],
    ['VERROUILLE', 'Code bloqué : reconnectez-vous avec le code reçu par SMS', null],
  ];
  for (const [mot, texte, etape] of raisons) if (erreur.includes(mot)) return { texte, etape };
  return { texte: "Le code n'a pas pu être réglé.", etape: 'nouveau' };
}

/** The reminder's choices at a moment: in 1 hour; this afternoon (before 13:00) or tomorrow morning;
 * next Monday morning unless it equals another choice. */
export function choixRappel(maintenant: Date): { libelle: string; date: Date }[] {
  const r = [{ libelle: 'Dans 1 heure', date: new Date(maintenant.getTime() + 3_600_000) }];
  const a = (jours: number, h: number) => {
    const d = new Date(maintenant);
    d.setDate(d.getDate() + jours);
    d.setHours(h, 0, 0, 0);
    return d;
  };
  if (maintenant.getHours() < 13) r.push({ libelle: 'Cet après-midi', date: a(0, 14) });
  else r.push({ libelle: 'Demain matin', date: a(1, 8) });
  const jusquaLundi = ((8 - maintenant.getDay()) % 7) || 7;
  const lundi = a(jusquaLundi, 8);
  if (!r.some((x) => x.date.getTime() === lundi.getTime())) r.push({ libelle: 'Lundi matin', date: lundi });
  return r;
}
