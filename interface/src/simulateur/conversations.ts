// The simulated messages of the service's conversations, on both transports: reading a conversation's
// messages, sending a text with the files uploaded before, the chunked upload itself (the Base64 text is
// joined as it comes and `recu` counts its characters), direct conversations made on a first message,
// and the files read back by their "/v2/piece/…" address. "Équipe Quimper" starts with a planning in PDF.
import type { ReponseSimulee } from './services';

type Corps = Record<string, unknown>;

interface PieceSimulee {
  id: string;
  nom: string;
  mime: string;
  taille: number;
  url: string;
  contenu: string;
}

interface MessageSimule {
  id: string;
  texte: string;
  auteur: { nom: string; moi: boolean };
  envoyeLe: string;
  pieces: PieceSimulee[];
}

interface TeleversementSimule {
  conversation: string;
  nom: string;
  taille: number;
  contenu: string;
}

const types: Record<string, string> = { pdf: 'application/pdf', png: 'image/png', jpg: 'image/jpeg', jpeg: 'image/jpeg', txt: 'text/plain' };

function parametre(args: Corps, cle: string): string {
  const r = Array.isArray(args.requete) ? (args.requete as unknown[]) : [];
  for (const p of r) if (Array.isArray(p) && p[0] === cle && typeof p[1] === 'string') return p[1];
  return '';
}

function tailleDecodee(b64: string): number {
  return Math.floor((b64.length * 3) / 4) - (b64.endsWith('==') ? 2 : b64.endsWith('=') ? 1 : 0);
}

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
        return { statut: 200, corps: { messages: (this.messages.get(parametre(args, 'id')) ?? []).map((x) => this.lu(x)) } };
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
      default:
        return null;
    }
  }

  private lu(x: MessageSimule) {
    return { ...x, auteur: { ...x.auteur }, pieces: x.pieces.map(({ contenu: _, ...p }) => p) };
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
    liste.push({ id: this.suivant('sm'), texte, auteur: { nom: 'Vous', moi: true }, envoyeLe: new Date().toISOString(), pieces });
    this.messages.set(corps.id, liste);
    return { statut: 200, corps: {} };
  }

  /** `v2_lire_piece`: the file of a "/v2/piece/…" address, or the program's texts. */
  lirePiece(url: unknown): { donnees: string; mime: string } {
    if (typeof url !== 'string' || !/^\/v2\/piece\/[A-Za-z0-9_.-]{8,512}$/.test(url)) throw 'Adresse du fichier illisible.';
    for (const l of this.messages.values())
      for (const m of l) {
        const p = m.pieces.find((x) => x.url === url);
        if (p) return { donnees: p.contenu, mime: p.mime };
      }
    throw 'Pièce indisponible.';
  }
}
