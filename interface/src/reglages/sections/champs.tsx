// What the sections of "Poste et standard" share: loose reads of the snapshot, a labelled field, and a
// bounded number field that writes only a valid value.
import type { ComponentChildren } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import type { Instantane, Reglages } from '../../pont/types';
import { objetOuVide as objet } from '../../pont/lectures';
import { valeurInput } from '../commun';
import { nombreBorne } from '../reglages';
import { Avis } from '../../commun/annonces';

export type Objet = Record<string, unknown>;
export { objet };
export const texte = (v: unknown): string => (typeof v === 'string' ? v : '');
/** The settings record of the snapshot (empty before the first one). */
export const reglages = (i: Instantane): Reglages => i.reglages ?? {};

export function Champ({ libelle, children, aide }: { libelle: string; children: ComponentChildren; aide?: string }) {
  return (
    <label class="champ-reglage">
      <span class="libelle">{libelle}</span>
      {children}
      {aide ? <span class="aide">{aide}</span> : null}
    </label>
  );
}

export function ChampNombre({ libelle, valeur, borne, unite, aide, envoyer }: { libelle: string; valeur: number; borne: { min: number; max: number; pas: number }; unite: string; aide?: string; envoyer: (n: number) => void }) {
  const [saisie, setSaisie] = useState(String(valeur));
  useEffect(() => setSaisie(String(valeur)), [valeur]);
  const n = nombreBorne(saisie, borne);
  return (
    <Champ libelle={`${libelle} (${unite})`} aide={aide}>
      <input
        type="number"
        inputMode="numeric"
        min={borne.min}
        max={borne.max}
        step={borne.pas}
        value={saisie}
        aria-invalid={n === null}
        onInput={(e) => setSaisie(valeurInput(e))}
        onChange={() => n !== null && n !== valeur && envoyer(n)}
      />
      {n === null ? (
        <Avis texte={`Entre ${borne.min} et ${borne.max}${borne.pas > 1 ? `, par pas de ${borne.pas}` : ''} : la valeur n’est pas enregistrée.`} role="alert" balise="span" classe="message-reglage rouge" />
      ) : null}
    </Champ>
  );
}
