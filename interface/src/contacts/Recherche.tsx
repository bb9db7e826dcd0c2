// The search palette (Ctrl+K) and the new discussion: one field that finds colleagues, address-book
// entries, clients of the practice software and typed numbers, and runs commands.
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { normaliserMobile } from '../commun/mobile';
import { useCoquille } from '../contexte/contexte';
import { ClientsTrouves, useService, type GroupeClients } from './Contacts';
import { filtrerCarnet, lireEquipe } from './regles';
import { lireCarnet, type EntreeCarnet } from '../commun/carnet';
import { sansAccents } from '../commun/format';
import { identifiantSur } from '../services/requetes';
import { Titre } from '../commun/titre';
import { Avis } from '../commun/annonces';

interface Choix {
  cle: string;
  titre: string;
  detail: string;
  /** Enter: open the discussion, or run the command. */
  choisir: () => unknown;
  appeler?: () => unknown;
}

export function Recherche({ mode }: { mode: 'recherche' | 'discussion' }) {
  const c = useCoquille();
  const { requete } = useService();
  const [q, setQ] = useState('');
  const [rang, setRang] = useState(0);
  const [carnet, setCarnet] = useState<EntreeCarnet[]>([]);
  const [clients, setClients] = useState<GroupeClients[]>([]);
  const [refusClients, setRefusClients] = useState<string | null>(null);
  const [echec, setEchec] = useState<string | null>(null);
  // A new message in the personal space goes to accounts on the service, found by name or identifier.
  const personnel = mode === 'discussion' && c.transport === 'compte';
  const [comptes, setComptes] = useState<{ id: string; nom: string; identifiant: string }[]>([]);
  const champ = useRef<HTMLInputElement>(null);
  const equipe = useMemo(() => lireEquipe(c.instantane.annuaire), [c.instantane.annuaire]);
  const fermer = () => (c.nav.feuille ? c.feuille(null) : c.retour());

  useEffect(() => {
    champ.current?.focus();
    void requete('GET', '/carnet', { fonction: 'carnet' }).then((r) => r.etat === 'ok' && setCarnet(lireCarnet(r.v)));
  }, []);

  // The practice software is searched from 2 characters, a moment after typing stops.
  useEffect(() => {
    const t = q.trim();
    if (t.length < 2 || /^[\d\s+().-]+$/.test(t)) {
      setClients([]);
      setRefusClients(null);
      return;
    }
    const minuteur = setTimeout(() => {
      void requete<{ resultats?: GroupeClients[] }>('GET', '/clients/recherche', {
        requete: [['q', t]],
        fonction: c.transport === 'poste' ? 'rechercheClients' : 'rechercheClientsCompte',
      }).then((r) => {
        if (r.etat === 'ok') {
          setClients(Array.isArray(r.v?.resultats) ? r.v.resultats : []);
          setRefusClients(null);
        } else {
          setClients([]);
          setRefusClients(r.etat === 'indisponible' ? null : r.message);
        }
      });
    }, 350);
    return () => clearTimeout(minuteur);
  }, [q]);

  useEffect(() => {
    const t = q.trim();
    if (!personnel || t.length < 2) return setComptes([]);
    let actif = true;
    const minuteur = setTimeout(() => {
      void requete<{ resultats?: unknown }>('POST', '/trouver', { corps: { q: t } }).then((r) => {
        if (!actif) return;
        const liste = r.etat === 'ok' && Array.isArray(r.v?.resultats) ? (r.v.resultats as Record<string, unknown>[]) : [];
        setComptes(liste.filter((x) => x && identifiantSur(x.id) && typeof x.nom === 'string').map((x) => ({ id: x.id as string, nom: x.nom as string, identifiant: typeof x.identifiant === 'string' ? x.identifiant : '' })));
      });
    }, 250);
    return () => {
      actif = false;
      clearTimeout(minuteur);
    };
  }, [q, personnel]);

  /** The thread with an account: in the personal space, the encrypted conversation with that person. */
  const ecrireA = (compte: string, nom: string) => {
    fermer();
    c.ouvrir('fil', { cle: `compte:${compte}`, nom, personnel: true }, { onglet: 'discussions' });
  };

  const executer = async (f: () => unknown) => {
    setEchec(null);
    try {
      await f();
    } catch {
      setEchec("La commande n'a pas abouti.");
    }
  };
  const appelEnCours = (c.instantane.appels ?? []).find((a) => a.phase === 'en_cours' || a.phase === 'attente');

  const t = sansAccents(q.trim());
  const choix: Choix[] = [];
  const numero = normaliserMobile(q) ?? (/^\d{2,6}$/.test(q.trim()) ? q.trim() : null);
  if (numero)
    choix.push({
      cle: `numero:${numero}`,
      titre: `Appeler ${q.trim()}`,
      detail: "Un numéro tapé ici s'appelle directement",
      choisir: () => (mode === 'discussion' ? c.ouvrir('inviterNumero', { numero: q.trim() }) : c.executer('appeler', { numero })),
      appeler: () => c.executer('appeler', { numero }),
    });
  if (t) {
    for (const p of equipe.filter((x) => sansAccents(x.nom).includes(t)))
      choix.push({
        cle: p.cle,
        titre: p.nom,
        detail: p.numero ? `Poste ${p.numero}` : 'Collègue',
        choisir: () => {
          fermer();
          c.ouvrir('fil', { cle: p.fil }, { onglet: 'discussions' });
        },
        appeler: p.numero ? () => c.executer('appeler', { numero: p.numero! }) : undefined,
      });
    const vus = new Set<string>();
    for (const e of filtrerCarnet(carnet, 'tous', q)) {
      const compte = e.compte;
      if (compte) vus.add(compte.id);
      choix.push({
        cle: `k:${e.id}`,
        titre: compte?.identifiant ? `${e.nom} · @${compte.identifiant}` : e.nom,
        detail: compte ? 'Sur Tarvenn' : 'Pas encore sur Tarvenn',
        choisir: () =>
          compte ? (personnel ? ecrireA(compte.id, e.nom) : c.ouvrir('profil', { compte: compte.id })) : c.ouvrir('inviterNumero', { nom: e.nom, numero: e.numero ?? '' }),
        appeler: e.numero ? () => c.executer('appeler', { numero: e.numero! }) : undefined,
      });
    }
    for (const x of personnel ? comptes.filter((x) => !vus.has(x.id)) : [])
      choix.push({ cle: `c:${x.id}`, titre: x.identifiant ? `${x.nom} · @${x.identifiant}` : x.nom, detail: 'Sur Tarvenn', choisir: () => ecrireA(x.id, x.nom) });
  }
  const commandes: Choix[] =
    mode === 'discussion'
      ? []
      : [
          { cle: 'cmd:discussion', titre: 'Nouvelle discussion', detail: 'Commande', choisir: () => c.ouvrir('nouvelleDiscussion') },
          { cle: 'cmd:groupe', titre: 'Nouveau groupe', detail: 'Commande', choisir: () => c.ouvrir('nouveauGroupe') },
          { cle: 'cmd:notes', titre: 'Notes à moi', detail: 'Commande', choisir: () => c.ouvrir('fil', { cle: 'notes' }, { onglet: 'discussions' }) },
          { cle: 'cmd:favoris', titre: 'Favoris', detail: 'Commande', choisir: () => c.ouvrir('favoris') },
          { cle: 'cmd:clavier', titre: 'Appeler', detail: 'Commande', choisir: () => c.ouvrir('clavier', {}, { feuille: true }) },
          ...(
            [
              ['dispo', 'Disponible'],
              ['pause', 'En pause'],
              ['absent', 'Absent'],
            ] as const
          ).map(([etat, libelle]) => ({
            cle: `cmd:presence:${etat}`,
            titre: `Statut : ${libelle}`,
            detail: 'Commande',
            choisir: () => c.executerSilencieux('regler_presence', { etat }),
          })),
          ...equipe
            .filter((p) => p.numero && t && sansAccents(p.nom).includes(t))
            .map((p) => ({
              cle: `cmd:transferer:${p.cle}`,
              titre: `Transférer l'appel à ${p.nom}`,
              detail: 'Commande',
              choisir: async () => {
                if (!appelEnCours) return setEchec('Aucun appel en cours à transférer.');
                await c.executerSilencieux('transfert_aveugle', { id: appelEnCours.id, cible: p.numero! });
                c.message(`Appel transféré à ${p.nom}.`);
              },
            })),
        ].filter((x) => !t || sansAccents(x.titre).includes(t));
  const tous = [...choix, ...commandes];
  const choisi = Math.min(rang, Math.max(0, tous.length - 1));

  // The field is a combobox whose options are the result rows (the typing of a search field with a role
  // would ask for a `list` it does not have).
  const combobox = {
    role: 'combobox',
    'aria-expanded': tous.length > 0,
    'aria-controls': 'resultats-recherche',
    'aria-autocomplete': 'list',
    'aria-activedescendant': tous[choisi] ? `resultat-${choisi}` : undefined,
  } as Record<string, unknown>;

  return (
    <div class="ecran-acces recherche-palette" role="dialog" aria-label={mode === 'discussion' ? 'Nouveau message' : 'Recherche et commandes'}>
      <header class="entete">
        <button class="lien" onClick={fermer}>
          Retour
        </button>
        <Titre>{mode === 'discussion' ? 'Nouveau message' : 'Recherche et commandes'}</Titre>
      </header>
      <input
        ref={champ}
        type="search"
        {...combobox}
        aria-label={mode === 'discussion' ? 'Collègue, client, patient, numéro…' : 'Rechercher ou taper une commande'}
        placeholder={mode === 'discussion' ? 'Collègue, client, patient, numéro…' : 'Personnes, clients, patients, numéros, messages, commandes'}
        value={q}
        onInput={(e) => {
          setQ((e.target as HTMLInputElement).value);
          setRang(0);
        }}
        onKeyDown={(e) => {
          if (e.key === 'ArrowDown') {
            e.preventDefault();
            setRang(Math.min(choisi + 1, tous.length - 1));
          } else if (e.key === 'ArrowUp') {
            e.preventDefault();
            setRang(Math.max(choisi - 1, 0));
          } else if (e.key === 'Enter' && tous[choisi]) {
            e.preventDefault();
            const x = tous[choisi];
            void executer(e.ctrlKey && x.appeler ? x.appeler : x.choisir);
          }
        }}
      />
      <p class="aide-acces">↑↓ choisir · Entrée discussion · Ctrl+Entrée appeler</p>
      {echec ? (
        <Avis texte={echec} role="alert" classe="erreur-formulaire" />
      ) : null}
      <section aria-label="Résultats">
        <h3>Résultats</h3>
        {/* The rows are the options of the field above (arrows and Enter there); a click chooses one too. */}
        <ul role="listbox" id="resultats-recherche" aria-label="Résultats">
          {tous.map((x, i) => (
            <li key={x.cle} id={`resultat-${i}`} role="option" class={`ligne option-recherche ${i === choisi ? 'choisie' : ''}`} aria-selected={i === choisi} onClick={() => void executer(x.choisir)}>
              <span class="titre-ligne">{x.titre}</span> <span class="detail-ligne">{x.detail}</span>
            </li>
          ))}
        </ul>
        {refusClients ? <p class="erreur-formulaire">{refusClients}</p> : null}
        <ClientsTrouves groupes={clients} choisir={(_, cl) => cl.numero && void executer(() => c.executer('appeler', { numero: cl.numero! }))} />
      </section>
    </div>
  );
}
