// The root of the page: receives and keeps the snapshot, shows the start and failure screens, the mini line,
// the passing messages, the incoming-call overlay, and the shell.
import { finirPhrase } from '../commun/format';
import { useCallback, useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { AnnoncesPage, annoncer, Avis, effacerAnnonce, RegionAnnonce } from '../commun/annonces';
import { ErreurEtat } from '../commun/champs';
import { nomAffiche } from '../appels/appel';
import { SurcoucheEntrant } from '../appels/Entrant';
import { appelEnDoubleAppel } from '../contexte/appels';
import { backend } from '../pont/backend';
import { invoquerDirect } from '../pont/canal';
import { texteErreur } from '../pont/lectures';
import { lireInstantane } from '../pont/instantane';
import { invoquerLibre, typer, type InvoquerLibre } from '../pont/types';
import { fileAutorisations, textesCartes, type Carte } from '../contexte/autorisations';
import { CarteAutorisation } from './CarteAutorisation';
import { texteAbsenceSon, texteConfortNonSynchronise, textePeripheriquesManquants, texteReglagesIllisibles } from './bandeaux';
import { installerClavier } from './clavier';
import { Coquille } from './Coquille';
import { BanniereFichiersMisDeCote } from './FichiersMisDeCote';
import type { Demande } from './demande';
import { useBureau } from './largeur';
import { usePlaceMessage } from './placeMessage';
import { BanniereMiseAJour, useMiseAJour } from './MiseAJour';
import type { Ecran } from '../contexte/navigation';
import { BanniereNotifications, useNotificationsSysteme } from './Notifications';
import { lirePlateforme } from '../contexte/plateforme';
import { useEvenementsHote, useFenetreHote, useMessagePassant, useTheme } from './racineEffets';
import { useInstantaneEcoutes, useManquesVus } from '../appels/effetsAppels';
import { fabriqueChargee, texteEcranAbsent } from '../contexte/registre';
import { PageVerrou, useVerrou } from './Verrou';
import { annoncesAppels, type EtatsAnnonces } from '../appels/annonces';
import { annoncesLignes, lignesConfigurees, type EtatsLignes } from './ligne';
import { saisieTexte, touchesPrises } from '../contexte/focus';
import { installerSuiviFocus } from '../contexte/suiviFocus';

const texteDeclare = 'Ce poste est déclaré par le cabinet : ses lignes se règlent dans la console.';

function Logo() {
  return (
    <svg class="logo" viewBox="0 0 32 32" width="48" height="48" aria-hidden="true">
      <rect x="2" y="2" width="28" height="28" rx="8" fill="currentColor" />
      <path d="M10 11h12M16 11v12" stroke="var(--fond)" stroke-width="3" stroke-linecap="round" />
    </svg>
  );
}

export function Racine() {
  const b = useMemo(() => backend(), []);
  const { instantane, recevoir } = useInstantaneEcoutes(b);
  const [echecEtat, setEchecEtat] = useState<string | null>(null);
  const [delaiDepasse, setDelaiDepasse] = useState(false);
  // Before the first snapshot, the native side's notice of what its start waits for (the keyring's unlock
  // prompt); an empty notice ends the wait.
  const [attenteDemarrage, setAttenteDemarrage] = useState('');
  const instantaneRecu = useRef(false);
  instantaneRecu.current = !!instantane;
  const { message, montrer: montrerMessage, fermer: fermerMessage } = useMessagePassant();
  const [version, setVersion] = useState<string | null>(null);
  const sonnaient = useRef(new Set<string>());
  /** The ringing call the assertive region tells of. */
  const annonceDe = useRef<string | null>(null);
  const enDoubleAppel = useRef<string | null>(null);
  const mini = useMemo(() => new URLSearchParams(window.location.search).get('vue') === 'mini', []);
  const verrou = useVerrou(b);
  const [demande, setDemande] = useState<Demande | null>(null);
  const largeurBureau = useBureau();
  const zoneMessage = usePlaceMessage();
  // The calls the page asked to end while they rang: their end is announced as refused.
  const refuses = useRef(new Set<string>());
  const executer = useCallback(
    typer((async (nom, args) => {
      if (nom === 'raccrocher' && typeof args?.id === 'string') refuses.current.add(args.id);
      try {
        return await invoquerLibre(b.appeler, nom, args);
      } catch (e) {
        const t = texteErreur(e);
        if (t && t !== texteDeclare) montrerMessage(t, 'rouge');
        throw e;
      }
    }) satisfies InvoquerLibre),
    [b, montrerMessage],
  );
  const lire = b.appeler;

  useEffect(() => {
    const arret = b.abonner(recevoir);
    b.appeler('etat', {}).then((v) => recevoir(lireInstantane(v)), (e) => setEchecEtat(texteErreur(e)));
    b.appeler('version_appli', {}).then(
      (v) => setVersion(typeof v === 'string' && v !== '' ? v : null),
      () => {},
    );
    const minuteur = setTimeout(() => setDelaiDepasse(true), 4500);
    const arretMessage = b.surEvenement('message', (d) => {
      if (typeof d !== 'string') return;
      if (!instantaneRecu.current) setAttenteDemarrage(d);
      else if (d) montrerMessage(d);
    });
    if (b.natif && !mini) invoquerDirect('plugin:window|set_size', { largeur: 1100, hauteur: 700 }).catch(() => {});
    return () => {
      arret();
      arretMessage();
      clearTimeout(minuteur);
    };
  }, [b, mini, montrerMessage, recevoir]);

  useFenetreHote(b, mini);
  useTheme(instantane?.reglages);

  useEvenementsHote(b, mini, montrerMessage, setDemande, verrou.verrouiller);

  // A thread the native side asks to open, once.
  const filAOuvrir = instantane?.poste?.filAOuvrir;
  useEffect(() => {
    if (typeof filAOuvrir !== 'string' || !filAOuvrir) return;
    setDemande({ genre: 'fil', id: filAOuvrir });
    b.appeler('oublier_fil_notifie', {}).catch(() => {});
  }, [b, filAOuvrir]);

  // "Recevoir un code par SMS" on the lock: the SMS sign-in opens over the lock; when it ends, the lock
  // reads its code state again.
  const [reconnexion, setReconnexion] = useState<Ecran | null>(null);
  useEffect(() => {
    const f = async () => {
      const fabriquer = await fabriqueChargee('inscription');
      if (!fabriquer) {
        montrerMessage(texteEcranAbsent);
        return;
      }
      setReconnexion(
        fabriquer({
          origine: 'verrou',
          fin: () => {
            setReconnexion(null);
            verrou.apresReconnexion();
          },
        }),
      );
    };
    const g = () => void f();
    window.addEventListener('tarvenn:reconnexion-sms', g);
    return () => window.removeEventListener('tarvenn:reconnexion-sms', g);
  }, [montrerMessage, verrou.apresReconnexion]);

  useManquesVus(executer, !mini && verrou.etat === 'libre', Number(instantane?.manquesNonVus ?? 0));

  const appels = instantane?.appels ?? [];
  const appelOuvert = appels.some((a) => a.phase !== 'termine');
  const miseAJour = useMiseAJour(b.natif && !mini, appelOuvert, instantane?.reglages?.miseAJourAuto === true);
  const [carte, setCarte] = useState<Carte | null>(null);
  useEffect(() => fileAutorisations(lirePlateforme(navigator.userAgent)).abonner(setCarte), []);
  useEffect(() => fileAutorisations().definirAppel(appelOuvert), [appelOuvert]);
  useEffect(() => {
    const f = fileAutorisations();
    if (verrou.etat === 'verrouille') f.verrouiller();
    else f.verrouille = false;
  }, [verrou.etat]);
  const notifications = useNotificationsSysteme(b.natif && !mini, instantane?.reglages?.notifications === true);

  // The ring is announced with the way to answer: on the card, which takes the keyboard, unless a text is
  // being typed or the pad has a number (then F6 reaches the card). A call ringing during another is the
  // banner's to announce, politely; when the other call ends and it becomes the card, its keys are told then.
  useEffect(() => {
    const double = appelEnDoubleAppel(appels);
    for (const a of appels) {
      if (a.phase !== 'sonne' || a === double || (sonnaient.current.has(a.id) && a.id !== enDoubleAppel.current)) continue;
      const ailleurs = saisieTexte(document.activeElement) || touchesPrises();
      const comment = ailleurs ? 'F6 puis Entrée pour décrocher.' : 'Entrée pour décrocher, Échap pour refuser.';
      annoncer(`${finirPhrase(`Appel entrant de ${nomAffiche(a, instantane?.annuaire)}`)} ${comment}`, 'assertive');
      annonceDe.current = a.id;
    }
    // Once that call no longer rings (answered, refused, ended), its ring leaves the region: a reader going
    // through the page later does not find a call ringing that is not.
    if (annonceDe.current && !appels.some((a) => a.id === annonceDe.current && a.phase === 'sonne')) {
      annonceDe.current = null;
      effacerAnnonce('assertive');
    }
    sonnaient.current = new Set(appels.filter((a) => a.phase === 'sonne').map((a) => a.id));
    enDoubleAppel.current = double?.id ?? null;
  }, [appels]);

  // After the ring, each change of a call is told politely: answered, muted, held, resumed, ended.
  const etatsAnnonces = useRef<EtatsAnnonces>(new Map());
  useEffect(() => {
    const { textes, etats } = annoncesAppels(etatsAnnonces.current, appels, instantane?.annuaire, refuses.current);
    etatsAnnonces.current = etats;
    for (const id of refuses.current) if (!etats.has(id)) refuses.current.delete(id);
    if (textes.length) annoncer(textes.join(' '));
  }, [appels]);

  // A line lost or back is told once, with the reason of the loss; the state found at start is not.
  const etatsLignes = useRef<EtatsLignes | null>(null);
  useEffect(() => {
    if (!instantane) return;
    const { textes, etats } = annoncesLignes(etatsLignes.current, lignesConfigurees(instantane));
    etatsLignes.current = etats;
    if (textes.length) annoncer(textes.join(' '));
  }, [instantane]);

  useEffect(() => (mini ? undefined : installerSuiviFocus()), [mini]);

  useEffect(() => {
    if (mini) return;
    return installerClavier(() => ({ instantane, executer, verrouille: verrou.etat !== 'libre', message: montrerMessage }));
  }, [mini, instantane, executer, verrou.etat, montrerMessage]);

  if (mini) return <div class="ligne-mini" role="status" />;

  // The page's regions come first in every view, from the first one, so that what a view tells finds them.
  if (!instantane) {
    if (attenteDemarrage)
      return (
        <>
          <AnnoncesPage />
          <main class="panneau-attente">
            <Logo />
            <Avis texte={attenteDemarrage} role="status" />
          </main>
        </>
      );
    if (!delaiDepasse)
      return (
        <>
          <AnnoncesPage />
          <p class="lecteur-ecran">Chargement du poste…</p>
        </>
      );
    return (
      <>
        <AnnoncesPage />
        <main class="panneau-echec">
          <Logo />
          <h1>Le poste ne répond pas</h1>
          <p>
            Le cœur de l’application n’a pas répondu. Fermez puis relancez Tarvenn Phone ; si cela persiste, vérifiez que le moteur d’appel est installé et que le dossier du poste est accessible.
          </p>
          <button class="bouton" onClick={() => window.location.reload()}>
            Réessayer
          </button>
          <ErreurEtat texte={echecEtat} role={null} />
        </main>
      </>
    );
  }

  const versionAffichee = version && version !== instantane.version ? version : (instantane.version ?? '');
  const sansSon = texteAbsenceSon(instantane.peripheriques);
  const manquants = sansSon ?? textePeripheriquesManquants(instantane.peripheriques?.manquants);
  const confort = texteConfortNonSynchronise(instantane.confort, instantane.ne_pas_deranger);
  const reglagesIllisibles = texteReglagesIllisibles(instantane.reglagesNonLus);

  return (
    <>
      <AnnoncesPage />
      {verrou.etat !== 'libre' ? (
        <>
          <PageVerrou etat={verrou.etat} code={verrou.code} b={b} deverrouiller={verrou.deverrouiller} reessayer={verrou.reessayer} />
          {reconnexion ? <div class="sur-verrou">{reconnexion.rendu()}</div> : null}
        </>
      ) : (
        <>
          {miseAJour.trouvee ? (
            <BanniereMiseAJour
              version={miseAJour.trouvee.version}
              installation={miseAJour.installation}
              installer={miseAJour.installer}
              plusTard={miseAJour.plusTard}
            />
          ) : null}
          {notifications === 'refusees' || notifications === 'a_demander' ? <BanniereNotifications /> : null}
          <BanniereFichiersMisDeCote natif={b.natif && !mini} />
          {manquants ? (
            <Avis texte={manquants} role="status" balise="div" classe="banniere" />
          ) : null}
          {confort ? (
            <Avis texte={confort} role="status" balise="div" classe="banniere" />
          ) : null}
          {reglagesIllisibles ? (
            <Avis texte={reglagesIllisibles} role="status" balise="div" classe="banniere" />
          ) : null}
          <Coquille
            instantane={instantane}
            executer={executer}
            message={montrerMessage}
            version={versionAffichee}
            demande={demande}
            demandeTraitee={() => setDemande(null)}
          />
        </>
      )}
      {carte ? <CarteAutorisation carte={carte} /> : null}
      <SurcoucheEntrant
        appels={appels}
        annuaire={instantane.annuaire ?? null}
        executer={executer}
        lire={lire}
        bureau={largeurBureau}
        dorsalineAppairee={instantane.dorsaline?.appaire === true}
      />
      {/* The passing message is told as it comes, from its own region, apart from "Fermer". The box is
          drawn only while a message is up. */}
      <div class={message ? `zone-message message-passant ${message.ton}` : 'zone-message'} ref={zoneMessage}>
        <RegionAnnonce annonce={message} role="status" classe="texte-passant" />
        {message ? (
          <button class="lien" onClick={fermerMessage}>
            Fermer
          </button>
        ) : null}
      </div>
    </>
  );
}
