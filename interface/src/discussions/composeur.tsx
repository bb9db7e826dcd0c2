// The parts every thread screen shares: the list of messages with its day lines, the reactions and
// actions under a bubble, the voice-note speed, the files chosen for the next message and the composer.
import type { ComponentChildren } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import type { Coquille } from '../coquille/contexte';
import { Icone } from '../coquille/Icone';
import * as F from './fils';
import type { Assistant } from './assistantSaisie';

const reactionsRapides = ['👍', '❤️', '😂'];

/** The messages of a thread, a day line before each new day; `bulle` draws one message or a fold. */
export function MessagesFil<T>({ nom, elements, bulle }: { nom: string; elements: (F.JourFil | T)[]; bulle: (el: T) => ComponentChildren }) {
  return (
    <ul class="fil-messages" aria-label={`Messages avec ${nom}`}>
      {elements.map((el, i) =>
        F.estJour(el) ? (
          <li key={`j${i}`} class="jour">
            {el.libelle}
          </li>
        ) : (
          bulle(el)
        ),
      )}
    </ul>
  );
}

/** A message's reactions, each a button that adds or takes back the user's own. */
export function ReactionsBulle({ m, reagir }: { m: F.MessageFil; reagir: (emoji: string) => void }) {
  if (!m.reactions.length) return null;
  return (
    <span class="reactions">
      {m.reactions.map((r) => (
        <button key={r.emoji} class={`puce ${r.moi ? 'actif' : ''}`} aria-pressed={r.moi} onClick={() => reagir(r.emoji)}>
          {`${r.emoji} ${r.nombre}`}
        </button>
      ))}
    </span>
  );
}

/** The actions under a message not deleted: quick reactions, then each action given (null: not offered). */
export function ActionsBulle({
  m,
  reagir,
  modifier,
  supprimerPourTous,
  supprimerPourMoi,
}: {
  m: F.MessageFil;
  reagir: (emoji: string) => void;
  modifier: (() => void) | null;
  supprimerPourTous: (() => void) | null;
  supprimerPourMoi: (() => void) | null;
}) {
  if (m.supprime) return null;
  return (
    <span class="actions-bulle">
      {reactionsRapides.map((e) => (
        <button key={e} class="lien reaction" aria-label={`Réagir ${e}`} onClick={() => reagir(e)}>
          {e}
        </button>
      ))}
      {modifier ? (
        <button class="lien" onClick={modifier}>
          Modifier
        </button>
      ) : null}
      {supprimerPourTous ? (
        <button class="lien" onClick={supprimerPourTous}>
          Supprimer pour tous
        </button>
      ) : null}
      {supprimerPourMoi ? (
        <button class="lien" onClick={supprimerPourMoi}>
          Supprimer pour moi
        </button>
      ) : null}
    </span>
  );
}

/** The composer's text and the message being edited: `modifier` starts an edit with the message's text,
 * `terminer` ends it (or the message sent) with an empty composer. */
export function useSaisie(depart?: { texte: string; edition: F.MessageFil | null }) {
  const [texte, setTexte] = useState(depart?.texte ?? '');
  const [edition, setEdition] = useState<F.MessageFil | null>(depart?.edition ?? null);
  const modifier = (m: F.MessageFil) => (setEdition(m), setTexte(m.texte ?? ''));
  const terminer = () => (setEdition(null), setTexte(''));
  return { texte, setTexte, edition, modifier, terminer };
}

/** The playback speed of voice notes, kept across pages, applied to the player once it exists. */
export function useVitesseVocal(lecteur: HTMLAudioElement | null): [number, () => void] {
  const [vitesse, setVitesse] = useState(() => {
    try {
      return F.lireVitesse(localStorage.getItem(F.cleVitesseVocal));
    } catch {
      return 1;
    }
  });
  useEffect(() => () => lecteur?.pause(), [lecteur]);
  useEffect(() => {
    if (lecteur) lecteur.playbackRate = vitesse;
  }, [lecteur, vitesse]);
  const changer = () => {
    const v = F.vitesseSuivante(vitesse);
    setVitesse(v);
    try {
      localStorage.setItem(F.cleVitesseVocal, String(v));
    } catch {
      // The speed holds for this page.
    }
  };
  return [vitesse, changer];
}

/** The files chosen for the next message: a choice that breaks the limits or holds a refused type is
 * refused whole, with its reason. */
export function useFichiersChoisis(c: Pick<Coquille, 'message'>, depart: File[] = []) {
  const [fichiers, setFichiers] = useState<File[]>(depart);
  const choisir = (e: Event) => {
    const champ = e.target as HTMLInputElement;
    const choisis = Array.from(champ.files ?? []);
    champ.value = '';
    const tous = [...fichiers, ...choisis];
    const refus = F.refusPieces(tous.map((f) => ({ nom: f.name, taille: f.size })));
    if (refus) return c.message(refus, 'rouge');
    const autre = choisis.find((f) => !F.typeAccepte(f.name, f.type));
    if (autre) return c.message(`« ${autre.name} » n'est pas un type de fichier accepté.`, 'rouge');
    setFichiers(tous);
  };
  const retirer = (f: File) => setFichiers((l) => l.filter((x) => x !== f));
  return { fichiers, setFichiers, choisir, retirer };
}

export function PiecesChoisies({ fichiers, retirer }: { fichiers: File[]; retirer: (f: File) => void }) {
  if (!fichiers.length) return null;
  return (
    <ul class="pieces-choisies">
      {fichiers.map((f) => (
        <li key={f.name}>
          {`${f.name} · ${F.tailleLisible(f.size)}`}
          <button class="lien" onClick={() => retirer(f)}>
            Retirer
          </button>
        </li>
      ))}
    </ul>
  );
}

/** The composer: the edit line when a message is being changed, the file picker when `joindre` is
 * given, the text (Enter sends, Shift+Enter goes to the next line), `children` (position, microphone)
 * and the send button; with an `assistant`, its formatting bar, its suggestions menu and its keys. */
export function Composeur({
  saisie,
  envoyer,
  envoi,
  joindre,
  assistant,
  children,
}: {
  saisie: Pick<ReturnType<typeof useSaisie>, 'texte' | 'setTexte' | 'edition' | 'terminer'>;
  envoyer: (e: Event) => void;
  envoi: boolean;
  joindre: ((e: Event) => void) | null;
  assistant?: Assistant;
  children?: ComponentChildren;
}) {
  const { texte, setTexte: changerTexte, edition } = saisie;
  return (
    <form class="composeur" aria-label="Composer un message" onSubmit={envoyer}>
      {edition ? (
        <p class="detail-ligne">
          Modification du message{' '}
          <button type="button" class="lien" onClick={saisie.terminer}>
            Annuler
          </button>
        </p>
      ) : null}
      {assistant?.barre}
      {joindre ? (
        <label class="bouton">
          <Icone nom="joindre" />
          Joindre
          <input type="file" multiple class="lecteur-ecran" aria-label="Joindre des fichiers" onChange={joindre} />
        </label>
      ) : null}
      {assistant?.menu}
      <textarea
        {...assistant?.champ}
        aria-label="Message"
        value={texte}
        onInput={(e) => (changerTexte((e.target as HTMLTextAreaElement).value), assistant?.suivre(e.target as HTMLTextAreaElement))}
        onKeyDown={(e) => {
          if (assistant?.clavier(e)) return;
          if (e.key === 'Enter' && !e.shiftKey) {
            e.preventDefault();
            (e.currentTarget.form as HTMLFormElement | null)?.requestSubmit();
          }
        }}
      />
      {children}
      <button class="bouton vert" type="submit" disabled={envoi}>
        <Icone nom="envoyer" />
        Envoyer
      </button>
    </form>
  );
}

