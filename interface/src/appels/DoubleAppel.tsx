// The discreet banner of a second call ringing while a call is current (call waiting), on the call screen and
// on the call bar: who calls, "Répondre" (the calls in progress go on hold first) and "Refuser". It leaves
// the keyboard where it is when it appears: it is announced politely with the way to answer, F6 reaches its
// "Répondre" (as F6 then Enter answers the first ring) and Tab reaches it too. Once it leaves with the
// keyboard inside, the keyboard goes to the screen of the call taken when the user answered it, else back
// where it was before it was reached.
import { useEffect, useRef, useState } from 'preact/hooks';
import { useCoquille } from '../contexte/contexte';
import { appelEnDoubleAppel } from '../contexte/appels';
import { Icone } from '../contexte/Icone';
import { finirPhrase, numeroLisible } from '../commun/format';
import { nomAffiche } from './appel';
import { invoquerLibre } from '../pont/types';
import { RegionAnnonce, type Annonce } from '../commun/annonces';
import { focaliserEcranAppel } from './focusEcranAppel';

/** What a screen reader says when a second call starts ringing: who, and how to answer from anywhere. */
export function annonceDoubleAppel(nom: string): string {
  return `${finirPhrase(`Second appel de ${nom}`)} F6 puis Entrée pour répondre, l’appel en cours passe en attente.`;
}

/** Where the keyboard goes when a layer that held it leaves: back to the control it came from while that
 * control is still on the page, else to the current call's screen or bar; never when something else has
 * taken it meanwhile. */
function rendreFocus(avant: HTMLElement | null): void {
  const libre = !document.activeElement || document.activeElement === document.body || !document.activeElement.isConnected;
  if (!libre) return;
  if (avant?.isConnected && !(avant as HTMLButtonElement).disabled) {
    avant.focus();
    return;
  }
  document.querySelector<HTMLElement>('.ecran-appel button:not([disabled]), .barre-appel button:not([disabled])')?.focus();
}

/** The keyboard leaves with the layer `conteneur` when it held it (`actif` turned false, or the layer
 * unmounted): it goes to the call taken (`pris()`, the id answered from the layer, if any) with
 * `focaliserEcranAppel`, else back with `rendreFocus`. The handlers go on the layer's focus events. */
function useRetourFocus(actif: boolean, conteneur: { current: HTMLElement | null }, pris: () => string | null) {
  const avant = useRef<HTMLElement | null>(null);
  const dedans = useRef(false);
  const rendre = () => {
    if (!dedans.current) return;
    dedans.current = false;
    const id = pris();
    if (id) return focaliserEcranAppel(id, () => rendreFocus(avant.current));
    // After the page has drawn what replaces the layer.
    setTimeout(() => rendreFocus(avant.current), 0);
  };
  useEffect(() => {
    if (!actif) rendre();
  }, [actif]);
  useEffect(() => rendre, []);
  return {
    onFocusIn: (e: FocusEvent) => {
      dedans.current = true;
      const venu = e.relatedTarget as HTMLElement | null;
      if (venu && !conteneur.current?.contains(venu)) avant.current = venu;
    },
    onFocusOut: (e: FocusEvent) => {
      const va = e.relatedTarget as HTMLElement | null;
      // A focus that goes nowhere is the button's own removal: the layer still holds the keyboard.
      if (va && !conteneur.current?.contains(va)) dedans.current = false;
    },
  };
}

export function BandeauDoubleAppel() {
  const c = useCoquille();
  const appels = c.instantane.appels ?? [];
  const a = appelEnDoubleAppel(appels);
  const bandeau = useRef<HTMLElement>(null);
  const [enCours, setEnCours] = useState(false);
  // The call answered from the banner, until the answer is called off or fails; taken while it is still there.
  const repondu = useRef<string | null>(null);
  const derniers = useRef(appels);
  derniers.current = appels;
  const pris = () => (derniers.current.some((x) => x.id === repondu.current && x.phase !== 'termine') ? repondu.current : null);
  const focus = useRetourFocus(!!a, bandeau, pris);
  const boutonRepondre = useRef<HTMLButtonElement>(null);
  const nom = a ? nomAffiche(a, c.instantane.annuaire) : '';

  // Announced once the banner is on the page, into its own polite region.
  const [annonce, setAnnonce] = useState<Annonce | null>(null);
  useEffect(() => {
    setEnCours(false);
    setAnnonce(null);
    repondu.current = null;
    if (!a) return;
    const m = setTimeout(() => setAnnonce({ texte: annonceDoubleAppel(nom), rang: a.id }), 100);
    return () => clearTimeout(m);
  }, [a?.id]);

  // F6 reaches the banner's "Répondre" from anywhere on the page, as it reaches the incoming card where Enter
  // answers.
  useEffect(() => {
    if (!a) return;
    const f = (e: KeyboardEvent) => {
      if (e.key !== 'F6' || e.ctrlKey || e.metaKey || e.altKey || bandeau.current?.contains(document.activeElement)) return;
      e.preventDefault();
      boutonRepondre.current?.focus();
    };
    window.addEventListener('keydown', f);
    return () => window.removeEventListener('keydown', f);
  }, [a?.id]);

  if (!a) return null;
  const numero = typeof a.numero === 'string' ? numeroLisible(a.numero) : '';
  const repondre = () => {
    if (enCours) return;
    setEnCours(true);
    // One intent: the core holds the calls in progress, then answers; called off (the user stays in the video
    // room), nothing was held.
    repondu.current = a.id;
    const rate = () => {
      repondu.current = null;
      setEnCours(false);
    };
    invoquerLibre(c.executer, 'decrocher', { id: a.id }).then((r) => r !== 'annulee' || rate(), rate);
  };
  const refuser = () => void (enCours || c.executer('raccrocher', { id: a.id }).catch(() => {}));
  return (
    <section class="bandeau-double-appel" data-couche role="region" aria-label="Second appel" aria-keyshortcuts="F6" ref={bandeau} onFocusIn={focus.onFocusIn} onFocusOut={focus.onFocusOut}>
      <RegionAnnonce annonce={annonce} role="status" classe="lecteur-ecran" />
      <p class="qui">
        <span class="surtitre">Second appel</span>
        <span class="appelant">{nom}</span>
        {numero && numero !== nom ? <span class="numero">{numero}</span> : null}
      </p>
      <div class="rangee">
        <button class="bouton rouge" aria-disabled={enCours ? 'true' : undefined} onClick={refuser}>
          <Icone nom="raccrocher" />
          Refuser
        </button>
        <button class="bouton vert" aria-disabled={enCours ? 'true' : undefined} onClick={repondre} ref={boutonRepondre}>
          <Icone nom="appeler" />
          Répondre
        </button>
      </div>
    </section>
  );
}
