// The discussions tab: the space it shows and the way to change it, the offline banner, the filters, the
// service's conversations and the station threads with their last message, marks and unread counts (pinned
// rows first, archived ones apart under "Archivées"), and each row's actions; opening a row pushes its
// thread.
import { useEffect, useState } from 'preact/hooks';
import { useCoquille } from '../contexte/contexte';
import { requeteV2 } from '../services/requetes';
import { lireDemandes } from './Demandes';
import { surDemandeRepondue } from './demandeFil';
import { surConversationLue } from './lus';
import { apercuLigne, lignesFils } from './fils';
import { useMessagerie } from './useMessagerie';
import { useFilAffiche } from './filAffiche';
import { ListePersonnelle } from './ListePersonnelle';
import { actionsLignes, LigneFil, type LigneDiscussion } from './actionsFil';
import { EntreeArchives, VueArchives } from './archives';
import { lireEtats, rangerLignes, type EtatFil } from '../commun/etatsFils';
import { useMarquesPersonnelles } from '../espace/marques';
import { conversationsConnues } from '../espace/conversations';
import { Titre } from '../commun/titre';
import { Avis } from '../commun/annonces';

type Filtre = 'tout' | 'nonLus' | 'cabinet' | 'personnel';

/** One service conversation of a GET /conversations answer, as a row; communities and pending message
 * requests are no rows. */
function ligneService(x: Record<string, unknown>): LigneDiscussion | null {
  if (typeof x?.id !== 'string' || typeof x.nom !== 'string' || x.genre === 'communaute' || x.demande) return null;
  const dernier = x.dernier && typeof x.dernier === 'object' ? (x.dernier as Record<string, unknown>) : null;
  const auteur = typeof dernier?.auteur === 'string' ? dernier.auteur : '';
  const texte = typeof dernier?.texte === 'string' ? dernier.texte : null;
  return {
    id: x.id,
    cle: `groupe:${x.id}`,
    genre: 'service',
    nom: x.nom,
    apercu: texte === null ? null : apercuLigne(auteur, texte),
    date: typeof dernier?.le === 'string' ? dernier.le : null,
    nonLus: 0,
    chiffre: x.chiffre === true,
  };
}

/** The service's conversations of the firm's space (groups and open conversations), read once per opening
 * when the service has groups, and how many message requests wait among them; and the rows' states in the
 * current space, read with them, again whenever a thread marked its conversation read, and after each row
 * action. */
function useConversationsService(actif: boolean, lignesPoste: boolean): { liste: LigneDiscussion[]; demandes: number; etats: Map<string, EtatFil>; relireEtats: () => void } {
  const c = useCoquille();
  const [liste, setListe] = useState<LigneDiscussion[]>([]);
  const [demandes, setDemandes] = useState(0);
  const [etats, setEtats] = useState(new Map<string, EtatFil>());
  const [tour, setTour] = useState(0);
  useEffect(() => {
    // The states are read only when some row needs them.
    if (!actif && !lignesPoste) return;
    let vivant = true;
    const base = c.transport === 'poste' ? '/postes/v2' : '/comptes/v2';
    const lireEtatsService = () =>
      void requeteV2(c.executerSilencieux, c.capacites, c.transport, 'GET', `${base}/etats`).then((r) => vivant && r.etat === 'ok' && setEtats(lireEtats(r.v)));
    lireEtatsService();
    const arret = surConversationLue(lireEtatsService);
    return () => {
      vivant = false;
      arret();
    };
  }, [c.transport, tour, actif || lignesPoste]);
  // The requests counted are those of the current space, as the requests' screen lists them; read again once
  // a request is answered, wherever: the count follows at once.
  const [reponses, setReponses] = useState(0);
  useEffect(() => surDemandeRepondue(() => setReponses((n) => n + 1)), []);
  const avecDemandes = !!c.capacites?.fonctions.has('demandesMessage');
  useEffect(() => {
    if (!actif && !avecDemandes) return;
    let vivant = true;
    const base = c.transport === 'poste' ? '/postes/v2' : '/comptes/v2';
    void requeteV2<{ conversations?: unknown }>(c.executerSilencieux, c.capacites, c.transport, 'GET', `${base}/conversations`).then((r) => {
      if (!vivant || r.etat !== 'ok' || !Array.isArray(r.v?.conversations)) return;
      setDemandes(lireDemandes(r.v).length);
      if (actif) setListe((r.v.conversations as Record<string, unknown>[]).map(ligneService).filter((x): x is LigneDiscussion => x !== null));
    });
    return () => {
      vivant = false;
    };
  }, [actif, avecDemandes, c.transport, reponses]);
  return { liste, demandes, etats, relireEtats: () => setTour((t) => t + 1) };
}

export function Discussions() {
  const c = useCoquille();
  const [vue, relire] = useMessagerie();
  const [filtre, setFiltre] = useState<Filtre>('tout');
  const [archives, setArchives] = useState(false);
  const service = useConversationsService(c.transport === 'poste' && !!c.capacites?.fonctions.has('groupes'), !!vue?.messages.length);
  const { etats } = service;
  const demandes = c.capacites?.fonctions.has('demandesMessage') ? service.demandes : 0;
  const hors = c.instantane.standard?.etat === 'echec';
  const messages = vue?.messages ?? [];
  // The thread shown beside the list reads its messages as they come: its row counts none unread.
  const affiche = useFilAffiche();
  const station: LigneDiscussion[] =
    filtre === 'personnel'
      ? []
      : lignesFils(messages, c.instantane.annuaire).map((l) => ({
          id: l.cle,
          cle: l.cle,
          genre: 'poste' as const,
          nom: l.nom,
          apercu: l.apercu,
          date: l.date,
          nonLus: l.cle === affiche ? 0 : l.nonLus,
          chiffre: false,
          idsNonLus: l.cle === affiche ? [] : messages.filter((m) => m.fil === l.cle && !m.auteur.moi && m.lu === false).map((m) => m.id),
        }));
  const conversations: LigneDiscussion[] = service.liste
    .filter(() => filtre === 'tout' || filtre === 'cabinet' || archives)
    .map((l) => ({ ...l, nonLus: etats.get(l.id)?.nonLus ?? 0 }));
  // The personal conversations' marks, kept on this device: their pins count in the three-pin limit, their
  // archived rows in the archive.
  const personnel = !!c.capacites?.fonctions.has('e2e');
  const marques = useMarquesPersonnelles();
  const connues = personnel ? new Set(conversationsConnues()) : new Set<string>();
  const marquesConnues = [...marques].filter(([id]) => connues.has(id));
  const archiveesPersonnelles = marquesConnues.filter(([, m]) => m.archive).length;
  const epingles = new Map<string, Pick<EtatFil, 'epingle'>>([...etats, ...marquesConnues]);
  const actions = actionsLignes(c, epingles, () => {
    service.relireEtats();
    relire();
  });
  const ouvrir = (l: LigneDiscussion) => c.ouvrir('fil', { cle: l.cle, ...(l.genre === 'service' ? { nom: l.nom } : {}) }, { onglet: 'discussions' });
  const rangees = (l: LigneDiscussion[]) => rangerLignes(l, etats, archives);
  const lignesStation = rangees(station).filter((l) => archives || filtre !== 'nonLus' || l.nonLus > 0);
  const lignesService = rangees(conversations);
  const nombreArchivees = [...station, ...service.liste].filter((l) => etats.get(l.id)?.archive).length + archiveesPersonnelles;
  const rendu = (l: LigneDiscussion) => <LigneFil key={l.id} l={l} etat={etats.get(l.id)} actions={actions} ouvrir={() => ouvrir(l)} />;
  const listes = (
    <>
      {lignesService.length ? (
        <ul class="lignes-fils" aria-label="Conversations du service">
          {lignesService.map(rendu)}
        </ul>
      ) : null}
      {lignesStation.length ? <ul class="lignes-fils">{lignesStation.map(rendu)}</ul> : null}
    </>
  );
  return (
    <div class="liste discussions">
      <Titre>Discussions</Titre>
      {c.libelleEspace ? (
        <p class="espace-discussions">
          {`Espace : ${c.libelleEspace}. `}
          <button class="lien" onClick={() => c.ouvrir('espaces', {}, { onglet: 'menu' })}>
            Changer d'espace
          </button>
        </p>
      ) : null}
      {hors ? (
        <Avis texte="Hors ligne · vos messages partiront au retour du réseau" role="status" balise="div" classe="banniere" />
      ) : null}
      {archives ? (
        <VueArchives vide={!lignesService.length && !lignesStation.length && !archiveesPersonnelles} retour={() => setArchives(false)}>
          {personnel ? <ListePersonnelle seule archives epingles={epingles} /> : null}
          {listes}
        </VueArchives>
      ) : (
        <>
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
          {filtre !== 'tout' && filtre !== 'personnel' ? null : <ListePersonnelle seule={filtre === 'personnel'} epingles={epingles} />}
          {vue && !lignesStation.length && filtre !== 'personnel' ? <p class="vide-liste">{filtre === 'nonLus' ? 'Aucun message non lu.' : 'Aucune discussion pour le moment.'}</p> : null}
          {/* Under "Tout" the personal section has its heading: the firm's conversations get theirs. */}
          {personnel && filtre === 'tout' && (lignesService.length || lignesStation.length) ? <h3>Cabinet</h3> : null}
          {listes}
          {filtre === 'tout' ? <EntreeArchives nombre={nombreArchivees} ouvrir={() => setArchives(true)} /> : null}
        </>
      )}
    </div>
  );
}
