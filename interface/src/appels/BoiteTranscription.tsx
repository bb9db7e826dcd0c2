// The box of a call's live transcription, shared by the call screen and the live-listening screen: the
// transcription loop while the box is shown, the last 8 segments as "{qui} : {texte}", the words being
// spoken, and the states before the first words and when the service has none for this call.
import type { ComponentChildren } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { useCoquille } from '../contexte/contexte';
import { bouclerTranscription, transcriptionVide, type EnCours } from './transcription';

export function BoiteTranscription({
  titre,
  nom,
  enCours,
}: {
  titre: string;
  /** The name shown for a segment's speaker (`qui` as the service gives it). */
  nom: (qui: string) => string;
  /** The line of the words being spoken. */
  enCours: (e: EnCours) => ComponentChildren;
}) {
  const c = useCoquille();
  const [etat, setEtat] = useState(transcriptionVide);
  useEffect(() => bouclerTranscription(c.executerSilencieux, setEtat), []);
  return (
    <section class="transcription" aria-label={titre}>
      <h3>{titre}</h3>
      {etat.indisponible ? (
        <p>Transcription indisponible pour cet appel.</p>
      ) : etat.segments.length === 0 ? (
        <p>Qor écoute : les premiers mots arrivent.</p>
      ) : (
        <ul>
          {etat.segments.slice(-8).map((s) => (
            <li key={s.seq}>{`${nom(s.qui)} : ${s.texte}`}</li>
          ))}
          {etat.enCours ? <li class="en-cours">{enCours(etat.enCours)}</li> : null}
        </ul>
      )}
    </section>
  );
}
