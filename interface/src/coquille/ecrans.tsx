// The first screens of the shell: the tab roots other than the calls tab, and the settings index.
import { useCoquille } from './contexte';
import { enregistrerEcran, enregistrerPiece, enregistrerRacine } from './registre';

function Reglages() {
  const c = useCoquille();
  return (
    <div class="reglages">
      <h2>Réglages</h2>
      <button class="ligne" onClick={() => c.ouvrir('posteEtStandard')}>
        Poste et standard
      </button>
    </div>
  );
}

function Liste({ titre, children }: { titre: string; children?: preact.ComponentChildren }) {
  return (
    <div class="liste">
      <h2>{titre}</h2>
      {children}
    </div>
  );
}

function Menu() {
  const c = useCoquille();
  return (
    <Liste titre="Menu">
      <button class="ligne" onClick={() => c.ouvrir('monProfil', {}, { onglet: 'menu' })}>
        Mon profil
      </button>
      <button class="ligne" onClick={() => c.ouvrir('reglages', {}, { onglet: 'menu' })}>
        Réglages
      </button>
      <button class="ligne" onClick={() => c.ouvrir('enDirect', {}, { onglet: 'menu' })}>
        <span class="titre-ligne">Écoute en direct</span> <span class="detail-ligne">Appels du cabinet en cours</span>
      </button>
      <button class="ligne" onClick={() => c.ouvrir('espaces', {}, { onglet: 'menu' })}>
        Espaces
      </button>
      <button class="ligne" onClick={() => c.ouvrir('aide', {}, { onglet: 'menu' })}>
        Aide
      </button>
    </Liste>
  );
}

enregistrerRacine('communautes', () => <Liste titre="Communautés" />);
enregistrerRacine('menu', () => <Menu />);

enregistrerPiece('detailMenu', (p) => <p class="version">Version {String(p.version ?? '')}</p>);

enregistrerEcran('reglages', () => ({ cle: 'reglages', rendu: () => <Reglages /> }));
