// The fields and notices the screens share: a screen's header with its back button, a failure of its state,
// a switch row, a refusal under a field, a mobile number with its dialling code, and the SMS code in one box
// per digit with its countdown.
import { useEffect, useRef, useState } from 'preact/hooks';
import type { ComponentChildren } from 'preact';
import { pays } from './mobile';
import { Titre } from './titre';
import { Avis } from './annonces';

/** A screen's header: "Retour" when `retour` is given, the title, a line under it, then the screen's own
 * buttons. */
export function Entete({ titre, retour, sousTitre, children }: { titre: ComponentChildren; retour?: () => void; sousTitre?: string | null; children?: ComponentChildren }) {
  return (
    <header class="entete">
      {retour ? (
        <button class="lien" onClick={retour}>
          Retour
        </button>
      ) : null}
      <Titre>{titre}</Titre>
      {sousTitre ? <p class="detail-ligne">{sousTitre}</p> : null}
      {children}
    </header>
  );
}

/**
 * A failure of the screen's state or of its last action, read out when it appears (role "alert" unless told
 * otherwise; `null` for a notice that a screen reader reaches in its turn).
 */
export function ErreurEtat({ texte, role = 'alert' }: { texte: string | null | undefined; role?: 'alert' | 'status' | null }) {
  if (!texte) return null;
  return role ? <Avis texte={texte} role={role} classe="erreur-etat" /> : <p class="erreur-etat">{texte}</p>;
}

export function Bascule({ libelle, aide, actif, changer, desactive }: { libelle: string; aide?: ComponentChildren; actif: boolean; changer: (v: boolean) => void; desactive?: boolean }) {
  return (
    <label class="bascule">
      <span class="texte-bascule">
        <span class="titre-ligne">{libelle}</span>
        {aide ? <span class="aide">{aide}</span> : null}
      </span>
      <input type="checkbox" role="switch" checked={actif} disabled={desactive} onChange={(e) => changer((e.target as HTMLInputElement).checked)} />
    </label>
  );
}

/** A refusal shown under the field it concerns. */
export function Refus({ texte }: { texte: string | null }) {
  return <Avis texte={texte} role="alert" classe="erreur-formulaire" />;
}

export function ChampMobile({
  libelle,
  valeur,
  indicatif,
  changer,
  changerIndicatif,
  aide,
  premier,
  children,
}: {
  libelle: string;
  valeur: string;
  indicatif: number;
  changer: (v: string) => void;
  changerIndicatif: (i: number) => void;
  aide?: string;
  /** The field the screen gives the keyboard to when it opens. */
  premier?: boolean;
  children?: ComponentChildren;
}) {
  return (
    <div class="champ-acces">
      <label for="mobile-acces">{libelle}</label>
      {aide ? <p class="aide-acces">{aide}</p> : null}
      <div class="rangee-mobile">
        <select aria-label="Indicatif" value={String(indicatif)} onChange={(e) => changerIndicatif(Number((e.target as HTMLSelectElement).value))}>
          {pays.map((p, i) => (
            <option key={p.nom} value={String(i)}>{`${p.nom} ${p.indicatif}`}</option>
          ))}
        </select>
        <input id="mobile-acces" type="tel" autoComplete="tel" autoFocus={premier} value={valeur} onInput={(e) => changer((e.target as HTMLInputElement).value)} />
      </div>
      {children}
    </div>
  );
}

/** One box per digit; typing moves on, a pasted code fills the boxes. */
export function ChampCode({ valeur, changer, chiffres = 6 }: { valeur: string; changer: (v: string) => void; chiffres?: number }) {
  const boites = useRef<(HTMLInputElement | null)[]>([]);
  const ecrire = (i: number, texte: string) => {
    const c = texte.replace(/\D/g, '');
    const tab = Array.from({ length: chiffres }, (_, k) => valeur[k] ?? '');
    if (c.length > 1) {
      for (let k = 0; k < c.length && i + k < chiffres; k++) tab[i + k] = c[k];
      changer(tab.join('').replace(/\s/g, ''));
      boites.current[Math.min(chiffres - 1, i + c.length)]?.focus();
      return;
    }
    tab[i] = c;
    changer(tab.join(''));
    if (c && i < chiffres - 1) boites.current[i + 1]?.focus();
  };
  return (
    <div class="code-sms" role="group" aria-label="Code reçu par SMS">
      {Array.from({ length: chiffres }, (_, i) => (
        <input
          key={i}
          ref={(e) => {
            boites.current[i] = e;
          }}
          aria-label={`Chiffre ${i + 1}`}
          inputMode="numeric"
          autoComplete={i === 0 ? 'one-time-code' : 'off'}
          maxLength={chiffres}
          value={valeur[i] ?? ''}
          onInput={(e) => ecrire(i, (e.target as HTMLInputElement).value)}
          onKeyDown={(e) => {
            if (e.key === 'Backspace' && !valeur[i] && i > 0) boites.current[i - 1]?.focus();
          }}
        />
      ))}
    </div>
  );
}

/** Seconds left before the code may be sent again, counting down each second from `depart`. */
export function useDecompte(depart: number, relance: number): number {
  const [reste, setReste] = useState(depart);
  useEffect(() => {
    setReste(depart);
    const m = setInterval(() => setReste((r) => (r > 0 ? r - 1 : 0)), 1000);
    return () => clearInterval(m);
  }, [depart, relance]);
  return reste;
}

export function texteDecompte(secondes: number): string {
  return `${Math.floor(secondes / 60)}:${String(secondes % 60).padStart(2, '0')}`;
}
