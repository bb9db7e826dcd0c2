// Reading a conversation of the messaging service: its messages with their parts and link previews, what
// GET /conversation tells of it (its name, what it grants, a pending request, its members, the draft the
// service kept), and its attachments, opened through `v2_lire_piece`. A conversation the service does not
// know reads as gone.
import { useEffect, useState } from 'preact/hooks';
import { ErreurEtat } from '../commun/champs';
import { identifiantSur } from '../services/requetes';
import type { Coquille } from '../contexte/contexte';
import { octets, telecharger } from '../pont/binaire';
import type { ReponseV2 } from '../services/requetes';
import { lirePartiesMessage, type PartiesMessage } from './actionsService';
import { lireApercu, type Apercu } from './apercuLiens';
import type { RequeteService } from './conversationDirecte';
import * as F from './fils';
import { Avis } from '../commun/annonces';

export const texteAbsente = "Cette conversation n'existe plus, ou vous n'en êtes plus membre.";

/** A conversation the service does not know (404, read as the service's "not here"). */
export function absente(r: ReponseV2<unknown>): r is { etat: 'indisponible' } | Extract<ReponseV2<unknown>, { etat: 'refus' }> {
  return r.etat === 'indisponible' || (r.etat === 'refus' && r.statut === 404);
}

export type Piece = F.MessageFil['pieces'][number];

export type Lecture = { etat: 'attente' } | { etat: 'ok'; messages: F.MessageFil[]; parties?: Map<string, PartiesMessage> } | { etat: 'absente' } | { etat: 'erreur'; message: string };

/** The conversation a thread key names, read at opening: a direct conversation with another account has
 * no id until its first message (`setId` then records the one made). */
export function useLectureService(
  cle: string,
  cible: { genre: 'groupe' | 'ouvert' | 'compte'; valeur: string },
  nomDonne: string | null,
  requete: RequeteService,
) {
  const [id, setId] = useState<string | null>(cible.genre === 'compte' ? null : cible.valeur);
  const [nom, setNom] = useState(nomDonne ?? (cible.genre === 'compte' ? 'Nouvelle conversation' : 'Conversation'));
  const [lecture, setLecture] = useState<Lecture>(cible.genre === 'compte' ? { etat: 'ok', messages: [] } : { etat: 'attente' });
  // The conversation as the service describes it (GET /conversation): what it grants, a pending request.
  const [detail, setDetail] = useState<unknown>(null);
  const [apercus, setApercus] = useState<Map<string, Apercu>>(new Map());

  const relire = async (conversation: string) => {
    if (!identifiantSur(conversation)) return setLecture({ etat: 'absente' });
    const r = await requete<{ messages?: unknown }>('GET', '/conversation/messages', { requete: [['id', conversation]] });
    if (r.etat === 'ok') {
      const bruts: unknown[] = Array.isArray(r.v?.messages) ? r.v.messages : [];
      const messages = F.lireMessagesFil(bruts.map((m) => ({ fil: cle, ...(m as object) })));
      setApercus(apercusDe(bruts));
      setLecture({ etat: 'ok', messages, parties: new Map(bruts.map((m) => [String((m as { id?: unknown })?.id), lirePartiesMessage(m)])) });
    }
    else if (absente(r)) setLecture({ etat: 'absente' });
    else setLecture({ etat: 'erreur', message: r.message });
  };

  const lireDetail = (conversation: string) =>
    requete<{ nom?: unknown }>('GET', '/conversation', { requete: [['id', conversation]] }).then((r) => {
      if (r.etat === 'ok' && typeof r.v?.nom === 'string' && r.v.nom) setNom(r.v.nom);
      setDetail(r.etat === 'ok' ? r.v : null);
      return r;
    });

  useEffect(() => {
    if (id === null) return;
    if (!identifiantSur(id)) return setLecture({ etat: 'absente' });
    void lireDetail(id).then((r) => {
      if (absente(r)) setLecture({ etat: 'absente' });
      else void relire(id);
    });
  }, []);

  return { id, setId, nom, lecture, detail, apercus, relire, lireDetail };
}

/** A conversation gone or unreadable, in place of its messages. */
export function EtatLecture({ lecture }: { lecture: Lecture }) {
  return lecture.etat === 'absente' ? (
    <Avis texte={texteAbsente} role="status" classe="etat-espace" />
  ) : lecture.etat === 'erreur' ? (
    <ErreurEtat texte={lecture.message} />
  ) : null;
}

/** An attachment's content, or null when it cannot be read now (said once when the service gave nothing). */
export async function lirePiece(c: Pick<Coquille, 'executer' | 'message' | 'transport'>, p: Piece): Promise<Blob | null> {
  let r: { donnees?: unknown; mime?: unknown };
  if (!p.url) return null;
  try {
    r = await c.executer('v2_lire_piece', { url: p.url, espace: c.transport });
  } catch {
    return null;
  }
  if (typeof r?.donnees !== 'string') {
    c.message("Le fichier ne s'ouvre pas pour l'instant.", 'rouge');
    return null;
  }
  return new Blob([octets(r.donnees)], { type: typeof r.mime === 'string' ? r.mime : p.mime });
}

/** An attachment saved under its name. */
export async function ouvrirPiece(c: Pick<Coquille, 'executer' | 'message' | 'transport'>, p: Piece): Promise<void> {
  const b = await lirePiece(c, p);
  if (!b) return;
  telecharger(URL.createObjectURL(b), p.nom);
}

/** The previews the service joined to the messages read, by message id. */
function apercusDe(messages: unknown): Map<string, Apercu> {
  const r = new Map<string, Apercu>();
  for (const m of Array.isArray(messages) ? messages : []) {
    const a = m && typeof m === 'object' && typeof m.id === 'string' ? lireApercu(m.apercu) : null;
    if (a) r.set(m.id, a);
  }
  return r;
}
