// The design bench: a gallery of the screens on fictitious data, shown only in a plain browser with the
// URL parameter `v2scene` (its value names the board; an unknown value lists them all).
import type { ComponentChild } from 'preact';
import { useMemo, useState } from 'preact/hooks';
import { ContexteCoquille, type Coquille } from '../contexte/contexte';
import { navInitiale } from '../contexte/navigation';
import { SurcoucheEntrant } from '../appels/Entrant';
import { EcranAppel } from '../appels/EcranAppel';
import { OngletAppels } from '../appels/OngletAppels';
import { Pave } from '../appels/Pave';
import { Transferer } from '../appels/Transferer';
import { depuisLocale } from '../appels/historique';
import { ContexteHistorique, type EtatHistorique } from '../appels/useHistorique';
import { PageVerrou } from '../coquille/Verrou';
import { backendSimule } from '../pont/backend';
import type { AppelInstantane, Instantane } from '../pont/types';
import { Simulateur } from '../simulateur/simulateur';
import { historiqueInitial, instantaneInitial } from '../simulateur/donnees';
import './banc.css';

const maintenant = Date.now();

function appelBanc(phase: AppelInstantane['phase']): AppelInstantane {
  return {
    id: 'b1',
    phase,
    sens: 'entrant',
    numero: '+33612345678',
    nom: 'Annaïg Cornec',
    debut: new Date(maintenant - 95_000).toISOString(),
    decrocheLe: phase === 'sonne' ? null : new Date(maintenant - 64_000).toISOString(),
    viaStandard: false,
    agenceAppelee: 'Agence Sud',
    client: { prenom: 'Annaïg', nom: 'Cornec', agence: 'Quimper', url: 'https://dorsaline.example/clients/1' },
  };
}

function historiqueBanc(): EtatHistorique {
  const lignes = historiqueInitial(maintenant).map((l) => depuisLocale(l));
  return {
    historique: { depuisStandard: false, lots: [], locales: [], lignes, aVoir: 1 },
    lignes,
    aVoir: 1,
    suite: false,
    chargerSuite: () => {},
    utiliser: () => () => {},
    marquerVus: () => {},
  };
}

function coquilleBanc(instantane: Instantane, bureau: boolean, noter: (t: string) => void): Coquille {
  const rien = async <T,>(nom: string, args?: Record<string, unknown>): Promise<T> => {
    noter(`${nom} ${JSON.stringify(args ?? {})}`);
    return null as T;
  };
  return {
    instantane,
    executer: rien,
    executerSilencieux: rien,
    messagesPoste: [],
    nav: navInitiale(),
    bureau,
    capacites: null,
    transport: 'poste',
    ouvrir: (nom) => (noter(`ouvrir ${nom}`), true),
    pousser: () => {},
    retour: () => {},
    choisirOnglet: () => {},
    feuille: () => {},
    panneau: () => {},
    natif: false,
    bandeau: noter,
    message: noter,
  };
}

const planches: Record<string, (i: Instantane) => ComponentChild> = {
  appels: () => <OngletAppels />,
  clavier: () => <Pave />,
  appel: () => <EcranAppel id="b1" />,
  transfert: () => <Transferer id="b1" mode="transferer" />,
  entrant: (i) => <SurcoucheEntrant appels={[appelBanc('sonne')]} annuaire={i.annuaire ?? null} executer={async () => null as never} bureau dorsalineAppairee />,
  verrou: () => (
    <PageVerrou etat="verrouille" code={{ defini: true }} b={backendSimule(new Simulateur('repos'))} deverrouiller={() => {}} reessayer={() => {}} />
  ),
};

export function Banc({ planche }: { planche: string }) {
  const [journal, setJournal] = useState<string[]>([]);
  const [bureau, setBureau] = useState(true);
  const instantane = useMemo(() => {
    const i = instantaneInitial('bureau-equipe', {}, maintenant);
    i.appels = [appelBanc(planche === 'entrant' ? 'sonne' : 'en_cours')];
    return i;
  }, [planche]);
  const historique = useMemo(historiqueBanc, []);
  const coquille = useMemo(() => coquilleBanc(instantane, bureau, (t) => setJournal((j) => [...j.slice(-9), t])), [instantane, bureau]);
  const noms = planche in planches ? [planche] : Object.keys(planches);
  return (
    <ContexteCoquille.Provider value={coquille}>
      <ContexteHistorique.Provider value={historique}>
        <main class="banc">
          <header class="banc-entete">
            <strong>Banc</strong>
            {Object.keys(planches).map((n) => (
              <a key={n} href={`?v2scene=${n}`} aria-current={n === planche ? 'page' : undefined}>
                {n}
              </a>
            ))}
            <label>
              <input type="checkbox" checked={!bureau} onChange={() => setBureau((b) => !b)} /> 390 px
            </label>
          </header>
          {noms.map((n) => (
            <section key={n} class={`planche ${bureau ? '' : 'etroite'}`} aria-label={n}>
              <h2>{n}</h2>
              <div class="cadre-planche">{planches[n](instantane)}</div>
            </section>
          ))}
          <pre class="banc-journal">{journal.join('\n')}</pre>
        </main>
      </ContexteHistorique.Provider>
    </ContexteCoquille.Provider>
  );
}
