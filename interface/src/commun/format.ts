// French formatting the screens share, written by hand so every web view prints the same: durations, time
// labels, short dates, numbers grouped for reading, the kind of a number, and name normalisation.

/** Lower case without accents, for searches that ignore both. */
export function sansAccents(t: string): string {
  return t.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();
}

/** The same, spaces folded and trimmed. */
export function normaliser(t: string): string {
  return sansAccents(t).replace(/\s+/g, ' ').trim();
}

const deux = (n: number) => String(n).padStart(2, '0');

/** A history duration: "{n} s" below a minute, "{n} min" below an hour, else "{h} h {mm}". */
export function dureeHistorique(secondes: number): string {
  if (secondes < 60) return `${Math.round(secondes)} s`;
  if (secondes < 3600) return `${Math.round(secondes / 60)} min`;
  const h = Math.floor(secondes / 3600);
  return `${h} h ${deux(Math.floor((secondes - h * 3600) / 60))}`;
}

/** A voicemail length "{m}:{ss}". */
export function dureeVocal(secondes: number): string {
  const s = Math.max(0, Math.round(secondes));
  return `${Math.floor(s / 60)}:${deux(s % 60)}`;
}

/** A running call: «mm:ss» below an hour, else «h:mm:ss». */
export function dureeAppel(ms: number): string {
  const s = Math.max(0, Math.floor(ms / 1000));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  return h > 0 ? `${h}:${deux(m)}:${deux(s % 60)}` : `${deux(m)}:${deux(s % 60)}`;
}

const mois = ['janv.', 'févr.', 'mars', 'avr.', 'mai', 'juin', 'juil.', 'août', 'sept.', 'oct.', 'nov.', 'déc.'];

function debutJour(d: Date): number {
  return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
}

export function memeJour(a: Date, b: Date): boolean {
  return debutJour(a) === debutJour(b);
}

/** Today «HH:MM», yesterday "Hier", else «12 déc.». */
export function etiquetteHeure(debut: Date, maintenant: Date): string {
  const jour = debutJour(debut);
  const aujourdhui = debutJour(maintenant);
  if (jour === aujourdhui) return `${deux(debut.getHours())}:${deux(debut.getMinutes())}`;
  const hier = debutJour(new Date(aujourdhui - 12 * 3600_000));
  if (jour === hier) return 'Hier';
  return `${debut.getDate()} ${mois[debut.getMonth()]}`;
}

const moisEntiers = ['janvier', 'février', 'mars', 'avril', 'mai', 'juin', 'juillet', 'août', 'septembre', 'octobre', 'novembre', 'décembre'];

/** The moment as said aloud: today «à HH:MM», yesterday «hier à HH:MM», else «le 12 décembre à HH:MM». */
export function momentDit(debut: Date, maintenant: Date): string {
  const heure = `à ${heureMinute(debut)}`;
  const aujourdhui = debutJour(maintenant);
  const jour = debutJour(debut);
  if (jour === aujourdhui) return heure;
  if (jour === debutJour(new Date(aujourdhui - 12 * 3600_000))) return `hier ${heure}`;
  return `le ${debut.getDate()} ${moisEntiers[debut.getMonth()]} ${heure}`;
}

export function heureMinute(d: Date): string {
  return `${deux(d.getHours())}:${deux(d.getMinutes())}`;
}

const prefixesQuatre = ['0262', '0263', '0692', '0693', '0639', '0269'];

/** The number as shown on the pad: overseas prefixes as four digits then pairs, other 0… numbers in pairs. */
export function grouperNumero(t: string): string {
  if (!/^\d+$/.test(t)) return t;
  const paires = (s: string) => s.match(/.{1,2}/g)?.join(' ') ?? '';
  if (prefixesQuatre.some((p) => t.startsWith(p))) return t.length > 4 ? `${t.slice(0, 4)} ${paires(t.slice(4))}` : t;
  if (t.startsWith('0')) return paires(t);
  return t;
}

/** A number written for display: national form when French or overseas, grouped. */
export function numeroLisible(numero: string): string {
  return grouperNumero(versNational(numero));
}

export function versNational(numero: string): string {
  const n = numero.replace(/[\s.\-()]/g, '');
  if (n.startsWith('+262')) return `0${n.slice(4)}`;
  if (n.startsWith('+33')) return `0${n.slice(3)}`;
  return n;
}

/** A station: a number of 1 to 6 digits, or a SIP address. */
export function estPoste(numero: string | null | undefined): boolean {
  if (!numero) return false;
  return /^\d{1,6}$/.test(numero) || /^sips?:/i.test(numero);
}

export function numeroPoste(numero: string): string {
  return numero.replace(/^sips?:/i, '').replace(/@.*$/, '');
}

/** The kind of a number: "La Réunion, mobile", "France, fixe", … or null. */
export function genreNumero(numero: string): string | null {
  const n = versNational(numero);
  if (/^069[23]\d{6}$/.test(n)) return 'La Réunion, mobile';
  if (/^0262\d{6}$/.test(n)) return 'La Réunion, fixe';
  if (/^0639\d{6}$/.test(n)) return 'Mayotte, mobile';
  if (/^0[67]\d{8}$/.test(n)) return 'France, mobile';
  if (/^0[1-59]\d{8}$/.test(n)) return 'France, fixe';
  return null;
}

export function neufDerniers(numero: string): string {
  return numero.replace(/\D/g, '').slice(-9);
}

/** "12 mars 2024" from an RFC 3339 date, else the text unchanged. */
export function dateCourte(iso: string | null | undefined): string {
  if (!iso) return '';
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(iso);
  if (!m) return iso;
  const mois = ['janvier', 'février', 'mars', 'avril', 'mai', 'juin', 'juillet', 'août', 'septembre', 'octobre', 'novembre', 'décembre'];
  return `${Number(m[3])} ${mois[Number(m[2]) - 1] ?? ''} ${m[1]}`;
}

/** `texte` ended as a sentence: a full stop added unless it already ends with one, an ellipsis, "!" or "?" (a
 * name shortened with "…" reads "Cabinet conseil…", not "Cabinet conseil….") */
export function finirPhrase(texte: string): string {
  return /[.…!?]$/.test(texte.trimEnd()) ? texte.trimEnd() : `${texte.trimEnd()}.`;
}
