// The first screens of the shell: the tab roots other than the calls tab.
import { useState } from 'preact/hooks';
import { Icone } from './Icone';
import { demanderVisio } from '../visio/demandes';
import { useCoquille } from './contexte';
import { enregistrerPiece, enregistrerRacine } from './registre';

function Liste({ titre, children }: { titre: string; children?: preact.ComponentChildren }) {
  return (
    <div class="liste">
      <h2>{titre}</h2>
      {children}
    </div>
  );
}

function Contacts() {
  const c = useCoquille();
  const [choisi, setChoisi] = useState<string | null>(null);
  const annuaire = c.instantane.annuaire as { destinataires?: { nom: string; numero: string }[] } | undefined;
  // A click selects the person and shows the actions; calling is one of them, never the click itself.
  return (
    <Liste titre="Contacts">
      <ul>
        {(annuaire?.destinataires ?? []).map((d) => (
          <li key={d.numero} class={choisi === d.numero ? 'contact choisi' : 'contact'}>
            <button class="ligne" aria-expanded={choisi === d.numero} onClick={() => setChoisi((x) => (x === d.numero ? null : d.numero))}>
              {d.nom}
            </button>
            {choisi === d.numero ? (
              <div class="actions-contact" role="group" aria-label={`Actions pour ${d.nom}`}>
                <button class="bouton" onClick={() => c.ouvrir('fil', { cle: `direct:poste:${d.numero}` }, { onglet: 'discussions' })}>
                  <Icone nom="message" />
                  {`Écrire à ${d.nom}`}
                </button>
                <button class="bouton vert" onClick={() => c.executer('appeler', { numero: d.numero }).catch(() => {})}>
                  <Icone nom="appeler" />
                  Appeler
                </button>
                <button class="bouton" onClick={() => demanderVisio({ numero: d.numero, nom: d.nom, organisation: null })}>
                  <Icone nom="video" />
                  {`Vidéo avec ${d.nom}`}
                </button>
              </div>
            ) : null}
          </li>
        ))}
      </ul>
    </Liste>
  );
}

function Menu() {
  const c = useCoquille();
  return (
    <Liste titre="Menu">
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
enregistrerRacine('contacts', () => <Contacts />);
enregistrerRacine('menu', () => <Menu />);

enregistrerPiece('detailMenu', (p) => <p class="version">Version {String(p.version ?? '')}</p>);

