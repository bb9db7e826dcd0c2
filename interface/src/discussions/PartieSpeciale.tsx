// How a message's text and special part show in a bubble: links open outside through `ouvrir_url` unless
// the sender is not trusted yet; a contact card, a document (opened by the thread's reader of files), a
// system line as a line of the thread rather than a bubble. Polls and one-time views are drawn by the
// screens that handle them, registered here with `enregistrerRenduPartie`.
import type { ComponentChildren } from 'preact';
import { useCoquille } from '../contexte/contexte';
import { partiesTexte, texteLiensInactifs } from '../espace/filtrage';
import { tailleLisible, type MessageFil } from './fils';
import type { PartieSpeciale as Partie } from './partiesSpeciales';
import { TexteMisEnForme } from './TexteMisEnForme';

/** A text with its markup and links: active links open outside; inactive ones stay plain text, with a note. */
export function TexteLiens({ texte, liensActifs }: { texte: string; liensActifs: boolean }) {
  const c = useCoquille();
  const ouvrir = (url: string) => (
    <a href={url} onClick={(e) => (e.preventDefault(), void c.executerSilencieux('ouvrir_url', { url }).catch(() => c.message("Le lien ne s'ouvre pas.", 'rouge')))}>
      {url}
    </a>
  );
  return (
    <>
      <TexteMisEnForme texte={texte} lien={liensActifs ? ouvrir : undefined} />
      {!liensActifs && partiesTexte(texte).some((p) => p.lien) ? <p class="detail-ligne">{texteLiensInactifs}</p> : null}
    </>
  );
}

/** What a thread gives the drawing of a special part. */
export interface ContexteRendu {
  m: MessageFil;
  /** False while the thread is a message request not accepted: its links and files stay inactive. */
  actifs: boolean;
  /** Opens a document by its address (the thread's reader of files); absent where documents do not open. */
  ouvrirDocument?: (d: { url: string; nom: string; mime: string }) => void;
}

type GenreExterne = 'sondage' | 'vueUnique';
type Rendu<G extends GenreExterne> = (p: Extract<Partie, { genre: G }>, contexte: ContexteRendu) => ComponentChildren;

const rendus: { [G in GenreExterne]?: Rendu<G> } = {};

/** The drawing of polls or of one-time views, given by the screens that handle them; until then such a
 * part shows nothing beyond the message's text. */
export function enregistrerRenduPartie<G extends GenreExterne>(genre: G, rendu: Rendu<G>): void {
  (rendus as Record<string, unknown>)[genre] = rendu;
}

/** Whether a message shows as a line of the thread (a system line) rather than as a bubble. */
export function estLigneSysteme(m: MessageFil): boolean {
  return m.speciale?.genre === 'systeme';
}

export function LigneSysteme({ m }: { m: MessageFil }) {
  return (
    <li class="ligne-systeme" data-id={m.id}>
      {m.speciale?.genre === 'systeme' ? m.speciale.texte : ''}
    </li>
  );
}

/** The special part of a message inside its bubble (a system line draws nothing here). */
export function PartieSpeciale(contexte: ContexteRendu) {
  const c = useCoquille();
  const p = contexte.m.speciale;
  if (!p || contexte.m.supprime) return null;
  switch (p.genre) {
    case 'carte':
      return (
        <div class="carte-contact" role="group" aria-label={`Contact : ${p.nom}`}>
          <span class="titre-ligne">{p.nom}</span>
          {p.numero ? <span class="detail-ligne">{p.numero}</span> : null}
          {p.numero && contexte.actifs ? (
            <button class="lien" onClick={() => void c.executer('appeler', { numero: p.numero! }).catch(() => {})}>
              Appeler
            </button>
          ) : null}
        </div>
      );
    case 'document': {
      const libelle = `${p.nom} · ${tailleLisible(p.taille)}`;
      const { ouvrirDocument } = contexte;
      return p.url && contexte.actifs && ouvrirDocument ? (
        <button class="lien piece document" onClick={() => ouvrirDocument({ url: p.url!, nom: p.nom, mime: p.mime })}>
          {libelle}
        </button>
      ) : (
        <span class="piece document">{libelle}</span>
      );
    }
    case 'sondage':
      return rendus.sondage?.(p, contexte) ?? null;
    case 'vueUnique':
      return rendus.vueUnique?.(p, contexte) ?? null;
    case 'systeme':
      return null;
  }
}
