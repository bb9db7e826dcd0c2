// The first screens of the shell: the tab roots, the dial pad, the call screen and the settings index.
import { useEffect, useState } from 'preact/hooks';
import { useCoquille } from './contexte';
import { enregistrerEcran, enregistrerPiece, enregistrerRacine } from './registre';

interface LigneHistorique {
  id: string;
  numero: string;
  nom: string | null;
  sens: string;
  resultat: string;
}

function Appels() {
  const c = useCoquille();
  const [lignes, setLignes] = useState<LigneHistorique[] | null>(null);
  const revision = c.instantane.revisionHistorique;
  useEffect(() => {
    c.executer<{ lignes?: LigneHistorique[] }>('historique', {}).then(
      (r) => setLignes(r?.lignes ?? []),
      () => setLignes([]),
    );
  }, [revision]);
  return (
    <div class="liste">
      <h2>Appels</h2>
      {lignes === null ? null : (
        <ul>
          {lignes.map((l) => (
            <li key={l.id} class={l.resultat === 'NON_REPONDU' ? 'manque' : ''}>
              <button class="ligne" onClick={() => c.executer('appeler', { numero: l.numero }).catch(() => {})}>
                {l.nom ?? l.numero}
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

function Clavier({ initial = '' }: { initial?: string }) {
  const c = useCoquille();
  const [numero, setNumero] = useState(initial);
  const composer = () => {
    if (numero.trim()) c.executer('appeler', { numero: numero.trim() }).catch(() => {});
  };
  return (
    <form
      class="clavier"
      onSubmit={(e) => {
        e.preventDefault();
        composer();
      }}
    >
      <label>
        <span class="lecteur-ecran">Numéro</span>
        <input
          name="numero"
          inputMode="tel"
          value={numero}
          onInput={(e) => setNumero((e.target as HTMLInputElement).value)}
          onPaste={(e) => {
            e.preventDefault();
            const t = e.clipboardData?.getData('text') ?? '';
            setNumero((n) => n + t.replace(/[^0-9*#+]/g, ''));
          }}
        />
      </label>
      <div class="touches">
        {['1', '2', '3', '4', '5', '6', '7', '8', '9', '*', '0', '#'].map((t) => (
          <button type="button" key={t} class="touche" onClick={() => setNumero((n) => n + t)}>
            {t}
          </button>
        ))}
      </div>
      <button type="submit" class="bouton vert">
        Appeler
      </button>
    </form>
  );
}

function EcranAppel({ id }: { id: string }) {
  const c = useCoquille();
  const a = (c.instantane.appels ?? []).find((x) => x.id === id);
  if (!a || a.phase === 'termine') return null;
  const etat = a.phase === 'numerotation' ? 'Appel en cours…' : a.phase === 'attente' ? 'En attente' : a.enregistre ? 'En appel · enregistré' : 'En appel';
  return (
    <div class="ecran-appel">
      <p class="appelant">{a.nom ? String(a.nom) : (a.numero ?? 'Numéro masqué')}</p>
      <p class="etat-appel">{etat}</p>
      <div class="rangee">
        <button class="bouton" aria-pressed={a.muet ? 'true' : 'false'} onClick={() => c.executer('muet', { id, actif: !a.muet }).catch(() => {})}>
          Muet
        </button>
        <button class="bouton" onClick={() => c.executer('attente', { id, active: a.phase !== 'attente' }).catch(() => {})}>
          Attente
        </button>
        <button class="bouton rouge" onClick={() => c.executer('raccrocher', { id }).catch(() => {})}>
          Raccrocher
        </button>
      </div>
    </div>
  );
}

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

function Contacts() {
  const c = useCoquille();
  const annuaire = c.instantane.annuaire as { destinataires?: { nom: string; numero: string }[] } | undefined;
  return (
    <Liste titre="Contacts">
      <ul>
        {(annuaire?.destinataires ?? []).map((d) => (
          <li key={d.numero}>
            <button class="ligne" onClick={() => c.executer('appeler', { numero: d.numero }).catch(() => {})}>
              {d.nom}
            </button>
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
    </Liste>
  );
}

enregistrerRacine('discussions', () => <Liste titre="Discussions" />);
enregistrerRacine('appels', () => <Appels />);
enregistrerRacine('communautes', () => <Liste titre="Communautés" />);
enregistrerRacine('contacts', () => <Contacts />);
enregistrerRacine('menu', () => <Menu />);

enregistrerPiece('clavierBureau', () => <Clavier />);
enregistrerPiece('detailMenu', (p) => <p class="version">Version {String(p.version ?? '')}</p>);

enregistrerEcran('clavier', (p) => ({ cle: 'clavier', rendu: () => <Clavier initial={typeof p.numero === 'string' ? p.numero : ''} /> }));
enregistrerEcran('appel', (p) => ({ cle: `appel:${String(p.id)}`, rendu: () => <EcranAppel id={String(p.id)} /> }));
enregistrerEcran('reglages', () => ({ cle: 'reglages', rendu: () => <Reglages /> }));
