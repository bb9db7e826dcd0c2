// The shell: tabs, one stack of screens per tab, a sheet, a side panel, a passing banner; the desktop
// layout (title bar, rail, three columns) from `largeurBureau` wide (largeur.ts), compact below 764 px (app.css), the
// mobile layout (bottom bar) below.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { backend } from '../pont/backend';
import { estNatif } from '../pont/canal';
import type { Instantane, Invoquer } from '../pont/types';
import { ContexteCoquille, type Coquille as CoquilleT, type OptionsOuvrir } from '../contexte/contexte';
import type { Demande } from './demande';
import { useBureau } from './largeur';
import { usePlaceMessage } from './placeMessage';
import { libellesOnglets, Onglets } from './Onglets';
import { useCapacites, useMessageriePoste, useSession } from './sessionEtService';
import * as N from '../contexte/navigation';
import { chargerPour, differe, differerEcrans, fabrique, fabriqueChargee, racineOnglet, piece, texteEcranAbsent, type NomEcran } from '../contexte/registre';
import { modulesDifferes } from './differes';
import { useAstuce } from './astuce';
import { BarreTitre } from './BarreTitre';
import { lignesConfigurees, statutLigne } from './ligne';
import { Icone } from '../contexte/Icone';
import { choixPorte, espaceInitial, listerEspaces, transportEspace } from './espaces';
import { RappelPersonnel } from './RappelPersonnel';
import { ChoixUsage } from './ChoixUsage';
import { Accueil, type EtapeAccueil } from '../acces/Accueil';
import { CartesPremiereConnexion } from '../acces/Cartes';
import { BandeauForfait } from '../acces/Forfait';
import './ecrans';
// The style sheets of the screens that load later, here in the order the whole sheet has always had (before
// the page's own sheet, which overrides them), since the build keeps one sheet for the whole page.
import '../acces/acces.css';
import '../contacts/contacts.css';
import '../discussions/discussions.css';
import '../communautes/communautes.css';
import '../espace/espace.css';
import '../reglages/reglages.css';
import { parcoursVu } from '../acces/parcours';
import { utiliserLienGarde } from './liens';
import { BarreAppel } from '../appels/BarreAppel';
import { CarteAppel } from '../appels/CarteAppel';
import { ContexteHistorique, useHistorique } from '../appels/useHistorique';
import { oublierAppelsPartis } from '../appels/effetsAppels';
import { composeEchoue } from '../appels/numeroGarde';
import { SurcoucheVisio } from '../visio/Visio';
import { RegionAnnonce } from '../commun/annonces';
import { definirPaveVoulu, installerGardeTouchesPave } from '../contexte/touchesPave';
import { focaliserEntree, focusPerdu, oublierOuvreurs, rendreFocus, retenirOuvreur } from '../contexte/suiviFocus';
import { NiveauTitre } from '../commun/titre';
import { chiffreRaccourci } from '../contexte/touchesClavier';

// The first tab and the menu come with the shell (./ecrans); each other screen loads with its module at its first use.
differerEcrans(modulesDifferes);

/** The empty centre of a tab whose list holds something other than conversations. */
const videCentre: Partial<Record<N.Onglet, string>> = {
  contacts: 'Choisissez un contact',
  communautes: 'Choisissez une communauté ou un groupe',
};

function stockageLocal(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

interface Props {
  instantane: Instantane;
  executer: Invoquer;
  message: (texte: string, ton?: 'neutre' | 'rouge') => void;
  version: string;
  demande?: Demande | null;
  demandeTraitee?: () => void;
}

export function Coquille({ instantane, executer, message, version, demande, demandeTraitee }: Props) {
  const bureau = useBureau();
  const [nav, setNav] = useState<N.EtatNav>(N.navInitiale);
  const minuteurBandeau = useRef<ReturnType<typeof setTimeout> | null>(null);
  const appelsOuverts = useRef(new Set<string>());
  const historique = useHistorique(backend().appeler, instantane);
  const standard = instantane.standard;
  const configure = standard?.configure === true;

  const [session, setSession] = useSession();
  // The welcome's step outlives the welcome while a screen opened from it covers it.
  const [etapeAccueil, setEtapeAccueil] = useState<EtapeAccueil>('bienvenue');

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
  const libelleEspace = espaces.find((e) => e.id === espace)?.libelle;

  const messagerieSnap = instantane.poste?.messagerie;
  const { nonLus: nonLusMessagerie, messages: messagesPoste } = useMessageriePoste(messagerieSnap?.revision, messagerieSnap?.disponible);
  const capacites = useCapacites(transport, espace);

  const rangBandeau = useRef(0);
  const bandeau = useCallback((texte: string, annuler?: () => void) => {
    const rang = ++rangBandeau.current;
    setNav((e) => ({ ...e, bandeau: { texte, annuler, rang } }));
    if (minuteurBandeau.current) clearTimeout(minuteurBandeau.current);
    minuteurBandeau.current = setTimeout(() => setNav((e) => ({ ...e, bandeau: null })), 5000);
  }, []);

  const ouvrirRef = useRef<CoquilleT['ouvrir']>(() => false);
  // The space a screen opens in: a thread opened in the personal space is an encrypted one.
  const espaceRef = useRef(espace);
  espaceRef.current = espace;
  const ouvrir = useCallback(
    (nom: NomEcran, parametres: Record<string, unknown> = {}, options: OptionsOuvrir = {}) => {
      const f = fabrique(nom);
      if (!f && differe('ecrans', nom)) {
        // Opens once its module has loaded, with the shell as it is then.
        void chargerPour('ecrans', nom).then((ok) => (ok ? ouvrirRef.current(nom, parametres, options) : bandeau(texteEcranAbsent)));
        return true;
      }
      if (!f) {
        bandeau(texteEcranAbsent);
        return false;
      }
      const ecran = f(parametres, { espace: espaceRef.current });
      if (options.feuille) setNav((e) => ({ ...e, feuille: ecran }));
      else if (options.panneau && bureau) setNav((e) => ({ ...e, panneau: ecran }));
      else setNav((e) => N.pousser(e, ecran, options.onglet));
      return true;
    },
    [bandeau, bureau],
  );
  ouvrirRef.current = ouvrir;

  // A call that starts dialling or is answered opens its screen once; the screen of a call that is gone
  // leaves the stacks. A call taken back while the screen on top is another call's, now held (its
  // "Reprendre", a swap), brings its own screen up: the call screen on top is the live call's.
  const navRef = useRef(nav);
  navRef.current = nav;
  useEffect(() => {
    const vivants = new Set<string>();
    let ouvert = false;
    for (const a of instantane.appels ?? []) {
      if (a.phase !== 'termine') for (const p of ['appel', 'transferer', 'inviter', 'dtmf', 'discussion-appel']) vivants.add(`${p}:${a.id}`);
      if ((a.phase === 'en_cours' || a.phase === 'numerotation') && !appelsOuverts.current.has(a.id)) {
        appelsOuverts.current.add(a.id);
        ouvrir('appel', { id: a.id });
        ouvert = true;
      }
    }
    const enLigne = (instantane.appels ?? []).filter((a) => a.phase === 'en_cours');
    const pile = navRef.current.piles[navRef.current.onglet];
    const dessus = pile[pile.length - 1]?.cle ?? '';
    const appelDessus = dessus.startsWith('appel:') ? N.appelDeLEcran(dessus) : null;
    if (!ouvert && appelDessus && enLigne.length && !enLigne.some((a) => a.id === appelDessus)) ouvrir('appel', { id: enLigne[0].id });
    oublierAppelsPartis(appelsOuverts.current, instantane.appels);
    setNav((e) => N.garderEcransAppels(e, vivants));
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

  const appelActif = (instantane.appels ?? []).some((a) => a.phase !== 'termine');

  // Ctrl+D on the desktop asks for the pad: once it is shown (after the keys kept while it loaded), the
  // keyboard goes to its number field when what had it is gone with the screen it was on (or nothing had it),
  // rather than to wherever the page's first control is.
  const champPaveDemande = useRef<{ avant: Element | null } | null>(null);
  const espacesRef = useRef(espaces);
  espacesRef.current = espaces;
  useEffect(() => {
    (window as unknown as { __tarvennRetour?: () => void }).__tarvennRetour = () => setNav(N.retourHote);
    const echap = (e: KeyboardEvent) => {
      const mod = e.ctrlKey || e.metaKey;
      if (mod && e.key === ',') {
        e.preventDefault();
        void fabriqueChargee('reglages').then((f) => f && setNav((s) => N.pousser(N.racine(s, 'menu'), f({}), 'menu')));
      } else if (mod && e.key === 'n' && !e.shiftKey && !e.altKey) {
        e.preventDefault();
        ouvrir('nouvelleDiscussion');
      } else if (mod && e.key === 'k') {
        e.preventDefault();
        ouvrir('recherche', {}, bureau ? { feuille: true } : {});
      } else if (mod && chiffreRaccourci(e) !== null) {
        const cible = espacesRef.current[chiffreRaccourci(e)! - 1];
        if (cible) {
          e.preventDefault();
          setEspaceChoisi(cible.id);
        }
      } else if (mod && e.key === 'd' && !e.altKey) {
        e.preventDefault();
        champPaveDemande.current = bureau ? { avant: document.activeElement } : null;
        setNav(N.versClavier);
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
      messagesPoste,
      nav,
      bureau,
      capacites,
      transport,
      libelleEspace,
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
    [instantane, executer, messagesPoste, nav, bureau, capacites, transport, libelleEspace, ouvrir, bandeau, message],
  );

  const pile = nav.piles[nav.onglet];
  const sommet = pile[pile.length - 1];
  const ecranCourant = `${nav.onglet}:${sommet?.cle ?? ''}:${nav.feuille?.cle ?? ''}`;
  const nonLus = nonLusMessagerie ?? (Number(messagerieSnap?.nonLus ?? 0) || 0);
  const porte = pile.length === 0 ? choixPorte(lignesConfigurees(instantane).length > 0, session, capacites?.niveau ?? null, stockageLocal()?.getItem('tarvenn.v2.usage') ?? null) : 'rien';
  const { astuce, fermerAstuce } = useAstuce(nav, bureau, appelActif, instantane.poste?.occupant?.poste ?? null, porte !== 'rien');
  const pointMenu = Number(instantane.manquesNonVus ?? 0) > 0 || (messagesPoste ?? []).some((m) => m.nonLu && !m.moi);
  const racine = racineOnglet(nav.onglet);
  // A tab whose module has not loaded yet shows nothing until it has.
  // Counted, not flagged: each module that arrives draws the shell again, the second one too.
  const [, setEcransArrives] = useState(0);
  const attendRacine = !racine && differe('racines', nav.onglet);
  const attendClavier = nav.onglet === 'appels' && differe('pieces', 'clavierBureau');
  useEffect(() => {
    if (!attendRacine && !attendClavier) return;
    const attentes = [chargerPour('racines', nav.onglet), ...(attendClavier ? [chargerPour('pieces', 'clavierBureau')] : [])];
    void Promise.all(attentes).then((ok) => (ok.every(Boolean) ? setEcransArrives((n) => n + 1) : bandeau(texteEcranAbsent)));
  }, [attendRacine, attendClavier, nav.onglet, bandeau]);
  const enAppel = (instantane.appels ?? []).some((a) => a.phase !== 'termine' && a.phase !== 'sonne');

  // The keys typed for the desktop pad from the moment it is asked for are kept until it listens: its
  // screen may still be loading.
  useEffect(() => installerGardeTouchesPave(), []);
  const paveVoulu = bureau && nav.onglet === 'appels' && !sommet && !nav.feuille && porte === 'rien';
  useLayoutEffect(() => definirPaveVoulu(paveVoulu), [paveVoulu]);
  useEffect(() => () => definirPaveVoulu(false), []);
  useEffect(() => {
    const demande = champPaveDemande.current;
    if (!demande) return;
    if (!paveVoulu) champPaveDemande.current = null;
    const champ = champPaveBureau();
    if (!champ) return;
    champPaveDemande.current = null;
    const { avant } = demande;
    if (!avant || avant === document.body || !avant.isConnected || avant.getClientRects().length === 0 || focusPerdu()) champ.focus();
  });

  // The keyboard follows the screens (contexte/suiviFocus.ts): a screen pushed or a sheet opened takes it,
  // one that leaves gives it back to what opened it. A tab chosen keeps it on its button.
  const refEcran = useRef<HTMLDivElement>(null);
  const refListe = useRef<HTMLElement>(null);
  const refFeuille = useRef<HTMLDivElement>(null);
  const zoneBandeau = usePlaceMessage();
  const vus = useRef({ onglet: nav.onglet, sommet: null as string | null, feuille: null as string | null, piles: nav.piles });
  useLayoutEffect(() => {
    const avant = vus.current;
    const cle = sommet?.cle ?? null;
    const feuille = nav.feuille?.cle ?? null;
    const pileAvant = avant.piles[nav.onglet].map((e) => e.cle);
    vus.current = { onglet: nav.onglet, sommet: cle, feuille, piles: nav.piles };
    const surRacine = () => refEcran.current ?? refListe.current;
    if (feuille && feuille !== avant.feuille) {
      retenirOuvreur(`feuille:${feuille}`);
      focaliserEntree(refFeuille.current);
    } else if (!feuille && avant.feuille) rendreFocus(`feuille:${avant.feuille}`, surRacine());
    if (cle && !pileAvant.includes(cle)) {
      retenirOuvreur(cle);
      if (!feuille) focaliserEntree(refEcran.current);
    } else if (!feuille && cle?.startsWith('appel:') && avant.onglet === nav.onglet && N.appelDeLEcran(avant.sommet) !== N.appelDeLEcran(cle) && focusPerdu()) {
      // Another call's screen comes up (a call taken back, a swap, the call above it gone): the keyboard goes
      // to its title, which names the call now live, rather than back to a control of the call it left.
      focaliserEntree(refEcran.current);
    } else if (avant.onglet === nav.onglet && avant.sommet && avant.sommet !== cle) {
      // The screen of a call dialled from the pad that ended without connecting, when it had the keyboard:
      // the keyboard goes back to the pad's field, which still holds the number, where a retry is asked on
      // purpose (on the narrow layout the pad's sheet opens again over what opened it).
      const reprise = !cle && focusPerdu() && composeEchoue(N.appelDeLEcran(avant.sommet));
      const champPave = reprise && bureau ? champPaveBureau() : null;
      if (champPave) champPave.focus();
      else rendreFocus(avant.sommet, surRacine());
      if (reprise && !bureau) ouvrir('clavier', {}, { feuille: true });
    }
    oublierOuvreurs(new Set([...N.onglets.flatMap((o) => nav.piles[o].map((e) => e.cle)), ...(feuille ? [`feuille:${feuille}`] : [])]));
  }, [sommet?.cle, nav.feuille?.cle, nav.onglet]);

  // The screen on top is the page's: its title is the first-level heading, the tab's list's then a second.
  const ecranDessus = sommet ? (
    <NiveauTitre.Provider value={1}>
      {/* Keyed by the screen: another screen (another call's) is another element, so that the keyboard
          landing on its title hears that title's own name, not a heading of the last screen renamed. */}
      <div class="ecran-pile" key={sommet.cle} ref={refEcran}>
        {sommet.rendu()}
      </div>
    </NiveauTitre.Provider>
  ) : null;
  const liste = racine ? <NiveauTitre.Provider value={sommet ? 2 : 1}>{racine()}</NiveauTitre.Provider> : null;

  const centre = sommet
    ? ecranDessus
    : nav.onglet === 'appels'
      ? (piece('clavierBureau')?.({}) ?? null)
      : nav.onglet === 'menu'
        ? (piece('detailMenu')?.({ version }) ?? null)
        : <p class="vide">{videCentre[nav.onglet] ?? 'Choisissez une conversation'}</p>;

  // The tab's tip: over the desktop (in its own row when the desktop is drawn compact), in the narrow layout's
  // flow above the dock.
  const bulle = astuce ? (
    <div class="astuce" role="note">
      <span>{astuce.texte}</span>
      <button class="lien" onClick={fermerAstuce}>
        Compris
      </button>
    </div>
  ) : null;

  const rappel = espace === 'personnel' && configure ? <RappelPersonnel ecran={ecranCourant} revenir={() => setEspaceChoisi('cabinet')} /> : null;

  return (
    <ContexteCoquille.Provider value={coquille}>
      <ContexteHistorique.Provider value={historique}>
        {rappel}
        {porte === 'accueil' ? <Accueil ouvrir={(nom, p) => ouvrir(nom, p ?? {})} etape={etapeAccueil} setEtape={setEtapeAccueil} /> : null}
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
          <div class="coquille bureau" inert={porte !== 'rien'}>
            <BarreTitre
              ouvrir={ouvrir}
              clavier={() => setNav(N.versClavier)}
              menu={() => coquille.choisirOnglet('menu')}
              enAppel={enAppel}
              ligne={statutLigne(instantane)}
              libelle={standard?.fiche?.libelle}
              cabinet={standard?.fiche?.cabinet}
            />
            <Onglets classe="rail" actif={nav.onglet} choisir={coquille.choisirOnglet} nonLus={nonLus} pointMenu={pointMenu} />
            <main class="contenu">
              <section class="colonne-liste" aria-label={libellesOnglets[nav.onglet]} ref={refListe}>
                <CarteAppel />
                {liste}
              </section>
              <section class="colonne-centre" aria-label="Écran">
                <BarreAppel />
                {centre}
              </section>
            </main>
            {nav.panneau ? <aside class="colonne-panneau">{nav.panneau.rendu()}</aside> : null}
            {bulle}
          </div>
        ) : (
          <div class="coquille mobile" inert={porte !== 'rien'}>
            <BarreAppel />
            <main class="plein" ref={refListe}>
              {sommet ? ecranDessus : liste}
            </main>
            {bulle}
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
              <Onglets classe="barre-basse" actif={nav.onglet} choisir={coquille.choisirOnglet} nonLus={nonLus} pointMenu={pointMenu} />
            )}
          </div>
        )}
        <SurcoucheVisio />
        {nav.feuille ? (
          <div class={`feuille ${nav.feuille.etroite ? 'feuille-etroite' : ''}`} role="dialog" ref={refFeuille}>
            {nav.feuille.rendu()}
            <button class="lien" onClick={() => setNav((e) => ({ ...e, feuille: null }))}>
              Fermer
            </button>
          </div>
        ) : null}
        {/* As the root's passing message: told as it comes, from its own region, apart from "Annuler". */}
        <div class={nav.bandeau ? 'zone-message bandeau' : 'zone-message'} ref={zoneBandeau}>
          <RegionAnnonce annonce={nav.bandeau} role="status" classe="texte-passant" />
          {nav.bandeau?.annuler ? (
            <button class="lien" onClick={nav.bandeau.annuler}>
              Annuler
            </button>
          ) : null}
        </div>
      </ContexteHistorique.Provider>
    </ContexteCoquille.Provider>
  );
}

/** The desktop pad's number field, when the pad is shown. */
function champPaveBureau(): HTMLInputElement | null {
  return document.querySelector<HTMLInputElement>('form.clavier:not(.clavier-feuille) input[name="numero"]');
}
