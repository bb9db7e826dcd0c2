// The root's effects that do not draw anything: the passing message, the theme, what the host is told of
// the window and the host's single-fact events. The calls' own effects (listening sessions, missed calls
// marked seen) are the calls folder's (`appels/effetsAppels.ts`).
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { surEvenementPage, surLienV2 } from '../pont/evenements';
import { reprendreApresVisio } from '../pont/garde';
import type { Backend, Instantane } from '../pont/types';
import { themeEffectif } from './bandeaux';
import type { Demande } from './demande';
import { traiterLien } from './liens';

export interface MessagePassant {
  texte: string;
  ton: 'neutre' | 'rouge';
  /** Which message this is since the page started: the same text shown again is still a new message. */
  rang: number;
}

/** The passing message at the bottom of the page: a new one replaces the last; each goes after 4.2 s. */
export function useMessagePassant() {
  const [message, setMessage] = useState<MessagePassant | null>(null);
  const minuteur = useRef<ReturnType<typeof setTimeout> | null>(null);
  const rang = useRef(0);
  const montrer = useCallback((texte: string, ton: 'neutre' | 'rouge' = 'neutre') => {
    rang.current += 1;
    setMessage({ texte, ton, rang: rang.current });
    if (minuteur.current) clearTimeout(minuteur.current);
    minuteur.current = setTimeout(() => setMessage(null), 4200);
  }, []);
  return { message, montrer, fermer: () => setMessage(null) };
}

/** Theme: the URL's, else the setting's, else the system's, followed live; large text from the settings. */
export function useTheme(reglages: Instantane['reglages'] | undefined): void {
  const [systemeSombre, setSystemeSombre] = useState(() => !!window.matchMedia?.('(prefers-color-scheme: dark)').matches);
  useEffect(() => {
    const m = window.matchMedia?.('(prefers-color-scheme: dark)');
    const f = () => setSystemeSombre(!!m?.matches);
    m?.addEventListener?.('change', f);
    return () => m?.removeEventListener?.('change', f);
  }, []);
  useEffect(() => {
    const parametre = new URLSearchParams(window.location.search).get('theme');
    document.documentElement.dataset.theme = themeEffectif(parametre, reglages?.theme, systemeSombre);
    document.documentElement.classList.toggle('texte-grand', reglages?.grandTexte === true);
  }, [reglages?.theme, reglages?.grandTexte, systemeSombre]);
}

/** Keeps the host informed of the page's visibility and focus; the mini line tells it it is shown. */
export function useFenetreHote(b: Backend, mini: boolean): void {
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
}

/** Single-fact events of the native side: each becomes a request to the shell, a message or a lock. */
export function useEvenementsHote(b: Backend, mini: boolean, montrerMessage: (t: string) => void, demander: (d: Demande) => void, verrouiller: () => void): void {
  const verrouRef = useRef(verrouiller);
  verrouRef.current = verrouiller;
  useEffect(() => {
    if (mini) return;
    const arrets = [
      b.surEvenement('composer', () => demander({ genre: 'composer' })),
      b.surEvenement('transferer', () => demander({ genre: 'transferer' })),
      b.surEvenement('ouvrir_fil', (d) => {
        if (typeof d === 'string' && d) demander({ genre: 'fil', id: d });
      }),
      b.surLien((l) => {
        const numero = (l as { numero?: unknown } | null)?.numero;
        if (typeof numero === 'string' && numero) demander({ genre: 'composer', numero });
      }),
      surLienV2(b.appeler, (lien) => {
        b.appeler('v2_session_etat', {})
          .catch(() => null)
          .then((s) => traiterLien(b.appeler, lien, s?.ouverte === true, window.sessionStorage))
          .then((r) => {
            if (!r) return;
            if (r.genre === 'navigateur') b.appeler('ouvrir_externe', { url: r.url }).catch(() => {});
            else if (r.genre === 'message') {
              montrerMessage(r.texte);
              if (r.fil) demander({ genre: 'fil', id: r.fil });
            } else if (r.genre === 'inscription') demander({ genre: 'inscription' });
            else demander({ genre: 'discussions', inscription: r.inscription });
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
}
