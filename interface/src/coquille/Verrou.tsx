// The lock hook of the root and the page that replaces the shell while the lock is engaged.
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import type { Backend } from '../pont/types';
import { apresPremiereLecture, clePasskey, cleReglagesAppareil, etatInitial, lireReglagesAppareil, texteAttente, texteEssais, verrouillerAuRetour, type EtatCode, type EtatVerrou } from './verrou';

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
    return ((await b.appeler<EtatCode>('code_app_etat', {})) ?? {}) as EtatCode;
  } catch {
    return null;
  }
}

export function useVerrou(b: Backend): { etat: EtatVerrou; deverrouiller: () => void; reessayer: () => void; code: EtatCode | null } {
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

  return { etat, deverrouiller, reessayer: demarrer, code };
}

export function PageVerrou({ etat, code, b, deverrouiller, reessayer }: { etat: EtatVerrou; code: EtatCode | null; b: Backend; deverrouiller: () => void; reessayer: () => void }) {
  const [saisie, setSaisie] = useState('');
  const [echec, setEchec] = useState<{ essais?: number; jusqua?: number | null; bloque?: boolean } | null>(null);
  const [maintenant, setMaintenant] = useState(Date.now());

  // Without a lock code, the system is asked at once (it offers its own password).
  const confirmer = useCallback(() => {
    b.appeler('biometrie_confirmer', { raison: 'Déverrouiller Tarvenn' }).then(
      () => deverrouiller(),
      () => {},
    );
  }, [b, deverrouiller]);
  const sansCode = etat === 'verrouille' && !code?.defini;
  useEffect(() => {
    if (sansCode) confirmer();
  }, [sansCode]);

  useEffect(() => {
    if (!echec?.jusqua) return;
    const m = setInterval(() => setMaintenant(Date.now()), 1000);
    return () => clearInterval(m);
  }, [echec?.jusqua]);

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

  const attente = echec?.jusqua && echec.jusqua > maintenant ? echec.jusqua - maintenant : 0;
  const verifier = async (valeur: string) => {
    setSaisie('');
    try {
      const r = (await b.appeler<{ ok?: boolean; essaisRestants?: number; bloqueJusqua?: number | null; verrouille?: boolean }>('code_app_verifier', { code: valeur })) ?? {};
      if (r.ok) {
        deverrouiller();
        return;
      }
      setEchec({ essais: r.essaisRestants, jusqua: r.bloqueJusqua ?? null, bloque: r.verrouille === true });
    } catch {
      setEchec({});
    }
  };

  if (!code?.defini)
    return (
      <main class="page-verrou">
        <h1>Tarvenn est verrouillée</h1>
        <p>Déverrouillez pour lire vos messages. Les appels entrants sonnent quand même.</p>
        <button class="lien" onClick={confirmer}>
          Utiliser le mot de passe
        </button>
      </main>
    );

  return (
    <main class="page-verrou">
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
          const v = (e.target as HTMLInputElement).value.replace(/\D/g, '').slice(0, 4);
          setSaisie(v);
          if (v.length === 4) verifier(v);
        }}
      />
      {echec ? <p class="erreur-etat">Code incorrect</p> : null}
      {attente > 0 ? <p>{texteAttente(attente)}</p> : null}
      {echec?.essais !== undefined ? <p>{texteEssais(echec.essais)}</p> : null}
      {echec?.bloque ? <p>Code bloqué : reconnectez-vous avec le code reçu par SMS</p> : null}
    </main>
  );
}
