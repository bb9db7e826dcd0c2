// One message of a service thread: its author, text or special parts, link preview, position, files and
// voice notes, time, reactions and actions. While a message request is not accepted its links stay inert,
// its files are only named, and it takes no reaction nor action.
import { appuiLong } from './appuiLong';
import { useState } from 'preact/hooks';
import { useCoquille } from '../contexte/contexte';
import { Icone } from '../contexte/Icone';
import * as R from '../espace/regles';
import { ActionsServiceBulle, PartiesBulle, partiesSansTexte, type ContexteOutils } from './ActionsConversation';
import type { PartiesMessage } from './actionsService';
import { ApercuLien, type Apercu } from './apercuLiens';
import { ActionsBulle, ReactionsBulle, useVitesseVocal } from './composeur';
import { Barres } from './BullePersonnelle';
import * as F from './fils';
import type { Piece } from './lectureService';
import { estLigneSysteme, LigneSysteme, PartieSpeciale, TexteLiens } from './PartieSpeciale';
import * as P from './position';

/** A voice note: a file whose name carries its duration and waveform, played once read back. */
export function VocalService({ piece, vocal, lire }: { piece: Piece; vocal: { dureeMs: number; barres: number[] }; lire: (p: Piece) => Promise<Blob | null> }) {
  const c = useCoquille();
  const [lecteur, setLecteur] = useState<HTMLAudioElement | null>(null);
  const [joue, setJoue] = useState(false);
  const [vitesse, changerVitesse] = useVitesseVocal(lecteur);
  const basculer = async () => {
    let a = lecteur;
    if (!a) {
      const b = await lire(piece);
      if (!b) return;
      a = new Audio(URL.createObjectURL(b));
      a.onplay = () => setJoue(true);
      a.onpause = () => setJoue(false);
      a.onended = () => setJoue(false);
      setLecteur(a);
    } else if (joue) return a.pause();
    await a.play().catch(() => c.message("La lecture n'a pas démarré.", 'rouge'));
  };
  return (
    <div class="vocal">
      <button class="rond" aria-label={joue ? 'Mettre en pause' : 'Écouter le message vocal'} onClick={() => void basculer()}>
        <Icone nom={joue ? 'pause' : 'lire'} />
      </button>
      <Barres barres={vocal.barres} />
      <span>{`${Math.round(vocal.dureeMs / 1000)} s`}</span>
      <button class="lien" onClick={changerVitesse}>
        {F.texteVitesse(vitesse)}
      </button>
    </div>
  );
}

/** A position message: its map tile and, for a live sharing, its end or that it is over. */
function CartePosition({ p, arreter }: { p: P.PositionFil; arreter: (() => void) | null }) {
  return (
    <figure class="position-fil">
      <img src={P.tuileCarte(p.lat, p.lon)} alt={`Position ${p.lat.toFixed(5)}, ${p.lon.toFixed(5)}`} width={256} height={256} />
      <figcaption>© OpenStreetMap</figcaption>
      {p.jusqua ? <span class="detail-ligne">{p.fini ? 'Partage terminé' : `En direct · jusqu'à ${F.heure(p.jusqua)}`}</span> : null}
      {arreter && !p.fini ? (
        <button class="lien" onClick={arreter}>
          Arrêter
        </button>
      ) : null}
    </figure>
  );
}

export interface PropsBulleService {
  m: F.MessageFil;
  /** The message's parts as the service sent them (polls, schedules, one-time views …). */
  parties: PartiesMessage | undefined;
  /** The link preview to show, when previews are on. */
  apercu: Apercu | undefined;
  /** The conversation is a message request not yet accepted. */
  demande: boolean;
  o: ContexteOutils;
  /** Stops the live sharing whose message this is. */
  arreterPartage: (() => void) | null;
  lirePiece: (p: Piece) => Promise<Blob | null>;
  ouvrirPiece: (p: Piece) => void;
  reagir: (m: F.MessageFil, emoji: string) => void;
  modifier: (m: F.MessageFil) => void;
  supprimer: (m: F.MessageFil, pourMoi: boolean) => void;
  demanderQor: () => Promise<boolean>;
}

export function BulleService({ m, parties, apercu, demande, o, arreterPartage, lirePiece, ouvrirPiece, reagir, modifier, supprimer, demanderQor }: PropsBulleService) {
  if (estLigneSysteme(m)) return <LigneSysteme m={m} />;
  const vocaux = m.supprime ? [] : m.pieces.map((p) => ({ p, v: p.url ? R.lireNomVocal(p.nom) : null }));
  return (
    <li class={`bulle ${m.auteur.moi ? 'moi' : ''}`} data-id={m.id} {...appuiLong}>
      {!m.auteur.moi && m.auteur.nom ? <span class="auteur">{m.auteur.nom}</span> : null}
      {(m.texte || (!m.pieces.length && !m.position && !m.speciale) || m.supprime) && (m.supprime || !partiesSansTexte(parties)) ? (
        m.texte && !m.supprime && !m.illisible ? <TexteLiens texte={m.texte} liensActifs={!demande} /> : <p class="texte-bulle">{F.texteMessage(m)}</p>
      ) : null}
      <PartieSpeciale m={m} actifs={!demande} ouvrirDocument={(d) => ouvrirPiece({ id: d.url, nom: d.nom, mime: d.mime, taille: 0, url: d.url })} />
      {parties && !m.supprime ? <PartiesBulle o={o} m={m} p={parties} /> : null}
      {!m.supprime && apercu ? <ApercuLien apercu={apercu} /> : null}
      {m.position && !m.supprime ? <CartePosition p={m.position} arreter={arreterPartage} /> : null}
      {vocaux.map(({ p, v }) =>
        demande ? (
          <span key={p.id} class="piece">{`${p.nom} · ${F.tailleLisible(p.taille)}`}</span>
        ) : v ? (
          <VocalService key={p.id} piece={p} vocal={v} lire={lirePiece} />
        ) : p.url ? (
          <button key={p.id} class="lien piece" onClick={() => ouvrirPiece(p)}>
            {`${p.nom} · ${F.tailleLisible(p.taille)}`}
          </button>
        ) : null,
      )}
      <span class="heure-ligne">
        {F.heure(m.date)}
        {m.modifie && !m.supprime ? ' · modifié' : ''}
      </span>
      <ReactionsBulle m={m} reagir={(e) => reagir(m, e)} />
      {/* A request not yet accepted: its messages take no reaction nor action. */}
      {parties && !demande ? <ActionsServiceBulle o={o} m={m} p={parties} demanderQor={demanderQor} /> : null}
      {parties?.programme || demande ? null : <ActionsBulle
        m={m}
        reagir={(e) => reagir(m, e)}
        modifier={m.peut.modifier && m.texte ? () => modifier(m) : null}
        supprimerPourTous={m.peut.supprimer ? () => supprimer(m, false) : null}
        supprimerPourMoi={() => supprimer(m, true)}
      />}
    </li>
  );
}
