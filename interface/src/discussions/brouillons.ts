// Drafts. Each thread keeps what its composer holds (text, chosen files, the message being edited) on this
// page under its own key, so leaving a thread and opening another never carries a draft across. A service
// conversation also keeps its text on the service (POST /conversation/brouillon, feature `brouillons`), read
// back from the conversation's `brouillon` when the thread opens: the text goes once typing pauses, and at
// once when the thread closes. An encrypted conversation's draft never leaves the page.
import { useEffect, useRef, useState } from 'preact/hooks';
import type { ReponseV2 } from '../services/requetes';
import type { TexteSaisie } from './composeur';
import type { MessageFil } from './fils';

export interface BrouillonLocal {
  texte: string;
  fichiers: File[];
  edition: MessageFil | null;
}

const brouillons = new Map<string, BrouillonLocal>();

export function brouillonLocal(cle: string): BrouillonLocal | undefined {
  return brouillons.get(cle);
}

export function oublierBrouillon(cle: string): void {
  brouillons.delete(cle);
}

/** Keeps the composer's state under the thread's key while anything is typed, chosen or edited; the text is
 * followed as it changes, without drawing the thread. */
export function useBrouillonLocal(cle: string, saisie: TexteSaisie, fichiers: File[], edition: MessageFil | null): void {
  useEffect(() => {
    const garder = (texte: string) => {
      if (texte || fichiers.length || edition) brouillons.set(cle, { texte, fichiers, edition });
      else brouillons.delete(cle);
    };
    garder(saisie.lire());
    return saisie.suivre(garder);
  }, [cle, saisie.suivre, fichiers, edition]);
}

/** How long typing pauses before the draft goes to the service. */
export const pauseBrouillon = 1200;

type Requete = (corps: Record<string, unknown>) => Promise<ReponseV2<unknown>>;

/**
 * The service's copy of a conversation's draft. `lu` is the draft the conversation came with (undefined
 * until read): it fills an empty composer. `requete` posts one body to /conversation/brouillon with the
 * feature named. Answers the refusal text of the last write, null once a write went through; a service
 * without the feature is not asked again while the thread is open.
 */
export function useBrouillonService(o: {
  actif: boolean;
  conversation: string | null;
  espace: string;
  saisie: TexteSaisie;
  edition: boolean;
  lu: string | null | undefined;
  requete: Requete;
}): string | null {
  const { saisie } = o;
  const [refus, setRefus] = useState<string | null>(null);
  // What the service holds as far as this page knows; starts as the composer's text so that opening a
  // thread writes nothing.
  const connu = useRef(saisie.lire());
  const absent = useRef(false);
  const enAttente = useRef<{ id: string; espace: string; texte: string } | null>(null);
  const minuteur = useRef<ReturnType<typeof setTimeout> | null>(null);
  const requete = useRef(o.requete);
  requete.current = o.requete;
  const vivant = useRef(true);

  const ecrire = async () => {
    minuteur.current = null;
    const a = enAttente.current;
    enAttente.current = null;
    if (!a || a.texte === connu.current || absent.current) return;
    const r = await requete.current({ id: a.id, espace: a.espace, texte: a.texte });
    if (r.etat === 'ok') {
      connu.current = a.texte;
      if (vivant.current) setRefus(null);
    } else if (r.etat === 'indisponible') absent.current = true;
    else if (vivant.current) setRefus(r.message);
  };

  useEffect(() => {
    if (o.lu === undefined || o.lu === null) return;
    connu.current = o.lu;
    if (!saisie.lire() && !o.edition) saisie.setTexte(o.lu);
  }, [o.lu]);

  useEffect(() => {
    if (!o.actif || !o.conversation || o.edition) return;
    const conversation = o.conversation;
    const planifier = (texte: string) => {
      if (absent.current) return;
      if (texte === connu.current) {
        enAttente.current = null;
        return;
      }
      enAttente.current = { id: conversation, espace: o.espace, texte };
      if (minuteur.current) clearTimeout(minuteur.current);
      minuteur.current = setTimeout(() => void ecrire(), pauseBrouillon);
    };
    planifier(saisie.lire());
    return saisie.suivre(planifier);
  }, [o.actif, o.conversation, o.edition, saisie.suivre]);

  // Closing the thread writes what is still waiting.
  useEffect(
    () => () => {
      vivant.current = false;
      if (minuteur.current) clearTimeout(minuteur.current);
      void ecrire();
    },
    [],
  );
  return refus;
}
