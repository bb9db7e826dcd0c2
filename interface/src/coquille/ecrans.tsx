// The screens that come with the shell: the first tab's root and the menu. The other tabs' roots and every
// screen opened from them load at their first use.
import { Discussions } from '../discussions/Discussions';
import { useCoquille } from '../contexte/contexte';
import { CarteEspaces, CarteSansCabinet } from './cartes';
import { enregistrerPiece, enregistrerRacine, piece } from '../contexte/registre';
import { Titre } from '../commun/titre';

function Liste({ titre, children }: { titre: string; children?: preact.ComponentChildren }) {
  return (
    <div class="liste">
      <Titre>{titre}</Titre>
      {children}
    </div>
  );
}

function Menu() {
  const c = useCoquille();
  return (
    <Liste titre="Menu">
      {piece('carteSansCabinet')?.({})}
      {piece('carteEspaces')?.({})}
      <button class="ligne" onClick={() => c.ouvrir('monProfil', {}, { onglet: 'menu' })}>
        Mon profil
      </button>
      <button class="ligne" onClick={() => c.ouvrir('reglages', {}, { onglet: 'menu' })}>
        Réglages
      </button>
      {/* Live listening is the firm's switch's: a phone without one has nothing to listen to. */}
      {c.instantane.standard?.configure === true ? (
        <button class="ligne" onClick={() => c.ouvrir('enDirect', {}, { onglet: 'menu' })}>
          <span class="titre-ligne">Écoute en direct</span> <span class="detail-ligne">Appels du cabinet en cours</span>
        </button>
      ) : null}
      <button class="ligne" onClick={() => c.ouvrir('espaces', {}, { onglet: 'menu' })}>
        Espaces
      </button>
      <button class="ligne" onClick={() => c.ouvrir('aide', {}, { onglet: 'menu' })}>
        Aide
      </button>
    </Liste>
  );
}

enregistrerRacine('discussions', () => <Discussions />);
enregistrerRacine('menu', () => <Menu />);

enregistrerPiece('carteSansCabinet', () => <CarteSansCabinet />);
enregistrerPiece('carteEspaces', () => <CarteEspaces />);
enregistrerPiece('detailMenu', (p) => <p class="version">Version {String(p.version ?? '')}</p>);

