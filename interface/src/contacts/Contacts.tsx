// The contacts tab: the team with presence dots, the clients of the practice software, the address book
// with the computer's contacts matched by anonymous codes, and the firms of a client account.
import { Icone } from '../contexte/Icone';
import { useEffect, useMemo, useState } from 'preact/hooks';
import { normaliserMobile } from '../commun/mobile';
import { useCoquille } from '../contexte/contexte';
import { texteErreur } from '../pont/lectures';
import { requeteV2, type ReponseV2 } from '../services/requetes';
import { demanderVisio } from '../visio/demandes';
import {
  detailSecretariat,
  filtrerCarnet,
  lettre,
  lireEquipe,
  lireReplies,
  lireSecretariats,
  type Collegue,
  type FiltreCarnet,
  type Secretariat,
} from './regles';
import { hachagesNumeros, lireCarnet, contactsPermis, numerosTelephone, origines, type EntreeCarnet } from '../commun/carnet';
import { libellesPoints } from '../commun/presence';
import { Titre } from '../commun/titre';
import { Avis } from '../commun/annonces';

function lireCle(cle: string): string | null {
  try {
    return window.localStorage.getItem(cle);
  } catch {
    return null;
  }
}
function ecrireCle(cle: string, valeur: string | null): void {
  try {
    if (valeur === null) window.localStorage.removeItem(cle);
    else window.localStorage.setItem(cle, valeur);
  } catch {
    // The choice holds for this page.
  }
}

/** The base path of the current transport's service. */
export function useService() {
  const c = useCoquille();
  const base = c.transport === 'poste' ? '/postes/v2' : '/comptes/v2';
  const requete = <T = unknown,>(methode: string, chemin: string, options: Parameters<typeof requeteV2>[5] = {}): Promise<ReponseV2<T>> =>
    requeteV2<T>(c.executerSilencieux, c.capacites, c.transport, methode, `${base}${chemin}`, options);
  return { base, requete };
}

function Equipe() {
  const c = useCoquille();
  const equipe = useMemo(() => lireEquipe(c.instantane.annuaire), [c.instantane.annuaire]);
  const [enLigne, setEnLigne] = useState(lireCle('tarvenn.v2.equipe.enLigne') === '1');
  const [replies, setReplies] = useState(lireReplies(lireCle('tarvenn.v2.equipe.replies')));
  const [choisi, setChoisi] = useState<Collegue | null>(null);
  const [secretariats, setSecretariats] = useState<Secretariat[]>([]);
  useEffect(() => {
    // The presence board comes with the station's messaging view; read when the tab opens (every
    // command publishes a new snapshot, so the snapshot cannot drive this reading).
    let actif = true;
    c.executerSilencieux('messagerie', {}).then(
      (r) => actif && setSecretariats(lireSecretariats(r?.presence)),
      () => {},
    );
    return () => {
      actif = false;
    };
  }, []);
  const visibles = equipe.filter((p) => !enLigne || p.point === 'dispo');
  const groupes = [...new Set(visibles.map((p) => p.groupe))];

  const plier = (g: string) => {
    const s = new Set(replies);
    if (s.has(g)) s.delete(g);
    else s.add(g);
    setReplies(s);
    ecrireCle('tarvenn.v2.equipe.replies', [...s].join('|') || null);
  };

  return (
    <section class="section-contacts" aria-label="Équipe">
      <header class="rangee">
        <h3>Équipe</h3>
        <label class="case">
          <input
            type="checkbox"
            checked={enLigne}
            onChange={(e) => {
              const v = (e.target as HTMLInputElement).checked;
              setEnLigne(v);
              ecrireCle('tarvenn.v2.equipe.enLigne', v ? '1' : null);
            }}
          />
          En ligne seulement
        </label>
      </header>
      {equipe.length === 0 ? <p class="vide">Aucun collègue ni poste dans l'annuaire</p> : visibles.length === 0 ? <p class="vide">Personne dans l'annuaire</p> : null}
      {groupes.map((g) => (
        <div key={g} class="groupe-equipe">
          <button class="lien" aria-expanded={!replies.has(g)} onClick={() => plier(g)}>
            {g}
          </button>
          {replies.has(g) ? null : (
            <ul>
              {visibles
                .filter((p) => p.groupe === g)
                .map((p) => (
                  <li key={p.cle}>
                    <button class="ligne" onClick={() => setChoisi(choisi?.cle === p.cle ? null : p)}>
                      <span class={`point-presence ${p.point ?? ''}`} aria-label={p.point ? libellesPoints[p.point] : undefined} />
                      <span class="titre-ligne">{p.nom}</span>{' '}
                      <span class="detail-ligne">{[p.numero ? `Poste ${p.numero}` : null, p.etat].filter(Boolean).join(' · ')}</span>
                    </button>
                    {choisi?.cle === p.cle ? (
                      <div class="actions-contact" role="group" aria-label={`Actions pour ${p.nom}`}>
                        <button class="bouton" onClick={() => c.ouvrir('fil', { cle: p.fil }, { onglet: 'discussions' })}>
                          <Icone nom="message" />
                          {`Écrire à ${p.nom}`}
                        </button>
                        {p.numero ? (
                          <button class="bouton vert" onClick={() => c.executer('appeler', { numero: p.numero! }).catch(() => {})}>
                            <Icone nom="appeler" />
                            Appeler
                          </button>
                        ) : null}
                        {p.numero ? (
                          <button class="bouton" onClick={() => demanderVisio({ numero: p.numero!, nom: p.nom, organisation: null })}>
                            <Icone nom="video" />
                            {`Vidéo avec ${p.nom}`}
                          </button>
                        ) : null}
                      </div>
                    ) : null}
                  </li>
                ))}
            </ul>
          )}
        </div>
      ))}
      {secretariats.length ? (
        <div class="groupe-equipe">
          <button class="lien" aria-expanded={!replies.has('Secrétariats')} onClick={() => plier('Secrétariats')}>
            Secrétariats
          </button>
          {replies.has('Secrétariats') ? null : (
            <ul aria-label="Secrétariats">
              {secretariats.map((s) => (
                <li key={s.cle} class="ligne">
                  <span class={`point-presence ${s.libres.length ? 'dispo' : 'appel'}`} />
                  <span class="titre-ligne">{s.libelle}</span> <span class="detail-ligne">{detailSecretariat(s)}</span>
                </li>
              ))}
            </ul>
          )}
        </div>
      ) : null}
    </section>
  );
}

/** A firm software's answer to a client search: its clients, or that it did not answer. */
export interface GroupeClients {
  logiciel: string;
  cabinet: string;
  enDirect?: boolean;
  clients?: { id: string; nom: string; numero?: string | null }[];
}

type ClientTrouve = NonNullable<GroupeClients['clients']>[number];

/** The clients found, under one heading per software and firm; `choisir` acts on a client. */
export function ClientsTrouves({ groupes, choisir }: { groupes: GroupeClients[]; choisir: (g: GroupeClients, cl: ClientTrouve) => void }) {
  return (
    <>
      {groupes.map((g) => (
        <div key={`${g.logiciel}:${g.cabinet}`}>
          <p class="surtitre">{g.enDirect === false ? `${g.logiciel} ne répond pas, réessayez` : `${g.logiciel} · ${g.cabinet} · en direct`}</p>
          <ul>
            {(g.clients ?? []).map((cl) => (
              <li key={cl.id}>
                <button class="ligne" onClick={() => choisir(g, cl)}>
                  <span class="titre-ligne">{cl.nom}</span> {cl.numero ? <span class="detail-ligne">{cl.numero}</span> : null}
                </button>
              </li>
            ))}
          </ul>
        </div>
      ))}
    </>
  );
}

function Clients() {
  const c = useCoquille();
  const { requete } = useService();
  const [q, setQ] = useState('');
  const [groupes, setGroupes] = useState<GroupeClients[] | null>(null);
  const [cherche, setCherche] = useState('');
  const [refus, setRefus] = useState<string | null>(null);
  const fonction = c.transport === 'poste' ? 'rechercheClients' : 'rechercheClientsCompte';

  const chercher = async () => {
    const r = await requete<{ resultats?: GroupeClients[] }>('GET', '/clients/recherche', { requete: [['q', q.trim()]], fonction });
    if (r.etat !== 'ok') {
      setGroupes(null);
      return setRefus(r.etat === 'indisponible' ? "La recherche des clients n'est pas encore disponible sur votre service." : r.message);
    }
    setRefus(null);
    setCherche(q.trim());
    setGroupes(Array.isArray(r.v?.resultats) ? r.v.resultats : []);
  };
  const total = (groupes ?? []).reduce((n, g) => n + (Array.isArray(g.clients) ? g.clients.length : 0), 0);

  return (
    <section class="section-contacts" aria-label="Clients">
      <h3>Clients</h3>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          void chercher();
        }}
      >
        <input type="search" aria-label="Chercher un client ou un patient dans le logiciel du cabinet" placeholder="Chercher un client ou un patient dans le logiciel du cabinet" value={q} onInput={(e) => setQ((e.target as HTMLInputElement).value)} />
      </form>
      {refus ? (
        <Avis texte={refus} role="alert" classe="erreur-formulaire" />
      ) : null}
      {groupes && total === 0 ? <p class="vide">{`Aucun client ni patient pour « ${cherche} ».`}</p> : null}
      <ClientsTrouves groupes={groupes ?? []} choisir={(g, cl) => c.ouvrir('ficheLogiciel', { source: g.logiciel, cabinet: g.cabinet, id: cl.id })} />
    </section>
  );
}

/** The computer's contacts when allowed, marked when their code names an account. */
function useContactsTelephone() {
  const c = useCoquille();
  const { requete } = useService();
  const [etat, setEtat] = useState<'inconnu' | 'autorise' | 'a-demander'>('inconnu');
  const [entrees, setEntrees] = useState<EntreeCarnet[]>([]);
  const [tour, setTour] = useState(0);
  const afficher = lireCle('tarvenn.v2.contactsTelephone.afficher') !== 'non';

  useEffect(() => {
    if (!afficher) return;
    let actif = true;
    void (async () => {
      // The authorisation alone is read first: the address book itself is read only once it is allowed.
      let reponse: unknown;
      try {
        if (contactsPermis(await c.executerSilencieux('contacts_etat', {}))) reponse = await c.executerSilencieux('contacts_telephone', {});
      } catch {
        reponse = null;
      }
      if (!contactsPermis(reponse)) {
        if (actif) setEtat('a-demander');
        return;
      }
      const numeros = numerosTelephone(reponse);
      const { hachages, parHachage } = await hachagesNumeros(numeros.map((n) => n.numero));
      const connus = new Map<string, { id: string; identifiant: string | null }>();
      if (hachages.length) {
        const r = await requete<{ comptes?: { hachage?: string; compte?: { id?: string; identifiant?: string } }[] }>('POST', '/reconnaitre', { corps: { hachages } });
        if (r.etat === 'ok')
          for (const x of r.v?.comptes ?? [])
            if (typeof x?.hachage === 'string' && typeof x.compte?.id === 'string') {
              const numero = parHachage.get(x.hachage);
              if (numero) connus.set(numero, { id: x.compte.id, identifiant: x.compte.identifiant ?? null });
            }
      }
      if (!actif) return;
      setEtat('autorise');
      setEntrees(
        numeros.map((n, i) => {
          const international = normaliserMobile(n.numero);
          return { id: `tel:${i}`, nom: n.nom, numero: n.numero, origine: 'telephone', societe: null, compte: (international && connus.get(international)) || null };
        }),
      );
    })();
    return () => {
      actif = false;
    };
  }, [afficher, tour]);
  return { etat, entrees, relire: () => setTour((t) => t + 1), afficher };
}

function CarteContactsTelephone({ relire }: { relire: () => void }) {
  const c = useCoquille();
  const [plusTard, setPlusTard] = useState(lireCle('tarvenn.v2.contactsTelephone.plusTard') === 'oui');
  if (plusTard) return null;
  return (
    <div class="carte-contacts" role="region" aria-label="Retrouvez vos contacts dans Tarvenn">
      <h4>Retrouvez vos contacts dans Tarvenn</h4>
      <p>Vos contacts restent sur votre appareil ; seuls des codes anonymes servent à trouver ceux qui ont l'app.</p>
      <p class="aide-acces">Les noms et numéros ne quittent pas votre téléphone.</p>
      <div class="rangee">
        <button
          class="lien"
          onClick={() => {
            ecrireCle('tarvenn.v2.contactsTelephone.plusTard', 'oui');
            setPlusTard(true);
          }}
        >
          Plus tard
        </button>
        <button
          class="bouton vert"
          onClick={() =>
            c.executerSilencieux('contacts_demander', {}).then(relire, (e) => {
              c.message(texteErreur(e), 'rouge');
            })
          }
        >
          Autoriser
        </button>
      </div>
    </div>
  );
}

function Carnet() {
  const c = useCoquille();
  const { requete } = useService();
  const [carnet, setCarnet] = useState<EntreeCarnet[]>([]);
  const [absent, setAbsent] = useState<string | null>(null);
  const [filtre, setFiltre] = useState<FiltreCarnet>('tous');
  const [q, setQ] = useState('');
  const telephone = useContactsTelephone();

  useEffect(() => {
    void requete('GET', '/carnet', { fonction: 'carnet' }).then((r) => {
      if (r.etat === 'ok') setCarnet(lireCarnet(r.v));
      else setAbsent(r.etat === 'indisponible' ? "Le carnet n'est pas encore disponible sur votre service." : r.message);
    });
  }, [c.transport, c.capacites]);

  const entrees = filtrerCarnet([...carnet, ...telephone.entrees], filtre, q);
  const lettres = [...new Set(entrees.map((e) => lettre(e.nom)))];

  return (
    <section class="section-contacts" aria-label="Carnet">
      <header class="rangee">
        <h3>Carnet</h3>
        <button class="bouton" onClick={() => c.ouvrir('nouveauContact')}>
          Nouveau contact
        </button>
      </header>
      {telephone.afficher && telephone.etat === 'a-demander' ? <CarteContactsTelephone relire={telephone.relire} /> : null}
      <div class="filtres" role="group" aria-label="Filtres du carnet">
        {(
          [
            ['tous', 'Tous'],
            ['app', "Sur l'app"],
            ['inviter', 'À inviter'],
          ] as [FiltreCarnet, string][]
        ).map(([f, libelle]) => (
          <button key={f} class="bouton" aria-pressed={filtre === f} onClick={() => setFiltre(f)}>
            {libelle}
          </button>
        ))}
      </div>
      <input type="search" aria-label="Rechercher dans le carnet" placeholder="Rechercher dans le carnet" value={q} onInput={(e) => setQ((e.target as HTMLInputElement).value)} />
      {absent ? <p class="vide">{absent}</p> : null}
      <nav class="index-lettres" aria-label="Index des lettres">
        {lettres.map((l) => (
          <button key={l} class="lien" aria-label={`Aller à ${l}`} onClick={() => document.getElementById(`carnet-${l}`)?.scrollIntoView({ block: 'start' })}>
            {l}
          </button>
        ))}
      </nav>
      <ul>
        {entrees.map((e, i) => {
          const l = lettre(e.nom);
          const premier = i === 0 || lettre(entrees[i - 1].nom) !== l;
          return (
            <li key={e.id} id={premier ? `carnet-${l}` : undefined} class="ligne entree-carnet">
              <span class="titre-ligne">{e.nom}</span>{' '}
              <span class="detail-ligne">{[origines[e.origine] ?? '', e.compte ? 'Sur Tarvenn' : ''].filter(Boolean).join(' · ')}</span>
              {e.numero ? (
                <button class="lien" aria-label={`Appeler ${e.nom}`} onClick={() => c.executer('appeler', { numero: e.numero! }).catch(() => {})}>
                  Appeler
                </button>
              ) : null}
              {e.compte ? (
                <button class="lien" aria-label={`Profil de ${e.nom}`} onClick={() => c.ouvrir('profil', { compte: e.compte!.id })}>
                  Profil
                </button>
              ) : null}
              {!e.compte && e.numero ? (
                <button class="lien" aria-label={`Inviter ${e.nom}`} onClick={() => c.ouvrir('inviterNumero', { nom: e.nom, numero: e.numero })}>
                  Inviter
                </button>
              ) : null}
            </li>
          );
        })}
      </ul>
    </section>
  );
}

function MesCabinets() {
  const c = useCoquille();
  const [cabinets, setCabinets] = useState<{ id: string; nom: string }[] | null>(null);
  const [echec, setEchec] = useState(false);
  const present = c.transport === 'compte' && c.capacites?.fonctions.has('clientCabinet') === true;
  useEffect(() => {
    if (!present) return;
    void requeteV2<{ cabinets?: { id: string; nom?: string; cabinet?: string }[] }>(c.executerSilencieux, c.capacites, 'compte', 'GET', '/comptes/v2/cabinets', {
      fonction: 'clientCabinet',
    }).then((r) => {
      if (r.etat !== 'ok') return setEchec(true);
      setCabinets((r.v?.cabinets ?? []).map((x) => ({ id: x.id, nom: String(x.nom ?? x.cabinet ?? '') })));
    });
  }, [present]);
  if (!present) return null;
  return (
    <section class="section-contacts" aria-label="Mes cabinets">
      <h3>Mes cabinets</h3>
      {echec ? <p class="vide">Vos cabinets ne se chargent pas pour le moment.</p> : cabinets && cabinets.length === 0 ? <p class="vide">Aucun cabinet relié.</p> : null}
      <ul>
        {(cabinets ?? []).map((x) => (
          <li key={x.id} class="ligne">
            {x.nom}
          </li>
        ))}
      </ul>
    </section>
  );
}

export function OngletContacts() {
  const [enLigne, setEnLigne] = useState(typeof navigator === 'undefined' ? true : navigator.onLine);
  useEffect(() => {
    const f = () => setEnLigne(navigator.onLine);
    window.addEventListener('online', f);
    window.addEventListener('offline', f);
    return () => {
      window.removeEventListener('online', f);
      window.removeEventListener('offline', f);
    };
  }, []);
  return (
    <div class="liste onglet-contacts">
      <Titre>Contacts</Titre>
      {enLigne ? null : <p class="banniere">Hors ligne · l'annuaire s'actualisera au retour du réseau</p>}
      <Equipe />
      <Clients />
      <Carnet />
      <MesCabinets />
    </div>
  );
}
