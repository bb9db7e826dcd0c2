// The simulated messages of the service's conversations, on both transports: reading a conversation's
// messages, sending a text with the files uploaded before, the chunked upload itself (the Base64 text is
// joined as it comes and `recu` counts its characters), direct conversations made on a first message,
// the files read back by their "/v2/piece/…" address, read marks, reactions, edits and deletions (each
// refused as the service would: another's message, a deleted one, an empty text, an unknown id), and
// shared positions (one fix, or a live one moved by /position/maj until /position/arreter).
// "Équipe Quimper" starts with an unread planning in PDF and a message of the user's own.
import type { ReponseSimulee } from './services';
import { parametreTexte as parametre } from './services';

type Corps = Record<string, unknown>;

/** A file kept by the simulated service, with the content it was uploaded with. */
export interface PieceSimulee {
  id: string;
  nom: string;
  mime: string;
  taille: number;
  url: string;
  contenu: string;
}

export interface MessageSimule {
  id: string;
  texte: string;
  auteur: { nom: string; moi: boolean };
  envoyeLe: string;
  pieces: PieceSimulee[];
  lu: boolean;
  modifie: boolean;
  supprime: boolean;
  /** Deleted for the user alone: no longer listed to them. */
  masque: boolean;
  /** The reactions by emoji: the user's own, and how many others gave it. */
  reactions: { emoji: string; moi: boolean; autres: number }[];
  position?: { lat: number; lon: number; precision: number; jusqua: string | null; fini: boolean };
  /** The special parts: a contact card, a document (read back by its address like a file), a system line. */
  carte?: { nom: string; numero: string | null };
  document?: PieceSimulee;
  systeme?: string;
  illisible?: boolean;
  /** The parts the other simulated requests give a message (poll, one-time view, schedule, marks). */
  extra?: Record<string, unknown>;
}

interface TeleversementSimule {
  conversation: string;
  nom: string;
  taille: number;
  contenu: string;
}

const types: Record<string, string> = { webm: 'audio/webm', ogg: 'audio/ogg', pdf: 'application/pdf', png: 'image/png', jpg: 'image/jpeg', jpeg: 'image/jpeg', txt: 'text/plain' };

function tailleDecodee(b64: string): number {
  return Math.floor((b64.length * 3) / 4) - (b64.endsWith('==') ? 2 : b64.endsWith('=') ? 1 : 0);
}

function etatInitial(lu: boolean) {
  return { lu, modifie: false, supprime: false, masque: false, reactions: [] };
}

/** One emoji, possibly with a variation selector or a skin tone; no letters, digits or spaces. */
const emojiSeul = /^\p{Extended_Pictographic}(\u{FE0F}|\p{Emoji_Modifier})?$/u;

export class ConversationsSimulees {
  private compteur = 0;
  private messages = new Map<string, MessageSimule[]>();
  private televersements = new Map<string, TeleversementSimule>();

  constructor(maintenant = Date.now()) {
    const planning = 'JVBERi0xLjQKJSBwbGFubmluZwo=';
    this.messages.set('g-equipe', [
      {
        id: 'ge1',
        texte: 'Le planning de la semaine',
        auteur: { nom: 'Yann Kerbrat', moi: false },
        envoyeLe: new Date(maintenant - 3600_000).toISOString(),
        pieces: [{ id: 'pl1', nom: 'Planning.pdf', mime: 'application/pdf', taille: tailleDecodee(planning), url: '/v2/piece/planning-equipe', contenu: planning }],
        ...etatInitial(false),
        reactions: [{ emoji: '👍', moi: false, autres: 1 }],
      },
      {
        id: 'ge2',
        texte: 'Je passe le prendre demain',
        auteur: { nom: 'Vous', moi: true },
        envoyeLe: new Date(maintenant - 1800_000).toISOString(),
        pieces: [],
        ...etatInitial(true),
      },
    ]);
    // "Permanence" shows each special part of a message: a system line, a contact card, a document, a
    // deleted message and one that cannot be read.
    const attestation = 'JVBERi0xLjQKJSBhdHRlc3RhdGlvbgo=';
    const yann = { nom: 'Yann Kerbrat', moi: false };
    const le = (minutes: number) => new Date(maintenant - minutes * 60_000).toISOString();
    this.messages.set('g-permanence', [
      { id: 'gp1', texte: '', auteur: yann, envoyeLe: le(50), pieces: [], ...etatInitial(true), systeme: 'Yann Kerbrat a rejoint le groupe' },
      { id: 'gp2', texte: '', auteur: yann, envoyeLe: le(40), pieces: [], ...etatInitial(true), carte: { nom: 'Gwen Le Bihan', numero: '+33687654321' } },
      {
        id: 'gp3',
        texte: '',
        auteur: yann,
        envoyeLe: le(30),
        pieces: [],
        ...etatInitial(true),
        document: { id: 'doc-att', nom: 'Attestation.pdf', mime: 'application/pdf', taille: tailleDecodee(attestation), url: '/v2/piece/attestation-permanence', contenu: attestation },
      },
      { id: 'gp4', texte: 'Annulé', auteur: yann, envoyeLe: le(20), pieces: [], ...etatInitial(true), supprime: true },
      { id: 'gp5', texte: '', auteur: yann, envoyeLe: le(10), pieces: [], ...etatInitial(true), illisible: true },
    ]);
    // A message request: its link and its file stay inactive until the user accepts.
    const constat = 'JVBERi0xLjQKJSBjb25zdGF0Cg==';
    this.messages.set('dm-erwan', [
      {
        id: 'de1',
        texte: 'Bonjour, voici le constat : https://constat.example/erwan',
        auteur: { nom: 'Erwan Caradec', moi: false },
        envoyeLe: le(15),
        pieces: [{ id: 'ct1', nom: 'Constat.pdf', mime: 'application/pdf', taille: tailleDecodee(constat), url: '/v2/piece/constat-erwan', contenu: constat }],
        ...etatInitial(false),
      },
    ]);
  }

  private suivant(prefixe: string): string {
    this.compteur += 1;
    return `${prefixe}-${this.compteur}`;
  }

  /** A conversation's messages, requests of the thread screen; null for the paths it does not own. */
  route(methode: string, chemin: string, args: Corps): ReponseSimulee | null {
    const m = /^\/(postes|comptes)\/v2(\/.*)$/.exec(chemin);
    if (!m) return null;
    const corps = (args.corps ?? {}) as Corps;
    switch (`${methode.toUpperCase()} ${m[2]}`) {
      case 'GET /conversation/messages':
        return { statut: 200, corps: { messages: (this.messages.get(parametre(args, 'id')) ?? []).filter((x) => !x.masque).map((x) => this.affiche(x)) } };
      case 'GET /etats':
        return {
          statut: 200,
          corps: { etats: [...this.messages].map(([id, l]) => ({ id, nonLus: l.filter((x) => !x.auteur.moi && !x.lu && !x.masque && !x.supprime).length })) },
        };
      case 'POST /conversations': {
        if (corps.genre !== 'direct') return null;
        const membres = Array.isArray(corps.membres) ? corps.membres : [];
        if (membres.length !== 1 || typeof membres[0] !== 'string' || !membres[0].startsWith('c:')) return { statut: 400, corps: { code: 'MEMBRES' } };
        const id = this.suivant('d');
        this.messages.set(id, []);
        return { statut: 200, corps: { id } };
      }
      case 'POST /conversation/piece/morceau':
        return this.morceau(corps);
      case 'POST /conversation/envoyer':
        return this.envoyer(corps);
      case 'POST /conversation/lu': {
        const liste = typeof corps.id === 'string' ? this.messages.get(corps.id) : undefined;
        if (!liste) return { statut: 404, corps: {} };
        for (const x of liste) if (!x.auteur.moi) x.lu = true;
        return { statut: 200, corps: {} };
      }
      case 'POST /conversation/position':
      case 'POST /position/maj':
      case 'POST /position/arreter':
        return this.position(m[2], corps);
      case 'POST /messages/reagir':
      case 'POST /messages/modifier':
      case 'POST /messages/supprimer':
        return this.agir(m[2], corps);
      default:
        return null;
    }
  }

  private affiche(x: MessageSimule) {
    const { masque: _, ...reste } = x;
    const { extra, ...affiche } = reste;
    return {
      ...affiche,
      ...(x.supprime ? {} : { ...extra, ...this.parties?.(x) }),
      texte: x.supprime ? '' : x.texte,
      auteur: { ...x.auteur },
      pieces: x.supprime ? [] : x.pieces.map(({ contenu: _, ...p }) => p),
      document: x.document && !x.supprime ? (({ contenu: _, ...d }) => d)(x.document) : undefined,
      reactions: x.reactions.filter((r) => r.moi || r.autres > 0).map((r) => ({ emoji: r.emoji, nombre: r.autres + (r.moi ? 1 : 0), moi: r.moi })),
      peut: { modifier: x.auteur.moi && !x.supprime, supprimerPourTous: x.auteur.moi && !x.supprime },
    };
  }

  /** A position message made, moved or ended; coordinates out of range are refused. */
  private position(chemin: string, corps: Corps): ReponseSimulee {
    const fixe = () => {
      const { lat, lon, precision } = corps;
      if (typeof lat !== 'number' || typeof lon !== 'number' || Math.abs(lat) > 90 || Math.abs(lon) > 180) return null;
      return { lat, lon, precision: typeof precision === 'number' ? precision : 0 };
    };
    if (chemin === '/conversation/position') {
      const liste = typeof corps.id === 'string' ? this.messages.get(corps.id) : undefined;
      if (!liste) return { statut: 404, corps: {} };
      const f = fixe();
      if (!f) return { statut: 400, corps: { message: 'position illisible' } };
      const id = this.suivant('pos');
      const jusqua = typeof corps.jusqua === 'string' ? corps.jusqua : null;
      liste.push({ id, texte: '', auteur: { nom: 'Vous', moi: true }, envoyeLe: new Date().toISOString(), pieces: [], ...etatInitial(true), position: { ...f, jusqua, fini: false } });
      return { statut: 200, corps: { id } };
    }
    const x = this.trouver(corps.message);
    if (!x?.position?.jusqua || !x.auteur.moi) return { statut: 404, corps: {} };
    if (x.position.fini) return { statut: 409, corps: { message: 'ce partage est terminé' } };
    if (chemin === '/position/arreter') {
      x.position.fini = true;
      return { statut: 200, corps: {} };
    }
    const f = fixe();
    if (!f) return { statut: 400, corps: { message: 'position illisible' } };
    Object.assign(x.position, f);
    return { statut: 200, corps: {} };
  }

  /** A message of the user's own added to a conversation by another simulated request; null when the
   * conversation is unknown. */
  ajouter(conversation: string, texte: string, extra: Record<string, unknown>, de: { id?: string; auteur?: string; envoyeLe?: string } = {}): MessageSimule | null {
    const liste = this.messages.get(conversation);
    if (!liste) return null;
    const auteur = de.auteur ? { nom: de.auteur, moi: false } : { nom: 'Vous', moi: true };
    const x: MessageSimule = { id: de.id ?? this.suivant('sm'), texte, auteur, envoyeLe: de.envoyeLe ?? new Date().toISOString(), pieces: [], ...etatInitial(true), extra };
    liste.push(x);
    return x;
  }

  /** The parts another simulated request keeps for a message (a poll's votes, a one-time view). */
  parties?: (x: MessageSimule) => Record<string, unknown>;

  /** A conversation's messages as kept (empty when unknown). */
  liste(conversation: string): MessageSimule[] {
    return this.messages.get(conversation) ?? [];
  }

  /** Makes sure a conversation known elsewhere (a group) has its list of messages here. */
  tenir(conversation: string): void {
    if (!this.messages.has(conversation)) this.messages.set(conversation, []);
  }

  /** Takes a message out of its conversation (a scheduled one cancelled). */
  retirer(id: string): boolean {
    for (const l of this.messages.values()) {
      const i = l.findIndex((x) => x.id === id);
      if (i >= 0) return (l.splice(i, 1), true);
    }
    return false;
  }

  /** The conversations' ids and the ids of their messages. */
  conversations(): string[] {
    return [...this.messages.keys()];
  }

  trouver(id: unknown): MessageSimule | null {
    for (const l of this.messages.values()) for (const x of l) if (x.id === id && !x.masque) return x;
    return null;
  }

  /** A reaction, an edit or a deletion of one message. */
  private agir(chemin: string, corps: Corps): ReponseSimulee {
    const x = this.trouver(corps.id);
    if (!x) return { statut: 404, corps: {} };
    if (chemin === '/messages/supprimer' && corps.pourMoi === true) {
      x.masque = true;
      return { statut: 200, corps: {} };
    }
    if (x.supprime) return { statut: 409, corps: { message: 'ce message a été supprimé' } };
    if (chemin === '/messages/reagir') {
      if (typeof corps.emoji !== 'string' || !emojiSeul.test(corps.emoji)) return { statut: 400, corps: { message: 'une réaction tient en un seul emoji' } };
      let r = x.reactions.find((y) => y.emoji === corps.emoji);
      if (!r) x.reactions.push((r = { emoji: corps.emoji, moi: false, autres: 0 }));
      r.moi = corps.ajouter === true;
      return { statut: 200, corps: {} };
    }
    if (!x.auteur.moi) return { statut: 403, corps: {} };
    if (chemin === '/messages/modifier') {
      if (typeof corps.texte !== 'string' || !corps.texte.trim()) return { statut: 400, corps: { message: 'le texte est vide' } };
      x.texte = corps.texte;
      x.modifie = true;
      return { statut: 200, corps: {} };
    }
    x.supprime = true;
    x.reactions = [];
    return { statut: 200, corps: {} };
  }

  /** A whole upload of a conversation, taken for a message another simulated request makes; null when
   * unknown, of another conversation, or incomplete. */
  prendreTeleversement(id: unknown, conversation: string): { nom: string; mime: string; contenu: string } | null {
    const t = this.televersements.get(String(id));
    if (!t || t.conversation !== conversation || tailleDecodee(t.contenu) !== t.taille) return null;
    this.televersements.delete(String(id));
    const ext = /\.([a-z0-9]+)$/i.exec(t.nom)?.[1]?.toLowerCase() ?? '';
    return { nom: t.nom, mime: types[ext] ?? 'application/octet-stream', contenu: t.contenu };
  }

  private morceau(corps: Corps): ReponseSimulee {
    const contenu = typeof corps.contenu === 'string' ? corps.contenu : '';
    if (corps.televersement === undefined) {
      if (typeof corps.conversation !== 'string' || typeof corps.nom !== 'string' || typeof corps.taille !== 'number' || corps.debut !== 0)
        return { statut: 400, corps: { erreur: 'premier morceau incomplet' } };
      const id = this.suivant('tv');
      this.televersements.set(id, { conversation: corps.conversation, nom: corps.nom, taille: corps.taille, contenu });
      return { statut: 200, corps: { televersement: id, recu: contenu.length } };
    }
    const t = this.televersements.get(String(corps.televersement));
    if (!t || t.conversation !== corps.conversation) return { statut: 404, corps: { erreur: 'téléversement inconnu' } };
    if (corps.debut !== t.contenu.length) return { statut: 409, corps: { erreur: 'morceau hors de sa place' } };
    t.contenu += contenu;
    return { statut: 200, corps: { televersement: corps.televersement, recu: t.contenu.length } };
  }

  private envoyer(corps: Corps): ReponseSimulee | null {
    if (typeof corps.id !== 'string' || corps.id === 'notes') return null;
    const liste = this.messages.get(corps.id) ?? [];
    const ids = Array.isArray(corps.televersements) ? corps.televersements.map(String) : [];
    const pieces: PieceSimulee[] = [];
    for (const id of ids) {
      const t = this.televersements.get(id);
      // A file is whole when its joined text decodes to the size announced in the first chunk.
      if (!t || t.conversation !== corps.id || tailleDecodee(t.contenu) !== t.taille) return { statut: 400, corps: { message: 'une pièce jointe est incomplète' } };
      const ext = /\.([a-z0-9]+)$/i.exec(t.nom)?.[1]?.toLowerCase() ?? '';
      pieces.push({ id, nom: t.nom, mime: types[ext] ?? 'application/octet-stream', taille: t.taille, url: `/v2/piece/${id}-${corps.id}`, contenu: t.contenu });
      this.televersements.delete(id);
    }
    const texte = typeof corps.texte === 'string' ? corps.texte : '';
    if (!texte.trim() && !pieces.length) return { statut: 400, corps: { message: 'le message est vide' } };
    liste.push({ id: this.suivant('sm'), texte, auteur: { nom: 'Vous', moi: true }, envoyeLe: new Date().toISOString(), pieces, ...etatInitial(true) });
    this.messages.set(corps.id, liste);
    return { statut: 200, corps: {} };
  }

  /** The last message of a conversation as the list shows it, null when it holds none. */
  dernier(id: string): { auteur: string; texte: string; le: string } | null {
    // The latest by its date: messages added by other simulated requests may come later in the list.
    const x = (this.messages.get(id) ?? []).filter((m) => !m.masque).reduce<MessageSimule | null>((a, b) => (!a || b.envoyeLe >= a.envoyeLe ? b : a), null);
    if (!x) return null;
    const texte = x.supprime ? 'Message supprimé' : x.texte || x.pieces[0]?.nom || x.document?.nom || x.carte?.nom || x.systeme || (x.position ? 'Position' : 'Message illisible');
    return { auteur: x.auteur.moi ? 'Vous' : x.auteur.nom, texte, le: x.envoyeLe };
  }

  /** `v2_lire_piece`: the file of a "/v2/piece/…" address, or the program's texts. */
  lirePiece(url: unknown): { donnees: string; mime: string } {
    if (typeof url !== 'string' || !/^\/v2\/piece\/[A-Za-z0-9_.-]{8,512}$/.test(url)) throw 'Adresse du fichier illisible.';
    for (const l of this.messages.values())
      for (const m of l) {
        const p = [...m.pieces, ...(m.document ? [m.document] : [])].find((x) => x.url === url);
        if (p) return { donnees: p.contenu, mime: p.mime };
      }
    throw 'Pièce indisponible.';
  }
}
