// The card that says why a permission is asked, before the system's own request. It takes the keyboard on
// "Autoriser" when it appears, Escape answers "Pas maintenant", and once answered the keyboard goes back to
// where it was, unless the screen behind has put it elsewhere.
import { useEffect, useRef } from 'preact/hooks';
import { textesCartes, type Carte } from '../contexte/autorisations';

export function CarteAutorisation({ carte }: { carte: Carte }) {
  const autoriser = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    const avant = document.activeElement as HTMLElement | null;
    autoriser.current?.focus();
    return () => {
      const perdu = !document.activeElement || document.activeElement === document.body;
      if (perdu && avant?.isConnected) avant.focus();
    };
  }, [carte]);
  const textes = textesCartes[carte.genre];
  return (
    <div
      class="carte-autorisation"
      role="dialog"
      aria-label={textes.titre}
      onKeyDown={(e) => {
        if (e.key !== 'Escape') return;
        e.preventDefault();
        e.stopPropagation();
        carte.refuser();
      }}
    >
      <h2>{textes.titre}</h2>
      <p>{textes.raison}</p>
      <div class="rangee">
        <button class="lien" onClick={carte.refuser}>
          Pas maintenant
        </button>
        <button class="bouton vert" ref={autoriser} onClick={carte.autoriser}>
          Autoriser
        </button>
      </div>
    </div>
  );
}
