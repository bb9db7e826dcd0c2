// One message of a personal thread: the text (its links live only once the message was screened), the file
// or the voice note read and decrypted on demand, the screening's warnings and the blurred picture, and the
// offers to translate or transcribe through Qor.
import { useEffect, useState } from 'preact/hooks';
import { useCoquille } from '../contexte/contexte';
import { Icone } from '../contexte/Icone';
import { erreurE2e } from '../espace/commun';
import * as Filtre from '../espace/filtrage';
import type * as R from '../espace/regles';
import { octets, telecharger } from '../pont/binaire';
import { TraduirePersonnel } from './ActionsConversation';
import { appuiLong } from './appuiLong';
import { memorise } from './composeur';
import * as F from './fils';
import { TexteLiens } from './PartieSpeciale';
import { TranscrirePersonnel } from './QorPersonnel';
import { TexteMisEnForme } from './TexteMisEnForme';
import { Avis } from '../commun/annonces';

export function Barres({ barres }: { barres: number[] }) {
  return (
    <span class="onde-vocal" aria-hidden="true">
      {barres.map((b, i) => (
        <span key={i} style={{ height: `${Math.max(8, Math.round(b * 100))}%` }} />
      ))}
    </span>
  );
}

/** The screening of one received message: the verdict (prudent when the command failed, with its text),
 * the picture read to judge it, and whether the user asked to see it. */
export interface Filtrage {
  verdict: Filtre.Verdict;
  erreur: string | null;
  image: string | null;
  revelee: boolean;
}

/** One message; drawn again only when the message, its screening or what it calls changes. */
export const BullePersonnelle = memorise(function BullePersonnelle({ m, filtrage, reveler }: { m: R.MessageAffiche; filtrage?: Filtrage; reveler: (id: string) => void }) {
  const c = useCoquille();
  const [lecteur, setLecteur] = useState<HTMLAudioElement | null>(null);
  useEffect(() => () => lecteur?.pause(), [lecteur]);
  const ouvrir = async () => {
    if (!m.piece) return;
    let b64: string;
    try {
      b64 = await c.executerSilencieux('e2e_lire_piece', { descripteur: m.piece.descripteur });
    } catch (e) {
      return c.message(erreurE2e(e), 'rouge');
    }
    const url = URL.createObjectURL(new Blob([octets(b64)], { type: m.piece.typeMime || 'application/octet-stream' }));
    if (m.vocal) {
      const a = new Audio(url);
      setLecteur(a);
      await a.play().catch(() => c.message("La lecture n'a pas démarré.", 'rouge'));
      return;
    }
    telecharger(url, m.piece.nom);
  };
  return (
    <li class={`bulle ${m.moi ? 'moi' : ''} ${m.enAttente ? 'en-attente' : ''}`} data-id={m.id} {...appuiLong}>
      {!m.moi ? <span class="auteur">{m.auteur}</span> : null}
      {filtrage?.erreur ? (
        <Avis texte={filtrage.erreur} role="alert" classe="detail-ligne" />
      ) : null}
      {filtrage?.verdict.arnaque.probable ? (
        <Avis texte={Filtre.texteArnaque(filtrage.verdict.arnaque.indices)} role="alert" classe="alerte-arnaque" />
      ) : null}
      {filtrage?.image ? (
        <figure class="image-recue">
          <img src={filtrage.image} alt={m.piece?.nom ?? 'Image'} class={filtrage.verdict.image.floutee && !filtrage.revelee ? 'floutee' : ''} />
          {filtrage.verdict.image.floutee && !filtrage.revelee ? (
            <figcaption>
              {Filtre.texteFlou(filtrage.verdict.image.motif)}{' '}
              <button class="lien" onClick={() => reveler(m.id)}>
                Afficher l'image
              </button>
            </figcaption>
          ) : null}
        </figure>
      ) : null}
      {!m.moi && !m.enAttente && !filtrage ? (
        <p class="detail-ligne">Vérification du message…</p>
      ) : m.vocal ? (
        <div class="vocal">
          <button class="rond" aria-label="Écouter le message vocal" onClick={ouvrir}>
            <Icone nom="lire" />
          </button>
          <Barres barres={m.vocal.barres} />
          <span>{`${Math.round(m.vocal.dureeMs / 1000)} s`}</span>
        </div>
      ) : m.piece ? (
        <button class="lien piece" onClick={ouvrir}>
          {`${m.piece.nom} · ${F.tailleLisible(m.piece.taille)}`}
        </button>
      ) : filtrage ? (
        <TexteLiens texte={m.texte ?? ''} liensActifs={filtrage.verdict.liensActifs} />
      ) : (
        <TexteMisEnForme texte={m.texte ?? ''} />
      )}
      <span class="heure-ligne">
        {F.heure(m.date)}
        {m.enAttente ? ' · en attente' : ''}
      </span>
      {/* Only others' words are offered a translation. */}
      {m.vocal ? <TranscrirePersonnel c={c} m={m} /> : m.enAttente || m.piece || m.moi ? null : <TraduirePersonnel c={c} m={m} />}
    </li>
  );
});
