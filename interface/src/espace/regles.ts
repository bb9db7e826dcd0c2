// The rules of the personal encrypted space that need no screen: recovery and linking codes, the QR
// payload of a device asking to be linked, safety-code lines, device names, key alerts fed by the
// end-to-end events, pending texts kept in local storage, the messages of the space as the thread shows
// them, the bounds of what a message carries, voice-note names and waveforms, file types and the date of the
// last backup.
import type { BornesMessagePersonnel } from '@carte-commandes';
import type { MessageLocal } from '../pont/messages';

/** The alphabet check of a typed code once normalised: letters and digits only. */
const codeNormalise = /^[A-Z0-9]{24}$/;

/** Upper case, spaces and dashes removed. */
export function normaliserCode(texte: string): string {
  return texte.toUpperCase().replace(/[\s-]+/g, '');
}

/** The normalised code when it holds exactly 24 letters or digits, else null. */
export function codeValide(texte: string): string | null {
  const n = normaliserCode(texte);
  return codeNormalise.test(n) ? n : null;
}

function groupes(code: string): string[] {
  return code.match(/.{1,4}/g) ?? [];
}

/** The code as six groups of four joined by dashes, the form the restore command takes. */
export function codeEnGroupes(code: string): string {
  return groupes(normaliserCode(code)).join('-');
}

/** The code in two lines of three groups of four, as shown. */
export function lignesCode(code: string): [string, string] {
  const g = groupes(normaliserCode(code));
  return [g.slice(0, 3).join(' '), g.slice(3, 6).join(' ')];
}

export const texteFormatCode = 'Ce code n\'a pas le bon format : 24 lettres et chiffres.';
export const texteCodeLiaison = 'Le code de liaison compte 24 lettres et chiffres.';
export const texteQrEtranger = "Ce code QR n'est pas celui d'un appareil Tarvenn à relier.";

export interface QrAjout {
  demande: string;
  appareil: Record<string, unknown>;
}

/** Reads the QR text of a device asking to be linked: URL-safe Base64 (padding restored) of a JSON object
 * with a text `demande` and an object `appareil`; anything else is null. */
export function lireQrAjout(texte: string): QrAjout | null {
  const t = texte.trim();
  if (!t || !/^[A-Za-z0-9_-]+={0,2}$/.test(t)) return null;
  const sans = t.replace(/=+$/, '');
  if (sans.length % 4 === 1) return null;
  const b64 = sans.replace(/-/g, '+').replace(/_/g, '/') + '='.repeat((4 - (sans.length % 4)) % 4);
  try {
    const binaire = atob(b64);
    const octets = Uint8Array.from(binaire, (c) => c.charCodeAt(0));
    const v = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(octets)) as unknown;
    if (!v || typeof v !== 'object' || Array.isArray(v)) return null;
    const o = v as Record<string, unknown>;
    const appareil = o.appareil;
    if (typeof o.demande !== 'string' || !appareil || typeof appareil !== 'object' || Array.isArray(appareil)) return null;
    return { demande: o.demande, appareil: appareil as Record<string, unknown> };
  } catch {
    return null;
  }
}

const plateformes: Record<string, string> = { ios: 'iPhone', android: 'Android', macos: 'Mac', mac: 'Mac', windows: 'PC Windows', linux: 'PC Linux' };

/** The name of a device platform ("iPhone", "PC Linux", …), or null for an unknown one. */
export function nomPlateforme(p: unknown): string | null {
  return typeof p === 'string' ? (plateformes[p.toLowerCase()] ?? null) : null;
}

/** "Ce {nom}", "Cet" before a vowel. */
export function ceAppareil(nom: string): string {
  return /^[aeiouyàâéèêëîïôûù]/i.test(nom) ? `Cet ${nom}` : `Ce ${nom}`;
}

/** The safety code as lines of four groups of five digits. */
export function lignesCodeSecurite(code: string): string[] {
  const chiffres = code.replace(/\D/g, '');
  const g = chiffres.match(/.{1,5}/g) ?? [];
  const lignes: string[] = [];
  for (let i = 0; i < g.length; i += 4) lignes.push(g.slice(i, i + 4).join(' '));
  return lignes;
}

// --- Key alerts ---------------------------------------------------------------------------------------

export interface AlerteCle {
  compteId: string;
  etaitVerifie: boolean;
  aConfirmer: boolean;
}

export interface Alertes {
  cles: AlerteCle[];
  remplacementMoi: boolean;
  bloquees: string[];
}

export function alertesVides(): Alertes {
  return { cles: [], remplacementMoi: false, bloquees: [] };
}

function fusionnerCle(cles: AlerteCle[], compteId: string, etaitVerifie: boolean, aConfirmer: boolean): AlerteCle[] {
  const i = cles.findIndex((c) => c.compteId === compteId);
  if (i < 0) return [...cles, { compteId, etaitVerifie, aConfirmer }];
  const r = [...cles];
  r[i] = { compteId, etaitVerifie: r[i].etaitVerifie || etaitVerifie, aConfirmer: r[i].aConfirmer || aConfirmer };
  return r;
}

/** Applies one batch of end-to-end events (members in snake_case); an alert for a contact merges with the
 * one already there, either flag staying true once true. Events of other kinds change nothing. */
export function appliquerEvenements(a: Alertes, evenements: unknown): Alertes {
  if (!Array.isArray(evenements)) return a;
  let r = a;
  for (const x of evenements) {
    if (!x || typeof x !== 'object') continue;
    const e = x as Record<string, unknown>;
    switch (e.type) {
      case 'cleChangee':
        if (typeof e.compte_id === 'string') r = { ...r, cles: fusionnerCle(r.cles, e.compte_id, e.etait_verifie === true, false) };
        break;
      case 'cleAConfirmer':
        if (typeof e.compte_id === 'string') r = { ...r, cles: fusionnerCle(r.cles, e.compte_id, false, true) };
        break;
      case 'remplacementEnAttente':
        r = { ...r, remplacementMoi: true };
        break;
      case 'bloquee':
        if (typeof e.conversation_id === 'string' && !r.bloquees.includes(e.conversation_id)) r = { ...r, bloquees: [...r.bloquees, e.conversation_id] };
        break;
    }
  }
  return r;
}

export function retirerAlerte(a: Alertes, compteId: string): Alertes {
  return { ...a, cles: a.cles.filter((c) => c.compteId !== compteId) };
}

// --- Pending texts --------------------------------------------------------------------------------------

export interface TexteEnAttente {
  idClient: string;
  texte: string;
  le: number;
}

export const cleAttente = (conversation: string) => `tarvenn.v2.e2e.attente.${conversation}`;

export function lireAttente(conversation: string): TexteEnAttente[] {
  try {
    const v = JSON.parse(localStorage.getItem(cleAttente(conversation)) ?? '[]') as unknown;
    if (!Array.isArray(v)) return [];
    return v.filter(
      (x): x is TexteEnAttente => !!x && typeof x.idClient === 'string' && typeof x.texte === 'string' && typeof x.le === 'number',
    );
  } catch {
    return [];
  }
}

function ecrireAttente(conversation: string, liste: TexteEnAttente[]): void {
  try {
    if (liste.length) localStorage.setItem(cleAttente(conversation), JSON.stringify(liste));
    else localStorage.removeItem(cleAttente(conversation));
  } catch {
    // Storage full or closed: the pending text stays in the page only.
  }
}

export function ajouterAttente(conversation: string, texte: string, maintenant = Date.now()): TexteEnAttente {
  const t = { idClient: `attente-${maintenant.toString(36)}`, texte, le: maintenant };
  ecrireAttente(conversation, [...lireAttente(conversation), t]);
  return t;
}

export function retirerAttente(conversation: string, idClient: string): void {
  ecrireAttente(
    conversation,
    lireAttente(conversation).filter((t) => t.idClient !== idClient),
  );
}

// --- Messages of the space ------------------------------------------------------------------------------

/** How many messages a conversation's thread reads at a time from its history, the latest first. */
export const taillePageHistorique = 100;

export function lireMessagesLocaux(v: unknown): MessageLocal[] {
  if (!Array.isArray(v)) return [];
  return v.filter(
    (m): m is MessageLocal =>
      !!m &&
      typeof m === 'object' &&
      typeof m.conversationId === 'string' &&
      typeof m.idClient === 'string' &&
      typeof m.compteId === 'string' &&
      typeof m.genre === 'string' &&
      typeof m.contenu === 'string' &&
      typeof m.horodatage === 'number',
  );
}

export interface PieceAffichee {
  nom: string;
  typeMime: string;
  taille: number;
  descripteur: Record<string, unknown>;
}

export interface MessageAffiche {
  id: string;
  fil: string;
  auteur: string;
  moi: boolean;
  compteId: string;
  date: string;
  texte: string | null;
  piece: PieceAffichee | null;
  vocal: { dureeMs: number; barres: number[] } | null;
  enAttente: boolean;
}

const motifVocal = /^vocal-(\d{1,9})-([0-9a-z]{1,64})\.(webm|weba|ogg|oga|opus|mp4)$/;

/** A voice note's length and waveform (one bar per base-36 digit, value / 35) read from its file name. */
export function lireNomVocal(nom: string): { dureeMs: number; barres: number[] } | null {
  const m = motifVocal.exec(nom);
  if (!m) return null;
  return { dureeMs: Number(m[1]), barres: Array.from(m[2], (c) => parseInt(c, 36) / 35) };
}

/** One message of the space as the thread shows it. */
export function messageAffiche(m: MessageLocal, moi: string | null, noms: Record<string, string> = {}): MessageAffiche {
  const deMoi = !!moi && m.compteId === moi;
  let piece: PieceAffichee | null = null;
  let vocal: MessageAffiche['vocal'] = null;
  let texte: string | null = m.contenu;
  if (m.genre === 'piece') {
    let c: Record<string, unknown> = {};
    try {
      const v = JSON.parse(m.contenu) as unknown;
      if (v && typeof v === 'object' && !Array.isArray(v)) c = v as Record<string, unknown>;
    } catch {
      // An unreadable descriptor still shows as a file.
    }
    const nom = typeof c.nom === 'string' && c.nom ? c.nom : 'Fichier';
    piece = { nom, typeMime: typeof c.typeMime === 'string' ? c.typeMime : '', taille: Number(c.taille) || 0, descripteur: c };
    vocal = lireNomVocal(nom);
    texte = null;
  }
  return {
    id: m.idClient,
    fil: `groupe:${m.conversationId}`,
    auteur: deMoi ? 'Vous' : (noms[m.compteId] ?? 'Contact'),
    moi: deMoi,
    compteId: m.compteId,
    date: new Date(m.horodatage).toISOString(),
    texte,
    piece,
    vocal,
    enAttente: false,
  };
}

/** Replaces messages of the same id and appends the new ones, in time order. */
export function fusionnerMessages(avant: MessageAffiche[], nouveaux: MessageAffiche[]): MessageAffiche[] {
  const parId = new Map(avant.map((m) => [m.id, m]));
  for (const m of nouveaux) parId.set(m.id, m);
  return [...parId.values()].sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
}

// --- Files and voice notes -------------------------------------------------------------------------------

const typesParExtension: Record<string, string> = {
  pdf: 'application/pdf',
  png: 'image/png',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  webp: 'image/webp',
  heic: 'image/heic',
  txt: 'text/plain',
  doc: 'application/msword',
  docx: 'application/vnd.openxmlformats-officedocument.wordprocessingml.document',
};

/** What a personal message may carry, as the native side bounds it on both ends (the type check fails when
 * these numbers are not the native ones): a text or an attachment name over them would arrive as a message
 * that does not open, so the native side refuses to send it, and the composer says so first. */
export const bornesMessage: BornesMessagePersonnel = { texteCaracteres: 100000, nomFichierCaracteres: 255 };

/** Whether a text has more than `borne` characters as the native side counts them (Unicode scalar values:
 * a surrogate pair is one). */
function plusDe(texte: string, borne: number): boolean {
  if (texte.length <= borne) return false;
  let n = 0;
  for (let i = 0; i < texte.length; i++) {
    if ((texte.charCodeAt(i) & 0xfc00) === 0xd800 && (texte.charCodeAt(i + 1) & 0xfc00) === 0xdc00) i++;
    if (++n > borne) return true;
  }
  return false;
}

/** A count as French writes it: groups of three digits parted by a narrow no-break space. */
const nombreEcrit = (n: number) => String(n).replace(/\B(?=(\d{3})+$)/g, '\u202f');

/** Why a text, with these attachments, is not sent (the words the native refusal uses), or null. */
export function refusEnvoiPersonnel(texte: string, nomsFichiers: readonly string[]): string | null {
  const { texteCaracteres, nomFichierCaracteres } = bornesMessage;
  if (plusDe(texte, texteCaracteres)) return `Message trop long pour être envoyé : ${nombreEcrit(texteCaracteres)} caractères au plus.`;
  if (nomsFichiers.some((nom) => plusDe(nom, nomFichierCaracteres)))
    return `Nom de fichier trop long pour être envoyé : ${nombreEcrit(nomFichierCaracteres)} caractères au plus.`;
  return null;
}

/** The type of a file: the caller's when given, else from its extension. */
export function typeFichier(nom: string, donne?: string | null): string {
  if (donne) return donne;
  const ext = /\.([^.]+)$/.exec(nom)?.[1]?.toLowerCase() ?? '';
  return typesParExtension[ext] ?? 'application/octet-stream';
}

/** The 26 base-36 digits of a voice note's waveform: samples taken evenly from the levels, each scaled to
 * the loudest as 0 to 35; "0" everywhere without any level. */
export function ondeVocale(niveaux: number[], nombre = 26): string {
  const max = niveaux.reduce((a, b) => Math.max(a, b), 0);
  return Array.from({ length: nombre }, (_, i) => {
    if (!niveaux.length || max <= 0) return '0';
    const v = niveaux[Math.min(niveaux.length - 1, Math.floor((i * niveaux.length) / nombre))];
    return Math.max(0, Math.min(35, Math.round((v / max) * 35))).toString(36);
  }).join('');
}

/** The file name and type a voice note is sent with. */
export function fichierVocal(dureeMs: number, niveaux: number[], typeEnregistreur: string): { nom: string; typeMime: string } {
  const t = typeEnregistreur.toLowerCase();
  const typeMime = t.startsWith('audio/ogg') ? 'audio/ogg' : t.startsWith('audio/mp4') ? 'audio/mp4' : 'audio/webm';
  const ext = typeMime === 'audio/ogg' ? 'ogg' : typeMime === 'audio/mp4' ? 'mp4' : 'webm';
  return { nom: `vocal-${Math.max(0, Math.round(dureeMs))}-${ondeVocale(niveaux)}.${ext}`, typeMime };
}

// --- Backup date -----------------------------------------------------------------------------------------

const mois = ['janvier', 'février', 'mars', 'avril', 'mai', 'juin', 'juillet', 'août', 'septembre', 'octobre', 'novembre', 'décembre'];

function heureFr(d: Date): string {
  const m = d.getMinutes();
  return m ? `${d.getHours()} h ${String(m).padStart(2, '0')}` : `${d.getHours()} h`;
}

/** When the last backup went: "aujourd'hui, 9 h 05", "hier, 18 h", else "le 3 mars". */
export function quandSauvegarde(iso: string, maintenant: number): string {
  const t = Date.parse(iso);
  if (Number.isNaN(t)) return '';
  const d = new Date(t);
  const n = new Date(maintenant);
  const jour = (x: Date) => new Date(x.getFullYear(), x.getMonth(), x.getDate()).getTime();
  const ecart = Math.round((jour(n) - jour(d)) / 86_400_000);
  if (ecart === 0) return `aujourd'hui, ${heureFr(d)}`;
  if (ecart === 1) return `hier, ${d.getHours()} h ${String(d.getMinutes()).padStart(2, '0')}`;
  return `le ${d.getDate()} ${mois[d.getMonth()]}`;
}
