// The simulated service side of the composer, on both transports: conversation drafts (POST
// /conversation/brouillon, given back as `brouillon` by GET /conversation and dropped once a message goes),
// the checks of a message's `mentions` and `silencieux` before the conversation takes it, and the link
// previews joined to messages that link to one of the simulated pages. Each refusal as the service gives it:
// a draft over 4,000 characters, a mention of nobody in the conversation, "@tous" without the feature or
// from a member who is not an admin ("Agents du réseau"). A feature named in `sans` answers as a service without it.
import type { ReponseSimulee } from './services';
import { parametreTexte as parametre } from './services';

type Corps = Record<string, unknown>;

export interface MembreVu {
  participant: string;
  role?: string;
  moi?: boolean;
}

/** The pages a preview is known for; any other address gets none. */
const pages: Record<string, { titre: string; description: string; site: string }> = {
  'https://tarvenn.example/tarifs': { titre: 'Les tarifs 2027 du cabinet', description: 'Forfaits, options et frais de dossier.', site: 'tarvenn.example' },
  'https://tarvenn.example/piege': { titre: '<img src=x onerror="window.__piege=1">Titre <b>piégé</b>', description: '<script>window.__piege=2</script>', site: 'tarvenn.example' },
};

const adresse = /https?:\/\/[^\s<>"]+/u;
const idSur = /^[A-Za-z0-9_-]{1,64}$/;

export class ComposeurSimule {
  private brouillons = new Map<string, string>();

  /** The composer's own requests; null for any other path, or for a message whose mentions pass. */
  route(methode: string, chemin: string, args: Corps, o: { sans: readonly string[]; membres: (id: string) => MembreVu[] | null }): ReponseSimulee | null {
    const m = /^\/(postes|comptes)\/v2(\/.*)$/.exec(chemin);
    if (!m || methode.toUpperCase() !== 'POST') return null;
    const corps = (args.corps ?? {}) as Corps;
    if (m[2] === '/conversation/brouillon') {
      if (o.sans.includes('brouillons')) return { statut: 404, corps: {} };
      if (typeof corps.id !== 'string' || !idSur.test(corps.id)) return { statut: 404, corps: { erreur: 'conversation inconnue' } };
      if (typeof corps.texte !== 'string') return { statut: 400, corps: { erreur: 'BROUILLON_ILLISIBLE' } };
      if (Array.from(corps.texte).length > 4000) return { statut: 413, corps: { message: 'le brouillon est trop long' } };
      const cle = `${m[1]}:${corps.id}`;
      if (corps.texte) this.brouillons.set(cle, corps.texte);
      else this.brouillons.delete(cle);
      return { statut: 200, corps: {} };
    }
    if (m[2] !== '/conversation/envoyer' || typeof corps.id !== 'string') return null;
    const mentions = corps.mentions ?? [];
    if (!Array.isArray(mentions) || mentions.some((x) => typeof x !== 'string')) return { statut: 400, corps: { erreur: 'MENTIONS_ILLISIBLES' } };
    if (corps.silencieux !== undefined && typeof corps.silencieux !== 'boolean') return { statut: 400, corps: { erreur: 'SILENCIEUX_ILLISIBLE' } };
    if (mentions.length) {
      const membres = o.membres(corps.id) ?? [];
      if (mentions.includes('tous')) {
        if (o.sans.includes('mentionTous')) return { statut: 403, corps: { message: "la mention de tous n'est pas ouverte sur ce service" } };
        if (!membres.some((x) => x.moi && x.role === 'admin')) return { statut: 403, corps: { message: 'seuls les admins mentionnent tout le groupe' } };
      }
      if (mentions.some((x) => x !== 'tous' && !membres.some((y) => y.participant === x && !y.moi)))
        return { statut: 400, corps: { message: 'une mention ne désigne aucun membre de la conversation' } };
    }
    // The message goes on to the conversation; its draft is done with.
    this.brouillons.delete(`${m[1]}:${corps.id}`);
    return null;
  }

  /** An answer of the conversations completed: the draft kept with GET /conversation, the previews with
   * GET /conversation/messages. */
  completer(methode: string, chemin: string, args: Corps, reponse: ReponseSimulee, sans: readonly string[]): ReponseSimulee {
    const m = /^\/(postes|comptes)\/v2(\/.*)$/.exec(chemin);
    if (!m || methode.toUpperCase() !== 'GET' || reponse.statut !== 200 || !reponse.corps || typeof reponse.corps !== 'object') return reponse;
    const corps = reponse.corps as Corps;
    if (m[2] === '/conversation' && !sans.includes('brouillons')) {
      const b = this.brouillons.get(`${m[1]}:${parametre(args, 'id')}`);
      return b === undefined ? reponse : { ...reponse, corps: { ...corps, brouillon: b } };
    }
    if (m[2] === '/conversation/messages' && !sans.includes('apercuLiens') && Array.isArray(corps.messages)) {
      const messages = corps.messages.map((x: Corps) => {
        const url = typeof x?.texte === 'string' ? adresse.exec(x.texte)?.[0] : undefined;
        const page = url ? pages[url] : undefined;
        return page ? { ...x, apercu: { url, ...page } } : x;
      });
      return { ...reponse, corps: { ...corps, messages } };
    }
    return reponse;
  }
}
