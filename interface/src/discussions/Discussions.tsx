// The discussions tab: the station threads with their last message and unread count, the filters, and
// the offline banner; opening a row pushes its thread.
import { useEffect, useState } from 'preact/hooks';
import { useCoquille } from '../coquille/contexte';
import { requeteV2 } from '../services/requetes';
import { lireDemandes } from './Demandes';
import { lireNonLus, surConversationLue } from './lus';
import { heure, lignesFils, texteNonLus } from './fils';
import { useMessagerie } from './useMessagerie';
import { ListePersonnelle } from './ListePersonnelle';

type Filtre = 'tout' | 'nonLus' | 'cabinet' | 'personnel';

function initiales(nom: string): string {
  return nom
    .split(/\s+/)
    .filter(Boolean)
    .slice(0, 2)
    .map((x) => x[0]?.toUpperCase() ?? '')
    .join('');
}

/** The service's conversations of the firm's space (groups and open conversations), read once per opening
 * when the service has groups, and how many message requests wait among them. */
function useConversationsService(actif: boolean): { liste: { id: string; nom: string }[]; demandes: number; nonLus: Map<string, number> } {
  const c = useCoquille();
  const [liste, setListe] = useState<{ id: string; nom: string }[]>([]);
  const [demandes, setDemandes] = useState(0);
  const [nonLus, setNonLus] = useState(new Map<string, number>());
  useEffect(() => {
    if (!actif) return;
    let vivant = true;
    // The unread counts, read with the list and again whenever a thread marked its conversation read.
    const lireEtats = () =>
      void requeteV2(c.executerSilencieux, c.capacites, 'poste', 'GET', '/postes/v2/etats').then((r) => vivant && r.etat === 'ok' && setNonLus(lireNonLus(r.v)));
    lireEtats();
    const arret = surConversationLue(lireEtats);
    void requeteV2<{ conversations?: unknown }>(c.executerSilencieux, c.capacites, 'poste', 'GET', '/postes/v2/conversations').then((r) => {
      if (!vivant || r.etat !== 'ok' || !Array.isArray(r.v?.conversations)) return;
      const l = (r.v.conversations as { id?: unknown; nom?: unknown; genre?: unknown; demande?: unknown }[]).filter(
        (x) => typeof x?.id === 'string' && typeof x.nom === 'string' && x.genre !== 'communaute' && !x.demande,
      ) as { id: string; nom: string }[];
      setDemandes(lireDemandes(r.v).length);
      setListe(l.map(({ id, nom }) => ({ id, nom })));
    });
    return () => {
      vivant = false;
      arret();
    };
  }, [actif]);
  return { liste, demandes, nonLus };
}

export function Discussions() {
  const c = useCoquille();
  const [vue, relire] = useMessagerie();
  const [filtre, setFiltre] = useState<Filtre>('tout');
  const service = useConversationsService(c.transport === 'poste' && !!c.capacites?.fonctions.has('groupes'));
  const conversations = service.liste.filter(() => filtre === 'tout' || filtre === 'cabinet');
  const demandes = c.capacites?.fonctions.has('demandesMessage') ? service.demandes : 0;
  const hors = c.instantane.standard?.etat === 'echec';
  const lignes = filtre === 'personnel' ? [] : lignesFils(vue?.messages ?? [], c.instantane.annuaire).filter((l) => filtre !== 'nonLus' || l.nonLus > 0);
  const marquerLu = (cle: string) => {
    const ids = (vue?.messages ?? []).filter((m) => m.fil === cle && !m.auteur.moi && m.lu === false).map((m) => m.id);
    if (ids.length) c.executerSilencieux('marquer_messages_lus', { ids }).then(relire, () => {});
  };
  return (
    <div class="liste discussions">
      <h2>Discussions</h2>
      {hors ? (
        <div class="banniere" role="status">
          Hors ligne · vos messages partiront au retour du réseau
        </div>
      ) : null}
      <div class="rangee filtres" role="group" aria-label="Filtres">
        {(
          [
            ['tout', 'Tout'],
            ['nonLus', 'Non lus'],
            ['cabinet', 'Cabinet'],
            ...(c.capacites?.fonctions.has('e2e') ? ([['personnel', 'Personnel']] as const) : []),
          ] as const
        ).map(([f, libelle]) => (
          <button key={f} class={`puce ${filtre === f ? 'actif' : ''}`} aria-pressed={filtre === f ? 'true' : 'false'} onClick={() => setFiltre(f)}>
            {libelle}
          </button>
        ))}
      </div>
      {demandes && filtre === 'tout' ? (
        <button class="ligne" onClick={() => c.ouvrir('demandes', {}, { onglet: 'discussions' })}>
          {`Demandes de message, ${demandes} en attente`}
        </button>
      ) : null}
      {filtre !== 'tout' && filtre !== 'personnel' ? null : <ListePersonnelle seule={filtre === 'personnel'} />}
      {vue && !lignes.length && filtre !== 'personnel' ? <p class="vide-liste">{filtre === 'nonLus' ? 'Aucun message non lu.' : 'Aucune discussion pour le moment.'}</p> : null}
      {conversations.length ? (
        <ul class="lignes-fils" aria-label="Conversations du service">
          {conversations.map((x) => (
            <li key={x.id}>
              <button class="ligne ligne-fil" onClick={() => c.ouvrir('fil', { cle: `groupe:${x.id}` }, { onglet: 'discussions' })}>
                <span class="avatar" aria-hidden="true">
                  {initiales(x.nom)}
                </span>
                <span class="titre-ligne">{x.nom}</span>
                {service.nonLus.get(x.id) ? (
                  <span class="badge" aria-label={`${service.nonLus.get(x.id)} non lus`}>
                    {texteNonLus(service.nonLus.get(x.id)!)}
                  </span>
                ) : null}
              </button>
            </li>
          ))}
        </ul>
      ) : null}
      <ul class="lignes-fils">
        {lignes.map((l) => (
          <li
            key={l.cle}
            onKeyDown={(e) => {
              if (e.key === 'F10' && l.nonLus) {
                e.preventDefault();
                marquerLu(l.cle);
              }
            }}
          >
            <button class="ligne ligne-fil" onClick={() => c.ouvrir('fil', { cle: l.cle }, { onglet: 'discussions' })}>
              <span class="avatar" aria-hidden="true">
                {initiales(l.nom)}
              </span>
              <span class="titre-ligne">{l.nom}</span>
              <span class="detail-ligne">{l.apercu}</span>
              <span class="heure-ligne">{heure(l.date)}</span>
              {l.nonLus ? (
                <span class="badge" aria-label={`${l.nonLus} non lus`}>
                  {texteNonLus(l.nonLus)}
                </span>
              ) : null}
            </button>
            {l.nonLus ? (
              <button class="lien" onClick={() => marquerLu(l.cle)}>
                Marquer comme lu
              </button>
            ) : null}
          </li>
        ))}
      </ul>
    </div>
  );
}
