// The desktop title bar: the search, the dial pad, a new message, and the line's state with the station's
// name (it opens the menu). In the program the bar is the window's drag region.
import { estNatif, invoquerDirect } from '../pont/canal';
import type { OptionsOuvrir } from '../contexte/contexte';
import type { NomEcran } from '../contexte/registre';
import { Icone } from '../contexte/Icone';
import type { statutLigne } from './ligne';
import { nomCabinetCourt } from '../contexte/navigation';

export function BarreTitre({
  ouvrir,
  clavier,
  menu,
  enAppel,
  ligne,
  libelle,
  cabinet,
}: {
  ouvrir: (nom: NomEcran, parametres?: Record<string, unknown>, options?: OptionsOuvrir) => void;
  clavier: () => void;
  menu: () => void;
  enAppel: boolean;
  ligne: ReturnType<typeof statutLigne>;
  libelle: string | undefined;
  cabinet: string | undefined;
}) {
  const statut = enAppel ? 'En appel' : (ligne?.texte ?? 'Disponible');
  const classePoint = enAppel ? 'appel' : (ligne?.etat ?? 'dispo');
  return (
    <header
      class="barre-titre"
      onMouseDown={(e) => {
        if (e.button === 0 && e.target === e.currentTarget && estNatif()) invoquerDirect('plugin:window|start_dragging', {}).catch(() => {});
      }}
    >
      <span class="marque">Tarvenn Phone</span>
      <button class="recherche" title="Rechercher · Ctrl+K" onClick={() => ouvrir('recherche', {}, { feuille: true })}>
        <Icone nom="rechercher" taille={16} />
        <span>Personnes, clients, patients, numéros, messages</span>
      </button>
      <button class="bouton-titre" title="Clavier · Ctrl+D" onClick={clavier}>
        <Icone nom="clavier" />
        Clavier
      </button>
      <button class="bouton-titre" title="Nouveau message · Ctrl+N" onClick={() => ouvrir('nouvelleDiscussion')}>
        <Icone nom="nouveau" />
        Nouveau message
      </button>
      <button class="utilisateur" title={enAppel ? undefined : (ligne?.detail ?? undefined)} onClick={menu}>
        <span class={`point ${classePoint}`} aria-hidden="true" />
        <span>
          {statut}
          {libelle ? ` · ${libelle}` : ''}
          {cabinet ? ` · ${nomCabinetCourt(cabinet)}` : ''}
        </span>
      </button>
    </header>
  );
}
