// The preferences record kept on the service ({base}/preferences), read loosely with malformed time ranges
// dropped, and its defaults. The settings screens' texts over it are theirs (`reglages/preferences.ts`).
import { objetOuNul as objet } from '../pont/lectures';

type Objet = Record<string, unknown>;
const texteOuNull = (v: unknown): string | null => (typeof v === 'string' && v !== '' ? v : null);

export interface Plage {
  jours: number[];
  de: string;
  a: string;
}

export interface NePasDeranger {
  actif: boolean;
  plages: Plage[];
  fuseau: string;
  laisserPasser: { equipe: boolean; appelsRepetes: boolean };
}

export interface Absence {
  actif: boolean;
  texte: string;
  mode: 'toujours' | 'horsHoraires';
  plages: Plage[];
  fuseau: string;
  debut: string | null;
  fin: string | null;
  envoyerA: { clients: boolean; horsContacts: boolean; collegues: boolean };
}

export interface Preferences {
  reponsesRapides: { raccourci: string; texte: string }[];
  etiquettes: { id: string; nom: string; couleur: string }[];
  absence: Absence | null;
  nePasDeranger: NePasDeranger | null;
  confidentialite: { masquerVu: boolean; masquerEnLigne: boolean };
}

/** A local time "HH:MM", 00:00 to 23:59. */
export function heureValide(v: unknown): v is string {
  return typeof v === 'string' && /^([01]\d|2[0-3]):[0-5]\d$/.test(v);
}

export function fuseauSysteme(): string {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone || 'Indian/Reunion';
  } catch {
    return 'Indian/Reunion';
  }
}

/** One range, or null when malformed: days are whole numbers 1 (Monday) to 7, kept sorted and unique. */
export function lirePlage(v: unknown): Plage | null {
  const o = objet(v);
  if (!o || !Array.isArray(o.jours) || !heureValide(o.de) || !heureValide(o.a)) return null;
  if (!o.jours.length || !o.jours.every((j) => Number.isInteger(j) && (j as number) >= 1 && (j as number) <= 7)) return null;
  const jours = Array.from(new Set(o.jours as number[])).sort((x, y) => x - y);
  return { jours, de: o.de, a: o.a };
}

function lirePlages(v: unknown): Plage[] {
  return Array.isArray(v) ? (v.map(lirePlage).filter(Boolean) as Plage[]) : [];
}

const bool = (v: unknown, defaut: boolean) => (typeof v === 'boolean' ? v : defaut);

export const plagesParDefaut: Plage[] = [
  { jours: [1, 2, 3, 4, 5, 7], de: '20:00', a: '07:00' },
  { jours: [6], de: '13:30', a: '07:00' },
  { jours: [7], de: '07:00', a: '20:00' },
];

export const texteAbsenceParDefaut = 'Bonjour, je suis absente en ce moment. Je vous réponds dès mon retour.';

export function nePasDerangerParDefaut(): NePasDeranger {
  return { actif: false, plages: plagesParDefaut.map((p) => ({ ...p, jours: [...p.jours] })), fuseau: fuseauSysteme(), laisserPasser: { equipe: true, appelsRepetes: true } };
}

export function absenceParDefaut(): Absence {
  return {
    actif: false,
    texte: texteAbsenceParDefaut,
    mode: 'toujours',
    plages: [],
    fuseau: fuseauSysteme(),
    debut: null,
    fin: null,
    envoyerA: { clients: true, horsContacts: true, collegues: false },
  };
}

export function lirePreferences(corps: unknown): Preferences {
  const p = objet(objet(corps)?.preferences) ?? {};
  const reponsesRapides = (Array.isArray(p.reponsesRapides) ? p.reponsesRapides : [])
    .map(objet)
    .filter((r): r is Objet => !!r && typeof r.raccourci === 'string' && typeof r.texte === 'string')
    .map((r) => ({ raccourci: r.raccourci as string, texte: r.texte as string }));
  const etiquettes = (Array.isArray(p.etiquettes) ? p.etiquettes : [])
    .map(objet)
    .filter((e): e is Objet => !!e && typeof e.id === 'string' && typeof e.nom === 'string')
    .map((e) => ({ id: e.id as string, nom: e.nom as string, couleur: typeof e.couleur === 'string' ? e.couleur : 'gris' }));
  const ab = objet(p.absence);
  const envoyerA = objet(ab?.envoyerA);
  const absence: Absence | null = ab
    ? {
        actif: bool(ab.actif, false),
        texte: typeof ab.texte === 'string' ? ab.texte : '',
        mode: ab.mode === 'horsHoraires' ? 'horsHoraires' : 'toujours',
        plages: lirePlages(ab.plages),
        fuseau: texteOuNull(ab.fuseau) ?? fuseauSysteme(),
        debut: texteOuNull(ab.debut),
        fin: texteOuNull(ab.fin),
        envoyerA: { clients: bool(envoyerA?.clients, true), horsContacts: bool(envoyerA?.horsContacts, true), collegues: bool(envoyerA?.collegues, false) },
      }
    : null;
  const npd = objet(p.nePasDeranger);
  const lp = objet(npd?.laisserPasser);
  const nePasDeranger: NePasDeranger | null = npd
    ? {
        actif: bool(npd.actif, false),
        plages: lirePlages(npd.plages),
        fuseau: texteOuNull(npd.fuseau) ?? fuseauSysteme(),
        laisserPasser: { equipe: bool(lp?.equipe, true), appelsRepetes: bool(lp?.appelsRepetes, true) },
      }
    : null;
  const conf = objet(p.confidentialite);
  return {
    reponsesRapides,
    etiquettes,
    absence,
    nePasDeranger,
    confidentialite: { masquerVu: bool(conf?.masquerVu, false), masquerEnLigne: bool(conf?.masquerEnLigne, false) },
  };
}
