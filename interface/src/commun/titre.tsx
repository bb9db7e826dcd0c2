// The level of a screen's title: the screen the page shows (the one on top, else the tab's list) titles
// itself with the page's one first-level heading; a list beside it, a panel or a sheet with a second.
import { createContext, type ComponentChildren } from 'preact';
import { useContext } from 'preact/hooks';

export const NiveauTitre = createContext<1 | 2>(2);

/** A screen's title, at the level the shell gives where the screen shows. */
export function Titre({ children, classe, id }: { children: ComponentChildren; classe?: string; id?: string }) {
  return useContext(NiveauTitre) === 1 ? (
    <h1 class={classe ? `titre-ecran ${classe}` : 'titre-ecran'} id={id}>
      {children}
    </h1>
  ) : (
    <h2 class={classe} id={id}>
      {children}
    </h2>
  );
}
