// The archived threads, apart from the list: the entry "Archivées" under the list, and the view that lists
// them with "Retour aux discussions".
import type { ComponentChildren } from 'preact';

export function EntreeArchives({ nombre, ouvrir }: { nombre: number; ouvrir: () => void }) {
  if (!nombre) return null;
  return (
    <button class="ligne entree-archives" onClick={ouvrir}>
      <span class="titre-ligne">Archivées</span> <span class="detail-ligne">{`· ${nombre}`}</span>
    </button>
  );
}

export function VueArchives({ vide, retour, children }: { vide: boolean; retour: () => void; children: ComponentChildren }) {
  return (
    <section class="vue-archives" aria-labelledby="titre-archives">
      <header class="rangee">
        <h3 id="titre-archives">Archivées</h3>
        <button class="lien" onClick={retour}>
          Retour aux discussions
        </button>
      </header>
      {vide ? <p class="vide-liste">Aucune conversation archivée.</p> : children}
    </section>
  );
}
