// The lock hook of the root and the page that replaces the shell while the lock is engaged.
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { ErreurEtat } from '../commun/champs';
import type { Backend } from '../pont/types';
import { apresPremiereLecture, apresReconnexionSms, clePasskey, cleReglagesAppareil, etatInitial, lireReglagesAppareil, texteAttente, texteEssais, verrouillerAuRetour, type EtatCode, type EtatVerrou } from '../contexte/verrou';
import { useBureau } from './largeur';

function lireStockage(cle: string): string | null {
  try {
    return window.localStorage.getItem(cle);
  } catch {
    return null;
  }
}

function protectionLocale(): boolean {
  return lireReglagesAppareil(lireStockage(cleReglagesAppareil)).verrou.actif || lireStockage(clePasskey) !== null;
}

async function lireCode(b: Backend): Promise<EtatCode | null> {
  try {
    return (await b.appeler('code_app_etat', {})) ?? {};
  } catch {
    return null;
  }
}

export function useVerrou(b: Backend): {
  etat: EtatVerrou;
  deverrouiller: () => void;
  reessayer: () => void;
  verrouiller: () => void;
  apresReconnexion: () => Promise<void>;
  code: EtatCode | null;
} {
  const [etat, setEtat] = useState<EtatVerrou>(() => etatInitial(protectionLocale()));
  const [code, setCode] = useState<EtatCode | null>(null);
  const cacheLe = useRef<number | null>(null);

  const demarrer = useCallback(async () => {
    const locale = protectionLocale();
    const avant = etatInitial(locale);
    setEtat(avant);
    const c = await lireCode(b);
    setCode(c);
    setEtat(apresPremiereLecture(avant, c, b.natif, locale));
  }, [b]);

  useEffect(() => {
    demarrer();
  }, [demarrer]);

  useEffect(() => {
    const visibilite = async () => {
      if (document.visibilityState === 'hidden') {
        cacheLe.current = Date.now();
        return;
      }
      const depuis = cacheLe.current;
      cacheLe.current = null;
      if (depuis === null) return;
      const reglages = lireReglagesAppareil(lireStockage(cleReglagesAppareil));
      const c = await lireCode(b);
      const protection = protectionLocale() || c?.defini === true;
      if (verrouillerAuRetour(protection, depuis, Date.now(), reglages.verrou.delai, window.__tarvennAppelVu) || c?.verrouille === true) {
        setCode(c);
        setEtat('verrouille');
      }
    };
    document.addEventListener('visibilitychange', visibilite);
    return () => document.removeEventListener('visibilitychange', visibilite);
  }, [b]);

  const deverrouiller = useCallback(async () => {
    const c = await lireCode(b);
    if (c === null) setEtat(b.natif ? 'erreur' : 'libre');
    else if (c.verrouille !== true) setEtat('libre');
  }, [b]);

  const verrouiller = useCallback(async () => {
    setCode(await lireCode(b));
    setEtat('verrouille');
  }, [b]);

  // The SMS sign-in opened over the lock has ended.
  const apresReconnexion = useCallback(async () => {
    const c = await lireCode(b);
    setCode(c);
    let stockage: Storage | null = null;
    try {
      stockage = window.localStorage;
    } catch {
      stockage = null;
    }
    setEtat(apresReconnexionSms(c, stockage));
    window.dispatchEvent(new CustomEvent('tarvenn:session-v2'));
  }, [b]);

  return { etat, deverrouiller, reessayer: demarrer, verrouiller, apresReconnexion, code };
}

const raisonsRepli = new Set(['bloque', 'sans_verrouillage', 'biometrie_absente', 'indisponible', 'erreur']);

function instant(t: unknown): number | null {
  if (typeof t === 'number') return t;
  if (typeof t === 'string' && t) {
    const ms = Date.parse(t);
    return Number.isNaN(ms) ? null : ms;
  }
  return null;
}

type Vue = 'biometrie' | 'repli' | 'code';

export function PageVerrou({ etat, code, b, deverrouiller, reessayer }: { etat: EtatVerrou; code: EtatCode | null; b: Backend; deverrouiller: () => void; reessayer: () => void }) {
  const [saisie, setSaisie] = useState('');
  const [echec, setEchec] = useState<{ essais?: number | null; jusqua?: number | null; bloque?: boolean } | null>(null);
  const [maintenant, setMaintenant] = useState(Date.now());
  const [type, setType] = useState<string | null>(null);
  const [repli, setRepli] = useState(false);
  const etroit = !useBureau();

  // Asks the system (on this host the session password, through the owner confirmation).
  const confirmer = useCallback(() => {
    b.appeler('biometrie_confirmer', { raison: 'Déverrouiller Tarvenn' }).then(
      (r) => {
        if (r === true || (typeof r === 'object' && r?.ok === true)) deverrouiller();
        else if (typeof r === 'object' && r && raisonsRepli.has(String(r.raison))) setRepli(true);
      },
      () => setRepli(true),
    );
  }, [b, deverrouiller]);

  useEffect(() => {
    if (etat !== 'verrouille') return;
    let actif = true;
    b.appeler('biometrie_etat', {}).then(
      (r) => actif && setType(typeof r?.type === 'string' ? r.type : 'aucun'),
      () => actif && setType('aucun'),
    );
    return () => {
      actif = false;
    };
  }, [etat, b]);

  const biometrie = type !== null && type !== 'aucun';
  const codeDefini = code?.defini === true;
  // Unless a code is defined and no biometrics exists, the system is asked at once.
  useEffect(() => {
    if (etat === 'verrouille' && type !== null && !(codeDefini && !biometrie)) confirmer();
  }, [etat, type, codeDefini]);

  const jusqua = echec?.jusqua ?? instant(code?.bloqueJusqua);
  useEffect(() => {
    if (!jusqua) return;
    const m = setInterval(() => setMaintenant(Date.now()), 1000);
    return () => clearInterval(m);
  }, [jusqua]);

  if (etat === 'inconnu') return <main class="page-verrou" aria-busy="true" />;
  if (etat === 'erreur')
    return (
      <main class="page-verrou">
        <h1>Tarvenn est verrouillée</h1>
        <p>L'application n'a pas pu vérifier sa protection. Réessayez dans un instant.</p>
        <button class="bouton" onClick={reessayer}>
          Réessayer
        </button>
      </main>
    );
  if (type === null) return <main class="page-verrou" aria-busy="true" />;

  const vue: Vue = codeDefini && (repli || !biometrie || code?.verrouille === true || jusqua !== null) ? 'code' : repli ? 'repli' : 'biometrie';
  const attente = jusqua && jusqua > maintenant ? jusqua - maintenant : 0;
  const bloque = echec?.bloque === true || code?.verrouille === true;
  const verifier = async (valeur: string) => {
    setSaisie('');
    try {
      const r = (await b.appeler('code_app_verifier', { code: valeur })) ?? {};
      if (r.ok) {
        deverrouiller();
        return;
      }
      setEchec({ essais: r.essaisRestants ?? null, jusqua: instant(r.bloqueJusqua), bloque: r.verrouille === true });
    } catch {
      setEchec({});
    }
  };
  const pied = etroit ? <p class="pied-verrou">Réglages › Confidentialité › Verrouiller l'app : immédiatement, après 1 minute, après 15 minutes.</p> : null;
  const cadenas = (
    <svg class="cadenas" viewBox="0 0 24 24" width="40" height="40" aria-hidden="true">
      <path d="M6 11h12v9H6zM8 11V8a4 4 0 0 1 8 0v3" fill="none" stroke="currentColor" stroke-width="2" />
    </svg>
  );

  if (vue === 'biometrie')
    return (
      <main class="page-verrou">
        {cadenas}
        <h1>Tarvenn est verrouillée</h1>
        <p>Déverrouillez pour lire vos messages. Les appels entrants sonnent quand même.</p>
        {biometrie ? (
          <button class="bouton" aria-label="Déverrouiller avec le mot de passe de session" onClick={confirmer}>
            Déverrouiller
          </button>
        ) : null}
        <button class="lien" onClick={confirmer}>
          Utiliser le mot de passe
        </button>
        {pied}
      </main>
    );

  if (vue === 'repli')
    return (
      <main class="page-verrou">
        {cadenas}
        <h1>{type === 'empreinte' ? 'Empreinte non reconnue' : type === 'visage' ? 'Visage non reconnu' : 'Vérification non aboutie'}</h1>
        <p>Après trois essais, Tarvenn passe au code de l'ordinateur. Ce code reste sur l'ordinateur : Tarvenn ne le voit pas.</p>
        <button class="bouton" onClick={confirmer}>
          Saisir le code de l'ordinateur
        </button>
        {biometrie ? (
          <button class="lien" onClick={confirmer}>
            Réessayer avec le mot de passe de session
          </button>
        ) : null}
        {pied}
      </main>
    );

  return (
    <main class="page-verrou">
      {cadenas}
      <h1>Déverrouiller Tarvenn</h1>
      <p>Saisissez votre code Tarvenn à 4 chiffres.</p>
      <input
        aria-label="Code à 4 chiffres"
        inputMode="numeric"
        type="password"
        maxLength={4}
        disabled={attente > 0}
        value={saisie}
        onInput={(e) => {
          const el = e.target as HTMLInputElement;
          const v = el.value.replace(/\D/g, '').slice(0, 4);
          el.value = v;
          setSaisie(v);
          if (v.length === 4) verifier(v);
        }}
      />
      {echec ? <ErreurEtat texte="Code incorrect" role={null} /> : null}
      {attente > 0 ? <p>{texteAttente(attente)}</p> : null}
      {typeof echec?.essais === 'number' ? <p>{texteEssais(echec.essais)}</p> : null}
      {bloque ? (
        <>
          <p>Code bloqué : reconnectez-vous avec le code reçu par SMS</p>
          <button class="bouton" onClick={() => window.dispatchEvent(new CustomEvent('tarvenn:reconnexion-sms'))}>
            Recevoir un code par SMS
          </button>
        </>
      ) : null}
      {biometrie ? (
        <button class="lien" onClick={confirmer}>
          Réessayer avec l'empreinte
        </button>
      ) : null}
      {pied}
    </main>
  );
}
