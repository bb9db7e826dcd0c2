// The station threads as the discussions screens show them: messages read from the messaging view, the
// list of threads with their last message and unread count, grouping by day, folding runs of call
// events, the recipient of a thread key, and the attachment limits of the composer.

import { conversationDirecte } from '../espace/conversations';
import { lirePositionFil, type PositionFil } from './position';
import { apercuPartie, lirePartieSpeciale, type PartieSpeciale } from './partiesSpeciales';
import { texteBrut } from './miseEnForme';
import { objetOuNul as objet } from '../pont/lectures';

export interface Reaction {
  emoji: string;
  nombre: number;
  moi: boolean;
}

export interface MessageFil {
  id: string;
  fil: string;
  texte: string | null;
  auteur: { nom: string; moi: boolean };
  date: string;
  lu: boolean | null;
  supprime: boolean;
  illisible: boolean;
  modifie: boolean;
  reactions: Reaction[];
  vocal: { dureeMs: number; transcription: string | null } | null;
  /** The attachments; `url` is the service's address of the file ("/v2/piece/…"), null for station files. */
  pieces: { id: string; nom: string; mime: string; taille: number; url: string | null }[];
  /** A call event carried in the thread, and whether it was missed. */
  appel: { manque: boolean } | null;
  /** A client's call passed on: what the station may do about it. */
  transmis: { sms: boolean; rappel: boolean } | null;
  /** Something to take in charge, and whether someone already did. */
  action: { pris: boolean } | null;
  lusPar: string[];
  peut: { modifier: boolean; supprimer: boolean };
  /** A shared position (service conversations only). */
  position?: PositionFil | null;
  /** A contact card, a document, a system line, a poll or a one-time view. */
  speciale?: PartieSpeciale | null;
}

function texte(v: unknown): string | null {
  return typeof v === 'string' ? v : null;
}

/** Reads the messages of a `messagerie` answer; a message without id or thread is left out. */
export function lireMessagesFil(v: unknown): MessageFil[] {
  if (!Array.isArray(v)) return [];
  const r: MessageFil[] = [];
  for (const x of v) {
    const m = objet(x);
    if (!m || !texte(m.id) || !texte(m.fil)) continue;
    const auteur = objet(m.auteur) ?? {};
    const moi = auteur.moi === true;
    const vocal = objet(m.vocal);
    const appel = objet(m.appel);
    const peut = objet(m.peut);
    r.push({
      id: m.id as string,
      fil: m.fil as string,
      texte: texte(m.texte),
      auteur: { nom: texte(auteur.signature) ?? texte(auteur.libelle) ?? texte(auteur.nom) ?? '', moi },
      date: texte(m.envoyeLe) ?? texte(m.date) ?? '',
      lu: typeof m.lu === 'boolean' ? m.lu : null,
      supprime: m.supprime === true,
      illisible: m.illisible === true,
      modifie: m.modifie === true,
      reactions: (Array.isArray(m.reactions) ? m.reactions : [])
        .map(objet)
        .filter((x): x is Record<string, unknown> => !!x && typeof x.emoji === 'string')
        .map((x) => ({ emoji: x.emoji as string, nombre: Number(x.nombre) || 0, moi: x.moi === true })),
      vocal:
        vocal || m.genre === 'vocal' || typeof m.dureeMs === 'number'
          ? { dureeMs: Number(vocal?.dureeMs ?? m.dureeMs) || 0, transcription: texte(vocal?.transcription) }
          : null,
      pieces: (Array.isArray(m.pieces) ? m.pieces : [])
        .map(objet)
        .filter((x): x is Record<string, unknown> => !!x && typeof x.id === 'string')
        .map((x) => ({ id: x.id as string, nom: texte(x.nom) ?? '', mime: texte(x.mime) ?? '', taille: Number(x.taille) || 0, url: texte(x.url) })),
      appel: appel && !appel.sms && !appel.rappel ? { manque: appel.manque === true || appel.issue === 'manque' } : null,
      transmis: appel && (appel.sms || appel.rappel) ? { sms: !!objet(appel.sms), rappel: !!objet(appel.rappel) } : null,
      action: objet(m.action) ? { pris: !!objet(objet(m.action)!.prise) } : null,
      lusPar: Array.isArray(m.lusPar) ? m.lusPar.filter((x): x is string => typeof x === 'string') : [],
      peut: { modifier: peut ? peut.modifier === true : moi, supprimer: peut ? peut.supprimer === true || peut.supprimerPourTous === true : moi },
      position: lirePositionFil(m.position),
      speciale: m.supprime === true || m.illisible === true ? null : lirePartieSpeciale(m),
    });
  }
  return r;
}

/** What a message reads as in a bubble or a list row. */
export function texteMessage(m: MessageFil): string {
  if (m.supprime) return 'Message supprimé';
  if (m.position && !m.texte) return 'Position';
  if (m.speciale && !m.texte) return apercuPartie(m.speciale);
  if (m.illisible || (m.texte === null && !m.vocal && !m.pieces.length && !m.appel)) return 'Message illisible';
  if (m.texte) return m.texte;
  if (m.vocal) return 'Message vocal';
  if (m.pieces.length) return m.pieces[0].nom;
  return m.appel?.manque ? 'Appel manqué' : 'Appel';
}

interface EntreeAnnuaire {
  nom?: unknown;
  numero?: unknown;
}

/** The name of a thread from its key. */
export function nomFil(cle: string, annuaire: unknown, messages: MessageFil[] = []): string {
  const [genre, ...reste] = cle.split(':');
  const valeur = reste.join(':');
  if (cle.startsWith('direct:poste:')) {
    const n = cle.slice('direct:poste:'.length);
    const d = (annuaire as { destinataires?: unknown } | null)?.destinataires;
    const e = (Array.isArray(d) ? (d as EntreeAnnuaire[]) : []).find((x) => x?.numero === n);
    return typeof e?.nom === 'string' && e.nom ? e.nom : `Poste ${n}`;
  }
  const autre = messages.find((m) => m.fil === cle && !m.auteur.moi && m.auteur.nom);
  if (autre && genre !== 'secretariat') return autre.auteur.nom;
  switch (genre) {
    case 'secretariat':
      return `Secrétariat ${valeur}`;
    case 'tel':
      return valeur;
    case 'appel':
      return 'Appel';
    case 'notes':
      return 'Notes';
    default:
      return valeur || cle;
  }
}

export interface LigneFil {
  cle: string;
  nom: string;
  apercu: string;
  date: string;
  nonLus: number;
}

/** One row per thread, the most recent first: "{auteur} : {aperçu}" of the last message and the count of
 * others' messages known unread. */
/** A row's one-line preview: "{auteur} : {texte}", the text without its markup. */
export function apercuLigne(auteur: string | null | undefined, texte: string): string {
  const plat = texteBrut(texte).replace(/\s*\n\s*/g, ' ');
  return auteur ? `${auteur} : ${plat}` : plat;
}

export function lignesFils(messages: MessageFil[], annuaire: unknown): LigneFil[] {
  const parFil = new Map<string, MessageFil[]>();
  for (const m of messages) parFil.set(m.fil, [...(parFil.get(m.fil) ?? []), m]);
  const lignes: LigneFil[] = [];
  for (const [cle, liste] of parFil) {
    const dernier = liste.reduce((a, b) => (b.date >= a.date ? b : a));
    const auteur = dernier.auteur.moi ? 'Vous' : dernier.auteur.nom;
    lignes.push({
      cle,
      nom: nomFil(cle, annuaire, liste),
      apercu: apercuLigne(auteur, texteMessage(dernier)),
      date: dernier.date,
      nonLus: liste.filter((m) => !m.auteur.moi && m.lu === false).length,
    });
  }
  return lignes.sort((a, b) => (a.date < b.date ? 1 : a.date > b.date ? -1 : 0));
}

/** The unread badge: "99+" above 99. */
export function texteNonLus(n: number): string {
  return n > 99 ? '99+' : String(n);
}

const jours = ['dimanche', 'lundi', 'mardi', 'mercredi', 'jeudi', 'vendredi', 'samedi'];
const mois = ['janvier', 'février', 'mars', 'avril', 'mai', 'juin', 'juillet', 'août', 'septembre', 'octobre', 'novembre', 'décembre'];

function debutJour(ms: number): number {
  const d = new Date(ms);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
}

/** "Aujourd'hui", "Hier", else the weekday and date ("mardi 3 mars"), in local time. */
export function libelleJour(iso: string, maintenant: number): string {
  const t = Date.parse(iso);
  if (Number.isNaN(t)) return '';
  const ecart = Math.round((debutJour(maintenant) - debutJour(t)) / 86_400_000);
  if (ecart === 0) return "Aujourd'hui";
  if (ecart === 1) return 'Hier';
  const d = new Date(t);
  return `${jours[d.getDay()]} ${d.getDate()} ${mois[d.getMonth()]}`;
}

/** "HH:MM" in local time. */
export function heure(iso: string): string {
  const t = Date.parse(iso);
  if (Number.isNaN(t)) return '';
  const d = new Date(t);
  return `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
}

export type JourFil = { genre: 'jour'; libelle: string };

export function estJour(el: unknown): el is JourFil {
  return (el as { genre?: unknown } | null)?.genre === 'jour';
}

/** Messages in the order given, a day line before each new day. */
export function parJour<T extends { date: string }>(messages: T[], maintenant: number): (JourFil | { genre: 'message'; m: T })[] {
  const r: (JourFil | { genre: 'message'; m: T })[] = [];
  let jour = '';
  for (const m of messages) {
    const l = libelleJour(m.date, maintenant);
    if (l !== jour) r.push({ genre: 'jour', libelle: (jour = l) });
    r.push({ genre: 'message', m });
  }
  return r;
}

export type ElementFil = JourFil | { genre: 'message'; m: MessageFil } | { genre: 'appels'; messages: MessageFil[] };

/** The thread in display order: a day line before each new day, and runs of three or more consecutive
 * call events folded into one element. */
export function elementsFil(messages: MessageFil[], maintenant: number): ElementFil[] {
  const tries = [...messages].sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
  const r: ElementFil[] = [];
  let run: MessageFil[] = [];
  const vider = () => {
    if (run.length >= 3) r.push({ genre: 'appels', messages: run });
    else for (const m of run) r.push({ genre: 'message', m });
    run = [];
  };
  for (const el of parJour(tries, maintenant)) {
    if (el.genre === 'message' && el.m.appel && !el.m.supprime) run.push(el.m);
    else {
      vider();
      r.push(el);
    }
  }
  vider();
  return r;
}

/** "{n} appels", followed by " · {m} manqué" or " · {m} manqués" when some were missed. */
export function libelleAppels(messages: MessageFil[]): string {
  const m = messages.filter((x) => x.appel?.manque).length;
  return `${messages.length} appels${m ? ` · ${m} manqué${m > 1 ? 's' : ''}` : ''}`;
}

export type Destinataire = { type: 'poste'; id: string } | { type: 'membre'; id: string } | { type: 'secretariat'; etablissement: string } | { type: 'agence'; etablissement: string } | { type: 'fil'; cle: string };

/** The recipient of a station thread for `envoyer_message`; null for keys that are not station threads. */
export function destinataireFil(cle: string): Destinataire | null {
  if (cle.startsWith('direct:poste:')) return { type: 'poste', id: cle.slice('direct:poste:'.length) };
  if (cle.startsWith('direct:membre:')) return { type: 'membre', id: cle.slice('direct:membre:'.length) };
  if (cle.startsWith('secretariat:')) return { type: 'secretariat', etablissement: cle.slice('secretariat:'.length) };
  if (cle.startsWith('agence:')) return { type: 'agence', etablissement: cle.slice('agence:'.length) };
  if (/^(appel|tel):./.test(cle)) return { type: 'fil', cle };
  return null;
}

/** The service conversation of a thread key: a group or an open conversation by its id, or another
 * account whose direct conversation is made on the first message; null for the other keys. */
export function conversationService(cle: string): { genre: 'groupe' | 'ouvert' | 'compte'; valeur: string } | null {
  const m = /^(groupe|ouvert|compte):(.+)$/.exec(cle);
  return m ? { genre: m[1] as 'groupe' | 'ouvert' | 'compte', valeur: m[2] } : null;
}

/** The encrypted conversation a thread key opens in the personal space (or when asked personal): a group
 * by its id, with the members given, or the direct conversation with another account, started with that
 * account as its member. Null for the keys that are no personal conversation. */
export function filPersonnel(cle: string, personnel: boolean, membres: unknown): { conversation: string; membres: string[] | null } | null {
  if (!personnel) return null;
  const donnes = Array.isArray(membres) ? membres.filter((x): x is string => typeof x === 'string' && x !== '') : null;
  const s = conversationService(cle);
  if (s?.genre === 'groupe') return { conversation: s.valeur, membres: donnes };
  if (s?.genre === 'compte') return { conversation: conversationDirecte(s.valeur), membres: [s.valeur] };
  return null;
}

const mo = 1024 * 1024;
export const limiteFichier = 20 * mo;
export const limiteMessage = 40 * mo;
export const maxFichiers = 10;
const extensions = /\.(doc|docx|xls|xlsx|ppt|pptx|odt|ods|odp|rtf|txt|csv|ics|vcf|zip|msg)$/i;

/** Whether the composer takes a file of this type. */
export function typeAccepte(nom: string, mime: string): boolean {
  return /^(image|audio)\//.test(mime) || mime === 'application/pdf' || mime === 'video/mp4' || mime === 'video/quicktime' || extensions.test(nom);
}

/** The refusal text of a set of files for one message, or null when they may go. */
export function refusPieces(fichiers: { nom: string; taille: number }[]): string | null {
  if (fichiers.length > maxFichiers) return '10 fichiers au plus par message.';
  for (const f of fichiers) {
    if (f.taille === 0) return `« ${f.nom} » est vide.`;
    if (f.taille > limiteFichier) return `« ${f.nom} » est trop lourd (20 Mo au plus par fichier).`;
  }
  if (fichiers.reduce((s, f) => s + f.taille, 0) > limiteMessage) return '40 Mo au plus par message : envoyez le reste dans un second message.';
  return null;
}

/** "{n} o", "{n} Ko", "{n,d} Mo". */
export function tailleLisible(n: number): string {
  if (n < 1024) return `${n} o`;
  if (n < mo) return `${Math.round(n / 1024)} Ko`;
  return `${(Math.round((n / mo) * 10) / 10).toString().replace('.', ',')} Mo`;
}

/** A fresh id the sender gives each message, so a retried send is not doubled. */
export function idClient(): string {
  const octets = new Uint8Array(12);
  crypto.getRandomValues(octets);
  return Array.from(octets, (o) => o.toString(16).padStart(2, '0')).join('');
}

const vitesses = [1, 1.5, 2];
export const cleVitesseVocal = 'v2.vitesseVocal';

/** The next playback speed of voice messages (1, 1.5, 2, then 1 again); an unknown value restarts at 1. */
export function vitesseSuivante(v: number): number {
  const i = vitesses.indexOf(v);
  return vitesses[(i + 1) % vitesses.length] ?? 1;
}

/** A stored speed, or 1 when the stored text is not one of the speeds. */
export function lireVitesse(texte: string | null): number {
  const v = Number(texte);
  return vitesses.includes(v) ? v : 1;
}

/** "×1,5". */
export function texteVitesse(v: number): string {
  return `×${String(v).replace('.', ',')}`;
}

/** The waveform of a station voice message: 26 whole levels from 0 to 100, each the loudest of its slice
 * of the measured levels (0 to 1). */
export function ondesVocal(niveaux: number[], nombre = 26): number[] {
  if (!niveaux.length) return Array.from({ length: nombre }, () => 0);
  return Array.from({ length: nombre }, (_, i) => {
    const debut = Math.floor((i * niveaux.length) / nombre);
    const fin = Math.max(debut + 1, Math.floor(((i + 1) * niveaux.length) / nombre));
    const max = Math.max(...niveaux.slice(debut, fin));
    return Math.max(0, Math.min(100, Math.round(max * 100)));
  });
}

/** A voice note shorter than this is not sent. */
export const vocalMinimumMs = 1_000;
