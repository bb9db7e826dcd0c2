// The simulated states of the discussions list's rows, on both transports: pinned and archived rows (a
// service conversation by its id, a station thread by its key) set by POST /conversation/etat, at most
// three pinned; GET /etats joins them to the unread counts and to the mutes the groups keep, and GET
// /conversations gives each conversation its last message. The parameter
// `messagerie` picks the other answers of the list's requests: "lecture-seule" refuses every change as a
// suspended firm's read-only messaging would (403 LECTURE_SEULE), "ancienne" is a service that has no
// such requests yet (404).
import type { ReponseSimulee } from './services';

type Corps = Record<string, unknown>;

/** The list's requests that change something, which "lecture-seule" and "ancienne" answer. */
const changements = new Set(['POST /conversation/etat', 'POST /conversation/silence', 'POST /conversation/lu', 'POST /conversation/envoyer']);

export interface SourcesEtats {
  /** GET /etats of the conversations holding messages: their unread counts. */
  nonLus(): ReponseSimulee | null;
  /** The muted conversations, with the end of each mute (null: for good). */
  silences(): { id: string; jusqua: string | null }[];
  /** GET /conversations of the groups, and the last message of a conversation. */
  liste(): ReponseSimulee | null;
  dernier(id: string): { auteur: string; texte: string; le: string } | null;
}

export class EtatsFilsSimules {
  private epingles = new Set<string>();
  private archives = new Set<string>();

  constructor(private readonly messagerie: string | null | undefined) {}

  route(methode: string, chemin: string, args: Corps, sources: SourcesEtats): ReponseSimulee | null {
    const m = /^\/(postes|comptes)\/v2(\/.*)$/.exec(chemin);
    if (!m) return null;
    const corps = (args.corps ?? {}) as Corps;
    const cle = `${methode.toUpperCase()} ${m[2]}`;
    // A message request's answer goes to the requests, whatever the parameter says.
    const demande = cle === 'POST /conversation/etat' && corps.demande !== undefined;
    if (changements.has(cle) && !demande) {
      if (this.messagerie === 'lecture-seule') return { statut: 403, corps: { motif: 'LECTURE_SEULE' } };
      if (this.messagerie === 'ancienne' && cle !== 'POST /conversation/envoyer') return { statut: 404, corps: {} };
    }
    if (cle === 'GET /etats') return this.etats(sources);
    if (cle === 'GET /conversations') return this.avecDerniers(sources);
    if (cle !== 'POST /conversation/etat' || demande) return null;
    if (typeof corps.id !== 'string' || !corps.id) return { statut: 400, corps: { erreur: 'id manquant' } };
    if (typeof corps.epingle !== 'boolean' && typeof corps.archive !== 'boolean') return { statut: 400, corps: { erreur: 'aucun état à changer' } };
    if (corps.epingle === true && !this.epingles.has(corps.id) && this.epingles.size >= 3) return { statut: 409, corps: { message: 'trois conversations épinglées au plus' } };
    if (typeof corps.epingle === 'boolean') this.basculer(this.epingles, corps.id, corps.epingle);
    if (typeof corps.archive === 'boolean') this.basculer(this.archives, corps.id, corps.archive);
    return { statut: 200, corps: {} };
  }

  /** The conversations listed, each with its last message when it holds one. */
  private avecDerniers(sources: SourcesEtats): ReponseSimulee | null {
    const r = sources.liste();
    const liste = (r?.corps as { conversations?: Corps[] } | undefined)?.conversations;
    if (!r || r.statut !== 200 || !Array.isArray(liste)) return r;
    return { ...r, corps: { ...(r.corps as Corps), conversations: liste.map((c) => ({ ...c, dernier: typeof c.id === 'string' ? sources.dernier(c.id) : null })) } };
  }

  private basculer(ensemble: Set<string>, id: string, oui: boolean): void {
    if (oui) ensemble.add(id);
    else ensemble.delete(id);
  }

  private etats(sources: SourcesEtats): ReponseSimulee {
    const base = sources.nonLus();
    const lus = base && base.statut === 200 ? (((base.corps as { etats?: { id: string; nonLus: number }[] }).etats ?? []) as { id: string; nonLus: number }[]) : [];
    const silences = new Map(sources.silences().map((s) => [s.id, s.jusqua]));
    const ids = new Set([...lus.map((e) => e.id), ...this.epingles, ...this.archives, ...silences.keys()]);
    return {
      statut: 200,
      corps: {
        etats: [...ids].map((id) => ({
          id,
          nonLus: lus.find((e) => e.id === id)?.nonLus ?? 0,
          epingle: this.epingles.has(id),
          archive: this.archives.has(id),
          silencieux: silences.has(id),
          silenceJusqua: silences.get(id) ?? null,
        })),
      },
    };
  }
}
