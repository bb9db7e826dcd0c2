// The root of the page: receives and keeps the snapshot, shows the start and failure screens, the mini line,
// the passing messages, the incoming-call overlay, and the shell.
import { useCallback, useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { backend } from '../pont/backend';
import { invoquerDirect } from '../pont/canal';
import { texteErreur } from '../pont/lectures';
import type { AppelInstantane, Instantane } from '../pont/types';
import { surEvenementPage, surLienV2 } from '../pont/evenements';
import { textePeripheriquesManquants, themeEffectif } from './bandeaux';
import { Coquille, type Demande } from './Coquille';
import { fileAutorisations, textesCartes, type Carte } from './autorisations';
import { lirePlateforme } from './plateforme';
import { installerClavier } from './clavier';
import { traiterLien } from './liens';
import { BanniereMiseAJour, useMiseAJour } from './MiseAJour';
import { BanniereNotifications, useNotificationsSysteme } from './Notifications';
import { PageVerrou, useVerrou } from './Verrou';
import type { Ecran } from './navigation';
import { fabrique, texteEcranAbsent } from './registre';
import { SurcoucheEntrant } from '../appels/Entrant';
import { nomAffiche } from '../appels/appel';
import { reprendreApresVisio } from '../pont/garde';
import { modesSupervision, reecrireEcoutes, type ModeEcoute } from '../appels/ecoute';
import { estSucces } from '../pont/lectures';

const texteDeclare = 'Ce poste est déclaré par le cabinet : ses lignes se règlent dans la console.';

export interface MessagePassant {
  texte: string;
  ton: 'neutre' | 'rouge';
}

declare global {
  interface Window {
    __tarvennAppelVu?: number;
  }
}

function Logo() {
  return (
    <svg class="logo" viewBox="0 0 32 32" width="48" height="48" aria-hidden="true">
      <rect x="2" y="2" width="28" height="28" rx="8" fill="currentColor" />
      <path d="M10 11h12M16 11v12" stroke="var(--fond)" stroke-width="3" stroke-linecap="round" />
    </svg>
  );
}

export function nomAppel(a: AppelInstantane, annuaire?: unknown): string {
  return nomAffiche(a, annuaire as Parameters<typeof nomAffiche>[1]);
}

export function Racine() {
  const b = useMemo(() => backend(), []);
  const [instantane, setInstantane] = useState<Instantane | null>(null);
  const [echecEtat, setEchecEtat] = useState<string | null>(null);
  const [delaiDepasse, setDelaiDepasse] = useState(false);
  const [message, setMessage] = useState<MessagePassant | null>(null);
  const [annonce, setAnnonce] = useState('');
  const [version, setVersion] = useState<string | null>(null);
  const minuteurMessage = useRef<ReturnType<typeof setTimeout> | null>(null);
  const sonnaient = useRef(new Set<string>());
  const mini = useMemo(() => new URLSearchParams(window.location.search).get('vue') === 'mini', []);
  const verrou = useVerrou(b);
  const verrouRef = useRef(verrou.verrouiller);
  verrouRef.current = verrou.verrouiller;
  const [demande, setDemande] = useState<Demande | null>(null);
  const [largeurBureau, setLargeurBureau] = useState(() => window.innerWidth >= 520);
  useEffect(() => {
    const f = () => setLargeurBureau(window.innerWidth >= 520);
    window.addEventListener('resize', f);
    return () => window.removeEventListener('resize', f);
  }, []);
  const [systemeSombre, setSystemeSombre] = useState(() => !!window.matchMedia?.('(prefers-color-scheme: dark)').matches);

  const montrerMessage = useCallback((texte: string, ton: 'neutre' | 'rouge' = 'neutre') => {
    setMessage({ texte, ton });
    if (minuteurMessage.current) clearTimeout(minuteurMessage.current);
    minuteurMessage.current = setTimeout(() => setMessage(null), 4200);
  }, []);

  const executer = useCallback(
    async <T,>(nom: string, args?: Record<string, unknown>): Promise<T> => {
      try {
        return await b.appeler<T>(nom, args);
      } catch (e) {
        const t = texteErreur(e);
        if (t && t !== texteDeclare) montrerMessage(t, 'rouge');
        throw e;
      }
    },
    [b, montrerMessage],
  );

  // Listening sessions are rewritten before the snapshot is kept, with the mode the switch reports.
  const brut = useRef<Instantane | null>(null);
  const modesEcoute = useRef(new Map<string, ModeEcoute>());
  useEffect(() => {
    const recevoir = (i: Instantane) => {
      if (i && Array.isArray(i.appels) && i.appels.length) window.__tarvennAppelVu = Date.now();
      brut.current = i;
      setInstantane(i ? reecrireEcoutes(i, modesEcoute.current) : i);
    };
    const arret = b.abonner(recevoir);
    b.appeler<Instantane>('etat', {}).then(recevoir, (e) => setEchecEtat(texteErreur(e)));
    b.appeler<unknown>('version_appli', {}).then(
      (v) => setVersion(typeof v === 'string' && v !== '' ? v : null),
      () => {},
    );
    const minuteur = setTimeout(() => setDelaiDepasse(true), 4500);
    const arretMessage = b.surEvenement('message', (d) => {
      if (typeof d === 'string' && d) montrerMessage(d);
    });
    if (b.natif && !mini) invoquerDirect('plugin:window|set_size', { largeur: 1100, hauteur: 700 }).catch(() => {});
    return () => {
      arret();
      arretMessage();
      clearTimeout(minuteur);
    };
  }, [b, mini, montrerMessage]);

  // Keeping the host informed of visibility and focus.
  useEffect(() => {
    if (mini) return;
    const visible = () => b.appeler('messagerie_premier_plan', { visible: document.visibilityState === 'visible' }).catch(() => {});
    const focus = (actif: boolean) => () => b.appeler('fenetre_active', { active: actif }).catch(() => {});
    visible();
    b.appeler('fenetre_active', { active: document.hasFocus() }).catch(() => {});
    const surFocus = focus(true);
    const surFlou = focus(false);
    document.addEventListener('visibilitychange', visible);
    window.addEventListener('focus', surFocus);
    window.addEventListener('blur', surFlou);
    return () => {
      document.removeEventListener('visibilitychange', visible);
      window.removeEventListener('focus', surFocus);
      window.removeEventListener('blur', surFlou);
    };
  }, [b, mini]);

  useEffect(() => {
    if (!mini) return;
    b.appeler('mini_fenetre', { active: false }).catch(() => {});
  }, [b, mini]);

  // Theme: the URL's, else the setting's, else the system's, followed live; large text from the settings.
  useEffect(() => {
    const m = window.matchMedia?.('(prefers-color-scheme: dark)');
    const f = () => setSystemeSombre(!!m?.matches);
    m?.addEventListener?.('change', f);
    return () => m?.removeEventListener?.('change', f);
  }, []);
  const reglages = (instantane?.reglages ?? null) as { theme?: unknown; grandTexte?: unknown } | null;
  useEffect(() => {
    const parametre = new URLSearchParams(window.location.search).get('theme');
    document.documentElement.dataset.theme = themeEffectif(parametre, reglages?.theme, systemeSombre);
    document.documentElement.classList.toggle('texte-grand', reglages?.grandTexte === true);
  }, [reglages?.theme, reglages?.grandTexte, systemeSombre]);

  // Single-fact events of the native side.
  useEffect(() => {
    if (mini) return;
    const arrets = [
      b.surEvenement('composer', () => setDemande({ genre: 'composer' })),
      b.surEvenement('transferer', () => setDemande({ genre: 'transferer' })),
      b.surEvenement('ouvrir_fil', (d) => {
        if (typeof d === 'string' && d) setDemande({ genre: 'fil', id: d });
      }),
      b.surLien((l) => {
        const numero = (l as { numero?: unknown } | null)?.numero;
        if (typeof numero === 'string' && numero) setDemande({ genre: 'composer', numero });
      }),
      surLienV2(b.appeler, (lien) => {
        b.appeler<{ ouverte?: boolean }>('v2_session_etat', {})
          .catch(() => null)
          .then((s) => traiterLien(b.appeler, lien, s?.ouverte === true, window.sessionStorage))
          .then((r) => {
            if (!r) return;
            if (r.genre === 'navigateur') b.appeler('ouvrir_externe', { url: r.url }).catch(() => {});
            else if (r.genre === 'message') {
              montrerMessage(r.texte);
              if (r.fil) setDemande({ genre: 'fil', id: r.fil });
            } else if (r.genre === 'inscription') setDemande({ genre: 'inscription' });
            else setDemande({ genre: 'discussions', inscription: r.inscription });
          });
      }),
      surEvenementPage('position_v2', () => {}),
      // Events of mobile hosts, harmless here: the host may lock the page or ask to resume a held call.
      b.surEvenement('verrou', (d) => {
        if (d === 'oui') verrouRef.current();
      }),
      b.surEvenement('reprendre_a_confirmer', (d) => {
        if (typeof d === 'string' && d) reprendreApresVisio(b.appeler, d).catch(() => {});
      }),
    ];
    return () => arrets.forEach((f) => f());
  }, [b, mini, montrerMessage]);

  // While a listening session is open and answered, the switch's supervision names its mode every 5 s;
  // with the device setting on, a ringing listening session is answered once by itself.
  const ecouteOuverte = (instantane?.appels ?? []).some((a) => a.ecoute === true && a.phase !== 'sonne' && a.phase !== 'termine');
  useEffect(() => {
    if (!ecouteOuverte) return;
    const lire = () =>
      b.appeler<{ statut: number; corps: { supervision?: { mode?: string } } | null }>('api_poste', { methode: 'GET', chemin: '/postes/supervision' }).then(
        (r) => {
          const mode = r && estSucces(r) ? modesSupervision[String(r.corps?.supervision?.mode)] : undefined;
          const i = brut.current;
          if (!mode || !i) return;
          for (const a of i.appels ?? []) if (typeof a.nom === 'string' && /^(Écoute|Souffle|Intervention) de /.test(a.nom)) modesEcoute.current.set(a.id, mode);
          setInstantane(reecrireEcoutes(i, modesEcoute.current));
        },
        () => {},
      );
    lire();
    const m = setInterval(lire, 5000);
    return () => clearInterval(m);
  }, [b, ecouteOuverte]);
  const decroches = useRef(new Set<string>());
  useEffect(() => {
    let auto = false;
    try {
      auto = localStorage.getItem('tarvenn.ecoutes.decrocherAuto') === '1';
    } catch {
      auto = false;
    }
    if (!auto) return;
    for (const a of instantane?.appels ?? [])
      if (a.ecoute === true && a.phase === 'sonne' && !decroches.current.has(a.id)) {
        decroches.current.add(a.id);
        b.appeler('decrocher', { id: a.id }).catch(() => {});
      }
  }, [b, instantane]);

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
    const f = () => {
      const fabriquer = fabrique('inscription');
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
    window.addEventListener('tarvenn:reconnexion-sms', f);
    return () => window.removeEventListener('tarvenn:reconnexion-sms', f);
  }, [montrerMessage, verrou.apresReconnexion]);

  // Missed calls are marked seen while the page is shown and not locked.
  const manques = Number(instantane?.manquesNonVus ?? 0);
  useEffect(() => {
    if (mini || verrou.etat !== 'libre') return;
    const marquer = () => {
      if (manques > 0 && document.visibilityState === 'visible' && document.hasFocus()) b.appeler('marquer_manques_vus', {}).catch(() => {});
    };
    marquer();
    window.addEventListener('focus', marquer);
    document.addEventListener('visibilitychange', marquer);
    return () => {
      window.removeEventListener('focus', marquer);
      document.removeEventListener('visibilitychange', marquer);
    };
  }, [b, mini, manques, verrou.etat]);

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

  useEffect(() => {
    for (const a of appels) {
      if (a.phase === 'sonne' && !sonnaient.current.has(a.id)) setAnnonce(`Appel entrant de ${nomAppel(a, instantane?.annuaire)}`);
    }
    sonnaient.current = new Set(appels.filter((a) => a.phase === 'sonne').map((a) => a.id));
  }, [appels]);

  useEffect(() => {
    if (mini) return;
    return installerClavier(() => ({ instantane, executer, verrouille: verrou.etat !== 'libre' }));
  }, [mini, instantane, executer, verrou.etat]);

  if (mini) return <div class="ligne-mini" role="status" />;

  if (!instantane) {
    if (!delaiDepasse) return <p class="lecteur-ecran">Chargement du poste…</p>;
    return (
      <main class="panneau-echec">
        <Logo />
        <h1>Le poste ne répond pas</h1>
        <p>
          Le cœur de l’application n’a pas répondu. Fermez puis relancez Tarvenn Phone ; si cela persiste, vérifiez que le moteur d’appel est installé et que le dossier du poste est accessible.
        </p>
        <button class="bouton" onClick={() => window.location.reload()}>
          Réessayer
        </button>
        {echecEtat ? <p class="erreur-etat">{echecEtat}</p> : null}
      </main>
    );
  }

  const versionAffichee = version && version !== instantane.version ? version : (instantane.version ?? '');
  const manquants = textePeripheriquesManquants(instantane.peripheriques?.manquants);

  return (
    <>
      <p class="lecteur-ecran" aria-live="assertive">
        {annonce}
      </p>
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
          {manquants ? (
            <div class="banniere" role="status">
              {manquants}
            </div>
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
      {carte ? (
        <div class="carte-autorisation" role="dialog" aria-label={textesCartes[carte.genre].titre}>
          <h2>{textesCartes[carte.genre].titre}</h2>
          <p>{textesCartes[carte.genre].raison}</p>
          <div class="rangee">
            <button class="lien" onClick={carte.refuser}>
              Pas maintenant
            </button>
            <button class="bouton vert" onClick={carte.autoriser}>
              Autoriser
            </button>
          </div>
        </div>
      ) : null}
      <SurcoucheEntrant
        appels={appels}
        annuaire={(instantane.annuaire ?? null) as Parameters<typeof SurcoucheEntrant>[0]['annuaire']}
        executer={executer}
        bureau={largeurBureau}
        dorsalineAppairee={instantane.dorsaline?.appaire === true}
      />
      {message ? (
        <div class={`message-passant ${message.ton}`} role="status">
          <span>{message.texte}</span>
          <button class="lien" onClick={() => setMessage(null)}>
            Fermer
          </button>
        </div>
      ) : null}
    </>
  );
}
