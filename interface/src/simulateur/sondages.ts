// The simulated richer requests of the service's conversations, on both transports: polls and votes,
// scheduled sends and their cancelling, one-time views (opened once, then "DEJA_VU"), pins (three at most
// per conversation), stars, translations, summaries and voice-note transcriptions (refused when the Qor
// plan is used up), forwards,
// hidden messages revealed, delivery receipts (the user's own messages only), the assistant's proposals,
// and the media of a conversation that is not a group. With the setting "lecture-seule" each change is refused as
// for a suspended firm. "Équipe Quimper" starts with an open poll, a closed
// one, a one-time picture and a hidden message from the others, all already read, and a one-time picture of
// the user's own that was opened.
import type { ConversationsSimulees, MessageSimule } from './conversations';
import type { ReponseSimulee } from './services';
import { parametreTexte as parametre } from './services';

type Corps = Record<string, unknown>;

interface SondageSimule {
  question: string;
  plusieurs: boolean;
  clos: boolean;
  options: { texte: string; votants: string[] }[];
}

const langues = ['anglais', 'espagnol', 'allemand', 'italien', 'portugais', 'chinois', 'arabe', 'malgache', 'français'];
const traductions: Record<string, Record<string, string>> = {
  'Le planning de la semaine': { anglais: "The week's schedule", espagnol: 'El horario de la semana' },
};
// A one-pixel PNG.
const image = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';
const equipe = 'g-equipe';

export class ActionsSimulees {
  private compteur = 0;
  private sondages = new Map<string, SondageSimule>();
  private vues = new Map<string, { mime: string; contenu: string; ouverteLe: string | null }>();
  private propositions = new Map<string, { conversation: string; texte: string }>([['pr1', { conversation: equipe, texte: 'Je vous envoie le planning corrigé ce soir.' }]]);

  constructor(
    private conversations: ConversationsSimulees,
    /** The simulation's capabilities setting: "forfait-atteint" refuses the assistant's requests,
     * "lecture-seule" every change. */
    private reglage: () => string | null | undefined,
    /** Whether a conversation exists among the groups, whose messages start empty here. */
    private groupe: (id: string) => boolean,
    maintenant = Date.now(),
  ) {
    conversations.parties = (x) => this.parties(x);
    const le = (minutes: number) => new Date(maintenant - minutes * 60_000).toISOString();
    const sondage = (id: string, s: SondageSimule, auteur: string, minutes: number) => {
      this.sondages.set(id, s);
      conversations.ajouter(equipe, s.question, {}, { id, auteur, envoyeLe: le(minutes) });
    };
    sondage('so1', { question: 'Le pot de fin d’année ?', plusieurs: false, clos: true, options: [{ texte: 'Le 19', votants: ['Yann Kerbrat', 'Gwen Le Bihan'] }, { texte: 'Le 20', votants: ['Morgane Le Goff'] }] }, 'Gwen Le Bihan', 300);
    sondage('so2', { question: 'Réunion d’équipe : quel jour ?', plusieurs: false, clos: false, options: [{ texte: 'Mardi', votants: ['Yann Kerbrat', 'Gwen Le Bihan'] }, { texte: 'Jeudi', votants: ['Morgane Le Goff'] }, { texte: 'Vendredi', votants: [] }] }, 'Yann Kerbrat', 240);
    this.vues.set('vu1', { mime: 'image/png', contenu: image, ouverteLe: null });
    conversations.ajouter(equipe, '', {}, { id: 'vu1', auteur: 'Yann Kerbrat', envoyeLe: le(200) });
    conversations.ajouter(equipe, '', { aReveler: true }, { id: 'mv1', auteur: 'Morgane Le Goff', envoyeLe: le(150) });
    this.vues.set('vu2', { mime: 'image/png', contenu: image, ouverteLe: le(90) });
    conversations.ajouter(equipe, '', {}, { id: 'vu2', envoyeLe: le(100) });
  }

  /** The richer requests of a conversation; null for the paths it does not own (a star on a message no
   * conversation holds goes to the starred list). */
  route(methode: string, chemin: string, args: Corps): ReponseSimulee | null {
    const m = /^\/(postes|comptes)\/v2(\/.*)$/.exec(chemin);
    if (!m) return null;
    const corps = (args.corps ?? {}) as Corps;
    const cle = `${methode.toUpperCase()} ${m[2]}`;
    if (this.reglage() === 'lecture-seule' && methode.toUpperCase() === 'POST' && this.chemins.has(m[2])) return { statut: 403, corps: { motif: 'LECTURE_SEULE' } };
    switch (cle) {
      case 'POST /conversation/sondage':
        return this.creerSondage(corps);
      case 'POST /sondage/voter':
        return this.voter(corps);
      case 'POST /programmes':
        return this.programmer(corps);
      case 'POST /programmes/annuler':
        return typeof corps.id === 'string' && this.conversations.retirer(`programme:${corps.id}`) ? { statut: 200, corps: {} } : { statut: 404, corps: {} };
      case 'POST /conversation/vue-unique':
        return this.envoyerVue(corps);
      case 'POST /messages/vue-unique/ouvrir':
        return this.ouvrirVue(corps);
      case 'POST /messages/epingler':
        return this.epingler(corps);
      case 'POST /messages/favori': {
        const x = this.conversations.trouver(corps.message);
        if (!x) return null;
        this.marquer(x, 'favori', corps.actif === true);
        return { statut: 200, corps: {} };
      }
      case 'POST /messages/traduire':
        return this.traduire(corps);
      case 'POST /conversation/resume':
        return this.resumer(corps);
      case 'POST /messages/transcrire':
        return this.transcrire(corps);
      case 'POST /messages/transferer':
        return this.transferer(corps);
      case 'POST /messages/reveler': {
        const x = this.conversations.trouver(corps.message);
        if (!x || !x.extra?.aReveler) return { statut: 404, corps: {} };
        x.extra.aReveler = false;
        x.texte = 'Le code du portail est 4821.';
        return { statut: 200, corps: {} };
      }
      case 'GET /messages/accuses': {
        const x = this.conversations.trouver(parametre(args, 'message'));
        if (!x) return { statut: 404, corps: {} };
        if (!x.auteur.moi) return { statut: 403, corps: {} };
        return { statut: 200, corps: { accuses: [{ nom: 'Yann Kerbrat', distribueLe: x.envoyeLe, luLe: x.envoyeLe }, { nom: 'Gwen Le Bihan', distribueLe: x.envoyeLe, luLe: null }] } };
      }
      case 'GET /propositions': {
        const conversation = parametre(args, 'conversation');
        return { statut: 200, corps: { propositions: [...this.propositions].filter(([, p]) => p.conversation === conversation).map(([id, p]) => ({ id, texte: p.texte })) } };
      }
      case 'POST /propositions/agir': {
        const p = typeof corps.id === 'string' ? this.propositions.get(corps.id) : undefined;
        if (!p) return { statut: 404, corps: {} };
        if (corps.action !== 'accepter' && corps.action !== 'ignorer') return { statut: 400, corps: { message: 'action inconnue' } };
        this.propositions.delete(corps.id as string);
        if (corps.action === 'accepter') this.conversations.ajouter(p.conversation, p.texte, {});
        return { statut: 200, corps: {} };
      }
      case 'GET /conversation/medias':
        // The groups' own media are told by the groups' side.
        return this.groupe(parametre(args, 'id')) ? null : this.medias(parametre(args, 'id'));
      default:
        return null;
    }
  }

  private chemins = new Set([
    '/conversation/sondage', '/sondage/voter', '/programmes', '/programmes/annuler', '/conversation/vue-unique', '/messages/vue-unique/ouvrir', '/messages/epingler',
    '/messages/traduire', '/conversation/resume', '/messages/transcrire', '/messages/transferer', '/messages/reveler', '/propositions/agir',
  ]);

  /** Listing a message gives the parts kept here: the poll as seen by the user, the one-time view. */
  parties(x: MessageSimule): Record<string, unknown> {
    const s = this.sondages.get(x.id);
    const v = this.vues.get(x.id);
    const r: Record<string, unknown> = {};
    if (s)
      r.sondage = {
        question: s.question,
        plusieurs: s.plusieurs,
        clos: s.clos,
        options: s.options.map((o) => ({ texte: o.texte, votes: o.votants.length, moi: o.votants.includes('Vous'), votants: [...o.votants] })),
      };
    if (v) r.vueUnique = x.auteur.moi ? { mime: v.mime, ouverteLe: v.ouverteLe } : { mime: v.mime, ouverte: v.ouverteLe !== null };
    return r;
  }

  private suivant(prefixe: string): string {
    this.compteur += 1;
    return `${prefixe}-${this.compteur}`;
  }

  private conversation(id: unknown): boolean {
    return typeof id === 'string' && this.conversations.conversations().includes(id);
  }

  private marquer(x: MessageSimule, cle: string, oui: boolean) {
    x.extra = { ...x.extra, [cle]: oui };
  }

  private creerSondage(corps: Corps): ReponseSimulee {
    if (!this.conversation(corps.id)) return { statut: 404, corps: {} };
    const question = typeof corps.question === 'string' ? corps.question.trim() : '';
    const options = Array.isArray(corps.options) ? corps.options.filter((o): o is string => typeof o === 'string' && o.trim() !== '') : [];
    if (!question || options.length < 2 || options.length > 12) return { statut: 400, corps: { message: 'un sondage pose une question et offre de 2 à 12 choix' } };
    const x = this.conversations.ajouter(corps.id as string, question, {})!;
    this.sondages.set(x.id, { question, plusieurs: corps.plusieurs === true, clos: false, options: options.map((texte) => ({ texte, votants: [] })) });
    return { statut: 200, corps: { id: x.id } };
  }

  private voter(corps: Corps): ReponseSimulee {
    const s = typeof corps.message === 'string' ? this.sondages.get(corps.message) : undefined;
    if (!s) return { statut: 404, corps: {} };
    if (s.clos) return { statut: 409, corps: { message: 'ce sondage est clos' } };
    const choix = Array.isArray(corps.choix) ? corps.choix : [];
    if (choix.some((i) => !Number.isInteger(i) || i < 0 || i >= s.options.length) || (!s.plusieurs && choix.length > 1))
      return { statut: 400, corps: { message: s.plusieurs ? 'choix inconnu' : 'un seul choix pour ce sondage' } };
    s.options.forEach((o, i) => {
      o.votants = o.votants.filter((v) => v !== 'Vous');
      if (choix.includes(i)) o.votants.push('Vous');
    });
    return { statut: 200, corps: {} };
  }

  private programmer(corps: Corps): ReponseSimulee {
    if (!this.conversation(corps.fil)) return { statut: 404, corps: {} };
    const texte = typeof corps.texte === 'string' ? corps.texte.trim() : '';
    const pour = typeof corps.programmePour === 'string' ? Date.parse(corps.programmePour) : NaN;
    if (!texte) return { statut: 400, corps: { message: 'le message est vide' } };
    if (Number.isNaN(pour)) return { statut: 400, corps: { erreur: 'MOMENT_ILLISIBLE' } };
    if (pour <= Date.now()) return { statut: 422, corps: { message: 'ce moment est passé' } };
    const id = this.suivant('p');
    this.conversations.ajouter(corps.fil as string, texte, { programmePour: corps.programmePour, silencieux: corps.silencieux === true }, { id: `programme:${id}` });
    return { statut: 200, corps: { id } };
  }

  private envoyerVue(corps: Corps): ReponseSimulee {
    if (!this.conversation(corps.id)) return { statut: 404, corps: {} };
    const t = this.conversations.prendreTeleversement(corps.televersement, corps.id as string);
    if (!t) return { statut: 400, corps: { message: 'la pièce est incomplète' } };
    if (!t.mime.startsWith('image/')) return { statut: 415, corps: { message: 'une vue unique est une photo' } };
    const x = this.conversations.ajouter(corps.id as string, '', {})!;
    this.vues.set(x.id, { mime: t.mime, contenu: t.contenu, ouverteLe: null });
    return { statut: 200, corps: { id: x.id } };
  }

  private ouvrirVue(corps: Corps): ReponseSimulee {
    const x = this.conversations.trouver(corps.message);
    const v = typeof corps.message === 'string' ? this.vues.get(corps.message) : undefined;
    if (!x || !v) return { statut: 404, corps: {} };
    if (x.auteur.moi) return { statut: 403, corps: {} };
    if (v.ouverteLe) return { statut: 410, corps: { motif: 'DEJA_VU' } };
    v.ouverteLe = new Date().toISOString();
    return { statut: 200, corps: { donnees: v.contenu, mime: v.mime } };
  }

  private epingler(corps: Corps): ReponseSimulee {
    const x = this.conversations.trouver(corps.id);
    if (!x) return { statut: 404, corps: {} };
    if (corps.oui === true) {
      const conv = this.conversations.conversations().find((c) => this.conversations.liste(c).some((y) => y.id === x.id))!;
      if (this.conversations.liste(conv).filter((y) => y.extra?.epingle === true && y.id !== x.id).length >= 3)
        return { statut: 409, corps: { message: 'trois messages épinglés au plus : désépinglez-en un' } };
    }
    this.marquer(x, 'epingle', corps.oui === true);
    return { statut: 200, corps: {} };
  }

  private traduire(corps: Corps): ReponseSimulee {
    // A message of the personal space comes with its text: the service cannot read it otherwise.
    const texte = this.conversations.trouver(corps.message)?.texte ?? (typeof corps.texte === 'string' && corps.texte ? corps.texte : null);
    if (texte === null) return { statut: 404, corps: {} };
    if (typeof corps.langue !== 'string' || !langues.includes(corps.langue)) return { statut: 400, corps: { message: 'langue inconnue' } };
    if (this.reglage() === 'forfait-atteint') return { statut: 402, corps: { motif: 'FORFAIT_EPUISE' } };
    return { statut: 200, corps: { traduction: traductions[texte]?.[corps.langue] ?? `${texte} (${corps.langue})` } };
  }

  private resumer(corps: Corps): ReponseSimulee {
    // A conversation of the personal space comes with its texts: the service cannot read it otherwise.
    const textes = Array.isArray(corps.messages) ? (corps.messages as Corps[]).filter((x) => x && typeof x.texte === 'string') : [];
    if (textes.length) {
      if (this.reglage() === 'forfait-atteint') return { statut: 402, corps: { motif: 'FORFAIT_EPUISE' } };
      return { statut: 200, corps: { resume: `${textes.length} messages : il est question de « ${String(textes[textes.length - 1].texte)} ».` } };
    }
    if (!this.conversation(corps.id)) return { statut: 404, corps: {} };
    if (this.reglage() === 'forfait-atteint') return { statut: 402, corps: { motif: 'FORFAIT_EPUISE' } };
    const n = this.conversations.liste(corps.id as string).length;
    return { statut: 200, corps: { resume: `${n} messages : le planning de la semaine circule, la réunion d’équipe se tiendra sans doute mardi.` } };
  }

  /** A voice note of the personal space, sent with its audio. */
  private transcrire(corps: Corps): ReponseSimulee {
    if (typeof corps.contenu !== 'string' || !corps.contenu) return { statut: 400, corps: { message: 'aucun son à transcrire' } };
    if (this.reglage() === 'forfait-atteint') return { statut: 402, corps: { motif: 'FORFAIT_EPUISE' } };
    return { statut: 200, corps: { transcription: 'Je passe te prendre dimanche vers midi.' } };
  }

  private transferer(corps: Corps): ReponseSimulee {
    const x = this.conversations.trouver(corps.message);
    if (!x) return { statut: 404, corps: {} };
    const vers = Array.isArray(corps.vers) ? corps.vers : [];
    if (!vers.length) return { statut: 400, corps: { message: 'choisissez au moins une conversation' } };
    if (!vers.every((v) => this.conversation(v) || (typeof v === 'string' && this.groupe(v)))) return { statut: 404, corps: {} };
    if (this.vues.has(x.id)) return { statut: 403, corps: { message: 'une vue unique ne se transfère pas' } };
    for (const v of vers) {
      this.conversations.tenir(v as string);
      this.conversations.ajouter(v as string, x.texte, { transfere: true });
    }
    return { statut: 200, corps: {} };
  }

  private medias(id: string): ReponseSimulee {
    if (!this.conversation(id)) return { statut: 404, corps: {} };
    const pieces = this.conversations
      .liste(id)
      .filter((x) => !x.supprime && !x.masque)
      .flatMap((x) => x.pieces.map(({ contenu: _, ...p }) => ({ ...p, message: x.id, le: x.envoyeLe })));
    const image = (p: { mime: string }) => /^(image|video)\//.test(p.mime);
    return { statut: 200, corps: { medias: pieces.filter(image), documents: pieces.filter((p) => !image(p)), liens: [] } };
  }
}
