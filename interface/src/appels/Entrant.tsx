// The incoming-call overlay, over every screen and over the lock: the first ringing call while no call is
// current, with answer, refuse and transfer-before-answering; it lingers 280 ms once the call stops ringing.
import { useEffect, useRef, useState } from 'preact/hooks';
import { appelCourant } from '../contexte/appels';
import type { AppelInstantane, Invoquer } from '../pont/types';
import { detailEntrant, nomAffiche } from './appel';
import { estPoste, genreNumero, normaliser, numeroLisible, numeroPoste } from '../commun/format';
import { Initiales } from './Initiales';
import { useDuree } from './useDuree';
import { resumeBureau, resumeEtroit } from './resumeClient';
import { Icone } from '../contexte/Icone';
import { FicheAppelant, ficheRenseignee, useFicheAppelant } from './FicheAppelant';
import { cyclerFocus, saisieTexte, touchesPrises } from '../contexte/focus';
import { focusPerdu } from '../contexte/suiviFocus';
import { RegionAnnonce } from '../commun/annonces';

type Executer = Invoquer;

interface Proprietes {
  appels: AppelInstantane[];
  annuaire: { destinataires?: { nom: string; numero: string; genre?: string; organisation?: string | null }[]; membres?: { nom: string; numero?: string | null }[] } | null;
  executer: Executer;
  /** Reads whose failure the overlay shows in place, without a passing message (the caller's card). */
  lire?: Executer;
  bureau: boolean;
  dorsalineAppairee: boolean;
}

/** The call the overlay shows: the first ringing call while no call is current. */
export function appelEntrant(appels: AppelInstantane[]): AppelInstantane | undefined {
  return appelCourant(appels) ? undefined : appels.find((a) => a.phase === 'sonne');
}

function ligneArrivee(a: AppelInstantane): string {
  if (a.viaStandard) return typeof a.organisation === 'string' && a.organisation ? a.organisation : 'le standard du cabinet';
  return 'votre ligne directe';
}

export function SurcoucheEntrant({ appels, annuaire, executer, lire = executer, bureau, dorsalineAppairee }: Proprietes) {
  const entrant = appelEntrant(appels);
  const [affiche, setAffiche] = useState<AppelInstantane | null>(entrant ?? null);
  const [depart, setDepart] = useState<'repondu' | 'fini' | null>(null);
  // Answered from this card, the command not answered yet: the card connects before any snapshot says so.
  const [connexion, setConnexion] = useState(false);
  const [transfert, setTransfert] = useState(false);
  const [recherche, setRecherche] = useState('');
  const carte = useRef<HTMLDivElement>(null);
  const etat = useRef<HTMLParagraphElement>(null);
  const boutonRepondre = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    if (entrant) {
      if (affiche?.id !== entrant.id) {
        setConnexion(false);
        setTransfert(false);
      }
      setAffiche(entrant);
      setDepart(null);
      return;
    }
    if (!affiche) return;
    const encore = appels.find((x) => x.id === affiche.id && x.phase !== 'termine');
    setDepart(encore ? 'repondu' : 'fini');
    const m = setTimeout(() => {
      setAffiche(null);
      setDepart(null);
    }, 280);
    return () => clearTimeout(m);
  }, [entrant?.id, entrant?.phase, appels]);

  // In the transfer chooser, Escape goes back instead of refusing the call.
  useEffect(() => {
    if (!transfert) return;
    const f = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      e.stopImmediatePropagation();
      setTransfert(false);
    };
    window.addEventListener('keydown', f, true);
    return () => window.removeEventListener('keydown', f, true);
  }, [transfert]);

  // A call that starts ringing takes the keyboard on the card itself, where Enter answers and Escape
  // refuses, and where a stray Space presses nothing; a text being typed, or a screen that takes the page's
  // keys (the pad being dialled), keeps the keyboard (the call is announced aloud, and F6 reaches the card).
  // The transfer chooser's return puts it back on the card.
  useEffect(() => {
    if (!affiche || depart) return;
    const ailleurs = saisieTexte(document.activeElement) || touchesPrises();
    if (!ailleurs || carte.current?.contains(document.activeElement)) carte.current?.focus();
  }, [affiche?.id, transfert]);
  useEffect(() => {
    if (!affiche || depart) return;
    const f = (e: KeyboardEvent) => {
      if (e.key !== 'F6' || e.ctrlKey || e.metaKey || e.altKey || carte.current?.contains(document.activeElement)) return;
      e.preventDefault();
      carte.current?.focus();
    };
    window.addEventListener('keydown', f);
    return () => window.removeEventListener('keydown', f);
  }, [affiche?.id, depart]);

  const afficheCourant = affiche && entrant && entrant.id === affiche.id ? entrant : affiche;
  // Answered, however it was (this card, Enter, the banner, a notification, a global shortcut), and not
  // connected yet. An answer the core refuses (no sound on the computer, the engine failing) leaves the call
  // ringing with the answer no longer asked, and the core tells why in its passing message: the card rings
  // again, to be answered once the cause is gone.
  const enConnexion = connexion || afficheCourant?.decrocherDemande === true;
  // Answered, the answer button is disabled while the call connects: the keyboard it had goes to the card's
  // state line ("Connexion"), still on the card, where Escape refuses. Ringing again, the line is gone and
  // the keyboard it had comes back to the card, where Enter answers and Escape refuses.
  const connexionAvant = useRef(false);
  useEffect(() => {
    const avant = connexionAvant.current;
    connexionAvant.current = enConnexion;
    if (depart) return;
    if (enConnexion) {
      if (document.activeElement === boutonRepondre.current || focusPerdu()) etat.current?.focus();
    } else if (avant && focusPerdu()) carte.current?.focus();
  }, [enConnexion, depart]);

  const debut = affiche && typeof affiche.debut === 'string' ? Date.parse(affiche.debut) : null;
  const sonne = useDuree(debut);
  // The switch's card of the caller, on the desktop card: it also tells whether the caller is known.
  const organisationAffiche = affiche && typeof affiche.organisation === 'string' && affiche.organisation ? affiche.organisation : null;
  // A call on the outside SIP account never went through the switch, which has no card of it.
  const fiche = useFicheAppelant(bureau && affiche && affiche.viaStandard !== false ? affiche.id : null, organisationAffiche, lire);
  if (!affiche) return null;
  const a = afficheCourant as AppelInstantane;
  const nom = nomAffiche(a, annuaire);
  const numero = typeof a.numero === 'string' ? a.numero : '';
  const client = a.client as { url?: string | null; agence?: string | null } | null | undefined;
  const detail = detailEntrant(a, nom, dorsalineAppairee, fiche.etat === 'ok' && ficheRenseignee(fiche.f));
  const resume = resumeBureau(a.client);
  const destinataires = (annuaire?.destinataires ?? []).filter((d) => !a.organisation || !d.organisation || d.organisation === a.organisation);
  const transferable = !a.viaStandard && destinataires.length > 0;
  // The card connects from the press until the command answers; from then on the snapshot alone rules. The
  // core sends the snapshot where the answer is asked before it answers the command, and a refusal that comes
  // in between is in the latest snapshot: the card rings again even when the page never drew the answer asked.
  const repondre = () => {
    setConnexion(true);
    const fin = () => setConnexion(false);
    executer('decrocher', { id: a.id }).then(fin, fin);
  };
  const refuser = () => executer('raccrocher', { id: a.id }).catch(() => {});
  const tab = (e: KeyboardEvent) => cyclerFocus(e, carte.current);
  // The card's state line: while it rings, what rings, told by nothing (the ring is the page's to announce);
  // answered, each state it comes to is told from the line's region, there since the card came.
  const ligneEtat = (sonnant: string) => (
    <>
      {enConnexion ? null : <p class="surtitre">{sonnant}</p>}
      <RegionAnnonce annonce={enConnexion ? { texte: 'Connexion', rang: 'Connexion' } : null} classeTexte="surtitre" tabIndexTexte={-1} refTexte={etat} />
    </>
  );

  if (transfert) {
    const q = normaliser(recherche);
    const choix = destinataires.filter((d) => !q || normaliser(d.nom).includes(q) || d.numero.includes(recherche.trim()));
    return (
      <div class="surcouche-entrant" role="dialog" aria-label="Appel entrant" tabIndex={-1} ref={carte} onKeyDown={tab}>
        <p class="surtitre">Vers qui envoyer l’appel ? Sans réponse, il vous revient.</p>
        <input type="search" aria-label="Transférer à" placeholder="Transférer à" value={recherche} onInput={(e) => setRecherche((e.target as HTMLInputElement).value)} />
        <ul>
          {choix.map((d) => (
            <li key={d.numero}>
              <button
                class="ligne"
                onClick={() =>
                  executer('transfert_avant_reponse', { id: a.id, cible: d.numero }).then(
                    () => setTransfert(false),
                    () => {},
                  )
                }
              >
                {d.nom} · {d.numero}
              </button>
            </li>
          ))}
        </ul>
        <button class="lien" onClick={() => setTransfert(false)}>
          Retour
        </button>
      </div>
    );
  }

  const sousLigneEtroite = () => {
    if (!numero) return 'Numéro masqué';
    if (estPoste(numero)) return `Poste ${numeroPoste(numero)}`;
    const g = genreNumero(numero);
    return `${numeroLisible(numero)}${g ? ` · ${g.includes('mobile') ? 'mobile' : 'fixe'}` : ''}`;
  };

  return (
    <div class={`surcouche-entrant ${bureau ? 'bureau' : 'etroite'} ${depart ? `depart-${depart}` : ''}`} role="dialog" aria-label="Appel entrant" aria-keyshortcuts="F6" tabIndex={-1} ref={carte} onKeyDown={tab}>
      {bureau ? (
        <>
          {ligneEtat('Appel entrant')}
          {client?.url ? (
            <button class="lien" onClick={() => executer('ouvrir_fiche_appelant', { id: a.id }).catch(() => {})}>
              Ouvrir la fiche
            </button>
          ) : null}
          <p class="sonne">{`Sonne depuis ${sonne}`}</p>
          <Initiales nom={nom} />
          <p class="appelant">{nom}</p>
          {client?.agence ? <p class="agence">{client.agence}</p> : null}
          {detail ? <p class="detail-appel">{detail}</p> : null}
          {resume.dernierContrat ? <p class="resume-client">{resume.dernierContrat}</p> : null}
          {resume.derniereActivite ? <p class="resume-client">{resume.derniereActivite}</p> : null}
          {resume.echanges.length ? (
            <ul class="echanges" aria-label="Échanges récents">
              {resume.echanges.map((e, i) => (
                <li key={i}>{e}</li>
              ))}
            </ul>
          ) : null}
          <p class="puces">
            {!numero ? <span class="puce">Numéro masqué</span> : null}
            {typeof a.agenceAppelee === 'string' && a.agenceAppelee ? <span class="puce">{`Appel pour : ${a.agenceAppelee}`}</span> : null}
            {typeof a.transferePar === 'string' && a.transferePar ? <span class="puce">{`Transféré par ${a.transferePar}`}</span> : null}
            <span class="puce">{`sur ${ligneArrivee(a)}`}</span>
          </p>
          <FicheAppelant lecture={fiche} executer={executer} />
        </>
      ) : (
        <>
          {ligneEtat(a.viaStandard ? 'Appel entrant · ligne du cabinet' : 'Appel entrant')}
          <Initiales nom={nom} />
          <p class="appelant">{nom}</p>
          <p class="detail-appel">{sousLigneEtroite()}</p>
          {a.client
            ? resumeEtroit(a.client).map((l, i) => (
                <p key={i} class="resume-client">
                  {l}
                </p>
              ))
            : null}
        </>
      )}
      <div class="rangee">
        <button class="bouton rouge" onClick={refuser}>
          <Icone nom="raccrocher" />
          {enConnexion ? 'Raccrocher' : 'Refuser'}
        </button>
        {transferable || !bureau ? (
          <button class="bouton" disabled={!transferable} onClick={() => setTransfert(true)}>
            <Icone nom="transferer" />
            Transférer
          </button>
        ) : null}
        <button class="bouton vert" disabled={enConnexion} onClick={repondre} ref={boutonRepondre}>
          <Icone nom="appeler" />
          {bureau ? 'Décrocher' : 'Répondre'}
        </button>
      </div>
    </div>
  );
}
