// The shell: tabs, one stack of screens per tab, a sheet, a side panel, a passing banner; the desktop
// layout (title bar, rail, three columns) from 520 px wide, the mobile layout (bottom bar) below.
import { useCallback, useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { backend } from '../pont/backend';
import { estNatif, invoquerDirect } from '../pont/canal';
import type { Instantane } from '../pont/types';
import { lireCapacitesService, delaiCapacites, type Capacites } from '../services/requetes';
import { ContexteCoquille, lireMessagesPoste, type Coquille as CoquilleT, type MessagePoste, type OptionsOuvrir } from './contexte';
import * as N from './navigation';
import { fabrique, racineOnglet, piece, texteEcranAbsent } from './registre';
import { astuceDiscussionsMobile, proprietaireDrapeaux, textesAstuces } from './bandeaux';
import { drapeauVu, marquerDrapeau } from './drapeaux';
import { lirePlateforme } from './plateforme';
import { statutLigne } from './ligne';
import { Icone, type NomIcone } from './Icone';
import { choixPorte, espaceInitial, listerEspaces, rappelPersonnel, transportEspace } from './espaces';
import { ChoixUsage } from './ChoixUsage';
import { Accueil } from '../acces/Accueil';
import { CartesPremiereConnexion } from '../acces/Cartes';
import { BandeauForfait } from '../acces/Forfait';
import './ecrans';
import '../appels/ecrans';
import '../acces/ecrans';
import '../contacts/ecrans';
import '../clients/ecrans';
import '../communautes/ecrans';
import '../discussions/ecrans';
import '../espace/ecrans';
import '../reglages/ecrans';
import { parcoursVu } from '../acces/parcours';
import { utiliserLienGarde } from './liens';
import { BarreAppel } from '../appels/BarreAppel';
import { CarteAppel } from '../appels/CarteAppel';
import { useHistorique } from '../appels/useHistorique';
import { SurcoucheVisio } from '../visio/Visio';

/** What the root asks the shell to open (events, deep links, the native side's thread). */
export type Demande =
  | { genre: 'composer'; numero?: string }
  | { genre: 'transferer' }
  | { genre: 'fil'; id: string }
  | { genre: 'inscription' }
  | { genre: 'discussions'; inscription?: boolean };

const plateforme = lirePlateforme(typeof navigator === 'undefined' ? '' : navigator.userAgent);

function stockageLocal(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

const iconesOnglets: Record<N.Onglet, NomIcone> = {
  discussions: 'discussions',
  appels: 'appeler',
  communautes: 'communautes',
  contacts: 'contacts',
  menu: 'menu',
};

const libelles: Record<N.Onglet, string> = {
  discussions: 'Discussions',
  appels: 'Appels',
  communautes: 'Communautés',
  contacts: 'Contacts',
  menu: 'Menu',
};

function useLargeur(): number {
  const [l, setL] = useState(window.innerWidth);
  useEffect(() => {
    const f = () => setL(window.innerWidth);
    window.addEventListener('resize', f);
    return () => window.removeEventListener('resize', f);
  }, []);
  return l;
}

interface Props {
  instantane: Instantane;
  executer: <T>(nom: string, args?: Record<string, unknown>) => Promise<T>;
  message: (texte: string, ton?: 'neutre' | 'rouge') => void;
  version: string;
  demande?: Demande | null;
  demandeTraitee?: () => void;
}

export function Coquille({ instantane, executer, message, version, demande, demandeTraitee }: Props) {
  const largeur = useLargeur();
  const bureau = largeur >= 520;
  const [nav, setNav] = useState<N.EtatNav>(N.navInitiale);
  const [capacites, setCapacites] = useState<Capacites | null>(null);
  const minuteurBandeau = useRef<ReturnType<typeof setTimeout> | null>(null);
  const appelsOuverts = useRef(new Set<string>());
  const historique = useHistorique(backend().appeler, instantane);
  const standard = instantane.standard;
  const configure = standard?.configure === true;

  // The account session, re-read at every return to the page and when the page says it changed.
  const [session, setSession] = useState<boolean | null>(null);
  useEffect(() => {
    const lire = () =>
      backend()
        .appeler<{ ouverte?: boolean }>('v2_session_etat', {})
        .then(
          (r) => setSession(r?.ouverte === true),
          () => setSession(false),
        );
    lire();
    const visible = () => document.visibilityState === 'visible' && lire();
    document.addEventListener('visibilitychange', visible);
    window.addEventListener('tarvenn:session-v2', lire);
    return () => {
      document.removeEventListener('visibilitychange', visible);
      window.removeEventListener('tarvenn:session-v2', lire);
    };
  }, []);

  // A session that opens uses the group token kept during the sign-in; a sign-in that came from such a link
  // offers the tour when this device never saw it.
  const sessionAvant = useRef<boolean | null>(null);
  useEffect(() => {
    const avant = sessionAvant.current;
    sessionAvant.current = session;
    if (session !== true || avant === true) return;
    let stockage: Storage;
    try {
      stockage = window.sessionStorage;
    } catch {
      return;
    }
    utiliserLienGarde(backend().appeler, stockage).then(async ({ resultat, depuisLien }) => {
      if (resultat?.genre === 'message') {
        message(resultat.texte);
        if (resultat.fil) {
          setNav((e) => N.choisirOnglet(e, 'discussions', false));
          ouvrir('fil', { cle: resultat.fil }, { onglet: 'discussions' });
        }
      }
      if (depuisLien && !(await parcoursVu())) ouvrir('decouvrirTarvenn');
    });
  }, [session]);

  const espaces = listerEspaces(configure, standard?.fiche?.cabinet, session === true);
  const [espaceChoisi, setEspaceChoisi] = useState<string | null>(null);
  const espace = espaceChoisi && espaces.some((e) => e.id === espaceChoisi) ? espaceChoisi : espaceInitial(configure);
  const transport = transportEspace(configure, espace);

  // The station messaging view: re-read every 30 s, on a new revision and on return to the page.
  const messagerieSnap = instantane.poste?.messagerie;
  const [nonLusMessagerie, setNonLusMessagerie] = useState<number | null>(null);
  const [messagesPoste, setMessagesPoste] = useState<MessagePoste[] | null>(null);
  useEffect(() => {
    const lire = () =>
      backend()
        .appeler<{ nonLus?: unknown; messages?: unknown }>('messagerie', {})
        .then(
          (r) => {
            setNonLusMessagerie(typeof r?.nonLus === 'number' ? r.nonLus : null);
            setMessagesPoste(lireMessagesPoste(r?.messages));
          },
          () => setNonLusMessagerie(null),
        );
    lire();
    const minuteur = setInterval(lire, 30_000);
    const visible = () => document.visibilityState === 'visible' && lire();
    document.addEventListener('visibilitychange', visible);
    return () => {
      clearInterval(minuteur);
      document.removeEventListener('visibilitychange', visible);
    };
  }, [messagerieSnap?.revision, messagerieSnap?.disponible]);

  useEffect(() => {
    let arrete = false;
    let minuteur: ReturnType<typeof setTimeout> | null = null;
    let lecture = 0;
    const lire = async () => {
      // Read quietly: a missing service is an empty record, never a message. Only the latest reading
      // schedules the next one.
      const n = ++lecture;
      const c = await lireCapacitesService(backend().appeler, transport);
      if (arrete || n !== lecture) return;
      setCapacites(c);
      minuteur = setTimeout(lire, delaiCapacites(c));
    };
    lire();
    const visible = () => {
      if (document.visibilityState === 'visible') {
        if (minuteur) clearTimeout(minuteur);
        lire();
      }
    };
    // Sign-in and sign-out forget the kept records: read again at once.
    const oublier = () => {
      if (minuteur) clearTimeout(minuteur);
      setCapacites(null);
      lire();
    };
    document.addEventListener('visibilitychange', visible);
    window.addEventListener('tarvenn:session-v2', oublier);
    return () => {
      arrete = true;
      if (minuteur) clearTimeout(minuteur);
      document.removeEventListener('visibilitychange', visible);
      window.removeEventListener('tarvenn:session-v2', oublier);
    };
  }, [transport, espace]);

  const bandeau = useCallback((texte: string, annuler?: () => void) => {
    setNav((e) => ({ ...e, bandeau: { texte, annuler } }));
    if (minuteurBandeau.current) clearTimeout(minuteurBandeau.current);
    minuteurBandeau.current = setTimeout(() => setNav((e) => ({ ...e, bandeau: null })), 5000);
  }, []);

  const ouvrir = useCallback(
    (nom: string, parametres: Record<string, unknown> = {}, options: OptionsOuvrir = {}) => {
      const f = fabrique(nom);
      if (!f) {
        bandeau(texteEcranAbsent);
        return false;
      }
      const ecran = f(parametres);
      if (options.feuille) setNav((e) => ({ ...e, feuille: ecran }));
      else if (options.panneau && bureau) setNav((e) => ({ ...e, panneau: ecran }));
      else setNav((e) => N.pousser(e, ecran, options.onglet));
      return true;
    },
    [bandeau, bureau],
  );

  // A call that starts dialling or is answered opens its screen once; the screen of a call that is gone
  // leaves the stacks.
  useEffect(() => {
    const vivants = new Set<string>();
    for (const a of instantane.appels ?? []) {
      if (a.phase !== 'termine') for (const p of ['appel', 'transferer', 'inviter', 'dtmf', 'discussion-appel']) vivants.add(`${p}:${a.id}`);
      if ((a.phase === 'en_cours' || a.phase === 'numerotation') && !appelsOuverts.current.has(a.id)) {
        appelsOuverts.current.add(a.id);
        ouvrir('appel', { id: a.id });
      }
    }
    const garde = (x: N.Ecran) => !/^(appel|transferer|inviter|dtmf|discussion-appel):/.test(x.cle) || vivants.has(x.cle);
    setNav((e) => {
      let change = false;
      const piles = { ...e.piles };
      for (const o of N.onglets) {
        const gardees = piles[o].filter(garde);
        if (gardees.length !== piles[o].length) {
          piles[o] = gardees;
          change = true;
        }
      }
      const feuille = e.feuille && !garde(e.feuille) ? null : e.feuille;
      const panneau = e.panneau && !garde(e.panneau) ? null : e.panneau;
      if (feuille !== e.feuille || panneau !== e.panneau) change = true;
      return change ? { ...e, piles, feuille, panneau } : e;
    });
  }, [instantane, ouvrir]);

  // Requests of the root: dial pad, transfer, a thread, the sign-in.
  useEffect(() => {
    if (!demande) return;
    demandeTraitee?.();
    switch (demande.genre) {
      case 'composer':
        setNav((e) => N.choisirOnglet(e, 'appels', false));
        ouvrir('clavier', { numero: demande.numero ?? '' }, { feuille: true });
        break;
      case 'transferer': {
        const a = (instantane.appels ?? []).find((x) => x.phase === 'en_cours' || x.phase === 'attente');
        if (a) ouvrir('transferer', { id: a.id });
        break;
      }
      case 'fil':
        setNav((e) => N.choisirOnglet(e, 'discussions', false));
        ouvrir('fil', { cle: demande.id }, { onglet: 'discussions' });
        break;
      case 'inscription':
        ouvrir('inscription');
        break;
      case 'discussions':
        setNav((e) => N.choisirOnglet(e, 'discussions', false));
        if (demande.inscription) ouvrir('inscription');
        break;
    }
  }, [demande]);

  // One tip per tab, once per owner; never during a call, over a sheet or on a non-empty stack.
  const [astuce, setAstuce] = useState<{ onglet: N.Onglet; texte: string } | null>(null);
  const poste = instantane.poste?.occupant?.poste ?? null;
  const ls = stockageLocal();
  const proprietaire = proprietaireDrapeaux(ls?.getItem('tarvenn.v2.identifiant') ?? null, ls?.getItem('tarvenn.v2.mobileVerifie') ?? null, poste);
  const appelActif = (instantane.appels ?? []).some((a) => a.phase !== 'termine');
  const texteAstuce = nav.onglet === 'discussions' ? (bureau ? null : astuceDiscussionsMobile) : textesAstuces[nav.onglet];
  const astuceVisible = !appelActif && !nav.feuille && nav.piles[nav.onglet].length === 0 && !!texteAstuce;
  useEffect(() => {
    setAstuce(null);
    if (!astuceVisible || !ls || !texteAstuce) return;
    let actif = true;
    const onglet = nav.onglet;
    drapeauVu(ls, proprietaire, plateforme, `astuce:${onglet}`).then((vu) => {
      if (actif && !vu) setAstuce({ onglet, texte: texteAstuce });
    });
    return () => {
      actif = false;
    };
  }, [nav.onglet, astuceVisible, proprietaire]);
  const fermerAstuce = () => {
    if (astuce && ls) marquerDrapeau(ls, proprietaire, plateforme, `astuce:${astuce.onglet}`);
    setAstuce(null);
  };

  const espacesRef = useRef(espaces);
  espacesRef.current = espaces;
  useEffect(() => {
    (window as unknown as { __tarvennRetour?: () => void }).__tarvennRetour = () => setNav(N.retourHote);
    const echap = (e: KeyboardEvent) => {
      const mod = e.ctrlKey || e.metaKey;
      if (mod && e.key === ',') {
        e.preventDefault();
        const f = fabrique('reglages');
        if (f) setNav((s) => N.pousser(N.racine(s, 'menu'), f({}), 'menu'));
      } else if (mod && e.key === 'n' && !e.shiftKey && !e.altKey) {
        e.preventDefault();
        ouvrir('nouvelleDiscussion');
      } else if (mod && e.key === 'k') {
        e.preventDefault();
        ouvrir('recherche', {}, bureau ? { feuille: true } : {});
      } else if (mod && /^[1-9]$/.test(e.key)) {
        const cible = espacesRef.current[Number(e.key) - 1];
        if (cible) {
          e.preventDefault();
          setEspaceChoisi(cible.id);
        }
      } else if (mod && e.key === 'd' && !e.altKey) {
        e.preventDefault();
        setNav((s) => ({ ...N.racine(s, 'appels'), onglet: 'appels', feuille: null }));
        if (!bureau) ouvrir('clavier', {}, { feuille: true });
      }
    };
    window.addEventListener('keydown', echap);
    return () => window.removeEventListener('keydown', echap);
  }, [bureau, ouvrir]);

  const coquille: CoquilleT = useMemo(
    () => ({
      instantane,
      executer,
      executerSilencieux: backend().appeler,
      historique,
      messagesPoste,
      nav,
      bureau,
      capacites,
      transport,
      ouvrir,
      pousser: (ecran, onglet) => setNav((e) => N.pousser(e, ecran, onglet)),
      retour: () => setNav(N.retour),
      choisirOnglet: (o) => setNav((e) => N.choisirOnglet(e, o, !bureau)),
      feuille: (ecran) => setNav((e) => ({ ...e, feuille: ecran })),
      panneau: (ecran) => setNav((e) => ({ ...e, panneau: ecran })),
      natif: estNatif(),
      bandeau,
      message,
    }),
    [instantane, executer, historique, messagesPoste, nav, bureau, capacites, transport, ouvrir, bandeau, message],
  );

  const pile = nav.piles[nav.onglet];
  const sommet = pile[pile.length - 1];
  const nonLus = nonLusMessagerie ?? (Number(messagerieSnap?.nonLus ?? 0) || 0);
  const porte = pile.length === 0 ? choixPorte(configure, session, capacites?.niveau ?? null, stockageLocal()?.getItem('tarvenn.v2.usage') ?? null) : 'rien';
  const pointMenu = Number(instantane.manquesNonVus ?? 0) > 0 || (messagesPoste ?? []).some((m) => m.nonLu && !m.moi);
  const badge = (o: N.Onglet) =>
    o === 'discussions' && nonLus > 0 ? (
      <span class="badge" aria-label={`${nonLus} non lus`}>
        {N.texteBadge(nonLus)}
      </span>
    ) : o === 'menu' && pointMenu ? (
      <span class="point-nouveau" aria-label="du nouveau" />
    ) : null;
  const racine = racineOnglet(nav.onglet);
  const enAppel = (instantane.appels ?? []).some((a) => a.phase !== 'termine' && a.phase !== 'sonne');
  const cabinet = standard?.fiche?.cabinet;
  const ligne = statutLigne(instantane);
  const statut = enAppel ? 'En appel' : (ligne?.texte ?? 'Disponible');
  const classePoint = enAppel ? 'appel' : (ligne?.etat ?? 'dispo');

  const centre = sommet
    ? sommet.rendu()
    : nav.onglet === 'appels'
      ? (piece('clavierBureau')?.({}) ?? null)
      : nav.onglet === 'menu'
        ? (piece('detailMenu')?.({ version }) ?? null)
        : <p class="vide">Choisissez une conversation</p>;

  const rappel =
    espace === 'personnel' && configure ? (
      <div class="banniere" role="status">
        <span>{rappelPersonnel}</span>
        <button class="lien" onClick={() => setEspaceChoisi('cabinet')}>
          Revenir au cabinet
        </button>
      </div>
    ) : null;

  return (
    <ContexteCoquille.Provider value={coquille}>
      {rappel}
      {porte === 'accueil' ? <Accueil ouvrir={(nom, p) => ouvrir(nom, p ?? {})} /> : null}
      {session === true && pile.length === 0 && porte === 'rien' ? <CartesPremiereConnexion /> : null}
      <BandeauForfait />
      {porte === 'usage' ? (
        <ChoixUsage
          continuer={(usage) => {
            try {
              localStorage.setItem('tarvenn.v2.usage', usage);
            } catch {
              // The choice holds for this page.
            }
            if (usage === 'entreprise') {
              if (capacites?.fonctions.has('essayerQor')) ouvrir('essayerQor');
              else ouvrir('activation', { origine: 'accueil' });
            }
            setSession((s) => s);
          }}
        />
      ) : null}
      {bureau ? (
        <div class="coquille bureau">
          <header
            class="barre-titre"
            onMouseDown={(e) => {
              // The title bar is the window's drag region in the program.
              if (e.button === 0 && e.target === e.currentTarget && estNatif()) invoquerDirect('plugin:window|start_dragging', {}).catch(() => {});
            }}
          >
            <span class="marque">Tarvenn Phone</span>
            <button class="recherche" title="Rechercher · Ctrl+K" onClick={() => ouvrir('recherche', {}, { feuille: true })}>
              <Icone nom="rechercher" taille={16} />
              <span>Personnes, clients, patients, numéros, messages</span>
            </button>
            <button
              class="bouton-titre"
              title="Clavier · Ctrl+D"
              onClick={() => setNav((s) => ({ ...N.racine(s, 'appels'), onglet: 'appels', feuille: null }))}
            >
              <Icone nom="clavier" />
              Clavier
            </button>
            <button class="bouton-titre" title="Nouveau message · Ctrl+N" onClick={() => ouvrir('nouvelleDiscussion')}>
              <Icone nom="nouveau" />
              Nouveau message
            </button>
            <button class="utilisateur" title={enAppel ? undefined : (ligne?.detail ?? undefined)} onClick={() => coquille.choisirOnglet('menu')}>
              <span class={`point ${classePoint}`} aria-hidden="true" />
              <span>
                {statut}
                {standard?.fiche?.libelle ? ` · ${standard.fiche.libelle}` : ''}
                {cabinet ? ` · ${N.nomCabinetCourt(cabinet)}` : ''}
              </span>
            </button>
          </header>
          <nav class="rail" aria-label="Onglets">
            {N.onglets.map((o) => (
              <button key={o} class={o === nav.onglet ? 'onglet actif' : 'onglet'} aria-current={o === nav.onglet ? 'page' : undefined} onClick={() => coquille.choisirOnglet(o)}>
                <Icone nom={iconesOnglets[o]} taille={20} />
                {libelles[o]}
                {badge(o)}
              </button>
            ))}
          </nav>
          <section class="colonne-liste">
            <CarteAppel />
            {racine ? racine() : null}
          </section>
          <section class="colonne-centre">
            <BarreAppel />
            {centre}
          </section>
          {nav.panneau ? <aside class="colonne-panneau">{nav.panneau.rendu()}</aside> : null}
        </div>
      ) : (
        <div class="coquille mobile">
          <BarreAppel />
          <section class="plein">{sommet ? sommet.rendu() : racine ? racine() : null}</section>
          {!sommet && nav.onglet !== 'menu' && !nav.feuille ? (
            <div class="dock" role="toolbar" aria-label="Actions rapides">
              <button class="bouton" onClick={() => ouvrir('recherche')}>
                <Icone nom="rechercher" />
                Rechercher
              </button>
              <button class="bouton" onClick={() => ouvrir('clavier', {}, { feuille: true })}>
                <Icone nom="clavier" />
                Clavier
              </button>
              <button class="bouton" onClick={() => ouvrir('nouvelleDiscussion')}>
                <Icone nom="nouveau" />
                Nouveau message
              </button>
            </div>
          ) : null}
          {sommet?.pleinEcran ? null : (
            <nav class="barre-basse" aria-label="Onglets">
              {N.onglets.map((o) => (
                <button key={o} class={o === nav.onglet ? 'onglet actif' : 'onglet'} aria-current={o === nav.onglet ? 'page' : undefined} onClick={() => coquille.choisirOnglet(o)}>
                  <Icone nom={iconesOnglets[o]} taille={20} />
                  {libelles[o]}
                  {badge(o)}
                </button>
              ))}
            </nav>
          )}
        </div>
      )}
      <SurcoucheVisio />
      {astuce && astuceVisible && astuce.onglet === nav.onglet ? (
        <div class="astuce" role="note">
          <span>{astuce.texte}</span>
          <button class="lien" onClick={fermerAstuce}>
            Compris
          </button>
        </div>
      ) : null}
      {nav.feuille ? (
        <div class="feuille" role="dialog">
          {nav.feuille.rendu()}
          <button class="lien" onClick={() => setNav((e) => ({ ...e, feuille: null }))}>
            Fermer
          </button>
        </div>
      ) : null}
      {nav.bandeau ? (
        <div class="bandeau" role="status">
          {nav.bandeau.texte}
          {nav.bandeau.annuler ? (
            <button class="lien" onClick={nav.bandeau.annuler}>
              Annuler
            </button>
          ) : null}
        </div>
      ) : null}
    </ContexteCoquille.Provider>
  );
}
